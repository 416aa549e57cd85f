// Pointer gestures on the canvas, driven through whole frames of a headless window: what each
// press, drag, release, click and double click does to the hub's workspace and selection, the
// undo history and the operations queued for the team server.
#include <gtest/gtest.h>

#include <cmath>

#include "canvas/editor.h"
#include "canvas/gestures.h"
#include "ops/op.h"

namespace {

using editor::Editor;
using editor::node;
using model::NodeKind;

// The one operation queued for the team server since `from`, an upsert of exactly `ids`.
void expect_one_upsert(Editor& e, size_t from, const std::vector<std::string>& ids, const std::string& what) {
  hub::Locked h = e.h();
  ASSERT_EQ(h->outbox.size(), from + 1) << what;
  const auto* up = h->outbox.back().get_if<ops::UpsertNodes>();
  ASSERT_NE(up, nullptr) << what;
  std::vector<std::string> got;
  for (const model::Node& n : up->nodes) got.push_back(n.id);
  EXPECT_EQ(got, ids) << what;
}

TEST(Gestures, MoveIsOneOperationAndOneUndoStepInWholeUnits) {
  Editor e(editor::team({node("box", NodeKind::Rect, {}, 20, 0, 100, 50)}));
  // At zoom 5 a screen point is a fifth of a page unit.
  e.app().zoom = 5.0f;
  e.frame();
  const size_t queued = e.outbox();
  const ImVec2 from = e.at(30, 5);
  e.press(from);
  // Live: the hub's node follows the pointer frame by frame, before any operation.
  e.hover(ImVec2(from.x + 51.0f, from.y + 26.0f));  // by (10.2, 5.2)
  EXPECT_EQ(e.node("box").x, 30.0f);
  EXPECT_EQ(e.node("box").y, 5.0f);
  e.hover(ImVec2(from.x + 52.0f, from.y + 27.0f));  // by (10.4, 5.4)
  EXPECT_EQ(e.outbox(), queued) << "nothing is sent while the pointer moves";
  e.hover(ImVec2(from.x + 53.0f, from.y - 3.0f));  // by (10.6, -0.6)
  EXPECT_EQ(e.node("box").x, 31.0f);
  EXPECT_EQ(e.node("box").y, -1.0f);
  e.hover(ImVec2(from.x + 52.0f, from.y - 2.0f));  // by (10.4, -0.4)
  e.release();
  EXPECT_EQ(e.node("box").x, 30.0f) << "20 + 10.4 rounds to 30";
  EXPECT_EQ(e.node("box").y, 0.0f);
  EXPECT_EQ(e.selection(), std::vector<std::string>{"box"});
  expect_one_upsert(e, queued, {"box"}, "move");
  EXPECT_EQ(e.app().history.undo.size(), 1u);
  EXPECT_FALSE(e.app().drag.has_value());
  EXPECT_FALSE(e.app().before.has_value());

  e.app().undo(*e.h(), false);
  EXPECT_EQ(e.node("box").x, 20.0f);
  e.app().undo(*e.h(), true);
  EXPECT_EQ(e.node("box").x, 30.0f);
}

// A press that drags an unselected node shows the Design tab, as a click on it does.
TEST(Gestures, APressDragOfAnUnselectedNodeShowsTheDesignTab) {
  for (const bool drags : {true, false}) {
    Editor e(editor::team({node("box", NodeKind::Rect, {}, 20, 0, 100, 50)}));
    e.app().panel_tab = app::PanelTab::Share;
    e.frame();
    const ImVec2 from = e.at(30, 5);
    if (drags)
      e.drag(from, ImVec2(from.x + 40.0f, from.y + 20.0f));
    else
      e.click(from);
    EXPECT_EQ(e.selection(), std::vector<std::string>{"box"});
    EXPECT_EQ(e.app().panel_tab, app::PanelTab::Design) << (drags ? "drag" : "click");
    if (drags) {
      EXPECT_EQ(e.node("box").x, 60.0f);
    }
  }
}

TEST(Gestures, ResizeFromEveryHandle) {
  struct Case {
    int handle;
    float dx, dy;
    float x, y, w, h;
  };
  // A 100 × 100 node at (0, 0); the handles at its corners, 0 top-left clockwise.
  const Case cases[] = {
      {0, 150, 0, 99, 0, 50, 100},    // past the right edge: not mirrored
      {0, -20, -30, -20, -30, 120, 130},
      {0, 100, 100, 99, 99, 1, 1},  // never below 1
      {1, 30, -10, 0, -10, 130, 110},
      {1, -150, 250, -51, 99, 50, 150},  // crossed over: the node lies left of its old edge
      {2, 20, -40, 0, 0, 120, 60},
      {2, -100, -100, -1, -1, 1, 1},
      {3, 10, 10, 10, 0, 90, 110},
      {3, 0, -300, 0, -201, 100, 200},
  };
  for (const Case& c : cases) {
    const std::string what = "handle " + std::to_string(c.handle) + " by (" + std::to_string(c.dx) + ", " +
                             std::to_string(c.dy) + ")";
    model::Node n = node("box", NodeKind::Rect, {}, 0, 0, 100, 100);
    n.style.fill = "#ff0000";
    Editor e(editor::team({n}));
    {
      // Flags that a resize switches off (set after the layout, which would hug the empty
      // rectangle down to nothing).
      hub::Locked h = e.h();
      model::File& f = *h->workspace.file_mut("F1");
      model::Node flagged = *f.node("box");
      flagged.style.fill_width = flagged.style.hug_width = flagged.style.hug_height = true;
      f.put_node(std::move(flagged));
      h->selection = {"box"};
    }
    e.frame();
    const float cx = (c.handle == 1 || c.handle == 2) ? 100.0f : 0.0f;
    const float cy = (c.handle >= 2) ? 100.0f : 0.0f;
    const size_t queued = e.outbox();
    // Pressed 3 points inside the handle's square, off the corner itself.
    const ImVec2 from = e.at(cx, cy);
    const ImVec2 grab(from.x + 3.0f, from.y - 3.0f);
    e.drag(grab, ImVec2(grab.x + c.dx, grab.y + c.dy));
    const model::Node got = e.node("box");
    EXPECT_EQ(got.x, c.x) << what;
    EXPECT_EQ(got.y, c.y) << what;
    EXPECT_EQ(got.w, c.w) << what;
    EXPECT_EQ(got.h, c.h) << what;
    EXPECT_FALSE(got.style.fill_width || got.style.hug_width || got.style.hug_height) << what;
    EXPECT_EQ(got.style.fill, "#ff0000") << what << ": nothing else changes";
    expect_one_upsert(e, queued, {"box"}, what);
    EXPECT_EQ(e.app().history.undo.size(), 1u) << what;
  }
}

TEST(Gestures, ResizedGeometryIsRoundedHalvesAwayFromZero) {
  struct Case {
    int handle;
    float dx, dy;
    float x, y, w, h;
  };
  const Case cases[] = {
      {0, 150, 0, 99, 0, 50, 100},
      {0, 99.6f, 99.6f, 99, 99, 1, 1},
      {0, 10.5f, -10.5f, 11, -11, 90, 111},  // 89.5 and 110.5 round up, -10.5 down
      {2, 20.4f, -40.5f, 0, 0, 120, 60},
      {2, -100.4f, 0, -1, 0, 1, 100},
      {3, -0.5f, 0.5f, -1, 0, 101, 101},
  };
  const model::Node start = node("n", NodeKind::Rect, {}, 0, 0, 100, 100);
  for (const Case& c : cases) {
    const model::Node r = canvas::resized(start, c.handle, c.dx, c.dy);
    const std::string what = std::to_string(c.handle) + " by " + std::to_string(c.dx) + ", " + std::to_string(c.dy);
    EXPECT_EQ(r.x, c.x) << what;
    EXPECT_EQ(r.y, c.y) << what;
    EXPECT_EQ(r.w, c.w) << what;
    EXPECT_EQ(r.h, c.h) << what;
  }
}

TEST(Gestures, MovableNodes) {
  model::Node row = node("row", NodeKind::Frame, {}, 0, 0, 300, 100);
  row.style.layout = model::Layout::Row;
  model::Node flowing = node("flowing", NodeKind::Rect, "row", 0, 0, 50, 50);
  model::Node pinned = node("pinned", NodeKind::Rect, "row", 200, 60, 20, 20);
  pinned.style.absolute = true;
  model::Node locked = node("locked", NodeKind::Rect, {}, 400, 0, 50, 50);
  locked.locked = true;
  model::Node free = node("free", NodeKind::Rect, {}, 500, 0, 50, 50);
  Editor e(editor::team({row, flowing, pinned, locked, free}));
  const model::Node flowing_before = e.node("flowing");
  e.h()->selection = {"flowing", "pinned", "locked", "free"};
  e.frame();
  e.drag(e.at(520, 20), e.at(530, 40));
  EXPECT_EQ(e.node("free").x, 510.0f);
  EXPECT_EQ(e.node("free").y, 20.0f);
  EXPECT_EQ(e.node("pinned").x, 210.0f) << "absolutely placed in a Row: moves";
  EXPECT_EQ(e.node("locked").x, 400.0f) << "locked: stays";
  EXPECT_EQ(e.node("flowing").x, flowing_before.x) << "placed by its Row: stays";
  EXPECT_EQ(e.app().history.undo.size(), 1u);
}

TEST(Gestures, ShiftRules) {
  Editor e(editor::team({node("a", NodeKind::Rect, {}, 0, 0, 50, 50), node("b", NodeKind::Rect, {}, 100, 0, 50, 50),
                         node("c", NodeKind::Rect, {}, 200, 0, 50, 50)}));
  e.click(e.at(10, 10));
  EXPECT_EQ(e.selection(), std::vector<std::string>{"a"});
  e.shift(true);
  e.click(e.at(110, 10));
  EXPECT_EQ(e.selection(), (std::vector<std::string>{"a", "b"})) << "Shift click adds";
  // Pressing an already selected node with Shift and dragging moves the whole selection.
  e.drag(e.at(10, 10), e.at(30, 10));
  EXPECT_EQ(e.selection(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(e.node("a").x, 20.0f);
  EXPECT_EQ(e.node("b").x, 120.0f);
  // Shift press on an unselected node and drag: added, and all three move.
  e.drag(e.at(210, 10), e.at(220, 10));
  EXPECT_EQ(e.selection(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(e.node("a").x, 30.0f);
  EXPECT_EQ(e.node("c").x, 210.0f);
  // Only a Shift click removes.
  e.click(e.at(135, 10));
  EXPECT_EQ(e.selection(), (std::vector<std::string>{"a", "c"}));
  e.shift(false);
  e.click(e.at(215, 10));
  EXPECT_EQ(e.selection(), std::vector<std::string>{"c"}) << "a plain click selects one";
  e.click(e.at(700, 300));
  EXPECT_TRUE(e.selection().empty()) << "a click on empty canvas clears";
  EXPECT_EQ(e.app().history.undo.size(), 2u) << "one step per move";
  EXPECT_EQ(e.outbox(), 2u);
}

TEST(Gestures, MarqueeSelectsWhatItHoldsWholly) {
  model::Node hidden = node("hidden", NodeKind::Rect, {}, 300, 20, 20, 20);
  hidden.visible = false;
  Editor e(editor::team({node("board", NodeKind::Artboard, {}, 0, 0, 400, 300),
                         node("frame", NodeKind::Frame, "board", 20, 20, 100, 100),
                         node("inner", NodeKind::Rect, "frame", 10, 10, 20, 20),
                         node("touched", NodeKind::Rect, "board", 140, 20, 100, 100), hidden,
                         node("far", NodeKind::Rect, {}, 600, 0, 50, 50)},
                        {node("elsewhere", NodeKind::Rect, {}, 0, 0, 10, 10)}));
  e.h()->selection = {"far"};
  // From empty canvas above the board to (130, 130): the frame (and inside it, the inner
  // rectangle) lies wholly inside; the board and "touched" only partly.
  e.drag(e.at(-30, -40), e.at(130, 130));
  EXPECT_EQ(e.selection(), std::vector<std::string>{"frame"}) << "started afresh, children of picks left out";
  EXPECT_EQ(e.app().history.undo.size(), 0u);
  // With Shift the earlier selection stays and the hidden node counts.
  e.shift(true);
  e.drag(e.at(330, -20), e.at(290, 50));
  EXPECT_EQ(e.selection(), (std::vector<std::string>{"frame", "hidden"}));
  // Right to left picks the same.
  e.shift(false);
  e.drag(e.at(660, 60), e.at(590, -10));
  EXPECT_EQ(e.selection(), std::vector<std::string>{"far"});
}

TEST(Gestures, MarqueePick) {
  model::File f;
  f.pages = {{"PA", "A", "", false}, {"PB", "B", "", false}};
  f.nodes = {node("a", NodeKind::Artboard, {}, 100, 100, 200, 200), node("f", NodeKind::Frame, "a", 10, 10, 50, 50),
             node("r", NodeKind::Rect, "f", 5, 5, 10, 10), node("b", NodeKind::Rect, "a", 150, 150, 50, 50)};
  f.nodes[0].page = "PA";
  struct Case {
    const char* what;
    app::Rect r;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"all of it", {0, 0, 1000, 1000}, {"a"}},
      {"edges count", {110, 110, 160, 160}, {"f"}},
      {"one short", {110, 110, 159.9f, 160}, {"r"}},
      {"two apart", {115, 115, 400, 400}, {"r", "b"}},
      {"nothing", {0, 0, 50, 50}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(canvas::marquee_pick(f, "PA", c.r), c.want) << c.what;
  EXPECT_TRUE(canvas::marquee_pick(f, "PB", {0, 0, 1000, 1000}).empty());
}

TEST(Gestures, PanWithSpaceMiddleButtonAndHand) {
  struct Case {
    const char* what;
    app::Tool tool;
    bool space;
    int button;
  };
  const Case cases[] = {
      {"Space with the Rectangle tool", app::Tool::Rectangle, true, 0},
      {"Space with the Select tool over a node", app::Tool::Select, true, 0},
      {"middle button", app::Tool::Artboard, false, 2},
      {"Hand", app::Tool::Hand, false, 0},
  };
  for (const Case& c : cases) {
    Editor e(editor::team({node("box", NodeKind::Rect, {}, 0, 0, 100, 100)}));
    e.app().tool = c.tool;
    e.app().follow = "agent:x";
    e.space(c.space);
    const auto pan = e.app().pan;
    e.drag(e.at(50, 50), e.at(90, 20), c.button);
    e.space(false);
    EXPECT_FLOAT_EQ(e.app().pan.first, pan.first + 40.0f) << c.what;
    EXPECT_FLOAT_EQ(e.app().pan.second, pan.second - 30.0f) << c.what;
    EXPECT_FALSE(e.app().follow.has_value()) << c.what;
    EXPECT_EQ(e.node("box").x, 0.0f) << c.what;
    hub::Locked h = e.h();
    EXPECT_EQ(h->workspace.file("F1")->nodes.size(), 1u) << c.what << ": nothing created";
    EXPECT_EQ(e.app().tool, c.tool) << c.what;
  }
}

TEST(Gestures, ReadOnlyFileSelectsButNeverEdits) {
  // Ben may only view the file.
  Editor e(editor::team({node("a", NodeKind::Rect, {}, 0, 0, 50, 50), node("b", NodeKind::Rect, {}, 100, 0, 50, 50)}),
           "U2");
  e.h()->outbox.clear();
  e.drag(e.at(-20, -20), e.at(200, 60));
  EXPECT_EQ(e.selection(), (std::vector<std::string>{"a", "b"})) << "a marquee works in a read-only file";
  e.h()->selection = {"a"};
  e.frame();
  e.drag(e.at(20, 20), e.at(70, 70));
  EXPECT_EQ(e.node("a").x, 0.0f);
  e.drag(e.at(110, 10), e.at(170, 10));
  EXPECT_EQ(e.selection(), std::vector<std::string>{"b"}) << "the press still selects";
  EXPECT_EQ(e.node("b").x, 100.0f);
  // Resize handles do nothing either; the press on the corner selects what is under it.
  e.drag(e.at(150, 50), e.at(250, 150));
  EXPECT_EQ(e.node("b").w, 50.0f);
  e.app().tool = app::Tool::Rectangle;
  e.drag(e.at(300, 300), e.at(400, 400));
  e.click(e.at(300, 300));
  EXPECT_EQ(e.h()->workspace.file("F1")->nodes.size(), 2u);
  EXPECT_EQ(e.outbox(), 0u);
  EXPECT_TRUE(e.app().history.undo.empty());
}

model::Comment pinned(std::string id, std::string node_id, float x, float y) {
  model::Comment c;
  c.id = std::move(id);
  c.node_id = std::move(node_id);
  c.x = x;
  c.y = y;
  c.author = "Cleo";
  return c;
}

TEST(Gestures, PinClickFocusesTheCommentAndSelectsNothing) {
  model::Workspace ws = editor::team({node("box", NodeKind::Rect, {}, 0, 0, 200, 200)});
  ws.files.front().comments = {pinned("c1", "box", 100, 100)};
  Editor e(std::move(ws));
  // The pin's head sits up and right of its point.
  e.click(e.at(113, 87));
  EXPECT_EQ(e.app().focused_comment, "c1");
  EXPECT_EQ(e.app().panel_tab, app::PanelTab::Comments);
  EXPECT_TRUE(e.selection().empty());
  e.click(e.at(20, 180));
  EXPECT_EQ(e.selection(), std::vector<std::string>{"box"});
  EXPECT_EQ(e.app().panel_tab, app::PanelTab::Design);
}

TEST(Gestures, CommentOnAnArtboardTitle) {
  Editor e(editor::team({node("board", NodeKind::Artboard, {}, 100, 100, 400, 300)}));
  e.app().tool = app::Tool::Comment;
  // The title stands just above the artboard's top-left corner.
  e.click(e.at(110, 92));
  ASSERT_TRUE(e.app().comment_draft.has_value());
  const app::CommentDraft& d = *e.app().comment_draft;
  EXPECT_EQ(d.node, "board");
  EXPECT_FLOAT_EQ(d.offset.x, 10.0f);
  EXPECT_FLOAT_EQ(d.offset.y, -8.0f);
  EXPECT_EQ(d.text, "");
  // Off any node the offset is the page point itself; a new click replaces the draft.
  e.click(e.at(700, 50));
  ASSERT_TRUE(e.app().comment_draft.has_value());
  EXPECT_EQ(e.app().comment_draft->node, std::nullopt);
  EXPECT_FLOAT_EQ(e.app().comment_draft->offset.x, 700.0f);
  EXPECT_FLOAT_EQ(e.app().comment_draft->offset.y, 50.0f);
}

TEST(Gestures, AViewersCommentClickSaysWhyNothingIsPlaced) {
  Editor e(editor::team({node("board", NodeKind::Artboard, {}, 100, 100, 400, 300)}), "U2");  // Ben may only view
  e.key('C');
  ASSERT_EQ(e.app().tool, app::Tool::Comment);
  e.click(e.at(200, 200));
  EXPECT_FALSE(e.app().comment_draft.has_value());
  EXPECT_EQ(e.toast(), "You can only view this file");
}

TEST(Gestures, PostingACommentDraft) {
  Editor e(editor::team({node("board", NodeKind::Artboard, {}, 0, 0, 400, 300)}));
  e.app().tool = app::Tool::Comment;
  e.click(e.at(40, 30));
  ASSERT_TRUE(e.app().comment_draft.has_value());
  e.app().comment_draft->text = "  \n Move this up \n";
  e.app().post_comment(*e.h());
  EXPECT_FALSE(e.app().comment_draft.has_value());
  EXPECT_EQ(e.app().panel_tab, app::PanelTab::Comments);
  EXPECT_EQ(e.app().tool, app::Tool::Select);
  hub::Locked h = e.h();
  const auto& comments = h->workspace.file("F1")->comments;
  ASSERT_EQ(comments.size(), 1u);
  EXPECT_EQ(comments[0].text, "Move this up");
  EXPECT_EQ(comments[0].node_id, "board");
  EXPECT_EQ(comments[0].author, "Ann");
  EXPECT_FLOAT_EQ(comments[0].x, 40.0f);
  EXPECT_TRUE(e.app().history.undo.empty()) << "comments are not undone from the window";
}

TEST(Gestures, DoubleClickOnText) {
  model::Node locked = editor::text("locked", {}, 0, 200);
  locked.locked = true;
  Editor e(editor::team({editor::text("t", {}, 0, 0), locked}));
  const ImVec2 on_t = e.at(5, 5);
  e.double_click(on_t);
  EXPECT_EQ(e.selection(), std::vector<std::string>{"t"});
  ASSERT_TRUE(e.app().inline_text.has_value());
  EXPECT_EQ(e.app().inline_text->node, "t");
  EXPECT_EQ(e.app().inline_text->old_text, "Hello");
  EXPECT_FALSE(e.app().focus_text.has_value());
  e.app().finish_inline_text(*e.h(), false);
  e.frames(20);
  // A locked text does not open for editing: the design tab's field takes the keyboard.
  e.double_click(e.at(5, 205));
  EXPECT_EQ(e.selection(), std::vector<std::string>{"locked"});
  EXPECT_FALSE(e.app().inline_text.has_value());
  EXPECT_EQ(e.app().focus_text, "locked");
}

TEST(Gestures, DoubleClickInAReadOnlyFileOnlySelects) {
  Editor e(editor::team({editor::text("t", {}, 0, 0)}), "U2");
  e.double_click(e.at(5, 5));
  EXPECT_EQ(e.selection(), std::vector<std::string>{"t"});
  EXPECT_EQ(e.app().panel_tab, app::PanelTab::Design);
  EXPECT_FALSE(e.app().inline_text.has_value());
  EXPECT_EQ(e.app().focus_text, "t");
}

TEST(Gestures, RefusedReleasePutsTheNodesBack) {
  Editor e(editor::team({node("box", NodeKind::Rect, {}, 20, 0, 100, 50)}));
  const size_t queued = e.outbox();
  e.press(e.at(50, 20));
  e.hover(e.at(150, 120));
  EXPECT_EQ(e.node("box").x, 120.0f);
  // Ann loses the right to edit while she drags (a sync brought the change).
  e.h()->workspace.teams.front().members.front().role = model::Role::Viewer;
  e.release();
  EXPECT_EQ(e.node("box").x, 20.0f) << "back where it was";
  EXPECT_EQ(e.node("box").y, 0.0f);
  EXPECT_EQ(e.outbox(), queued);
  EXPECT_TRUE(e.app().history.undo.empty());
  EXPECT_FALSE(e.app().before.has_value());
  ASSERT_TRUE(e.app().current_toast.has_value());
  EXPECT_EQ(e.app().current_toast->first, "You can't edit this file");
}

// What a sync does to the hub between two frames: the team server's view, which knows
// nothing of the gesture under way, takes the place of the workspace. Here the view has the
// gesture's node where it was stored and Cleo's edits to its name and to another node.
void sync_lands(Editor& e, const model::Node& stored, const std::string& other) {
  hub::Locked h = e.h();
  model::Workspace view = h->workspace;
  model::File& f = *view.file_mut("F1");
  model::Node back = stored;
  back.name = "Named by Cleo";
  f.put_node(std::move(back));
  model::Node renamed = *f.node(other);
  renamed.name = "Renamed by Cleo";
  f.put_node(std::move(renamed));
  view.normalize();
  h->workspace = std::move(view);
}

constexpr ImU32 kRed = IM_COL32(255, 0, 0, 255);

// The left edge of what the last frame painted in `color`.
float painted_left(ImU32 color) {
  float left = 1e9f;
  const ImDrawData* data = ImGui::GetDrawData();
  for (int i = 0; data && i < data->CmdListsCount; ++i)
    for (const ImDrawVert& v : data->CmdLists[i]->VtxBuffer)
      if (v.col == color) left = std::min(left, v.pos.x);
  return left;
}

TEST(Gestures, ASyncDuringAGestureNeitherShowsNorCommitsTheOldState) {
  model::Node box = node("box", NodeKind::Rect, {}, 20, 0, 100, 50);
  box.style.fill = "#ff0000";
  Editor e(editor::team({box, node("other", NodeKind::Rect, {}, 400, 400, 50, 50)}));
  const size_t queued = e.outbox();

  // A move: a sync lands while the pointer is held, and another one just before it lets go.
  e.press(e.at(50, 20));
  e.hover(e.at(250, 120));
  ASSERT_EQ(e.node("box").x, 220.0f);
  e.frame();
  ASSERT_NEAR(painted_left(kRed), e.at(220, 100).x, 1.0f);
  sync_lands(e, box, "other");
  e.frame();
  // The frame paints the node where the gesture has it: it never shows its old place, and it
  // keeps what the sync brought in besides.
  EXPECT_NEAR(painted_left(kRed), e.at(220, 100).x, 1.0f);
  EXPECT_EQ(e.node("box").x, 220.0f);
  EXPECT_EQ(e.node("box").y, 100.0f);
  EXPECT_EQ(e.node("box").name, "Named by Cleo");
  sync_lands(e, box, "other");
  e.release();
  EXPECT_EQ(e.node("box").x, 220.0f) << "the release commits what was shown";
  EXPECT_EQ(e.node("box").y, 100.0f);
  expect_one_upsert(e, queued, {"box"}, "move");
  ASSERT_EQ(e.sent().size(), 1u);
  EXPECT_EQ(e.sent()[0].x, 220.0f);
  EXPECT_EQ(e.sent()[0].name, "Named by Cleo") << "laid over the newest state";
  ASSERT_EQ(e.app().history.undo.size(), 1u);
  {
    const history::Step& step = e.app().history.undo.back();
    ASSERT_EQ(step.changes.size(), 1u) << "the step holds the gesture, not what the syncs brought";
    EXPECT_EQ(step.changes[0].id, "box");
  }

  // A resize from the bottom-right handle, with a sync on every held frame.
  const model::Node moved = e.node("box");
  e.frame();
  const ImVec2 corner = e.at(moved.x + moved.w, moved.y + moved.h);
  e.press(ImVec2(corner.x - 3.0f, corner.y - 3.0f));
  for (int i = 1; i <= 4; ++i) {
    e.hover(ImVec2(corner.x - 3.0f + 10.0f * static_cast<float>(i), corner.y - 3.0f + 5.0f * static_cast<float>(i)));
    sync_lands(e, moved, "other");
  }
  e.release();
  EXPECT_EQ(e.node("box").w, 140.0f);
  EXPECT_EQ(e.node("box").h, 70.0f);
  expect_one_upsert(e, queued + 1, {"box"}, "resize");
  EXPECT_EQ(e.app().history.undo.size(), 2u);

  // Undo takes back each gesture and leaves Cleo's edits alone.
  e.app().undo(*e.h(), false);
  EXPECT_EQ(e.node("box").w, 100.0f);
  e.app().undo(*e.h(), false);
  EXPECT_EQ(e.node("box").x, 20.0f);
  EXPECT_EQ(e.node("box").y, 0.0f);
  EXPECT_EQ(e.node("other").name, "Renamed by Cleo");
}

TEST(Gestures, NodesRemovedDuringAMoveAreSkipped) {
  Editor e(editor::team({node("a", NodeKind::Rect, {}, 0, 0, 50, 50), node("b", NodeKind::Rect, {}, 100, 0, 50, 50)}));
  e.h()->selection = {"a", "b"};
  e.frame();
  const size_t queued = e.outbox();
  e.press(e.at(10, 10));
  e.hover(e.at(20, 10));
  // An agent removes b while the move goes on.
  ASSERT_TRUE(e.h()->submit(model::Actor{model::Actor::Member{"U3"}}, ops::DeleteNodes{"F1", {"b"}}));
  e.hover(e.at(40, 10));
  e.release();
  EXPECT_EQ(e.node("a").x, 30.0f);
  EXPECT_FALSE(e.has("b"));
  expect_one_upsert(e, queued + 1, {"a"}, "the rest of the move");
}

TEST(Gestures, CursorShapes) {
  app::App a;
  struct Case {
    app::Tool tool;
    bool space;
    platform::Cursor want;
  };
  const Case cases[] = {
      {app::Tool::Select, false, platform::Cursor::Arrow},     {app::Tool::Artboard, false, platform::Cursor::Crosshair},
      {app::Tool::Frame, false, platform::Cursor::Crosshair},  {app::Tool::Rectangle, false, platform::Cursor::Crosshair},
      {app::Tool::Ellipse, false, platform::Cursor::Crosshair}, {app::Tool::Text, false, platform::Cursor::Text},
      {app::Tool::Comment, false, platform::Cursor::Arrow},    {app::Tool::Hand, false, platform::Cursor::Grab},
      {app::Tool::Rectangle, true, platform::Cursor::Grab},
  };
  for (const Case& c : cases) {
    a.tool = c.tool;
    EXPECT_EQ(canvas::cursor_for(a, c.space), c.want) << static_cast<int>(c.tool);
  }
  a.tool = app::Tool::Select;
  a.drag = app::Drag{app::Drag::Pan{}};
  EXPECT_EQ(canvas::cursor_for(a, false), platform::Cursor::Grab);
}

TEST(Gestures, HoverOutlineWaitsForTheGesture) {
  Editor e(editor::team({node("a", NodeKind::Rect, {}, 0, 0, 50, 50)}));
  e.hover(e.at(10, 10));
  EXPECT_EQ(e.app().hover_node, "a");
  e.hover(e.at(300, 300));
  EXPECT_FALSE(e.app().hover_node.has_value());
}

}  // namespace
