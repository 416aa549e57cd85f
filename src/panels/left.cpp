// The left panel of the editor: the header with the file's name, the Design/Theme switch, and
// in the Design view the pages section above the layer tree of the current page. It reads the
// workspace under the frame's lock and changes only Hub.selection in place; every other change
// goes out as one operation after the panel is drawn.
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "ai/ai.h"
#include "app/app.h"
#include "app/paint.h"
#include "app/tree.h"
#include "app/widgets.h"
#include "ops/op.h"
#include "panels/layers.h"
#include "panels/left_colors.h"
#include "panels/pages.h"

namespace app {
namespace {

namespace c = left_colors;

constexpr const char* kThemeNote = "Colours, fonts and spacing shared by the whole file – coming soon.";
constexpr const char* kEmptyPage = "Nothing on this page yet. Press A and drag on the canvas to add an artboard.";

// Text whose left edge is at x, centred on the line y.
void text_mid(ImDrawList* dl, float x, float y, float size, ImU32 color, std::string_view text) {
  text_at(dl, v2(x, y - text_size(size, text).y * 0.5f), size, color, text);
}

// Text centred on (x, y).
void text_centred(ImDrawList* dl, float x, float y, float size, ImU32 color, std::string_view text) {
  const ImVec2 s = text_size(size, text);
  text_at(dl, v2(x - s.x * 0.5f, y - s.y * 0.5f), size, color, text);
}

// Wrapped text at `size` in `color` at the layout cursor.
void wrapped(float size, ImU32 color, const char* text) {
  const theme::FontId id{theme::Family::Ui, size};
  ImGui::PushFont(theme::font(id));
  ImGui::PushStyleColor(ImGuiCol_Text, color);
  ImGui::TextWrapped("%s", text);
  ImGui::PopStyleColor();
  ImGui::PopFont();
}

// The kind's mark of a layer row, centred on (x, y).
void kind_icon(ImDrawList* dl, model::NodeKind kind, float x, float y, ImU32 ink) {
  switch (kind) {
    case model::NodeKind::Artboard: text_centred(dl, x, y, 12.0f, ink, "#"); break;
    case model::NodeKind::Frame:
      dl->AddRect(v2(x - 5.0f, y - 5.0f), v2(x + 5.0f, y + 5.0f), c::muted(), 2.0f, 0, 1.5f);
      break;
    case model::NodeKind::Text: text_centred(dl, x, y, 12.0f, ink, "T"); break;
    case model::NodeKind::Rect: dl->AddRectFilled(v2(x - 5.0f, y - 5.0f), v2(x + 5.0f, y + 5.0f), ink, 2.0f); break;
    case model::NodeKind::Ellipse: dl->AddCircle(v2(x, y), 5.0f, ink, 0, 1.5f); break;
    case model::NodeKind::Image: paint_icon(dl, Rect{x - 6.5f, y - 6.5f, x + 6.5f, y + 6.5f}, "image", ink); break;
  }
}

}  // namespace

void App::left_panel(hub::Hub& h, const Rect& area) {
  begin_area("##left", area, c::panel(), v2(12.0f, 14.0f));
  ImDrawList* dl = ImGui::GetWindowDrawList();
  border_line(dl, v2(std::floor(area.x1) - 1.0f, area.y0), v2(std::floor(area.x1), area.y1));

  const model::Workspace& ws = h.workspace;
  // Read in place: the frame holds the hub's lock, and nothing changes the file before the
  // panel's one operation goes out at the end.
  const model::File* file = h.open_file ? ws.file(*h.open_file) : nullptr;
  const std::string viewer = preview.value_or(me);
  const bool editable = file && ws.can_edit_file(viewer, *file) && !preview;

  // ---- header ----
  const ImVec2 top = ImGui::GetCursorScreenPos();
  const float w = ImGui::GetContentRegionAvail().x;
  const float mid = top.y + 12.0f;
  const float hide_x = top.x + w - 16.0f - 12.0f;
  bool hide = false;
  ImGui::SetCursorScreenPos(top);
  ImGui::InvisibleButton("##where", v2(std::max(hide_x - 4.0f - top.x, 1.0f), 24.0f));
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", layers::location(ws, file).c_str());
  ImGui::SetCursorScreenPos(v2(hide_x, top.y));
  hide = ImGui::InvisibleButton("##hide", v2(24.0f, 24.0f));
  if (ImGui::IsItemHovered()) {
    dl->AddRectFilled(v2(hide_x, top.y), v2(hide_x + 24.0f, top.y + 24.0f), c::highlight(), 6.0f);
    ImGui::SetTooltip("Hide the sidebar");
  }
  paint_icon(dl, Rect{hide_x + 4.0f, top.y + 4.0f, hide_x + 20.0f, top.y + 20.0f}, "sideL", c::muted());
  if (file) text_mid(dl, top.x + 4.0f, mid, 14.5f, c::strong(), file->name);
  if (!editable) {
    const float vw = text_size(10.5f, "view").x;
    text_mid(dl, hide_x - 6.0f - vw, mid, 10.5f, c::kViewOnly, "view");
  }

  // ---- the Design / Theme switch, 4 points below ----
  const ImVec2 band(top.x, top.y + 28.0f);
  dl->AddRectFilled(band, v2(band.x + w, band.y + 32.0f), c::switch_bg(), 8.0f);
  const float seg = (w - 10.0f) * 0.5f;
  const char* names[2] = {"Design", "Theme"};
  for (int i = 0; i < 2; ++i) {
    const float x = band.x + 3.0f + static_cast<float>(i) * (seg + 4.0f);
    ImGui::SetCursorScreenPos(v2(x, band.y + 3.0f));
    ImGui::PushID(i);
    const bool clicked = ImGui::InvisibleButton("##segment", v2(seg, 26.0f));
    ImGui::PopID();
    const bool chosen = left_theme == (i == 1);
    if (chosen) dl->AddRectFilled(v2(x, band.y + 3.0f), v2(x + seg, band.y + 29.0f), c::chosen(), 6.0f);
    const ImU32 ink = chosen ? c::strong() : ImGui::IsItemHovered() ? c::selected() : c::muted();
    text_centred(dl, x + seg * 0.5f, band.y + 16.0f, 12.0f, ink, names[i]);
    if (clicked) left_theme = i == 1;
  }
  ImGui::SetCursorScreenPos(v2(band.x, band.y + 32.0f + 6.0f));

  std::optional<pages::PageAction> action;
  if (left_theme) {
    ImGui::SetCursorScreenPos(v2(band.x, band.y + 32.0f + 6.0f + 8.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, v2(0.0f, 4.0f));
    wrapped(theme::kSizes.body, c::strong(), "Theme");
    wrapped(12.0f, c::muted(), kThemeNote);
    ImGui::PopStyleVar();
  } else {
    const float height = ImGui::GetContentRegionAvail().y;
    if (file) {
      const ai::State agents = ai::state(h, *file);
      pages_section(*file, editable, agents, time, std::max(0.36f * height, 120.0f), action);
      if (!agents.works.empty() && platform) platform->repaint_after(std::chrono::milliseconds(100));
    }
    const ImVec2 d = ImGui::GetCursorScreenPos();
    dl->AddRectFilled(v2(d.x + 4.0f, std::floor(d.y + 4.0f)), v2(d.x + w - 4.0f, std::floor(d.y + 4.0f) + 1.0f),
                      c::border());
    ImGui::SetCursorScreenPos(v2(d.x, d.y + 9.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, v2(0.0f, 0.0f));
    section("LAYERS");
    ImGui::SetCursorScreenPos(v2(d.x, ImGui::GetCursorScreenPos().y + 4.0f));
    // The window keeps 14 points below its content; the panel's bottom margin is 8.
    const float rest = std::max(ImGui::GetContentRegionAvail().y + 6.0f, 64.0f);
    ImGui::BeginChild("##layers", v2(w, rest), false);
    layers_tab(h);
    ImGui::EndChild();
    ImGui::PopStyleVar();
  }
  end_area();

  if (action) page_action(h, *action);
  if (hide) left_hidden = true;
}

void App::layers_tab(hub::Hub& h) {
  const model::File* file = h.open_file ? h.workspace.file(*h.open_file) : nullptr;
  if (!file) return;
  const std::vector<std::string> selection = h.selection;
  agent_nodes = ai::state(h, *file).nodes;
  // The rows of a page stay the same until the file or the page shown changes.
  struct Kept {
    FileKey key;
    std::string page;
    std::shared_ptr<const std::vector<layers::Row>> rows;
  };
  static Kept kept;
  const FileKey key = file_key(h, *file);
  if (!kept.rows || !(kept.key == key) || kept.page != page.value_or("")) {
    const std::shared_ptr<const Children> children = children_of(h, *file);
    kept = Kept{key, page.value_or(""), std::make_shared<const std::vector<layers::Row>>(layers::rows(*file, page.value_or(""), *children))};
  }
  const std::shared_ptr<const std::vector<layers::Row>> held = kept.rows;
  const std::vector<layers::Row>& rows = *held;
  if (rows.empty()) {
    wrapped(11.5f, c::muted(), kEmptyPage);
    return;
  }
  std::optional<std::pair<std::string, bool>> click;
  // Rows are all one height: only those in view are laid out, so a page of many thousand
  // layers costs what the visible ones cost.
  ImGuiListClipper clipper;
  clipper.Begin(static_cast<int>(rows.size()), layers::kRowHeight);
  while (clipper.Step())
    for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
      ImGui::PushID(i);
      layer_row(*file, *rows[static_cast<size_t>(i)].node, rows[static_cast<size_t>(i)].depth, selection, click);
      ImGui::PopID();
    }
  clipper.End();
  if (click) {
    layers::click(h.selection, click->first, click->second);
    panel_tab = PanelTab::Design;
  }
}

void App::layer_row(const model::File&, const model::Node& node, int depth, const std::vector<std::string>& selection,
                    std::optional<std::pair<std::string, bool>>& click) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const float w = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  const bool pressed = ImGui::InvisibleButton("##layer", v2(w, layers::kRowHeight));
  const bool hovered = ImGui::IsItemHovered();
  const bool selected = std::find(selection.begin(), selection.end(), node.id) != selection.end();
  const bool at_work = agent_nodes.contains(node.id);
  const ImVec2 q(p.x + w, p.y + layers::kRowHeight);
  if (selected || at_work) {
    dl->AddRectFilled(p, q, c::highlight(), 5.0f);
    if (at_work && hovered) ImGui::SetTooltip("An AI agent is changing this layer");
  } else if (hovered || hover_node == node.id) {
    dl->AddRectFilled(p, q, theme::fade(c::highlight(), 0.6f), 5.0f);
  }
  if (hovered) hover_node = node.id;

  const float x0 = p.x + 6.0f + layers::kIndent * static_cast<float>(depth);
  const float mid = p.y + layers::kRowHeight * 0.5f;
  kind_icon(dl, node.kind, x0 + 6.0f, mid, selected ? c::selected() : c::muted());
  const std::string text = layers::fit(layers::label(node), layers::label_room(q.x, x0, at_work));
  const layers::Ink ink = layers::label_ink(!node.visible, selected, at_work);
  text_mid(dl, x0 + 18.0f, mid, 12.0f,
           ink == layers::Ink::Faint ? c::faint() : ink == layers::Ink::Selected ? c::selected() : c::layer(), text);
  if (at_work) dl->AddCircleFilled(v2(q.x - 12.0f, mid), 3.0f, c::kAgent);
  if (pressed) click = std::pair{node.id, ImGui::GetIO().KeyShift};
}

void App::page_action(hub::Hub& h, const pages::PageAction& action) {
  if (!h.open_file) return;
  const std::string file_id = *h.open_file;
  // The lists were drawn from the state before the change: draw the next frame at once, so
  // no frame of the old page's rows and scroll range stays on screen.
  if (platform) platform->repaint_after(std::chrono::milliseconds(0));
  if (const auto* open = std::get_if<pages::PageAction::Open>(&action.what)) {
    show_page(h, open->page_id);
  } else if (const auto* set = std::get_if<pages::PageAction::SetPages>(&action.what)) {
    submit_merging(h, ops::SetPages{file_id, set->pages}, std::nullopt);
  } else if (const auto* del = std::get_if<pages::PageAction::Delete>(&action.what)) {
    if (page == del->page_id) page.reset();
    submit_merging(h, ops::DeletePage{file_id, del->page_id}, std::nullopt);
  }
}

}  // namespace app
