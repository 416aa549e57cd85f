#include "layout.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <algorithm>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "fonts.h"

namespace layout {

namespace {

using model::Node;

// Node positions in the file's list. A list of four billion nodes would not fit in memory.
using Index = uint32_t;
constexpr Index kNone = static_cast<Index>(-1);

// max(v, bound) that gives the bound when v is NaN.
float at_least(float v, float bound) { return v > bound ? v : bound; }

// The larger of a running maximum and a value; a NaN value is passed over.
void raise_to(float& running, float v) {
  if (v > running) running = v;
}

// Half away from zero, as std::round does; never less than 1 and never non-finite.
float whole_size(float v) {
  const float r = std::round(at_least(v, 1.0f));
  return std::isfinite(r) ? r : 1.0f;
}

float finite_or_zero(float v) { return std::isfinite(v) ? v : 0.0f; }

// Asks for the cache lines from field `first` to field `last` (declared after it) of a node.
// Nodes are large, only a few of their fields are read, and a pass reads them in list order;
// on files larger than the caches the hardware does not fetch them early enough on its own.
template <class A, class B>
void prefetch_span(const A& first, const B& last) {
  const char* from = reinterpret_cast<const char*>(&first);
  const char* to = reinterpret_cast<const char*>(&last) + sizeof(B) - 1;
  for (const char* p = from; p < to; p += 64) __builtin_prefetch(p);
  __builtin_prefetch(to);
}

// The first node of each id, in an open-addressing table of compact slots. Large files do not
// fit in the caches; the table keeps the random accesses of building the index small.
class FirstById {
 public:
  FirstById(const std::vector<Node>& nodes) : nodes_(nodes) {
    size_t capacity = 16;
    while (capacity < nodes.size() * 2) capacity *= 2;
    mask_ = capacity - 1;
    slots_.assign(capacity, Slot{});
  }

  // Adds node i (its id hashing to h), the nodes before it being added already; false when an
  // earlier node has its id.
  bool add(Index i, size_t h) {
    Slot& slot = probe(nodes_[i].id, h);
    if (slot.index != kNone) return false;
    slot = Slot{tag(h), i};
    return true;
  }

  // The first node added with this id (that hashes to h).
  Index find(std::string_view id) const { return find(id, hash(id)); }
  Index find(std::string_view id, size_t h) const { return probe(id, h).index; }

  // The slots are visited at random; callers that know which ids come next fetch their slots
  // early, so that on files larger than the caches the waits overlap.
  void prefetch(size_t h) const { __builtin_prefetch(&slots_[h & mask_]); }

  static size_t hash(std::string_view id) { return std::hash<std::string_view>{}(id); }

 private:
  struct Slot {
    uint32_t tag = 0;  // high bits of the hash, to skip most string comparisons
    Index index = kNone;
  };

  static uint32_t tag(size_t hash) { return static_cast<uint32_t>(hash >> 32); }

  // The slot holding `id`, or the empty slot where it would go.
  Slot& probe(std::string_view id, size_t hash) const {
    const uint32_t t = tag(hash);
    for (size_t k = hash & mask_;; k = (k + 1) & mask_) {
      Slot& slot = slots_[k];
      if (slot.index == kNone || (slot.tag == t && nodes_[slot.index].id == id)) return slot;
    }
  }

  const std::vector<Node>& nodes_;
  mutable std::vector<Slot> slots_;
  size_t mask_ = 0;
};

// A column that hugs its width lays out each child twice (once to measure it, once to place
// it), so nodes inside k such columns are laid out 2^k times. Designs nest a few of them; a
// file nesting dozens would take forever while its caller holds the file. A pass therefore
// lays out at most this many nodes per node of the file, and leaves the rest as they are.
constexpr size_t kLayoutsPerNode = 64;

// One pass over a file. The index links each node to its children in list order; ids and
// parents never change during layout, so it is built once per pass and lookups cost no search
// of the node list.
class Pass {
 public:
  explicit Pass(model::File& file)
      : nodes_(file.nodes),
        is_first_(file.nodes.size(), false),
        first_child_(file.nodes.size(), kNone),
        next_sibling_(file.nodes.size(), kNone),
        on_path_(file.nodes.size(), false),
        scratch_(kMaxDepth + 1),
        budget_(full_budget(file)),
        own_settled_(file.nodes.size(), false),
        settled_(&own_settled_) {
    first_.emplace(file.nodes);
    // Children belong to the first node of their parent's id. A later node that repeats an id
    // is the same node to every lookup by id, so it is left out rather than laid out in the
    // place of the first. One walk over the list finds most parents (they usually come before
    // their children); the others are looked up once every id is known.
    const size_t n = nodes_.size();
    // Each node's parent, kept where its next sibling will go until the lists are linked.
    std::vector<Index>& parent_of = next_sibling_;
    std::vector<Index> later;
    constexpr size_t kAhead = 16;
    struct Hashes {
      size_t id = 0, parent = 0;
    };
    Hashes ring[kAhead];
    auto hash_ahead = [&](size_t k) {
      // Nodes are large and only a few of their fields are read here, which the hardware
      // does not fetch ahead on its own.
      if (k + kAhead < n) {
        const Node& far = nodes_[k + kAhead];
        prefetch_span(far.id, far.parent);
      }
      Hashes& h = ring[k % kAhead];
      h.id = FirstById::hash(nodes_[k].id);
      first_->prefetch(h.id);
      if (nodes_[k].parent) {
        h.parent = FirstById::hash(*nodes_[k].parent);
        first_->prefetch(h.parent);
      }
    };
    for (size_t k = 0; k < kAhead && k < n; ++k) hash_ahead(k);
    for (size_t k = 0; k < n; ++k) {
      const Index i = static_cast<Index>(k);
      const Node& node = nodes_[i];
      const Hashes h = ring[k % kAhead];
      if (k + kAhead < n) hash_ahead(k + kAhead);
      is_first_[i] = first_->add(i, h.id);
      if (!is_first_[i] || !node.parent) continue;
      parent_of[i] = first_->find(*node.parent, h.parent);
      if (parent_of[i] == kNone) later.push_back(i);
    }
    for (Index i : later) parent_of[i] = first_->find(*nodes_[i].parent);
    // Linked backwards so that each list of children comes out in list order.
    for (size_t k = n; k-- > 0;) {
      const Index p = parent_of[k];
      if (p == kNone) continue;
      next_sibling_[k] = first_child_[p];
      first_child_[p] = static_cast<Index>(k);
    }
  }

  // A pass over the roots that the index names, which takes the tree from the index and skips
  // every node whose last layout, as the index remembers it, would be repeated unchanged.
  // `budget` is what a pass over the whole file would have left for these roots.
  //
  // Such a pass costs what it lays out, not what the file holds: it keeps no table by node.
  // No node is met twice on a path (a root's tree in the index has no loop, as no id repeats),
  // and the marks of measured children live in a buffer kept by the thread, which a column
  // reads only after setting them for all its children.
  Pass(model::File& file, model::NodeIndex& index, size_t budget)
      : nodes_(file.nodes), index_(&index), scratch_(kMaxDepth + 1), budget_(budget) {
    thread_local std::vector<bool> marks;
    if (marks.size() < file.nodes.size()) marks.resize(file.nodes.size());
    settled_ = &marks;
  }

  // The layouts a pass over the whole file may make.
  static size_t full_budget(const model::File& file) {
    return kLayoutsPerNode * file.nodes.size() + kLayoutsPerNode;
  }

  Index find(std::string_view id) const { return first_->find(id); }
  bool is_first(Index i) const { return is_first_[i]; }

  void layout(Index index, uint32_t depth, float available) {
    if (index_) {
      remembered_layout(index, depth, available);
      return;
    }
    if (depth > kMaxDepth || budget_ == 0) return;
    --budget_;
    on_path_[index] = true;
    lay_out(index, depth, available);
    on_path_[index] = false;
  }

  // Whether a pass from the index met the end of its budget: a pass over the whole file would
  // then have left some nodes as they were, and which ones depends on every root before them.
  bool exhausted() const { return exhausted_; }
  // Nodes laid out by a pass from the index (the ones passed over not counted).
  size_t laid_out() const { return laid_; }
  // Puts back every size and position that this pass changed.
  void undo() {
    for (size_t k = writes_.size(); k-- > 0;) set(writes_[k].node, writes_[k].field, std::bit_cast<float>(writes_[k].old_bits));
    writes_.clear();
  }

 private:
  // The visible children of a node that are not already on the path being laid out. The list
  // lives in a buffer kept for the node's depth, reused by the next node at that depth.
  const std::vector<Index>& children_of(Index index, uint32_t depth) {
    std::vector<Index>& out = scratch_[depth];
    out.clear();
    if (index_) {
      // Files laid out from the index repeat no id, so every child is the first of its id.
      // What is read of the children is in their memos; most of them are settled and their
      // nodes are not read at all.
      const std::vector<Index>& kids = index_->children_at(index);
      const model::NodeIndex::LayoutMemo* memos = index_->memos().data();
      for (Index c : kids) __builtin_prefetch(&memos[c]);
      for (Index c : kids) {
        if (memos[c].visible) out.push_back(c);
      }
      return out;
    }
    for (Index c = first_child_[index]; c != kNone; c = next_sibling_[c]) {
      // Siblings lie apart in the list (each after its own subtree); fetch the fields read
      // next for all of them at once rather than waiting for each in turn.
      const Node& child = nodes_[c];
      prefetch_span(child.kind, child.style.absolute);
    }
    for (Index c = first_child_[index]; c != kNone; c = next_sibling_[c]) {
      if (nodes_[c].visible && !on_path_[c]) out.push_back(c);
    }
    return out;
  }

  enum Field : uint8_t { kX, kY, kW, kH };
  struct Write {
    Index node;
    Field field;
    uint32_t old_bits;
  };

  template <class T>
  static float& field_of(T& n, Field f) {
    switch (f) {
      case kX: return n.x;
      case kY: return n.y;
      case kW: return n.w;
      case kH: return n.h;
    }
    return n.h;
  }

  // What a node's parent reads of it: from its memo in a pass from the index (which holds the
  // same values), else from the node.
  float get(Index i, Field f) const {
    return index_ ? field_of(index_->memos()[i], f) : field_of(nodes_[i], f);
  }
  bool absolute(Index i) const { return index_ ? index_->memos()[i].absolute : nodes_[i].style.absolute; }
  bool fill_width(Index i) const { return index_ ? index_->memos()[i].fill_width : nodes_[i].style.fill_width; }

  // Writes a size or position to the node, and to its memo in a pass from the index.
  void set(Index i, Field f, float v) {
    field_of(nodes_[i], f) = v;
    if (index_) field_of(index_->memos()[i], f) = v;
  }

  // Writes a size or position, noting the old value while something is being measured.
  void store(Index i, Field f, float v) {
    const uint32_t old_bits = std::bit_cast<uint32_t>(get(i, f));
    if (old_bits == std::bit_cast<uint32_t>(v)) return;
    if (measuring_ > 0 || index_) writes_.push_back(Write{i, f, old_bits});
    set(i, f, v);
  }

  // A hugging column lays out each child once to measure it and again to place it. When the
  // child does not fill, both layouts start from its own width; if the first one left every
  // size and position of its subtree as it found them, the second would do exactly the same,
  // so it is skipped. Designs re-laid out after an edit are mostly settled already, and this
  // keeps nested hugging columns from doubling the work at every level.
  void measure(Index c, uint32_t depth) {
    const size_t mark = writes_.size();
    ++measuring_;
    layout(c, depth, 0.0f);
    --measuring_;
    (*settled_)[c] = !fill_width(c) && unchanged_since(mark);
  }

  // Whether the values written since `mark` are back to what they were at `mark`. The writes
  // since then are reduced to the first one of each field that still differs, which is all an
  // enclosing measurement needs to know.
  bool unchanged_since(size_t mark) {
    if (writes_.size() == mark) return true;
    if (index_) return unchanged_since_sorted(mark);
    if (seen_.empty()) seen_.assign(nodes_.size() * 4, 0);
    ++check_;
    size_t kept = mark;
    for (size_t k = mark; k < writes_.size(); ++k) {
      const Write w = writes_[k];
      uint32_t& seen = seen_[size_t{w.node} * 4 + w.field];
      if (seen == check_) continue;  // a later write of a field already met
      seen = check_;
      if (std::bit_cast<uint32_t>(get(w.node, w.field)) != w.old_bits) writes_[kept++] = w;
    }
    writes_.resize(kept);
    if (measuring_ == 0) writes_.clear();
    return kept == mark;
  }

  // `unchanged_since` for a pass from the index, which keeps every change to undo it and lays
  // out a handful of nodes in a large file: the writes since `mark` are sorted by field rather
  // than marked in a table as large as the file. The first write of each field holds its value
  // at `mark`; the order of writes to different fields does not matter to anyone.
  bool unchanged_since_sorted(size_t mark) {
    auto key = [](const Write& w) { return uint64_t{w.node} * 4 + w.field; };
    std::stable_sort(writes_.begin() + static_cast<std::ptrdiff_t>(mark), writes_.end(),
                     [&](const Write& a, const Write& b) { return key(a) < key(b); });
    size_t kept = mark;
    for (size_t k = mark; k < writes_.size(); ++k) {
      const Write w = writes_[k];
      if (k > mark && key(writes_[k - 1]) == key(w)) continue;  // a later write of a field already met
      if (std::bit_cast<uint32_t>(get(w.node, w.field)) != w.old_bits) writes_[kept++] = w;
    }
    writes_.resize(kept);
    return kept == mark;
  }

  // A layout in a pass from the index. A node whose memo says that laying it out again would
  // change nothing is passed over, and counts the layouts it stands for; any other node is laid
  // out and remembered: whether its layout changed anything, and how many layouts it made.
  void remembered_layout(Index index, uint32_t depth, float available) {
    if (depth > kMaxDepth) return;
    // The memo is read before the node: most nodes met are passed over, and in a large file
    // the node itself is far away in memory. A memo that holds describes the node as it is.
    model::NodeIndex::LayoutMemo& memo = index_->memos()[index];
    const uint32_t offered = std::bit_cast<uint32_t>(available);
    if (memo.valid && memo.depth == depth && (!memo.fills || memo.available == offered)) {
      if (budget_ < memo.calls) {
        exhausted_ = true;
        budget_ = 0;
        return;
      }
      budget_ -= memo.calls;
      calls_ += memo.calls;
      return;
    }
    if (budget_ == 0) {
      exhausted_ = true;
      return;
    }
    --budget_;
    ++laid_;
    const uint64_t calls_before = calls_++;
    const size_t mark = writes_.size();
    lay_out(index, depth, available);
    // `memo` may not be held across the layout above: it only reads the memos of the subtree.
    model::NodeIndex::LayoutMemo& after = index_->memos()[index];
    after.calls = calls_ - calls_before;
    after.fills = nodes_[index].parent && nodes_[index].style.fill_width;
    after.available = after.fills ? offered : 0;
    after.depth = static_cast<uint8_t>(depth);
    after.valid = unchanged_since(mark);
  }

  void lay_out(Index index, uint32_t depth, float available) {
    // Files are mostly stored parents first, so in a pass over the whole file the nodes that
    // follow are usually the next ones laid out; on files larger than the caches, ask for them
    // early. A pass from the index passes most of them over.
    if (!index_) {
      if (size_t ahead = size_t{index} + 8; ahead < nodes_.size()) {
        prefetch_span(nodes_[ahead].kind, nodes_[ahead].style.absolute);
      }
      // A text lives apart from its node (unless it is short); its address is known once the
      // node itself has arrived.
      if (size_t ahead = size_t{index} + 4; ahead < nodes_.size()) {
        __builtin_prefetch(nodes_[ahead].text.data());
      }
    }
    // Children are laid out before the node reads their sizes, and the node vector never
    // grows, so the references below stay valid throughout.
    Node& node = nodes_[index];
    const model::Style& style = node.style;
    const bool has_parent = node.parent.has_value();
    float W = (has_parent && style.fill_width) ? at_least(available, 1.0f) : node.w;
    float H = node.h;

    if (node.kind == model::NodeKind::Text) {
      if (style.hug_width && !style.fill_width) {
        W = at_least(std::ceil(fonts::text_width(node.text, style.font_weight, style.font_size)),
                     4.0f);
      }
      if (H <= 0.0f || style.hug_height) {
        const size_t lines = fonts::wrap_line_count(node.text, at_least(W, 4.0f),
                                                    style.font_weight, style.font_size);
        const float n = static_cast<float>(lines > 1 ? lines : 1);
        H = std::ceil(style.font_size * n * 1.3f);
      }
    } else if (style.layout == model::Layout::Free) {
      free_layout(node, children_of(index, depth), depth, W, H);
    } else if (style.layout == model::Layout::Row) {
      row_layout(node, children_of(index, depth), depth, W, H);
    } else {
      column_layout(node, children_of(index, depth), depth, W, H);
    }
    store(index, kW, whole_size(W));
    store(index, kH, whole_size(H));
  }

  // Children keep their positions; gap and alignment have no effect. Hugging adds one padding,
  // on the right and at the bottom, and applies even to a node that also fills.
  void free_layout(Node& node, const std::vector<Index>& kids, uint32_t depth, float& W,
                   float& H) {
    const model::Style& style = node.style;
    const float pad = style.padding;
    if (!kids.empty()) {
      const float inner = at_least(W - (pad + pad), 1.0f);
      for (Index c : kids) layout(c, depth + 1, style.hug_width ? get(c, kW) : inner);
    }
    if (style.hug_width || style.hug_height) {
      float right = 0.0f;
      float bottom = 0.0f;
      for (Index c : kids) {
        raise_to(right, get(c, kX) + get(c, kW));
        raise_to(bottom, get(c, kY) + get(c, kH));
      }
      if (style.hug_width) W = pad + right;
      if (style.hug_height) H = pad + bottom;
    }
  }

  void row_layout(Node& node, const std::vector<Index>& kids, uint32_t depth, float& W,
                  float& H) {
    const model::Style& style = node.style;
    const float pad = style.padding;
    const float gap = style.gap;
    const float pad2 = pad + pad;

    // Flow children are the ones that are not absolute.
    size_t n = 0;
    size_t fills = 0;
    for (Index c : kids) {
      if (absolute(c)) continue;
      ++n;
      if (fill_width(c)) ++fills;
    }

    float fixed = static_cast<float>(n > 0 ? n - 1 : 0) * gap + pad2;
    for (Index c : kids) {
      if (absolute(c) || fill_width(c)) continue;
      layout(c, depth + 1, get(c, kW));
      fixed = fixed + get(c, kW);
    }
    // A fill child never gets less than 20, even when the row is already full.
    const float share = fills > 0 ? at_least((W - fixed) / static_cast<float>(fills), 20.0f) : 0.0f;

    float cursor = pad;
    float cross = 0.0f;
    for (Index c : kids) {
      if (absolute(c)) continue;
      if (fill_width(c)) layout(c, depth + 1, share);
      store(c, kX, finite_or_zero(cursor));
      raise_to(cross, get(c, kH));
      cursor = cursor + (get(c, kW) + gap);
    }
    for (Index c : kids) {
      if (absolute(c)) layout(c, depth + 1, W);
    }

    if (style.hug_width && !style.fill_width) {
      if (n == 0) {
        W = pad2;
        if (style.hug_height) H = pad2;
        return;
      }
      cursor = cursor - gap;
      if (style.hug_height) H = cross + pad2;
      W = cursor + pad;
    } else if (style.hug_height) {
      H = cross + pad2;
    }

    if (n == 0) return;
    const float inner = H - pad2;
    for (Index c : kids) {
      if (absolute(c)) continue;
      float y = pad;
      if (style.align_items == model::Align::Center) {
        y = (inner - get(c, kH)) * 0.5f + pad;
      } else if (style.align_items == model::Align::End) {
        y = (pad + inner) - get(c, kH);
      }
      store(c, kY, finite_or_zero(y));
    }
  }

  void column_layout(Node& node, const std::vector<Index>& kids, uint32_t depth, float& W,
                     float& H) {
    const model::Style& style = node.style;
    const float pad = style.padding;
    const float gap = style.gap;
    const float pad2 = pad + pad;

    const bool measured = style.hug_width && !style.fill_width;
    if (measured) {
      float widest = 0.0f;
      for (Index c : kids) {
        measure(c, depth + 1);
        raise_to(widest, get(c, kW));
      }
      W = widest + pad2;
    }

    bool placed = false;
    float cursor = pad;
    if (!kids.empty()) {
      const float inner = at_least(W - pad2, 1.0f);
      for (Index c : kids) {
        // Marks are clear outside of the column that set them: a column that did not measure
        // leaves them alone.
        if (!measured) {
          layout(c, depth + 1, inner);
        } else {
          if (!(*settled_)[c]) layout(c, depth + 1, inner);
          (*settled_)[c] = false;
        }
        if (absolute(c)) continue;
        float x = pad;
        if (style.align_items == model::Align::Center) {
          x = (inner - get(c, kW)) * 0.5f + pad;
        } else if (style.align_items == model::Align::End) {
          x = (pad + inner) - get(c, kW);
        }
        store(c, kX, finite_or_zero(x));
        store(c, kY, finite_or_zero(cursor));
        cursor = (get(c, kH) + gap) + cursor;
        placed = true;
      }
    }
    if (style.hug_height) H = placed ? pad + (cursor - gap) : pad2;
  }

  std::vector<Node>& nodes_;
  std::optional<FirstById> first_;  // a pass over the whole file only
  model::NodeIndex* index_ = nullptr;  // a pass from the file's index only
  std::vector<bool> is_first_;
  std::vector<Index> first_child_;   // kNone when a node has no children
  std::vector<Index> next_sibling_;  // the next child of the same parent
  std::vector<bool> on_path_;
  std::vector<std::vector<Index>> scratch_;  // children lists by depth
  size_t budget_;                            // layouts left in this pass
  // Measured without any lasting change: the next layout is skipped. Set for every child of a
  // column that measures them before it reads them.
  std::vector<bool> own_settled_;
  std::vector<bool>* settled_ = nullptr;
  std::vector<Write> writes_;  // changes made while measuring, oldest first
  std::vector<uint32_t> seen_;  // by node and field: the last check that met it (made when needed)
  uint32_t check_ = 0;
  uint32_t measuring_ = 0;  // measuring calls under way
  uint64_t calls_ = 0;      // layouts made by a pass from the index, passed-over ones included
  size_t laid_ = 0;         // nodes a pass from the index laid out
  bool exhausted_ = false;
};

}  // namespace

void layout_file(model::File& file) {
  {
    Pass pass(file);
    for (size_t k = 0; k < file.nodes.size(); ++k) {
      const Index i = static_cast<Index>(k);
      if (!file.nodes[i].parent && pass.is_first(i)) pass.layout(i, 0, file.nodes[i].w);
    }
  }
  // This pass keeps no memos, and may have changed what the ones kept describe.
  file.index.forget_layout(file.nodes);
}

void layout_node(model::File& file, std::string_view id, uint32_t depth, float available_width) {
  {
    Pass pass(file);
    const Index index = pass.find(id);
    if (index != kNone) pass.layout(index, depth, available_width);
  }
  file.index.forget_layout(file.nodes);
}

size_t layout_changes(model::File& file) {
  model::NodeIndex& index = file.index;
  const size_t n = file.nodes.size();
  if (!index.incremental || !index.ready(file.nodes) || index.repeated() > 0) {
    layout_file(file);
    return n;
  }
  index.forget_changed(file.nodes);

  // Roots are laid out apart from each other (no id repeats, so no node belongs to two of
  // them); a root whose memo holds is left as it is, and uses up the budget its last layout
  // did. The others are laid out in list order, as a pass over the whole file would.
  const std::vector<Index> todo = index.take_unsettled_roots(file.nodes);
  const uint64_t settled = index.settled_calls();
  const size_t budget = Pass::full_budget(file);
  if (settled <= budget) {
    Pass pass(file, index, budget - static_cast<size_t>(settled));
    for (Index r : todo) pass.layout(r, 0, file.nodes[r].w);
    if (!pass.exhausted()) {
      for (Index r : todo) index.root_laid_out(file.nodes, r);
      return pass.laid_out();
    }
    pass.undo();
  }
  // The budget runs out, and which nodes it leaves out depends on the whole file.
  layout_file(file);
  return n;
}

}  // namespace layout
