/*
 * Keeps a hash table from node id to list position, next to sorted lists of children, of roots and
 * of nodes whose parent names nothing, and one layout memo per position. `build` fills all of it
 * from the node list; later edits go through `appended`, `reordered`, or `unlink` and `link`
 * around a change of parent. For layout, `forget_changed` invalidates the noted nodes and those
 * above them, `take_unsettled_roots` hands out the roots to lay out, and `root_laid_out` takes
 * each back, so that `settled_calls_` can be kept as a running sum.
 */
#include "model/node_index.h"

#include <algorithm>
#include <functional>

#include "model/records.h"

namespace model {

namespace {

// Lets `children` return a reference even when no node names the id as its parent.
const std::vector<NodeIndex::Pos> kNoPositions;

// Inserts p into a list kept in ascending order (usually at its end).
void insert_sorted(std::vector<NodeIndex::Pos>& list, NodeIndex::Pos p) {
  // The list {2, 5} takes 7 by the append here, and 3 by the search below, which gives {2, 3, 5}.
  if (list.empty() || list.back() < p) {
    list.push_back(p);
    return;
  }
  list.insert(std::lower_bound(list.begin(), list.end(), p), p);
}

// A position that is not in the list leaves it as it is.
void erase_sorted(std::vector<NodeIndex::Pos>& list, NodeIndex::Pos p) {
  auto it = std::lower_bound(list.begin(), list.end(), p);
  if (it != list.end() && *it == p) list.erase(it);
}

}  // namespace

// A list that grew into another buffer fails on the data pointer, which is why `appended` stores
// both size and pointer again.
bool NodeIndex::ready(const std::vector<Node>& nodes) const {
  return built_ && size_ == nodes.size() && data_ == nodes.data();
}

size_t NodeIndex::hash(std::string_view id) { return std::hash<std::string_view>{}(id); }

// Linear probing: the walk ends because at least half of the slots are empty, and the mask wraps
// it, so of 16 slots the last is followed by slot 0. There must be slots already, which `find`
// checks first.
NodeIndex::Slot& NodeIndex::probe(const std::vector<Node>& nodes, std::string_view id, size_t h) const {
  const size_t mask = slots_.size() - 1;
  // The starting slot comes from the low bits, so the high ones still tell apart ids that land
  // close together.
  const uint32_t tag = static_cast<uint32_t>(h >> 32);
  for (size_t k = h & mask;; k = (k + 1) & mask) {
    Slot& slot = slots_[k];
    if (slot.pos == kNone || (slot.tag == tag && nodes[slot.pos].id == id)) return slot;
  }
}

bool NodeIndex::add_first(const std::vector<Node>& nodes, Pos p) {
  // Grown before the probe, as a rehash would leave `slot` dangling. With 16 slots the ninth id
  // doubles the table, since (8 + 1) * 2 > 16.
  if ((used_ + 1) * 2 > slots_.size()) rehash(nodes, std::max<size_t>(16, slots_.size() * 2));
  const size_t h = hash(nodes[p].id);
  Slot& slot = probe(nodes, nodes[p].id, h);
  if (slot.pos != kNone) return false;
  slot = Slot{static_cast<uint32_t>(h >> 32), p};
  ++used_;
  return true;
}

void NodeIndex::rehash(const std::vector<Node>& nodes, size_t capacity) {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(capacity, Slot{});
  for (const Slot& s : old) {
    if (s.pos == kNone) continue;
    const size_t h = hash(nodes[s.pos].id);
    probe(nodes, nodes[s.pos].id, h) = s;
  }
}

NodeIndex::Pos NodeIndex::find(const std::vector<Node>& nodes, std::string_view id) const {
  if (slots_.empty()) return kNone;
  return probe(nodes, id, hash(id)).pos;
}

const std::vector<NodeIndex::Pos>& NodeIndex::children(const std::vector<Node>& nodes, std::string_view id) const {
  const Pos p = find(nodes, id);
  if (p != kNone) return kids_[p];
  auto it = loose_.find(std::string(id));
  return it == loose_.end() ? kNoPositions : it->second;
}

void NodeIndex::find_parent(const std::vector<Node>& nodes, Pos p) {
  const std::optional<std::string>& parent = nodes[p].parent;
  memos_[p].parent = parent ? find(nodes, *parent) : kNone;
}

std::vector<NodeIndex::Pos>& NodeIndex::list_for(const std::vector<Node>& nodes, Pos p) {
  const std::optional<std::string>& parent = nodes[p].parent;
  if (!parent) return roots_;
  if (const Pos up = memos_[p].parent; up != kNone) return kids_[up];
  return loose_[*parent];
}

void NodeIndex::build(const std::vector<Node>& nodes) {
  const bool keep = incremental;
  *this = NodeIndex();
  incremental = keep;
  const size_t n = nodes.size();
  // Made large enough that no id added below causes a rehash: 10 nodes ask for 22 slots and get
  // 32.
  size_t capacity = 16;
  while (capacity < n * 2 + 2) capacity *= 2;
  slots_.assign(capacity, Slot{});
  kids_.resize(n);
  memos_.resize(n);
  for (size_t k = 0; k < n; ++k) {
    if (!add_first(nodes, static_cast<Pos>(k))) ++repeated_;
    mirror(nodes, static_cast<Pos>(k));
  }
  // Linked once every id is known: parents often come after their children.
  for (size_t k = 0; k < n; ++k) {
    const Pos p = static_cast<Pos>(k);
    find_parent(nodes, p);
    list_for(nodes, p).push_back(p);
  }
  built_ = true;
  size_ = n;
  data_ = nodes.data();
}

void NodeIndex::appended(const std::vector<Node>& nodes) {
  const Pos p = static_cast<Pos>(nodes.size() - 1);
  kids_.emplace_back();
  memos_.emplace_back();
  mirror(nodes, p);
  if (add_first(nodes, p)) {
    // Nodes that named this id before it existed are its children now.
    if (!loose_.empty()) {
      if (auto it = loose_.find(nodes[p].id); it != loose_.end()) {
        kids_[p] = std::move(it->second);
        loose_.erase(it);
        for (Pos c : kids_[p]) memos_[c].parent = p;
      }
    }
  } else {
    ++repeated_;
  }
  // Comes after the id is recorded, so that a node naming itself as its parent finds its own
  // position.
  link(nodes, p);
  size_ = nodes.size();
  data_ = nodes.data();
}

void NodeIndex::mirror(const std::vector<Node>& nodes, Pos p) {
  const Node& n = nodes[p];
  LayoutMemo& m = memos_[p];
  m.x = n.x;
  m.y = n.y;
  m.w = n.w;
  m.h = n.h;
  m.visible = n.visible;
  m.absolute = n.style.absolute;
  m.fill_width = n.style.fill_width;
}

void NodeIndex::note_put(const std::vector<Node>& nodes, Pos p) {
  mirror(nodes, p);
  put_.push_back(p);
}

// A memo made at a deeper level does not count once its node becomes a root, hence the test for
// depth 0.
bool NodeIndex::settled_root(const std::vector<Node>& nodes, Pos p) const {
  return !nodes[p].parent && memos_[p].valid && memos_[p].depth == 0;
}

void NodeIndex::recount_roots(const std::vector<Node>& nodes) {
  settled_calls_ = 0;
  unsettled_.clear();
  all_unsettled_ = false;
  for (Pos r : roots_) {
    if (settled_root(nodes, r))
      settled_calls_ += memos_[r].calls;
    else
      unsettled_.push_back(r);
  }
}

std::vector<NodeIndex::Pos> NodeIndex::take_unsettled_roots(const std::vector<Node>& nodes) {
  if (all_unsettled_) recount_roots(nodes);
  std::vector<Pos> out;
  // Nodes noted as roots may have taken a parent since.
  for (Pos r : unsettled_)
    if (!nodes[r].parent && !settled_root(nodes, r)) out.push_back(r);
  // A root may have been noted several times: {7, 3, 7} becomes {3, 7}.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  unsettled_.clear();
  return out;
}

void NodeIndex::root_laid_out(const std::vector<Node>& nodes, Pos r) {
  if (settled_root(nodes, r))
    settled_calls_ += memos_[r].calls;
  else
    unsettled_.push_back(r);
}

// Must run while the node still has its old parent: both the settled calls to take off and the
// list to search depend on it.
void NodeIndex::unlink(const std::vector<Node>& nodes, Pos p) {
  if (settled_root(nodes, p)) settled_calls_ -= memos_[p].calls;
  std::vector<Pos>& list = list_for(nodes, p);
  erase_sorted(list, p);
  // Drops the emptied list of a parent that names no node; `list` dangles from here on.
  if (nodes[p].parent && list.empty() && memos_[p].parent == kNone) loose_.erase(*nodes[p].parent);
  memos_[p].parent = kNone;
}

void NodeIndex::link(const std::vector<Node>& nodes, Pos p) {
  find_parent(nodes, p);
  insert_sorted(list_for(nodes, p), p);
  if (nodes[p].parent) return;
  if (settled_root(nodes, p))
    settled_calls_ += memos_[p].calls;
  else
    unsettled_.push_back(p);
}

void NodeIndex::reordered(const std::vector<Node>& nodes, const std::vector<Pos>& order) {
  std::vector<LayoutMemo> memos(order.size());
  // Maps old positions to new ones. Erasing node 1 of three gives the order {0, 2}: 0 stays 0, 1
  // becomes kNone and 2 becomes 1.
  std::vector<Pos> moved_to(memos_.size(), kNone);
  for (size_t k = 0; k < order.size(); ++k) {
    memos[k] = memos_[order[k]];
    moved_to[order[k]] = static_cast<Pos>(k);
  }
  auto follow = [&](std::vector<Pos>& list) {
    std::vector<Pos> out;
    for (Pos p : list)
      if (p < moved_to.size() && moved_to[p] != kNone) out.push_back(moved_to[p]);
    return out;
  };
  // Saved now because `build` resets the whole index.
  std::vector<Pos> put = follow(put_);
  std::vector<Pos> changed = follow(changed_);
  const bool normalized = normalized_;
  build(nodes);
  // Parent positions are the new list's.
  for (size_t k = 0; k < memos.size(); ++k) memos[k].parent = memos_[k].parent;
  memos_ = std::move(memos);
  put_ = std::move(put);
  changed_ = std::move(changed);
  normalized_ = normalized;
  // `build` left every root unsettled; with the memos back, the roots that still hold are counted
  // again.
  recount_roots(nodes);
}

void NodeIndex::forget_changed(const std::vector<Node>& nodes) {
  for (Pos p : changed_) {
    // Every node above p lays p out again; a loop (only in a file not yet repaired) ends the
    // walk once each node could have been met.
    Pos cur = p;
    for (size_t steps = 0; cur != kNone && steps <= nodes.size(); ++steps) {
      // The layout that follows reads these nodes, their lists of children and the lists
      // themselves; in a large file each is far from the others, so all are asked for at once
      // (the lists once the vectors that hold them have come, below).
      const Node& n = nodes[cur];
      const char* end = reinterpret_cast<const char*>(&n.style.absolute);
      for (const char* at = reinterpret_cast<const char*>(&n); at < end; at += 64) __builtin_prefetch(at);
      __builtin_prefetch(end);
      __builtin_prefetch(&kids_[cur]);
      cur = memos_[cur].parent;
    }
    cur = p;
    for (size_t steps = 0; cur != kNone && steps <= nodes.size(); ++steps) {
      // Subtracted before `valid` is cleared. A second changed node under the same root then finds
      // it unsettled and does not subtract twice.
      if (settled_root(nodes, cur)) settled_calls_ -= memos_[cur].calls;
      memos_[cur].valid = false;
      if (!nodes[cur].parent) unsettled_.push_back(cur);
      __builtin_prefetch(kids_[cur].data());
      cur = memos_[cur].parent;
    }
  }
  changed_.clear();
}

void NodeIndex::forget_layout(const std::vector<Node>& nodes) {
  for (LayoutMemo& m : memos_) m.valid = false;
  if (ready(nodes))
    for (size_t k = 0; k < nodes.size(); ++k) mirror(nodes, static_cast<Pos>(k));
  changed_.clear();
  unsettled_.clear();
  // Takes the place of the cleared list: the next `take_unsettled_roots` goes through all roots
  // afresh.
  all_unsettled_ = true;
  settled_calls_ = 0;
}

}  // namespace model
