/*
 * Turns the app's and hub's state into the values the inspector draws, and an edited node back
 * into an operation. A frame takes a Context first, reads labels and controls from it while the
 * widgets change a copy of the node, then passes that copy through settle and node_edit. settle
 * has to run first, so that the flags and stroke width it adjusts are part of the difference
 * node_edit sends. The one state kept between calls is the file copy inside context.
 */
#include "panels/design.h"

#include <cmath>

#include "app/app.h"
#include "hub/hub.h"
#include "ops/node_fields.h"
#include "util/number.h"
#include "util/text.h"

namespace panels {

Context context(const app::App& app, const hub::Hub& h) {
  Context c;
  c.viewer = app.preview.value_or(app.me);
  if (!h.open_file) return c;
  const model::File* file = h.workspace.file(*h.open_file);
  if (!file) return c;
  // The copy made for this version of the file in this workspace, else a new one.
  struct Copy {
    uint64_t serial = 0, version = 0;
    std::shared_ptr<const model::File> file;
  };
  static Copy kept;
  // Two files can both be at version 3, so the id and the workspace's serial are compared as well.
  // A change to the file that left its version alone would not reach the panel. Replacing the copy
  // does not disturb an earlier Context, whose shared_ptr keeps the old one alive.
  if (!kept.file || kept.serial != h.serial || kept.version != file->version || kept.file->id != file->id)
    kept = Copy{h.serial, file->version, std::make_shared<const model::File>(*file)};
  c.file = kept.file;
  c.editable = !app.preview && h.workspace.can_edit_file(c.viewer, *file);
  c.selected = app::selected_nodes(*file, h.selection);
  return c;
}

std::string comments_label(const model::File* file) {
  const size_t n = file ? file->open_comments() : 0;
  return n ? "Comments " + std::to_string(n) : std::string("Comments");
}

std::string counts_line(const model::File& file) {
  return std::to_string(file.roots().size()) + " artboards · " + std::to_string(file.nodes.size()) +
         " layers · version " + std::to_string(file.version);
}

std::string size_text(float w, float h) { return util::f32_text(w) + "×" + util::f32_text(h); }

std::optional<std::string> renamed(std::string_view typed, const model::File& file) {
  // Trimming only decides whether the text is blank: " Home " is returned with its spaces.
  if (typed == file.name || util::trim(typed).empty()) return std::nullopt;
  return std::string(typed);
}

Controls controls(const model::File& file, const model::Node& node) {
  using K = model::NodeKind;
  Controls c;
  c.w_enabled = !node.style.fill_width && !node.style.hug_width;
  c.h_enabled = !node.style.hug_height;
  c.radius_enabled = node.kind != K::Text && node.kind != K::Ellipse;
  c.sizing = node.parent.has_value();
  // A parent id that is not found in the file leaves absolute false, though sizing is already
  // true.
  if (node.parent)
    if (const model::Node* parent = file.node(*node.parent))
      c.absolute = parent->style.layout != model::Layout::Free;
  c.layout = node.kind == K::Artboard || node.kind == K::Frame;
  c.flow = c.layout && node.style.layout != model::Layout::Free;
  c.text = node.kind == K::Text;
  c.fill = node.kind != K::Text;
  return c;
}

std::string_view weight_name(uint16_t weight) {
  // The limits lie halfway between the offered weights, so a stored 450 reads "Medium" and 900
  // reads "Black".
  if (weight < 350) return "Light";
  if (weight < 450) return "Regular";
  if (weight < 550) return "Medium";
  if (weight < 650) return "Semibold";
  if (weight < 750) return "Bold";
  return "Black";
}

std::string_view kind_label(model::NodeKind kind) { return model::kind_label(kind); }

std::string_view kind_icon(model::NodeKind kind) {
  switch (kind) {
    case model::NodeKind::Artboard: return "";
    case model::NodeKind::Frame: return "frame";
    case model::NodeKind::Text: return "text";
    case model::NodeKind::Rect: return "rect";
    case model::NodeKind::Ellipse: return "ellipse";
    case model::NodeKind::Image: return "image";
  }
  return "";
}

float shown_percent(float opacity) {
  // 0.125 gives 12.5 and shows 13; NaN and infinity show 0. Nothing is clamped, so 1.5 shows 150.
  const double p = std::round(static_cast<double>(opacity) * 100.0);  // halves away from zero
  return std::isfinite(p) ? static_cast<float>(p) : 0.0f;
}

void settle(const model::Node& reference, model::Node& edited) {
  // The test is on the width, not the flags: a "Hug" ticked this frame survives while the width
  // stays the same, but going from 200 to 240 clears it.
  if (edited.w != reference.w) edited.style.fill_width = edited.style.hug_width = false;
  if (edited.h != reference.h) edited.style.hug_height = false;
  // Only a stroke added now takes a width; a stored stroke of width 0 is left as it is, so that
  // looking at a node never rewrites it.
  if (!reference.style.stroke && edited.style.stroke && edited.style.stroke_width <= 0.0f)
    edited.style.stroke_width = 1.0f;
}

std::optional<Submission> node_edit(const std::string& file_id, const model::Node& reference,
                                    const model::Node& edited, bool editable) {
  if (!editable || edited == reference) return std::nullopt;
  // Only what the field changed goes out, so a field someone else changed meanwhile stays theirs.
  return Submission{ops::UpsertNodes{file_id, {edited}, {{edited.id, ops::changed_fields(reference, edited)}}},
                    "panel:" + edited.id};
}

}  // namespace panels
