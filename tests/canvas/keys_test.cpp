// The editor's keyboard commands: each key's effect on the hub and the undo history, copy and
// paste of layers through the short reference, and the keys left alone while a text field
// has them.
#include <gtest/gtest.h>

#include "canvas/editor.h"
#include "reference.h"
#include "util/clock.h"

namespace {

using editor::Editor;
using editor::node;
using model::NodeKind;

// An artboard with a rectangle and a text on page A.
model::Workspace board() {
  return editor::team({node("ab", NodeKind::Artboard, {}, 0, 0, 400, 300), node("r", NodeKind::Rect, "ab", 10, 10, 50, 50),
                       editor::text("t", "ab", 100, 100), node("fr", NodeKind::Frame, "ab", 200, 10, 60, 60)});
}

size_t node_count(Editor& e) { return e.h()->workspace.file("F1")->nodes.size(); }

TEST(Keys, ToolKeysWhateverTheModifiersAndRights) {
  struct Case {
    int key;
    Editor::Mods mods;
    app::Tool want;
  };
  const Case cases[] = {
      {'V', {}, app::Tool::Select},      {'A', {}, app::Tool::Artboard},        {'F', {}, app::Tool::Frame},
      {'R', {}, app::Tool::Rectangle},   {'O', {}, app::Tool::Ellipse},         {'T', {}, app::Tool::Text},
      {'C', {}, app::Tool::Comment},     {'H', {}, app::Tool::Hand},            {'R', Editor::kShift, app::Tool::Rectangle},
      {'T', {false, false, false, true}, app::Tool::Text},
  };
  // Ben may only view the file: the keys still choose the tools.
  for (const char* me : {"U1", "U2"}) {
    Editor e(board(), me);
    for (const Case& c : cases) {
      e.app().tool = app::Tool::Hand == c.want ? app::Tool::Select : app::Tool::Hand;
      e.key(c.key, c.mods);
      EXPECT_EQ(e.app().tool, c.want) << me << " key " << static_cast<char>(c.key);
    }
    // With Command the letters are commands, not tools.
    e.app().tool = app::Tool::Select;
    e.key('R', Editor::kCtrl);
    EXPECT_EQ(e.app().tool, app::Tool::Select);
    // Pressed in one frame, the one later in the table wins.
    e.keys({'H', 'A'});
    EXPECT_EQ(e.app().tool, app::Tool::Hand);
  }
}

TEST(Keys, CommandKeysOnTheHubAndTheHistory) {
  Editor e(board());
  e.h()->selection = {"r"};
  e.key(Editor::kDelete);
  EXPECT_FALSE(e.has("r"));
  EXPECT_TRUE(e.selection().empty());
  EXPECT_EQ(e.app().history.undo.size(), 1u);
  e.key('Z', Editor::kCtrl);
  EXPECT_TRUE(e.has("r"));
  EXPECT_EQ(e.app().history.redo.size(), 1u);
  e.key('Z', Editor::kCtrlShift);
  EXPECT_FALSE(e.has("r"));
  e.key('Z', Editor::kSuper);  // Super counts as Command
  EXPECT_TRUE(e.has("r"));
  e.key('Y', Editor::kCtrl);
  EXPECT_FALSE(e.has("r"));
  e.key('Z', Editor::kCtrl);
  ASSERT_TRUE(e.has("r"));

  // Backspace deletes too; Z alone does not undo.
  e.h()->selection = {"fr"};
  e.key(Editor::kBackspace);
  EXPECT_FALSE(e.has("fr"));
  e.key('Z');
  EXPECT_FALSE(e.has("fr"));
  e.key('Z', Editor::kCtrl);
  EXPECT_TRUE(e.has("fr"));

  // Command+D duplicates the selection as one step and selects the copy.
  const size_t before = node_count(e);
  const size_t steps = e.app().history.undo.size();
  e.h()->selection = {"r"};
  e.key('D', Editor::kCtrl);
  EXPECT_EQ(node_count(e), before + 1);
  ASSERT_EQ(e.selection().size(), 1u);
  EXPECT_NE(e.selection().front(), "r");
  EXPECT_EQ(e.node(e.selection().front()).name, "r copy");
  EXPECT_EQ(e.app().history.undo.size(), steps + 1);
  // D alone duplicates nothing.
  e.key('D');
  EXPECT_EQ(node_count(e), before + 1);

  // Command+0 fits the page at the next canvas frame; 0 alone does nothing.
  e.app().fit_pending = false;
  e.app().zoom = 3.0f;
  e.key('0');
  EXPECT_EQ(e.app().zoom, 3.0f);
  e.key('0', Editor::kCtrl);
  EXPECT_NE(e.app().zoom, 3.0f);
  EXPECT_FALSE(e.app().fit_pending) << "the canvas fitted the page";
}

TEST(Keys, ArrowsNudgeAndMergeIntoOneStep) {
  Editor e(board());
  // The steps' clock stands still: the presses fall within one second however slow the frames.
  util::set_clock_ms(7'000'000);
  e.h()->selection = {"r"};
  const size_t steps = e.app().history.undo.size();
  e.key(Editor::kLeft, Editor::kShift);
  e.key(Editor::kLeft, Editor::kShift);
  e.key(Editor::kDown);
  EXPECT_EQ(e.node("r").x, -10.0f);
  EXPECT_EQ(e.node("r").y, 11.0f);
  e.keys({Editor::kRight, Editor::kUp});
  EXPECT_EQ(e.node("r").x, -9.0f);
  EXPECT_EQ(e.node("r").y, 10.0f);
  EXPECT_EQ(e.app().history.undo.size(), steps + 1) << "presses within a second are one step";
  e.key('Z', Editor::kCtrl);
  util::set_clock_ms(std::nullopt);
  EXPECT_EQ(e.node("r").x, 10.0f);
  EXPECT_EQ(e.node("r").y, 10.0f);
}

TEST(Keys, EscapeEmptiesSelectionDraftAndTool) {
  Editor e(board());
  e.h()->selection = {"r", "t"};
  e.app().tool = app::Tool::Hand;
  e.key(Editor::kEscape);
  EXPECT_TRUE(e.selection().empty());
  EXPECT_EQ(e.app().tool, app::Tool::Select);
}

TEST(Keys, EnterEditsTheOneSelectedText) {
  Editor e(board());
  // Two nodes, or a frame: nothing starts.
  for (std::vector<std::string> sel : {std::vector<std::string>{"t", "r"}, std::vector<std::string>{"fr"}}) {
    e.h()->selection = sel;
    e.key(Editor::kEnter);
    EXPECT_FALSE(e.app().inline_text.has_value());
  }
  // With a modifier it is not the command.
  e.h()->selection = {"t"};
  e.key(Editor::kEnter, Editor::kShift);
  EXPECT_FALSE(e.app().inline_text.has_value());
  // The press that starts the edit is taken: the editor, running in the same frame, does not
  // see it and end the edit at once.
  e.key(Editor::kEnter);
  ASSERT_TRUE(e.app().inline_text.has_value());
  EXPECT_EQ(e.app().inline_text->node, "t");
  // While it runs, the keys belong to it: Delete removes no node.
  e.key(Editor::kDelete);
  EXPECT_TRUE(e.has("t"));
  EXPECT_TRUE(e.has("ab"));
}

TEST(Keys, CopyAndPasteLayers) {
  Editor e(board());
  e.h()->selection = {"r", "fr"};
  e.key('C', Editor::kCtrl);
  EXPECT_EQ(e.ui.fake.clipboard_text, "Tarvo Canvas \u00b7 Node IDs: r, fr\nFile: F1\n");
  EXPECT_EQ(e.app().tool, app::Tool::Select) << "C with Command copies and picks no tool";
  const size_t before = node_count(e);
  const size_t steps = e.app().history.undo.size();
  const size_t sent = e.outbox();
  e.key('V', Editor::kCtrl);
  EXPECT_EQ(node_count(e), before + 2);
  EXPECT_EQ(e.app().history.undo.size(), steps + 1);
  EXPECT_EQ(e.outbox(), sent + 1) << "one operation";
  const std::vector<std::string> pasted = e.selection();
  ASSERT_EQ(pasted.size(), 2u);
  for (const std::string& id : pasted) {
    EXPECT_TRUE(id != "r" && id != "fr");
    EXPECT_TRUE(e.has(id));
  }
  e.key('Z', Editor::kCtrl);
  EXPECT_EQ(node_count(e), before);

  // Nothing selected: the page's reference, which pastes nothing.
  e.h()->selection.clear();
  e.key('C', Editor::kCtrl);
  EXPECT_NE(e.ui.fake.clipboard_text.find("Page ID: PA"), std::string::npos);
  e.key('V', Editor::kCtrl);
  EXPECT_EQ(node_count(e), before);

  // Plain text on the canvas is ignored.
  e.ui.fake.clipboard_text = "hello there";
  e.key('V', Editor::kCtrl);
  EXPECT_EQ(node_count(e), before);
  EXPECT_EQ(e.toast(), "Page copied for Claude – paste it into the chat");
}

TEST(Keys, PasteRefusals) {
  // F2 belongs to a team Ann is not in.
  model::Workspace ws = board();
  ws.teams.push_back({"T2", "Other", {{"U3", model::Role::Owner}}});
  ws.projects.push_back({"PR2", "T2", "Secret", false, "U3", {}});
  model::File secret = ws.files.front();
  secret.id = "F2";
  secret.project_id = "PR2";
  ws.files.push_back(secret);
  struct Case {
    const char* what;
    const char* me;
    const char* clip;
    bool preview;
    const char* toast;
  };
  const Case cases[] = {
      {"a file Ann cannot see", "U1", "Tarvo Canvas \u00b7 Node IDs: r\nFile: F2\n", false,
       "The copied layers are in a file you can't open"},
      {"a file that is gone", "U1", "Tarvo Canvas \u00b7 Node IDs: r\nFile: F9\n", false,
       "The copied layers are in a file you can't open"},
      {"Ben may only view", "U2", "Tarvo Canvas \u00b7 Node IDs: r\nFile: F1\n", false, "You can only view this file"},
      {"previewing another member", "U1", "Tarvo Canvas \u00b7 Node IDs: r\nFile: F1\n", true,
       "You can only view this file"},
      {"nodes that are gone", "U1", "Tarvo Canvas \u00b7 Node IDs: nope\nFile: F1\n", false, "Nothing to paste"},
  };
  for (const Case& c : cases) {
    Editor e(ws, c.me);
    if (c.preview) e.app().preview = "U3";
    const size_t before = node_count(e);
    e.ui.fake.clipboard_text = c.clip;
    e.key('V', Editor::kCtrl);
    EXPECT_EQ(e.toast(), c.toast) << c.what;
    EXPECT_EQ(node_count(e), before) << c.what;
    EXPECT_TRUE(e.app().history.undo.empty()) << c.what;
  }
}

TEST(Keys, PreviewUndoDoesNothingAndDeleteOnlyEmptiesTheSelection) {
  Editor e(board());
  e.h()->selection = {"r"};
  e.key(Editor::kDelete);
  ASSERT_FALSE(e.has("r"));
  e.app().preview = "U3";
  e.key('Z', Editor::kCtrl);
  EXPECT_FALSE(e.has("r"));
  e.h()->selection = {"fr"};
  e.key(Editor::kDelete);
  EXPECT_TRUE(e.has("fr"));
  EXPECT_TRUE(e.selection().empty());
  EXPECT_EQ(e.toast(), "Preview mode – switch back to yourself to make changes");
}

TEST(Keys, AFieldWithTheKeysKeepsThem) {
  Editor e(board());
  e.h()->selection = {"r"};
  e.app().tool = app::Tool::Comment;
  e.click(e.at(300, 250));
  ASSERT_TRUE(e.app().comment_draft.has_value());
  e.frames(2);  // the draft's field takes the keys
  e.h()->selection = {"r"};
  // V types a "v" into the draft and keeps the tool; Delete edits the draft, not the layers.
  ImGui::GetIO().KeysDown['V'] = true;
  e.type("v");
  ImGui::GetIO().KeysDown['V'] = false;
  e.frame();
  EXPECT_EQ(e.app().tool, app::Tool::Comment);
  EXPECT_EQ(e.app().comment_draft->text, "v");
  e.key(Editor::kBackspace);
  EXPECT_EQ(e.app().comment_draft->text, "");
  EXPECT_TRUE(e.has("r"));
  EXPECT_EQ(e.selection(), std::vector<std::string>{"r"});
}

TEST(Keys, NothingOnTheDashboard) {
  Editor e(board());
  e.app().home = true;
  e.h()->selection = {"r"};
  e.key(Editor::kDelete);
  e.key('H');
  EXPECT_TRUE(e.has("r"));
  EXPECT_EQ(e.app().tool, app::Tool::Select);
}

}  // namespace
