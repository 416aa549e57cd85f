// The home screen's decisions: the sidebar's rows and counts, titles and subtitles, empty
// texts, the file menu's entries, the summary for an agent, the grid and the thumbnail's view.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "dashboard/fixture.h"
#include "dashboard/model.h"
#include "util/clock.h"

namespace {

using dashboard::Seen;

Seen as(std::string me, std::optional<std::string> team = "t1") {
  Seen s;
  s.me = std::move(me);
  s.team = std::move(team);
  return s;
}

std::vector<std::string> labels(const std::vector<dashboard::NavRow>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.label + "|" + r.count + "|" + r.badge + (r.selected ? "|*" : ""));
  return out;
}

TEST(Sidebar, RowsCountsAndRights) {
  const model::Workspace ws = fixture::workspace();
  const std::vector<dashboard::Live> live{{"Claude Code", {{"f-home", "Home"}}, {}}};
  const dashboard::Sidebar ann = dashboard::sidebar(ws, as("ann"), live);
  EXPECT_EQ(ann.team_label, "Studio");
  EXPECT_EQ(ann.teams, (std::vector<std::pair<std::string, std::string>>{{"t1", "Studio"}}));
  // Archived files count under Archive; Ann has nothing shared outside her reach.
  EXPECT_EQ(labels(ann.sections), (std::vector<std::string>{"Recent|||*", "Shared with me||", "Archive|2|"}));
  // An agent's name stands instead of the count; archived files never count; 0 is not shown.
  EXPECT_EQ(labels(ann.projects),
            (std::vector<std::string>{"Web||Claude Code", "Mobile|2|", "Secret|1|", "apps||"}));
  EXPECT_EQ(ann.projects[2].icon, "lock");
  EXPECT_EQ(ann.projects[2].tooltip, "Private project");
  EXPECT_EQ(ann.projects[0].tooltip, "Everyone in the team sees this project");
  EXPECT_TRUE(ann.can_add_project);
  EXPECT_TRUE(ann.can_invite);

  // Bob, a Viewer: no "+", no invite button; the archived file shared with him from the
  // private project counts under Shared with me and, being in this team, under Archive.
  const dashboard::Sidebar bob = dashboard::sidebar(ws, as("bob"), {});
  EXPECT_EQ(labels(bob.sections), (std::vector<std::string>{"Recent|||*", "Shared with me|2|", "Archive|2|"}));
  EXPECT_EQ(bob.projects.size(), 3u);  // not the private one
  EXPECT_FALSE(bob.can_add_project);
  EXPECT_FALSE(bob.can_invite);
  // Cy, an Editor, may add projects but not invite.
  const dashboard::Sidebar cy = dashboard::sidebar(ws, as("cy"), {});
  EXPECT_TRUE(cy.can_add_project);
  EXPECT_FALSE(cy.can_invite);
  EXPECT_EQ(cy.teams.size(), 2u);

  // An owner previewing Bob sees Bob's rows and rights.
  Seen preview = as("ann");
  preview.preview = "bob";
  const dashboard::Sidebar p = dashboard::sidebar(ws, preview, {});
  EXPECT_EQ(labels(p.projects), labels(bob.projects));
  EXPECT_FALSE(p.can_add_project);
  EXPECT_FALSE(p.can_invite);

  // Without a team: the switcher reads "No team" (N T) and nothing else.
  const dashboard::Sidebar none = dashboard::sidebar(ws, as("nobody", std::nullopt), {});
  EXPECT_EQ(none.team_label, "No team");
  EXPECT_FALSE(none.has_team);
  EXPECT_TRUE(none.teams.empty());
  EXPECT_TRUE(none.sections.empty());
  // A team id that names no team still has rows.
  const dashboard::Sidebar gone = dashboard::sidebar(ws, as("ann", "t9"), {});
  EXPECT_EQ(gone.team_label, "No team");
  EXPECT_EQ(gone.sections.size(), 3u);

  // Sections are not selected while a project is, nor in Claude activity.
  Seen in_project = as("ann");
  in_project.project = "web";
  const dashboard::Sidebar proj = dashboard::sidebar(ws, in_project, {});
  EXPECT_FALSE(proj.sections[0].selected);
  EXPECT_TRUE(proj.projects[0].selected);
  Seen activity = as("ann");
  activity.nav = dashboard::kActivity;
  for (const auto& r : dashboard::sidebar(ws, activity, {}).sections) EXPECT_FALSE(r.selected);
}

TEST(Heading, TitlesSubtitlesAndNouns) {
  model::Workspace ws = fixture::workspace();
  struct Case {
    uint8_t nav;
    std::optional<std::string> project;
    std::optional<std::string> team;
    size_t count;
    const char* title;
    const char* subtitle;
  };
  const Case cases[] = {
      {dashboard::kRecent, std::nullopt, "t1", 3, "Recent", "Studio · 5 files in 4 projects"},
      {dashboard::kRecent, std::nullopt, "t9", 0, "Recent", " · 0 files in 0 projects"},
      {dashboard::kShared, std::nullopt, "t1", 3, "Shared with me", "3 files people shared with you"},
      {dashboard::kShared, std::nullopt, "t1", 1, "Shared with me", "1 file people shared with you"},
      {dashboard::kArchive, std::nullopt, "t1", 0, "Archive", "Studio · 0 files archived"},
      {dashboard::kActivity, "web", "t1", 2, "Claude activity", "Studio · what AI agents did lately"},
      {dashboard::kArchive, "web", "t1", 1, "Web", "Studio · 1 file"},
      {dashboard::kRecent, "sec", "t1", 2, "Secret", "Studio · 2 files · private"},
      // A project that is gone shows the section's title again.
      {dashboard::kRecent, "gone", "t1", 5, "Recent", "Studio · 5 files in 4 projects"},
  };
  for (const Case& c : cases) {
    Seen s = as("ann", c.team);
    s.nav = c.nav;
    s.project = c.project;
    EXPECT_EQ(dashboard::heading(ws, s, c.count), (dashboard::Heading{c.title, c.subtitle})) << c.title << c.subtitle;
  }
  // One project, one file: no plural.
  ws.projects.resize(1);
  ws.files.resize(1);
  EXPECT_EQ(dashboard::heading(ws, as("ann"), 1).subtitle, "Studio · 1 file in 1 project");
}

TEST(Heading, TheSearchBoxLeavesTheTitlesTheirRoom) {
  struct Case {
    float width, text;  // the main area's width, the wider of title and subtitle
    float search, room;
  };
  const Case cases[] = {
      {1000, 200, 240, 556},  // wide: the box keeps its 240
      {600, 200, 196, 200},   // the box gives way to the texts
      {460, 200, 160, 96},    // at its least, the texts are shortened to what is left
      {300, 100, 160, 0},
  };
  for (const Case& c : cases) {
    const dashboard::Header h = dashboard::header(c.width, c.text);
    EXPECT_FLOAT_EQ(h.search, c.search) << c.width;
    EXPECT_FLOAT_EQ(h.text_room, c.room) << c.width;
  }
}

TEST(Heading, WhoMayCreateFiles) {
  const model::Workspace ws = fixture::workspace();
  EXPECT_TRUE(dashboard::can_create(ws, as("ann")));
  EXPECT_TRUE(dashboard::can_create(ws, as("cy")));
  EXPECT_FALSE(dashboard::can_create(ws, as("bob")));
  EXPECT_FALSE(dashboard::can_create(ws, as("stranger")));
  EXPECT_FALSE(dashboard::can_create(ws, as("ann", "t9")));
  EXPECT_FALSE(dashboard::can_create(ws, as("ann", std::nullopt)));
  Seen preview = as("ann");
  preview.preview = "cy";
  EXPECT_FALSE(dashboard::can_create(ws, preview));
}

TEST(EmptyText, FirstThatApplies) {
  Seen s = as("ann");
  EXPECT_EQ(dashboard::empty_text(s, "  logo ", 2, true), "Nothing found for “logo”.");
  EXPECT_EQ(dashboard::empty_text(s, "   ", 2, true), "No files match this filter.");
  EXPECT_EQ(dashboard::empty_text(s, "", 0, true), "This project is empty – add a file with “New file”.");
  s.nav = dashboard::kShared;
  EXPECT_EQ(dashboard::empty_text(s, "", 0, false), "Nobody has shared a single file with you yet.");
  s.nav = dashboard::kArchive;
  EXPECT_EQ(dashboard::empty_text(s, "", 0, false), "The archive is empty. Archive a file from its ⋯ menu.");
  s.nav = dashboard::kRecent;
  EXPECT_EQ(dashboard::empty_text(s, "", 0, false), "No files yet.");
}

TEST(FileMenu, EntriesByRight) {
  model::Workspace ws = fixture::workspace();
  auto labels_of = [&](const Seen& s, const model::File& f) {
    std::vector<std::string> out;
    for (const auto& e : dashboard::menu_entries(ws, s, f)) out.push_back(e.label);
    return out;
  };
  const model::File& home = ws.files[0];
  EXPECT_EQ(labels_of(as("ann"), home),
            (std::vector<std::string>{"Open", "Rename", "Mark as prototype", "Move to archive", "Copy for Claude"}));
  EXPECT_EQ(labels_of(as("bob"), home), (std::vector<std::string>{"Open", "Copy for Claude"}));
  Seen preview = as("ann");
  preview.preview = "cy";
  EXPECT_EQ(labels_of(preview, home), (std::vector<std::string>{"Open", "Copy for Claude"}));
  // Delete forever only for an archived file; a prototype offers "Mark as design".
  model::File old = ws.files[5];
  EXPECT_EQ(labels_of(as("ann"), old), (std::vector<std::string>{"Open", "Rename", "Mark as prototype",
                                                                  "Restore from archive", "Copy for Claude",
                                                                  "Delete forever"}));
  EXPECT_EQ(labels_of(as("ann"), ws.files[4])[2], "Mark as design");
}

TEST(Summary, ListForAnAgent) {
  util::ScopedClock clock(1'000'000);
  model::Workspace ws = fixture::workspace();
  for (model::File& f : ws.files) f.updated = 1'000'000;
  const Seen s = as("ann");
  EXPECT_EQ(dashboard::summary(ws, s, {}), "Tarvo Canvas dashboard – Studio (Team: t1)\n");
  EXPECT_EQ(dashboard::summary(ws, s, {&ws.files[0], &ws.files[6]}),
            "Tarvo Canvas dashboard – Studio (Team: t1)\n"
            "- Home · Web · edited just now · Claude Code working\n  File: f-home\n"
            "- Orphan ·  · edited just now\n  File: f-orphan\n");
  std::vector<const model::File*> many(40, &ws.files[1]);
  const std::string text = dashboard::summary(ws, s, many);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 61);
}

TEST(Grid, ColumnsAndWidths) {
  const std::pair<float, dashboard::Grid> cases[] = {
      {1000.0f, {3, 322.0f}}, {496.0f, {2, 240.0f}}, {495.0f, {1, 495.0f}}, {200.0f, {1, 200.0f}}, {0.0f, {1, 0.0f}}};
  for (const auto& [w, g] : cases) EXPECT_EQ(dashboard::grid(w), g) << w;
}

TEST(ThumbView, FitsCentresAndRefuses) {
  model::File f = fixture::file("f", "web", "F", 0);
  const std::string page = f.pages[0].id;
  // Nothing to draw: no roots, no content page, no area.
  EXPECT_FALSE(dashboard::thumb_view(f, 200, 150, 40));
  f.nodes = {fixture::board("a", page, 0, 0, 100, 0)};
  EXPECT_FALSE(dashboard::thumb_view(f, 200, 150, 40));
  model::File dividers = f;
  dividers.pages = {model::Page::make_divider()};
  EXPECT_FALSE(dashboard::thumb_view(dividers, 200, 150, 40));
  // Small designs at 1:1 in the middle.
  f.nodes = {fixture::board("a", page, 10, 20, 60, 40)};
  EXPECT_EQ(dashboard::thumb_view(f, 200, 150, 40), (dashboard::ThumbView{1.0f, 60.0f, 35.0f}));
  // Large ones shrunk to the rectangle less its inset, centred both ways.
  f.nodes = {fixture::board("a", page, 0, 0, 1600, 400), fixture::board("b", page, 0, 600, 100, 200)};
  const auto v = dashboard::thumb_view(f, 200, 150, 40);
  ASSERT_TRUE(v);
  EXPECT_FLOAT_EQ(v->zoom, 0.1f);
  EXPECT_FLOAT_EQ(v->pan_x, 100.0f - 800.0f * 0.1f);
  EXPECT_FLOAT_EQ(v->pan_y, 75.0f - 400.0f * 0.1f);
  // Coordinates that are not numbers are left out of the box.
  f.nodes.push_back(fixture::board("c", page, std::nanf(""), 0, 10, 10));
  EXPECT_EQ(dashboard::thumb_view(f, 200, 150, 40)->zoom, v->zoom);
  // A rectangle no larger than its inset draws nothing rather than a mirrored design.
  EXPECT_FALSE(dashboard::thumb_view(f, 40, 150, 40));
  EXPECT_FALSE(dashboard::thumb_view(f, 30, 20, 40));
  EXPECT_TRUE(dashboard::thumb_view(f, 41, 41, 40));
}

TEST(Fit, ShortensWithAnEllipsis) {
  // Every character 10 wide, "…" too.
  auto width = [](std::string_view t) {
    size_t n = 0;
    for (unsigned char c : t) n += (c & 0xC0) != 0x80;
    return 10.0f * static_cast<float>(n);
  };
  EXPECT_EQ(dashboard::fit("Kafejnīca", 90.0f, width), "Kafejnīca");  // exactly as wide
  EXPECT_EQ(dashboard::fit("Kafejnīca", 89.0f, width), "Kafejnī…");
  EXPECT_EQ(dashboard::fit("Kafejnīca", 80.0f, width), "Kafejnī…");
  EXPECT_EQ(dashboard::fit("Kafejnīca", 5.0f, width), "…");
  EXPECT_EQ(dashboard::fit("", -1.0f, width), "…");
  EXPECT_EQ(dashboard::fit("", 0.0f, width), "");
  EXPECT_EQ(dashboard::fit("ab", 15.0f, width), "…");
}

}  // namespace
