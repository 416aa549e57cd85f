// Undo and redo against a live workspace: every edit and every planned operation goes through
// `apply`, while another person edits the same file in between.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>

#include "fixtures/design.h"
#include "history.h"
#include "ops/json.h"

namespace {

using history::History;
using history::Step;
using model::Node;
using model::NodeKind;
using Ids = std::vector<std::string>;

Node frame(std::string id, std::optional<std::string> parent, float x = 0) {
  Node n = fixtures::node(NodeKind::Frame, std::move(id), std::move(parent), x, 0, 100, 100);
  if (!n.parent) n.page = "P1";
  return n;
}

// Two people editing one file; "me" keeps a history the way the window does.
struct Scene {
  model::Workspace ws;
  History h;
  model::Actor me = model::Actor::member("U1");
  model::Actor other = model::Actor::member("U2");
  double clock = 1000.0;

  explicit Scene(std::vector<Node> nodes) {
    ws.users = {{"U1", "Me", "me@example.com", "#e5484d", ""}, {"U2", "Other", "o@example.com", "#3e63dd", ""}};
    ws.teams = {{"T", "Team", {{"U1", model::Role::Owner}, {"U2", model::Role::Editor}}}};
    ws.projects = {{"PR", "T", "Project", false, "U1", {}}};
    model::File f;
    f.id = "F";
    f.project_id = "PR";
    f.name = "File";
    f.pages = {fixtures::page("P1", "Home")};
    f.nodes = std::move(nodes);
    ws.files = {f};
  }

  model::File& file() { return ws.files.at(0); }
  const Node* node(const std::string& id) { return file().node(id); }

  // My edit, recorded as the editor does after applying it.
  void mine(ops::Op op, std::optional<std::string> key = std::nullopt, double dt = 5.0) {
    std::vector<Node> before = file().nodes;
    std::vector<model::Comment> comments = file().comments;
    util::Status done = ws.apply(me, std::move(op));
    ASSERT_TRUE(done.ok()) << done.error();
    clock += dt;
    if (auto s = Step::diff("F", before, file().nodes, comments, file().comments))
      h.record(Step::merge_key(std::move(*s), std::move(key), clock));
  }
  void theirs(ops::Op op) {
    util::Status done = ws.apply(other, std::move(op));
    ASSERT_TRUE(done.ok()) << done.error();
  }
  // One undo or redo, its operations applied as me; false when there was nothing to do.
  bool replay(bool redo) {
    auto r = h.step(ws, redo);
    if (!r) return false;
    EXPECT_EQ(r->file_id, "F");
    EXPECT_FALSE(r->ops.empty());
    for (ops::Op& op : r->ops) {
      util::Status done = ws.apply(me, std::move(op));
      EXPECT_TRUE(done.ok()) << done.error();
    }
    return true;
  }
  bool undo() { return replay(false); }
  bool redo() { return replay(true); }

  Ids kids(std::optional<std::string> parent) { return history::siblings(file().nodes, parent); }

  void pin(std::string id, std::optional<std::string> node_id, float x, float y) {
    model::Comment c;
    c.id = std::move(id);
    c.node_id = std::move(node_id);
    c.x = x;
    c.y = y;
    c.text = "note " + c.id;
    file().comments.push_back(std::move(c));
  }
  const model::Comment& comment(const std::string& id) {
    for (const model::Comment& c : file().comments)
      if (c.id == id) return c;
    throw std::logic_error("no comment " + id);
  }
  // Where each comment is pinned, as "id:node@x,y" ("-" for the page).
  std::string pins() {
    std::string out;
    for (const model::Comment& c : file().comments) {
      if (!out.empty()) out += " ";
      out += c.id + ":" + c.node_id.value_or("-") + "@" + std::to_string(int(c.x)) + "," + std::to_string(int(c.y));
    }
    return out;
  }
};

ops::Op upsert(std::vector<Node> nodes) { return ops::UpsertNodes{"F", std::move(nodes)}; }

TEST(HistoryReplay, UndoKeepsAnotherPersonsFieldAndWinsOnItsOwn) {
  Scene s({frame("A", std::nullopt), frame("N", "A")});
  Node n = *s.node("N");
  n.x = 50;
  s.mine(upsert({n}));

  Node theirs = *s.node("N");
  theirs.name = "Renamed by other";
  theirs.style.fill = "#00ff00";
  s.theirs(upsert({theirs}));

  ASSERT_TRUE(s.undo());
  EXPECT_EQ(s.node("N")->x, 0.0f);
  EXPECT_EQ(s.node("N")->name, "Renamed by other");
  EXPECT_EQ(s.node("N")->style.fill, "#00ff00");

  ASSERT_TRUE(s.redo());
  EXPECT_EQ(s.node("N")->x, 50.0f);
  EXPECT_EQ(s.node("N")->name, "Renamed by other");

  // Both changed the same field: the step's value wins.
  Node again = *s.node("N");
  again.x = 70;
  s.theirs(upsert({again}));
  ASSERT_TRUE(s.undo());
  EXPECT_EQ(s.node("N")->x, 0.0f);
  EXPECT_FALSE(s.undo());
}

// The undo is planned on this window's copy of the file, which has not yet heard of another
// person's change to another field of the node; the server applies it where that change
// stands, and keeps it.
TEST(HistoryReplay, UndoSentToAServerThatHasAnotherPersonsNewerFieldKeepsIt) {
  Scene s({frame("A", std::nullopt), frame("N", "A")});
  Node n = *s.node("N");
  n.x = 50;
  n.style.fill = "#ff0000";
  s.mine(upsert({n}));

  model::Workspace server = s.ws;
  Node theirs = *server.file("F")->node("N");
  theirs.name = "Renamed by other";
  theirs.y = 25;
  ASSERT_TRUE(server.apply(s.other, ops::UpsertNodes{"F", {theirs}, {{"N", {"name", "y"}}}}).ok());

  for (bool redo : {false, true}) {
    auto r = s.h.step(s.ws, redo);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->ops.size(), 1u);
    EXPECT_EQ(r->ops[0].get_if<ops::UpsertNodes>()->fields, (ops::NodeFields{{"N", {"x", "style.fill"}}}));
    for (const ops::Op& op : r->ops) {
      ASSERT_TRUE(s.ws.apply(s.me, op).ok());
      // As the team server gets it: through its JSON form.
      auto sent = ops::read_op_value(ops::write_op_value(op));
      ASSERT_TRUE(sent.ok()) << sent.error();
      ASSERT_TRUE(server.apply(s.me, std::move(*sent)).ok());
    }
    const Node& there = *server.file("F")->node("N");
    EXPECT_EQ(there.x, redo ? 50.0f : 0.0f);
    EXPECT_EQ(there.style.fill, redo ? std::optional<std::string>("#ff0000") : s.node("N")->style.fill);
    EXPECT_EQ(there.name, "Renamed by other");
    EXPECT_EQ(there.y, 25.0f);
  }
}

TEST(HistoryReplay, MoveBetweenParentsUndoneAndRedone) {
  Scene s({frame("A", std::nullopt), frame("B", std::nullopt, 200), frame("a1", "A"), frame("a2", "A"),
           frame("a3", "A"), frame("b1", "B")});
  Node moved = *s.node("a2");
  moved.parent = "B";
  moved.x = 30;
  s.mine(upsert({moved}));
  ASSERT_EQ(s.kids("B"), (Ids{"a2", "b1"}));  // it kept its place in the list

  ASSERT_TRUE(s.undo());
  EXPECT_EQ(s.node("a2")->parent, "A");
  EXPECT_EQ(s.node("a2")->x, 0.0f);
  EXPECT_EQ(s.kids("A"), (Ids{"a1", "a2", "a3"}));
  EXPECT_EQ(s.kids("B"), (Ids{"b1"}));

  ASSERT_TRUE(s.redo());
  EXPECT_EQ(s.node("a2")->parent, "B");
  EXPECT_EQ(s.node("a2")->x, 30.0f);
  EXPECT_EQ(s.kids("A"), (Ids{"a1", "a3"}));
  EXPECT_EQ(s.kids("B"), (Ids{"a2", "b1"}));
  EXPECT_EQ(s.kids(std::nullopt), (Ids{"A", "B"}));
}

TEST(HistoryReplay, BringToFrontIsUndoneAsAnOrder) {
  Scene s({frame("A", std::nullopt), frame("a1", "A"), frame("a2", "A"), frame("a3", "A")});
  s.mine(ops::ReorderNode{"F", "a1", true});
  ASSERT_EQ(s.kids("A"), (Ids{"a2", "a3", "a1"}));
  ASSERT_EQ(s.h.undo.size(), 1u);
  EXPECT_TRUE(s.h.undo[0].changes.empty());

  ASSERT_TRUE(s.undo());
  EXPECT_EQ(s.kids("A"), (Ids{"a1", "a2", "a3"}));
  ASSERT_TRUE(s.redo());
  EXPECT_EQ(s.kids("A"), (Ids{"a2", "a3", "a1"}));
}

TEST(HistoryReplay, DeletedSubtreeComesBackParentsFirst) {
  // g's parent c1 stands after it in the list, so a revival in list order would orphan it.
  Scene s({frame("R", std::nullopt), frame("K", std::nullopt, 300), frame("F1", "R"), frame("c0", "F1"),
           frame("c1", "F1"), frame("g", "c1")});
  s.mine(ops::ReorderNode{"F", "c1", true});  // list: R K F1 c0 g c1
  EXPECT_TRUE(s.h.undo.empty());  // no sibling order changed, so nothing to undo
  s.mine(ops::DeleteNodes{"F", {"F1"}});
  ASSERT_EQ(s.file().nodes.size(), 2u);

  auto r = s.h.step(s.ws, false);
  ASSERT_TRUE(r);
  ASSERT_GE(r->ops.size(), 1u);
  const auto* up = r->ops[0].get_if<ops::UpsertNodes>();
  ASSERT_TRUE(up);
  Ids put;
  for (const Node& n : up->nodes) put.push_back(n.id);
  EXPECT_EQ(put, (Ids{"F1", "c0", "c1", "g"}));
  for (ops::Op& op : r->ops) ASSERT_TRUE(s.ws.apply(s.me, std::move(op)).ok());

  EXPECT_EQ(s.node("g")->parent, "c1");
  EXPECT_EQ(s.node("c1")->parent, "F1");
  EXPECT_EQ(s.kids(std::nullopt), (Ids{"R", "K"}));
  EXPECT_EQ(s.kids("R"), (Ids{"F1"}));
  EXPECT_EQ(s.kids("F1"), (Ids{"c0", "c1"}));
  EXPECT_FALSE(s.undo());
}

TEST(HistoryReplay, DeletedNodeStaysGoneWhenItsParentWasDeletedMeanwhile) {
  Scene s({frame("P", std::nullopt), frame("c", "P"), frame("g", "c"), frame("d", "P")});
  s.mine(ops::DeleteNodes{"F", {"c"}});
  s.theirs(ops::DeleteNodes{"F", {"P"}});
  const uint64_t rev = s.ws.rev;
  EXPECT_FALSE(s.undo());
  EXPECT_TRUE(s.file().nodes.empty());
  EXPECT_EQ(s.ws.rev, rev);
  EXPECT_EQ(s.h.redo.size(), 1u);  // the empty plan still moved the step
}

TEST(HistoryReplay, CreationUndoneRedoneAndReplacedWhole) {
  Scene s({frame("A", std::nullopt)});
  Node box = frame("N", "A", 40);
  Node kid = frame("n1", "N");
  s.mine(upsert({box, kid}));

  ASSERT_TRUE(s.undo());
  EXPECT_FALSE(s.node("N"));
  EXPECT_FALSE(s.node("n1"));  // descendants go with it

  // Someone makes a node with the same id: redo replaces it whole.
  Node squatter = frame("N", std::nullopt, 900);
  squatter.name = "Theirs";
  s.theirs(upsert({squatter}));
  ASSERT_TRUE(s.redo());
  ASSERT_TRUE(s.node("N"));
  EXPECT_EQ(s.node("N")->name, "N");
  EXPECT_EQ(s.node("N")->parent, "A");
  EXPECT_EQ(s.node("N")->x, 40.0f);
  EXPECT_EQ(std::count_if(s.file().nodes.begin(), s.file().nodes.end(), [](const Node& n) { return n.id == "N"; }),
            1);
  EXPECT_EQ(s.node("n1")->parent, "N");
}

TEST(HistoryReplay, UndoingACreationSomeoneDeletedDoesNothing) {
  Scene s({frame("A", std::nullopt)});
  Node n = frame("A", std::nullopt);
  n.x = 5;
  s.mine(upsert({n}));
  s.mine(upsert({frame("N", "A")}));
  s.theirs(ops::DeleteNodes{"F", {"N"}});
  // The creation has nothing left to undo; the undo goes on to the move before it.
  ASSERT_TRUE(s.undo());
  EXPECT_EQ(s.node("A")->x, 0.0f);
  EXPECT_EQ(s.h.redo.size(), 2u);
}

TEST(HistoryReplay, NudgeBurstUndoesInOneStep) {
  Scene s({frame("A", std::nullopt)});
  for (float x : {10.0f, 20.0f, 30.0f}) {
    Node n = *s.node("A");
    n.x = x;
    s.mine(upsert({n}), "nudge:A", 0.8);
  }
  ASSERT_EQ(s.h.undo.size(), 1u);
  ASSERT_TRUE(s.undo());
  EXPECT_EQ(s.node("A")->x, 0.0f);
  EXPECT_FALSE(s.undo());
}

TEST(HistoryReplay, UndoStopsAfterTheNewestHundredSteps) {
  Scene s({frame("A", std::nullopt)});
  for (int i = 1; i <= 101; ++i) {
    Node n = *s.node("A");
    n.x = float(i);
    s.mine(upsert({n}));
  }
  int undone = 0;
  while (s.undo()) ++undone;
  EXPECT_EQ(undone, 100);
  EXPECT_EQ(s.node("A")->x, 1.0f);  // the first move is no longer undoable
  while (s.redo()) --undone;
  EXPECT_EQ(undone, 0);
  EXPECT_EQ(s.node("A")->x, 101.0f);
}

TEST(HistoryReplay, UndoingADeletePinsTheCommentsBackAndRedoLetsGoAgain) {
  // Comments on a deleted frame, on its child and grandchild, on a node that stays and on
  // the page.
  Scene s({frame("R", std::nullopt), frame("K", std::nullopt, 300), frame("F1", "R"), frame("c0", "F1"),
           frame("c1", "F1"), frame("g", "c1")});
  s.pin("on-frame", "F1", 10, 20);
  s.pin("on-child", "c0", 3, 4);
  s.pin("on-grandchild", "g", 50, 60);
  s.pin("on-kept", "K", 7, 8);
  s.pin("on-page", std::nullopt, 900, 900);
  const std::string pinned = s.pins();
  s.mine(ops::DeleteNodes{"F", {"F1"}});
  ASSERT_EQ(s.pins(), "on-frame:-@10,20 on-child:-@3,4 on-grandchild:-@50,60 on-kept:K@7,8 on-page:-@900,900");
  ASSERT_EQ(s.h.undo.size(), 1u);
  EXPECT_EQ(s.h.undo[0].pins.size(), 3u);

  auto r = s.h.step(s.ws, false);
  ASSERT_TRUE(r);
  // The nodes come back before the pins that name them.
  ASSERT_EQ(r->ops.size(), 4u);
  EXPECT_TRUE(r->ops[0].get_if<ops::UpsertNodes>());
  for (size_t i = 1; i < r->ops.size(); ++i) EXPECT_TRUE(r->ops[i].get_if<ops::PinComment>()) << r->ops[i].fmt();
  for (ops::Op& op : r->ops) ASSERT_TRUE(s.ws.apply(s.me, std::move(op)).ok());
  EXPECT_EQ(s.pins(), pinned) << "each comment is back on its node at its old offset";

  ASSERT_TRUE(s.redo());
  EXPECT_FALSE(s.node("F1"));
  EXPECT_EQ(s.pins(), "on-frame:-@10,20 on-child:-@3,4 on-grandchild:-@50,60 on-kept:K@7,8 on-page:-@900,900");
  EXPECT_EQ(s.h.redo.size(), 0u);

  ASSERT_TRUE(s.undo());
  EXPECT_EQ(s.pins(), pinned) << "and the next undo pins them again";
}

TEST(HistoryReplay, UndoLeavesAPinSomeoneMovedAndOneWhoseNodeStaysGone) {
  Scene s({frame("P", std::nullopt), frame("a", "P"), frame("b", "P"), frame("other", std::nullopt, 400)});
  s.pin("moved", "a", 1, 2);
  s.pin("orphan", "b", 3, 4);
  s.pin("back", "P", 5, 6);
  s.mine(ops::DeleteNodes{"F", {"a", "b"}});
  s.mine(ops::DeleteNodes{"F", {"P"}});
  // Meanwhile someone pins one of the comments elsewhere.
  s.theirs(ops::PinComment{"F", "moved", std::string("other"), 9, 9});
  ASSERT_TRUE(s.undo());  // P comes back, with its comment
  EXPECT_EQ(s.pins(), "moved:other@9,9 orphan:-@3,4 back:P@5,6");
  // Someone deletes b's parent again before the next undo: b cannot come back, nor its pin.
  s.theirs(ops::DeleteNodes{"F", {"P"}});
  EXPECT_FALSE(s.undo());
  EXPECT_EQ(s.pins(), "moved:other@9,9 orphan:-@3,4 back:-@5,6");
}

TEST(HistoryReplay, UndoingADeleteInAFileMeantOnlyForViewingChangesNothing) {
  Scene s({frame("A", std::nullopt), frame("a", "A")});
  s.pin("c", "a", 1, 2);
  s.mine(ops::DeleteNodes{"F", {"a"}});
  s.ws.teams[0].members[0].role = model::Role::Viewer;
  auto r = s.h.step(s.ws, false);
  ASSERT_TRUE(r);
  for (ops::Op& op : r->ops) {
    util::Status done = s.ws.apply(s.me, std::move(op));
    ASSERT_FALSE(done.ok());
    EXPECT_EQ(done.error(), "You can't edit this file");
  }
  EXPECT_EQ(s.pins(), "c:-@1,2");
  EXPECT_FALSE(s.node("a"));
}

// Layers that someone else put inside a node my step made are taken away with it by the undo;
// the redo gives them back as they were, in their places and order, so nothing is lost.
struct SweptScene : Scene {
  model::Actor agent = model::Actor::agent("U2", "Claude");

  SweptScene() : Scene({frame("A", std::nullopt)}) {
    mine(upsert({frame("N", "A", 40)}));
    agents(upsert({frame("a1", "N", 1), frame("a2", "N", 2), frame("g", "a1", 3)}));
    agents(ops::ReorderNode{"F", "a1", true});  // their own order: a2 before a1
  }
  void agents(ops::Op op) {
    util::Status done = ws.apply(agent, std::move(op));
    ASSERT_TRUE(done.ok()) << done.error();
  }
};

TEST(HistoryReplay, RedoGivesBackTheLayersOthersAddedInsideAnUndoneCreation) {
  SweptScene s;
  ASSERT_TRUE(s.undo());
  EXPECT_FALSE(s.node("N"));
  EXPECT_FALSE(s.node("a1"));  // the undo takes the whole frame
  ASSERT_TRUE(s.redo());
  ASSERT_TRUE(s.node("N"));
  ASSERT_TRUE(s.node("a1") && s.node("a2") && s.node("g"));
  EXPECT_EQ(s.kids("N"), (Ids{"a2", "a1"}));
  EXPECT_EQ(s.kids("a1"), (Ids{"g"}));
  EXPECT_EQ(s.node("a2")->x, 2.0f);
  EXPECT_EQ(s.node("g")->parent, "a1");

  // Again, after they changed their layers once more: the newest state comes back.
  Node a2 = *s.node("a2");
  a2.name = "Renamed";
  s.agents(upsert({a2}));
  s.agents(ops::DeleteNodes{"F", {"g"}});
  ASSERT_TRUE(s.undo());
  EXPECT_FALSE(s.node("a2"));
  ASSERT_TRUE(s.redo());
  ASSERT_TRUE(s.node("a2"));
  EXPECT_EQ(s.node("a2")->name, "Renamed");
  EXPECT_FALSE(s.node("g"));
  EXPECT_EQ(s.kids("N"), (Ids{"a2", "a1"}));
}

TEST(HistoryReplay, RedoLeavesALayerSomeoneMadeAgainAfterTheUndo) {
  SweptScene s;
  ASSERT_TRUE(s.undo());
  // While the frame is undone, they make a2 again elsewhere: theirs is the newer one.
  Node again = frame("a2", "A", 77);
  s.agents(upsert({again}));
  ASSERT_TRUE(s.redo());
  EXPECT_EQ(s.node("a2")->parent, "A");
  EXPECT_EQ(s.node("a2")->x, 77.0f);
  EXPECT_EQ(std::count_if(s.file().nodes.begin(), s.file().nodes.end(), [](const Node& n) { return n.id == "a2"; }),
            1);
  EXPECT_EQ(s.kids("N"), (Ids{"a1"}));
  EXPECT_EQ(s.kids("a1"), (Ids{"g"}));
}

TEST(HistoryReplay, UndoGivesBackTheLayersOthersAddedInsideARedoneDeletion) {
  Scene s({frame("A", std::nullopt), frame("N", "A")});
  s.mine(ops::DeleteNodes{"F", {"N"}});
  ASSERT_TRUE(s.undo());
  s.theirs(upsert({frame("b", "N", 5)}));
  ASSERT_TRUE(s.redo());
  EXPECT_FALSE(s.node("b"));
  ASSERT_TRUE(s.undo());
  ASSERT_TRUE(s.node("b"));
  EXPECT_EQ(s.node("b")->parent, "N");
  EXPECT_EQ(s.node("b")->x, 5.0f);
}

TEST(HistoryReplay, RedoPinsAgainTheCommentsOnAnUndoneFrameAndOnOthersLayersInIt) {
  SweptScene s;
  s.pin("c1", "N", 3, 4);
  s.pin("c2", "g", 5, 6);
  s.pin("c3", "A", 7, 8);
  s.pin("c4", "a2", 1, 1);
  ASSERT_TRUE(s.undo());
  EXPECT_EQ(s.pins(), "c1:-@3,4 c2:-@5,6 c3:A@7,8 c4:-@1,1");
  // Someone pins one of the loose comments elsewhere meanwhile: theirs stays.
  s.theirs(ops::PinComment{"F", "c4", std::string("A"), 9, 9});
  ASSERT_TRUE(s.redo());
  EXPECT_EQ(s.pins(), "c1:N@3,4 c2:g@5,6 c3:A@7,8 c4:A@9,9");
}

// A refused redo (the file may only be viewed now) keeps what the undo took, for the next try.
TEST(HistoryReplay, ARefusedRedoKeepsTheSweptLayersForTheNextOne) {
  SweptScene s;
  ASSERT_TRUE(s.undo());
  s.ws.teams[0].members[0].role = model::Role::Viewer;
  auto r = s.h.step(s.ws, true);
  ASSERT_TRUE(r);
  ASSERT_FALSE(s.ws.apply(s.me, std::move(r->ops.front())).ok());
  s.h.refused(true);
  s.ws.teams[0].members[0].role = model::Role::Owner;
  ASSERT_TRUE(s.redo());
  EXPECT_EQ(s.kids("N"), (Ids{"a2", "a1"}));
}

// In team mode the window's undo and redo reach the server as queued operations read back from
// JSON; the server's copy must end up with the same layers as the window's.
TEST(HistoryReplay, UndoAndRedoOfASweptFrameReplayTheSameOnTheServer) {
  SweptScene s;
  model::Workspace server = s.ws;
  for (bool redo : {false, true}) {
    auto r = s.h.step(s.ws, redo);
    ASSERT_TRUE(r);
    for (ops::Op& op : r->ops) {
      util::Result<ops::Op> sent = ops::read_op_value(ops::write_op_value(op));
      ASSERT_TRUE(sent) << sent.error();
      util::Status there = server.apply(s.me, std::move(sent).value());
      ASSERT_TRUE(there.ok()) << there.error();
      ASSERT_TRUE(s.ws.apply(s.me, std::move(op)).ok());
    }
  }
  EXPECT_EQ(server.files[0].nodes, s.file().nodes);
  EXPECT_EQ(history::siblings(server.files[0].nodes, "N"), (Ids{"a2", "a1"}));
}

}  // namespace
