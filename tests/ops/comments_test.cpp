// Comments and replies by members, agents and review visitors: who is named as the author,
// resent records, replies to resolved threads, and resolving.
#include <gtest/gtest.h>

#include <limits>

#include "fixture.h"
#include "ops/op.h"

using namespace ops;
using namespace ops_test;

namespace {

// Folds a status into one string, "ok" or the error text, so that a table can hold accepted and
// refused cases in one column and a mismatch prints the actual message.
std::string result_of(const util::Status& s) { return s.ok() ? "ok" : s.error(); }

// The author and kind passed here are what the sender claims. Tests compare them with what was
// stored, and the fixed text and the time 77 show whether the rest of the record came through
// untouched.
model::Reply reply(std::string id, std::string author, model::AuthorKind kind) {
  model::Reply r;
  r.id = std::move(id);
  r.author = std::move(author);
  r.author_kind = kind;
  r.text = "Me too";
  r.created = 77;
  return r;
}

// A comment that claims to be by someone else, with a reply that claims the same.
model::Comment forged(std::string id) {
  model::Comment c;
  c.id = std::move(id);
  c.node_id = "B";
  c.x = 1.5f;
  c.y = 2.5f;
  c.author = "Olga";
  c.author_kind = model::AuthorKind::Member;
  c.text = "Please fix";
  c.created = 55;
  // The nested reply makes the same claim as the comment, so signing the outer record alone would
  // still fail the author test.
  c.replies = {reply("R0", "Olga", model::AuthorKind::Member)};
  return c;
}

}  // namespace

// Sends one and the same forged comment as four different actors, each on a fresh workspace. For
// members and agents the stored name comes from the actor. For a review visitor the name in the
// record stands, so "Olga" is kept although the actor is called "Guest", but the kind still
// becomes Client.
TEST(Comments, AuthorComesFromTheActor) {
  struct Case {
    std::string name;
    model::Actor actor;
    std::string author;
    model::AuthorKind kind;
  };
  const Case cases[] = {
      {"member", commenter(), "Cora", model::AuthorKind::Member},
      {"member without a user record", model::Actor::member("ghost"), "Someone", model::AuthorKind::Member},
      {"agent", agent_for_editor(), "Claude (for Eddie)", model::AuthorKind::Agent},
      {"review visitor", client_commenting(), "Olga", model::AuthorKind::Client},
  };
  for (const Case& c : cases) {
    Fixture fx;
    fx.f1().shared_with = {"ghost"};  // a role for the person without a record
    ASSERT_EQ(result_of(fx.ws.apply(c.actor, AddComment{"F1", forged("C9")})), "ok") << c.name;
    const model::Comment& stored = fx.f1().comments.back();
    EXPECT_EQ(stored.author, c.author) << c.name;
    EXPECT_EQ(stored.author_kind, c.kind) << c.name;
    // Carried replies are signed by the same rule.
    ASSERT_EQ(stored.replies.size(), 1u);
    // The reply went in as a Member named Olga. For the agent case it must come out as "Claude
    // (for Eddie)" with kind Agent, exactly like the comment around it.
    EXPECT_EQ(stored.replies[0].author, c.author) << c.name;
    EXPECT_EQ(stored.replies[0].author_kind, c.kind) << c.name;
    // Everything else as sent.
    EXPECT_EQ(stored.node_id, std::optional<std::string>("B"));
    EXPECT_EQ(stored.x, 1.5f);
    EXPECT_EQ(stored.created, 55);
    EXPECT_EQ(stored.replies[0].text, "Me too");

    // A separate reply goes through its own operation, so the signing rule is tested again there.
    // It claims to be an agent called Vic, which matches none of the four actors.
    ASSERT_EQ(result_of(fx.ws.apply(c.actor, ReplyComment{"F1", "C9", reply("R1", "Vic", model::AuthorKind::Agent)})),
              "ok");
    const model::Reply& r = fx.f1().comments.back().replies.back();
    // The visitor keeps the name sent with this reply, Vic, while the other three are signed from
    // the actor. The kind is not taken from the record in any case: the claimed Agent is stored as
    // Client for the visitor.
    EXPECT_EQ(r.author, c.name == "review visitor" ? "Vic" : c.author) << c.name;
    EXPECT_EQ(r.author_kind, c.kind) << c.name;
  }
}

TEST(Comments, ResentRecordsAreKeptOnce) {
  Fixture fx;
  ASSERT_TRUE(fx.ws.apply_tracked(commenter(), AddComment{"F1", forged("C9")}).ok());
  ASSERT_TRUE(fx.ws.apply_tracked(commenter(), AddComment{"F1", forged("C9")}).ok());
  // The fixture starts with two comments, so three means the second send added nothing.
  EXPECT_EQ(fx.f1().comments.size(), 3u);
  // A resend is accepted and still counted: both calls raise the revision, 40 to 42, and the
  // tracked bookkeeping raises the file version, 7 to 9, though one record was stored.
  EXPECT_EQ(fx.ws.rev, 42u);
  EXPECT_EQ(fx.f1().version, 9u);
  EXPECT_TRUE(fx.f1().editors.empty());  // comments record no editor

  // The same rule for replies, this time through plain apply. One reply is kept and the revision
  // moves from 42 to 44.
  const ReplyComment r{"F1", "C1", reply("R1", "x", model::AuthorKind::Member)};
  ASSERT_TRUE(fx.ws.apply(commenter(), r).ok());
  ASSERT_TRUE(fx.ws.apply(commenter(), r).ok());
  EXPECT_EQ(fx.f1().comments[0].replies.size(), 1u);
  EXPECT_EQ(fx.ws.rev, 44u);
}

TEST(Comments, RepliesAndResolving) {
  Fixture fx;
  fx.f1().comments[0].resolved = true;
  // The kind is sent as a zero value because the actor decides it.
  ASSERT_TRUE(fx.ws.apply(client_commenting(), ReplyComment{"F1", "C1", reply("R1", "Guest", {})}).ok());
  EXPECT_TRUE(fx.f1().comments[0].resolved);  // a reply does not reopen the thread

  ASSERT_TRUE(fx.ws.apply_tracked(commenter(), ResolveComment{"F1", "C2", false}).ok());
  EXPECT_FALSE(fx.f1().comments[1].resolved);
  // One tracked call so far, so 7 becomes 8. The reply above went through plain apply, which
  // leaves the file version alone.
  EXPECT_EQ(fx.f1().version, 8u);
  ASSERT_TRUE(fx.ws.apply(agent_for_editor(), ResolveComment{"F1", "C2", true}).ok());
  EXPECT_TRUE(fx.f1().comments[1].resolved);
  // Three accepted operations from 40: the reply and both resolve calls.
  EXPECT_EQ(fx.ws.rev, 43u);

  struct Case {
    model::Actor actor;
    Op op;
    std::string want;
  };
  // Put straight into F2, so that the id exists in the workspace but not in F1. The first two
  // refusals show that a comment is looked up in the named file alone.
  fx.f2().comments.push_back(forged("C-of-F2"));
  const Case refusals[] = {
      {commenter(), ReplyComment{"F1", "C-of-F2", reply("R2", "", {})}, "No such comment"},
      {commenter(), ResolveComment{"F1", "C-of-F2", true}, "No such comment"},
      {client_commenting(), ResolveComment{"F1", "C1", false}, "Clients can't resolve comments"},
      {client_silent(), ReplyComment{"F1", "C1", reply("R2", "", {})}, "You can't comment on this file"},
      {client_of_other_file(), AddComment{"F1", forged("C9")}, "You can't comment on this file"},
      {viewer(), ReplyComment{"F1", "C1", reply("R2", "", {})}, "You can't comment on this file"},
  };
  for (const Case& c : refusals) {
    // The snapshot is taken anew for every case, so a refusal that changed something is reported
    // at its own case and not at a later one.
    const std::string before = written(fx.ws);
    EXPECT_EQ(result_of(fx.ws.apply(c.actor, c.op)), c.want) << c.op.name();
    EXPECT_EQ(written(fx.ws), before);
  }
}

TEST(Comments, PinsAndNumbers) {
  Fixture fx;
  model::Comment c = forged("C9");
  c.node_id = "no-such-node";  // not checked: the pin stays on that id
  c.x = std::numeric_limits<float>::infinity();
  c.y = std::numeric_limits<float>::quiet_NaN();
  ASSERT_TRUE(fx.ws.apply(commenter(), AddComment{"F1", c}).ok());
  EXPECT_EQ(fx.f1().comments.back().node_id, std::optional<std::string>("no-such-node"));
  EXPECT_EQ(fx.f1().comments.back().x, 0.0f);
  EXPECT_EQ(fx.f1().comments.back().y, 0.0f);

  // A comment whose node is deleted keeps its place, text and replies.
  ASSERT_TRUE(fx.ws.apply(commenter(), AddComment{"F1", forged("C10")}).ok());
  // B is also the node of the fixture's C2, but the checks below follow C10, which is last in the
  // list. Its pin becomes empty while the coordinates stay as they were sent.
  ASSERT_TRUE(fx.ws.apply(editor(), DeleteNodes{"F1", {"B"}}).ok());
  const model::Comment& kept = fx.f1().comments.back();
  EXPECT_EQ(kept.node_id, std::nullopt);
  EXPECT_EQ(kept.x, 1.5f);
  EXPECT_EQ(kept.y, 2.5f);
  EXPECT_EQ(kept.text, "Please fix");
  EXPECT_EQ(kept.replies.size(), 1u);
}

TEST(Comments, PinningMovesOnlyThePin) {
  Fixture fx;
  fx.f1().comments[0].resolved = true;
  // The reply and the resolved flag are set before the copy is taken, so that a pin operation
  // which reset either of them would show up in the comparison.
  fx.f1().comments[0].replies = {reply("R0", "Cora", model::AuthorKind::Member)};
  const model::Comment was = fx.f1().comments[0];

  // To a node deep in a tree, then onto the page, then back.
  ASSERT_EQ(result_of(fx.ws.apply_tracked(editor(), PinComment{"F1", "C1", std::string("A2"), 7.5f, -2.0f})), "ok");
  // The expected record is the old one with three fields changed. Comparing whole records catches
  // a change to any other compared field without naming it.
  model::Comment want = was;
  want.node_id = "A2";
  want.x = 7.5f;
  want.y = -2.0f;
  EXPECT_EQ(fx.f1().comments[0], want) << "text, author, replies and the resolved flag stay";
  EXPECT_EQ(fx.f1().comments[1].node_id, std::optional<std::string>("B"));
  EXPECT_EQ(fx.ws.rev, 41u);
  EXPECT_EQ(fx.f1().version, 8u);
  EXPECT_TRUE(fx.f1().editors.empty()) << "a pin is not the file's content";

  // An empty node id takes the comment off its node and places it by coordinates on the page.
  ASSERT_TRUE(fx.ws.apply(agent_for_editor(), PinComment{"F1", "C1", std::nullopt, 300.0f, 40.0f}).ok());
  EXPECT_EQ(fx.f1().comments[0].node_id, std::nullopt);
  EXPECT_EQ(fx.f1().comments[0].x, 300.0f);
  ASSERT_TRUE(fx.ws.apply(owner(), PinComment{"F1", "C1", std::string("A1x"), 3.0f, 4.0f}).ok());
  // A1x at 3, 4 is where the fixture put C1, so after three moves the whole record must equal the
  // first copy again.
  EXPECT_EQ(fx.f1().comments[0], was);

  // Numbers that are not finite are stored as 0, like those of a new comment.
  ASSERT_TRUE(fx.ws.apply(editor(), PinComment{"F1", "C2", std::string("B"), std::numeric_limits<float>::infinity(),
                                               std::numeric_limits<float>::quiet_NaN()})
                  .ok());
  EXPECT_EQ(fx.f1().comments[1].x, 0.0f);
  EXPECT_EQ(fx.f1().comments[1].y, 0.0f);

  struct Case {
    model::Actor actor;
    Op op;
    std::string want;
  };
  fx.f2().comments.push_back(forged("C-of-F2"));
  // Z is a real node, but of F2. Pinning a comment of F1 to it has to fail just like pinning to an
  // id that exists nowhere.
  fx.f2().nodes.push_back(node("Z", std::nullopt, "Q1"));
  const Case refusals[] = {
      {editor(), PinComment{"F9", "C1", std::string("A"), 0, 0}, "No such file"},
      {editor(), PinComment{"F1", "C-of-F2", std::string("A"), 0, 0}, "No such comment"},
      {editor(), PinComment{"F1", "C404", std::nullopt, 0, 0}, "No such comment"},
      {editor(), PinComment{"F1", "C1", std::string("Z"), 0, 0}, "No such node"},  // a node of another file
      {editor(), PinComment{"F1", "C1", std::string("gone"), 0, 0}, "No such node"},
      {editor(), PinComment{"F1", "C1", std::string("a b"), 0, 0}, "Bad id \"a b\": use letters, digits, - _ : . (max 64)"},
      {commenter(), PinComment{"F1", "C1", std::string("A"), 0, 0}, "You can't edit this file"},
      {client_commenting(), PinComment{"F1", "C1", std::nullopt, 0, 0}, "You can't edit this file"},
      // The rights come before whether the comment or the node exists.
      {viewer(), PinComment{"F1", "C404", std::string("gone"), 0, 0}, "You can't edit this file"},
  };
  for (const Case& c : refusals) {
    const std::string before = written(fx.ws);
    // Uses the tracked call, so the comparison below also proves that a refused pin leaves no
    // bookkeeping behind.
    EXPECT_EQ(result_of(fx.ws.apply_tracked(c.actor, c.op)), c.want) << c.op.fmt();
    EXPECT_EQ(written(fx.ws), before) << c.op.fmt();
  }
}
