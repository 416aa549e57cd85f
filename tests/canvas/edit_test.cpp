// The edit pipeline: merging of steps by key and time, the 100-step history, undo and redo
// with their refusals, delete, duplicate, the arrow keys and the warning about agents.
#include <gtest/gtest.h>

#include <tuple>

#include "canvas/editor.h"
#include "util/clock.h"

namespace {

using editor::Editor;
using editor::node;
using model::NodeKind;

// An upsert of node `id` of F1 with its x set.
ops::Op move_to(Editor& e, const std::string& id, float x) {
  // An upsert carries the whole node, so it starts from the node's present state and changes x
  // alone. Build it after the previous step was submitted, or it would bring older values back.
  model::Node n = e.node(id);
  n.x = x;
  return ops::UpsertNodes{"F1", {n}};
}

// Sends `op` down the same path as the editor's own edits, which records it in the history.
// Leaving out `key` makes a step that never merges. The argument `op` is complete before the body
// locks the hub, so a call to move_to may stand in the argument list.
void submit(Editor& e, ops::Op op, std::optional<std::string> key = std::nullopt) {
  e.app().submit_merging(*e.h(), std::move(op), std::move(key));
}

// The text of the toast showing now, or an empty string when there is none.
std::string toast(Editor& e) { return e.app().current_toast ? e.app().current_toast->first : std::string(); }

// A clock fixed in milliseconds for the life of the test.
struct Clock {
  explicit Clock(int64_t ms) { util::set_clock_ms(ms); }
  // Runs also when an ASSERT leaves the test early, so the fixed time can't leak into the next
  // test.
  ~Clock() { util::set_clock_ms(std::nullopt); }
  void at(int64_t ms) { util::set_clock_ms(ms); }
};

TEST(Edit, StepsWithTheSameKeyMergeWithinASecondOfTheLast) {
  Editor e(editor::team({node("a", NodeKind::Rect, {}, 0, 0, 50, 50)}));
  Clock clock(1'000'000);
  submit(e, move_to(e, "a", 1), "panel:x");
  clock.at(1'000'600);
  submit(e, move_to(e, "a", 2), "panel:x");
  clock.at(1'001'500);  // 0.9 s after the second
  // This comes 1.5 s after the first step but 0.9 s after the second, and still merges: the second
  // is measured from the latest step, not from the one that opened the group.
  submit(e, move_to(e, "a", 3), "panel:x");
  EXPECT_EQ(e.app().history.undo.size(), 1u);
  clock.at(1'002'700);  // 1.2 s after the third
  submit(e, move_to(e, "a", 4), "panel:x");
  EXPECT_EQ(e.app().history.undo.size(), 2u);
  clock.at(1'002'800);
  // Only 0.1 s has passed since the last step, so it is the different key that keeps this one
  // apart.
  submit(e, move_to(e, "a", 5), "panel:y");
  submit(e, move_to(e, "a", 6));
  submit(e, move_to(e, "a", 7));
  EXPECT_EQ(e.app().history.undo.size(), 5u) << "other keys and no key never merge";
  // From x = 7, each undo takes back one recorded step. The last one goes from 3 straight to 0,
  // because the first three moves became a single step that kept the state before the first.
  for (float want : {6.0f, 5.0f, 4.0f, 3.0f, 0.0f}) {
    // The second argument picks the direction: false undoes, true redoes.
    e.app().undo(*e.h(), false);
    EXPECT_EQ(e.node("a").x, want);
  }
}

TEST(Edit, NothingChangedRecordsNothing) {
  model::Node a = node("a", NodeKind::Rect, {}, 10, 0, 50, 50);
  a.updated_by = "Ann";  // as her last edit left it
  Editor e(editor::team({a}));
  // Node a already stands at x = 10, so this upsert leaves it as it was.
  submit(e, move_to(e, "a", 10));
  EXPECT_TRUE(e.app().history.undo.empty());
  // Operations that name no file are applied and never recorded.
  submit(e, ops::RenameFile{"F1", "Renamed"});
  // The rename takes effect although the history stays empty, so undo can't take it back.
  EXPECT_EQ(e.h()->workspace.file("F1")->name, "Renamed");
  EXPECT_TRUE(e.app().history.undo.empty());
}

TEST(Edit, HistoryKeepsTheNewestHundredAndNewStepsEmptyRedo) {
  Editor e(editor::team({node("a", NodeKind::Rect, {}, 0, 0, 50, 50)}));
  // Without a key each move is its own step. The 101st pushes out the oldest, the move from 0 to
  // 1, so x = 1 is as far back as undo can go.
  for (int i = 1; i <= 101; ++i) submit(e, move_to(e, "a", static_cast<float>(i)));
  EXPECT_EQ(e.app().history.undo.size(), 100u);
  for (int i = 0; i < 100; ++i) e.app().undo(*e.h(), false);
  EXPECT_EQ(e.node("a").x, 1.0f) << "the first step was dropped";
  // With nothing left to undo, one more call changes neither the node nor the redo list, which
  // stays at 100.
  e.app().undo(*e.h(), false);
  EXPECT_EQ(e.node("a").x, 1.0f);
  EXPECT_EQ(e.app().history.redo.size(), 100u);
  submit(e, move_to(e, "a", 500));
  EXPECT_TRUE(e.app().history.redo.empty());
}

TEST(Edit, UndoDoesNothingWhileDraggingOrPreviewing) {
  Editor e(editor::team({node("a", NodeKind::Rect, {}, 0, 0, 50, 50)}));
  submit(e, move_to(e, "a", 40));
  // A pan moves no node, yet it blocks undo too: the drag being under way is enough.
  e.app().drag = app::Drag{app::Drag::Pan{}};
  e.app().undo(*e.h(), false);
  EXPECT_EQ(e.node("a").x, 40.0f);
  e.app().drag.reset();
  e.app().preview = "U3";
  e.app().undo(*e.h(), false);
  EXPECT_EQ(e.node("a").x, 40.0f);
  EXPECT_FALSE(e.app().current_toast.has_value()) << "silently";
  e.app().preview.reset();
  e.app().undo(*e.h(), false);
  EXPECT_EQ(e.node("a").x, 0.0f);
}

TEST(Edit, UndoErrorsAreShownAndTheSelectionFollowsTheFile) {
  Editor e(editor::team({node("a", NodeKind::Rect, {}, 0, 0, 50, 50)}));
  model::Node made = node("made", NodeKind::Rect, {}, 100, 0, 50, 50);
  // This node goes in through an operation and not through team(), so the test names its page
  // itself.
  made.page = "PA";
  submit(e, ops::UpsertNodes{"F1", {made}});
  e.h()->selection = {"a", "made"};
  e.app().undo(*e.h(), false);
  EXPECT_FALSE(e.has("made"));
  // Undoing the creation removes the node, and its id must leave the selection with it, while "a"
  // stays selected.
  EXPECT_EQ(e.selection(), std::vector<std::string>{"a"});
  e.h()->workspace.teams.front().members.front().role = model::Role::Viewer;
  // The undone creation is waiting as a redo. With the role of viewer it is refused with a toast,
  // and the node stays away.
  e.app().undo(*e.h(), true);
  EXPECT_EQ(toast(e), "You can't edit this file");
  EXPECT_FALSE(e.has("made"));
}

TEST(Edit, RefusedUndoInAReadOnlyFileLeavesTheStepWhereItWas) {
  Editor e(editor::team({node("a", NodeKind::Rect, {}, 0, 0, 50, 50)}));
  submit(e, move_to(e, "a", 40));
  submit(e, move_to(e, "a", 80));
  // Leaves one step on each side, x = 40 between 0 and 80, so that a refused undo and a refused
  // redo can both be checked for losing a step.
  e.app().undo(*e.h(), false);
  ASSERT_EQ(e.node("a").x, 40.0f);
  ASSERT_EQ(e.app().history.undo.size(), 1u);
  ASSERT_EQ(e.app().history.redo.size(), 1u);
  // Ann may only view the file now.
  e.h()->workspace.teams.front().members.front().role = model::Role::Viewer;
  // The refusal is tried by keyboard first and by a direct call further down, as the two reach
  // undo by different ways.
  e.key('Z', Editor::kCtrl);
  EXPECT_EQ(e.node("a").x, 40.0f);
  EXPECT_EQ(e.app().history.undo.size(), 1u) << "Ctrl+Z in a read-only file keeps the step to undo";
  EXPECT_EQ(e.app().history.redo.size(), 1u);
  e.key('Z', Editor::kCtrlShift);
  EXPECT_EQ(e.node("a").x, 40.0f);
  EXPECT_EQ(e.app().history.undo.size(), 1u);
  EXPECT_EQ(e.app().history.redo.size(), 1u) << "and a refused redo keeps the step to redo";
  // Cleared so that the text checked next can only come from the direct call.
  e.app().current_toast.reset();
  e.app().undo(*e.h(), false);
  EXPECT_EQ(toast(e), "You can't edit this file");
  EXPECT_EQ(e.app().history.undo.size(), 1u);
  EXPECT_EQ(e.app().history.redo.size(), 1u);
  // Once she may edit again, the same steps are there to undo and redo.
  e.h()->workspace.teams.front().members.front().role = model::Role::Owner;
  e.app().undo(*e.h(), false);
  EXPECT_EQ(e.node("a").x, 0.0f);
  // Two redos lead from 0 over 40 to 80, which proves that the refused attempts neither dropped
  // nor doubled a step.
  e.app().undo(*e.h(), true);
  e.app().undo(*e.h(), true);
  EXPECT_EQ(e.node("a").x, 80.0f);
}

TEST(Edit, PreviewRefusesEditsAndDeleteStillEmptiesTheSelection) {
  Editor e(editor::team({node("a", NodeKind::Rect, {}, 0, 0, 50, 50)}));
  e.app().preview = "U3";
  e.h()->selection = {"a"};
  // The delete is refused but the selection is emptied all the same; only the node and the outbox
  // stay untouched.
  e.app().delete_selection(*e.h());
  EXPECT_EQ(toast(e), "Preview mode – switch back to yourself to make changes");
  EXPECT_TRUE(e.selection().empty());
  EXPECT_TRUE(e.has("a"));
  EXPECT_EQ(e.outbox(), 0u);
}

TEST(Edit, DeleteIsOneStep) {
  Editor e(editor::team({node("a", NodeKind::Frame, {}, 0, 0, 50, 50), node("c", NodeKind::Rect, "a", 0, 0, 5, 5),
                         node("b", NodeKind::Rect, {}, 100, 0, 50, 50)}));
  // Node c is not selected; it goes because its parent a goes. The single undo must bring back all
  // three.
  e.h()->selection = {"a", "b"};
  e.app().delete_selection(*e.h());
  EXPECT_FALSE(e.has("a"));
  EXPECT_FALSE(e.has("c"));
  EXPECT_FALSE(e.has("b"));
  EXPECT_EQ(e.app().history.undo.size(), 1u);
  e.app().undo(*e.h(), false);
  EXPECT_TRUE(e.has("a") && e.has("b") && e.has("c"));
}

TEST(Edit, UndoingADeletePinsItsCommentsBackAndRedoLetsGoAgain) {
  model::Workspace ws = editor::team({node("card", NodeKind::Frame, {}, 0, 0, 200, 200),
                                      node("body", NodeKind::Frame, "card", 10, 10, 100, 100),
                                      node("label", NodeKind::Rect, "body", 5, 5, 20, 20),
                                      node("other", NodeKind::Rect, {}, 400, 0, 50, 50)});
  auto pin = [](std::string id, std::optional<std::string> on, float x, float y) {
    return ops::new_comment(std::move(on), "Ann", "note " + id, x, y);
  };
  // Comments 1 to 3 sit on the card and on nodes nested in it, 4 on a node outside it and 5 on no
  // node. Only the first three may lose their pin when the card is deleted.
  ws.files[0].comments = {pin("1", "card", 12, 34), pin("2", "body", 5, 6), pin("3", "label", 1.5f, 2.5f),
                          pin("4", "other", 8, 9), pin("5", std::nullopt, 700, 800)};
  Editor e(std::move(ws));
  // Reads node, x and y of each comment in file order, so whole states can be compared in one
  // check. The lock ends with the call.
  auto pins = [&] {
    hub::Locked held = e.h();
    std::vector<std::tuple<std::optional<std::string>, float, float>> out;
    for (const model::Comment& c : held->workspace.file("F1")->comments) out.emplace_back(c.node_id, c.x, c.y);
    return out;
  };
  const auto pinned = pins();
  auto unpinned = pinned;
  // Deleting clears only the node id. The offsets x and y stay, and they let undo put a comment
  // back at its old place.
  for (size_t i = 0; i < 3; ++i) std::get<0>(unpinned[i]).reset();

  e.h()->selection = {"card"};
  e.app().delete_selection(*e.h());
  ASSERT_FALSE(e.has("label"));
  ASSERT_EQ(pins(), unpinned);
  ASSERT_EQ(e.app().history.undo.size(), 1u);

  e.key('Z', Editor::kCtrl);
  EXPECT_TRUE(e.has("card") && e.has("body") && e.has("label"));
  EXPECT_EQ(pins(), pinned) << "each comment is back on its node, at its old offset";
  {
    hub::Locked held = e.h();
    ASSERT_FALSE(held->outbox.empty());
    // The newest operation is a pin, so pins are sent after the nodes are back.
    EXPECT_TRUE(held->outbox.back().get_if<ops::PinComment>()) << "the pins go to the team server too";
  }

  e.key('Z', Editor::kCtrlShift);
  EXPECT_FALSE(e.has("card"));
  EXPECT_EQ(pins(), unpinned);

  // Ann may only view the file now: undo is refused and the pins stay as they are.
  e.key('Z', Editor::kCtrl);
  // A second round of undo and redo ends with the card deleted and one step to undo, the state the
  // refusal below needs.
  ASSERT_EQ(pins(), pinned);
  e.key('Z', Editor::kCtrlShift);
  ASSERT_EQ(pins(), unpinned);
  e.h()->workspace.teams.front().members.front().role = model::Role::Viewer;
  e.key('Z', Editor::kCtrl);
  EXPECT_FALSE(e.has("card"));
  EXPECT_EQ(pins(), unpinned);
  EXPECT_EQ(e.app().history.undo.size(), 1u) << "the step stays to undo";
  EXPECT_TRUE(e.app().history.redo.empty());
}

TEST(Edit, DuplicateAnArtboardAndANestedFrame) {
  Editor e(editor::team({node("board", NodeKind::Artboard, {}, 100, 50, 400, 300),
                         node("other", NodeKind::Artboard, {}, 0, 500, 400, 300),
                         node("frame", NodeKind::Frame, "other", 20, 30, 100, 100),
                         node("inner", NodeKind::Rect, "frame", 5, 5, 10, 10)}));
  // The id "gone" matches no node and is skipped, so two copies are made and selected, in the
  // order of their originals.
  e.h()->selection = {"board", "frame", "gone"};
  e.app().duplicate_selection(*e.h());
  const std::vector<std::string> sel = e.selection();
  ASSERT_EQ(sel.size(), 2u);
  const model::Node board = e.node(sel[0]), frame = e.node(sel[1]);
  EXPECT_EQ(board.name, "board copy");
  // A copied artboard goes to the right of its original by its width plus 120, here to x = 620, at
  // the same height. A nested node's copy stays in its parent and moves by 16 both ways, from (20,
  // 30) to (36, 46).
  EXPECT_EQ(board.x, 100.0f + 400.0f + 120.0f);
  EXPECT_EQ(board.y, 50.0f);
  EXPECT_EQ(frame.name, "frame copy");
  EXPECT_EQ(frame.parent, "other");
  EXPECT_EQ(frame.x, 36.0f);
  EXPECT_EQ(frame.y, 46.0f);
  // The four nodes gain three copies: the board, the frame and its child. All travel in one
  // operation and one undo step.
  EXPECT_EQ(e.h()->workspace.file("F1")->nodes.size(), 7u) << "the frame's child is copied along";
  EXPECT_EQ(e.app().history.undo.size(), 1u);
  EXPECT_EQ(e.outbox(), 1u);
  e.app().undo(*e.h(), false);
  EXPECT_EQ(e.h()->workspace.file("F1")->nodes.size(), 4u);
}

TEST(Edit, ArrowKeysMoveFreeNodesAndMergeForASecond) {
  model::Node row = node("row", NodeKind::Frame, {}, 0, 0, 300, 100);
  row.style.layout = model::Layout::Row;
  model::Node pinned = node("pinned", NodeKind::Rect, "row", 200, 60, 20, 20);
  // Absolute placement takes this node out of the row's flow, so the arrows may move it; "flowing"
  // gets its place from the layout and can't be moved.
  pinned.style.absolute = true;
  model::Node locked = node("locked", NodeKind::Rect, {}, 400, 0, 50, 50);
  locked.locked = true;
  Editor e(editor::team({row, node("flowing", NodeKind::Rect, "row", 0, 0, 50, 50), pinned, locked,
                         node("free", NodeKind::Rect, {}, 500, 0, 50, 50)}));
  Clock clock(5'000'000);
  const model::Node flowing = e.node("flowing");
  e.h()->selection = {"flowing", "locked"};
  // The second argument is Shift, which makes a step 10 units long instead of 1. The four flags
  // stand for left, right, up and down, in that order.
  e.app().nudge(*e.h(), false, {false, true, false, false});
  EXPECT_EQ(e.node("flowing").x, flowing.x);
  EXPECT_EQ(e.node("locked").x, 400.0f);
  EXPECT_EQ(e.outbox(), 0u) << "nothing to move, nothing sent";

  e.h()->selection = {"free", "pinned", "flowing"};
  e.app().nudge(*e.h(), true, {true, false, false, false});  // Shift+Left
  clock.at(5'000'400);
  e.app().nudge(*e.h(), true, {true, false, false, true});  // Left and Down in one frame
  // Two Shift+Left presses of 10 take x from 500 to 480, and the one Down takes y from 0 to 10.
  EXPECT_EQ(e.node("free").x, 480.0f);
  EXPECT_EQ(e.node("free").y, 10.0f);
  EXPECT_EQ(e.node("pinned").x, 180.0f);
  EXPECT_EQ(e.node("pinned").y, 70.0f);
  EXPECT_EQ(e.outbox(), 3u) << "one operation per arrow";
  EXPECT_EQ(e.app().history.undo.size(), 1u);
  // The key lists just the nodes that moved, so "flowing" is missing from it although it is
  // selected. Another set of moved nodes would give another key and so a new step.
  EXPECT_EQ(e.app().history.undo.back().key, "nudge:free,pinned");
  // 1.1 s after the last press, so the next one opens a second step even though its key is the
  // same.
  clock.at(5'001'500);
  e.app().nudge(*e.h(), false, {false, false, true, false});
  EXPECT_EQ(e.node("free").y, 9.0f);
  EXPECT_EQ(e.app().history.undo.size(), 2u);
  e.app().undo(*e.h(), false);
  e.app().undo(*e.h(), false);
  EXPECT_EQ(e.node("free").x, 500.0f);
  EXPECT_EQ(e.node("free").y, 0.0f);
}

TEST(Edit, AgentWarningOncePerAgentAndNodeList) {
  Editor e(editor::team({node("a", NodeKind::Rect, {}, 0, 0, 50, 50), node("b", NodeKind::Rect, {}, 100, 0, 50, 50)}));
  auto agent_on = [&](std::vector<std::string> nodes) {
    hub::Locked h = e.h();
    // Presence is replaced, not added to, so there is one agent with just the given nodes. `seen`
    // is set to the present time so that the entry is a current one.
    h->workspace.presence.clear();
    model::Presence p;
    p.user_id = "agent:k1";
    p.name = "Claude";
    p.color = "#4c8dff";
    p.file_id = "F1";
    p.is_agent = true;
    p.seen = util::now();
    p.working_on = std::move(nodes);
    h->workspace.presence.push_back(std::move(p));
  };
  agent_on({"a"});
  submit(e, move_to(e, "b", 110));
  EXPECT_FALSE(e.app().current_toast.has_value()) << "b is not the agent's";
  submit(e, move_to(e, "a", 10));
  EXPECT_EQ(toast(e), "Claude is working on this layer – your edits there may be overwritten");
  EXPECT_EQ(e.node("a").x, 10.0f) << "the warning does not stop the edit";
  // The remembered warning joins the agent's id and its list of nodes. An equal value keeps the
  // next edit quiet; a changed list, as further down, warns again even for the same layer.
  EXPECT_EQ(e.app().agent_warning, "agent:k1[\"a\"]");
  // The old toast is removed, or the check below could not tell silence from a repeated warning.
  e.app().current_toast.reset();
  submit(e, move_to(e, "a", 20));
  EXPECT_FALSE(e.app().current_toast.has_value()) << "said once";
  agent_on({"a", "b"});
  submit(e, move_to(e, "a", 30));
  EXPECT_EQ(toast(e), "Claude is working on this layer – your edits there may be overwritten");
  EXPECT_EQ(e.app().agent_warning, "agent:k1[\"a\", \"b\"]");
}

TEST(Edit, ResetViewForgetsTheEditsUnderWay) {
  Editor e(editor::team({editor::text("t", {}, 0, 0)}));
  // Fills the history; the lines below fill the snapshot, the text editing and the draft, so that
  // each check after reset_view has something to find cleared.
  submit(e, move_to(e, "t", 5));
  e.app().snapshot(*e.h(), "F1");
  e.app().start_inline_text(*e.h(), "t");
  e.app().comment_draft = app::CommentDraft{"draft", std::nullopt, {1, 2}, {1, 2}};
  ASSERT_TRUE(e.app().inline_text.has_value());
  e.app().reset_view();
  EXPECT_FALSE(e.app().before.has_value());
  EXPECT_FALSE(e.app().inline_text.has_value());
  EXPECT_FALSE(e.app().comment_draft.has_value());
  EXPECT_TRUE(e.app().history.undo.empty());
}

}  // namespace
