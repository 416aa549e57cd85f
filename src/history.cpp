#include "history.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "model/read.h"
#include "model/write.h"
#include "ops/node_fields.h"

namespace history {

namespace {

using Parent = std::optional<std::string>;

// Id -> position of the first node with that id: the node every lookup by id means.
std::unordered_map<std::string, size_t> first_index(const std::vector<model::Node>& nodes) {
  std::unordered_map<std::string, size_t> out;
  out.reserve(nodes.size());
  for (size_t i = 0; i < nodes.size(); ++i) out.emplace(nodes[i].id, i);
  return out;
}

// The sibling lists of every parent at once (what `siblings` gives for each parent).
std::map<Parent, std::vector<std::string>> all_siblings(const std::vector<model::Node>& nodes) {
  std::map<Parent, std::vector<std::string>> out;
  for (const model::Node& n : nodes) out[n.parent].push_back(n.id);
  return out;
}

const std::vector<std::string>& siblings_in(const std::map<Parent, std::vector<std::string>>& all,
                                            const Parent& parent) {
  static const std::vector<std::string> kNone;
  auto it = all.find(parent);
  return it == all.end() ? kNone : it->second;
}

// Parents in the order they were first added, each once.
struct ParentList {
  std::vector<Parent> order;
  std::set<Parent> seen;

  void add(const Parent& p) {
    if (seen.insert(p).second) order.push_back(p);
  }
  bool has(const Parent& p) const { return seen.count(p) != 0; }
};

// The node that the current node should become: the step's fields set to the target, every
// other field as it is now. A node that does not survive the round trip through JSON (a
// number that is not finite) is replaced whole by the target.
model::Node merged_node(const model::Node& source, const model::Node& target, const model::Node& current) {
  json::Value cur = model::write_node_value(current);
  merge(model::write_node_value(source), model::write_node_value(target), cur);
  util::Result<model::Node> back = model::read_node_value(cur);
  if (!back) return target;
  return std::move(back).value();
}

Spot spot_of(const model::Comment& c) { return Spot{c.node_id, c.x, c.y}; }

}  // namespace

std::vector<std::string> siblings(const std::vector<model::Node>& nodes, const std::optional<std::string>& parent) {
  std::vector<std::string> out;
  for (const model::Node& n : nodes)
    if (n.parent == parent) out.push_back(n.id);
  return out;
}

std::optional<Step> Step::diff(const std::string& file_id, const std::vector<model::Node>& before,
                               const std::vector<model::Node>& after,
                               const std::vector<model::Comment>& comments_before,
                               const std::vector<model::Comment>& comments_after) {
  const auto after_at = first_index(after);
  const auto before_at = first_index(before);

  Step step;
  ParentList parents;
  for (const model::Node& b : before) {
    auto it = after_at.find(b.id);
    const model::Node* a = it == after_at.end() ? nullptr : &after[it->second];
    if (a && *a == b) continue;
    parents.add(b.parent);
    if (a) parents.add(a->parent);
    step.changes.push_back(Change{b.id, b, a ? std::optional<model::Node>(*a) : std::nullopt});
  }
  for (const model::Node& a : after) {
    if (before_at.count(a.id)) continue;
    parents.add(a.parent);
    step.changes.push_back(Change{a.id, std::nullopt, a});
  }

  const auto sib_before = all_siblings(before);
  const auto sib_after = all_siblings(after);
  // Edits that change only an order (bringing a node to the front) touch no node.
  for (const model::Node& a : after) {
    if (parents.has(a.parent)) continue;
    if (siblings_in(sib_before, a.parent) != siblings_in(sib_after, a.parent)) parents.add(a.parent);
  }
  for (const Parent& p : parents.order) {
    const auto& b = siblings_in(sib_before, p);
    const auto& a = siblings_in(sib_after, p);
    if (b != a) step.orders.push_back(Order{p, b, a});
  }

  std::unordered_map<std::string_view, const model::Comment*> was;
  for (const model::Comment& c : comments_before) was.emplace(c.id, &c);
  for (const model::Comment& c : comments_after) {
    auto it = was.find(c.id);
    if (it == was.end()) continue;
    Spot b = spot_of(*it->second);
    Spot a = spot_of(c);
    if (b != a) step.pins.push_back(Pin{c.id, std::move(b), std::move(a)});
    was.erase(it);  // a repeated id counts once, as for nodes
  }

  if (step.empty()) return std::nullopt;
  step.file_id = file_id;
  return step;
}

Step Step::merge_key(Step step, std::optional<std::string> key, double time) {
  step.key = std::move(key);
  step.time = time;
  return step;
}

void Step::absorb(Step later) {
  for (Change& c : later.changes) {
    auto it = std::find_if(changes.begin(), changes.end(), [&](const Change& m) { return m.id == c.id; });
    if (it != changes.end())
      it->after = std::move(c.after);
    else
      changes.push_back(std::move(c));
  }
  std::erase_if(changes, [](const Change& c) { return c.before == c.after; });

  for (Order& o : later.orders) {
    auto it = std::find_if(orders.begin(), orders.end(), [&](const Order& m) { return m.parent == o.parent; });
    if (it != orders.end())
      it->after = std::move(o.after);
    else
      orders.push_back(std::move(o));
  }
  std::erase_if(orders, [](const Order& o) { return o.before == o.after; });

  for (Pin& p : later.pins) {
    auto it = std::find_if(pins.begin(), pins.end(), [&](const Pin& m) { return m.comment_id == p.comment_id; });
    if (it != pins.end())
      it->after = std::move(p.after);
    else
      pins.push_back(std::move(p));
  }
  std::erase_if(pins, [](const Pin& p) { return p.before == p.after; });

  time = later.time;
}

Sweep Step::sweeps(const model::File& file, bool undo) const {
  const auto at = first_index(file.nodes);
  std::vector<std::string> deletion;
  for (const Change& c : changes)
    if (!(undo ? c.before : c.after) && at.count(c.id)) deletion.push_back(c.id);
  const std::unordered_set<std::string> own(deletion.begin(), deletion.end());
  std::unordered_set<std::string> gone;
  std::unordered_set<std::string> all_gone;
  for (const std::string& id : deletion)
    for (std::string& g : file.subtree(id)) {
      if (!own.count(g)) gone.insert(g);
      all_gone.insert(std::move(g));
    }

  Sweep out;
  ParentList parents;
  for (const model::Node& n : file.nodes) {
    if (!gone.count(n.id) || at.at(n.id) != size_t(&n - file.nodes.data())) continue;
    out.nodes.push_back(n);
    parents.add(n.parent);
  }
  for (const Parent& p : parents.order) {
    std::vector<std::string> kids = siblings(file.nodes, p);
    out.orders.push_back(Order{p, kids, kids});
  }
  // The deletion lets go of the comments pinned to anything it removes, the step's own nodes
  // included, keeping their x and y: the move back pins them again.
  for (const model::Comment& c : file.comments)
    if (c.node_id && all_gone.count(*c.node_id)) out.pins.push_back(Pin{c.id, Spot{std::nullopt, c.x, c.y}, spot_of(c)});
  return out;
}

std::vector<ops::Op> Step::plan(const model::File& file, bool undo) const {
  const auto at = first_index(file.nodes);
  auto current_of = [&](const std::string& id) -> const model::Node* {
    auto it = at.find(id);
    return it == at.end() ? nullptr : &file.nodes[it->second];
  };

  std::vector<std::string> deletion;
  std::vector<model::Node> revival;
  std::vector<model::Node> upserts;
  // What the step changed in each node it merges: only those fields are sent, so the server
  // sets them on the node as it stands there, where others may have changed other fields
  // since this window last heard.
  ops::NodeFields fields;
  for (const Change& c : changes) {
    const std::optional<model::Node>& target = undo ? c.before : c.after;
    const std::optional<model::Node>& source = undo ? c.after : c.before;
    const model::Node* current = current_of(c.id);
    if (!target) {
      if (current) deletion.push_back(c.id);
    } else if (!current) {
      // With a source, someone else removed the node since: it stays removed.
      if (!source) revival.push_back(*target);
    } else {
      model::Node wanted = source ? merged_node(*source, *target, *current) : *target;
      if (wanted == *current) continue;
      if (source) fields[c.id] = ops::changed_fields(*source, *target);
      upserts.push_back(std::move(wanted));
    }
  }

  // What the last opposite move took along comes back behind the step's own nodes, unless a
  // node with its id is there again (made since by someone else: theirs is the newer one).
  {
    std::unordered_set<std::string> coming;
    for (const model::Node& n : revival) coming.insert(n.id);
    for (const model::Node& n : swept.nodes)
      if (!current_of(n.id) && coming.insert(n.id).second) revival.push_back(n);
  }

  std::unordered_set<std::string> gone;
  for (const std::string& id : deletion)
    for (std::string& g : file.subtree(id)) gone.insert(std::move(g));
  std::unordered_set<std::string> present;
  for (const model::Node& n : file.nodes)
    if (!gone.count(n.id)) present.insert(n.id);

  // Parents first: a node comes back only when its parent is there or came back before it.
  std::vector<model::Node> put;
  for (bool took = true; took && !revival.empty();) {
    took = false;
    std::vector<model::Node> left;
    for (model::Node& n : revival) {
      if (!n.parent || present.count(*n.parent)) {
        present.insert(n.id);
        put.push_back(std::move(n));
        took = true;
      } else {
        left.push_back(std::move(n));
      }
    }
    revival = std::move(left);
  }
  std::unordered_set<std::string> upserted;
  for (model::Node& n : upserts)
    if (!gone.count(n.id)) {
      upserted.insert(n.id);
      put.push_back(std::move(n));
    }

  // Sibling orders are judged on the file as the delete and the upsert leave it: a node that
  // the upsert moves to another parent counts under its new parent, not its old one (else
  // undoing a move between parents would push it to the end of the list it rejoined).
  // Applied in turn, the reorders leave each parent's children at the end of the list in the
  // wanted order.
  std::unordered_map<std::string, const Parent*> put_parent;
  for (const model::Node& n : put) put_parent.emplace(n.id, &n.parent);
  auto parent_after = [&](const model::Node& n) -> const Parent& {
    auto it = put_parent.find(n.id);
    return it == put_parent.end() ? n.parent : *it->second;
  };
  std::vector<const Order*> all_orders;
  for (const Order& o : orders) all_orders.push_back(&o);
  for (const Order& o : swept.orders) all_orders.push_back(&o);
  std::vector<ops::Op> reorders;
  for (const Order* op : all_orders) {
    const Order& o = *op;
    if (o.parent && !present.count(*o.parent)) continue;
    std::vector<std::string> cur;
    for (const model::Node& n : file.nodes)
      if (!gone.count(n.id) && parent_after(n) == o.parent) cur.push_back(n.id);
    std::unordered_set<std::string> in_cur(cur.begin(), cur.end());
    for (const model::Node& n : put)
      if (n.parent == o.parent && in_cur.insert(n.id).second) cur.push_back(n.id);

    const std::vector<std::string>& target = undo ? o.before : o.after;
    const std::unordered_set<std::string> in_target(target.begin(), target.end());
    std::vector<std::string> wanted;
    wanted.reserve(cur.size());
    for (const std::string& id : target)
      if (in_cur.count(id)) wanted.push_back(id);
    for (const std::string& id : cur)
      if (!in_target.count(id)) wanted.push_back(id);
    if (wanted == cur) continue;
    for (std::string& id : wanted) reorders.emplace_back(ops::ReorderNode{file_id, std::move(id), true});
  }

  // Pins are judged on the file as the operations before them leave it: the deletion lets go of
  // the comments pinned into what it removes, keeping their x and y, and the nodes brought
  // back are there to pin to.
  // The pins that the last opposite move let go of go back to `after` whatever the direction,
  // unless the step itself moves that comment.
  std::unordered_set<std::string> own_pins;
  for (const Pin& p : pins) own_pins.insert(p.comment_id);
  std::vector<std::pair<const Pin*, bool>> all_pins;  // the pin, and whether its target is `after`
  for (const Pin& p : pins) all_pins.emplace_back(&p, !undo);
  for (const Pin& p : swept.pins)
    if (!own_pins.count(p.comment_id)) all_pins.emplace_back(&p, true);
  std::vector<ops::Op> repins;
  for (const auto& [pin, forward] : all_pins) {
    const Pin& p = *pin;
    const Spot& target = forward ? p.after : p.before;
    const Spot& source = forward ? p.before : p.after;
    auto c = std::find_if(file.comments.begin(), file.comments.end(),
                          [&](const model::Comment& m) { return m.id == p.comment_id; });
    if (c == file.comments.end()) continue;
    Spot now = spot_of(*c);
    if (now.node_id && gone.count(*now.node_id)) now.node_id.reset();
    if (now == target || now != source) continue;
    if (target.node_id && !present.count(*target.node_id)) continue;
    repins.emplace_back(ops::PinComment{file_id, p.comment_id, target.node_id, target.x, target.y});
  }

  std::vector<ops::Op> out;
  if (!deletion.empty()) out.emplace_back(ops::DeleteNodes{file_id, std::move(deletion)});
  if (!put.empty()) {
    // Revived nodes are not in the file: they go in whole whatever `fields` says of them.
    std::erase_if(fields, [&](const auto& f) { return !upserted.count(f.first); });
    out.emplace_back(ops::UpsertNodes{file_id, std::move(put), std::move(fields)});
  }
  for (ops::Op& op : reorders) out.push_back(std::move(op));
  for (ops::Op& op : repins) out.push_back(std::move(op));
  return out;
}

void merge(const json::Value& from, const json::Value& to, json::Value& cur) {
  const json::Object* f = from.as_object();
  const json::Object* t = to.as_object();
  json::Object* c = cur.as_object();
  if (!f || !t || !c) {
    cur = to;
    return;
  }
  static const json::Value kNull;
  for (const auto& [key, tv] : *t) {
    auto fit = f->find(key);
    const json::Value& fv = fit == f->end() ? kNull : fit->second;
    if (fv == tv) continue;
    auto cit = c->find(key);
    if (cit != c->end() && fv.is_object() && tv.is_object() && cit->second.is_object())
      merge(fv, tv, cit->second);
    else
      (*c)[key] = tv;
  }
}

void History::record(Step step) {
  redo.clear();
  if (!undo.empty()) {
    Step& last = undo.back();
    // A negative difference (the clock went back) still counts as within the burst.
    const bool merges = step.key && last.key && *step.key == *last.key && step.file_id == last.file_id &&
                        step.time - last.time <= 1.0;
    if (merges) {
      last.absorb(std::move(step));
      if (last.empty()) undo.pop_back();
      return;
    }
  }
  undo.push_back(std::move(step));
  if (undo.size() > kMaxSteps) undo.erase(undo.begin());
}

std::optional<Replay> History::step(const model::Workspace& workspace, bool redoing) {
  std::vector<Step>& from = redoing ? redo : undo;
  std::vector<Step>& to = redoing ? undo : redo;
  while (!from.empty()) {
    Step s = std::move(from.back());
    from.pop_back();
    auto file = std::find_if(workspace.files.begin(), workspace.files.end(),
                             [&](const model::File& f) { return f.id == s.file_id; });
    if (file == workspace.files.end()) continue;  // the file is gone: so is the step
    std::vector<ops::Op> ops = s.plan(*file, !redoing);
    // This move gives back what the last one took along and keeps what it takes itself.
    unswept_ = std::exchange(s.swept, s.sweeps(*file, !redoing));
    std::string file_id = s.file_id;
    to.push_back(std::move(s));
    if (!ops.empty()) return Replay{std::move(file_id), std::move(ops)};
  }
  return std::nullopt;
}

void History::refused(bool redoing) {
  std::vector<Step>& from = redoing ? redo : undo;
  std::vector<Step>& to = redoing ? undo : redo;
  if (to.empty()) return;
  to.back().swept = std::move(unswept_);
  unswept_ = {};
  from.push_back(std::move(to.back()));
  to.pop_back();
}

void History::clear() {
  unswept_ = {};
  undo.clear();
  redo.clear();
}

}  // namespace history
