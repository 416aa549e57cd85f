// The agent-activity panel's decisions over real presence records: one card per agent name,
// the six places shared by live items and log entries, "Today", the texts of the cards and
// rows, and where each click leads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <imgui.h>

#include "app/app.h"
#include "app/headless.h"
#include "app/live.h"
#include "app/support.h"
#include "dashboard/activity.h"
#include "dashboard/fixture.h"
#include "dashboard/list.h"
#include "hub/hub.h"
#include "util/clock.h"

namespace {

constexpr int64_t kNow = 1'800'000'000;

model::Node frame(std::string id, std::string parent, std::string name = "") {
  model::Node n;
  n.id = std::move(id);
  n.kind = model::NodeKind::Frame;
  n.parent = std::move(parent);
  n.name = std::move(name);
  n.w = 10;
  n.h = 10;
  return n;
}

model::Presence agent(std::string key, std::string name, std::string file, std::vector<std::string> nodes) {
  model::Presence p;
  p.user_id = "agent:" + key;
  p.name = std::move(name);
  p.file_id = std::move(file);
  p.is_agent = true;
  p.working_on = std::move(nodes);
  p.seen = kNow;
  return p;
}

model::Activity entry(std::string id, std::string file, std::string text, int64_t at) {
  model::Activity a;
  a.id = std::move(id);
  a.file_id = std::move(file);
  a.user_id = "ann";
  a.agent = "Claude Code";
  a.text = std::move(text);
  a.at = at;
  return a;
}

// The fixture with three boards in Home (one frame, unnamed, in the first), a board in
// Kafejnīca, no presence and no log.
model::Workspace world() {
  model::Workspace ws = fixture::workspace();
  ws.presence.clear();
  model::File* home = ws.file_mut("f-home");
  home->nodes.push_back(fixture::board("h2", "f-home-p1", 500, 0, 100, 100));
  home->nodes.push_back(fixture::board("h3", "f-home-p1", 700, 0, 100, 100));
  home->nodes.push_back(frame("fr", "h1"));
  ws.file_mut("f-kafe")->nodes.push_back(fixture::board("k1", "f-kafe-p1", 0, 0, 100, 100));
  return ws;
}

struct Panel {
  hub::Hub hub;
  std::vector<dashboard::Live> live;
  dashboard::ActivityPanel panel;
  explicit Panel(model::Workspace ws, const std::string& viewer = "ann")
      : hub(std::move(ws), std::string("ann"), 0, "http://127.0.0.1:0") {
    live = dashboard::live_agents(hub, viewer);
    panel = dashboard::activity_panel(hub.workspace, viewer, live, kNow);
  }
};

std::vector<std::string> texts(const dashboard::ActivityPanel& p) {
  std::vector<std::string> out;
  for (const auto& r : p.rows) out.push_back((r.live ? "live " : "") + r.text + " | " + r.sub);
  return out;
}

TEST(ActivityPanel, EmptyShowsNothingYetWithoutPillOrToday) {
  util::ScopedClock clock(kNow);
  const Panel p(world());
  EXPECT_EQ(p.panel.live, 0u);
  EXPECT_TRUE(p.panel.cards.empty());
  EXPECT_TRUE(p.panel.rows.empty());
  EXPECT_FALSE(p.panel.today);
  EXPECT_TRUE(p.panel.nothing);
}

// Live items take the six places first; log entries fill what is left, newest first.
TEST(ActivityPanel, SixPlacesLiveFirst) {
  util::ScopedClock clock(kNow);
  struct Case {
    int live;
    size_t recent;
  };
  for (const Case c : {Case{0, 6}, Case{1, 5}, Case{4, 2}, Case{6, 0}, Case{7, 0}}) {
    model::Workspace ws = world();
    for (int i = 0; i < 8; ++i) ws.activity.push_back(entry("e" + std::to_string(i), "f-kafe", "Entry " + std::to_string(i), kNow - 600 * (8 - i)));
    for (int i = 0; i < c.live; ++i) ws.presence.push_back(agent("k" + std::to_string(i), "Agent " + std::to_string(i), "f-home", {"h1"}));
    const Panel p(std::move(ws));
    EXPECT_EQ(p.panel.live, static_cast<size_t>(c.live)) << c.live;
    EXPECT_EQ(p.panel.cards.size(), static_cast<size_t>(c.live)) << c.live;
    ASSERT_EQ(p.panel.rows.size(), static_cast<size_t>(c.live) + c.recent) << c.live;
    for (size_t i = 0; i < p.panel.rows.size(); ++i) EXPECT_EQ(p.panel.rows[i].live, i < static_cast<size_t>(c.live));
    if (c.recent > 0) {
      EXPECT_EQ(p.panel.rows[static_cast<size_t>(c.live)].text, "Entry 7") << "newest first";
    }
    EXPECT_FALSE(p.panel.nothing);
  }
}

TEST(ActivityPanel, EntriesOfDeletedOrHiddenFilesUseNoPlace) {
  util::ScopedClock clock(kNow);
  model::Workspace ws = world();
  // Newest last: between the kept entries, one of a deleted file and one of the private
  // project Bob cannot see.
  ws.activity = {entry("a", "f-kafe", "A", kNow - 50), entry("b", "f-creme", "B", kNow - 40),
                 entry("gone", "f-deleted", "Gone", kNow - 30), entry("c", "f-kafe", "C", kNow - 20),
                 entry("z", "f-zebra", "Secret work", kNow - 15), entry("d", "f-ales", "D", kNow - 10)};
  ws.presence = {agent("k1", "Claude Code", "f-home", {"h1"}), agent("k2", "Claude Code", "f-home", {"h2"})};
  const Panel bob(ws, "bob");
  EXPECT_EQ(texts(bob.panel), (std::vector<std::string>{
                                  "live Editing Board | Home · now", "live Editing Board | Home · now",
                                  "D | Ålesund · just now", "C | Kafejnīca · just now",
                                  "B | Crème brûlée · just now", "A | Kafejnīca · just now"}));
  // The owner sees the private file's entry, which takes one of the four places.
  const Panel ann(ws, "ann");
  ASSERT_EQ(ann.panel.rows.size(), 6u);
  EXPECT_EQ(ann.panel.rows[3].text, "Secret work");
  EXPECT_EQ(ann.panel.rows[4].text, "C");
  EXPECT_EQ(ann.panel.rows[4].open, "f-kafe");
  EXPECT_EQ(ann.panel.rows[5].text, "B");
}

TEST(ActivityPanel, TodayFollowsTheNewestListedEntryOrAnAgent) {
  util::ScopedClock clock(kNow);
  struct Case {
    int64_t age;
    bool agent;
    bool today;
  };
  for (const Case c : {Case{0, false, true}, Case{86'399, false, true}, Case{86'400, false, false},
                       Case{400'000, false, false}, Case{400'000, true, true}, Case{-5'000, false, true}}) {
    model::Workspace ws = world();
    ws.activity = {entry("old", "f-kafe", "Old", kNow - 900'000), entry("new", "f-kafe", "New", kNow - c.age),
                   // The newest entry of all is of a deleted file: not listed, so not the one that counts.
                   entry("gone", "f-deleted", "Gone", kNow)};
    if (c.agent) ws.presence = {agent("k1", "Claude Code", "f-home", {"h1"})};
    const Panel p(std::move(ws));
    EXPECT_EQ(p.panel.today, c.today) << c.age << " " << c.agent;
  }
  // Only an agent at work, no entry at all.
  model::Workspace ws = world();
  ws.presence = {agent("k1", "Claude Code", "f-home", {"h1"})};
  EXPECT_TRUE(Panel(std::move(ws)).panel.today);
}

TEST(ActivityPanel, OneCardPerAgentNameWithItsFiles) {
  util::ScopedClock clock(kNow);
  model::Workspace ws = world();
  ws.presence = {agent("k1", "Claude Code", "f-home", {"h1"}), agent("c1", "Cursor", "f-home", {"h2"}),
                 agent("k2", "Claude Code", "f-kafe", {"k1"}), agent("k3", "Claude Code", "f-home", {"h3"})};
  const Panel p(std::move(ws));
  EXPECT_EQ(p.panel.live, 4u);
  ASSERT_EQ(p.panel.cards.size(), 2u);
  EXPECT_EQ(p.panel.cards[0].title, "Claude Code is working");
  EXPECT_EQ(p.panel.cards[0].text, "Working in 2 files: Home and Kafejnīca. Your edits there may be overwritten.");
  EXPECT_EQ(p.panel.cards[1].title, "Cursor is working");
  EXPECT_EQ(p.panel.cards[1].text, "Working in one file: Home. Your edits there may be overwritten.");
  // Live rows go group by group, item by item.
  EXPECT_EQ(texts(p.panel), (std::vector<std::string>{"live Editing Board | Home · now", "live Editing Board | Kafejnīca · now",
                                                     "live Editing Board | Home · now", "live Editing Board | Home · now"}));
}

TEST(ActivityPanel, WorkingTextJoinsTheFileNames) {
  using Files = std::vector<std::pair<std::string, std::string>>;
  auto text = [](Files files) { return dashboard::working_text(dashboard::Live{"A", std::move(files), {}}); };
  EXPECT_EQ(text({}), "Working in one file: . Your edits there may be overwritten.");
  EXPECT_EQ(text({{"1", "Home"}}), "Working in one file: Home. Your edits there may be overwritten.");
  EXPECT_EQ(text({{"1", "Home"}, {"2", "Shop"}}), "Working in 2 files: Home and Shop. Your edits there may be overwritten.");
  EXPECT_EQ(text({{"1", "Home"}, {"2", "Shop"}, {"3", "Blog"}}),
            "Working in 3 files: Home, Shop and Blog. Your edits there may be overwritten.");
}

TEST(ActivityPanel, FollowTargets) {
  util::ScopedClock clock(kNow);
  model::Workspace ws = world();
  ws.activity = {entry("a", "f-creme", "A", kNow - 100)};
  ws.presence = {agent("k1", "Claude Code", "f-home", {"h1"}), agent("k2", "Claude Code", "f-kafe", {"k1"})};
  const Panel p(std::move(ws));
  ASSERT_EQ(p.panel.cards.size(), 1u);
  // The card follows the group's first item; each live row its own item, the second file's
  // row that file's presence; a log row opens its file.
  EXPECT_EQ(p.panel.cards[0].follow, (dashboard::FollowTarget{"f-home", "agent:k1"}));
  ASSERT_EQ(p.panel.rows.size(), 3u);
  EXPECT_EQ(p.panel.rows[0].follow, (dashboard::FollowTarget{"f-home", "agent:k1"}));
  EXPECT_EQ(p.panel.rows[1].follow, (dashboard::FollowTarget{"f-kafe", "agent:k2"}));
  EXPECT_FALSE(p.panel.rows[2].follow);
  EXPECT_EQ(p.panel.rows[2].open, "f-creme");
}

TEST(ActivityPanel, WhatAnAgentEdits) {
  util::ScopedClock clock(kNow);
  model::Workspace ws = world();
  ws.presence = {agent("k1", "Frame agent", "f-home", {"fr"}), agent("k2", "Wide agent", "f-home", {"h1", "h2", "h3"}),
                 agent("k3", "Gone agent", "f-home", {"nothing-here"})};
  const Panel p(std::move(ws));
  EXPECT_EQ(texts(p.panel), (std::vector<std::string>{"live Editing Frame | Home · now",
                                                     "live Editing Board on 3 artboards | Home · now"}));
}

// In the window: a click on the agent's "Follow" (or its live row, just below) opens its file
// and follows its presence; "View all activity" leads to the activity view.
TEST(ActivityPanelWindow, FollowAndViewAll) {
  headless::Context ui;
  model::Workspace ws = world();
  ws.presence = {agent("k1", "Claude Code", "f-home", {"h1"})};
  support::Built b = support::screenshot_app(std::move(ws), "ann", {"--home"}, &ui.fake);
  app::App& a = *b.app;
  a.project = "web";
  ui.frame(a);
  ui.frame(a);
  ImGuiIO& io = ImGui::GetIO();
  auto click = [&](float x, float y) {
    io.MousePos = ImVec2(x, y);
    ui.frame(a);
    io.MouseDown[0] = true;
    ui.frame(a);
    io.MouseDown[0] = false;
    ui.frame(a);
  };
  // The card's last line and the row below it lie between y = 150 and 290 in the panel's
  // left column; the first click that lands follows.
  for (float y = 150.0f; y < 290.0f && a.home; y += 6.0f) click(1192.0f, y);
  ASSERT_FALSE(a.home) << "no click followed the agent";
  EXPECT_EQ(b.h()->open_file, "f-home");
  EXPECT_EQ(a.follow, "agent:k1");
  EXPECT_EQ(a.follow_key, "");

  // Back home: "View all activity" is the panel's last line.
  a.home = true;
  a.project = "web";
  ui.frame(a);
  for (float y = 300.0f; y < 600.0f && a.nav != dashboard::kActivity; y += 6.0f) click(1200.0f, y);
  EXPECT_EQ(a.nav, dashboard::kActivity);
  EXPECT_FALSE(a.project);
}

}  // namespace
