// Navigation of a file's node tree, page questions, the recent-editors list and the repair of
// inconsistent files. Lookups are linear scans in list order with no index, so the order of
// the lists alone decides which of two equal ids is found.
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
  for (const Node& n : nodes)
    if (n.id == id) return &n;
  return nullptr;
}

Node* File::node_mut(std::string_view id) {
  for (Node& n : nodes)
    if (n.id == id) return &n;
  return nullptr;
}

std::vector<const Node*> File::roots() const {
  std::vector<const Node*> out;
  for (const Node& n : nodes)
    if (!n.parent) out.push_back(&n);
  return out;
}

std::vector<const Node*> File::roots_on(std::string_view page_id) const {
  std::vector<const Node*> out;
  for (const Node& n : nodes)
    if (!n.parent && n.page == page_id) out.push_back(&n);
  return out;
}

std::vector<const Node*> File::children(std::string_view id) const {
  std::vector<const Node*> out;
  for (const Node& n : nodes)
    if (n.parent && *n.parent == id) out.push_back(&n);
  return out;
}

std::vector<std::string> File::subtree(std::string_view id) const {
  // `order` views the given id and the nodes' own ids, which stay put during the walk; each id
  // enters once, so the walk ends on parent loops and on repeated ids.
  std::vector<std::string_view> order{id};
  std::unordered_set<std::string_view> seen{id};
  for (size_t i = 0; i < order.size(); ++i) {
    const std::string_view parent = order[i];
    for (const Node& n : nodes) {
      if (n.parent && *n.parent == parent && seen.insert(n.id).second) order.push_back(n.id);
    }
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
  for (const std::string& id : to_clear)
    if (Node* n = node_mut(id)) n->parent.reset();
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
}

}  // namespace model
