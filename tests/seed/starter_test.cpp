// The sample workspace of the screenshot mode.
#include <gtest/gtest.h>

#include <algorithm>

#include "json/print.h"
#include "model/read.h"
#include "model/write.h"
#include "seed.h"
#include "util/clock.h"

namespace {

using model::Node;
using model::NodeKind;
using model::Role;

// Builds the sample workspace once, with the clock held at this moment, and lets each test read a
// different side of it: people and projects, files and artboards, layout, conversation and
// sharing, and a round trip through JSON. The tests reach it through a const reference, so they
// can share one copy and run in any order. Times inside it can be compared exactly with kNow.
constexpr int64_t kNow = 1'750'000'000;

// The length must match exactly and capital digits are refused, so this checks the written form of
// a token as well as its size.
bool is_hex(const std::string& s, size_t len) {
  return s.size() == len && std::all_of(s.begin(), s.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

const model::File& file(const model::Workspace& ws, const std::string& name) {
  auto it = std::find_if(ws.files.begin(), ws.files.end(), [&](const model::File& f) { return f.name == name; });
  EXPECT_NE(it, ws.files.end()) << name;
  return *it;
}

// Names need not be unique within a file: the first node in stored order wins. The result refers
// into the file itself, so its address can be compared with pointers the model returns.
const Node& named(const model::File& f, const std::string& name) {
  auto it = std::find_if(f.nodes.begin(), f.nodes.end(), [&](const Node& n) { return n.name == name; });
  EXPECT_NE(it, f.nodes.end()) << name;
  return *it;
}

// The sample is static because it is shared by the whole suite: made before the first test and
// deleted after the last.
class Starter : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The clock is held only until this function returns, so the sample has to be built within its
    // scope. The tests later run on ordinary time and compare only what was stored.
    util::ScopedClock clock(kNow);
    sample = new seed::Starter(seed::starter());
  }
  static void TearDownTestSuite() {
    delete sample;
    sample = nullptr;
  }
  static seed::Starter* sample;
  const model::Workspace& ws() { return sample->workspace; }
};
seed::Starter* Starter::sample = nullptr;

TEST_F(Starter, PeopleTeamAndProjects) {
  const auto& users = ws().users;
  ASSERT_EQ(users.size(), 4u);
  const char* names[] = {"You", "Mirte (designer)", "Oskis (developer)", "Client – SIA Piemērs"};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(users[i].name, names[i]);
    EXPECT_EQ(users[i].color, model::kPalette[i]);
    EXPECT_TRUE(is_hex(users[i].token, 48)) << users[i].token;
    EXPECT_FALSE(users[i].email.empty());
    // Comparing with the earlier users alone covers each pair once, six pairs for four people.
    for (size_t j = 0; j < i; ++j) {
      EXPECT_NE(users[i].email, users[j].email);
      EXPECT_NE(users[i].id, users[j].id);
    }
  }
  EXPECT_EQ(sample->you, users[0].id);
  const std::string &you = users[0].id, &mirte = users[1].id;

  ASSERT_EQ(ws().teams.size(), 1u);
  const model::Team& team = ws().teams[0];
  EXPECT_EQ(team.name, "TARVO Digital");
  // Vectors compare in order, so both the roles and the sequence of members are fixed here.
  EXPECT_EQ(team.members, (std::vector<model::Member>{
                              {you, Role::Owner}, {mirte, Role::Editor}, {users[2].id, Role::Editor},
                              {users[3].id, Role::Commenter}}));

  ASSERT_EQ(ws().projects.size(), 2u);
  const model::Project &site = ws().projects[0], &brand = ws().projects[1];
  EXPECT_EQ(site.name, "Client website");
  EXPECT_FALSE(site.private_);
  EXPECT_EQ(site.access, std::vector<std::string>{you});
  EXPECT_EQ(brand.name, "Internal brand (private)");
  EXPECT_TRUE(brand.private_);
  // The owner is listed in access too, next to the one other person let in. The order counts:
  // Mirte comes first.
  EXPECT_EQ(brand.access, (std::vector<std::string>{mirte, you}));
  for (const auto& p : ws().projects) {
    EXPECT_EQ(p.team_id, team.id);
    EXPECT_EQ(p.owner_id, you);
  }

  // One revision per operation; the conversation and sharing are not operations.
  EXPECT_EQ(ws().rev, 10u);
  EXPECT_TRUE(ws().activity.empty());
  EXPECT_TRUE(ws().presence.empty());
}

TEST_F(Starter, FilesPagesAndArtboards) {
  ASSERT_EQ(ws().files.size(), 3u);
  const model::File& landing = ws().files[0];
  EXPECT_EQ(landing.name, "Landing page");
  EXPECT_EQ(ws().files[1].name, "Contact flow");
  EXPECT_EQ(ws().files[2].name, "Logo exploration");
  EXPECT_EQ(landing.project_id, ws().projects[0].id);
  EXPECT_EQ(ws().files[1].project_id, ws().projects[0].id);
  EXPECT_EQ(ws().files[2].project_id, ws().projects[1].id);
  for (const auto& f : ws().files) {
    // Built with `apply` alone: no file bookkeeping beyond the creation itself.
    EXPECT_EQ(f.version, 1u) << f.name;
    EXPECT_TRUE(f.editors.empty()) << f.name;
    EXPECT_EQ(f.created_by, sample->you) << f.name;
  }

  ASSERT_EQ(landing.pages.size(), 5u);
  const std::pair<const char*, const char*> pages[] = {
      {"Home", "🏠"}, {"Services", "💡"}, {"Mobile", "📱"}, {"", ""}, {"Archive", "📁"}};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(landing.pages[i].name, pages[i].first);
    EXPECT_EQ(landing.pages[i].icon, pages[i].second);
    // The fourth entry is the divider, which is why its name and icon are blank in the table
    // above.
    EXPECT_EQ(landing.pages[i].divider, i == 3);
  }

  // What one artboard should look like. A negative h means that the height is not compared, as for
  // the contact form, whose height follows its content.
  struct Board {
    const char* file;
    const char* name;
    // Page ids are taken from the workspace at run time, so this field holds a string copy and not
    // a literal like the names.
    std::string page;
    float x, w, h;
  };
  // Boards on one page must not overlap: the mobile one starts at 1400, which leaves 120 free
  // after the desktop board's 1280.
  const Board boards[] = {
      {"Landing page", "Desktop – Home", landing.pages[0].id, 0, 1280, 900},
      {"Landing page", "Mobile – Home", landing.pages[0].id, 1400, 390, 844},
      {"Landing page", "Services – Desktop", landing.pages[1].id, 0, 1280, 720},
      {"Landing page", "Mobile – Services", landing.pages[2].id, 0, 390, 844},
      {"Contact flow", "Contact form", ws().files[1].pages.at(0).id, 0, 720, -1},
      {"Logo exploration", "Logo ideas", ws().files[2].pages.at(0).id, 0, 960, 600},
  };
  for (const Board& b : boards) {
    const model::File& f = file(ws(), b.file);
    const Node& n = named(f, b.name);
    EXPECT_EQ(n.kind, NodeKind::Artboard) << b.name;
    EXPECT_FALSE(n.parent) << b.name;
    EXPECT_EQ(n.page, b.page) << b.name;
    EXPECT_EQ(n.x, b.x) << b.name;
    EXPECT_EQ(n.y, 0.0f) << b.name;
    EXPECT_EQ(n.w, b.w) << b.name;
    if (b.h >= 0) {
      EXPECT_EQ(n.h, b.h) << b.name;
    }
    EXPECT_EQ(n.style.fill, "#ffffff") << b.name;
    EXPECT_EQ(n.style.layout, model::Layout::Column) << b.name;
  }
  // Two boards on Home and one each on Services and Mobile make four; no root is left over for the
  // divider or the archive.
  EXPECT_EQ(landing.roots().size(), 4u);
  EXPECT_TRUE(landing.roots_on(landing.pages[4].id).empty());  // the archive stays empty
  for (size_t i : {1, 2}) {
    const model::File& f = ws().files[i];
    ASSERT_EQ(f.pages.size(), 1u);
    EXPECT_EQ(f.pages[0].name, "Page 1");
    EXPECT_EQ(f.roots().size(), 1u);
  }
}

TEST_F(Starter, SectionsBecomeFramesAndAreLaidOut) {
  const model::File& landing = ws().files[0];
  const Node& desktop = named(landing, "Desktop – Home");
  const Node& hero = named(landing, "Hero");
  const Node& cards = named(landing, "Cards");
  for (const Node* n : {&hero, &cards}) {
    EXPECT_EQ(n->kind, NodeKind::Frame);
    EXPECT_EQ(n->parent, desktop.id);
    EXPECT_EQ(n->w, 1280.0f);  // sections fill the artboard's column
  }
  EXPECT_EQ(hero.style.fill, "#0f172a");
  EXPECT_EQ(hero.style.padding, 72.0f);
  EXPECT_EQ(cards.style.layout, model::Layout::Row);
  // Header, hero and cards stack in the column without gaps.
  EXPECT_GT(hero.y, 0.0f);
  EXPECT_GT(hero.h, 300.0f);
  // Exact equality: the next section starts right where the hero ends, so any gap or rounding
  // between them would fail.
  EXPECT_EQ(cards.y, hero.y + hero.h);
  EXPECT_EQ(landing.children(cards.id).size(), 3u);

  const Node& button = named(landing, "Primary button");
  EXPECT_EQ(button.style.fill, "#3e63dd");
  // This compares addresses, so the board found from the button must be the very node in this file
  // and not an equal copy.
  EXPECT_EQ(landing.artboard_of(button.id), &desktop);

  // Three logo boxes in a row: padding 48, width 200, gap 24.
  const model::File& logos = ws().files[2];
  // The file has one artboard, and the row is its first child.
  const Node& row = *logos.children(logos.roots().at(0)->id).at(0);
  std::vector<float> xs;
  for (const Node* n : logos.children(row.id)) xs.push_back(n->x);
  // The first box starts after the padding at 48, the second at 48 + 200 + 24 = 272, the third at
  // 272 + 224 = 496.
  EXPECT_EQ(xs, (std::vector<float>{48, 272, 496}));

  // The contact form's artboard hugs its content.
  const Node& form = named(ws().files[1], "Contact form");
  EXPECT_TRUE(form.style.hug_height);
  EXPECT_NE(form.h, 560.0f);
  EXPECT_GT(form.h, 120.0f + 44.0f + 44.0f);
}

TEST_F(Starter, ConversationLinkAndSharing) {
  const model::File& landing = ws().files[0];
  ASSERT_EQ(landing.comments.size(), 2u);
  const model::Comment &ask = landing.comments[0], &note = landing.comments[1];

  // A comment is tied to a node by id, so the button is looked up by name and its id compared.
  EXPECT_EQ(ask.node_id, named(landing, "Primary button").id);
  EXPECT_EQ(ask.author, "Client – SIA Piemērs");
  EXPECT_EQ(ask.author_kind, model::AuthorKind::Client);
  EXPECT_EQ(ask.text, "Could the main button be orange, like our brand colour?");
  EXPECT_EQ(std::make_pair(ask.x, ask.y), std::make_pair(40.0f, 10.0f));
  EXPECT_EQ(ask.created, kNow);
  EXPECT_TRUE(ask.replies.empty());

  // This takes the first h1 in stored order, which the check below requires to be the desktop
  // headline. A board with a headline stored ahead of it would move the match.
  const auto h1 = std::find_if(landing.nodes.begin(), landing.nodes.end(), [](const Node& n) { return n.tag == "h1"; });
  ASSERT_NE(h1, landing.nodes.end());
  EXPECT_EQ(landing.artboard_of(h1->id)->name, "Desktop – Home");
  EXPECT_EQ(note.node_id, h1->id);
  EXPECT_EQ(note.author, "Mirte (designer)");
  EXPECT_EQ(note.author_kind, model::AuthorKind::Member);
  EXPECT_EQ(note.text, "Headline feels long on mobile – can we shorten it?");
  EXPECT_EQ(std::make_pair(note.x, note.y), std::make_pair(300.0f, 20.0f));
  // The note is an hour older than its reply and the client's question, yet it stands second in
  // the list: comments are not sorted by time.
  EXPECT_EQ(note.created, kNow - 3600);
  ASSERT_EQ(note.replies.size(), 1u);
  EXPECT_EQ(note.replies[0].author, "Claude Code");
  EXPECT_EQ(note.replies[0].author_kind, model::AuthorKind::Agent);
  EXPECT_EQ(note.replies[0].text, "Shortened the mobile headline to two lines. Desktop unchanged.");
  EXPECT_EQ(note.replies[0].created, kNow);
  EXPECT_NE(ask.id, note.id);

  ASSERT_EQ(landing.links.size(), 1u);
  const model::ShareLink& link = landing.links[0];
  // A link's token has 32 digits, while a user's has 48.
  EXPECT_TRUE(is_hex(link.token, 32));
  EXPECT_EQ(link.label, "SIA Piemērs review");
  EXPECT_TRUE(link.can_comment);
  EXPECT_FALSE(link.revoked);
  EXPECT_EQ(link.created, kNow);

  // The whole list is compared, so the contact flow is shared with the third person and nobody
  // else.
  EXPECT_EQ(ws().files[1].shared_with, std::vector<std::string>{ws().users[2].id});
  EXPECT_TRUE(landing.shared_with.empty());
  EXPECT_TRUE(ws().files[2].shared_with.empty());
  EXPECT_TRUE(ws().files[1].comments.empty());
}

// The workspace goes to a JSON value, to text and back, and must equal the original under the
// model's own comparison. A field that is compared but not written or read would show up here,
// provided the sample gives it a value other than its default.
TEST_F(Starter, WrittenAndReadBackEqual) {
  const std::string text = json::print(model::write_workspace_value(ws()));
  util::Result<model::Workspace> back = model::read_workspace_text(text);
  // This has to stop the test on failure, because the next line takes the value out of the result.
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_TRUE(*back == ws());
}

}  // namespace
