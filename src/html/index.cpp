#include "html/index.h"

#include <algorithm>

namespace html {

NodeIndex::NodeIndex(const std::vector<model::Node>& nodes) {
  by_id_.reserve(nodes.size());
  for (const model::Node& n : nodes) {
    by_id_.try_emplace(n.id, &n);
    if (n.parent) children_[*n.parent].push_back(&n);
  }
}

const model::Node* NodeIndex::find(std::string_view id) const {
  auto it = by_id_.find(id);
  return it == by_id_.end() ? nullptr : it->second;
}

const std::vector<const model::Node*>& NodeIndex::children(std::string_view id) const {
  static const std::vector<const model::Node*> kNone;
  auto it = children_.find(id);
  return it == children_.end() ? kNone : it->second;
}

bool Path::contains(std::string_view id) const { return std::find(ids_.begin(), ids_.end(), id) != ids_.end(); }

}  // namespace html
