#include <gtest/gtest.h>

#include "fixture.h"
#include "html/export.h"
#include "json/parse.h"
#include "json/print.h"
#include "web/views.h"

namespace {

std::string quoted(const std::string& s) {
  std::string out;
  json::append_quoted(out, s);
  return out;
}

TEST(WebViews, SummaryWalksThePersonsTeams) {
  const model::Workspace ws = webfix::workspace();
  // Ann: the private project shows only through the file shared with her, under its marked
  // name; the file shared in from Elsewhere is in no team of hers and is not listed; the
  // member without a record is "Someone"; the divider root and the lost root still count.
  EXPECT_EQ(web::workspace_summary(ws, "ann"),
            R"({"me":{"email":"ann@example.com","id":"ann","name":"Ann"},"teams":[{"id":"t1","members":[)"
            R"({"name":"Bob","role":"Owner"},{"name":"Ann","role":"Editor"},{"name":"Someone","role":"Viewer"},)"
            R"({"name":"Vic","role":"Viewer"}],"name":"Studio","projects":[{"files":[{"artboards":4,"id":"f1",)"
            R"("name":"Site <v2> & co","open_comments":2,"updated":1700000500}],"id":"p1","name":"Web","private":false},)"
            R"({"files":[{"artboards":0,"id":"f2","name":"Hidden plan","open_comments":0,"updated":5}],"id":"p2",)"
            R"x("name":"Secret (shared files)","private":true}],"role":"Editor"}]})x");
  // Nobody: no record and no team.
  EXPECT_EQ(web::workspace_summary(ws, "nobody"), R"({"me":null,"teams":[]})");
  // Bob owns both teams and sees every project, his own role in each.
  const json::Value bob = json::parse(web::workspace_summary(ws, "bob")).value();
  const json::Array& teams = *bob.find("teams")->as_array();
  ASSERT_EQ(teams.size(), 2u);
  EXPECT_EQ(json::print(*teams[1].find("projects")),
            R"([{"files":[{"artboards":0,"id":"f3","name":"Their file","open_comments":0,"updated":0}],)"
            R"("id":"p3","name":"Theirs","private":false}])");
  EXPECT_EQ(teams[0].find("projects")->as_array()->size(), 2u);
}

TEST(WebViews, FileData) {
  const model::Workspace ws = webfix::workspace();
  const model::File& f1 = *ws.file("f1");
  const std::string html_a = quoted(html::export_(f1, "A", true, 0));
  const std::string html_c = quoted(html::export_(f1, "C", true, 0));
  ASSERT_NE(html_a.find("data-node=\\\"A\\\""), std::string::npos) << html_a;
  // Content pages in order, the page's name (empty for the unnamed one); the roots on the
  // divider and on no page are left out. Every comment, resolved ones too.
  EXPECT_EQ(json::print(web::file_data(ws, "ann", f1)),
            R"({"artboards":[{"height":50.0,"html":)" + html_a +
                R"(,"id":"A","name":"Desk","page":"Home","width":100.0},{"height":30.0,"html":)" + html_c +
                R"(,"id":"C","name":"Phone","page":"","width":20.0}],"can_comment":true,"can_edit":true,)"
                R"("comments":[{"author":"Bob","created":1700000000,"from":"member","id":"c1","node_id":"A",)"
                R"("replies":[{"author":"Claude","from":"agent","text":"Done"}],"resolved":false,"text":"Bigger",)"
                R"("x":12.5,"y":3.0},{"author":"Kim","created":1700000000,"from":"client","id":"c2","node_id":null,)"
                R"("replies":[],"resolved":true,"text":"Old","x":12.5,"y":3.0},{"author":"Kim","created":1700000000,)"
                R"("from":"client","id":"c3","node_id":"gone-node","replies":[],"resolved":false,"text":"Where?",)"
                R"("x":12.5,"y":3.0}],"file":"Site <v2> & co","id":"f1","version":7})");
}

TEST(WebViews, RightsFollowTheFileRole) {
  const model::Workspace ws = webfix::workspace();
  struct Case {
    const char* user;
    const char* file;
    bool comment, edit;
  };
  const Case cases[] = {
      {"vic", "f1", false, false},  // Viewer
      {"ann", "f1", true, true},    // Editor
      {"bob", "f1", true, true},    // Owner
      {"ann", "f2", true, true},    // shared with a team Editor: Editor
      {"ann", "f3", true, false},   // shared from a team she is not in: Commenter
      {"nobody", "f1", false, false},
  };
  for (const Case& c : cases) {
    const json::Value v = web::file_data(ws, c.user, *ws.file(c.file));
    EXPECT_EQ(*v.find("can_comment")->as_bool(), c.comment) << c.user << " " << c.file;
    EXPECT_EQ(*v.find("can_edit")->as_bool(), c.edit) << c.user << " " << c.file;
  }
}

}  // namespace
