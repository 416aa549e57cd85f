/*
 * Pins, byte for byte, the JSON a workspace is written as. The write functions turn records into a
 * value and json::print turns that into text, which is compared with constants spelled out below.
 * Object keys come out in alphabetical order, so the order of members in the C++ records does not
 * show, while arrays keep the order of their vectors. The account store is a section that
 * disappears when it is empty, which is why the expected text is kept in three pieces.
 */
#include <gtest/gtest.h>

#include <limits>

#include "auth/write.h"
#include "json/print.h"
#include "model/write.h"

using namespace model;

namespace {

// A small workspace holding at least one of every record.
Workspace sample_workspace() {
  Workspace ws;
  // An empty token leaves the key out: u1 has no "token" in the expected text, u2 does. The quotes
  // in the second name check escaping.
  ws.users = {{"u1", "Ann", "ann@x.io", "#f00", ""}, {"u2", "Bo \"B\"", "b@x.io", "#0f0", "tok2"}};
  ws.teams = {{"t1", "Team", {{"u1", Role::Owner}, {"u2", Role::Viewer}}}};
  ws.projects = {{"p1", "t1", "Proj", true, "u1", {"u2"}}};

  Node n;
  n.id = "n1";
  n.kind = NodeKind::Frame;
  n.name = "Frame";
  // The float is widened to double before printing, so 0.1f appears as 0.10000000149011612 and
  // 2e16f as 2.000000054512845e16.
  n.x = 0.1f;
  n.y = 100.0f;
  // JSON has no NaN, so this width is written as null.
  n.w = std::numeric_limits<float>::quiet_NaN();
  n.h = 2e16f;
  n.style.fill = "#fff";
  // An unset optional is written as null and its key stays, unlike the empty token of a user.
  n.style.stroke = std::nullopt;
  n.style.stroke_width = 1.0f;
  n.style.radius = 0.5f;
  n.style.opacity = 1.0f;
  n.style.color = "#000";
  n.style.font_size = 16.0f;
  n.style.font_weight = 400;
  n.style.text_align = Align::Start;
  n.style.layout = Layout::Column;
  n.style.align_items = Align::Center;
  n.style.gap = 8.0f;
  n.style.padding = 0.25f;
  n.style.fill_width = false;
  n.style.hug_width = true;
  n.style.hug_height = true;
  n.style.absolute = false;
  n.text = "a\nb \u00e9";
  n.tag = "div";
  n.updated_by = "u1";
  n.page = "pg1";

  File f;
  f.id = "f1";
  f.project_id = "p1";
  f.name = "Home";
  f.created_by = "u1";
  f.pages = {{"pg1", "Page 1", "\U0001F4C4", false}};
  f.nodes = {n};
  f.comments = {{"c1", "n1", 1.5f, 2.0f, "Ann", AuthorKind::Member, "Hi", -5, false,
                 {{"r1", "Bot", AuthorKind::Agent, "ok", 7}}}};
  f.shared_with = {"u2"};
  f.links = {{"tok", "Review", true, 3, false}};
  f.updated = 1700000000;
  f.kind = FileKind::Prototype;
  f.editors = {{"u1", "", 1700000000}};
  ws.files = {f};

  // The cursor is written as a two-element array, [1.5,2.0], and the empty working_on list as [].
  ws.presence = {{"u1", "Ann", "#f00", "f1", Cursor{1.5f, 2.0f}, {"n1"}, {}, false, 1700000001, "c-1", "pg1"}};
  ws.rev = 42;
  ws.activity = {{"a1", "f1", "u1", "Claude", "edited Home", "edit", 1700000002, "t1"}};

  // Listed u2 first on purpose for the check: the expected text has u1 first, since passwords form
  // an object and its keys are sorted.
  ws.auth.passwords = {{"u2", "$argon2id$b"}, {"u1", "$argon2id$a"}};
  // The times in the account records run from 1 to 10 without repeats, so a value written under
  // the wrong key changes the text. Here created is 1, last_seen 2 and expires 3. The trailing {}
  // fills a member that has no key in the expected JSON.
  ws.auth.sessions = {{"s1", "u1", "ab12", auth::SessionKind::app, "Laptop", std::nullopt, "cd34", 1, 2, 3, {}}};
  ws.auth.invites = {{"i1", "ef", "c@x.io", "t1", Role::Editor, "u1", 4, 5, false}};
  ws.auth.resets = {{"gh", "u2", 6, 7, true}};
  ws.auth.oauth_clients = {{"cl1", "Agent", {"http://localhost/cb"}, 8}};
  ws.auth.oauth_codes = {{"ij", "cl1", "u1", "http://localhost/cb", "chal", "mcp", 9}};
  ws.auth.oauth_pending = {
      {"pe1", "cl1", "http://localhost/cb", std::nullopt, "chal", "mcp", "https://x.io/mcp", 10}};
  return ws;
}

// Ends with a comma and has no outer braces, so it can be put between the other two pieces or left
// out, and the result is valid JSON both ways.
const char* const kAuth =
    R"("auth":{"invites":[{"created":4,"email":"c@x.io","expires":5,"id":"i1","invited_by":"u1","role":"Editor","team_id":"t1","token_hash":"ef","used":false}],)"
    R"("oauth_clients":[{"client_id":"cl1","created":8,"name":"Agent","redirect_uris":["http://localhost/cb"]}],)"
    R"("oauth_codes":[{"challenge":"chal","client_id":"cl1","code_hash":"ij","expires":9,"redirect_uri":"http://localhost/cb","scope":"mcp","user_id":"u1"}],)"
    R"("oauth_pending":[{"challenge":"chal","client_id":"cl1","expires":10,"id":"pe1","redirect_uri":"http://localhost/cb","resource":"https://x.io/mcp","scope":"mcp","state":null}],)"
    R"("passwords":{"u1":"$argon2id$a","u2":"$argon2id$b"},)"
    R"("resets":[{"created":6,"expires":7,"token_hash":"gh","used":true,"user_id":"u2"}],)"
    R"("sessions":[{"client_id":null,"created":1,"expires":3,"id":"s1","kind":"app","label":"Laptop","last_seen":2,"refresh_hash":"cd34","token_hash":"ab12","user_id":"u1"}]},)";

// Opens the outer object, which kRest closes.
const char* const kActivity =
    R"({"activity":[{"agent":"Claude","at":1700000002,"file_id":"f1","id":"a1","kind":"edit","team_id":"t1","text":"edited Home","user_id":"u1"}],)";

const char* const kRest =
    R"("files":[{"archived":false,"comments":[{"author":"Ann","author_kind":"Member","created":-5,"id":"c1","node_id":"n1",)"
    R"("replies":[{"author":"Bot","author_kind":"Agent","created":7,"id":"r1","text":"ok"}],"resolved":false,"text":"Hi","x":1.5,"y":2.0}],)"
    R"("created_by":"u1","editors":[{"agent":"","at":1700000000,"user_id":"u1"}],"id":"f1","kind":"Prototype",)"
    R"("links":[{"can_comment":true,"created":3,"label":"Review","revoked":false,"token":"tok"}],"name":"Home",)"
    R"("nodes":[{"h":2.000000054512845e16,"id":"n1","kind":"Frame","locked":false,"name":"Frame","page":"pg1","parent":null,)"
    R"("style":{"absolute":false,"align_items":"Center","color":"#000","fill":"#fff","fill_width":false,"font_size":16.0,)"
    R"("font_weight":400,"gap":8.0,"hug_height":true,"hug_width":true,"layout":"Column","opacity":1.0,"padding":0.25,)"
    R"("radius":0.5,"stroke":null,"stroke_width":1.0,"text_align":"Start"},"tag":"div","text":"a\nb )"
    "\u00e9"
    R"(","updated_by":"u1","visible":true,"w":null,"x":0.10000000149011612,"y":100.0}],)"
    R"("pages":[{"divider":false,"icon":")"
    "\U0001F4C4"
    R"(","id":"pg1","name":"Page 1"}],"project_id":"p1","shared_with":["u2"],"updated":1700000000,"version":0}],)"
    R"("presence":[{"client":"c-1","color":"#f00","cursor":[1.5,2.0],"file_id":"f1","is_agent":false,"name":"Ann",)"
    R"("page":"pg1","seen":1700000001,"selection":["n1"],"user_id":"u1","working_on":[]}],)"
    R"("projects":[{"access":["u2"],"id":"p1","name":"Proj","owner_id":"u1","private":true,"team_id":"t1"}],)"
    R"("rev":42,)"
    R"("teams":[{"id":"t1","members":[{"role":"Owner","user_id":"u1"},{"role":"Viewer","user_id":"u2"}],"name":"Team"}],)"
    R"("users":[{"color":"#f00","email":"ann@x.io","id":"u1","name":"Ann"},)"
    R"({"color":"#0f0","email":"b@x.io","id":"u2","name":"Bo \"B\"","token":"tok2"}]})";

}  // namespace

TEST(GoldenJson, WorkspaceWithAccountStore) {
  EXPECT_EQ(json::print(write_workspace_value(sample_workspace())),
            std::string(kActivity) + kAuth + kRest);
}

TEST(GoldenJson, WorkspaceWithoutAccountStore) {
  Workspace ws = sample_workspace();
  // With the store emptied, the whole "auth" key has to vanish rather than appear with empty
  // collections.
  ws.auth = {};
  EXPECT_EQ(json::print(write_workspace_value(ws)), std::string(kActivity) + kRest);

  // One expired session is enough to bring the whole store back, empty collections included.
  ws.auth.sessions.push_back({});
  // The other fields stay at their defaults, so the text below also pins those, such as kind
  // "web".
  ws.auth.sessions.back().expires = -1;
  const std::string text = json::print(write_workspace_value(ws));
  // Passwords are written as {} when empty, the other collections as []. The closing "files" pins
  // where the section ends and what follows it.
  EXPECT_NE(text.find(R"("auth":{"invites":[],"oauth_clients":[],"oauth_codes":[],"oauth_pending":[],)"
                      R"("passwords":{},"resets":[],"sessions":[{"client_id":null,"created":0,"expires":-1,)"
                      R"("id":"","kind":"web","label":"","last_seen":0,"refresh_hash":null,"token_hash":"",)"
                      R"("user_id":""}]},"files")"),
            std::string::npos)
      << text;
}

TEST(GoldenJson, Numbers) {
  // Digits are the shortest that identify the widened double, not the float, so these are longer
  // than the texts debug_f32 gives for the same values. Whole numbers keep ".0", negative zero
  // keeps its sign, and NaN and infinity both become null.
  const std::pair<float, const char*> cases[] = {
      {0.1f, "0.10000000149011612"},
      {0.2f, "0.20000000298023224"},
      {1.0f / 3.0f, "0.3333333432674408"},
      {100.0f, "100.0"},
      {1440.0f, "1440.0"},
      {0.5f, "0.5"},
      {-0.0f, "-0.0"},
      {1e16f, "1.0000000272564224e16"},
      {1e-6f, "9.999999974752427e-7"},
      {std::numeric_limits<float>::quiet_NaN(), "null"},
      {-std::numeric_limits<float>::infinity(), "null"},
  };
  for (const auto& [v, want] : cases) {
    Comment c;
    c.x = v;
    const std::string text = json::print(write_comment_value(c));
    // The search includes the neighbours on both sides: the comma before "x" and the default y
    // with the closing brace after it. The number must therefore match in full; without the tail,
    // an expected 0.5 would also match 0.51.
    EXPECT_NE(text.find(std::string(",\"x\":") + want + ",\"y\":0.0}"), std::string::npos) << text;
  }
}
