// Navigation of a file's node tree, page questions, the recent-editors list and the repair of
// inconsistent files. Lookups by id, children and roots come from the file's index when it
// describes the list (see model/node_index.h), and from a scan in list order otherwise; both
// give the first node in list order, so the order of the lists alone decides which of two
// equal ids is found.
#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "model/page_icons.h"
#include "model/records.h"
#include "util/ids.h"

namespace model {

namespace {

// The node that `n` names as its parent, or none (a root, or a parent id naming no node).
const Node* parent_of(const File& f, const Node& n) {
  if (!n.parent) return nullptr;
  return f.node(*n.parent);
}

// The top-most node reached through parents; none when absent or when the chain loops.
const Node* top_of(const File& f, std::string_view id) {
  const Node* cur = f.node(id);
  if (!cur) return nullptr;
  size_t steps = 0;
  while (const Node* up = parent_of(f, *cur)) {
    // A chain without a loop needs at most n - 1 steps.
    if (++steps > f.nodes.size()) return nullptr;
    cur = up;
  }
  return cur;
}

}  // namespace

Page Page::make(std::string name, std::string icon) {
  return Page{util::new_id(), std::move(name), std::move(icon), false};
}

Page Page::make_divider() { return Page{util::new_id(), "", "", true}; }

const Page* File::first_page() const {
  for (const Page& p : pages)
    if (!p.divider) return &p;
  return nullptr;
}

const Page* File::page(std::string_view id) const {
  for (const Page& p : pages)
    if (!p.divider && p.id == id) return &p;
  return nullptr;
}

const Node* File::node(std::string_view id) const {
  if (index.ready(nodes)) {
    const NodeIndex::Pos p = index.find(nodes, id);
    return p == NodeIndex::kNone ? nullptr : &nodes[p];
  }
  for (const Node& n : nodes)
    if (n.id == id) return &n;
  return nullptr;
}

Node* File::node_mut(std::string_view id) {
  Node* found = const_cast<Node*>(node(id));
  // The caller may change the node's id or parent, which the index would not see.
  index.drop();
  return found;
}

std::vector<const Node*> File::roots() const {
  std::vector<const Node*> out;
  if (index.ready(nodes)) {
    for (NodeIndex::Pos p : index.roots()) out.push_back(&nodes[p]);
    return out;
  }
  for (const Node& n : nodes)
    if (!n.parent) out.push_back(&n);
  return out;
}

size_t File::root_count() const {
  if (index.ready(nodes)) return index.roots().size();
  return static_cast<size_t>(std::count_if(nodes.begin(), nodes.end(), [](const Node& n) { return !n.parent; }));
}

std::vector<const Node*> File::roots_on(std::string_view page_id) const {
  std::vector<const Node*> out;
  for (const Node* n : roots())
    if (n->page == page_id) out.push_back(n);
  return out;
}

std::vector<const Node*> File::children(std::string_view id) const {
  std::vector<const Node*> out;
  if (index.ready(nodes)) {
    for (NodeIndex::Pos p : index.children(nodes, id)) out.push_back(&nodes[p]);
    return out;
  }
  for (const Node& n : nodes)
    if (n.parent && *n.parent == id) out.push_back(&n);
  return out;
}

std::vector<std::string> File::subtree(std::string_view id) const {
  // `order` views the given id and the nodes' own ids, which stay put during the walk; each id
  // enters once, so the walk ends on parent loops and on repeated ids.
  std::vector<std::string_view> order{id};
  std::unordered_set<std::string_view> seen{id};
  if (index.ready(nodes)) {
    // Each step visits only the children of one id: linear in the size of the subtree.
    for (size_t i = 0; i < order.size(); ++i) {
      for (NodeIndex::Pos p : index.children(nodes, order[i]))
        if (seen.insert(nodes[p].id).second) order.push_back(nodes[p].id);
    }
    return std::vector<std::string>(order.begin(), order.end());
  }
  // Without the index, the children of every id in the subtree at once, in one scan.
  std::unordered_map<std::string_view, std::vector<std::string_view>> kids;
  for (const Node& n : nodes)
    if (n.parent) kids[*n.parent].push_back(n.id);
  for (size_t i = 0; i < order.size(); ++i) {
    auto it = kids.find(order[i]);
    if (it == kids.end()) continue;
    for (std::string_view child : it->second)
      if (seen.insert(child).second) order.push_back(child);
  }
  return std::vector<std::string>(order.begin(), order.end());
}

std::pair<float, float> File::abs_pos(std::string_view id) const {
  // The node's own position plus its ancestors': 257 terms at most, so a parent loop ends.
  constexpr int kMaxTerms = 257;
  float x = 0.0f;
  float y = 0.0f;
  const Node* cur = node(id);
  for (int terms = 0; cur;) {
    const Node* up = parent_of(*this, *cur);
    x = x + cur->x;
    y = y + cur->y;
    if (++terms == kMaxTerms) break;
    cur = up;
  }
  return {x, y};
}

std::optional<std::string> File::page_of(std::string_view id) const {
  const Node* top = top_of(*this, id);
  if (!top) return std::nullopt;
  return top->page;
}

const Node* File::artboard_of(std::string_view id) const { return top_of(*this, id); }

size_t File::open_comments() const {
  return static_cast<size_t>(
      std::count_if(comments.begin(), comments.end(), [](const Comment& c) { return !c.resolved; }));
}

void File::note_editor(std::string_view user_id, std::string_view agent, int64_t at) {
  constexpr size_t kKeep = 5;
  std::erase_if(editors, [&](const Editor& e) { return e.user_id == user_id && e.agent == agent; });
  editors.insert(editors.begin(), Editor{std::string(user_id), std::string(agent), at});
  if (editors.size() > kKeep) editors.resize(kKeep);
}

void File::break_cycles() {
  // id -> parent id over the nodes that have a parent; the later of two equal ids wins.
  std::unordered_map<std::string_view, std::string_view> parent_by_id;
  std::unordered_set<std::string_view> ids;
  for (const Node& n : nodes) {
    ids.insert(n.id);
    if (n.parent) parent_by_id[n.id] = *n.parent;
  }

  enum class Visit { OnPath, Finished };
  std::unordered_map<std::string_view, Visit> state;
  std::vector<std::string> to_clear;
  std::vector<std::string_view> path;
  for (const Node& n : nodes) {
    path.clear();
    std::string_view cur = n.id;
    for (;;) {
      auto it = state.find(cur);
      if (it != state.end()) {
        // Back on the current path: this id closes the loop the walk has entered.
        if (it->second == Visit::OnPath) to_clear.emplace_back(cur);
        break;
      }
      state.emplace(cur, Visit::OnPath);
      path.push_back(cur);
      auto up = parent_by_id.find(cur);
      if (up == parent_by_id.end()) break;
      if (!parent_by_id.count(up->second) && !ids.count(up->second)) break;  // names no node
      cur = up->second;
    }
    for (std::string_view id : path) state[id] = Visit::Finished;
  }
  for (const std::string& id : to_clear) {
    if (Node* n = const_cast<Node*>(node(id))) {
      if (index.ready(nodes)) index.unlink(nodes, static_cast<NodeIndex::Pos>(n - nodes.data()));
      n->parent.reset();
      if (index.ready(nodes)) index.link(nodes, static_cast<NodeIndex::Pos>(n - nodes.data()));
    }
  }
  // Nodes that changed parents lay out differently, and nothing says which.
  index.forget_layout(nodes);
}

void File::normalize() {
  break_cycles();

  // A parent id that names no node would leave the node out of every walk: neither a root nor
  // anyone's child, never drawn or listed. It becomes a root instead, and lands on a page below.
  {
    std::unordered_set<std::string_view> ids;
    for (const Node& n : nodes) ids.insert(n.id);
    for (Node& n : nodes)
      if (n.parent && !ids.count(*n.parent)) n.parent.reset();
  }

  if (!first_page()) pages.push_back(Page::make("Page 1", std::string(kPageIcons[0].emoji)));

  std::unordered_set<std::string_view> content;
  for (const Page& p : pages)
    if (!p.divider) content.insert(p.id);
  const std::string first = first_page()->id;
  for (Node& n : nodes)
    if (!n.parent && !content.count(n.page)) n.page = first;

  reindex();
  index.set_normalized(true);
}

void File::reindex() { index.build(nodes); }

}  // namespace model
