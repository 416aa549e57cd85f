// The tab bar's left side: tab widths, shortened titles, the agents' dots, and opening and
// closing files as tabs, by the operations and by pointer clicks on the bar.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <optional>

#include "app/app.h"
#include "app/headless.h"
#include "app/support.h"
#include "app/tabs.h"
#include "app/world.h"

namespace {

TEST(Tabs, TheStripKeepsClearOfTheControls) {
  struct Case {
    float right;  // the controls' left edge less the gap
    size_t n;
    float w;
    size_t shown;
    bool overflow;
  };
  // The tabs start at 128 (x0 = 8); the "+" needs 32 after them, the overflow button 36.
  const Case cases[] = {
      {1100, 0, 196, 0, false},  {1100, 1, 196, 1, false},        {1100, 4, 196, 4, false},
      {1100, 5, 940.0f / 5, 5, false}, {1100, 8, 117.5f, 8, false}, {1100, 9, 904.0f / 8, 8, true},
      {580, 2, 196, 2, false},   {580, 3, 140, 3, false},         {580, 9, 384.0f / 3, 3, true},
      {300, 9, 104, 1, true},    {128, 3, 0, 1, true},
  };
  for (const Case& c : cases) {
    const tabs::Strip s = tabs::strip(128.0f, c.right, c.n);
    EXPECT_FLOAT_EQ(s.width, c.w) << c.right << " " << c.n;
    EXPECT_EQ(s.shown, c.shown) << c.right << " " << c.n;
    EXPECT_EQ(s.overflow, c.overflow) << c.right << " " << c.n;
    if (s.shown > 1) {
      const float end = 128.0f + s.width * static_cast<float>(s.shown) + (s.overflow ? tabs::kOverflowRoom : 0.0f);
      EXPECT_LE(end + tabs::kPlusRoom, c.right + 0.01f) << c.right << " " << c.n;
    }
  }
}

TEST(Tabs, TheActiveTabShowsEvenWhenOthersOverflow) {
  using V = std::vector<size_t>;
  EXPECT_EQ(tabs::shown_tabs(9, 3, 7), (V{0, 1, 7}));
  EXPECT_EQ(tabs::shown_tabs(9, 3, 1), (V{0, 1, 2}));
  EXPECT_EQ(tabs::shown_tabs(9, 3, std::nullopt), (V{0, 1, 2}));
  EXPECT_EQ(tabs::shown_tabs(3, 3, 2), (V{0, 1, 2}));
  EXPECT_EQ(tabs::shown_tabs(0, 0, std::nullopt), V{});
}

TEST(Tabs, Eliding) {
  struct Case {
    const char* title;
    int n;
    const char* out;
  };
  const Case cases[] = {
      {"Landing page", 5, "Land…"}, {"Landing page", 2, "Lan…"}, {"Landing page", 0, "Lan…"},
      {"Landing page", -3, "Lan…"}, {"Landing page", 12, "Landing page"}, {"Landing page", 11, "Landing pa…"},
      {"Ünïcødé tïtle", 6, "Ünïcø…"}, {"", 0, ""}, {"abcd", 0, "abcd"}, {"abcde", 0, "abc…"},
  };
  for (const Case& c : cases) EXPECT_EQ(tabs::elide(c.title, c.n), c.out) << c.title << " " << c.n;
}

TEST(Tabs, TitleRoomAndDots) {
  // An inactive 196-wide tab at x: r = x + 190, text from x + 28.
  EXPECT_EQ(tabs::title_chars(318.0f, 156.0f, false), 19);  // (162 − 26) / 7
  EXPECT_EQ(tabs::title_chars(318.0f, 156.0f, true), 16);   // (162 − 46) / 7
  EXPECT_EQ(tabs::title_chars(100.0f, 90.0f, true), 0);
  struct Case {
    int k;
    double t;
    float radius;
    unsigned alpha;
  };
  // Dot k peaks when t / 1.2 − 0.125 k is 0.3 past a whole number and is faintest at a whole number.
  const Case cases[] = {{0, 0.36, 2.3f, 255}, {0, 0.0, 1.7f, 64}, {1, 0.51, 2.3f, 255}, {2, 0.66, 2.3f, 255},
                        {0, 1.56, 2.3f, 255}, {0, 0.72, 1.7f, 64}};
  for (const Case& c : cases) {
    const tabs::Dot d = tabs::dot(c.k, c.t);
    EXPECT_NEAR(d.radius, c.radius, 1e-4f) << c.k << " " << c.t;
    EXPECT_EQ(d.color >> IM_COL32_A_SHIFT, c.alpha) << c.k << " " << c.t;
    EXPECT_EQ(d.color & 0xffffffu & ~(0xffu << IM_COL32_A_SHIFT), IM_COL32(0x4c, 0x8d, 0xff, 0)) << c.k;
  }
}

TEST(Tabs, RemovingADeletedFilesTab) {
  std::vector<std::string> list{"a", "b", "a", "c"};
  app::remove_deleted_tab(list, "a");
  EXPECT_EQ(list, (std::vector<std::string>{"b", "c"}));
  app::remove_deleted_tab(list, "x");
  EXPECT_EQ(list, (std::vector<std::string>{"b", "c"}));
}

// An App over the small world, as Ann, with no tabs open.
struct Opened {
  hub::SharedHub shared = hub::share(world::hub_of(world::workspace()));
  app::App a;
  Opened() {
    a.hub = shared;
    a.me = "u1";
  }
};

model::File extra_file(std::string id) {
  model::File f = world::file(std::move(id), "p1", "More");
  f.pages = {model::Page::make("Page 1", "")};
  return f;
}

TEST(Tabs, OpeningRestoresOrFitsTheView) {
  Opened o;
  hub::Locked h = o.shared->lock();
  o.a.comment_draft = app::CommentDraft{"draft", std::nullopt, {}, {}};
  o.a.focused_comment = "c1";
  o.a.open_file(*h, "f1");
  EXPECT_EQ(o.a.tabs, (std::vector<std::string>{"f1"}));
  EXPECT_FALSE(o.a.home);
  EXPECT_EQ(h->open_file, "f1");
  EXPECT_EQ(o.a.last_open_file, "f1");
  EXPECT_TRUE(o.a.fit_pending);
  EXPECT_FALSE(o.a.comment_draft.has_value());
  EXPECT_FALSE(o.a.focused_comment.has_value());

  // Seen and left: its view comes back when it opens again.
  o.a.fit_pending = false;
  o.a.pan = {10.0f, 20.0f};
  o.a.zoom = 2.0f;
  o.a.page = "pg2";
  h->selection = {"H1"};
  o.a.open_file(*h, "f2");
  EXPECT_EQ(o.a.tabs, (std::vector<std::string>{"f1", "f2"}));
  EXPECT_TRUE(o.a.fit_pending);
  EXPECT_TRUE(h->selection.empty());
  EXPECT_FALSE(o.a.page.has_value());
  o.a.pan = {0.0f, 0.0f};
  o.a.open_file(*h, "f1");
  EXPECT_EQ(o.a.tabs, (std::vector<std::string>{"f1", "f2"}));
  EXPECT_EQ(o.a.pan, (std::pair<float, float>{10.0f, 20.0f}));
  EXPECT_EQ(o.a.zoom, 2.0f);
  EXPECT_EQ(o.a.page, "pg2");
  EXPECT_EQ(h->selection, (std::vector<std::string>{"H1"}));
  EXPECT_FALSE(o.a.fit_pending);

  // Opening the file that is shown does nothing; from the dashboard it shows it again as it was.
  o.a.pan = {5.0f, 5.0f};
  o.a.comment_draft = app::CommentDraft{};
  o.a.open_file(*h, "f1");
  EXPECT_EQ(o.a.pan, (std::pair<float, float>{5.0f, 5.0f}));
  EXPECT_TRUE(o.a.comment_draft.has_value());
  // Leaving for the dashboard (as its button does) remembers the view.
  o.a.remember_view(*h);
  o.a.home = true;
  o.a.open_file(*h, "f1");
  EXPECT_FALSE(o.a.home);
  EXPECT_EQ(o.a.pan, (std::pair<float, float>{5.0f, 5.0f}));
  EXPECT_FALSE(o.a.fit_pending);
}

TEST(Tabs, Closing) {
  struct Case {
    const char* name;
    std::vector<std::string> tabs;
    std::string open;
    bool home;
    std::string close;
    std::vector<std::string> after;
    std::optional<std::string> open_after;
    bool home_after;
  };
  const std::vector<Case> cases = {
      {"the active middle tab opens its right neighbour", {"f1", "f2", "f4"}, "f2", false, "f2", {"f1", "f4"}, "f4", false},
      {"the active last tab opens the new last tab", {"f1", "f2", "f4"}, "f4", false, "f4", {"f1", "f2"}, "f2", false},
      {"the only tab shows the dashboard", {"f1"}, "f1", false, "f1", {}, "f1", true},
      {"a tab that is not active keeps the active file", {"f1", "f2", "f4"}, "f2", false, "f1", {"f2", "f4"}, "f2", false},
      {"on the dashboard nothing opens", {"f1", "f2"}, "f1", true, "f1", {"f2"}, "f1", true},
      {"an id without a tab changes nothing", {"f1", "f2"}, "f1", false, "f9", {"f1", "f2"}, "f1", false},
  };
  for (const Case& c : cases) {
    Opened o;
    hub::Locked h = o.shared->lock();
    h->workspace.files.push_back(extra_file("f4"));
    h->workspace.normalize();
    for (const std::string& id : c.tabs) o.a.open_file(*h, id);
    o.a.open_file(*h, c.open);
    o.a.pan = {7.0f, 7.0f};
    o.a.home = c.home;
    o.a.views["f1"].zoom = 3.0f;
    o.a.close_tab(*h, c.close);
    EXPECT_EQ(o.a.tabs, c.after) << c.name;
    EXPECT_EQ(h->open_file, c.open_after) << c.name;
    EXPECT_EQ(o.a.home, c.home_after) << c.name;
    EXPECT_EQ(o.a.views.contains(c.close), false) << c.name;
    if (c.open_after == c.open && !c.home_after) {
      EXPECT_EQ(o.a.pan, (std::pair<float, float>{7.0f, 7.0f})) << c.name;
    }
  }
}

TEST(Tabs, ShowingAPage) {
  Opened o;
  hub::Locked h = o.shared->lock();
  o.a.open_file(*h, "f1");
  o.a.page = "pg1";
  o.a.fit_pending = false;
  h->selection = {"T1"};
  o.a.comment_draft = app::CommentDraft{};
  o.a.show_page(*h, "pg1");
  EXPECT_EQ(h->selection, (std::vector<std::string>{"T1"}));
  EXPECT_TRUE(o.a.comment_draft.has_value());
  o.a.show_page(*h, "pg2");
  EXPECT_EQ(o.a.page, "pg2");
  EXPECT_EQ(h->open_page, "pg2");
  EXPECT_TRUE(h->selection.empty());
  EXPECT_FALSE(o.a.comment_draft.has_value());
  EXPECT_TRUE(o.a.fit_pending);
}

// The bar under the pointer, frame by frame.
class Bar : public ::testing::Test {
 protected:
  headless::Context ui;
  support::Built b = support::screenshot_app(world::workspace(), "u1", {}, &ui.fake);

  void SetUp() override {
    ui.frame(*b.app);  // tabs f1 and f2, f1 open
  }
  // Moves the pointer to p, presses `button` there in one frame and lets go in the next.
  void click(ImVec2 p, int button = 0) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = p;
    ui.frame(*b.app);
    io.MouseDown[button] = true;
    ui.frame(*b.app);
    io.MouseDown[button] = false;
    ui.frame(*b.app);
  }
  // The middle of tab i of a 1440-point window.
  static ImVec2 tab(int i) { return ImVec2(128.0f + 196.0f * static_cast<float>(i) + 80.0f, 22.0f); }
  static ImVec2 cross(int i) { return ImVec2(128.0f + 196.0f * static_cast<float>(i) + 190.0f - 12.0f, 22.0f); }
};

TEST_F(Bar, ClicksOpenAndCloseTabs) {
  ASSERT_EQ(b.app->tabs, (std::vector<std::string>{"f1", "f2"}));
  click(tab(1));
  EXPECT_EQ(b.h()->open_file, "f2");
  click(tab(0), 2);  // a middle click closes even the tab that is not active
  EXPECT_EQ(b.app->tabs, (std::vector<std::string>{"f2"}));
  EXPECT_EQ(b.h()->open_file, "f2");
  click(ImVec2(60.0f, 22.0f));  // the dashboard button
  EXPECT_TRUE(b.app->home);
  click(tab(0));
  EXPECT_FALSE(b.app->home);
  click(tab(0), 2);  // the active one too
  EXPECT_TRUE(b.app->tabs.empty());
  EXPECT_TRUE(b.app->home);
}

TEST_F(Bar, TheCrossClosesAndThePlusShowsTheDashboard) {
  click(cross(0));
  EXPECT_EQ(b.app->tabs, (std::vector<std::string>{"f2"}));
  EXPECT_EQ(b.h()->open_file, "f2");
  EXPECT_FALSE(b.app->home);
  // After one tab the "+" is centred 10 points past it.
  // A draft whose editor stands well below the bar.
  b.app->comment_draft = app::CommentDraft{"", std::nullopt, {600.0f, 600.0f}, {}};
  click(ImVec2(128.0f + 196.0f + 10.0f, 22.0f));
  EXPECT_TRUE(b.app->home);
  EXPECT_FALSE(b.app->comment_draft.has_value());
}

// Nine open files in windows 900, 1100 and 1440 points wide, in the editor and on the
// dashboard: no tab and no "+" is ever under a control of the bar's right side.
TEST(TabBar, TabsNeverRunUnderTheControls) {
  model::Workspace ws = world::workspace();
  for (int i = 4; i <= 10; ++i)
    ws.files.push_back(world::file("f" + std::to_string(i), "p1", "A file named " + std::to_string(i)));
  for (model::File& f : ws.files) f.pages = {model::Page::make("Page 1", "")};
  for (const float width : {900.0f, 1100.0f, 1440.0f})
    for (const bool home : {false, true}) {
      headless::Context ui;
      ui.fake.size = {width, width == 900.0f ? 560.0f : 700.0f};
      support::Built b = support::screenshot_app(ws, "u1", {}, &ui.fake);
      b.app->tabs = {"f1", "f2", "f4", "f5", "f6", "f7", "f8", "f9", "f10"};
      b.app->open_file(*b.h(), "f9");
      b.app->home = home;
      ui.frame(*b.app);
      ui.frame(*b.app);
      ImGuiWindow* bar = ImGui::FindWindowByName("##topbar");
      ASSERT_NE(bar, nullptr);
      std::vector<ImGuiID> tab_ids{bar->GetID("##more"), bar->GetID("##overflow")};
      for (const std::string& id : b.app->tabs) {
        const ImGuiID scope = bar->GetID(id.c_str());
        tab_ids.push_back(ImHashStr("##tab", 0, scope));
        tab_ids.push_back(ImHashStr("##close", 0, scope));
      }
      const std::vector<ImGuiID> control_ids{bar->GetID("##pill"), bar->GetID("##web"), bar->GetID("##mcp"),
                                             bar->GetID("##account"), bar->GetID("##right-panel"), bar->GetID("##theme")};
      float last_tab = 0.0f, first_control = width;
      for (float x = 130.0f; x < width - 8.0f; x += 3.0f) {
        ImGui::GetIO().MousePos = ImVec2(x, 22.0f);
        ui.frame(*b.app);
        const ImGuiID hovered = ImGui::GetCurrentContext()->HoveredId;
        if (std::find(tab_ids.begin(), tab_ids.end(), hovered) != tab_ids.end()) last_tab = x;
        if (std::find(control_ids.begin(), control_ids.end(), hovered) != control_ids.end())
          first_control = std::min(first_control, x);
      }
      EXPECT_LT(last_tab, first_control) << width << (home ? " on the dashboard" : " in the editor");
      EXPECT_GT(last_tab, 0.0f) << width;
    }
}

// The tabs that do not fit are in the overflow menu, and the active tab always shows.
TEST(TabBar, TheOverflowMenuOpensTheTabsThatDoNotFit) {
  model::Workspace ws = world::workspace();
  for (int i = 4; i <= 10; ++i) ws.files.push_back(world::file("f" + std::to_string(i), "p1", "File " + std::to_string(i)));
  for (model::File& f : ws.files) f.pages = {model::Page::make("Page 1", "")};
  headless::Context ui;
  ui.fake.size = {900.0f, 560.0f};
  support::Built b = support::screenshot_app(ws, "u1", {}, &ui.fake);
  b.app->tabs = {"f1", "f2", "f4", "f5", "f6", "f7", "f8", "f9", "f10"};
  b.app->open_file(*b.h(), "f1");
  ui.frame(*b.app);
  ImGuiWindow* bar = ImGui::FindWindowByName("##topbar");
  ASSERT_NE(bar, nullptr);
  const ImGuiID overflow = bar->GetID("##overflow");
  ImGuiContext& g = *ImGui::GetCurrentContext();
  ImGuiIO& io = ImGui::GetIO();
  std::optional<float> at;
  for (float x = 130.0f; x < 892.0f && !at; x += 3.0f) {
    io.MousePos = ImVec2(x, 22.0f);
    ui.frame(*b.app);
    if (g.HoveredId == overflow) at = x;
  }
  ASSERT_TRUE(at) << "no overflow button";
  io.MouseDown[0] = true;
  ui.frame(*b.app);
  io.MouseDown[0] = false;
  ui.frame(*b.app);
  ui.frame(*b.app);
  ASSERT_EQ(g.OpenPopupStack.Size, 1);
  ImGuiWindow* menu = g.OpenPopupStack[0].Window;
  ASSERT_NE(menu, nullptr);
  // The last entry is the last tab, "File 10".
  io.MousePos = ImVec2(menu->Pos.x + 20.0f, menu->Pos.y + menu->Size.y - ImGui::GetStyle().WindowPadding.y - 4.0f);
  ui.frame(*b.app);
  io.MouseDown[0] = true;
  ui.frame(*b.app);
  io.MouseDown[0] = false;
  ui.frame(*b.app);
  EXPECT_EQ(b.h()->open_file, "f10");
  EXPECT_EQ(g.OpenPopupStack.Size, 0);
  // The active tab shows in the bar, in the last place.
  const ImGuiID active = ImHashStr("##tab", 0, bar->GetID("f10"));
  bool seen = false;
  for (float x = 130.0f; x < *at && !seen; x += 3.0f) {
    io.MousePos = ImVec2(x, 22.0f);
    ui.frame(*b.app);
    seen = g.HoveredId == active;
  }
  EXPECT_TRUE(seen) << "the active tab is hidden";
}

TEST_F(Bar, AgentsAtWorkAskForQuickRepaints) {
  ui.frame(*b.app);
  EXPECT_NE(ui.fake.repaint, std::chrono::milliseconds(50));
  b.h()->workspace.presence.push_back(world::agent("a", "Claude", "f2", {"B1"}));
  ui.fake.repaint.reset();
  // Screenshot mode asks for the next frame at once first; the dots ask for 50 ms after it.
  ui.frame(*b.app);
  EXPECT_EQ(ui.fake.repaint, std::chrono::milliseconds(50));
}

}  // namespace
