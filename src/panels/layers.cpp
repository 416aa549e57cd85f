/*
 * Turns a page's nodes into the flat list of rows the left panel draws, and works out the text,
 * width, colour and selection change that go with them. App::layers_tab asks rows for the list and
 * keeps it until the file or the page changes; App::layer_row then passes label through fit, with
 * the width from label_room. Apart from the selection that click edits in place, nothing here
 * holds or changes state.
 */
#include "panels/layers.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "util/text.h"

namespace layers {

std::vector<Row> rows(const model::File& file, std::string_view page_id, const app::Children& children) {
  std::vector<Row> out;
  // The entries still to show, the next one last; and the ids from the root down to the
  // parent of the entry being looked at.
  std::vector<Row> todo;
  std::vector<std::string_view> path;
  for (const model::Node* root : file.roots_on(page_id)) todo.push_back({root, 0});
  while (!todo.empty()) {
    const Row r = todo.back();
    todo.pop_back();
    // The path holds at least depth ids here, so this only shortens it: after a node at depth 3, a
    // popped entry at depth 1 leaves just the root's id.
    path.resize(static_cast<size_t>(r.depth));
    if (r.depth > app::kMaxTreeDepth || std::find(path.begin(), path.end(), r.node->id) != path.end()) continue;
    out.push_back(r);
    path.push_back(r.node->id);
    // Pushed in node order, so the last child comes off first.
    for (const model::Node* child : children(r.node->id)) todo.push_back({child, r.depth + 1});
  }
  return out;
}

std::string label(const model::Node& node) {
  static constexpr std::array<std::string_view, 4> kPlaceholders = {"Text", "Label", "Heading", "Paragraph"};
  if (node.kind == model::NodeKind::Text &&
      std::find(kPlaceholders.begin(), kPlaceholders.end(), node.name) != kPlaceholders.end())
    return util::utf8_take(node.text, 28);
  return node.name;
}

float label_room(float right, float x0, bool at_work) {
  return std::max(right - (x0 + 20.0f) - (at_work ? 20.0f : 6.0f), 20.0f);
}

std::string fit(std::string_view label, float room) {
  // With 194 points of room, 29 characters (191.4) stay whole, while 30 (198) are cut to floor(194
  // / 6.6) = 29 plus the ellipsis.
  if (static_cast<float>(util::utf8_count(label)) * 6.6f <= room) return std::string(label);
  return util::utf8_take(label, static_cast<size_t>(std::max(std::floor(room / 6.6f), 0.0f))) + "…";
}

void click(std::vector<std::string>& selection, const std::string& id, bool shift) {
  if (!shift) {
    selection = {id};
    return;
  }
  auto it = std::find(selection.begin(), selection.end(), id);
  if (it != selection.end())
    selection.erase(it);
  else
    selection.push_back(id);
}

std::string location(const model::Workspace& ws, const model::File* file) {
  const model::Project* project = file ? ws.project(file->project_id) : nullptr;
  if (!project) return " / ";
  const model::Team* team = ws.team(project->team_id);
  return (team ? team->name : std::string()) + " / " + project->name + (project->private_ ? " (private)" : "");
}

Ink label_ink(bool hidden, bool selected, bool at_work) {
  if (hidden) return Ink::Faint;
  return selected || at_work ? Ink::Selected : Ink::Normal;
}

}  // namespace layers
