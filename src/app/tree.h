#pragma once
// The children of every node of a file, in the file's order, gathered in one pass so that a
// walk over a whole page (painting, the layers list) costs what its nodes cost.
#include <string_view>
#include <unordered_map>
#include <vector>

#include "model/records.h"

namespace app {

// Every walk over a node tree stops below this depth.
inline constexpr int kMaxTreeDepth = 200;

struct Children {
  std::unordered_map<std::string_view, std::vector<const model::Node*>> of;
  explicit Children(const model::File& file) {
    for (const model::Node& n : file.nodes)
      if (n.parent) of[*n.parent].push_back(&n);
  }
  const std::vector<const model::Node*>& operator()(std::string_view id) const {
    static const std::vector<const model::Node*> none;
    auto it = of.find(id);
    return it == of.end() ? none : it->second;
  }
};

}  // namespace app
