#pragma once
// The index of a file's node list that lookups use and edits keep up to date: the first node
// of each id, the nodes that name each id as their parent (in list order), the roots, and what
// automatic layout remembers of each node between edits. It lets an edit repair and lay out
// only what it can have changed, at a cost that follows the edit rather than the file.
//
// It is a cache beside the node list, never written and never compared: two files with equal
// records are equal whatever their indexes hold. A copy of a file starts without one (its
// positions would describe another list); the first edit of the copy builds it.
//
// The index follows the node list only through the file's own edits (`File::put_node`,
// `erase_nodes`, `move_node`, `normalize`, `reindex`). Code that changes `nodes` in any other
// way calls `File::reindex` before the next edit; `File::node_mut` drops the index, since its
// caller may change anything. Lookups on a file whose index does not describe its list (never
// built, dropped, or a list that grew or shrank behind its back) scan the list as before.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace model {

struct Node;

class NodeIndex {
 public:
  // A node's position in the list.
  using Pos = uint32_t;
  static constexpr Pos kNone = static_cast<Pos>(-1);

  // What the last layout of a node left behind, and a copy of what a layout of its parent
  // reads of it. `valid` says that the last layout changed nothing in the node's subtree and
  // that nothing there has changed since, so a layout of the node at the same depth (and, for a
  // node that takes the width its parent offers, with the same width offered) would change
  // nothing either and make the same number of layouts (`calls`).
  //
  // A parent laid out again after an edit reads each of its children, most of them settled:
  // their size, position and flags come from here, one small entry each in an array by
  // position, rather than from the nodes, which are large and in a large file far apart. The
  // copy is kept equal to the node by every edit of the index and by every layout.
  //
  // The entry also holds where the node's parent is (see `parent_at`): walks up the tree after
  // an edit read the memos of the nodes they pass anyway.
  struct alignas(32) LayoutMemo {
    float x = 0.0f;
    float y = 0.0f;
    float w = 0.0f;
    float h = 0.0f;
    uint32_t available = 0;  // the bits of the width offered, for a node that fills
    Pos parent = kNone;      // kept by the index, not by layout
    // A layout makes at most 64 layouts per node of the file: far below 2^48.
    uint64_t calls : 48 = 0;
    uint64_t depth : 8 = 0;  // at most the layout's deepest level
    uint64_t fills : 1 = 0;  // the node takes the width offered (it has a parent and fills)
    uint64_t valid : 1 = 0;
    uint64_t visible : 1 = 1;      // the node's own
    uint64_t absolute : 1 = 0;     // its style's
    uint64_t fill_width : 1 = 0;   // its style's
  };
  static_assert(sizeof(LayoutMemo) == 32);

  NodeIndex() = default;
  NodeIndex(const NodeIndex& other) : incremental(other.incremental) {}
  NodeIndex& operator=(const NodeIndex& other) {
    if (this != &other) {
      *this = NodeIndex();
      incremental = other.incremental;
    }
    return *this;
  }
  NodeIndex(NodeIndex&&) noexcept = default;
  NodeIndex& operator=(NodeIndex&&) noexcept = default;
  bool operator==(const NodeIndex&) const { return true; }

  // False: edits repair and lay out the whole file each time, as a file without an index does.
  // Kept by copies, so that a copy made for comparison keeps working the same way.
  bool incremental = true;

  // Whether the index describes this list (built, and kept by the edits since).
  bool ready(const std::vector<Node>& nodes) const;
  // Indexes the list afresh. Nothing is known of the layout, and the list is not known to be
  // repaired.
  void build(const std::vector<Node>& nodes);
  // Forgets everything: the next edit builds the index again.
  void drop() { *this = NodeIndex(*this); }

  // The position of the first node with the id, or kNone.
  Pos find(const std::vector<Node>& nodes, std::string_view id) const;
  // The positions of the nodes whose parent is the id, in list order.
  const std::vector<Pos>& children(const std::vector<Node>& nodes, std::string_view id) const;
  // The children of the node at that position when it is the first with its id (else none).
  const std::vector<Pos>& children_at(Pos p) const { return kids_[p]; }
  // The position of the first node of the parent's id of the node at p: kNone for a root and
  // for a parent that names no node.
  Pos parent_at(Pos p) const { return memos_[p].parent; }
  // The positions of the nodes without a parent, in list order.
  const std::vector<Pos>& roots() const { return roots_; }
  // The number of nodes whose id an earlier node already has.
  size_t repeated() const { return repeated_; }

  // Upkeep by the file's edits. `appended` after a node was added at the end of the list;
  // `unlink` before the parent of the node at p changes and `link` after it.
  void appended(const std::vector<Node>& nodes);
  void unlink(const std::vector<Node>& nodes, Pos p);
  void link(const std::vector<Node>& nodes, Pos p);
  // After the list was reordered or shortened: `order[k]` is the old position of the node now
  // at k. Positions noted for the next repair or layout move along (dropped with their node),
  // and so does what layout remembers.
  void reordered(const std::vector<Node>& nodes, const std::vector<Pos>& order);

  // Whether the list is known to be repaired: no parent loops, no parent naming no node, a
  // content page, every root on one. Set by `File::normalize`, kept by the edits that cannot
  // undo it, and by `File::normalize_changes` for the others.
  bool normalized() const { return normalized_; }
  void set_normalized(bool v) { normalized_ = v; }

  // Nodes put by edits since the last repair (their parents and pages need a look). The node
  // at p has been written: what layout reads of it is copied.
  void note_put(const std::vector<Node>& nodes, Pos p);
  std::vector<Pos> take_put() { return std::move(put_); }

  // Nodes whose layout may differ now, with every node above them: noted by the edits,
  // applied by `forget_changed` before the next layout.
  void note_changed(Pos p) { changed_.push_back(p); }
  void forget_changed(const std::vector<Node>& nodes);
  // Nothing is known of the layout (after a layout that does not keep these notes, and that
  // may have changed any size or position).
  void forget_layout(const std::vector<Node>& nodes);
  std::vector<LayoutMemo>& memos() { return memos_; }

  // The roots whose memo does not hold, in list order: the ones a layout of the changes lays
  // out. The list starts again empty; `root_laid_out` tells of each root laid out.
  std::vector<Pos> take_unsettled_roots(const std::vector<Node>& nodes);
  void root_laid_out(const std::vector<Node>& nodes, Pos r);
  // The layouts that the roots whose memo holds made, in all.
  uint64_t settled_calls() const { return settled_calls_; }

 private:
  struct Slot {
    uint32_t tag = 0;  // high bits of the hash, to skip most comparisons of ids
    Pos pos = kNone;
  };

  static size_t hash(std::string_view id);
  // The slot holding the id, or the empty slot where it would go.
  Slot& probe(const std::vector<Node>& nodes, std::string_view id, size_t h) const;
  // Records node p as the first with its id when no earlier node has it; false otherwise.
  bool add_first(const std::vector<Node>& nodes, Pos p);
  void rehash(const std::vector<Node>& nodes, size_t capacity);
  // Sets the parent position of p from the node's parent.
  void find_parent(const std::vector<Node>& nodes, Pos p);
  // The list that holds p: its parent's children, the roots, or the nodes naming a parent
  // that is not there. Its parent position must describe the node.
  std::vector<Pos>& list_for(const std::vector<Node>& nodes, Pos p);
  // Whether p is a root whose memo holds (its layouts are in `settled_calls_`).
  bool settled_root(const std::vector<Node>& nodes, Pos p) const;
  void recount_roots(const std::vector<Node>& nodes);
  // Copies what layout reads of the node at p into its memo.
  void mirror(const std::vector<Node>& nodes, Pos p);

  bool built_ = false;
  size_t size_ = 0;
  const Node* data_ = nullptr;
  mutable std::vector<Slot> slots_;  // open addressing; a power of two, at most half full
  size_t used_ = 0;
  size_t repeated_ = 0;
  std::vector<std::vector<Pos>> kids_;  // by position of the first node of the parent's id
  std::unordered_map<std::string, std::vector<Pos>> loose_;  // parents that name no node
  std::vector<Pos> roots_;
  std::vector<LayoutMemo> memos_;
  std::vector<Pos> put_;
  std::vector<Pos> changed_;
  std::vector<Pos> unsettled_;  // roots whose memo may not hold (some may hold, or be gone)
  bool all_unsettled_ = true;   // every root, whatever `unsettled_` says
  uint64_t settled_calls_ = 0;
  bool normalized_ = false;
};

}  // namespace model
