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

  // What the last layout of a node left behind. `valid` says that it changed nothing in the
  // node's subtree and that nothing there has changed since, so a layout of the node at the
  // same depth (and, for a node that takes the width its parent offers, with the same width
  // offered) would change nothing either and make the same number of layouts (`calls`).
  struct LayoutMemo {
    uint64_t calls = 0;
    uint32_t available = 0;  // the bits of the width offered, for a node that fills
    uint32_t depth = 0;
    bool fills = false;  // the node takes the width offered (it has a parent and fills)
    bool valid = false;
  };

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

  // Nodes put by edits since the last repair (their parents and pages need a look).
  void note_put(Pos p) { put_.push_back(p); }
  std::vector<Pos> take_put() { return std::move(put_); }

  // Nodes whose layout may differ now, with every node above them: noted by the edits,
  // applied by `forget_changed` before the next layout.
  void note_changed(Pos p) { changed_.push_back(p); }
  void forget_changed(const std::vector<Node>& nodes);
  // Nothing is known of the layout (after a layout that does not keep these notes).
  void forget_layout();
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
  std::vector<Pos>& list_for(const std::vector<Node>& nodes, Pos p);
  // Whether p is a root whose memo holds (its layouts are in `settled_calls_`).
  bool settled_root(const std::vector<Node>& nodes, Pos p) const;
  void recount_roots(const std::vector<Node>& nodes);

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
