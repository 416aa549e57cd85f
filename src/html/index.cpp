/*
 * Answers lookups from one of two sources picked once in the constructor: the file's own index
 * when it is ready, else two maps built there. Results point into the file's node list, which must
 * outlive this object and stay unchanged.
 */
#include "html/index.h"

#include <algorithm>

namespace html {

NodeIndex::NodeIndex(const model::File& file) : nodes_(file.nodes) {
  if (file.index.ready(file.nodes)) {
    kept_ = &file.index;
    return;
  }
  const std::vector<model::Node>& nodes = file.nodes;
  by_id_.reserve(nodes.size());
  for (const model::Node& n : nodes) {
    // An id already present is not replaced, so duplicates resolve to the first node in the list.
    by_id_.try_emplace(n.id, &n);
    if (n.parent) children_[*n.parent].push_back(&n);
  }
}

const model::Node* NodeIndex::find(std::string_view id) const {
  if (kept_) {
    const model::NodeIndex::Pos p = kept_->find(nodes_, id);
    return p == model::NodeIndex::kNone ? nullptr : &nodes_[p];
  }
  auto it = by_id_.find(id);
  return it == by_id_.end() ? nullptr : it->second;
}

std::vector<const model::Node*> NodeIndex::children(std::string_view id) const {
  if (kept_) {
    std::vector<const model::Node*> out;
    const std::vector<model::NodeIndex::Pos>& kids = kept_->children(nodes_, id);
    out.reserve(kids.size());
    for (model::NodeIndex::Pos p : kids) out.push_back(&nodes_[p]);
    return out;
  }
  auto it = children_.find(id);
  return it == children_.end() ? std::vector<const model::Node*>() : it->second;
}

bool Path::contains(std::string_view id) const { return std::find(ids_.begin(), ids_.end(), id) != ids_.end(); }

}  // namespace html
