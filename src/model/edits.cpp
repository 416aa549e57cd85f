// Edits of a file's node list that keep its index up to date, and the repair of what they can
// have broken. Each notes the nodes whose parent or page needs a look and the nodes whose
// layout may differ, so that the repair and the layout after an edit cost what it touched.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <unordered_set>

#include "model/records.h"

namespace model {

namespace {

using Pos = NodeIndex::Pos;
constexpr Pos kNone = NodeIndex::kNone;

uint32_t bits(float v) { return std::bit_cast<uint32_t>(v); }

// Whether automatic layout reads the same of both nodes. Numbers compare by their bits: the
// layout's result is compared that way too.
bool same_for_layout(const Node& a, const Node& b) {
  const Style& s = a.style;
  const Style& t = b.style;
  return a.parent == b.parent && a.kind == b.kind && a.visible == b.visible && bits(a.x) == bits(b.x) &&
         bits(a.y) == bits(b.y) && bits(a.w) == bits(b.w) && bits(a.h) == bits(b.h) && a.text == b.text &&
         bits(s.font_size) == bits(t.font_size) && s.font_weight == t.font_weight && s.layout == t.layout &&
         s.align_items == t.align_items && bits(s.gap) == bits(t.gap) && bits(s.padding) == bits(t.padding) &&
         s.fill_width == t.fill_width && s.hug_width == t.hug_width && s.hug_height == t.hug_height &&
         s.absolute == t.absolute;
}

}  // namespace

void File::put_node(Node node) {
  if (!index.ready(nodes)) reindex();
  const Pos p = index.find(nodes, node.id);
  if (p == kNone) {
    nodes.push_back(std::move(node));
    index.appended(nodes);
    const Pos added = static_cast<Pos>(nodes.size() - 1);
    index.note_put(nodes, added);
    index.note_changed(added);
    return;
  }
  Node& stored = nodes[p];
  const bool moved = stored.parent != node.parent;
  if (!same_for_layout(stored, node)) index.note_changed(p);
  if (moved) {
    // The old parent lays out one child fewer.
    if (stored.parent)
      if (const Pos up = index.find(nodes, *stored.parent); up != kNone) index.note_changed(up);
    index.unlink(nodes, p);
  }
  stored = std::move(node);
  if (moved) index.link(nodes, p);
  index.note_put(nodes, p);
}

void File::erase_nodes(const std::unordered_set<std::string_view>& ids) {
  if (ids.empty()) return;
  if (!index.ready(nodes)) reindex();
  std::vector<Pos> kept;
  kept.reserve(nodes.size());
  // Parents that keep their place but lose children: by id, as positions move below.
  std::vector<std::string> losing;
  bool orphans = false;  // a node kept whose parent goes
  for (size_t k = 0; k < nodes.size(); ++k) {
    const Node& n = nodes[k];
    const bool parent_goes = n.parent && ids.count(*n.parent);
    if (!ids.count(n.id)) {
      kept.push_back(static_cast<Pos>(k));
      orphans = orphans || parent_goes;
    } else if (n.parent && !parent_goes) {
      losing.push_back(*n.parent);
    }
  }
  if (kept.size() == nodes.size()) return;
  size_t to = 0;
  for (Pos from : kept) {
    if (from != to) nodes[to] = std::move(nodes[from]);
    ++to;
  }
  nodes.resize(kept.size());
  index.reordered(nodes, kept);
  // Removing whole subtrees keeps a repaired file repaired; a parent naming no node does not.
  if (orphans) index.set_normalized(false);
  for (const std::string& id : losing)
    if (const Pos up = index.find(nodes, id); up != kNone) index.note_changed(up);
}

void File::move_node(std::string_view id, bool to_front) {
  if (!index.ready(nodes)) reindex();
  const Pos p = index.find(nodes, id);
  if (p == kNone) return;
  std::vector<Pos> order(nodes.size());
  for (size_t k = 0; k < order.size(); ++k) order[k] = static_cast<Pos>(k);
  // Rotating keeps every other node's relative order.
  auto node_at = nodes.begin() + p;
  auto order_at = order.begin() + p;
  if (to_front) {
    std::rotate(node_at, node_at + 1, nodes.end());
    std::rotate(order_at, order_at + 1, order.end());
  } else {
    std::rotate(nodes.begin(), node_at, node_at + 1);
    std::rotate(order.begin(), order_at, order_at + 1);
  }
  index.reordered(nodes, order);
  // Siblings are laid out in list order.
  const Node& moved = to_front ? nodes.back() : nodes.front();
  if (moved.parent)
    if (const Pos up = index.find(nodes, *moved.parent); up != kNone) index.note_changed(up);
}

void File::normalize_changes() {
  const Page* first = first_page();
  if (!index.incremental || !index.ready(nodes) || !index.normalized() || index.repeated() > 0 || !first) {
    normalize();
    return;
  }
  std::vector<Pos> put = index.take_put();

  // The list had no parent loop before these edits, so a loop now runs through a node that
  // was put. `normalize` clears one parent per loop: that of the node where the first walk (in
  // list order) that reaches the loop comes back to itself. That walk starts at the earliest
  // of the loop's nodes and of the nodes below them, and enters the loop where that node's
  // chain of parents meets it.
  std::vector<Pos> cleared;
  auto parent_pos = [&](Pos p) { return index.parent_at(p); };
  for (Pos p : put) {
    // Whether p's chain of parents comes back to p. A chain that runs into a loop without p
    // ends after as many steps as there are nodes; that loop goes through another node put.
    bool loops = false;
    Pos cur = p;
    for (size_t steps = 0; steps <= nodes.size(); ++steps) {
      cur = parent_pos(cur);
      if (cur == kNone) break;
      if (cur == p) {
        loops = true;
        break;
      }
    }
    if (!loops) continue;
    std::unordered_set<Pos> loop;
    for (Pos k = p; loop.insert(k).second;) k = parent_pos(k);
    Pos earliest = *std::min_element(loop.begin(), loop.end());
    std::vector<Pos> below(loop.begin(), loop.end());
    std::unordered_set<Pos> met = loop;
    for (size_t k = 0; k < below.size(); ++k) {
      for (Pos c : index.children_at(below[k])) {
        if (met.insert(c).second) {
          below.push_back(c);
          earliest = std::min(earliest, c);
        }
      }
    }
    Pos joins = earliest;
    while (!loop.count(joins)) joins = parent_pos(joins);
    const Pos old_parent = parent_pos(joins);
    index.unlink(nodes, joins);
    nodes[joins].parent.reset();
    index.link(nodes, joins);
    index.note_changed(joins);
    index.note_changed(old_parent);
    cleared.push_back(joins);
  }

  // A parent that names no node makes a root (no loop runs through one).
  for (Pos p : put) {
    if (nodes[p].parent && parent_pos(p) == kNone) {
      index.unlink(nodes, p);
      nodes[p].parent.reset();
      index.link(nodes, p);
      index.note_changed(p);
    }
  }

  // Roots stand on content pages. The others were repaired already.
  for (const std::vector<Pos>* list : {&put, &cleared}) {
    for (Pos p : *list) {
      Node& n = nodes[p];
      if (!n.parent && !page(n.page)) n.page = first->id;
    }
  }
}

}  // namespace model
