// The left panel driven through whole frames of the headless window: clicks, Shift-clicks,
// double clicks, menus, typing and drags on the page list and the layer tree.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <string>
#include <vector>

#include "canvas/editor.h"
#include "panels/pages.h"

namespace {

using editor::Editor;
using K = model::NodeKind;

// The top-left corner of the window whose name holds `part` (a child window's name holds its
// parent's and its own).
ImVec2 window_at(const char* part) {
  for (ImGuiWindow* w : GImGui->Windows)
    if (w->Active && std::strstr(w->Name, part)) return w->Pos;
  ADD_FAILURE() << "no window " << part;
  return ImVec2(-100.0f, -100.0f);
}

// The window of the innermost open popup or menu.
ImGuiWindow* popup() {
  ImGuiContext& g = *GImGui;
  return g.OpenPopupStack.empty() ? nullptr : g.OpenPopupStack.back().Window;
}

// The middle of entry k of the open menu (entries are one line each, separators aside).
ImVec2 menu_entry(int k) {
  ImGuiWindow* w = popup();
  if (!w) {
    ADD_FAILURE() << "no menu open";
    return ImVec2(-100.0f, -100.0f);
  }
  const ImGuiStyle& s = ImGui::GetStyle();
  return ImVec2(w->Pos.x + s.WindowPadding.x + 20.0f,
                w->Pos.y + s.WindowPadding.y + static_cast<float>(k) * (w->FontWindowScale * GImGui->FontSize + s.ItemSpacing.y) +
                    GImGui->FontSize * 0.5f);
}

// The middle of page row i (rows of 30 points, dividers none in these files).
ImVec2 page_row(int i) {
  const ImVec2 at = window_at("##pages");
  return ImVec2(at.x + 60.0f, at.y + 30.0f * static_cast<float>(i) + 15.0f);
}

ImVec2 layer_row(int i) {
  const ImVec2 at = window_at("##layers");
  return ImVec2(at.x + 100.0f, at.y + 26.0f * static_cast<float>(i) + 13.0f);
}

std::vector<model::Page> pages_of(Editor& e) { return e.h()->workspace.file("F1")->pages; }

std::vector<std::string> page_names(Editor& e) {
  std::vector<std::string> out;
  for (const model::Page& p : pages_of(e)) out.push_back(p.divider ? "-" : p.name);
  return out;
}

uint64_t version(Editor& e) { return e.h()->workspace.file("F1")->version; }

model::Workspace layered() {
  auto n = [](std::string id, K kind, std::optional<std::string> parent) {
    return editor::node(std::move(id), kind, std::move(parent), 10, 10, 50, 50);
  };
  model::Node hidden = n("R2", K::Rect, "A1");
  hidden.visible = false;
  return editor::team({editor::node("A1", K::Artboard, std::nullopt, 0, 0, 400, 300), n("F1", K::Frame, "A1"),
                       n("E1", K::Ellipse, "F1"), hidden, editor::node("A2", K::Artboard, std::nullopt, 500, 0, 200, 200)},
                      {editor::node("B1", K::Artboard, std::nullopt, 0, 0, 100, 100)});
}

TEST(LeftPanel, ClickingAPageShowsItAndTheHubKnows) {
  Editor e(layered());
  e.frames(2);
  ASSERT_EQ(e.app().page, "PA");
  e.h()->selection = {"A1"};
  e.click(page_row(1));
  EXPECT_EQ(e.app().page, "PB");
  EXPECT_EQ(e.h()->open_page, "PB");
  EXPECT_TRUE(e.h()->selection.empty());
  // The layer tree follows the page.
  e.click(layer_row(0));
  EXPECT_EQ(e.selection(), std::vector<std::string>{"B1"});
}

TEST(LeftPanel, LayerRowsSelectWithShift) {
  Editor e(layered());
  e.frames(2);
  // Rows: A2, A1, R2, F1, E1.
  e.app().panel_tab = app::PanelTab::Share;
  e.click(layer_row(3));
  EXPECT_EQ(e.selection(), std::vector<std::string>{"F1"});
  EXPECT_EQ(e.app().panel_tab, app::PanelTab::Design);
  e.shift(true);
  e.click(layer_row(0));
  EXPECT_EQ(e.selection(), (std::vector<std::string>{"F1", "A2"}));
  e.click(layer_row(4));
  EXPECT_EQ(e.selection(), (std::vector<std::string>{"F1", "A2", "E1"}));
  e.click(layer_row(3));
  EXPECT_EQ(e.selection(), (std::vector<std::string>{"A2", "E1"}));
  e.shift(false);
  e.click(layer_row(2));
  EXPECT_EQ(e.selection(), std::vector<std::string>{"R2"});
}

// The rows are kept from frame to frame: a deletion, its undo and a workspace put in place
// whole (as a team server's view is, at the same version) all show in the tree.
TEST(LeftPanel, LayerRowsFollowEditsUndoAndAWorkspacePutInPlace) {
  Editor e(layered());
  e.frames(2);
  // Rows: A2, A1, R2, F1, E1.
  e.click(layer_row(0));
  EXPECT_EQ(e.selection(), std::vector<std::string>{"A2"});
  e.app().submit_merging(*e.h(), ops::DeleteNodes{"F1", {"A2"}}, std::nullopt);
  e.frames(2);
  e.click(layer_row(0));
  EXPECT_EQ(e.selection(), std::vector<std::string>{"A1"});
  e.app().undo(*e.h(), false);
  e.frames(2);
  e.click(layer_row(0));
  EXPECT_EQ(e.selection(), std::vector<std::string>{"A2"});
  {
    hub::Locked h = e.h();
    model::Workspace view = h->workspace;
    model::File& f = view.files.front();
    model::Node top = editor::node("A3", K::Artboard, std::nullopt, 800, 0, 100, 100);
    top.page = "PA";
    f.nodes.push_back(top);
    f.reindex();
    h->workspace = std::move(view);
    h->serial = hub::fresh_serial();
  }
  e.frames(2);
  e.click(layer_row(0));
  EXPECT_EQ(e.selection(), std::vector<std::string>{"A3"});
  e.click(layer_row(1));
  EXPECT_EQ(e.selection(), std::vector<std::string>{"A2"});
}

TEST(LeftPanel, AddPageOpensItsNameAndEscapeKeepsIt) {
  Editor e(layered());
  e.frames(2);
  const ImVec2 list = window_at("##pages");
  // The "+" stands at the right end of the header, above the list.
  e.click(ImVec2(list.x + 232.0f - 11.0f, list.y - 17.0f));
  ASSERT_NE(popup(), nullptr) << "the + menu did not open";
  e.click(menu_entry(0));
  EXPECT_EQ(page_names(e), (std::vector<std::string>{"A", "B", "Page 3"}));
  EXPECT_EQ(pages_of(e).back().icon, "\U0001F4C4");
  ASSERT_TRUE(e.app().page_rename.has_value());
  EXPECT_EQ(e.app().page_rename->first, pages_of(e).back().id);
  EXPECT_EQ(e.app().page_rename->second, "Page 3");
  EXPECT_EQ(e.app().page, "PA");  // the current page stays
  e.frames(2);
  EXPECT_TRUE(e.app().keyboard_taken()) << "the name field has no focus";
  const uint64_t before = version(e);
  e.key(Editor::kEscape);
  EXPECT_FALSE(e.app().page_rename.has_value());
  EXPECT_EQ(page_names(e).back(), "Page 3");
  EXPECT_EQ(version(e), before);
}

TEST(LeftPanel, RenameByDoubleClick) {
  Editor e(layered());
  e.frames(2);
  e.double_click(page_row(1));
  ASSERT_TRUE(e.app().page_rename.has_value());
  EXPECT_EQ(e.app().page_rename->first, "PB");
  EXPECT_EQ(e.app().page_rename->second, "B");
  // What the field shows before it takes the keys.
  e.app().page_rename->second.clear();
  e.frames(2);
  e.type("  Home  ");
  e.key(Editor::kEnter);
  EXPECT_FALSE(e.app().page_rename.has_value());
  EXPECT_EQ(page_names(e), (std::vector<std::string>{"A", "Home"}));

  // White space only, or the name unchanged, submits nothing.
  for (const char* text : {"   ", "Home"}) {
    e.frames(20);
    e.double_click(page_row(1));
    ASSERT_TRUE(e.app().page_rename.has_value()) << text;
    e.app().page_rename->second.clear();
    e.frames(2);
    const uint64_t before = version(e);
    e.type(text);
    e.key(Editor::kEnter);
    EXPECT_FALSE(e.app().page_rename.has_value()) << text;
    EXPECT_EQ(version(e), before) << text;
    EXPECT_EQ(page_names(e), (std::vector<std::string>{"A", "Home"}));
  }
}

TEST(LeftPanel, AViewerCanSwitchPagesButNotRenameOrDrag) {
  Editor e(layered(), "U2");
  e.frames(2);
  e.double_click(page_row(1));
  EXPECT_FALSE(e.app().page_rename.has_value());
  EXPECT_EQ(e.app().page, "PB");
  e.drag(page_row(0), ImVec2(page_row(1).x, page_row(1).y + 10.0f));
  EXPECT_FALSE(e.app().page_drag.has_value());
  EXPECT_EQ(page_names(e), (std::vector<std::string>{"A", "B"}));
}

TEST(LeftPanel, DragAndDropReorders) {
  model::Workspace ws = layered();
  ws.files[0].pages = {{"PA", "A", "", false}, {"PB", "B", "", false}, {"PC", "C", "", false}};
  Editor e(std::move(ws));
  e.frames(2);
  // Onto its own place (the upper half of the next row counts as its own place too).
  const uint64_t before = version(e);
  e.press(page_row(0));
  e.hover(ImVec2(page_row(0).x, page_row(0).y + 12.0f));
  e.hover(ImVec2(page_row(0).x, page_row(1).y - 5.0f));
  EXPECT_EQ(e.app().page_drag, std::optional<size_t>(0));
  EXPECT_EQ(e.ui.fake.cursor, platform::Cursor::Grabbing);
  e.release();
  EXPECT_FALSE(e.app().page_drag.has_value());
  EXPECT_EQ(version(e), before);
  EXPECT_EQ(page_names(e), (std::vector<std::string>{"A", "B", "C"}));
  e.frames(20);

  // A below C.
  e.drag(page_row(0), ImVec2(page_row(2).x, page_row(2).y + 8.0f));
  EXPECT_FALSE(e.app().page_drag.has_value());
  EXPECT_EQ(page_names(e), (std::vector<std::string>{"B", "C", "A"}));
  EXPECT_EQ(e.app().page, "PA");  // a drag is no click
  e.frames(20);
  // C to the top.
  e.drag(page_row(1), ImVec2(page_row(0).x, page_row(0).y - 10.0f));
  EXPECT_EQ(page_names(e), (std::vector<std::string>{"C", "B", "A"}));
}

TEST(LeftPanel, PageMenuSetsTheIconAndDeletesTheCurrentPage) {
  Editor e(layered());
  e.frames(2);
  // Right-click the second page: its menu; hover "Icon" for the grid.
  e.press(page_row(1), 1);
  e.release(1);
  ASSERT_NE(popup(), nullptr) << "no page menu";
  const ImVec2 icon = menu_entry(1);
  e.hover(icon);
  e.frames(3);
  ImGuiWindow* grid = popup();
  ASSERT_NE(grid, nullptr);
  const ImGuiStyle& s = ImGui::GetStyle();
  // The second cell of the first row: the palette.
  const ImVec2 cell(grid->Pos.x + s.WindowPadding.x + 28.0f + 13.0f, grid->Pos.y + s.WindowPadding.y + 13.0f);
  e.hover(ImVec2(icon.x + 40.0f, icon.y));
  e.click(cell);
  EXPECT_EQ(pages_of(e)[1].icon, "\U0001F3A8");
  EXPECT_EQ(popup(), nullptr);

  // Deleting the current page: the panel lets go of it and the next frame shows the other.
  ASSERT_EQ(e.app().page, "PA");
  {
    hub::Locked h = e.h();
    e.app().page_action(*h, pages::PageAction{pages::PageAction::Delete{"PA"}});
    EXPECT_FALSE(e.app().page.has_value());
  }
  e.frame();
  EXPECT_EQ(e.app().page, "PB");
  EXPECT_EQ(page_names(e), std::vector<std::string>{"B"});
}

TEST(LeftPanel, HiddenAndThemeViews) {
  Editor e(layered());
  e.frames(2);
  // "Theme" shows the note only; "Design" brings the pages and layers back.
  const ImVec2 left(12.0f, 44.0f + 14.0f);
  e.click(ImVec2(left.x + 180.0f, left.y + 28.0f + 16.0f));
  EXPECT_TRUE(e.app().left_theme);
  for (ImGuiWindow* w : GImGui->Windows) EXPECT_FALSE(w->Active && std::strstr(w->Name, "##layers")) << w->Name;
  e.click(ImVec2(left.x + 50.0f, left.y + 28.0f + 16.0f));
  EXPECT_FALSE(e.app().left_theme);
  window_at("##layers");
  // The hide button, at the header's right end.
  e.click(ImVec2(left.x + 232.0f - 16.0f, left.y + 12.0f));
  EXPECT_TRUE(e.app().left_hidden);
}

TEST(LeftPanel, AVeryDeepChainDrawsBoundedRows) {
  std::vector<model::Node> chain = {editor::node("n0", K::Frame, std::nullopt, 0, 0, 100, 100)};
  for (int i = 1; i < 10000; ++i)
    chain.push_back(editor::node("n" + std::to_string(i), K::Frame, "n" + std::to_string(i - 1), 0, 0, 10, 10));
  Editor e(editor::team(std::move(chain)));
  e.frames(3);
  e.click(layer_row(2));
  EXPECT_EQ(e.selection(), std::vector<std::string>{"n2"});
}

}  // namespace
