#pragma once
// Automatic layout: frames behave as simple flexible boxes (free placement, rows, columns,
// gap, padding, alignment across the flow, fill and hug), and text nodes take their size from
// their text measured with the embedded fonts. Only the sizes and positions of the file's
// nodes change; nodes are never added, removed or reordered, and styles are never touched.
//
// The tree is the one of the first node of each id: when ids repeat, only the first node with
// an id is read and written, the later ones take no part, and a child whose id is already on
// the path from the node being laid out is passed over. Damaged files (repeated ids, parent
// cycles) therefore cost no more than sound ones. No non-finite size or position is written.
// A pass lays out at most 64 nodes per node of the file: columns that hug their width lay out
// their children twice, and a file nesting dozens of them would otherwise never finish.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "model/records.h"

namespace layout {

// Nodes this many levels below their root are still laid out; their children are not.
inline constexpr uint32_t kMaxDepth = 64;

// Lays out every root node of the file (every page, visible or not), each at depth 0 with its
// own width as the available width.
void layout_file(model::File& file);

// The same result as `layout_file`, bit for bit, after edits made through the file's index
// (`model::File::put_node`, `erase_nodes`, `move_node`, `normalize_changes`): only the nodes
// whose layout the edits can have changed are laid out, with the nodes above them, and a node
// whose last layout the index remembers as settled is passed over. A file whose index does not
// describe it, or that repeats an id, is laid out whole. Gives the number of nodes laid out.
size_t layout_changes(model::File& file);

// Lays out the node with that id and its subtree. `available_width` is the width the parent
// offers; only a node with `fill_width` (and a parent) takes it. Unknown ids change nothing.
void layout_node(model::File& file, std::string_view id, uint32_t depth, float available_width);

}  // namespace layout
