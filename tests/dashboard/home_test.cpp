// The home screen driven by a simulated pointer and keys in a 1440 × 900 window: opening a
// file from its card, the filter chips, the sort menu, the file menu's rename window, and
// Ctrl+K and Escape on the search field.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "app/app.h"
#include "app/headless.h"
#include "app/paint.h"
#include "app/support.h"
#include "dashboard/home_screen.h"
#include "dashboard/thumbs.h"

namespace {

using fixture::kEnter;
using fixture::kEscape;

// The content of the centre: x from 288 to 1128 (the activity panel takes the right 280), the
// files from y = 192; cards 269 points wide, 16 apart, rows 242 apart.
constexpr float kLeft = 288.0f, kRight = 1128.0f, kFilesTop = 192.0f, kCard = 269.0f;

ImVec2 card(int i) {
  return ImVec2(kLeft + static_cast<float>(i % 3) * (kCard + 16.0f) + 60.0f,
                kFilesTop + static_cast<float>(i / 3) * 242.0f + 180.0f);
}

class Home : public fixture::HomeScreen {
 protected:
  void SetUp() override {
    HomeScreen::SetUp();
    frame();
  }
  // The open popup's window, if any.
  ImGuiWindow* popup() {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    return g.OpenPopupStack.empty() ? nullptr : g.OpenPopupStack.back().Window;
  }
  // The middle of entry i of a popup whose entries are rows of height `row`.
  ImVec2 entry(ImGuiWindow* w, int i, float row) {
    const ImGuiStyle& s = ImGui::GetStyle();
    return ImVec2(w->Pos.x + 30.0f, w->Pos.y + s.WindowPadding.y + static_cast<float>(i) * (row + s.ItemSpacing.y) + row * 0.5f);
  }
};

TEST_F(Home, ACardOpensItsFileFitted) {
  ASSERT_TRUE(a().home);
  // The home screen names a file as open before any is chosen: Home (the first in the list).
  EXPECT_EQ(b.h()->open_file, "f-home");
  // Recent, newest first: Kafejnīca, Crème brûlée, Ålesund, Home, Zebra.
  click(card(3));
  EXPECT_FALSE(a().home);
  EXPECT_EQ(b.h()->open_file, "f-home");
  EXPECT_FALSE(a().views.contains("f-home"));
  frame();
  // The canvas fitted the page in its first frame: no longer the default 50 %.
  EXPECT_FALSE(a().fit_pending);
  EXPECT_NE(a().zoom, 0.5f);
}

TEST_F(Home, ChipsNarrowTheList) {
  // "All files", "Designs", "Prototypes": the third chip.
  const float all = app::text_size(12.0f, "All files").x + 26.0f;
  const float designs = app::text_size(12.0f, "Designs").x + 26.0f;
  click(ImVec2(kLeft + all + designs + 12.0f, 158.0f));
  EXPECT_EQ(a().filter, 2);
  // The one prototype fills the first card; a click there opens it.
  click(card(1));
  EXPECT_TRUE(a().home);
  click(card(0));
  EXPECT_FALSE(a().home);
  EXPECT_EQ(b.h()->open_file, "f-zebra");
}

TEST_F(Home, TheSortMenuChoosesTheOrder) {
  click(ImVec2(kRight - 10.0f, 158.0f));
  ImGuiWindow* menu = popup();
  ASSERT_NE(menu, nullptr);
  click(entry(menu, 1, ImGui::GetFontSize()));
  EXPECT_EQ(a().sort, 1);
  EXPECT_EQ(popup(), nullptr);
  // Ålesund now comes first.
  click(card(0));
  EXPECT_EQ(b.h()->open_file, "f-ales");
}

TEST_F(Home, RenameFromTheFileMenu) {
  // The "⋯" of the first card (Kafejnīca).
  const float x = kLeft + kCard - 8.0f - 18.0f;
  click(ImVec2(x, kFilesTop + 26.0f));
  ImGuiWindow* menu = popup();
  ASSERT_NE(menu, nullptr);
  click(entry(menu, 1, ImGui::GetFrameHeight()));
  ASSERT_TRUE(a().rename);
  EXPECT_EQ(*a().rename, (std::pair<std::string, std::string>{"f-kafe", "Kafejnīca"}));
  // The field has the keys at once: select all and type over it.
  frame();
  ImGui::GetIO().KeyCtrl = true;
  ImGui::GetIO().KeyMap[ImGuiKey_A] = 'A';
  key('A', true);
  type("  Kafejnīca Rīga  ");
  // A blank name keeps the window open; Enter saves the trimmed name.
  key(kEnter);
  EXPECT_FALSE(a().rename);
  EXPECT_EQ(b.h()->workspace.file("f-kafe")->name, "Kafejnīca Rīga");
}

TEST_F(Home, ABlankNameIsNotSaved) {
  a().rename = std::make_pair(std::string("f-kafe"), std::string("   "));
  frame();
  frame();
  key(kEnter);
  EXPECT_TRUE(a().rename);
  EXPECT_EQ(b.h()->workspace.file("f-kafe")->name, "Kafejnīca");
}

TEST_F(Home, CtrlKSearchesAndEscapeEmpties) {
  key('K', true);
  type("creme");
  EXPECT_EQ(a().search, "creme");
  // Only Crème brûlée is left: the first card opens it... after Escape empties the field.
  key(kEscape);
  EXPECT_EQ(a().search, "");
  key('F', true);
  type("  alesund ");
  frame();
  click(card(0));
  EXPECT_EQ(b.h()->open_file, "f-ales");
}

TEST_F(Home, ThumbnailsAreKeptUntilTheFileChanges) {
  dashboard::Thumbs& t = dashboard::thumbs();
  frame();
  const uint64_t painted = t.painted;
  for (int i = 0; i < 5; ++i) frame();
  EXPECT_EQ(t.painted, painted);
  {
    auto h = b.h();
    model::File* f = h->workspace.file_mut("f-home");
    f->nodes[0].style.fill = "#ff0000";
    ++f->version;
  }
  frame();
  EXPECT_EQ(t.painted, painted + 1);
}

TEST_F(Home, SidebarSectionsAndProjects) {
  // Rows of 30 points, 4 apart: Recent from y = 106, then Shared with me and Archive; the
  // projects from y = 245 (Web, Mobile, Secret, apps).
  click(ImVec2(100.0f, 189.0f));
  EXPECT_EQ(a().nav, 2);
  click(ImVec2(100.0f, 260.0f));
  EXPECT_EQ(a().project, "web");
  EXPECT_EQ(a().nav, 0);
  click(ImVec2(100.0f, 155.0f));
  EXPECT_EQ(a().nav, 1);
  EXPECT_FALSE(a().project);
  // The team menu: choosing the team on show clears the project all the same.
  a().project = "mob";
  click(ImVec2(100.0f, 76.0f));
  ImGuiWindow* menu = popup();
  ASSERT_NE(menu, nullptr);
  click(entry(menu, 0, ImGui::GetFontSize()));
  EXPECT_EQ(a().team, "t1");
  EXPECT_FALSE(a().project);
  EXPECT_EQ(a().nav, 1);
}

TEST_F(Home, ArchiveFromTheMenuAndDeleteForever) {
  const float x = kLeft + kCard - 8.0f - 18.0f;
  click(ImVec2(x, kFilesTop + 26.0f));
  ImGuiWindow* menu = popup();
  ASSERT_NE(menu, nullptr);
  click(entry(menu, 3, ImGui::GetFrameHeight()));
  EXPECT_TRUE(b.h()->workspace.file("f-kafe")->archived);
  ASSERT_TRUE(a().current_toast);
  EXPECT_EQ(a().current_toast->first, "Moved to the archive");

  // Deleting an archived file that is open as a tab takes the tab away too.
  a().tabs.push_back("f-kafe");
  a().delete_ = "f-kafe";
  frame();
  frame();
  ImGuiWindow* w = ImGui::FindWindowByName("Delete forever?");
  ASSERT_NE(w, nullptr);
  const ImGuiStyle& st = ImGui::GetStyle();
  click(ImVec2(w->Pos.x + st.WindowPadding.x + 12.0f, w->Pos.y + w->Size.y - st.WindowPadding.y - ImGui::GetFrameHeight() * 0.5f));
  EXPECT_FALSE(a().delete_);
  EXPECT_EQ(b.h()->workspace.file("f-kafe"), nullptr);
  EXPECT_EQ(std::count(a().tabs.begin(), a().tabs.end(), "f-kafe"), 0);
}

// The "⋯" of card i in the first row.
ImVec2 more(int i) { return ImVec2(kLeft + static_cast<float>(i) * (kCard + 16.0f) + kCard - 8.0f - 18.0f, kFilesTop + 26.0f); }

TEST_F(Home, AClickOnAnotherCardsMenuOpensItInThePlaceOfTheFirst) {
  ImGuiContext& g = *ImGui::GetCurrentContext();
  click(more(0));
  ASSERT_EQ(g.OpenPopupStack.Size, 1);
  const ImGuiID first = g.OpenPopupStack[0].PopupId;
  click(more(1));
  ASSERT_EQ(g.OpenPopupStack.Size, 1) << "one click: the first menu closed and the second opened";
  EXPECT_NE(g.OpenPopupStack[0].PopupId, first);
  // A click on the same "⋯" closes its menu, and a click on a card opens its file.
  click(more(1));
  EXPECT_EQ(g.OpenPopupStack.Size, 0);
  click(more(2));
  ASSERT_EQ(g.OpenPopupStack.Size, 1);
  click(card(3));
  EXPECT_EQ(g.OpenPopupStack.Size, 0);
  EXPECT_FALSE(a().home);
  EXPECT_EQ(b.h()->open_file, "f-home");
}

TEST_F(Home, TheMenuButtonSaysMore) {
  ImGuiIO& io = ImGui::GetIO();
  // The tooltip's width tells its text: "More", not "Open Kafejnīca".
  auto tip_width = [&](ImVec2 at) {
    io.MousePos = at;
    frame();
    frame();
    // A later tooltip of the same frame hides the earlier one: the one shown is the last.
    float shown = 0.0f;
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
      if (std::strncmp(w->Name, "##Tooltip_", 10) == 0 && w->Active && !w->Hidden) shown = w->ContentSize.x;
    return shown;
  };
  const ImFont* font = io.FontDefault;
  const float more_w = font->CalcTextSizeA(font->FontSize, FLT_MAX, 0.0f, "More").x;
  const float open_w = font->CalcTextSizeA(font->FontSize, FLT_MAX, 0.0f, "Open Kafejnīca").x;
  EXPECT_NEAR(tip_width(more(0)), more_w, 1.0f);
  EXPECT_NEAR(tip_width(card(0)), open_w, 1.0f);
}

TEST_F(Home, WhileTheStatusPillsPopupIsOpenAClickOnDashboardsShowsTheDashboard) {
  a().open_file(*b.h(), "f-kafe");
  frame();
  frame();
  ASSERT_FALSE(a().home);
  // The pill: found by its place in the top bar.
  ImGuiWindow* bar = ImGui::FindWindowByName("##topbar");
  ASSERT_NE(bar, nullptr);
  const ImGuiID pill = bar->GetID("##pill");
  ImGuiContext& g = *ImGui::GetCurrentContext();
  std::optional<ImVec2> at;
  for (float x = 700.0f; x < 1432.0f && !at; x += 6.0f) {
    ImGui::GetIO().MousePos = ImVec2(x, 22.0f);
    frame();
    if (g.HoveredId == pill) at = ImVec2(x, 22.0f);
  }
  ASSERT_TRUE(at) << "no status pill";
  click(*at);
  ASSERT_EQ(g.OpenPopupStack.Size, 1) << "the people here";
  click(ImVec2(8.0f + 56.0f, 22.0f));
  EXPECT_TRUE(a().home) << "the click on Dashboards was spent on closing the popup";
  EXPECT_EQ(g.OpenPopupStack.Size, 0);
}

TEST_F(Home, TheListShowsRows) {
  // The switch's second cell: 64 points ending 10 before "+ New file" (104 wide).
  click(ImVec2(kRight - 104.0f - 10.0f - 64.0f + 33.0f + 14.0f, 84.0f + 16.0f));
  EXPECT_TRUE(a().list_view);
  // Rows of 52 points, 2 apart: the fourth is Home.
  click(ImVec2(kLeft + 300.0f, kFilesTop + 3.0f * 54.0f + 26.0f));
  EXPECT_FALSE(a().home);
  EXPECT_EQ(b.h()->open_file, "f-home");
}

TEST_F(Home, ThumbnailTextIsDrawnThroughTheGlyphCache) {
  {
    auto h = b.h();
    model::File* f = h->workspace.file_mut("f-home");
    model::Node t;
    t.id = "headline";
    t.kind = model::NodeKind::Text;
    t.parent = "h1";
    t.x = 20;
    t.y = 20;
    t.w = 360;
    t.h = 100;
    t.text = "Software that grows";
    t.style.font_size = 64;
    t.style.opacity = 1.0f;
    t.style.color = "#1c1e1d";
    f->nodes.push_back(t);
    ++f->version;
  }
  frame();
  // The glyphs were placed in a texture of the window's and sent to it in the same frame.
  EXPECT_FALSE(ui.fake.textures.empty());
  EXPECT_GT(ui.fake.uploaded_rows, 0u);
}

}  // namespace
