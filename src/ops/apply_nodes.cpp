// The node kinds: nodes put into a file (whole, or the fields their sender changed), nodes removed with their descendants, and one
// node moved to either end of the drawing order.
#include <algorithm>
#include <unordered_set>

#include "layout.h"
#include "ops/cases.h"
#include "ops/node_fields.h"

namespace ops::cases {

namespace {

// Whether the file holds a node with the id that `node` names as its parent. The node it
// replaces usually names the same parent, which the file's index has found already; in a large
// file the parent's node is far from this one, and looking its id up again would wait for it.
bool parent_held(const model::File& file, const model::Node& node) {
  const model::NodeIndex& index = file.index;
  if (index.ready(file.nodes)) {
    const model::NodeIndex::Pos p = index.find(file.nodes, node.id);
    if (p != model::NodeIndex::kNone && index.parent_at(p) != model::NodeIndex::kNone &&
        file.nodes[p].parent == node.parent)
      return true;
  }
  return file.node(*node.parent) != nullptr;
}

}  // namespace

Outcome apply(Workspace& ws, const Actor& actor, UpsertNodes&& op) {
  if (auto s = ws.file_edit_check(actor, op.file_id); !s) return std::move(s).take_error();
  const std::string editor = ws.actor_name(actor);
  model::File& file = *ws.file_mut(op.file_id);

  for (model::Node& node : op.nodes) {
    clean_colors(node);
    clean_numbers(node);
    // Only the fields its sender changed go onto a node the file holds, so what others changed
    // in the other fields meanwhile stays; a name this program does not know puts the node whole.
    if (auto named = op.fields.find(node.id); named != op.fields.end()) {
      if (const model::Node* now = file.node(node.id)) {
        model::Node merged = *now;
        if (set_fields(merged, node, named->second)) node = std::move(merged);
      }
    }
    node.updated_by = editor;
    // A parent counts only when the file already holds it, earlier entries of this list included.
    if (node.parent && (*node.parent == node.id || !parent_held(file, node))) node.parent.reset();
    file.put_node(std::move(node));  // in place: changing a node never changes the drawing order
  }
  file.normalize_changes();
  layout::layout_changes(file);
  return Rev::Raise;
}

Outcome apply(Workspace& ws, const Actor& actor, DeleteNodes&& op) {
  if (auto s = ws.file_edit_check(actor, op.file_id); !s) return std::move(s).take_error();
  model::File& file = *ws.file_mut(op.file_id);

  std::vector<std::string> removal;
  if (!file.nodes.empty()) {
    for (const std::string& id : op.ids) {
      if (!file.node(id)) continue;
      std::vector<std::string> sub = file.subtree(id);
      removal.insert(removal.end(), std::make_move_iterator(sub.begin()), std::make_move_iterator(sub.end()));
    }
  }
  const std::unordered_set<std::string_view> gone(removal.begin(), removal.end());
  file.erase_nodes(gone);
  // Comments stay; their pins let go of the removed nodes and keep their place.
  for (model::Comment& c : file.comments)
    if (c.node_id && gone.count(*c.node_id)) c.node_id.reset();
  layout::layout_changes(file);
  return Rev::Raise;
}

Outcome apply(Workspace& ws, const Actor& actor, ReorderNode&& op) {
  if (auto s = ws.file_edit_check(actor, op.file_id); !s) return std::move(s).take_error();
  model::File& file = *ws.file_mut(op.file_id);

  file.move_node(op.id, op.to_front);
  layout::layout_changes(file);
  return Rev::Raise;
}

}  // namespace ops::cases
