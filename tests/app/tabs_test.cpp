// The tab bar's left side: tab widths, shortened titles, the agents' dots, and opening and
// closing files as tabs, by the operations and by pointer clicks on the bar.
#include <gtest/gtest.h>
#include <imgui.h>

#include "app/app.h"
#include "app/headless.h"
#include "app/support.h"
#include "app/tabs.h"
#include "app/world.h"

namespace {

TEST(Tabs, Widths) {
  struct Case {
    float x0, x1;
    size_t n;
    float w;
  };
  const Case cases[] = {
      {8, 1432, 0, 196}, {8, 1432, 1, 196}, {8, 1432, 4, 196}, {8, 1432, 5, 166.8f},
      {8, 1432, 7, 834.0f / 7}, {8, 892, 20, 110}, {8, 892, 1, 196}, {8, 892, 2, 147},
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(tabs::width(c.x0, c.x1, c.n), c.w) << c.x1 << " " << c.n;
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
