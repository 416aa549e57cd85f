#pragma once
// Lookups over a file's flat node list that the writers make for every node: the first node
// with an id, and the children of an id in list order. Built once per call so that writing a
// wide file stays linear.
#include <string_view>
#include <unordered_map>
#include <vector>

#include "model/records.h"

namespace html {

class NodeIndex {
 public:
  explicit NodeIndex(const std::vector<model::Node>& nodes);

  // The first node of the list with this id, or null.
  const model::Node* find(std::string_view id) const;
  // The nodes whose parent is this id, in list order.
  const std::vector<const model::Node*>& children(std::string_view id) const;

 private:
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
