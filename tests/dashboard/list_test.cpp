// Which files the dashboard lists: sections, projects, search with folding, the count, the
// kind filter and the three orders.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dashboard/list.h"
#include "dashboard/fixture.h"

namespace {

using dashboard::Query;

std::vector<std::string> names(const dashboard::Listing& l) {
  std::vector<std::string> out;
  for (const model::File* f : l.files) out.push_back(f->name);
  return out;
}

TEST(Fold, LowerCaseWithoutMarks) {
  const std::pair<const char*, const char*> cases[] = {
      {"Kafejnīca", "kafejnica"}, {"Crème brûlée", "creme brulee"}, {"Ålesund", "alesund"},
      {"ŠĶĒRSIELA", "skersiela"}, {"Straße", "straße"},            {"İstanbul", "istanbul"},
      {"", ""},                    {"ABC 123", "abc 123"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(dashboard::fold(in), out) << in;
  // Invalid UTF-8 folds without failing.
  EXPECT_FALSE(dashboard::fold(std::string("a\xff" "b")).empty());
}

TEST(Matches, EveryWordSomewhereInOneText) {
  struct Case {
    const char* text;
    const char* query;
    bool match;
  };
  const Case cases[] = {
      {"Kafejnīca", "kafejnica", true},  {"Kafejnīca", "kafej", true},          {"Kafejnīca", "nica", true},
      {"Crème brûlée", "creme brulee", true}, {"Ålesund", "alesund", true},    {"Redesign", "sign", true},
      {"Home page", "page home", true},  {"Home page", "home shop", false},     {"anything", "", true},
      {"anything", "   ", true},          {"Logo", "logo\t\u3000", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(dashboard::matches(c.text, dashboard::fold(c.query)), c.match) << c.text << " / " << c.query;
}

TEST(ListFiles, Sections) {
  const model::Workspace ws = fixture::workspace();
  auto list = [&](uint8_t nav, std::optional<std::string> project = std::nullopt, std::string viewer = "ann",
                  std::string team = "t1") {
    Query q;
    q.nav = nav;
    q.project = std::move(project);
    return names(dashboard::list_files(ws, viewer, team, q));
  };
  // Recent: the team's files that are not archived, newest first.
  EXPECT_EQ(list(dashboard::kRecent), (std::vector<std::string>{"Kafejnīca", "Crème brûlée", "Ålesund", "Home", "Zebra"}));
  // Claude activity lists the same.
  EXPECT_EQ(list(dashboard::kActivity), list(dashboard::kRecent));
  // Ann owns the team: the private project's archived file is in her archive too.
  EXPECT_EQ(list(dashboard::kArchive), (std::vector<std::string>{"Old", "Private shared"}));
  // Shared with me: shared files of a hidden or missing project, archived ones too.
  EXPECT_EQ(list(dashboard::kShared, std::nullopt, "bob"), (std::vector<std::string>{"Orphan", "Private shared"}));
  // A project: its files, never archived ones, whatever the section.
  EXPECT_EQ(list(dashboard::kArchive, "web"), (std::vector<std::string>{"Kafejnīca", "Home"}));
  EXPECT_EQ(list(dashboard::kShared, "web"), (std::vector<std::string>{"Kafejnīca", "Home"}));
  // No team, or a team that matches nothing: empty but for Shared with me.
  EXPECT_TRUE(list(dashboard::kRecent, std::nullopt, "ann", "").empty());
  EXPECT_TRUE(list(dashboard::kRecent, std::nullopt, "ann", "nope").empty());
  EXPECT_EQ(list(dashboard::kShared, std::nullopt, "bob", "").size(), 2u);
  // The viewer's eyes: Bob, a Viewer, does not see the private project's file.
  EXPECT_EQ(list(dashboard::kRecent, std::nullopt, "bob"), (std::vector<std::string>{"Kafejnīca", "Crème brûlée", "Ålesund", "Home"}));
  // A workspace without files.
  EXPECT_TRUE(names(dashboard::list_files(model::Workspace{}, "ann", "t1", Query{})).empty());
}

TEST(ListFiles, SearchCountFilterAndOrder) {
  model::Workspace ws = fixture::workspace();
  auto run = [&](std::string search, uint8_t filter, uint8_t sort) {
    Query q;
    q.search = std::move(search);
    q.filter = filter;
    q.sort = sort;
    return dashboard::list_files(ws, "ann", "t1", q);
  };
  EXPECT_EQ(names(run("  kafejnica ", 0, 0)), (std::vector<std::string>{"Kafejnīca"}));
  EXPECT_EQ(names(run("creme brulee", 0, 0)), (std::vector<std::string>{"Crème brûlée"}));
  EXPECT_EQ(names(run("alesund", 0, 0)), (std::vector<std::string>{"Ålesund"}));
  // By a page's name, never a divider's; by the project's name.
  EXPECT_EQ(names(run("checkout", 0, 0)), (std::vector<std::string>{"Home"}));
  EXPECT_TRUE(names(run("section break", 0, 0)).empty());
  EXPECT_EQ(names(run("mobile", 0, 0)), (std::vector<std::string>{"Crème brûlée", "Ålesund"}));
  // All words in one name: "Home" of project "Web" is not found by "home web".
  EXPECT_TRUE(names(run("home web", 0, 0)).empty());
  EXPECT_EQ(run("   ", 0, 0).files.size(), 5u);
  // The count is taken before the kind filter.
  const dashboard::Listing protos = run("", dashboard::kPrototypes, 0);
  EXPECT_EQ(names(protos), (std::vector<std::string>{"Zebra"}));
  EXPECT_EQ(protos.count, 5u);
  EXPECT_EQ(names(run("", dashboard::kDesigns, 0)).size(), 4u);
  EXPECT_EQ(names(run("", dashboard::kWorking, 0)), (std::vector<std::string>{"Home"}));
  EXPECT_EQ(run("", 9, 0).files.size(), 5u);
  // Orders: by name as a person reads it; by project (no project first, equal projects newest
  // first); unknown orders as last edited.
  EXPECT_EQ(names(run("", 0, dashboard::kByName)),
            (std::vector<std::string>{"Ålesund", "Crème brûlée", "Home", "Kafejnīca", "Zebra"}));
  EXPECT_EQ(names(run("", 0, dashboard::kByProject)),
            (std::vector<std::string>{"Crème brûlée", "Ålesund", "Zebra", "Kafejnīca", "Home"}));
  EXPECT_EQ(names(run("", 0, 7)), names(run("", 0, dashboard::kLastEdited)));
  // Equal times keep the workspace's order.
  for (model::File& f : ws.files) f.updated = 100;
  EXPECT_EQ(names(run("", 0, 0)), (std::vector<std::string>{"Home", "Kafejnīca", "Crème brûlée", "Ålesund", "Zebra"}));
}

}  // namespace
