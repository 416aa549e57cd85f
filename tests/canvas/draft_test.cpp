// The comment draft on the canvas: typing into it, its buttons, Escape, and a draft whose
// point leaves the view.
#include <imgui.h>
#include <imgui_internal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>


#include "canvas/editor.h"

namespace {

using editor::Editor;
using editor::node;
using model::NodeKind;

ImGuiWindow* draft_window() { return ImGui::FindWindowByName("##comment-draft"); }

// Whether the draft's window was drawn in the last frame.
bool shown() {
  ImGuiWindow* w = draft_window();
  return w && w->Active;
}

// The screen points of the draft's "Cancel" and "Comment" buttons, the one row below its field.
ImVec2 cancel_button() {
  ImGuiWindow* w = draft_window();
  return ImVec2(w->DC.CursorStartPos.x + 6.0f, w->DC.CursorPosPrevLine.y + 6.0f);
}
ImVec2 comment_button() {
  ImGuiWindow* w = draft_window();
  return ImVec2(w->DC.CursorPosPrevLine.x - 6.0f, w->DC.CursorPosPrevLine.y + 6.0f);
}

struct Drafting : ::testing::Test {
  Editor e{editor::team({node("board", NodeKind::Artboard, {}, 0, 0, 400, 300)})};
  void SetUp() override {
    e.app().tool = app::Tool::Comment;
    e.click(e.at(40, 30));
    ASSERT_TRUE(e.app().comment_draft.has_value());
  }
  size_t comments() { return e.h()->workspace.file("F1")->comments.size(); }
  void click_at(ImVec2 p) {
    e.press(p);
    e.release();
  }
};

TEST_F(Drafting, TheFieldKeepsTheKeyboard) {
  ASSERT_TRUE(shown());
  const ImGuiID field = ImGui::GetIDWithSeed("##draft-text", nullptr, draft_window()->ID);
  EXPECT_EQ(ImGui::GetActiveID(), field);
  e.type("Looks \u0101 good");
  EXPECT_EQ(e.app().comment_draft->text, "Looks \u0101 good");
  // A press on the draft's window that is not on the field gives the keyboard back to it.
  click_at(ImVec2(draft_window()->Pos.x + 2.0f, draft_window()->Pos.y + 2.0f));
  e.frame();
  EXPECT_EQ(ImGui::GetActiveID(), field);
}

TEST_F(Drafting, OnlySpacesCannotBePosted) {
  e.type("   \n ");
  click_at(comment_button());
  EXPECT_TRUE(e.app().comment_draft.has_value());
  EXPECT_EQ(comments(), 0u);
}

TEST_F(Drafting, PostingTrimsAndShowsTheComments) {
  e.type("  Move this up\n ");
  click_at(comment_button());
  EXPECT_FALSE(e.app().comment_draft.has_value());
  ASSERT_EQ(comments(), 1u);
  EXPECT_EQ(e.h()->workspace.file("F1")->comments[0].text, "Move this up");
  EXPECT_EQ(e.app().panel_tab, app::PanelTab::Comments);
  EXPECT_EQ(e.app().tool, app::Tool::Select);
}

// The opaque colours drawn across the right part of the "Comment" button: its fill and its
// label.
std::set<ImU32> comment_button_colors() {
  ImGuiWindow* w = draft_window();
  const ImVec2 p = comment_button();
  const float top = w->DC.CursorPosPrevLine.y, bottom = top + ImGui::GetFrameHeight();
  std::set<ImU32> out;
  for (const ImDrawVert& v : w->DrawList->VtxBuffer)
    if (v.pos.x >= p.x - 40.0f && v.pos.x <= p.x + 6.0f && v.pos.y >= top && v.pos.y <= bottom &&
        (v.col >> IM_COL32_A_SHIFT) == 0xff)
      out.insert(v.col);
  return out;
}

// The contrast ratio of two colours, 1 to 21, by their relative luminance.
double contrast(ImU32 a, ImU32 b) {
  auto luminance = [](ImU32 c) {
    auto channel = [&](int shift) {
      const double v = static_cast<double>((c >> shift) & 0xff) / 255.0;
      return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(IM_COL32_R_SHIFT) + 0.7152 * channel(IM_COL32_G_SHIFT) + 0.0722 * channel(IM_COL32_B_SHIFT);
  };
  const double x = luminance(a), y = luminance(b);
  return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

TEST_F(Drafting, TheCommentButtonReadsInBothAppearances) {
  e.type("Move this up");
  for (const bool dark : {true, false}) {
    e.app().choose_theme(dark ? 1 : 0);
    e.frames(2);
    const std::set<ImU32> colors = comment_button_colors();
    ASSERT_EQ(colors.size(), 2u) << (dark ? "dark" : "light") << ": the fill and the label";
    EXPECT_GE(contrast(*colors.begin(), *colors.rbegin()), 4.5) << (dark ? "dark" : "light");
  }
  e.app().choose_theme(1);
}

TEST_F(Drafting, ARefusedCommentKeepsWhatWasTyped) {
  e.type("Move this up");
  // The person lost the right to comment while typing.
  e.h()->workspace.teams[0].members[0].role = model::Role::Viewer;
  click_at(comment_button());
  EXPECT_EQ(e.toast(), "You can't comment on this file");
  EXPECT_EQ(comments(), 0u);
  ASSERT_TRUE(e.app().comment_draft.has_value());
  EXPECT_EQ(e.app().comment_draft->text, "Move this up");
  EXPECT_EQ(e.app().tool, app::Tool::Comment);
  // Once the right is back, the same draft goes in.
  e.h()->workspace.teams[0].members[0].role = model::Role::Owner;
  e.frame();
  click_at(comment_button());
  EXPECT_FALSE(e.app().comment_draft.has_value());
  ASSERT_EQ(comments(), 1u);
  EXPECT_EQ(e.h()->workspace.file("F1")->comments[0].text, "Move this up");
}

TEST_F(Drafting, CancelAndEscapeDropTheDraft) {
  e.type("never mind");
  click_at(cancel_button());
  EXPECT_FALSE(e.app().comment_draft.has_value());
  e.app().tool = app::Tool::Comment;
  e.click(e.at(50, 30));
  ASSERT_TRUE(e.app().comment_draft.has_value());
  e.type("nor this");
  e.h()->selection = {"board"};
  e.key(Editor::kEscape);
  EXPECT_FALSE(e.app().comment_draft.has_value());
  EXPECT_EQ(comments(), 0u);
  EXPECT_EQ(e.selection(), std::vector<std::string>{"board"}) << "Escape went to the draft only";
  // Now that no field has the keys, Escape is the editor's.
  e.key(Editor::kEscape);
  EXPECT_TRUE(e.selection().empty());
  EXPECT_EQ(e.app().tool, app::Tool::Select);
}

TEST_F(Drafting, HiddenWhileItsPointIsOffTheView) {
  e.type("keep me");
  ASSERT_TRUE(shown());
  const auto pan = e.app().pan;
  e.app().pan = {pan.first - 2000.0f, pan.second};
  e.frames(2);
  EXPECT_FALSE(shown());
  ASSERT_TRUE(e.app().comment_draft.has_value());
  e.app().pan = pan;
  e.frames(2);
  EXPECT_TRUE(shown());
  EXPECT_EQ(e.app().comment_draft->text, "keep me");
}

}  // namespace
