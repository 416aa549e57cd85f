// Recording steps: what a diff finds, how bursts merge, the stack limit, and the three-way
// merge of value trees.
#include <gtest/gtest.h>

#include <limits>

#include "fixtures/design.h"
#include "history.h"

namespace {

using history::History;
using history::Order;
using history::Step;
using model::Node;
using model::NodeKind;
using Ids = std::vector<std::string>;

// Position and size are fixed, so nodes in these tests differ only by id, parent, page and
// whatever a test sets afterwards. The page stays empty unless a test needs roots on different
// pages.
Node frame(std::string id, std::optional<std::string> parent, std::string page = "") {
  Node n = fixtures::node(NodeKind::Frame, std::move(id), std::move(parent), 0, 0, 100, 100);
  n.page = std::move(page);
  return n;
}

// A step that moves node "N" from x = from to x = to.
Step nudge(float from, float to, std::optional<std::string> key, double time, std::string file = "F") {
  Node a = frame("N", std::nullopt);
  a.x = from;
  Node b = a;
  b.x = to;
  // `from` and `to` must differ. Equal lists give no step, and the optional is dereferenced below
  // without a check.
  auto s = Step::diff(file, {a}, {b});
  return Step::merge_key(*s, std::move(key), time);
}

TEST(HistoryDiff, WhatChangedAndWhichParentsReorder) {
  // Two pages' roots, a parent with two children.
  const std::vector<Node> base = {frame("A", std::nullopt, "P1"), frame("B", std::nullopt, "P2"),
                                  frame("a1", "A"), frame("a2", "A"), frame("b1", "B")};

  // Equal lists give no step at all, not an empty one, so a caller records only when there is a
  // value.
  EXPECT_FALSE(Step::diff("F", base, base).has_value());

  {  // Brought to the front under its parent: only an order.
    // The flat list becomes A B a2 b1 a1. Only A's children change places; b1 is still alone under
    // B, so B gets no order entry.
    std::vector<Node> after = {base[0], base[1], base[3], base[4], base[2]};
    auto s = Step::diff("F", base, after);
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->changes.empty());
    ASSERT_EQ(s->orders.size(), 1u);
    EXPECT_EQ(s->orders[0], (Order{"A", {"a1", "a2"}, {"a2", "a1"}}));
    EXPECT_EQ(s->file_id, "F");
    EXPECT_FALSE(s->key);
    EXPECT_EQ(s->time, 0.0);
  }
  {  // Moved into another parent: one change, the old parent's order, then the new one's.
    std::vector<Node> after = base;
    // Only the parent changes, while a2 keeps its slot in the flat list. It stands before b1
    // there, so B's new order is a2, b1.
    after[3].parent = "B";
    auto s = Step::diff("F", base, after);
    ASSERT_TRUE(s);
    ASSERT_EQ(s->changes.size(), 1u);
    EXPECT_EQ(s->changes[0].id, "a2");
    EXPECT_EQ(s->changes[0].before, base[3]);
    EXPECT_EQ(s->changes[0].after, after[3]);
    ASSERT_EQ(s->orders.size(), 2u);
    EXPECT_EQ(s->orders[0], (Order{"A", {"a1", "a2"}, {"a1"}}));
    EXPECT_EQ(s->orders[1], (Order{"B", {"b1"}, {"a2", "b1"}}));
  }
  {  // Roots of every page form one order: B brought to the front over A of another page.
    // The roots now read C, B, A. The order's old side lists only A and B, since C did not exist
    // yet, and the children keep their relative order, so no other parent is reported.
    std::vector<Node> after = {frame("C", std::nullopt, "P1"), base[1], base[2], base[3], base[4], base[0]};
    auto s = Step::diff("F", base, after);
    ASSERT_TRUE(s);
    ASSERT_EQ(s->changes.size(), 1u);  // the created root
    EXPECT_FALSE(s->changes[0].before);
    EXPECT_EQ(s->changes[0].id, "C");
    ASSERT_EQ(s->orders.size(), 1u);
    EXPECT_EQ(s->orders[0], (Order{std::nullopt, {"A", "B"}, {"C", "B", "A"}}));
  }
  {  // Removal: before-order changes first, then creations in after-order.
    // a2 and b1 are gone, while n1 and n2 are new. Each parent's order must cover both effects at
    // once: A loses a2 and gains n2, B loses b1 and gains n1.
    std::vector<Node> after = {base[0], base[1], base[2], frame("n1", "B"), frame("n2", "A")};
    auto s = Step::diff("F", base, after);
    ASSERT_TRUE(s);
    Ids ids;
    for (const auto& c : s->changes) ids.push_back(c.id);
    EXPECT_EQ(ids, (Ids{"a2", "b1", "n1", "n2"}));
    EXPECT_FALSE(s->changes[0].after);
    ASSERT_EQ(s->orders.size(), 2u);
    EXPECT_EQ(s->orders[0], (Order{"A", {"a1", "a2"}, {"a1", "n2"}}));
    EXPECT_EQ(s->orders[1], (Order{"B", {"b1"}, {"n1"}}));
  }
}

TEST(HistoryDiff, SiblingsMatchAbsentAndExactParents) {
  // The parent of y is a lower-case "a" that matches no node. It must not count as a child of A,
  // nor as a root merely because its parent does not exist.
  const std::vector<Node> nodes = {frame("A", std::nullopt), frame("x", "A"), frame("B", std::nullopt),
                                   frame("y", "a"), frame("z", "A")};
  EXPECT_EQ(history::siblings(nodes, std::nullopt), (Ids{"A", "B"}));
  EXPECT_EQ(history::siblings(nodes, "A"), (Ids{"x", "z"}));
  EXPECT_EQ(history::siblings(nodes, "Q"), Ids{});
}

TEST(HistoryRecord, MergesBurstsOfOneKeyWithinOneSecond) {
  // The first step is recorded at 100.0 on file F with key1, the second at 100.0 + dt on file2
  // with key2. `steps` is the size of the undo stack afterwards: 1 means merged, 2 means kept
  // apart.
  struct Case {
    const char* what;
    std::optional<std::string> key1, key2;
    std::string file2;
    double dt;
    size_t steps;
  };
  // The limit bounds only the forward gap and includes its end: 1.0 merges, 1.2 does not, and -5.0
  // does. Two absent keys do not count as the same key.
  const Case cases[] = {
      {"same key 0.8 s apart", "nudge:N", "nudge:N", "F", 0.8, 1},
      {"exactly one second", "nudge:N", "nudge:N", "F", 1.0, 1},
      {"1.2 s apart", "nudge:N", "nudge:N", "F", 1.2, 2},
      {"clock went back", "nudge:N", "nudge:N", "F", -5.0, 1},
      {"other file", "nudge:N", "nudge:N", "G", 0.1, 2},
      {"other key", "nudge:N", "panel:N", "F", 0.1, 2},
      {"no keys", std::nullopt, std::nullopt, "F", 0.1, 2},
      {"only the later has a key", std::nullopt, "nudge:N", "F", 0.1, 2},
  };
  for (const Case& c : cases) {
    History h;
    h.record(nudge(0, 10, c.key1, 100.0));
    h.record(nudge(10, 20, c.key2, 100.0 + c.dt, c.file2));
    EXPECT_EQ(h.undo.size(), c.steps) << c.what;
    // Merging 0 to 10 with 10 to 20 leaves one change from 0 to 20. The step also takes the later
    // time, so the one-second window is measured from the last edit, not the first.
    if (c.steps == 1) {
      ASSERT_EQ(h.undo[0].changes.size(), 1u);
      EXPECT_EQ(h.undo[0].changes[0].before->x, 0.0f) << c.what;
      EXPECT_EQ(h.undo[0].changes[0].after->x, 20.0f) << c.what;
      EXPECT_EQ(h.undo[0].time, 100.0 + c.dt) << c.what;
    }
  }
}

TEST(HistoryRecord, BurstEndingWhereItStartedLeavesNothing) {
  History h;
  h.record(nudge(0, 5, std::nullopt, 1.0));
  h.record(nudge(0, 10, "nudge:N", 10.0));
  h.record(nudge(10, 20, "nudge:N", 10.5));
  // This is 1.2 s after the burst began but only 0.7 s after its last edit, so it still merges.
  // The net change is then 0 to 0, and the whole step is taken off the stack.
  h.record(nudge(20, 0, "nudge:N", 11.2));
  ASSERT_EQ(h.undo.size(), 1u);  // only the unkeyed step before the burst
  EXPECT_FALSE(h.undo[0].key);
}

TEST(HistoryRecord, AbsorbKeepsEarliestBeforeAndLatestOrder) {
  // `absorb` is called directly here, without the key and time checks that `record` makes. It
  // keeps this step's key even though the later one has none.
  Step s;
  s.file_id = "F";
  s.orders = {Order{"A", {"1", "2"}, {"2", "1"}}, Order{std::nullopt, {"A"}, {"A", "B"}}};
  s.key = "k";
  Step later;
  later.file_id = "F";
  // A goes from 1, 2 to 2, 1 and back to 1, 2, so its entry drops out. B is new to the step and is
  // appended after the orders already held.
  later.orders = {Order{"A", {"2", "1"}, {"1", "2"}}, Order{"B", {}, {"x"}}};
  later.time = 7.5;
  s.absorb(std::move(later));
  ASSERT_EQ(s.orders.size(), 2u);  // A is back where it started
  EXPECT_EQ(s.orders[0], (Order{std::nullopt, {"A"}, {"A", "B"}}));
  EXPECT_EQ(s.orders[1], (Order{"B", {}, {"x"}}));
  EXPECT_EQ(s.time, 7.5);
  EXPECT_EQ(s.key, "k");
}

TEST(HistoryDiff, PinsOfCommentsInBothListsOnly) {
  auto comment = [](std::string id, std::optional<std::string> node_id, float x) {
    model::Comment c;
    c.id = std::move(id);
    c.node_id = std::move(node_id);
    c.x = x;
    c.y = 1;
    return c;
  };
  const Node n = frame("N", std::nullopt);
  // "removed" is only in this list and "added" only in the next, so neither can yield a pin. The
  // pins found follow the order of the second list, which has "moved" ahead of "let-go".
  const std::vector<model::Comment> before = {comment("let-go", "N", 5), comment("same", "N", 5),
                                              comment("moved", std::nullopt, 5), comment("removed", "N", 5)};
  model::Comment edited = comment("same", "N", 5);
  edited.text = "other text";  // not a pin
  const std::vector<model::Comment> after = {comment("added", "N", 1), comment("moved", std::nullopt, 6), edited,
                                             comment("let-go", std::nullopt, 5)};
  auto s = Step::diff("F", {n}, {n}, before, after);
  ASSERT_TRUE(s) << "a step that only moves pins is a step";
  EXPECT_TRUE(s->changes.empty());
  ASSERT_EQ(s->pins.size(), 2u);
  EXPECT_EQ(s->pins[0], (history::Pin{"moved", {std::nullopt, 5, 1}, {std::nullopt, 6, 1}}));
  EXPECT_EQ(s->pins[1], (history::Pin{"let-go", {"N", 5, 1}, {std::nullopt, 5, 1}}));
  EXPECT_FALSE(Step::diff("F", {n}, {n}, before, before));
  EXPECT_FALSE(Step::diff("F", {n}, {n})) << "without comments, pins are not looked at";

  // Merging keeps the earliest pin and drops one that came back.
  Step later = *Step::diff("F", {n}, {n}, after, before);
  // The second step is the exact reverse: "moved" goes from x 5 to 6 to 5, and "let-go" leaves N
  // and returns. Both pins cancel, which leaves the step empty.
  s->absorb(std::move(later));
  EXPECT_TRUE(s->empty());
}

TEST(HistoryRecord, KeepsTheNewestHundredAndRecordingEmptiesRedo) {
  model::Workspace ws;
  model::File f;
  f.id = "F";
  Node n = frame("N", std::nullopt);
  // The file holds the state after all 101 moves. The loop below never applies the planned
  // operations, so the node stays at 101 and each remaining step, with old values 1 to 100, still
  // has something to put back.
  n.x = 101;
  f.nodes = {n};
  ws.files = {f};

  History h;
  // Each step follows the last by exactly one second, which would merge under a shared key.
  // Without keys they stay 101 separate steps, and the oldest falls off.
  for (int i = 0; i < 101; ++i) h.record(nudge(float(i), float(i + 1), std::nullopt, i));
  ASSERT_EQ(h.undo.size(), 100u);
  EXPECT_EQ(h.undo.front().changes[0].before->x, 1.0f);  // the step from 0 went

  size_t undone = 0;
  while (auto r = h.step(ws, false)) {
    ++undone;
    EXPECT_EQ(r->file_id, "F");
  }
  EXPECT_EQ(undone, 100u);
  EXPECT_EQ(h.redo.size(), 100u);
  EXPECT_TRUE(h.undo.empty());

  // One step returns to undo and 99 stay in redo, so the next recording has something to clear.
  ASSERT_TRUE(h.step(ws, true));
  EXPECT_EQ(h.undo.size(), 1u);
  h.record(nudge(0, 1, std::nullopt, 500));
  EXPECT_TRUE(h.redo.empty());
  EXPECT_FALSE(h.step(ws, true));

  h.clear();
  EXPECT_TRUE(h.undo.empty());
  EXPECT_FALSE(h.step(ws, false));
}

TEST(HistoryStep, DropsStepsOfDeletedFilesAndSkipsEmptyPlans) {
  model::Workspace ws;
  model::File f;
  f.id = "F";
  Node n = frame("N", std::nullopt);
  n.x = 10;
  f.nodes = {n};
  ws.files = {f};

  History h;
  h.record(nudge(0, 10, std::nullopt, 1));  // undoable on F
  // A creation on F of a node someone already removed: nothing to undo.
  h.record(*Step::diff("F", {}, {frame("gone", std::nullopt)}));
  // The workspace has no file with this id. The step is on top of the stack, so it is the first
  // one the undo meets.
  h.record(nudge(0, 10, std::nullopt, 3, "Deleted"));

  // A single call walks down the stack: it drops the step of the missing file, passes over the
  // creation with nothing to remove, and returns the move. Only the last two reach redo, hence 2
  // and not 3.
  auto r = h.step(ws, false);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->file_id, "F");
  ASSERT_EQ(r->ops.size(), 1u);
  const auto* up = r->ops[0].get_if<ops::UpsertNodes>();
  ASSERT_TRUE(up);
  ASSERT_EQ(up->nodes.size(), 1u);
  EXPECT_EQ(up->nodes[0].x, 0.0f);
  // The step of the deleted file is gone; the empty plan went to redo with the one done.
  EXPECT_TRUE(h.undo.empty());
  EXPECT_EQ(h.redo.size(), 2u);
  EXPECT_EQ(h.redo.back().file_id, "F");
}

TEST(HistoryMerge, SetsOnlyWhatChangedBetweenFromAndTo) {
  using json::Object;
  using json::Value;
  // `from` and `to` are the two sides of a step and `cur` is the present value. Where the two
  // sides agree, `cur` stands; where they differ, `to` wins.
  struct Case {
    const char* what;
    Value from, to, cur, want;
  };
  // In the first case a changed from 1 to 2, so it overrides 5, while b did not change and keeps
  // 9. In the null case k is missing on one side and null on the other, which counts as no change,
  // so 4 stays.
  const Case cases[] = {
      {"changed key wins, others kept", Object{{"a", 1}, {"b", 1}}, Object{{"a", 2}, {"b", 1}},
       Object{{"a", 5}, {"b", 9}, {"c", 3}}, Object{{"a", 2}, {"b", 9}, {"c", 3}}},
      {"nested objects merge", Object{{"s", Object{{"x", 1}, {"y", 1}}}},
       Object{{"s", Object{{"x", 1}, {"y", 2}}}}, Object{{"s", Object{{"x", 7}, {"y", 1}}}},
       Object{{"s", Object{{"x", 7}, {"y", 2}}}}},
      {"key missing in from counts as null", Object{}, Object{{"k", nullptr}, {"m", 1}}, Object{{"k", 4}},
       Object{{"k", 4}, {"m", 1}}},
      {"object replaced by a scalar", Object{{"s", Object{{"x", 1}}}}, Object{{"s", 3}},
       Object{{"s", Object{{"x", 1}}}}, Object{{"s", 3}}},
      {"cur not an object", Object{{"a", 1}}, Object{{"a", 2}}, Value(5), Object{{"a", 2}}},
      {"to not an object", Object{{"a", 1}}, Value("t"), Object{{"a", 1}}, Value("t")},
      {"1 and 1.0 differ", Object{{"a", 1}}, Object{{"a", 1.0}}, Object{{"a", 3}}, Object{{"a", 1.0}}},
  };
  for (const Case& c : cases) {
    // `merge` edits its last argument in place, so each case works on a copy.
    Value cur = c.cur;
    history::merge(c.from, c.to, cur);
    EXPECT_EQ(cur, c.want) << c.what;
  }
}

TEST(HistoryPlan, NonFiniteNodeIsPutBackWhole) {
  model::File f;
  f.id = "F";
  Node before = frame("N", std::nullopt);
  Node after = before;
  after.x = 30;
  Node current = after;
  current.name = "renamed";
  // The infinite opacity is only in the current node, not in the step, which knows just x going
  // from 0 to 30.
  current.style.opacity = std::numeric_limits<float>::infinity();  // cannot be read back
  f.nodes = {current};
  Step s = *Step::diff("F", {before}, {after});
  // Here `true` asks for the undo, the opposite sense of the flag of `History::step`, where `true`
  // means redo.
  auto ops = s.plan(f, true);
  ASSERT_EQ(ops.size(), 1u);
  const auto* up = ops[0].get_if<ops::UpsertNodes>();
  ASSERT_TRUE(up);
  // The usual merge by field would have kept the new name. Here the step's old node replaces the
  // current one entirely, so "renamed" is lost along with the infinite opacity.
  EXPECT_EQ(up->nodes.at(0), before);
}

}  // namespace
