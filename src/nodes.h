#pragma once
// Making new nodes with the one set of default properties, and copying a node with everything
// under it. Neither changes a file: the caller adds the returned records, as a rule through an
// edit operation.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/records.h"

namespace mcp {

// A node with a fresh id and the defaults every new node starts with: visible, unlocked, no
// fill or stroke, opacity 1, text colour "#111111", 16 px at weight 400, free layout.
model::Node new_node(model::NodeKind kind, std::optional<std::string> parent, std::string name, float x,
                     float y, float w, float h);

// Copies of the node and its descendants (breadth first) with fresh ids and the tree rebuilt
// among them. The top copy keeps the source's parent, is named "{} copy" and moves aside: a
// top-level node by its width plus 120 to the right, a nested one by 16 right and 16 down.
// Empty when no node has the id.
std::vector<model::Node> duplicate(const model::File& file, std::string_view id);

// The ids of the nodes, in the same order.
std::vector<std::string> collect_node_ids(const std::vector<const model::Node*>& nodes);

}  // namespace mcp
