#include "nodes.h"

#include <unordered_map>

#include "util/ids.h"

namespace mcp {

model::Node new_node(model::NodeKind kind, std::optional<std::string> parent, std::string name, float x,
                     float y, float w, float h) {
  model::Node n;
  n.id = util::new_id();
  n.parent = std::move(parent);
  n.kind = kind;
  n.name = std::move(name);
  n.x = x;
  n.y = y;
  n.w = w;
  n.h = h;
  n.visible = true;
  n.locked = false;
  model::Style& s = n.style;
  s.fill.reset();
  s.stroke.reset();
  s.stroke_width = 0.0f;
  s.radius = 0.0f;
  s.opacity = 1.0f;
  s.color = "#111111";
  s.font_size = 16.0f;
  s.font_weight = 400;
  s.text_align = model::Align::Start;
  s.layout = model::Layout::Free;
  s.align_items = model::Align::Start;
  s.gap = 0.0f;
  s.padding = 0.0f;
  s.fill_width = s.hug_width = s.hug_height = s.absolute = false;
  return n;
}

std::vector<model::Node> duplicate(const model::File& file, std::string_view id) {
  // Gap between a top-level node and its copy; offset of a nested copy from its source.
  constexpr float kRootGap = 120.0f;
  constexpr float kNestedOffset = 16.0f;

  std::vector<model::Node> out;
  // A missing node has nothing to copy (the subtree would still name the id).
  if (!file.node(id)) return out;

  const std::vector<std::string> old_ids = file.subtree(id);
  std::unordered_map<std::string, std::string> fresh;
  for (const std::string& old : old_ids) fresh.emplace(old, util::new_id());

  out.reserve(old_ids.size());
  for (size_t i = 0; i < old_ids.size(); ++i) {
    model::Node copy = *file.node(old_ids[i]);
    copy.id = fresh.at(old_ids[i]);
    if (i == 0) {
      copy.name += " copy";
      if (!copy.parent) {
        copy.x = (copy.w + kRootGap) + copy.x;
      } else {
        copy.x = copy.x + kNestedOffset;
        copy.y = copy.y + kNestedOffset;
      }
    } else {
      // A descendant's parent is an id of the subtree, except when ids repeat: the first node
      // with a descendant's id may then hang elsewhere or be a root. Such a copy goes under the
      // top copy, so the copies stay one tree.
      auto up = copy.parent ? fresh.find(*copy.parent) : fresh.end();
      copy.parent = up != fresh.end() ? up->second : out.front().id;
    }
    out.push_back(std::move(copy));
  }
  return out;
}

std::vector<std::string> collect_node_ids(const std::vector<const model::Node*>& nodes) {
  std::vector<std::string> out;
  out.reserve(nodes.size());
  for (const model::Node* n : nodes) out.push_back(n->id);
  return out;
}

}  // namespace mcp
