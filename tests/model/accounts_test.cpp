/*
 * Exercises the account store of a workspace: creating, finding, capping, pruning and revoking
 * sessions, looking a person up by address, and setting passwords. The tests fill a fresh
 * Workspace, call its methods, then read the vectors and the password map under ws.auth directly,
 * so the order of records matters as well as their content. Where a session's times matter,
 * util::ScopedClock pins the clock before the first call, while prune_auth is handed the moment as
 * an argument.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "auth/digest.h"
#include "model/records.h"
#include "util/clock.h"

namespace {

constexpr int64_t kNow = 1'700'000'000;
constexpr int64_t kDay = 86'400;

model::User person(std::string id, std::string email) {
  model::User u;
  u.id = std::move(id);
  // Reads u.id rather than id, which has already been moved from.
  u.name = "Name of " + u.id;
  u.email = std::move(email);
  return u;
}

TEST(AccountStore, CreateSession) {
  util::ScopedClock clock(kNow);
  model::Workspace ws;
  // The last argument is a lifetime in seconds, not a moment: 2'592'000 is 30 days, so expires
  // becomes 1'702'592'000.
  const std::string token = ws.create_session("u1", auth::SessionKind::app, "Laptop", 2'592'000);
  ASSERT_EQ(ws.auth.sessions.size(), 1u);
  // A reference into the vector. The second create_session at the end may reallocate it, so that
  // call must stay after the last use of s.
  const auth::Session& s = ws.auth.sessions[0];
  EXPECT_EQ(token.size(), 64u);
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(s.id.size(), 26u);
  EXPECT_EQ(s.user_id, "u1");
  // The record holds the hash of the token; the token itself comes back to the caller as the
  // return value.
  EXPECT_EQ(s.token_hash, auth::sha256_hex(token));
  EXPECT_EQ(s.kind, auth::SessionKind::app);
  EXPECT_EQ(s.label, "Laptop");
  EXPECT_FALSE(s.client_id);
  EXPECT_FALSE(s.refresh_hash);
  EXPECT_EQ(s.created, kNow);
  EXPECT_EQ(s.last_seen, kNow);
  EXPECT_EQ(s.expires, kNow + 2'592'000);
  EXPECT_EQ(ws.session_index(token), 0u);
  EXPECT_NE(ws.create_session("u1", auth::SessionKind::web, "", 10), token);
}

// Sign-ins beyond the cap end the person's session of that kind used least recently; other
// kinds and other people keep theirs.
TEST(AccountStore, SessionsPerPersonAndKindAreCapped) {
  util::ScopedClock clock(kNow);
  model::Workspace ws;
  const std::string other = ws.create_session("u2", auth::SessionKind::web, "", kDay);
  const std::string app = ws.create_session("u1", auth::SessionKind::app, "", kDay);
  std::vector<std::string> web;
  // Fills the cap exactly. With the clock pinned, these sessions tie on last_seen, which is why
  // web[0] has to be moved ahead by hand.
  for (size_t i = 0; i < model::kSessionsPerKind; ++i) web.push_back(ws.create_session("u1", auth::SessionKind::web, "", kDay));
  // The first one is in use again, so the second is the stalest.
  for (auth::Session& s : ws.auth.sessions)
    if (s.token_hash == auth::sha256_hex(web[0])) s.last_seen = kNow + 5;
  for (int i = 0; i < 300; ++i) (void)ws.create_session("u1", auth::SessionKind::web, "", kDay);
  size_t mine = 0;
  // Each match adds 1, because the bool converts to 0 or 1.
  for (const auth::Session& s : ws.auth.sessions) mine += s.user_id == "u1" && s.kind == auth::SessionKind::web;
  EXPECT_EQ(mine, model::kSessionsPerKind);
  // The result is tested for presence, not for its value: a session at position 0 still counts as
  // found.
  EXPECT_TRUE(ws.session_index(web[0]));
  EXPECT_FALSE(ws.session_index(web[1]));
  EXPECT_TRUE(ws.session_index(app));
  EXPECT_TRUE(ws.session_index(other));
}

TEST(AccountStore, LabelsAreCutToEightyCharacters) {
  struct Case {
    std::string label;
    std::string stored;
  };
  const std::string a80(80, 'a');
  std::string e80, e81;
  // The accented letter takes two bytes in UTF-8, so e80 is 160 bytes long yet has to be stored
  // whole. A cut at 80 bytes would leave 40 letters.
  for (int i = 0; i < 80; ++i) e80 += "é";
  e81 = e80 + "é";
  const std::vector<Case> cases = {{std::string(100, 'a'), a80}, {a80, a80}, {e81, e80}, {"x🙂y", "x🙂y"}};
  for (const Case& c : cases) {
    // A new workspace for each case keeps the session under test at position 0.
    model::Workspace ws;
    (void)ws.create_session("u", auth::SessionKind::web, c.label, 60);
    EXPECT_EQ(ws.auth.sessions[0].label, c.stored);
  }
}

TEST(AccountStore, PruneKeepsOnlyWhatCanStillBeUsed) {
  auto session = [](std::string id, auth::SessionKind kind, int64_t created, int64_t expires, bool refresh) {
    auth::Session s;
    s.id = std::move(id);
    s.kind = kind;
    s.created = created;
    s.expires = expires;
    if (refresh) s.refresh_hash = "r";
    return s;
  };
  auto invite = [](std::string id, int64_t expires, bool used) {
    auth::Invite i;
    i.id = std::move(id);
    i.expires = expires;
    i.used = used;
    return i;
  };
  auto reset = [](std::string user, int64_t expires, bool used) {
    auth::Reset r;
    r.user_id = std::move(user);
    r.expires = expires;
    r.used = used;
    return r;
  };
  using K = auth::SessionKind;
  model::Workspace ws;
  // The end moment is exclusive: kNow + 1 stays and kNow goes. Past its end, a session stays here
  // when it is of kind mcp, has a refresh hash and was created under 30 days ago, so 29 days
  // passes and 30 does not. A refresh hash does not save a web session.
  ws.auth.sessions = {
      session("live", K::web, kNow - kDay, kNow + 1, false),
      session("ended-now", K::app, kNow - kDay, kNow, false),
      session("mcp-refreshable", K::mcp, kNow - 29 * kDay, kNow - 1, true),
      session("mcp-no-refresh", K::mcp, kNow - kDay, kNow - 1, false),
      session("mcp-too-old", K::mcp, kNow - 30 * kDay, kNow - 1, true),
      session("web-with-refresh", K::web, kNow - kDay, kNow - 1, true),
  };
  // Invites outlive their expiry by a margin: 29 days past is kept, 30 days past is dropped. Being
  // used does not remove one early.
  ws.auth.invites = {invite("open", kNow + kDay, false), invite("expired-29d", kNow - 29 * kDay, false),
                     invite("expired-30d", kNow - 30 * kDay, false), invite("used", kNow - kDay, true)};
  // Resets get no such margin: one goes as soon as it is used or its expiry equals the given
  // moment.
  ws.auth.resets = {reset("open", kNow + 60, false), reset("used", kNow + 60, true), reset("ended", kNow, false)};
  ws.prune_auth(kNow);

  std::vector<std::string> sessions, invites, resets;
  for (const auth::Session& s : ws.auth.sessions) sessions.push_back(s.id);
  for (const auth::Invite& i : ws.auth.invites) invites.push_back(i.id);
  for (const auth::Reset& r : ws.auth.resets) resets.push_back(r.user_id);
  EXPECT_EQ(sessions, (std::vector<std::string>{"live", "mcp-refreshable"}));
  EXPECT_EQ(invites, (std::vector<std::string>{"open", "expired-29d", "used"}));
  EXPECT_EQ(resets, (std::vector<std::string>{"open"}));
}

TEST(AccountStore, UserByEmailFoldsSpacesAndCase) {
  model::Workspace ws;
  // Stored addresses are folded as well as the one asked for: "d" is found despite its spaces, and
  // "c" shows that case folding reaches beyond ASCII.
  ws.users = {person("a", "Ana@Example.com"), person("b", "ana@example.com"), person("c", "ÖSKAR@example.com"),
              person("d", "  dace@example.com ")};
  struct Case {
    std::string address;
    std::optional<std::string> id;
  };
  const std::vector<Case> cases = {
      {"  ANA@EXAMPLE.COM\t", "a"},  // two match: the first wins
      {"ana@example.com", "a"},
      {"öskar@example.com", "c"},
      {"dace@example.com", "d"},
      {"nobody@example.com", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    const model::User* u = ws.user_by_email(c.address);
    // The optional is spelled out because a plain string and nullopt have no common type for the
    // conditional.
    EXPECT_EQ(u ? std::optional<std::string>(u->id) : std::nullopt, c.id);
  }
}

TEST(AccountStore, RevokeSessions) {
  auto make = [] {
    model::Workspace ws;
    for (std::string id : {"a1", "b1", "a2"}) {
      auth::Session s;
      s.id = id;
      // The owner is the first letter of the id, so "a1" and "a2" belong to "a" and "b1" to "b".
      s.user_id = id.substr(0, 1);
      ws.auth.sessions.push_back(s);
    }
    return ws;
  };
  auto ids = [](const model::Workspace& ws) {
    std::vector<std::string> out;
    for (const auth::Session& s : ws.auth.sessions) out.push_back(s.id);
    return out;
  };
  model::Workspace ws = make();
  ws.revoke_session("a", "b1");  // another person's session
  EXPECT_EQ(ids(ws), (std::vector<std::string>{"a1", "b1", "a2"}));
  ws.revoke_session("a", "a2");
  EXPECT_EQ(ids(ws), (std::vector<std::string>{"a1", "b1"}));

  ws = make();
  ws.revoke_sessions_of("a", std::nullopt);
  EXPECT_EQ(ids(ws), (std::vector<std::string>{"b1"}));
  ws = make();
  // The second argument names a session to spare: a1 ends, a2 stays, and b1 is untouched because
  // it has another owner.
  ws.revoke_sessions_of("a", "a2");
  EXPECT_EQ(ids(ws), (std::vector<std::string>{"b1", "a2"}));
}

TEST(AccountStore, SetPassword) {
  model::Workspace ws;
  ws.users = {person("a", "a@example.com")};
  // The password is long enough here, so the unknown person is the sole reason to fail.
  util::Status missing = ws.set_password("nobody", "long enough password");
  EXPECT_EQ(missing.error(), "No such person");
  util::Status rule = ws.set_password("a", "short");
  EXPECT_EQ(rule.error(), "The password needs at least 10 characters");
  EXPECT_TRUE(ws.auth.passwords.empty());
  ASSERT_TRUE(ws.set_password("a", "long enough password").ok());
  // Has to be a copy: the next set_password replaces the entry under the same key, and a reference
  // would compare the new value with itself.
  const std::string first = ws.auth.passwords.at("a");
  ASSERT_TRUE(ws.set_password("a", "another long password").ok());
  EXPECT_NE(ws.auth.passwords.at("a"), first);
  EXPECT_EQ(ws.auth.passwords.size(), 1u);
}

}  // namespace
