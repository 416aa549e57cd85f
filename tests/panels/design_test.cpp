// The Design tab and the inspector in a headless window: what a look, a drag, a keystroke or
// a click sends through the edit pipeline, and what it must never send.
#include <gtest/gtest.h>

#include "panel.h"
#include "panels/design.h"
#include "util/clock.h"

namespace {

using panel::Panel;
using panel::studio;
using model::NodeKind;

// The outbox holds the operations waiting to be sent, so its size tells whether an action sent
// something.
size_t ops_of(Panel& p) { return p.outbox(); }

TEST(DesignRules, WeightFacesByRanges) {
  struct Case {
    uint16_t weight;
    const char* name;
  };
  // The values stand on both sides of the borders: Light up to 349, Regular from 350 to 449,
  // Medium from 450 to 549, Semibold at 550, Bold from 700 to 749 and Black from 750. Both ends of
  // the 16-bit range also get a name.
  const Case cases[] = {{0, "Light"},      {349, "Light"},     {350, "Regular"}, {400, "Regular"},
                        {449, "Regular"},  {450, "Medium"},    {549, "Medium"},  {550, "Semibold"},
                        {700, "Bold"},     {749, "Bold"},      {750, "Black"},   {65535, "Black"}};
  for (const Case& c : cases) EXPECT_EQ(panels::weight_name(c.weight), c.name) << c.weight;
}

// 0.333 is 33.3 percent and shows as 33. 0.125 is exact in binary, so 12.5 is a true half and goes
// up to 13. A size shows a fraction only if it has one, hence 1440 but 375.5.
TEST(DesignRules, ShownPercentAndSizes) {
  EXPECT_EQ(panels::shown_percent(0.333f), 33.0f);
  EXPECT_EQ(panels::shown_percent(0.125f), 13.0f) << "halves away from zero";
  EXPECT_EQ(panels::shown_percent(1.0f), 100.0f);
  EXPECT_EQ(panels::size_text(1440.0f, 900.0f), "1440×900");
  EXPECT_EQ(panels::size_text(375.5f, 812.0f), "375.5×812");
}

// The function compares the node before an edit with the node after it and adjusts only the
// second. Here the two are equal, so all three sizing flags must survive.
TEST(DesignRules, SettleClearsSizingOnlyForAChangedSizeAndGivesANewStrokeAWidth) {
  model::Node ref;
  ref.w = 100.0f;
  ref.h = 40.0f;
  ref.style.fill_width = ref.style.hug_width = ref.style.hug_height = true;
  model::Node same = ref;
  panels::settle(ref, same);
  EXPECT_EQ(same, ref) << "nothing changed, nothing cleared";

  // A width going from 100 to 120 ends both automatic width modes, because either of them would
  // override the typed value. The height did not change, so its flag stays.
  model::Node wider = ref;
  wider.w = 120.0f;
  panels::settle(ref, wider);
  EXPECT_FALSE(wider.style.fill_width);
  EXPECT_FALSE(wider.style.hug_width);
  EXPECT_TRUE(wider.style.hug_height);

  model::Node taller = ref;
  taller.h = 50.0f;
  panels::settle(ref, taller);
  EXPECT_TRUE(taller.style.fill_width);
  EXPECT_FALSE(taller.style.hug_height);

  // The reference has no stroke, so this one is new and gets a width of 1; with 0 it would be
  // invisible. Below, both nodes already have a stroke, and the stored width of 0 is kept.
  model::Node stroked = ref;
  stroked.style.stroke = "#4c8dff";
  panels::settle(ref, stroked);
  EXPECT_EQ(stroked.style.stroke_width, 1.0f);

  model::Node kept = ref;
  kept.style.stroke = "#000000";
  model::Node shown = kept;
  panels::settle(kept, shown);
  EXPECT_EQ(shown.style.stroke_width, 0.0f) << "a stored stroke of width 0 is not rewritten by looking at it";
}

// The controls on offer depend on the node's kind and style and on its parent. For example,
// "stack" gets the layout and flow groups, "box" has no layout group, and the artboard itself has
// neither sizing nor flow.
TEST(DesignRules, ControlsByKindAndParent) {
  model::Workspace ws = studio();
  const model::File& f = ws.files.front();
  const panels::Controls box = panels::controls(f, *f.node("box"));
  EXPECT_TRUE(box.sizing);
  EXPECT_FALSE(box.absolute) << "the board lays nothing out";
  EXPECT_FALSE(box.layout);
  EXPECT_TRUE(box.fill);
  const panels::Controls label = panels::controls(f, *f.node("label"));
  EXPECT_FALSE(label.w_enabled) << "the text hugs its width";
  EXPECT_FALSE(label.h_enabled);
  EXPECT_FALSE(label.radius_enabled);
  EXPECT_TRUE(label.text);
  EXPECT_FALSE(label.fill);
  const panels::Controls stack = panels::controls(f, *f.node("stack"));
  EXPECT_TRUE(stack.layout);
  EXPECT_TRUE(stack.flow);
  const panels::Controls board = panels::controls(f, *f.node("board"));
  EXPECT_FALSE(board.sizing);
  EXPECT_FALSE(board.flow);
}

TEST(DesignRules, RenameNeedsANewNameThatIsNotBlank) {
  // An empty result means there is nothing to send: the name is unchanged, empty or made of spaces
  // only. Spaces around a real name are kept.
  model::File f;
  f.name = "Landing";
  EXPECT_EQ(panels::renamed("Landing", f), std::nullopt);
  EXPECT_EQ(panels::renamed("", f), std::nullopt);
  EXPECT_EQ(panels::renamed("   ", f), std::nullopt);
  EXPECT_EQ(panels::renamed("  Home  ", f), "  Home  ") << "as typed, not trimmed";
}

TEST(Inspector, TabRowLabelsAndClicks) {
  model::Workspace ws = studio();
  model::Comment c;
  c.id = "c1";
  c.author = "U1";
  c.text = "one";
  ws.files.front().comments = {c, c, c, c, c};
  // The five copies share one id at first, so the loop gives them c0 to c4.
  for (int i = 0; i < 5; ++i) ws.files.front().comments[static_cast<size_t>(i)].id = "c" + std::to_string(i);
  ws.files.front().comments[3].resolved = true;
  ws.files.front().comments[4].resolved = true;
  Panel p(std::move(ws));
  // Only open comments are counted: five less the two resolved ones makes 3. Without a file, at
  // the end of this test, the label carries no number.
  EXPECT_TRUE(p.shows("seg:Comments 3"));
  p.click_on("seg:Share");
  EXPECT_EQ(p.app().panel_tab, app::PanelTab::Share);
  p.click_on("seg:Design");
  EXPECT_EQ(p.app().panel_tab, app::PanelTab::Design);
  EXPECT_EQ(panels::comments_label(nullptr), "Comments");
}

TEST(Inspector, LookingAtNodesWithValuesOutOfRangeSendsNothing) {
  // These nodes hold values that a field would not accept from typing, such as an opacity of 1.5
  // or a negative radius. A field that wrote its limited or rounded value back while being drawn
  // would change the file just because someone selected the node.
  model::Node odd = editor::node("odd", NodeKind::Rect, "board", 10, 10, 0.5f, 0.25f);
  odd.style.opacity = 1.5f;
  odd.style.stroke = "#000000";
  odd.style.stroke_width = 60.0f;
  odd.style.radius = -3.0f;
  model::Node tiny = editor::text("tiny", "board", 0, 0);
  tiny.style.font_size = 3.0f;
  tiny.style.hug_width = tiny.style.hug_height = false;
  tiny.w = 0.0f;
  model::Node wide = editor::node("wide", NodeKind::Frame, "board", 0, 0, 30000, 10);
  wide.style.layout = model::Layout::Row;
  wide.style.gap = 900.0f;
  wide.style.padding = -1.0f;
  model::Node thin = editor::node("thin", NodeKind::Rect, "board", 0, 0, 10, 10);
  thin.style.stroke = "#000000";
  thin.style.stroke_width = 0.0f;
  thin.style.opacity = 0.333f;
  Panel p(studio({odd, tiny, wide, thin}));
  for (const char* id : {"odd", "tiny", "wide", "thin"}) {
    const model::Node before = p.node(id);
    p.select({id});
    // Several frames are drawn, so a value written back on a later frame is caught too.
    p.frames(3);
    EXPECT_EQ(p.node(id), before) << id;
  }
  EXPECT_EQ(ops_of(p), 0u);
  EXPECT_EQ(p.undo_steps(), 0u);
  // Makes the two zero counts mean something: the fields really were on screen.
  EXPECT_TRUE(p.shows("W")) << "the one-node view was drawn";
}

TEST(Inspector, DraggingXIsOneUndoStepWithThePanelKey) {
  Panel p(studio());
  p.select({"box"});
  ASSERT_TRUE(p.shows("X"));
  const ImVec2 at = p.centre("X");
  p.press(at);
  // Ten moves of 4 units each, 40 in all, so x can go from 20 to at most 60. Each move is a frame
  // of its own and may send its own operation.
  for (int i = 1; i <= 10; ++i) p.hover(ImVec2(at.x + 4.0f * static_cast<float>(i), at.y));
  p.release();
  p.show();
  const float moved = p.node("box").x;
  EXPECT_GT(moved, 20.0f);
  EXPECT_LE(moved, 60.0f);
  EXPECT_GE(ops_of(p), 2u) << "one operation per frame with a change";
  {
    hub::Locked h = p.h();
    for (const ops::Op& op : h->outbox) EXPECT_NE(op.get_if<ops::UpsertNodes>(), nullptr);
  }
  ASSERT_EQ(p.undo_steps(), 1u);
  // The shared key, made from the node's id, is what lets the many operations of one drag merge
  // into a single undo step. That step takes x back to 20 and not to the position one frame
  // earlier.
  EXPECT_EQ(p.app().history.undo.back().key, "panel:box");
  {
    hub::Locked h = p.h();
    p.app().undo(*h, false);
  }
  EXPECT_EQ(p.node("box").x, 20.0f);
}

TEST(Inspector, OpacityTypedAsPercent) {
  model::Node thin = editor::node("thin", NodeKind::Rect, "board", 0, 0, 10, 10);
  thin.style.opacity = 0.333f;
  Panel p(studio({thin}));
  p.select({"thin"});
  p.frames(2);
  // The field shows 33, but drawing it must not store 0.33 in place of 0.333. Only typing changes
  // the value, and 50 percent becomes 0.5.
  EXPECT_EQ(p.node("thin").style.opacity, 0.333f);
  p.type_number("%", "50");
  EXPECT_EQ(p.node("thin").style.opacity, 0.5f);
  EXPECT_EQ(p.undo_steps(), 1u) << "the keystrokes of one field are one step";
}

TEST(Inspector, LettersAndHugeNumbersInANumberField) {
  Panel p(studio());
  p.select({"box"});
  p.type_number("Y", "abc");
  EXPECT_EQ(p.node("box").y, 20.0f);
  EXPECT_EQ(ops_of(p), 0u) << "letters send nothing";
  // 1e30 still fits in a float, while the 9e99 typed below is beyond its range. Both must end at
  // the limit of 100000 and not as infinity.
  p.type_number("Y", "1e30");
  EXPECT_EQ(p.node("box").y, 100000.0f) << "clamped to the field's range";
  p.type_number("X", "9e99");
  EXPECT_EQ(p.node("box").x, 100000.0f);
  p.type_number("X", "-");
  EXPECT_EQ(p.node("box").x, 100000.0f) << "a sign alone is no number yet";
}

TEST(Inspector, TypingAWidthClearsNothingElseAndAddingAStrokeIsOneOperation) {
  Panel p(studio());
  p.select({"box"});
  p.type_number("W", "300");
  EXPECT_EQ(p.node("box").w, 300.0f);
  EXPECT_FALSE(p.node("box").style.fill_width);
  // Typing the width has already sent operations, so the stroke is measured against this count.
  // Its colour and its width of 1 must travel in the same operation, or one click would count as
  // two changes.
  const size_t before = ops_of(p);
  p.click_on("+STROKE");
  const model::Node box = p.node("box");
  EXPECT_EQ(box.style.stroke, "#4c8dff");
  EXPECT_EQ(box.style.stroke_width, 1.0f);
  EXPECT_EQ(ops_of(p), before + 1);
  EXPECT_FALSE(p.shows("+STROKE")) << "no add button while there is a stroke";
  // Removing the fill leaves no value at all, and that brings the add button back.
  p.click_on("remove:Fill");
  EXPECT_FALSE(p.node("box").style.fill.has_value());
  EXPECT_TRUE(p.shows("+FILL"));
}

TEST(Inspector, HexFieldCommitsWhenItLetsGo) {
  Panel p(studio());
  p.select({"box"});
  // A finished colour is stored in lower case with a leading #, which is added if it was left out,
  // as in the last input. Three and eight digits are accepted; five digits, or letters that are
  // not hex, leave the stored colour alone and send nothing.
  p.type_into("hex:Fill", "#ABC");
  EXPECT_EQ(p.node("box").style.fill, "#abc");
  const size_t before = ops_of(p);
  p.type_into("hex:Fill", "12345");
  p.type_into("hex:Fill", "#11223344zz");
  EXPECT_EQ(p.node("box").style.fill, "#abc");
  EXPECT_EQ(ops_of(p), before) << "no colour, no operation";
  p.type_into("hex:Fill", "80ff00aa");
  EXPECT_EQ(p.node("box").style.fill, "#80ff00aa");
}

TEST(Inspector, TextNodeShowsItsWeightFaceAndNoFill) {
  model::Node t = editor::text("mid", "board", 0, 0);
  // 450 is the lowest weight named Medium. A text node has a text colour in place of a fill, so
  // neither the fill field nor its add button may appear.
  t.style.font_weight = 450;
  Panel p(studio({t}));
  p.select({"mid"});
  EXPECT_TRUE(p.shows("weight:Medium"));
  EXPECT_FALSE(p.shows("+FILL"));
  EXPECT_FALSE(p.shows("hex:Fill"));
  EXPECT_TRUE(p.shows("hex:Text colour"));
  EXPECT_EQ(ops_of(p), 0u);
}

TEST(Inspector, SeveralNodesDeleteIsOneOperation) {
  Panel p(studio());
  // The id "gone" belongs to no node in the file, yet the operation carries the selection as it
  // stands, with that id included.
  p.select({"box", "label", "stack", "gone"});
  ASSERT_TRUE(p.shows("Delete"));
  EXPECT_FALSE(p.shows("X")) << "no property editing for several nodes";
  p.click_on("Delete");
  EXPECT_TRUE(p.selection().empty());
  ASSERT_EQ(ops_of(p), 1u);
  hub::Locked h = p.h();
  const auto* del = h->outbox.back().get_if<ops::DeleteNodes>();
  ASSERT_NE(del, nullptr);
  EXPECT_EQ(del->ids, (std::vector<std::string>{"box", "label", "stack", "gone"}));
}

TEST(Inspector, ToFrontAndToBackReorderWithoutAKey) {
  Panel p(studio());
  p.select({"box"});
  p.click_on("To front");
  {
    hub::Locked h = p.h();
    ASSERT_EQ(h->outbox.size(), 1u);
    const auto* r = h->outbox.back().get_if<ops::ReorderNode>();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->id, "box");
    EXPECT_TRUE(r->to_front);
    // The children are listed from back to front, so the node moved to the front is the last one.
    // After "To back" it is the first.
    const auto kids = h->workspace.file("F1")->children("board");
    EXPECT_EQ(kids.back()->id, "box");
  }
  ASSERT_EQ(p.undo_steps(), 1u);
  // Reordering leaves an undo step without a key, whereas field edits use one to merge.
  EXPECT_FALSE(p.app().history.undo.back().key.has_value());
  p.click_on("To back");
  hub::Locked h = p.h();
  EXPECT_FALSE(h->outbox.back().get_if<ops::ReorderNode>()->to_front);
  EXPECT_EQ(h->workspace.file("F1")->children("board").front()->id, "box");
}

TEST(Inspector, OneExistingIdOfTwoShowsTheOneNodeView) {
  Panel p(studio());
  // Ids without a node are ignored when choosing the view, so one existing node out of two
  // selected ids still gets the full set of fields.
  p.select({"gone", "box"});
  EXPECT_TRUE(p.shows("X"));
}

TEST(Inspector, NothingIsSentWhenTheFileIsNotEditable) {
  model::Node odd = editor::node("odd", NodeKind::Rect, "board", 10, 10, 0.5f, 10);
  Panel viewer(studio({odd}), "U2");
  // Kept for comparison, because both drawing the odd width of 0.5 and dragging the X field must
  // leave a viewer's node as it was.
  const model::Node stored = viewer.node("odd");
  viewer.select({"odd"});
  const ImVec2 at = viewer.centre("X");
  viewer.drag(at, ImVec2(at.x + 40.0f, at.y));
  viewer.show();
  EXPECT_FALSE(viewer.shows("+STROKE")) << "no add buttons for a viewer";
  EXPECT_EQ(viewer.node("odd"), stored);
  EXPECT_EQ(viewer.outbox(), 0u);

  Panel owner(studio());
  // An owner who previews the file as someone else loses the right to edit for that time. The
  // greyed button does nothing, while the Delete key, which reaches the app without a button,
  // answers with a message.
  owner.app().preview = "U3";
  owner.select({"box", "label"});
  owner.click_on("Delete");
  EXPECT_EQ(owner.outbox(), 0u) << "the buttons are disabled while previewing";
  owner.key(Panel::kDelete);
  EXPECT_EQ(owner.toast(), "Preview mode – switch back to yourself to make changes");
  EXPECT_EQ(owner.outbox(), 0u);
  EXPECT_TRUE(owner.has("box"));
}

TEST(Inspector, FileSectionRenamesAndSelectsArtboards) {
  Panel p(studio());
  ASSERT_TRUE(p.shows("file-name"));
  EXPECT_TRUE(p.shows("artboard:Board"));
  // Uses the blank-name rule through the real field: spaces only send nothing, and the name typed
  // next is stored with the spaces around it.
  p.type_into("file-name", "   ");
  EXPECT_EQ(p.outbox(), 0u);
  p.type_into("file-name", "  Home  ");
  {
    hub::Locked h = p.h();
    EXPECT_EQ(h->workspace.file("F1")->name, "  Home  ");
  }
  p.click_on("Copy whole file as HTML");
  EXPECT_EQ(p.toast(), "HTML copied");
  EXPECT_NE(p.ui.fake.clipboard_text.find("<"), std::string::npos);
  p.click_on("artboard:Board");
  EXPECT_EQ(p.selection(), std::vector<std::string>{"board"});
}

// The file section reads a copy of the file kept from frame to frame: an edit, its undo and a
// workspace put in place whole (as a team server's view is, at the same version) all show.
TEST(Inspector, TheFileSectionFollowsEditsUndoAndAWorkspacePutInPlace) {
  Panel p(studio());
  ASSERT_TRUE(p.shows("artboard:Board"));
  model::Node board = p.node("board");
  board.name = "Hero";
  // The edit goes through the app's own submit path and not straight into the workspace, so there
  // is a step for the undo below to take back.
  p.app().submit_merging(*p.h(), ops::UpsertNodes{"F1", {board}}, std::nullopt);
  p.show();
  EXPECT_TRUE(p.shows("artboard:Hero"));
  EXPECT_FALSE(p.shows("artboard:Board"));
  p.app().undo(*p.h(), false);
  p.show();
  EXPECT_TRUE(p.shows("artboard:Board"));
  {
    hub::Locked h = p.h();
    model::Workspace view = h->workspace;
    view.files.front().node_mut("board")->name = "Served";
    // The version is the same before and after the swap, so it cannot tell the panel that its copy
    // is out of date.
    ASSERT_EQ(view.file("F1")->version, h->workspace.file("F1")->version);
    h->workspace = std::move(view);
    // The fresh serial marks the workspace as replaced. Code that puts a whole workspace in place
    // has to set it as well, or the panel could go on showing the old artboard name.
    h->serial = hub::fresh_serial();
  }
  p.show();
  EXPECT_TRUE(p.shows("artboard:Served"));
}

}  // namespace

namespace {

TEST(Inspector, ACanvasRequestFocusesTheTextFieldOfItsNodeOnly) {
  model::Node other = editor::text("other", "board", 0, 40);
  Panel p(studio({other}));
  // The request names a node and waits until that node is the one shown. Selecting "label" must
  // neither use it up nor give the keyboard to the wrong field.
  p.app().focus_text = "other";
  p.select({"label"});
  EXPECT_EQ(p.app().focus_text, "other") << "a request for another node stays";
  EXPECT_FALSE(p.app().keyboard_taken());
  // Now the request matches the selection. It is cleared once served, and the key typed next lands
  // at the end of "Hello", so the cursor is placed after the existing text.
  p.app().focus_text = "label";
  p.show();
  p.show();
  EXPECT_FALSE(p.app().focus_text.has_value());
  EXPECT_TRUE(p.app().keyboard_taken()) << "the text field has the keys";
  p.type("!");
  EXPECT_EQ(p.node("label").text, "Hello!");
  EXPECT_EQ(p.outbox(), 1u);
}

TEST(Inspector, TheFirstEditMovesNoField) {
  Panel p(studio());
  p.select({"box"});
  ASSERT_TRUE(p.node("box").updated_by.empty());
  const char* fields[] = {"X", "W", "%", "hex:Fill", "Visible", "Delete"};
  std::vector<float> before;
  // Records the top edge of each field before the first edit. That edit fills in updated_by, and
  // the fields must stay where they are, or they would shift under the pointer while someone is
  // working.
  for (const char* f : fields) before.push_back(p.where(f).value_or(app::Rect{}).y0);
  p.type_number("X", "42");
  ASSERT_FALSE(p.node("box").updated_by.empty()) << "the edit names its author";
  p.show();
  for (size_t i = 0; i < std::size(fields); ++i)
    EXPECT_EQ(p.where(fields[i]).value_or(app::Rect{}).y0, before[i]) << fields[i];
}

TEST(Inspector, AViewersDoubleClickLeavesTheGreyedTextFieldWithoutTheKeys) {
  Panel p(studio(), "U2");  // Ben may only view
  p.frames(20);
  const ImVec2 on_label = p.at(25, 105);
  // A double click on a text layer asks for its text field to be focused. A viewer's field is
  // greyed, so the request has to be dropped; if it kept the keyboard, shortcuts such as H would
  // stop working.
  p.double_click(on_label);
  p.frames(3);
  EXPECT_EQ(p.selection(), std::vector<std::string>{"label"});
  EXPECT_FALSE(p.app().focus_text.has_value()) << "the request is done with";
  EXPECT_FALSE(p.app().keyboard_taken()) << "a greyed field has the keys";
  p.type("xyz");
  EXPECT_EQ(p.node("label").text, "Hello");
  // The canvas still has its keys: H picks the hand.
  p.key('H');
  EXPECT_EQ(p.app().tool, app::Tool::Hand);
  EXPECT_EQ(p.outbox(), 0u);
}

TEST(DesignRules, AnEllipseKeepsItsRadiusFieldDisabled) {
  model::Workspace ws = studio({editor::node("oval", NodeKind::Ellipse, "board", 0, 0, 10, 10)});
  const model::File& f = ws.files.front();
  // An ellipse has no corners to round, so the field is disabled, while the rectangle beside it
  // keeps its own enabled.
  EXPECT_FALSE(panels::controls(f, *f.node("oval")).radius_enabled);
  EXPECT_TRUE(panels::controls(f, *f.node("box")).radius_enabled);
}

}  // namespace

namespace {

TEST(Inspector, AnEditOfANodeAnAgentWorksOnWarnsAndStillGoesOut) {
  Panel p(studio());
  {
    hub::Locked h = p.h();
    model::Presence agent;
    agent.user_id = "agent:k1";
    agent.name = "Claude";
    agent.color = "#4c8dff";
    agent.file_id = "F1";
    agent.is_agent = true;
    agent.seen = util::now();
    agent.working_on = {"box"};
    h->workspace.presence.push_back(std::move(agent));
  }
  p.select({"box"});
  // Selecting the layer must not warn, although the agent is already working on it. The message
  // comes with the edit.
  EXPECT_TRUE(p.toast().empty()) << "looking warns of nothing";
  p.click_on("+STROKE");
  EXPECT_EQ(p.toast(), "Claude is working on this layer – your edits there may be overwritten");
  // The warning does not hold the edit back: the stroke is stored and one operation goes out.
  EXPECT_EQ(p.node("box").style.stroke, "#4c8dff");
  EXPECT_EQ(p.outbox(), 1u);
}

}  // namespace
