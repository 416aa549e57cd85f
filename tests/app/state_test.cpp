/*
 * Builds Apps through the support helpers and checks the state that creation alone leaves, before
 * any frame runs. In screenshot mode a seeded workspace and the command-line arguments decide the
 * page, zoom, tabs, selection and the sample agent. In normal mode the workspace is empty and the
 * saved token decides between signing in and connecting. Tests read the App directly but reach the
 * hub through a lock that lasts as long as its handle, which is a single statement when the handle
 * is a temporary.
 */
#include <gtest/gtest.h>

#include "app/app.h"
#include "app/support.h"
#include "seed.h"
#include "util/clock.h"

namespace {

using support::screenshot_app;

// The helper takes the workspace by value, so this one stays unchanged and serves as the reference
// for the App's copy. References from first() point into it and last only as long as the Sample.
struct Sample {
  seed::Starter s = seed::starter();
  const model::File& first() const { return s.workspace.files.front(); }
};

TEST(AppCreate, ScreenshotOptions) {
  Sample sample;
  const model::File& file = sample.first();
  const model::Page* second = nullptr;
  // Looks for a page that is neither a divider nor the one shown by default, so that selecting it
  // by name has a visible effect.
  for (const model::Page& p : file.pages)
    if (!p.divider && &p != file.first_page()) {
      second = &p;
      break;
    }
  // The table below reads the page's name and id, so the test has to stop here if none was found.
  ASSERT_NE(second, nullptr);
  struct Case {
    const char* name;
    std::vector<std::string> extra;
    // No value means creation leaves the page unset.
    std::optional<std::string> page;
    float zoom;
    bool fit;
    bool home;
  };
  // Only a zoom that parses turns fitting off: "2.5" is kept as 2.5, while "big" leaves 0.5 with
  // the fit still pending.
  const std::vector<Case> cases = {
      {"no options", {}, {}, 0.5f, true, false},
      {"a page by name", {"--page", second->name}, second->id, 0.5f, true, false},
      {"a page that does not exist", {"--page", "Nowhere"}, {}, 0.5f, true, false},
      {"zoom with its page", {"--page", second->name, "--zoom", "2.5"}, second->id, 2.5f, false, false},
      // A valid zoom alone shows the first page at once, so the first frame does not fit.
      {"zoom without a page", {"--zoom", "1"}, file.first_page()->id, 1.0f, false, false},
      {"zoom that is not a number", {"--zoom", "big"}, {}, 0.5f, true, false},
      {"home", {"--home"}, {}, 0.5f, true, true},
  };
  platform::Fake fake;
  for (const Case& c : cases) {
    auto b = screenshot_app(sample.s.workspace, sample.s.you, c.extra, &fake);
    const app::App& a = *b.app;
    EXPECT_EQ(a.page, c.page) << c.name;
    EXPECT_EQ(a.zoom, c.zoom) << c.name;
    EXPECT_EQ(a.fit_pending, c.fit) << c.name;
    EXPECT_EQ(a.home, c.home) << c.name;
    EXPECT_EQ(a.pan, (std::pair<float, float>{40.0f, 60.0f})) << c.name;
    EXPECT_EQ(a.screen, app::Screen::Main) << c.name;
    EXPECT_FALSE(a.job.has_value()) << c.name;
  }
}

TEST(AppCreate, ScreenshotOpensTheFirstTwoVisibleFilesAndSelectsThePrimaryButton) {
  Sample sample;
  platform::Fake fake;
  auto b = screenshot_app(sample.s.workspace, sample.s.you, {}, &fake);
  std::vector<std::string> visible;
  // Hidden files are skipped while the workspace order is kept, so the expected tabs need not be
  // the first two entries of the file list.
  for (const model::File& f : sample.s.workspace.files)
    if (sample.s.workspace.can_see_file(sample.s.you, f)) visible.push_back(f.id);
  ASSERT_GE(visible.size(), 2u);
  EXPECT_EQ(b.app->tabs, (std::vector<std::string>{visible[0], visible[1]}));
  EXPECT_EQ(b.h()->open_file, visible[0]);
  EXPECT_EQ(b.app->last_open_file, visible[0]);
  ASSERT_EQ(b.h()->selection.size(), 1u);
  // The selected id comes from the App's copy but is looked up in the sample, which works because
  // copying keeps ids. It also relies on the first file being the one that opens.
  EXPECT_EQ(sample.first().node(b.h()->selection[0])->name, "Primary button");
  ASSERT_TRUE(b.app->team.has_value());
  EXPECT_EQ(*b.app->team, sample.s.workspace.teams.front().id);
}

TEST(AppCreate, ScreenshotOfAnotherPageSelectsNothing) {
  Sample sample;
  platform::Fake fake;
  auto b = screenshot_app(sample.s.workspace, sample.s.you, {"--page", "Services"}, &fake);
  EXPECT_TRUE(b.h()->selection.empty()) << "the button is on another page";
  // Naming the button's own page still selects it, so the empty selection above comes from the
  // page chosen and not from the option being present.
  auto home = screenshot_app(sample.s.workspace, sample.s.you, {"--page", "Home"}, &fake);
  EXPECT_EQ(home.h()->selection.size(), 1u);
}

TEST(AppCreate, SampleAgent) {
  // The clock is fixed before the App is created, because the sample agent's times are compared
  // exactly.
  util::ScopedClock clock(1'800'000'000);
  Sample sample;
  platform::Fake fake;
  auto b = screenshot_app(sample.s.workspace, sample.s.you, {"--agent"}, &fake);
  // The handle is held to the end of the test, since the references below point into the locked
  // hub.
  hub::Locked h = b.h();
  const model::Workspace& ws = h->workspace;
  EXPECT_EQ(ws.rev, sample.s.workspace.rev);  // no operation applied
  ASSERT_EQ(ws.presence.size(), sample.s.workspace.presence.size() + 1);
  const model::Presence& p = ws.presence.back();
  EXPECT_EQ(p.user_id, "agent:demo");
  EXPECT_EQ(p.name, "Claude Code");
  EXPECT_EQ(p.color, "#4c8dff");
  EXPECT_TRUE(p.is_agent);
  EXPECT_EQ(p.seen, 1'800'000'000);
  // The file is fetched from the App's workspace, not the sample, because the agent's editor entry
  // exists only there.
  const model::File& file = *ws.file(sample.first().id);
  ASSERT_EQ(p.working_on.size(), 2u);
  EXPECT_EQ(file.node(p.working_on[0])->name, "Hero");
  EXPECT_TRUE(file.node(p.working_on[1])->name.starts_with("Mobile"));
  EXPECT_FALSE(file.node(p.working_on[1])->parent.has_value());
  // Guards the size() - 2 below, which would wrap around with fewer than two entries.
  ASSERT_GE(ws.activity.size(), 2u);
  const model::Activity& a0 = ws.activity[ws.activity.size() - 2];
  const model::Activity& a1 = ws.activity.back();
  EXPECT_EQ(a0.id, "demo0");
  EXPECT_EQ(a0.text, "Renamed 12 layers");
  // The older entry comes first: one hour back here, then 840 seconds, or 14 minutes, for the last
  // one.
  EXPECT_EQ(a0.at, 1'800'000'000 - 3600);
  EXPECT_EQ(a1.id, "demo1");
  EXPECT_EQ(a1.text, "Created 3 card variants");
  EXPECT_EQ(a1.at, 1'800'000'000 - 840);
  EXPECT_EQ(a1.agent, "Claude Code");
  EXPECT_EQ(a1.user_id, sample.s.you);
  ASSERT_FALSE(file.editors.empty());
  EXPECT_EQ(file.editors.front(), (model::Editor{sample.s.you, "Claude Code", 1'800'000'000}));
}

TEST(AppCreate, SampleAgentWithNothingToWorkOn) {
  Sample sample;
  model::Workspace ws = sample.s.workspace;
  // Wipes out the "Hero" and "Mobile" names the agent would pick, in a copy so the sample keeps
  // its own.
  for (model::Node& n : ws.files.front().nodes) n.name = "Plain";
  platform::Fake fake;
  auto b = screenshot_app(ws, sample.s.you, {"--agent"}, &fake);
  // Copied rather than referenced, because the temporary lock is gone after this statement.
  const model::Presence p = b.h()->workspace.presence.back();
  EXPECT_EQ(p.user_id, "agent:demo");
  EXPECT_TRUE(p.working_on.empty());
}

TEST(AppCreate, NormalModeStartsEmpty) {
  struct Case {
    std::string token;
    app::Screen screen;
    bool checking;
  };
  // A token of spaces counts as none, while " tok " still has text once the spaces are ignored and
  // so starts a check.
  const Case cases[] = {{"", app::Screen::SignIn, false},
                        {"   ", app::Screen::SignIn, false},  // only spaces: no check
                        {" tok ", app::Screen::Connecting, true}};
  for (const Case& c : cases) {
    platform::Fake fake;
    settings::Settings saved;
    saved.token = c.token;
    saved.last_email = "ann@example.com";
    auto b = support::normal_app(saved, &fake);
    EXPECT_EQ(b.app->screen, c.screen) << '"' << c.token << '"';
    // Read straight after creation, before a frame could pick up the result of a check that fails
    // fast.
    EXPECT_EQ(b.app->job.has_value(), c.checking) << '"' << c.token << '"';
    EXPECT_EQ(b.app->email, "ann@example.com");
    EXPECT_FALSE(b.h()->open_file.has_value());
    EXPECT_FALSE(b.app->last_open_file.has_value());
    EXPECT_FALSE(b.app->team.has_value());
    EXPECT_TRUE(b.app->home);
  }
}

TEST(AppCreate, AUserWithoutATeamHasNone) {
  Sample sample;
  model::Workspace ws = sample.s.workspace;
  // The user is added to the workspace but to no team, so no file is visible and there is nothing
  // to open.
  model::User loner = seed::user("Lone", "lone@example.com", 3);
  ws.users.push_back(loner);
  platform::Fake fake;
  auto b = screenshot_app(ws, loner.id, {}, &fake);
  EXPECT_FALSE(b.app->team.has_value());
  EXPECT_FALSE(b.h()->open_file.has_value());
  EXPECT_TRUE(b.app->tabs.empty());
}

}  // namespace
