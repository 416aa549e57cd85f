#pragma once
// The left panel's layer tree and header, worked out apart from the drawing: which rows the
// tree has and in what order, what each row reads, what a click does to the selection, and
// the header's location text.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/tree.h"
#include "model/records.h"

namespace layers {

// Row sizes, in points.
inline constexpr float kRowHeight = 26.0f;
inline constexpr float kIndent = 14.0f;

// One row of the tree: a node and how deep it stands (0 for a root).
struct Row {
  const model::Node* node = nullptr;
  int depth = 0;
};

// The layer tree of a page, as the list shows it from the top: the page's roots in reverse
// node order (the top-most on the canvas first), each followed by its children, again in
// reverse order. Walked without recursion; a node whose id is already on its path, or that
// stands deeper than app::kMaxTreeDepth, is left out with what is below it.
std::vector<Row> rows(const model::File& file, std::string_view page_id, const app::Children& children);

// What a row reads: a Text node still carrying a placeholder name ("Text", "Label",
// "Heading" or "Paragraph") shows the first 28 characters of its text; every other node its
// name.
std::string label(const model::Node& node);
// The room for the label of a row whose indent starts at x0 and whose right edge is `right`.
float label_room(float right, float x0, bool at_work);
// The label cut to the room, at 6.6 points a character, ending with "…" when cut.
std::string fit(std::string_view label, float room);

// A click on the layer `id`: with Shift it leaves or joins the selection (joining at the end),
// otherwise it becomes the whole selection.
void click(std::vector<std::string>& selection, const std::string& id, bool shift);

// The header's location tooltip: "{team} / {project}{ (private)}"; the parts the workspace
// lacks stay empty (" / " with no file).
std::string location(const model::Workspace& ws, const model::File* file);

// Which colour a label takes: faint for a hidden node, whatever its selection; the selected
// colour for a selected row or one an agent is changing; the layer colour otherwise.
enum class Ink : uint8_t { Faint, Selected, Normal };
Ink label_ink(bool hidden, bool selected, bool at_work);

}  // namespace layers
