/*
 * Drives a hub directly, with no network: each test builds one from a workspace in memory, calls
 * it, and then looks at its public state. Operations go in through submit, which checks the actor,
 * changes the workspace, and sets dirty and outbox by separate rules. The sign-in tests hand
 * made-up requests to authed and unauthorized, which read the people, sessions and passwords held
 * in the same workspace. Tests whose results depend on the time set the clock first, so that
 * stamps and expiry can be compared exactly.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "auth/digest.h"
#include "hub/hub.h"
#include "json/print.h"
#include "nodes.h"
#include "model/write.h"
#include "util/clock.h"

namespace {

// Passing no value as the second argument gives a hub whose desktop() is false; the desktop hub in
// the first test is made by passing a string there.
hub::Hub team_hub(model::Workspace ws = {}) { return hub::Hub(std::move(ws), std::nullopt, 0, "https://canvas.test"); }

// An empty string passes too, since there is no character to fail, so the tests that use this
// check the length as well.
bool is_lower_hex(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

TEST(Hub, NewHubStartsEmptyInItsMode) {
  hub::Hub desktop(model::Workspace{}, std::string(), hub::kDesktopPort, "https://team.test");
  EXPECT_TRUE(desktop.desktop());
  EXPECT_EQ(desktop.me, "");
  EXPECT_EQ(desktop.port, 29980);
  EXPECT_EQ(desktop.public_url, "https://team.test");
  EXPECT_EQ(desktop.status, "");
  EXPECT_FALSE(desktop.dirty);
  EXPECT_TRUE(desktop.legacy_tokens);
  EXPECT_FALSE(desktop.remote || desktop.open_file || desktop.open_page || desktop.cursor || desktop.downloads ||
               desktop.mailer);
  EXPECT_TRUE(desktop.notes.empty() && desktop.mcp_sessions.empty() && desktop.selection.empty());
  EXPECT_EQ(desktop.client_id.size(), 16u);
  EXPECT_TRUE(is_lower_hex(desktop.client_id));

  hub::Hub server = team_hub();
  EXPECT_FALSE(server.desktop());
  // The id is made for each hub, not for each mode or machine: two hubs in one process must
  // differ.
  EXPECT_NE(server.client_id, desktop.client_id);
}

// Both files carry the same damage: no pages, a node on a page that does not exist, and a node
// whose parent does not exist. The constructor adds a page, moves the first node onto it and
// clears the lost parent. Using two files shows that the repair does not end with the first.
TEST(Hub, NewHubRepairsEveryFile) {
  model::Workspace ws;
  model::File a;
  a.id = "F1";
  model::Node root;
  root.id = "N1";
  root.page = "gone";
  model::Node child;
  child.id = "N2";
  child.parent = "missing";
  a.nodes = {root, child};
  model::File b = a;
  b.id = "F2";
  ws.files = {a, b};
  hub::Hub h(ws, std::nullopt, 0, "");
  ASSERT_EQ(h.workspace.files.size(), 2u);
  for (const model::File& f : h.workspace.files) {
    ASSERT_EQ(f.pages.size(), 1u) << f.id;
    EXPECT_EQ(f.pages[0].name, "Page 1");
    EXPECT_EQ(f.nodes[0].page, f.pages[0].id);
    EXPECT_FALSE(f.nodes[1].parent);
  }
  // Repairs are not operations, so nothing waits to be sent because of them.
  EXPECT_TRUE(h.outbox.empty());
}

TEST(Hub, LoadGivesTheStoredWorkspaceUnrepaired) {
  namespace fs = std::filesystem;
  // The process id keeps test processes running at the same time out of each other's folder.
  fs::path dir = fs::temp_directory_path() / ("hub-load-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  auto write = [&](const char* name, const std::string& text) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // load opens the path that is returned.
    std::ofstream(dir / name, std::ios::binary) << text;
    return dir / name;
  };

  model::Workspace ws;
  ws.users.push_back({"U1", "Ann", "ann@x.test", "#e5484d", "key"});
  model::File file;
  file.id = "F1";
  file.name = "Plan";  // no page: repairing would add one
  ws.files.push_back(file);
  ws.rev = 7;
  fs::path good = write("good.json", json::print(model::write_workspace_value(ws)));

  auto loaded = hub::Hub::load(good);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(*loaded, ws);
  EXPECT_TRUE(loaded->files[0].pages.empty());

  EXPECT_FALSE(hub::Hub::load(dir / "missing.json"));
  EXPECT_FALSE(hub::Hub::load(dir));  // a folder
  EXPECT_FALSE(hub::Hub::load(write("empty.json", "")));
  EXPECT_FALSE(hub::Hub::load(write("broken.json", R"({"users":[],"teams":[)")));
  // This one is well-formed JSON, unlike the broken text above, yet it is refused because a
  // workspace needs more than these four lists.
  EXPECT_FALSE(hub::Hub::load(write("short.json", R"({"users":[],"teams":[],"projects":[],"files":[]})")));
  // A complete workspace followed by anything but its end is refused as a whole; load does not
  // keep the part it could read.
  EXPECT_FALSE(hub::Hub::load(write("trailing.json", json::print(model::write_workspace_value(ws)) + " x")));
  fs::remove_all(dir);
}

// One team with an Owner and a Viewer, one project, one file with a page and a node.
model::Workspace team_workspace() {
  model::Workspace ws;
  ws.users.push_back({"U1", "Ann", "ann@x.test", "#e5484d", ""});
  ws.users.push_back({"U2", "Bo", "bo@x.test", "#3e63dd", ""});
  ws.teams.push_back({"T1", "Team", {{"U1", model::Role::Owner}, {"U2", model::Role::Viewer}}});
  model::Project p;
  p.id = "P1";
  p.team_id = "T1";
  p.name = "Project";
  ws.projects.push_back(p);
  model::File f;
  f.id = "F1";
  f.project_id = "P1";
  f.name = "Plan";
  f.pages.push_back({"pg1", "Page 1", "", false});
  model::Node n = mcp::new_node(model::NodeKind::Artboard, std::nullopt, "Board", 0, 0, 400, 300);
  // The id and page are set by hand so that rename_node can name the same node and replace it
  // instead of adding a second one.
  n.id = "N1";
  n.page = "pg1";
  f.nodes.push_back(n);
  ws.files.push_back(f);
  return ws;
}

// The upsert carries a whole node, not just a name. Its kind, place and size repeat those in
// team_workspace, so applying it changes only the name there.
ops::Op rename_node(std::string name) {
  model::Node n = mcp::new_node(model::NodeKind::Artboard, std::nullopt, std::move(name), 0, 0, 400, 300);
  n.id = "N1";
  n.page = "pg1";
  return ops::UpsertNodes{"F1", {n}};
}

// An accepted edit changes the workspace and sets dirty with or without a connection; the outbox
// fills only when remote is set. The second hub submits once as an agent and once as a member, and
// both operations are queued.
TEST(Hub, SubmitAppliesMarksAndQueuesOnlyWhileConnected) {
  hub::Hub offline = team_hub(team_workspace());
  ASSERT_TRUE(offline.submit(model::Actor::member("U1"), rename_node("Renamed")).ok());
  EXPECT_EQ(offline.workspace.file("F1")->node("N1")->name, "Renamed");
  EXPECT_EQ(offline.workspace.file("F1")->version, 1u);
  EXPECT_TRUE(offline.dirty);
  EXPECT_TRUE(offline.outbox.empty());

  hub::Hub online = team_hub(team_workspace());
  online.remote = hub::Remote{"https://team.test", "tok"};
  ASSERT_TRUE(online.submit(model::Actor::agent("U1", "claude"), rename_node("First")).ok());
  ASSERT_TRUE(online.submit(model::Actor::member("U1"), rename_node("Second")).ok());
  EXPECT_TRUE(online.dirty);
  ASSERT_EQ(online.outbox.size(), 2u);
  EXPECT_EQ(online.outbox[0], rename_node("First"));  // oldest first, as given
  EXPECT_EQ(online.outbox[1], rename_node("Second"));
}

// The presence names no user. The hub takes the person from the actor, which is why the test below
// finds U2 in the workspace, while the queued operation still equals this one, without a user.
ops::Op presence_on(std::string file_id) {
  model::Presence p;
  p.file_id = std::move(file_id);
  p.cursor = model::Cursor{10.0f, 20.0f};
  p.client = "c1";
  p.page = "pg1";
  return ops::Presence{p};
}

TEST(Hub, PresenceIsQueuedButNotKept) {
  util::ScopedClock clock(1'700'000'000);
  hub::Hub offline = team_hub(team_workspace());
  ASSERT_TRUE(offline.submit(model::Actor::member("U2"), presence_on("F1")).ok());
  ASSERT_EQ(offline.workspace.presence.size(), 1u);
  EXPECT_EQ(offline.workspace.presence[0].user_id, "U2");
  // The workspace did change, as the entry above shows, but presence is not something to save, so
  // it must not set dirty.
  EXPECT_FALSE(offline.dirty);
  EXPECT_TRUE(offline.outbox.empty());

  hub::Hub online = team_hub(team_workspace());
  online.remote = hub::Remote{"https://team.test", "tok"};
  ASSERT_TRUE(online.submit(model::Actor::member("U2"), presence_on("F1")).ok());
  // Leaving takes the entry out of the workspace but does not cancel the queued arrival: both
  // operations stay in the outbox, in order.
  ASSERT_TRUE(online.submit(model::Actor::member("U2"), ops::LeavePresence{"U2"}).ok());
  EXPECT_TRUE(online.workspace.presence.empty());
  EXPECT_FALSE(online.dirty);
  ASSERT_EQ(online.outbox.size(), 2u);
  EXPECT_EQ(online.outbox[0], presence_on("F1"));
  EXPECT_EQ(online.outbox[1].tag(), ops::tag_of<ops::LeavePresence>());

  // A kept change after presence still marks the hub.
  ASSERT_TRUE(online.submit(model::Actor::member("U1"), rename_node("Kept")).ok());
  EXPECT_TRUE(online.dirty);
  EXPECT_EQ(online.outbox.size(), 3u);
}

// The rows cover a viewer who may not edit, files that do not exist, a guest of the file and a
// person in no team. Each refusal must give its exact text and leave the workspace, dirty and
// outbox as they were.
TEST(Hub, RefusedOperationChangesNothing) {
  struct Case {
    model::Actor actor;
    ops::Op op;
    const char* error;
  };
  const Case cases[] = {
      {model::Actor::member("U2"), rename_node("Viewer's"), "You can't edit this file"},
      {model::Actor::member("U1"), ops::UpsertNodes{"F9", {}}, "No such file"},
      {model::Actor::client("F1", "Guest", true), rename_node("Guest's"), "You can't edit this file"},
      {model::Actor::member("U1"), presence_on("F9"), "No such file"},
      {model::Actor::member("U-stranger"), presence_on("F1"), "You can't see this file"},
  };
  for (const Case& c : cases) {
    hub::Hub h = team_hub(team_workspace());
    h.remote = hub::Remote{"https://team.test", "tok"};
    // With a remote set and one operation already waiting, the size check below catches both a
    // refused operation that was queued and a queue that was emptied.
    h.outbox.push_back(ops::LeavePresence{"U1"});
    const model::Workspace before = h.workspace;
    util::Status s = h.submit(c.actor, c.op);
    ASSERT_FALSE(s.ok()) << c.error;
    EXPECT_EQ(s.error(), c.error);
    EXPECT_EQ(h.workspace, before) << c.error;
    EXPECT_FALSE(h.dirty) << c.error;
    ASSERT_EQ(h.outbox.size(), 1u) << c.error;
  }
}

// The list is full at 200, so the next note pushes out the oldest one: after note 201 the front is
// note 2 and the size is still 200.
TEST(Hub, NotesKeepTheNewest200) {
  util::ScopedClock clock(1'700'000'000);
  hub::Hub h = team_hub();
  for (int i = 1; i <= 200; ++i) h.note("note " + std::to_string(i));
  ASSERT_EQ(h.notes.size(), 200u);
  EXPECT_EQ(h.notes.front().second, "note 1");

  // Notes are stamped in whole seconds, so 5000 ms moves the stamp from 1,700,000,000 to
  // 1,700,000,005, while the older notes keep theirs.
  util::advance_clock_ms(5000);
  h.note("note 201");
  ASSERT_EQ(h.notes.size(), 200u);
  EXPECT_EQ(h.notes.front(), (hub::Note{1'700'000'000, "note 2"}));
  EXPECT_EQ(h.notes.back(), (hub::Note{1'700'000'005, "note 201"}));
}

// A clock that reads below zero gives the stamp 0 rather than a negative or wrapped number.
TEST(Hub, NoteBeforeTheEpochIsStampedZero) {
  util::ScopedClock clock(-50);
  hub::Hub h = team_hub();
  h.note("early");
  EXPECT_EQ(h.notes.back(), (hub::Note{0, "early"}));
}

// Every slash at the end of the base is dropped before the path is added, while a path inside the
// base, such as /base, is kept. An empty base leaves a link that starts at the root.
TEST(Hub, LinkUrlHasOneSlashBeforeReview) {
  struct Case {
    const char* base;
    const char* want;
  };
  const Case cases[] = {
      {"https://canvas.test", "https://canvas.test/review/tok-1"},
      {"https://canvas.test/", "https://canvas.test/review/tok-1"},
      {"https://canvas.test///", "https://canvas.test/review/tok-1"},
      {"http://127.0.0.1:29980/base/", "http://127.0.0.1:29980/base/review/tok-1"},
      {"", "/review/tok-1"},
  };
  for (const Case& c : cases) {
    hub::Hub h(model::Workspace{}, std::nullopt, 0, c.base);
    EXPECT_EQ(h.link_url("tok-1"), c.want) << c.base;
  }
}

TEST(Hub, MakeUserTakesThePaletteInTurn) {
  const char* palette[] = {"#e5484d", "#3e63dd", "#30a46c", "#f76b15", "#8e4ec6", "#0090ff", "#d6409f", "#12a594"};
  hub::Hub h = team_hub();
  std::set<std::string> ids, tokens;
  for (int i = 0; i < 10; ++i) {
    model::User u = h.make_user("Person " + std::to_string(i), "p" + std::to_string(i) + "@x.test");
    EXPECT_EQ(u.color, palette[i % 8]) << i;
    EXPECT_EQ(u.name, "Person " + std::to_string(i));
    EXPECT_EQ(u.email, "p" + std::to_string(i) + "@x.test");
    EXPECT_EQ(u.id.size(), 26u);
    // 48 hexadecimal digits hold 24 bytes.
    EXPECT_EQ(u.token.size(), 48u);
    EXPECT_TRUE(is_lower_hex(u.token));
    ids.insert(u.id);
    tokens.insert(u.token);
    // make_user only returns the person. The colour follows the number of users already in the
    // workspace, so without this line each one would get the first colour.
    h.workspace.users.push_back(u);
  }
  EXPECT_EQ(ids.size(), 10u);
  EXPECT_EQ(tokens.size(), 10u);
  // The ninth person, made in a workspace of eight, wears the first colour again.
  EXPECT_EQ(h.workspace.users[8].color, "#e5484d");
}

// The advice to update goes only to someone whose key is known but no longer accepted: a person
// with a password in either mode, or one with just a key once legacy_tokens is off. Everyone else,
// including a caller with an unknown key, is told to sign in.
TEST(Hub, UnauthorizedTexts) {
  model::Workspace ws;
  ws.users.push_back({"u-pw", "Has Password", "pw@x.test", "#e5484d", "key-with-password"});
  ws.users.push_back({"u-key", "Key Only", "key@x.test", "#3e63dd", "key-only"});
  ws.users.push_back({"u-none", "No Key", "none@x.test", "#30a46c", ""});
  ws.auth.passwords["u-pw"] = "$argon2id$v=19$m=19456,t=2,p=1$c2FsdA$aGFzaA";

  const std::string sign_in = R"({"error":"Sign in first"})";
  const std::string update = R"({"error":"Update the Tarvo Canvas app and sign in with your email and password"})";
  struct Case {
    std::vector<hub::Header> headers;
    bool legacy;
    // Refers to one of the two strings above, which must therefore outlive the table.
    const std::string& want;
  };
  // The rows also fix how the header is read: its name matches in any case, spaces around the key
  // are ignored, and a scheme other than Bearer counts as no key, even when the key itself is
  // right.
  const Case cases[] = {
      {{}, true, sign_in},
      {{{"Authorization", "Bearer"}}, true, sign_in},
      {{{"Authorization", "Bearer    "}}, true, sign_in},
      {{{"Authorization", "Bearer nobody's"}}, true, sign_in},
      {{{"Authorization", "Basic key-with-password"}}, true, sign_in},
      {{{"authorization", "Bearer key-with-password"}}, true, update},
      {{{"Authorization", "Bearer  key-with-password "}}, true, update},
      {{{"Authorization", "Bearer key-with-password"}}, false, update},
      {{{"Authorization", "Bearer key-only"}}, true, sign_in},
      {{{"Authorization", "Bearer key-only"}}, false, update},
      // A prefix of a key is no key.
      {{{"Authorization", "Bearer key-only-not"}}, false, sign_in},
      {{{"Authorization", "Bearer key-"}}, false, sign_in},
  };
  for (const Case& c : cases) {
    hub::Hub h = team_hub(ws);
    h.legacy_tokens = c.legacy;
    hub::Request r{"GET", "/api/me", c.headers, ""};
    hub::Reply reply = h.unauthorized(r);
    std::string what = c.headers.empty() ? "(none)" : c.headers[0].second;
    EXPECT_EQ(reply.status, 401) << what;
    EXPECT_EQ(reply.content_type, "application/json") << what;
    EXPECT_EQ(reply.body, c.want) << what << " legacy=" << c.legacy;
  }
}

// A bearer text can match a live session, or else a person's own key. The key counts only while
// legacy_tokens is on and only for a person without a password, so bo-key works in one mode and
// ann-key fails even there.
TEST(Hub, AuthedFindsThePersonOfTheToken) {
  util::ScopedClock clock(1'700'000'000);
  model::Workspace ws;
  ws.users.push_back({"U1", "Ann", "ann@x.test", "#e5484d", "ann-key"});
  ws.users.push_back({"U2", "Bo", "bo@x.test", "#3e63dd", "bo-key"});
  ws.auth.passwords["U1"] = "$argon2id$v=19$m=19456,t=2,p=1$c2FsdA$aGFzaA";
  auto session = [](std::string id, std::string user, std::string token, int64_t expires) {
    auth::Session s;
    s.id = std::move(id);
    s.user_id = std::move(user);
    // A session keeps only the SHA-256 of its token, so authed has to hash what the request
    // carries before it can compare.
    s.token_hash = auth::sha256_hex(token);
    s.kind = auth::SessionKind::app;
    s.created = 1'600'000'000;
    s.last_seen = 1'600'000'000;
    s.expires = expires;
    return s;
  };
  ws.auth.sessions.push_back(session("S1", "U1", "live", 1'700'000'100));
  // This one expires at the very second the clock shows, and that already counts as expired; the
  // session above has 100 seconds left.
  ws.auth.sessions.push_back(session("S2", "U1", "expired", 1'700'000'000));
  // Still valid by time, but its user is not in the workspace, so it must give no one.
  ws.auth.sessions.push_back(session("S3", "U-gone", "orphan", 1'700'000'100));

  struct Case {
    const char* authorization;
    bool legacy;
    const char* want;  // the user id, or "" for none
  };
  const Case cases[] = {
      {nullptr, true, ""},
      {"Bearer ", true, ""},
      {"Bearer live", true, "U1"},
      {"Bearer live", false, "U1"},
      {"Basic live", true, ""},
      {"Bearer expired", true, ""},
      {"Bearer orphan", true, ""},
      {"Bearer bo-key", true, "U2"},
      {"Bearer bo-key", false, ""},
      {"Bearer ann-key", true, ""},  // Ann has a password
  };
  for (const Case& c : cases) {
    // A fresh hub for each row, because a successful authed call changes the session it used.
    hub::Hub h = team_hub(ws);
    h.legacy_tokens = c.legacy;
    hub::Request r{"GET", "/api/me", {}, ""};
    if (c.authorization) r.headers.emplace_back("Authorization", c.authorization);
    std::optional<model::User> user = h.authed(r);
    std::string what = std::string(c.authorization ? c.authorization : "(none)") + " legacy=" + std::to_string(c.legacy);
    if (*c.want) {
      ASSERT_TRUE(user) << what;
      EXPECT_EQ(*user, *h.workspace.user(c.want)) << what;
    } else {
      EXPECT_FALSE(user) << what;
    }
  }

  // Using a session keeps it alive; an unused one stays as it was.
  hub::Hub h = team_hub(ws);
  ASSERT_TRUE(h.authed(hub::Request{"GET", "/", {{"Authorization", "Bearer live"}}, ""}));
  EXPECT_EQ(h.workspace.auth.sessions[0].last_seen, 1'700'000'000);
  // 2,592,000 seconds are 30 days, counted from the time of use and not added to the old expiry:
  // 1,700,000,100 becomes 1,702,592,000.
  EXPECT_EQ(h.workspace.auth.sessions[0].expires, 1'700'000'000 + 2'592'000);
  EXPECT_EQ(h.workspace.auth.sessions[1], ws.auth.sessions[1]);
}

// The key is the session's fourth field behind a fixed prefix; the agent's name and the user id
// play no part in it.
TEST(Hub, McpSessionPresenceKey) {
  hub::McpSession s{"claude", "u1", std::nullopt, "0123456789abcdef", std::nullopt};
  EXPECT_EQ(s.presence_key(), "agent:0123456789abcdef");
}

TEST(Hub, SharedHubIsOneLockAroundTheHub) {
  hub::SharedHub shared = hub::share(team_hub());
  // Copying the handle does not copy the hub, so the note made through the first handle is seen
  // through this one.
  hub::SharedHub other = shared;
  // The lock taken here is a temporary and is released at the end of the statement, before the
  // next line locks the same hub from the same thread.
  shared->lock()->note("hello");
  hub::Locked h = other->lock();
  EXPECT_EQ(h->notes.size(), 1u);
}

}  // namespace
