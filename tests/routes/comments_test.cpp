// Comments over HTTP: by a signed-in person, and by a guest of a review link.
#include <gtest/gtest.h>

#include "review/review.h"
#include "served.h"
#include "util/clock.h"
#include "web/fixture.h"
#include "web/views.h"

namespace {

using served::Served;

// Posts comments over real HTTP to a hub on a loopback port, then reads the hub's workspace under
// its lock to see what was stored. Each test has its own hub and a clock held at kNow, so creation
// times compare exactly and no test sees another's comments. The refusal tests run a table of bad
// requests against one hub and compare the whole file once at the end.
constexpr int64_t kNow = 1'700'001'000;

class Comments : public testing::Test {
 protected:
  // The nullopt makes this hub a team server; a string there, even an empty one, makes a desktop
  // hub. The clock is declared before the hub, so the time is already set when serving starts.
  Comments() : clock(kNow), team(hub::Hub(webfix::workspace(), std::nullopt, 0, "https://canvas.test")) {}

  // A copy made under the hub's lock: it doesn't follow later posts, so call this again after each
  // one. The file must exist, as the result is dereferenced unchecked.
  model::File f1() {
    return team.with_hub([](hub::Hub& h) { return *h.workspace.file("f1"); });
  }
  // The pointer leads into `f` and is null when no comment has the id. Passing a temporary works
  // only within a single expression.
  const model::Comment* comment_of(const model::File& f, std::string_view id) {
    for (const model::Comment& c : f.comments)
      if (c.id == id) return &c;
    return nullptr;
  }

  util::ScopedClock clock;
  Served team;
};

TEST_F(Comments, NewCommentReplyAndResolve) {
  // A new comment: trimmed text, pinned, a number sent as a text counts as 0.
  served::Answer added =
      team.post("/api/files/f1/comment", R"({"text":"  Bigger please \n","node_id":"A","x":3.25,"y":"4"})", "key-ann");
  ASSERT_EQ(added.status, 200) << added.body;
  model::File f = f1();
  // The fixture's f1 holds three comments, so the new one is the fourth and last.
  ASSERT_EQ(f.comments.size(), 4u);
  const model::Comment& c = f.comments.back();
  EXPECT_EQ(c.text, "Bigger please");
  EXPECT_EQ(c.node_id, "A");
  EXPECT_EQ(c.x, 3.25f);
  EXPECT_EQ(c.y, 0.0f);
  EXPECT_EQ(c.author, "Ann");
  EXPECT_EQ(c.author_kind, model::AuthorKind::Member);
  EXPECT_EQ(c.created, kNow);
  // The answer is the whole file as Ann sees it after the change, not just the new comment.
  EXPECT_EQ(added.body, team.with_hub([](hub::Hub& h) {
    return json::print(web::file_data(h.workspace, "ann", *h.workspace.file("f1")));
  }));

  // "reply_to" wins over the pin fields.
  served::Answer replied =
      team.post("/api/files/f1/comment", R"({"text":"On it","reply_to":"c1","node_id":"C","x":1})", "key-bob");
  ASSERT_EQ(replied.status, 200) << replied.body;
  // This replaces the comments `c` refers to, so `c` must not be read below.
  f = f1();
  // Still four: the reply went under c1, which already had one, instead of becoming a pin of its
  // own.
  EXPECT_EQ(f.comments.size(), 4u);
  ASSERT_EQ(comment_of(f, "c1")->replies.size(), 2u);
  EXPECT_EQ(comment_of(f, "c1")->replies[1].author, "Bob");
  EXPECT_EQ(comment_of(f, "c1")->replies[1].text, "On it");

  // Resolving needs no text, and wins over everything; "resolved": false reopens.
  ASSERT_EQ(team.post("/api/files/f1/comment", R"({"resolve":"c1","text":"x","reply_to":"c3"})", "key-ann").status, 200);
  EXPECT_TRUE(comment_of(f1(), "c1")->resolved);
  EXPECT_EQ(comment_of(f1(), "c3")->replies.size(), 0u);
  ASSERT_EQ(team.post("/api/files/f1/comment", R"({"resolve":"c1","resolved":false})", "key-ann").status, 200);
  EXPECT_FALSE(comment_of(f1(), "c1")->resolved);
  // A "resolved" that is no boolean counts as true. The reopening just before is what makes this
  // visible.
  ASSERT_EQ(team.post("/api/files/f1/comment", R"({"resolve":"c1","resolved":"no"})", "key-ann").status, 200);
  EXPECT_TRUE(comment_of(f1(), "c1")->resolved);
}

TEST_F(Comments, Refusals) {
  const model::File before = f1();
  struct Case {
    std::string token, file, body;
    int status;
    std::string error;
  };
  // Unreadable JSON gets the same 400 as blank text, and an unknown file is answered 403, not 404.
  const std::vector<Case> cases = {
      {"key-ann", "f1", R"({"text":"   "})", 400, "Write a comment first"},
      {"key-ann", "f1", R"({"text":5})", 400, "Write a comment first"},
      {"key-ann", "f1", "not json", 400, "Write a comment first"},
      {"key-vic", "f1", R"({"text":"I see"})", 403, "You can't comment on this file"},
      {"key-vic", "f1", R"({"resolve":"c1"})", 403, "You can't comment on this file"},
      {"key-ann", "f1", R"({"text":"hi","reply_to":"nope"})", 403, "No such comment"},
      {"key-ann", "nope", R"({"text":"hi"})", 403, "No such file"},
      {"", "f1", R"({"text":"hi"})", 401, "Sign in first"},
  };
  for (const Case& c : cases) {
    served::Answer a = team.post("/api/files/" + c.file + "/comment", c.body, c.token);
    EXPECT_EQ(a.status, c.status) << c.token << " " << c.body;
    EXPECT_EQ(a.error(), c.error) << c.token << " " << c.body;
  }
  EXPECT_EQ(f1(), before);
}

TEST_F(Comments, NumbersBeyondFloatsAreNotStored) {
  // Both numbers fit a double but exceed a float's range of about 3.4e38. The comment is still
  // accepted, with 0 in place of each.
  ASSERT_EQ(team.post("/api/files/f1/comment", R"({"text":"far","node_id":"A","x":1e39,"y":-1e300})", "key-ann").status, 200);
  const model::File f = f1();
  const model::Comment& c = f.comments.back();
  EXPECT_EQ(c.x, 0.0f);
  EXPECT_EQ(c.y, 0.0f);
}

TEST_F(Comments, GuestsCommentThroughALiveLink) {
  // No bearer token is sent: the link's token in the path is enough. Without a "name" the author
  // becomes "Client".
  served::Answer a = team.post("/review/tok-1/comment", R"({"text":" Looks good ","node_id":"A","x":2,"y":3})");
  ASSERT_EQ(a.status, 200) << a.body;
  model::File f = f1();
  const model::Comment& c = f.comments.back();
  EXPECT_EQ(c.author, "Client");
  EXPECT_EQ(c.author_kind, model::AuthorKind::Client);
  EXPECT_EQ(c.text, "Looks good");
  EXPECT_EQ(c.node_id, "A");
  // tok-1 is the second link in the fixture's f1, hence index 1.
  EXPECT_EQ(a.body, json::print(review::data(f, f.links[1])));
  EXPECT_NE(a.body.find(R"("author":"Client","created":1700001000,"from":"client")"), std::string::npos);
  EXPECT_EQ(team.with_hub([](hub::Hub& h) { return h.notes.back().second; }), "Client commented on a review link");

  // A named guest answers the agent's reply thread; the pin fields are ignored.
  served::Answer r = team.post("/review/tok-1/comment", R"({"name":" Kim ","text":"Thanks","reply_to":"c1","node_id":"C"})");
  ASSERT_EQ(r.status, 200) << r.body;
  f = f1();
  const model::Comment* c1 = comment_of(f, "c1");
  ASSERT_EQ(c1->replies.size(), 2u);
  EXPECT_EQ(c1->replies[1].author, "Kim");
  EXPECT_EQ(c1->replies[1].author_kind, model::AuthorKind::Client);
  EXPECT_EQ(f.comments.size(), 4u);
  EXPECT_EQ(team.with_hub([](hub::Hub& h) { return h.notes.back().second; }), "Kim commented on a review link");
}

TEST_F(Comments, GuestRefusals) {
  // A link that allows no comments.
  team.with_hub([](hub::Hub& h) { h.workspace.file_mut("f1")->links[1].can_comment = false; });
  // Taken after the link was changed, or the final comparison would fail on that change.
  const model::File before = f1();
  struct Case {
    std::string token, body;
    int status;
    std::string error;
  };
  // The blank text gets 400 even though tok-1 allows no comments, so the text is checked before
  // the permission.
  const std::vector<Case> cases = {
      {"tok-1", R"({"text":"hi"})", 403, "You can't comment on this file"},
      {"tok-1", R"({"text":"hi","reply_to":"c1"})", 403, "You can't comment on this file"},
      {"tok-1", R"({"name":"Kim","text":" "})", 400, "Write a comment first"},
      {"tok-old", R"({"text":"hi"})", 404, "This link no longer works"},
      {"nope", R"({"text":"hi"})", 404, "This link no longer works"},
  };
  for (const Case& c : cases) {
    served::Answer a = team.post("/review/" + c.token + "/comment", c.body);
    EXPECT_EQ(a.status, c.status) << c.token << " " << c.body;
    EXPECT_EQ(a.error(), c.error) << c.token << " " << c.body;
  }
  EXPECT_EQ(f1(), before);
  // A refused comment must not leave a note either.
  EXPECT_TRUE(team.with_hub([](hub::Hub& h) { return h.notes.empty(); }));
}

}  // namespace
