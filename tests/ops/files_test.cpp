// Files, pages and review links: creation with imported content, page lists with dividers,
// page deletion, sharing, and link creation and revocation.
#include <gtest/gtest.h>

#include <limits>

#include "fixture.h"
#include "ops/op.h"
#include "util/clock.h"

using namespace ops;
using namespace ops_test;

namespace {

std::string result_of(const util::Status& s) { return s.ok() ? "ok" : s.error(); }

// The import test sets its clock to this value, so expected times can be written as exact offsets
// from it.
constexpr int64_t kNow = 1700000000;
// Shared by the SetPages and DeletePage tests: both operations must refuse with the same words.
const std::string kNeedsPage = "A file needs at least one page";

// Keeps list order and includes dividers, so one comparison checks both which pages remain and how
// they are arranged.
std::vector<std::string> page_ids(const model::File& f) {
  std::vector<std::string> out;
  for (const model::Page& p : f.pages) out.push_back(p.id);
  return out;
}

// Records are built as resolved and written by an agent. The import test can then tell the author
// kind, which is rewritten to Member, from the resolved flag, which is carried over.
model::Comment comment(std::string id, std::optional<std::string> node_id, std::string author, int64_t created) {
  model::Comment c;
  c.id = std::move(id);
  c.node_id = std::move(node_id);
  c.x = 5.0f;
  c.y = 6.0f;
  c.author = std::move(author);
  c.author_kind = model::AuthorKind::Agent;
  c.text = "Looks off";
  c.created = created;
  c.resolved = true;
  return c;
}

}  // namespace

// Each case runs on a fresh workspace. The rows follow the order of the checks: an id already in
// use, then a client as actor, then a missing project, then the rights in that project.
TEST(CreateFile, Refusals) {
  struct Case {
    std::string name;
    model::Actor actor;
    CreateFile op;
    std::string want;
  };
  const std::vector<Case> cases = {
      // The id is looked at first, so a review client learns the file exists.
      {"existing id by a client", client_commenting(), CreateFile{"F1", "PR1", "x", {}, {}, {}},
       "That file is already here"},
      {"client", client_commenting(), CreateFile{"F9", "PR1", "x", {}, {}, {}}, "Clients can't create files"},
      {"missing project", owner(), CreateFile{"F9", "PR404", "x", {}, {}, {}}, "No such project"},
      {"commenter", commenter(), CreateFile{"F9", "PR1", "x", {}, {}, {}}, "You can't add files to this project"},
      {"editor kept out of a private project", editor(), CreateFile{"F9", "PRX", "x", {}, {}, {}},
       "You can't add files to this project"},
      {"editor on the access list", editor(), CreateFile{"F9", "PRA", "x", {}, {}, {}}, "ok"},
  };
  for (const Case& c : cases) {
    Fixture fx;
    // Two private projects of the same team that differ in the access list alone. The editor has
    // the same team role for both, so the refusal for PRX and the "ok" for PRA come from that
    // list. They are added before the snapshot and so don't count as a change.
    fx.ws.projects.push_back({"PRX", "T1", "Secret", true, "owner", {"owner"}});
    fx.ws.projects.push_back({"PRA", "T1", "Secret", true, "owner", {"owner", "editor"}});
    const std::string before = written(fx.ws);
    EXPECT_EQ(result_of(fx.ws.apply(c.actor, c.op)), c.want) << c.name;
    if (c.want != "ok") {
      EXPECT_EQ(written(fx.ws), before) << c.name;
    }
  }
}

// Imports one file whose nodes, comments and reply each carry something that must be repaired: an
// unknown page or parent, an unusable fill, numbers that are not finite, a foreign pin, a blank
// author or a future time. The checks then go through the stored file.
TEST(CreateFile, ImportedContent) {
  // Holds the clock at kNow until the test ends, which makes the update time and the capped
  // comment times exact.
  util::ScopedClock clock(kNow);
  Fixture fx;
  model::Node board = node("art", std::nullopt, "nowhere");  // a page the file does not have
  // The two colors are a pair: the url fill has to be dropped, while the named color "tomato" is
  // kept.
  board.style.fill = "url(#x)";
  board.style.stroke = "tomato";
  board.x = std::numeric_limits<float>::infinity();
  model::Node child = node("kid", std::string("art"));
  // Names a parent that is not among the imported nodes, so it has to become a root and be given a
  // page.
  model::Node stray = node("stray", std::string("not-carried"));

  // The first comment has a carried node and a past time. The second has a node left behind, an
  // earlier uploader in its name and a future time. The third has no node and a name made of
  // spaces.
  std::vector<model::Comment> comments = {
      comment("c-a", std::string("kid"), "Ann", kNow - 50),
      comment("c-b", std::string("elsewhere"), "Bob · uploaded by Someone Else", kNow + 9999),
      comment("c-c", std::nullopt, "   ", kNow),
  };
  model::Reply reply;
  reply.id = "r-1";
  reply.author = "Cy";
  reply.author_kind = model::AuthorKind::Client;
  reply.text = "ok";
  // Slightly in the future, to show that replies have their time capped at kNow like comments.
  reply.created = kNow + 5;
  comments[0].replies.push_back(reply);
  comments[1].x = std::numeric_limits<float>::quiet_NaN();

  ASSERT_TRUE(
      fx.ws.apply_tracked(agent_for_editor(), CreateFile{"F9", "PR1", "Import", {board, child, stray}, {}, comments})
          .ok());
  const model::File& f = *fx.ws.file("F9");
  EXPECT_EQ(fx.ws.rev, 41u);
  // The creator is the member the agent acts for, while the editor entry below holds that member's
  // id together with the agent's name.
  EXPECT_EQ(f.created_by, "editor");
  EXPECT_EQ(f.version, 2u);  // 1 from the case, 1 from the bookkeeping
  EXPECT_EQ(f.updated, kNow);
  EXPECT_EQ(f.editors, (std::vector<model::Editor>{{"editor", "Claude", kNow}}));
  EXPECT_EQ(f.kind, model::FileKind::Design);
  EXPECT_FALSE(f.archived);

  // No pages came: one "Page 1" holds every root, the stray child among them.
  ASSERT_EQ(f.pages.size(), 1u);
  EXPECT_EQ(f.pages[0].name, "Page 1");
  EXPECT_EQ(f.pages[0].icon, "📄");
  // The page "nowhere" is not kept: the root is moved to the page that was made for this import.
  EXPECT_EQ(f.node("art")->page, f.pages[0].id);
  EXPECT_EQ(f.node("stray")->parent, std::nullopt);
  EXPECT_EQ(f.node("stray")->page, f.pages[0].id);
  EXPECT_EQ(f.node("kid")->parent, std::optional<std::string>("art"));
  EXPECT_EQ(f.node("art")->style.fill, std::nullopt);
  EXPECT_EQ(f.node("art")->style.stroke, std::optional<std::string>("tomato"));
  EXPECT_EQ(f.node("art")->x, 0.0f);

  ASSERT_EQ(f.comments.size(), 3u);
  // An imported author can't be checked, so the uploader is added to the name: "Ann" is stored as
  // "Ann · uploaded by Claude (for Eddie)".
  const std::string by = " · uploaded by Claude (for Eddie)";
  EXPECT_EQ(f.comments[0].author, "Ann" + by);
  EXPECT_EQ(f.comments[1].author, "Bob" + by);  // the earlier uploader is replaced
  // A name of nothing but spaces counts as missing and becomes "Someone" before the uploader is
  // added.
  EXPECT_EQ(f.comments[2].author, "Someone" + by);
  EXPECT_EQ(f.comments[0].node_id, std::optional<std::string>("kid"));
  EXPECT_EQ(f.comments[1].node_id, std::nullopt);  // its node did not come along
  EXPECT_EQ(f.comments[1].x, 0.0f);
  EXPECT_EQ(f.comments[0].created, kNow - 50);
  EXPECT_EQ(f.comments[1].created, kNow);  // not in the future
  for (const model::Comment& c : f.comments) {
    EXPECT_EQ(c.author_kind, model::AuthorKind::Member);
    // rfind with position 0 returns 0 exactly when the id starts with "c-", so any other result
    // means the sent id was replaced.
    EXPECT_NE(c.id.rfind("c-", 0), 0u) << c.id;  // fresh ids
    EXPECT_EQ(c.text, "Looks off");
    EXPECT_TRUE(c.resolved);
  }
  ASSERT_EQ(f.comments[0].replies.size(), 1u);
  const model::Reply& r = f.comments[0].replies[0];
  EXPECT_NE(r.id, "r-1");
  EXPECT_EQ(r.author, "Cy" + by);
  EXPECT_EQ(r.author_kind, model::AuthorKind::Member);
  EXPECT_EQ(r.created, kNow);
  EXPECT_EQ(r.text, "ok");
}

TEST(CreateFile, KeepsTheFirst5000Comments) {
  Fixture fx;
  std::vector<model::Comment> comments;
  // All 5001 comments share the id "c". They are still stored as separate records, because an
  // import hands out new ids.
  for (int i = 0; i < 5001; ++i) comments.push_back(comment("c", std::nullopt, "A", 0));
  // Index 4999 is the 5000th comment, the last one inside the limit. Finding its text at the end
  // shows that the surplus is cut from the back.
  comments[4999].text = "last kept";
  ASSERT_TRUE(fx.ws.apply(owner(), CreateFile{"F9", "PR1", "Many", {}, {}, comments}).ok());
  const model::File& f = *fx.ws.file("F9");
  ASSERT_EQ(f.comments.size(), 5000u);
  EXPECT_EQ(f.comments.back().text, "last kept");
  EXPECT_NE(f.comments[0].id, f.comments[1].id);
  EXPECT_EQ(f.version, 1u);  // apply alone: no bookkeeping
  EXPECT_TRUE(f.editors.empty());
}

// The fourth value of a page marks a divider. Dividers don't count as content, so a list of two
// dividers is refused just like an empty one.
TEST(Pages, SetPages) {
  struct Case {
    std::string name;
    std::vector<model::Page> pages;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"empty", {}, kNeedsPage},
      {"dividers only", {{"D1", "", "", true}, {"D2", "", "", true}}, kNeedsPage},
      {"one content page", {{"D1", "", "", true}, {"P2", "About", "", false}}, "ok"},
  };
  for (const Case& c : cases) {
    Fixture fx;
    const std::string before = written(fx.ws);
    EXPECT_EQ(result_of(fx.ws.apply(owner(), SetPages{"F1", c.pages})), c.want) << c.name;
    if (c.want != "ok") {
      EXPECT_EQ(written(fx.ws), before) << c.name;
    }
  }
  // Nodes of dropped pages move to the first content page; none is lost.
  Fixture fx;
  // P1 is dropped, so A moves. D1 stands first in the new list but is a divider, which makes P2
  // the target. The order of the nodes stays the same.
  ASSERT_TRUE(fx.ws.apply(owner(), SetPages{"F1", {{"D1", "", "", true}, {"P2", "About", "", false}}}).ok());
  EXPECT_EQ(page_ids(fx.f1()), (std::vector<std::string>{"D1", "P2"}));
  EXPECT_EQ(ids(fx.f1()), (std::vector<std::string>{"A", "A1", "A2", "A1x", "B"}));
  EXPECT_EQ(fx.f1().node("A")->page, "P2");
}

TEST(Pages, DeletePage) {
  struct Case {
    std::string name;
    std::vector<model::Page> pages;  // replaces the fixture's P1, D1, P2
    std::string page_id;
    std::string want;
    std::vector<std::string> pages_after;
    std::vector<std::string> nodes_after;
  };
  // P2 is left out on purpose: the fixture's B then sits on a page that is not in the list, and
  // the divider case shows where such a root ends up.
  const std::vector<model::Page> one_content = {{"P1", "Home", "", false}, {"D1", "", "", true}};
  const std::vector<model::Page> usual = {{"P1", "Home", "", false}, {"D1", "", "", true}, {"P2", "About", "", false}};
  const std::vector<std::string> all = {"A", "A1", "A2", "A1x", "B"};
  const std::vector<Case> cases = {
      {"the only content page", one_content, "P1", kNeedsPage, {}, {}},
      {"a divider beside one content page", one_content, "D1", "ok", {"P1"}, {"A", "A1", "A2", "A1x", "B"}},
      {"a page with its trees", usual, "P1", "ok", {"D1", "P2"}, {"B"}},
      {"the other page", usual, "P2", "ok", {"P1", "D1"}, {"A", "A1", "A2", "A1x"}},
      {"an unknown page", usual, "P404", "ok", {"P1", "D1", "P2"}, all},
  };
  for (const Case& c : cases) {
    Fixture fx;
    fx.f1().pages = c.pages;
    fx.f1().nodes.push_back(node("A-2", std::nullopt, "P1"));  // a second artboard on P1
    // Has no page of its own. It must go or stay with its root A-2, which shows that whole trees
    // are removed and not just the nodes that name the page.
    fx.f1().nodes.push_back(node("A-2a", std::string("A-2")));
    const std::string before = written(fx.ws);
    EXPECT_EQ(result_of(fx.ws.apply(owner(), DeletePage{"F1", c.page_id})), c.want) << c.name;
    if (c.want != "ok") {
      EXPECT_EQ(written(fx.ws), before) << c.name;
      // Refused cases leave both expected lists empty, so the checks below don't apply to them.
      continue;
    }
    // Also holds for P404: deleting an unknown page is accepted and raises the revision, though no
    // page or node goes away.
    EXPECT_EQ(fx.ws.rev, 41u);
    EXPECT_EQ(page_ids(fx.f1()), c.pages_after) << c.name;
    std::vector<std::string> want_nodes = c.nodes_after;
    // The extra tree is on P1, so it survives every deletion but that of P1. It was pushed last
    // and therefore follows the other nodes.
    if (c.page_id != "P1") want_nodes.insert(want_nodes.end(), {"A-2", "A-2a"});
    // Every root ends on a content page (the fixture's B moves to P1 where P2 is not listed).
    EXPECT_EQ(ids(fx.f1()), want_nodes) << c.name;
    for (const model::Node* root : fx.f1().roots()) EXPECT_NE(fx.f1().page(root->page), nullptr) << c.name;
  }
  // Comments pinned to removed nodes keep their pin.
  Fixture fx;
  ASSERT_TRUE(fx.ws.apply(owner(), DeletePage{"F1", "P1"}).ok());
  // A1x went away with P1, yet C1 still names it. DeleteNodes behaves differently and empties the
  // pin of a comment on a deleted node.
  EXPECT_EQ(fx.f1().comments[0].node_id, std::optional<std::string>("A1x"));
}

TEST(Files, RenameArchiveKindDelete) {
  Fixture fx;
  // A separate value, not a reference into the list, which push_back may move. The later f1()
  // calls look the file up again for the same reason.
  const model::File copy = fx.f1();
  fx.ws.files.push_back(copy);  // a second record under the id F1
  // An empty name is accepted and stored as it is.
  ASSERT_TRUE(fx.ws.apply_tracked(editor(), RenameFile{"F1", ""}).ok());
  EXPECT_EQ(fx.f1().name, "");
  ASSERT_TRUE(fx.ws.apply_tracked(editor(), SetFileArchived{"F1", true}).ok());
  EXPECT_TRUE(fx.f1().archived);
  ASSERT_TRUE(fx.ws.apply_tracked(editor(), SetFileKind{"F1", model::FileKind::Prototype}).ok());
  EXPECT_EQ(fx.f1().kind, model::FileKind::Prototype);
  // The three tracked edits each add one to the fixture's 7.
  EXPECT_EQ(fx.f1().version, 10u);
  EXPECT_EQ(fx.f1().editors.size(), 1u);  // only the rename records an editor
  EXPECT_EQ(fx.ws.files[2].name, "Landing");  // the second record is never looked at

  // A presence and an activity entry that point at F1, set up to show that deleting the file
  // leaves both in the workspace.
  model::Presence looking;
  looking.user_id = "owner";
  looking.file_id = "F1";
  fx.ws.presence.push_back(looking);
  model::Activity done;
  done.id = "a1";
  done.file_id = "F1";
  fx.ws.activity.push_back(done);
  // Removes F1 and its duplicate together. No F1 is left to find afterwards, so f1() must not be
  // called from here on.
  ASSERT_TRUE(fx.ws.apply_tracked(owner(), DeleteFile{"F1"}).ok());
  EXPECT_EQ(fx.ws.files.size(), 1u);  // every record with the id
  EXPECT_EQ(fx.f2().version, 3u);
  EXPECT_EQ(fx.ws.presence.size(), 1u);
  EXPECT_EQ(fx.ws.activity.size(), 1u);
  // Three edits and one delete, from 40.
  EXPECT_EQ(fx.ws.rev, 44u);
}

TEST(Sharing, ShareFileKeepsTeamMembersOnly) {
  struct Case {
    std::vector<std::string> sent;
    std::vector<std::string> kept;
  };
  // The outsider has a user record but belongs to another team, and "ghost" has no record at all;
  // both are filtered out. Order and repeats are kept, so "viewer" stays twice.
  const std::vector<Case> cases = {
      {{"viewer", "outsider", "commenter", "viewer", "ghost"}, {"viewer", "commenter", "viewer"}},
      {{}, {}},
      {{"outsider"}, {}},
  };
  for (const Case& c : cases) {
    Fixture fx;
    // Someone is on the list beforehand, so the empty case shows that the sent list replaces the
    // old one and is not merged into it.
    fx.f1().shared_with = {"editor"};
    ASSERT_TRUE(fx.ws.apply(owner(), ShareFile{"F1", c.sent}).ok());
    EXPECT_EQ(fx.f1().shared_with, c.kept);
  }
}

TEST(Sharing, LinksAreAddedAsSentAndRevokedByToken) {
  Fixture fx;
  // A token opens one link: a second link under one already given out, on this file or
  // another (a request sent twice), is refused.
  const model::ShareLink again{"tok1", "Second", false, 123, false};
  const model::ShareLink other{"tok2", "Other", true, 5, true};
  EXPECT_EQ(fx.ws.apply(editor(), CreateLink{"F1", again}).error(), "That link is already here");
  ASSERT_TRUE(fx.ws.apply(editor(), CreateLink{"F1", other}).ok());
  EXPECT_EQ(fx.ws.apply(editor(), CreateLink{"F1", other}).error(), "That link is already here");
  ASSERT_EQ(fx.f1().links.size(), 2u);
  EXPECT_EQ(fx.f1().links[1], other);

  // Revoking twice succeeds both times and the flag stays set, so a repeated request does no harm.
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(fx.ws.apply(editor(), RevokeLink{"F1", "tok1"}).ok());
  EXPECT_TRUE(fx.f1().links[0].revoked);
  ASSERT_TRUE(fx.ws.apply(editor(), RevokeLink{"F1", "nope"}).ok());
  // One link created, two revocations and one for an unknown token make four accepted operations
  // from 40. The two refused creations don't count.
  EXPECT_EQ(fx.ws.rev, 44u);
  EXPECT_EQ(fx.f1().links[1], other);
}
