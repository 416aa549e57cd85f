/*
 * Runs operations on a small fixture workspace and checks who may run them, what gets recorded and
 * what happens to a file's nodes. Going through apply raises the workspace revision; apply_tracked
 * also raises the version of the file named and, for content edits, puts the editor at the front
 * of its list. Refusals are checked by their text and by comparing the written workspace before
 * and after. Expected counts build on the fixture's revision 40 and on versions 7 for F1 and 3 for
 * F2, so adding an operation to a test shifts the numbers after it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "fixture.h"
#include "json/parse.h"
#include "model/read.h"
#include "ops/json.h"
#include "ops/op.h"
#include "util/clock.h"

using namespace ops;
using namespace ops_test;

namespace {

std::string result_of(const util::Status& s) { return s.ok() ? "ok" : s.error(); }

const std::string kCantEdit = "You can't edit this file";

struct Row {
  std::string actor_name;
  model::Actor actor;
  std::string want;  // "ok" or the refusal
};

// Every actor against the node kinds: only the edit right passes, and no review client has it.
std::vector<Row> edit_rows() {
  // An agent is judged by the user it acts for, so its rows match that user's. Acting for an
  // unknown user gives the ordinary refusal, not an error of its own.
  return {
      {"owner", owner(), "ok"},
      {"editor", editor(), "ok"},
      {"commenter", commenter(), kCantEdit},
      {"viewer", viewer(), kCantEdit},
      {"outsider", outsider(), kCantEdit},
      {"agent for editor", agent_for_editor(), "ok"},
      {"agent for viewer", agent_for_viewer(), kCantEdit},
      {"agent for nobody", model::Actor::agent("ghost", "Claude"), kCantEdit},
      {"client with comments", client_commenting(), kCantEdit},
      {"client without comments", client_silent(), kCantEdit},
      {"client of another file", client_of_other_file(), kCantEdit},
  };
}

// The node ids exist in F1, so accepted rows make real changes there. The file id is left open so
// that the same operations can be aimed at a missing or malformed file.
std::vector<Op> node_ops(const std::string& file_id) {
  return {UpsertNodes{file_id, {node("N9", std::string("A"))}}, DeleteNodes{file_id, {"A1"}},
          ReorderNode{file_id, "A", true}};
}

}  // namespace

// Three kinds by eleven actors, each pair on its own workspace, so the expected 41 and 8 always
// mean a single step up from 40 and 7.
TEST(Rights, NodeKindsByActor) {
  for (size_t k = 0; k < node_ops("F1").size(); ++k) {
    for (const Row& row : edit_rows()) {
      Fixture fx;
      const std::string before = written(fx.ws);
      const Op op = node_ops("F1")[k];
      const std::string label = std::string(op.name()) + " by " + row.actor_name;
      EXPECT_EQ(result_of(fx.ws.apply_tracked(row.actor, op)), row.want) << label;
      if (row.want == "ok") {
        EXPECT_EQ(fx.ws.rev, 41u) << label;
        EXPECT_EQ(fx.f1().version, 8u) << label;
        EXPECT_EQ(fx.f2().version, 3u) << label;
      } else {
        EXPECT_EQ(written(fx.ws), before) << label;  // byte for byte
      }
    }
  }
}

// Three checks in order: the form of the ids, then whether the file exists, then rights. F404 is
// well formed and gets as far as the lookup; "F 1" fails on its blank before that. Actors without
// rights therefore see the same message as the owner.
TEST(Rights, MissingFileAndBadIdsComeFirst) {
  for (const Op& op : node_ops("F404")) {
    for (const Row& row : edit_rows()) {
      Fixture fx;
      const std::string before = written(fx.ws);
      EXPECT_EQ(result_of(fx.ws.apply_tracked(row.actor, op)), "No such file") << op.name() << row.actor_name;
      EXPECT_EQ(written(fx.ws), before);
    }
  }
  // Validation precedes every rights check, for the owner as for a client.
  for (const Op& op : node_ops("F 1")) {
    for (const Row& row : edit_rows()) {
      Fixture fx;
      const std::string before = written(fx.ws);
      EXPECT_EQ(result_of(fx.ws.apply_tracked(row.actor, op)),
                "Bad id \"F 1\": use letters, digits, - _ : . (max 64)");
      EXPECT_EQ(written(fx.ws), before);
    }
  }
  // A bad node late in the list refuses the whole operation, the good nodes before it too.
  Fixture fx;
  const std::string before = written(fx.ws);
  model::Node bad = node("ok-too");
  // The slash is not among the characters an id may have. The node's own id is fine, so the page
  // must be what gets it refused.
  bad.page = "no/page";
  EXPECT_NE(result_of(fx.ws.apply(owner(), UpsertNodes{"F1", {node("fine"), bad}})), "ok");
  // Storing nodes one by one while checking them would leave "fine" behind and fail here.
  EXPECT_EQ(written(fx.ws), before);
}

// Both checks report a missing file ahead of any lack of rights, to a client too. A client may
// comment when its link allows comments and leads to this very file; it may not edit in either
// case.
TEST(Checks, EditAndComment) {
  Fixture fx;
  const auto& ws = fx.ws;
  EXPECT_EQ(result_of(ws.file_edit_check(client_commenting(), "F1")), kCantEdit);
  EXPECT_EQ(result_of(ws.file_edit_check(client_commenting(), "nope")), "No such file");
  EXPECT_EQ(result_of(ws.file_edit_check(viewer(), "F1")), kCantEdit);
  EXPECT_EQ(result_of(ws.file_edit_check(editor(), "F1")), "ok");

  const std::string cant = "You can't comment on this file";
  const std::pair<model::Actor, std::string> rows[] = {
      {owner(), "ok"},
      {editor(), "ok"},
      {commenter(), "ok"},
      {viewer(), cant},
      {outsider(), cant},
      {agent_for_editor(), "ok"},
      {agent_for_viewer(), cant},
      {client_commenting(), "ok"},
      {client_silent(), cant},
      {client_of_other_file(), cant},
  };
  for (const auto& [actor, want] : rows) EXPECT_EQ(result_of(ws.file_comment_check(actor, "F1")), want);
  EXPECT_EQ(result_of(ws.file_comment_check(client_commenting(), "F404")), "No such file");

  // Sharing a file gives a person outside the project a role on it.
  fx.f1().shared_with = {"outsider"};
  EXPECT_EQ(result_of(fx.ws.file_comment_check(outsider(), "F1")), "ok");
  EXPECT_EQ(result_of(fx.ws.file_edit_check(outsider(), "F1")), kCantEdit);  // not in the file's team
}

TEST(Checks, TeamOwner) {
  Fixture fx;
  // The prefix keeps a returned user id from being confused with a refusal text. The lookup needs
  // the list of teams alone, not a whole workspace.
  auto owner_of = [&](const model::Actor& a, std::string_view team) {
    auto r = model::Workspace::team_owner(fx.ws.teams, a, team);
    return r ? "ok:" + *r : r.error();
  };
  const std::string only = "Only team owners can manage members";
  EXPECT_EQ(owner_of(owner(), "T1"), "ok:owner");
  EXPECT_EQ(owner_of(model::Actor::agent("owner", "Claude"), "T1"), "ok:owner");
  EXPECT_EQ(owner_of(editor(), "T1"), only);
  EXPECT_EQ(owner_of(outsider(), "T1"), only);  // Owner of another team
  // A missing team reads the same as one the actor does not own, so the message does not tell the
  // two apart.
  EXPECT_EQ(owner_of(owner(), "T404"), only);
  EXPECT_EQ(owner_of(client_commenting(), "T1"), "Clients can't manage teams");
}

TEST(Checks, NamesAndTeamOfFile) {
  Fixture fx;
  EXPECT_EQ(fx.ws.actor_name(editor()), "Eddie");
  // An unknown user still gets a printable name, also inside an agent's label, so callers need no
  // special case.
  EXPECT_EQ(fx.ws.actor_name(model::Actor::member("ghost")), "Someone");
  EXPECT_EQ(fx.ws.actor_name(agent_for_editor()), "Claude (for Eddie)");
  EXPECT_EQ(fx.ws.actor_name(model::Actor::agent("ghost", "Helper")), "Helper (for Someone)");
  EXPECT_EQ(fx.ws.actor_name(client_commenting()), "Guest");
  EXPECT_EQ(fx.ws.team_of_file("F1"), "T1");
  EXPECT_EQ(fx.ws.team_of_file("F404"), "");
  // The team is reached through the file's project. Cutting that link gives the same answer as a
  // missing file.
  fx.f2().project_id = "PR404";
  EXPECT_EQ(fx.ws.team_of_file("F2"), "");
}

TEST(Bookkeeping, RevisionVersionAndEditors) {
  util::ScopedClock clock(1700000500);
  Fixture fx;
  // apply alone: the revision rises, the file's version and editors stay.
  ASSERT_TRUE(fx.ws.apply(editor(), ReorderNode{"F1", "B", false}).ok());
  EXPECT_EQ(fx.ws.rev, 41u);
  EXPECT_EQ(fx.f1().version, 7u);
  EXPECT_EQ(fx.f1().updated, 100);
  EXPECT_TRUE(fx.f1().editors.empty());

  // apply_tracked: version and time, and the editor at the front.
  ASSERT_TRUE(fx.ws.apply_tracked(editor(), ReorderNode{"F1", "B", true}).ok());
  EXPECT_EQ(fx.ws.rev, 42u);
  EXPECT_EQ(fx.f1().version, 8u);
  EXPECT_EQ(fx.f1().updated, 1700000500);
  ASSERT_EQ(fx.f1().editors.size(), 1u);
  EXPECT_EQ(fx.f1().editors[0], (model::Editor{"editor", "", 1700000500}));

  util::advance_clock_ms(5000);
  // Deleting an id that does not exist still counts as an edit: revision, version and editors all
  // move on.
  ASSERT_TRUE(fx.ws.apply_tracked(agent_for_editor(), DeleteNodes{"F1", {"nothing-here"}}).ok());
  EXPECT_EQ(fx.ws.rev, 43u);
  EXPECT_EQ(fx.f1().version, 9u);
  // Editors are told apart by user and agent together, so Eddie himself and Claude acting for him
  // hold separate places. The older one keeps its time.
  ASSERT_EQ(fx.f1().editors.size(), 2u);
  EXPECT_EQ(fx.f1().editors[0], (model::Editor{"editor", "Claude", 1700000505}));
  EXPECT_EQ(fx.f1().editors[1], (model::Editor{"editor", "", 1700000500}));
  // The other file is untouched.
  EXPECT_EQ(fx.f2().version, 3u);
  EXPECT_TRUE(fx.f2().editors.empty());
}

TEST(Bookkeeping, WhichKindsRecordAnEditor) {
  util::ScopedClock clock(1700000500);
  Fixture fx;
  ASSERT_TRUE(fx.ws.apply_tracked(agent_for_editor(), RenameFile{"F1", "x"}).ok());
  ASSERT_TRUE(fx.ws.apply_tracked(owner(), RenameFile{"F1", "y"}).ok());
  // Archiving, sharing and comments raise the version but are not content edits.
  ASSERT_TRUE(fx.ws.apply_tracked(editor(), SetFileArchived{"F1", true}).ok());
  ASSERT_TRUE(fx.ws.apply_tracked(editor(), ShareFile{"F1", {"viewer"}}).ok());
  ASSERT_TRUE(fx.ws.apply_tracked(editor(), ResolveComment{"F1", "C1", true}).ok());
  // Team and presence kinds name no file.
  ASSERT_TRUE(fx.ws.apply_tracked(owner(), CreateTeam{"T9", "x"}).ok());
  ASSERT_TRUE(fx.ws.apply_tracked(owner(), LeavePresence{"owner"}).ok());
  // Five of the seven operations name F1, which takes its version from 7 to 12.
  EXPECT_EQ(fx.f1().version, 12u);
  // Both times are equal, so the order comes from who edited last and not from sorting by time.
  EXPECT_EQ(fx.f1().editors, (std::vector<model::Editor>{{"owner", "", 1700000500}, {"editor", "Claude", 1700000500}}));
  EXPECT_EQ(fx.f2().version, 3u);
  // Seven accepted operations raise the revision by six, so being accepted does not by itself mean
  // a new revision.
  EXPECT_EQ(fx.ws.rev, 46u);
}

// ---- upsert_nodes ----

TEST(UpsertNodes, EmptyListStillNormalises) {
  Fixture fx;
  fx.f1().nodes.push_back(node("stray", std::nullopt, "D1"));  // a root on a divider
  fx.f1().nodes.push_back(node("orphan", std::string("gone")));
  ASSERT_TRUE(fx.ws.apply(editor(), UpsertNodes{"F1", {}}).ok());
  EXPECT_EQ(fx.f1().node("stray")->page, "P1");
  EXPECT_EQ(fx.f1().node("orphan")->parent, std::nullopt);
  EXPECT_EQ(fx.f1().node("orphan")->page, "P1");
  EXPECT_EQ(fx.ws.rev, 41u);
}

// Nodes are taken in list order, and a parent must already be there when its child is reached. C
// comes before Pn and becomes a root; C2 comes after and keeps it. A node naming itself becomes a
// root too.
TEST(UpsertNodes, ParentRules) {
  Fixture fx;
  model::Node self = node("S", std::string("S"), "P2");
  model::Node self_no_page = node("S2", std::string("S2"), "");
  model::Node child_first = node("C", std::string("Pn"));
  model::Node parent = node("Pn", std::nullopt, "P2");
  model::Node child_after = node("C2", std::string("Pn"));
  model::Node existing_parent = node("E", std::string("A2"));
  ASSERT_TRUE(fx.ws.apply(owner(), UpsertNodes{"F1", {self, self_no_page, child_first, parent, child_after,
                                                      existing_parent}})
                  .ok());
  const model::File& f = fx.f1();
  EXPECT_EQ(f.node("S")->parent, std::nullopt);
  EXPECT_EQ(f.node("S")->page, "P2");  // its own content page
  EXPECT_EQ(f.node("S2")->parent, std::nullopt);
  EXPECT_EQ(f.node("S2")->page, "P1");  // the first content page
  EXPECT_EQ(f.node("C")->parent, std::nullopt);
  EXPECT_EQ(f.node("C2")->parent, std::optional<std::string>("Pn"));
  EXPECT_EQ(f.node("E")->parent, std::optional<std::string>("A2"));
  // New nodes join the end of the drawing order in the order sent, whatever their parent.
  EXPECT_EQ(ids(f), (std::vector<std::string>{"A", "A1", "A2", "A1x", "B", "S", "S2", "C", "Pn", "C2", "E"}));
}

// The test does not say which link gets cut, only that no cycle is left and that the parents named
// still exist.
TEST(UpsertNodes, CycleThroughDescendantIsBroken) {
  Fixture fx;
  // A under its own grandchild: A -> A1x -> A1 -> A.
  model::Node a = *fx.f1().node("A");
  a.parent = "A1x";
  ASSERT_TRUE(fx.ws.apply(owner(), UpsertNodes{"F1", {a}}).ok());
  const model::File& f = fx.f1();
  // A forest again: following parents from every node ends at a root.
  for (const model::Node& n : f.nodes) {
    const model::Node* cur = &n;
    size_t steps = 0;
    // Without a cycle, a path through n nodes has at most n - 1 links. The bound makes a cycle end
    // the loop instead of hanging the test: with five nodes it stops at six steps, which the check
    // below rejects.
    while (cur->parent && steps <= f.nodes.size()) {
      cur = f.node(*cur->parent);
      ASSERT_NE(cur, nullptr);
      ++steps;
    }
    EXPECT_LE(steps, f.nodes.size()) << n.id;
  }
}

// For an id sent twice the last version wins, but the place in the drawing order is settled by the
// first: A1 stays second and Z is added once.
TEST(UpsertNodes, ReplaceInPlaceAndRepeatedIds) {
  Fixture fx;
  model::Node a1 = *fx.f1().node("A1");
  a1.name = "first";
  model::Node again = a1;
  again.name = "second";
  model::Node fresh = node("Z");
  model::Node fresh2 = fresh;
  fresh2.name = "Z again";
  ASSERT_TRUE(fx.ws.apply(owner(), UpsertNodes{"F1", {a1, fresh, again, fresh2}}).ok());
  const model::File& f = fx.f1();
  EXPECT_EQ(ids(f), (std::vector<std::string>{"A", "A1", "A2", "A1x", "B", "Z"}));  // never brought to front
  EXPECT_EQ(f.node("A1")->name, "second");
  EXPECT_EQ(f.node("Z")->name, "Z again");
}

// A colour that cannot be used is dropped where the field may be empty, as with fill, and replaced
// by #111111 where it may not, as with the text colour. The sent updated_by is ignored in favour
// of the actor's name.
TEST(UpsertNodes, NodesAreReplacedWholeAndCleaned) {
  Fixture fx;
  model::Node n = node("A2", std::string("A"));
  n.updated_by = "Somebody else";
  n.style.fill = "url(javascript:alert(1))";
  n.style.stroke = "#00ff00";
  n.style.color = "12px";
  n.text = "new text";
  ASSERT_TRUE(fx.ws.apply(agent_for_editor(), UpsertNodes{"F1", {n}}).ok());
  const model::Node& stored = *fx.f1().node("A2");
  EXPECT_EQ(stored.updated_by, "Claude (for Eddie)");
  EXPECT_EQ(stored.style.fill, std::nullopt);
  EXPECT_EQ(stored.style.stroke, std::optional<std::string>("#00ff00"));
  EXPECT_EQ(stored.style.color, "#111111");
  EXPECT_EQ(stored.text, "new text");

  // The same node again, now from the member in person, so the agent's label must give way to the
  // plain name.
  ASSERT_TRUE(fx.ws.apply(editor(), UpsertNodes{"F1", {n}}).ok());
  EXPECT_EQ(fx.f1().node("A2")->updated_by, "Eddie");
}

// Each field has its own fallback: positions and radius go to 0, but width, height and opacity go
// to 1, so the node keeps a size and stays visible.
TEST(UpsertNodes, NonFiniteNumbersAreNeverStored) {
  Fixture fx;
  const float inf = std::numeric_limits<float>::infinity();
  model::Node n = node("Big", std::nullopt, "P1");
  n.kind = model::NodeKind::Rect;
  n.x = static_cast<float>(1e39);  // what a reader makes of 1e39
  n.y = -inf;
  n.w = std::numeric_limits<float>::quiet_NaN();
  n.h = inf;
  n.style.opacity = inf;
  n.style.radius = inf;
  // Makes sure the conversion really overflowed, since float ends near 3.4e38. With a finite x the
  // check below would prove nothing about infinity.
  ASSERT_TRUE(std::isinf(n.x));
  ASSERT_TRUE(fx.ws.apply(editor(), UpsertNodes{"F1", {n}}).ok());
  const model::Node& stored = *fx.f1().node("Big");
  EXPECT_EQ(stored.x, 0.0f);
  EXPECT_EQ(stored.y, 0.0f);
  EXPECT_EQ(stored.w, 1.0f);
  EXPECT_EQ(stored.h, 1.0f);
  EXPECT_EQ(stored.style.opacity, 1.0f);
  EXPECT_EQ(stored.style.radius, 0.0f);
  // The written workspace holds no null where a number belongs.
  EXPECT_EQ(written(fx.ws).find("null,\"y\""), std::string::npos);
}

// ---- delete_nodes ----

TEST(DeleteNodes, SubtreesOnceAndCommentsUnpinned) {
  Fixture fx;
  ASSERT_TRUE(fx.ws.apply(owner(), DeleteNodes{"F1", {"A1x", "A1", "nope", "A1"}}).ok());
  const model::File& f = fx.f1();
  EXPECT_EQ(ids(f), (std::vector<std::string>{"A", "A2", "B"}));
  ASSERT_EQ(f.comments.size(), 2u);
  // A comment outlives the node it was pinned to: it loses the pin but keeps its text and
  // position.
  EXPECT_EQ(f.comments[0].node_id, std::nullopt);
  EXPECT_EQ(f.comments[0].x, 3.0f);
  EXPECT_EQ(f.comments[0].y, 4.0f);
  EXPECT_EQ(f.comments[0].text, "Pinned deep");
  EXPECT_EQ(f.comments[1].node_id, std::optional<std::string>("B"));

  // Naming the node alone gives the same result.
  Fixture alone;
  ASSERT_TRUE(alone.ws.apply(owner(), DeleteNodes{"F1", {"A1"}}).ok());
  EXPECT_EQ(alone.f1(), fx.f1());
}

// An operation that removes nothing is accepted and still raises the revision, once for each call.
TEST(DeleteNodes, NothingToRemove) {
  Fixture fx;
  const model::File before = fx.f1();
  ASSERT_TRUE(fx.ws.apply(owner(), DeleteNodes{"F1", {"x", "y"}}).ok());
  EXPECT_EQ(ids(fx.f1()), ids(before));
  EXPECT_EQ(fx.ws.rev, 41u);
  ASSERT_TRUE(fx.ws.apply(owner(), DeleteNodes{"F2", {"x"}}).ok());  // a file without nodes
  EXPECT_TRUE(fx.f2().nodes.empty());
  EXPECT_EQ(fx.ws.rev, 42u);
}

// Selections may go on naming deleted nodes, so code reading presence cannot count on those ids
// existing. The node A in F2 shows that ids belong to a file and that equal ones elsewhere are
// left alone.
TEST(DeleteNodes, PresenceAndOtherFilesUntouched) {
  Fixture fx;
  model::Presence p;
  p.user_id = "editor";
  p.file_id = "F1";
  p.selection = {"A"};
  p.working_on = {"A1"};
  fx.ws.presence.push_back(p);
  fx.f2().nodes.push_back(node("A", std::nullopt, "Q1"));
  ASSERT_TRUE(fx.ws.apply(owner(), DeleteNodes{"F1", {"A"}}).ok());
  EXPECT_EQ(ids(fx.f1()), (std::vector<std::string>{"B"}));
  EXPECT_EQ(fx.ws.presence[0], p);
  EXPECT_EQ(ids(fx.f2()), (std::vector<std::string>{"A"}));
}

// ---- reorder_node ----

TEST(ReorderNode, Table) {
  struct Case {
    std::string id;
    bool to_front;
    std::vector<std::string> want;
  };
  // The end of the list is the front of the drawing. A node moves alone: A1 goes to the end while
  // its child A1x stays where it was. An unknown id is accepted and changes no order, though the
  // revision still rises.
  const Case cases[] = {
      {"A1", true, {"A", "A2", "A1x", "B", "A1"}},
      {"A1", false, {"A1", "A", "A2", "A1x", "B"}},
      {"A", false, {"A", "A1", "A2", "A1x", "B"}},
      {"B", true, {"A", "A1", "A2", "A1x", "B"}},
      {"unknown", true, {"A", "A1", "A2", "A1x", "B"}},
  };
  for (const Case& c : cases) {
    Fixture fx;
    ASSERT_TRUE(fx.ws.apply(owner(), ReorderNode{"F1", c.id, c.to_front}).ok());
    EXPECT_EQ(ids(fx.f1()), c.want) << c.id << c.to_front;
    EXPECT_EQ(fx.ws.rev, 41u);
  }
}

// To arrange siblings, send each to the front in the order wanted. After A2 and then A1, the list
// reads A, A1x, B, A2, A1, and the children of A are read off in that order.
TEST(ReorderNode, ToFrontInWantedOrderRestoresSiblingOrder) {
  Fixture fx;
  for (const char* id : {"A2", "A1"}) ASSERT_TRUE(fx.ws.apply(owner(), ReorderNode{"F1", id, true}).ok());
  std::vector<std::string> children;
  for (const model::Node* n : fx.f1().children("A")) children.push_back(n->id);
  EXPECT_EQ(children, (std::vector<std::string>{"A2", "A1"}));
}

TEST(UpsertNodes, LaysOutTheFile) {
  Fixture fx;
  model::Node col = node("Col", std::nullopt, "P1");
  col.kind = model::NodeKind::Frame;
  col.w = 200.0f;
  col.h = 300.0f;
  col.style.layout = model::Layout::Column;
  col.style.padding = 10.0f;
  col.style.gap = 5.0f;
  model::Node c1 = node("c1", std::string("Col"));
  model::Node c2 = node("c2", std::string("Col"));
  // Positions the layout has to overwrite. If they survived, the column would not have been laid
  // out.
  c1.x = c2.x = 77.0f;
  c1.y = c2.y = 99.0f;
  ASSERT_TRUE(fx.ws.apply(editor(), UpsertNodes{"F1", {col, c1, c2}}).ok());
  EXPECT_EQ(fx.f1().node("c1")->x, 10.0f);
  EXPECT_EQ(fx.f1().node("c1")->y, 10.0f);
  // The padding of 10, c1's height of 40 and the gap of 5 add up to 55.
  EXPECT_EQ(fx.f1().node("c2")->y, 55.0f);

  // Putting c2 before c1 in the drawing order swaps them in the column.
  ASSERT_TRUE(fx.ws.apply(editor(), ReorderNode{"F1", "c2", false}).ok());
  EXPECT_EQ(fx.f1().node("c2")->y, 10.0f);
  EXPECT_EQ(fx.f1().node("c1")->y, 55.0f);

  // Removing c2 moves c1 up.
  ASSERT_TRUE(fx.ws.apply(editor(), DeleteNodes{"F1", {"c2"}}).ok());
  EXPECT_EQ(fx.f1().node("c1")->y, 10.0f);
}

// Follows one oversized number the whole way: parsed from JSON, read as an operation, applied,
// written and read back.
TEST(UpsertNodes, HugeNumberFromJsonIsStoredAsZeroAndTheWorkspaceReadsBack) {
  Fixture fx;
  auto op = read_op_value(json::parse(
      R"({"op": "upsert_nodes", "file_id": "F1", "nodes": [{"id": "Big", "parent": null, "kind": "Rect",
          "name": "Big", "x": 1e39, "y": 5, "w": 10, "h": 10, "style": {"fill": null, "stroke": null,
          "stroke_width": 0, "radius": 0, "opacity": 1, "color": "#111111", "font_size": 16,
          "font_weight": 400, "text_align": "Start", "layout": "Free", "align_items": "Start", "gap": 0,
          "padding": 0, "fill_width": false, "hug_width": false, "hug_height": false, "absolute": false},
          "text": "", "visible": true, "locked": false, "tag": "", "updated_by": "", "page": "P1"}]})")
                              .value());
  // The reader lets 1e39 through, so it is applying the operation that must make the number
  // storable.
  ASSERT_TRUE(op.ok()) << op.error();
  ASSERT_TRUE(fx.ws.apply_tracked(editor(), std::move(*op)).ok());
  EXPECT_EQ(fx.f1().node("Big")->x, 0.0f);
  EXPECT_EQ(fx.f1().node("Big")->y, 5.0f);
  auto back = model::read_workspace_text(written(fx.ws));
  ASSERT_TRUE(back.ok()) << back.error();
  // Comparing the whole workspace catches any value that changes on its way through text. JSON has
  // no way to write an infinity, so a stored one could not come back equal.
  EXPECT_EQ(*back, fx.ws);
}
