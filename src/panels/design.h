#pragma once
// What the inspector decides, apart from how it is drawn: the context of a frame (the open
// file, who acts, whether the file may be changed, the selected nodes), the tab labels and
// counts, which of a node's controls show and which are enabled, and what an edited copy of a
// node becomes as an operation. Pure functions over the App and the hub's records.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/records.h"
#include "ops/op.h"

namespace app {
struct App;
}
namespace hub {
struct Hub;
}

namespace panels {

// What every body of the Design tab works from, built afresh each frame.
struct Context {
  // A copy of the open file, when it exists: the panel's edits change the hub's file while the
  // panel still reads it. One copy serves every frame until the file changes.
  std::shared_ptr<const model::File> file;
  std::string viewer;               // the member previewed, else the signed-in user
  bool editable = false;            // the viewer may edit the file and nobody is previewed
  std::vector<model::Node> selected;
};
Context context(const app::App& app, const hub::Hub& h);

// "Comments {n}" with the open file's unresolved comments, plain "Comments" for none.
std::string comments_label(const model::File* file);
// "{} artboards · {} layers · version {}".
std::string counts_line(const model::File& file);
// "{w}×{h}" with each number in its shortest form.
std::string size_text(float w, float h);
// The name a file-name field's text renames the file to: none when it is blank or unchanged.
std::optional<std::string> renamed(std::string_view typed, const model::File& file);

// Which of a node's controls show and which are enabled (besides the file being editable).
struct Controls {
  bool w_enabled = true;
  bool h_enabled = true;
  bool radius_enabled = true;
  bool sizing = false;    // "Fill width", "Hug", "Hug height": the node has a parent
  bool absolute = false;  // "Ignore auto layout": the parent lays its children out
  bool layout = false;    // the LAYOUT section: artboards and frames
  bool flow = false;      // "Gap", "Pad" and the alignment: a layout other than Free
  bool text = false;      // the TEXT section
  bool fill = false;      // the FILL section: every kind but Text
};
Controls controls(const model::File& file, const model::Node& node);

// The name the weight drop-down shows for a weight, by ranges.
std::string_view weight_name(uint16_t weight);
// The weights the drop-down offers, in order.
struct Weight {
  std::string_view name;
  uint16_t value;
};
inline constexpr Weight kWeights[] = {{"Light", 300},    {"Regular", 400}, {"Medium", 500},
                                      {"Semibold", 600}, {"Bold", 700},    {"Black", 800}};
// The kind's label in the header: "Artboard", "Frame", "Text", "Rectangle", "Ellipse", "Image".
std::string_view kind_label(model::NodeKind kind);
// The icon the header shows for a kind ("" for an artboard, which shows "#").
std::string_view kind_icon(model::NodeKind kind);

// An opacity as the whole percentage the field and the fill row show (halves away from zero).
float shown_percent(float opacity);

// The rules that follow the widgets each frame, on the edited copy against the reference:
// a changed width clears fill and hug width, a changed height clears hug height, and a
// stroke just added gets a width of 1 when it had none.
void settle(const model::Node& reference, model::Node& edited);

// The operation an edited copy becomes: an upsert of the copy with the key "panel:{id}", when
// the copy differs and the file is editable; none otherwise.
struct Submission {
  ops::Op op;
  std::string key;
};
std::optional<Submission> node_edit(const std::string& file_id, const model::Node& reference,
                                    const model::Node& edited, bool editable);

}  // namespace panels
