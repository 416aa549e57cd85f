#pragma once
// Lookups over a file's flat node list that the writers make for every node: the first node
// with an id, and the children of an id in list order. A file that keeps its own index up to
// date (an agent's copy, the workspace's files) is read through it; any other is indexed once
// per call so that writing a wide file stays linear. Either way the cost of a lookup does not
// grow with the file: writing one artboard of a large file no longer indexes every node of it.
#include <string_view>
#include <unordered_map>
#include <vector>

#include "model/records.h"

namespace html {

class NodeIndex {
 public:
  explicit NodeIndex(const model::File& file);

  // The first node of the list with this id, or null.
  const model::Node* find(std::string_view id) const;
  // The nodes whose parent is this id, in list order.
  std::vector<const model::Node*> children(std::string_view id) const;

 private:
  const std::vector<model::Node>& nodes_;
  const model::NodeIndex* kept_ = nullptr;  // the file's own index, when it is up to date
  std::unordered_map<std::string_view, const model::Node*> by_id_;
  std::unordered_map<std::string_view, std::vector<const model::Node*>> children_;
};

// The nodes of a walk from a root down to the node being written, to skip a child that is
// already one of its own ancestors (a parent cycle) instead of going round it.
class Path {
 public:
  bool contains(std::string_view id) const;
  void push(std::string_view id) { ids_.push_back(id); }
  void pop() { ids_.pop_back(); }

 private:
  std::vector<std::string_view> ids_;
};

// How deep the writers go below the node they start from.
inline constexpr int kMaxWriteDepth = 200;

}  // namespace html
