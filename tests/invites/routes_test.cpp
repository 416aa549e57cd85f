// Team invitations and password resets through the hub's router, with a capturing mailer
// and a fixed clock.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "accounts/accounts.h"
#include "auth/digest.h"
#include "auth/password.h"
#include "hub/router.h"
#include "invites/invites.h"
#include "json/parse.h"
#include "json/print.h"
#include "util/clock.h"
#include "util/text.h"

namespace {

// Start time for every test. Expiry values in the expectations are derived from it: an invitation
// made at this moment ends at 1700000000 + 604800 = 1700604800.
constexpr int64_t kNow = 1'700'000'000;
constexpr const char* kOlgaPassword = "olga's long password";
constexpr const char* kNewPassword = "a brand new password";

// What a test keeps of a reply. The status stays 0 when the router gave no reply, and the body
// keeps its default when the reply was not JSON, so HTML pages are read with raw() instead.
struct Exchange {
  uint16_t status = 0;
  json::Value body;
  // Gives "" when there is no "error" string, which lets the table tests expect "" for a
  // successful row and compare every row the same way.
  std::string error() const {
    const json::Value* v = body.find("error");
    return v && v->as_string() ? *v->as_string() : "";
  }
  std::string text(const char* key) const {
    const json::Value* v = body.find(key);
    return v && v->as_string() ? *v->as_string() : "";
  }
};

// Builds the request through json::Value, so quotes or control characters in a test value are
// escaped by the printer. An empty value is still sent as "", not left out.
std::string body_of(std::initializer_list<std::pair<const char*, std::string>> fields) {
  json::Value v = json::Value(json::Object{});
  for (const auto& [k, s] : fields) v[k] = s;
  return json::print(v);
}

// The link's token: what follows the last "/".
std::string token_of(const std::string& link) { return link.substr(link.rfind('/') + 1); }

// The link in a mail body.
std::string link_in(const std::string& body) {
  // Must match the base address that the fixture hands to hub::share; with another one, no link
  // would be found and the token would come out empty.
  const size_t at = body.find("https://team.test/");
  if (at == std::string::npos) return "";
  // The link runs to the first white space or to the end of the text. In the invitation mail it is
  // followed by a blank line, so the newline ends it and the next sentence is not taken into the
  // token.
  size_t end = at;
  while (end < body.size() && !util::is_white_space(static_cast<unsigned char>(body[end]))) ++end;
  return body.substr(at, end - at);
}

// Olga owns Studio and Lab; Ed edits Studio; Kim has only a personal key; Pat has a password
// and is in no team.
model::Workspace people() {
  // Tests reach into this data by position: users[0] is Olga and teams[0] is Studio, so new
  // entries belong at the end. Kim's address has capitals to test matching without regard to case,
  // and Lab's name holds markup to test escaping in pages and its absence in mails.
  model::Workspace ws;
  ws.users.push_back({"U-olga", "Olga", "olga@example.com", "#e5484d", "olga-key"});
  ws.users.push_back({"U-ed", "Ed", "ed@example.com", "#3e63dd", "ed-key"});
  ws.users.push_back({"U-kim", "Kim", "Kim@Example.com", "#30a46c", "kim-key"});
  ws.users.push_back({"U-pat", "Pat", "pat@example.com", "#30a46c", "pat-key"});
  ws.teams.push_back({"T-studio", "Studio", {{"U-olga", model::Role::Owner}, {"U-ed", model::Role::Editor}}});
  ws.teams.push_back({"T-lab", "Lab <b>", {{"U-olga", model::Role::Owner}}});
  return ws;
}

// GoogleTest builds a new fixture for each test, so every test starts with its own hub, workspace
// and outbox. The tests send requests through the router and then look at the workspace and the
// captured mails directly.
class Invites : public testing::Test {
 protected:
  Invites() : clock_(kNow) {
    // Static, so each password is hashed once per run and the result is reused by all later
    // fixtures.
    static const std::string olga_hash = auth::hash_password(kOlgaPassword).value();
    static const std::string pat_hash = auth::hash_password("pat's long password").value();
    // The count of sent invitations is kept outside the hub, so a new hub does not reset it.
    // Without this call the invitations of one test would use up Olga's hourly allowance in the
    // next.
    invites::clear_quota();
    model::Workspace ws = people();
    ws.auth.passwords["U-olga"] = olga_hash;
    ws.auth.passwords["U-pat"] = pat_hash;
    // Olga has a password, so her personal key no longer signs her in: she has a session.
    olga = ws.create_session("U-olga", auth::SessionKind::web, "Browser", 10'000);
    // The workspace is moved into the hub here, so passwords and sessions have to be in place
    // before this line; later changes go through ws().
    shared = hub::share(hub::Hub(std::move(ws), std::nullopt, 0, "https://team.test/"));
    // The mailer and the fixture share one outbox, which is how tests see the mails that the
    // routes send.
    shared->lock()->mailer = mail::Mailer::capture(outbox);
    auth::plug(shared);
    invites::plug(shared);
  }

  // Sends one request and returns the reply as it is, with headers and content type. The peer
  // address matters because failed sign-ins are counted per address as well as per email.
  std::optional<hub::Reply> raw(const std::string& method, const std::string& url, const std::string& body = "",
                                const std::string& token = "", const std::string& peer = "192.0.2.1") {
    hub::Request r;
    r.method = method;
    r.url = url;
    r.body = body;
    r.peer = peer;
    // An empty token leaves the header out altogether, which is how the tests stand for somebody
    // who is not signed in.
    if (!token.empty()) r.headers.push_back({"Authorization", "Bearer " + token});
    return hub::route(shared, r);
  }

  // Like raw(), but reads the body as JSON. A missing reply is reported here and yields status 0,
  // so the caller's own status check fails too instead of the test crashing.
  Exchange call(const std::string& method, const std::string& url, const std::string& body = "",
                const std::string& token = "", const std::string& peer = "192.0.2.1") {
    std::optional<hub::Reply> reply = raw(method, url, body, token, peer);
    EXPECT_TRUE(reply);
    Exchange e;
    if (!reply) return e;
    e.status = reply->status;
    // A body that does not parse is passed over without a failure; error() and text() then give
    // "".
    if (auto parsed = json::parse(reply->body)) e.body = std::move(parsed).value();
    return e;
  }

  // The token is optional so that two cases stay apart: left out, Olga is the sender; given as "",
  // nobody is signed in.
  Exchange invite(const std::string& email, const std::string& role = "Editor", const std::string& team = "T-studio",
                  const std::optional<std::string>& token = std::nullopt) {
    return call("POST", "/api/invites", body_of({{"email", email}, {"team_id", team}, {"role", role}}),
                token.value_or(olga));
  }

  // The link of the newest mail.
  std::string last_link() {
    // Needs no waiting for invitations: their mail goes out while the request is handled, as the
    // 502 for a failed mail shows. Mails for forgotten passwords come from the queue, so those
    // tests call mails_reach() first.
    std::vector<mail::Sent> mails = outbox->mails();
    return mails.empty() ? "" : link_in(mails.back().body);
  }

  // Name and email are sent even when empty, so the route has to treat an empty email as not
  // given; accepting with a password and no email relies on that.
  Exchange accept(const std::string& token, const std::string& password, const std::string& name = "",
                  const std::string& email = "") {
    return call("POST", "/api/invite/accept",
                body_of({{"token", token}, {"password", password}, {"name", name}, {"email", email}}));
  }

  // Waits for the number of mails sent from the mail queue's thread.
  bool mails_reach(size_t n) {
    // Uses the steady clock because the clock that the hub reads stands still during a test, so a
    // deadline on it would never pass.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Ends at n mails or more. A test that cares about the exact number has to check it
    // afterwards.
    while (outbox->size() < n) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  model::Workspace& ws() { return shared->lock()->workspace; }

  // Declared first, so it is set up before the other members and destroyed after them.
  util::ScopedClock clock_;
  std::string olga;
  std::shared_ptr<mail::Outbox> outbox = std::make_shared<mail::Outbox>();
  hub::SharedHub shared;
};

// Each row breaks one rule, except the first, which has both a missing role and no sign-in. Its
// 400 fixes the order: the role is checked before the session. An unknown team gets the same 403
// as a team the sender does not own, so the answer does not tell whether the team exists.
TEST_F(Invites, CreateRefusals) {
  struct Case {
    std::string name;
    std::string email;
    std::string role;
    std::string team;
    std::string token;
    uint16_t status;
    std::string error;
  };
  // Role names are compared with their capitals: "owner" gets the same answer as no role.
  const std::string role_error = "Pick a role: Owner, Editor, Commenter or Viewer";
  // The long address is 243 letters plus the 12 bytes of "@example.com", 255 in all. The member
  // row has a leading space and capitals, so it is refused only if the address is cleaned before
  // it is compared with Ed's.
  const std::vector<Case> cases = {
      {"no role, before sign-in", "new@example.com", "", "T-studio", "", 400, role_error},
      {"a role in lower case", "new@example.com", "owner", "T-studio", olga, 400, role_error},
      {"nobody signed in", "new@example.com", "Editor", "T-studio", "", 401, "Sign in first"},
      {"an editor", "new@example.com", "Editor", "T-studio", "ed-key", 403, "Only team owners can invite people"},
      {"no such team", "new@example.com", "Editor", "T-none", olga, 403, "Only team owners can invite people"},
      {"no full stop after the at sign", "new@example", "Editor", "T-studio", olga, 400,
       "Enter a valid email address"},
      {"starts with the at sign", "@example.com", "Editor", "T-studio", olga, 400, "Enter a valid email address"},
      {"255 bytes", std::string(243, 'a') + "@example.com", "Editor", "T-studio", olga, 400,
       "Enter a valid email address"},
      {"white space inside", "new one@example.com", "Editor", "T-studio", olga, 400,
       "Enter a valid email address"},
      {"angle bracket", "new@example.com>", "Editor", "T-studio", olga, 400, "Enter a valid email address"},
      {"a member already", " ED@example.com", "Viewer", "T-studio", olga, 400,
       "This person is already in the team"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Exchange e = invite(c.email, c.role, c.team, c.token);
    EXPECT_EQ(e.status, c.status);
    EXPECT_EQ(e.error(), c.error);
  }
  // Checked once after all the rows: no refusal may have stored an invitation or sent a mail.
  EXPECT_TRUE(ws().auth.invites.empty());
  EXPECT_EQ(outbox->size(), 0u);
}

TEST_F(Invites, CreateStoresTheCleanAddressAndMailsTheLink) {
  // A newline in a name could start a line of its own in the mail. The expected body below has
  // "Olga Bcc: x@y", with the break turned into a space.
  ws().users[0].name = "Olga\nBcc: x@y";
  Exchange e = invite("  New.Person@Example.COM ", "Commenter", "T-lab");
  ASSERT_EQ(e.status, 200) << e.error();
  EXPECT_EQ(e.text("email"), "new.person@example.com");
  EXPECT_EQ(e.text("role"), "Commenter");
  ASSERT_EQ(ws().auth.invites.size(), 1u);
  // A reference into the vector, so it is read before the next invitation is added at the end of
  // the test; growth of the vector could leave it dangling.
  const auth::Invite& stored = ws().auth.invites[0];
  EXPECT_EQ(stored.email, "new.person@example.com");
  EXPECT_EQ(stored.id, e.text("id"));
  // 604800 seconds are 7 × 86400, the seven days that the mail text promises.
  EXPECT_EQ(stored.expires, kNow + 604'800);
  EXPECT_EQ(stored.invited_by, "U-olga");
  EXPECT_TRUE(shared->lock()->dirty);

  std::vector<mail::Sent> mails = outbox->mails();
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(mails[0].recipient, "new.person@example.com");
  // The team name stands unescaped in the subject and body, since mails are plain text; the pages
  // escape the same name.
  EXPECT_EQ(mails[0].subject, "Ielūgums uz Tarvo Canvas komandu Lab <b>");
  const std::string link = link_in(mails[0].body);
  // rfind with start position 0 can match only at the beginning, so this tests for the prefix.
  EXPECT_EQ(link.rfind("https://team.test/invite/", 0), 0u) << link;
  EXPECT_EQ(mails[0].body, "Sveiki!\n\nOlga Bcc: x@y tevi uzaicina uz Tarvo Canvas komandu Lab <b>.\n\nIzveido paroli: " +
                               link + "\n\nSaite derīga 7 dienas.\n\nTARVO Canvas\n");
  // The workspace holds only the hash of the token. The link itself is in the mail and cannot be
  // rebuilt from the stored invitation.
  EXPECT_EQ(stored.token_hash, auth::sha256_hex(token_of(link)));
  // A full stop right after the at sign is enough.
  EXPECT_EQ(invite("x@.y").status, 200);
}

// An invitation is replaced when both the address and the team are the same. The stored list stays
// at one entry, which now has the new role and a new token.
TEST_F(Invites, ANewInvitationReplacesTheOlderOne) {
  ASSERT_EQ(invite("new@example.com").status, 200);
  // Taken before the second invitation, because last_link() looks only at the newest mail.
  const std::string first = token_of(last_link());
  ASSERT_EQ(invite("new@example.com", "Viewer").status, 200);
  const std::string second = token_of(last_link());
  ASSERT_EQ(ws().auth.invites.size(), 1u);
  EXPECT_EQ(ws().auth.invites[0].role, model::Role::Viewer);
  // The old link is tried first: its refusal must not use up the valid one, which is accepted on
  // the next line.
  EXPECT_EQ(accept(first, kNewPassword, "New").status, 410);
  EXPECT_EQ(accept(second, kNewPassword, "New").status, 200);
}

TEST_F(Invites, OpenInvitationsPerTeamAreCapped) {
  // The fifty are put into the workspace directly. Through the route, the limit of thirty an hour
  // per sender would stop the loop before the team's cap is reached.
  for (int i = 0; i < 50; ++i) {
    auth::Invite open;
    open.id = "I-" + std::to_string(i);
    open.token_hash = auth::sha256_hex(std::to_string(i));
    open.email = "p" + std::to_string(i) + "@example.com";
    open.team_id = "T-studio";
    open.role = model::Role::Viewer;
    open.invited_by = "U-olga";
    open.created = kNow;
    // Later than the fixed clock, so all fifty count as open for the whole test.
    open.expires = kNow + 100;
    ws().auth.invites.push_back(open);
  }
  Exchange refused = invite("one-more@example.com");
  EXPECT_EQ(refused.status, 429);
  EXPECT_EQ(refused.error(), "This team has too many open invites; cancel some first");
  // Renewing one of the fifty replaces it, so it is not refused.
  EXPECT_EQ(invite("p7@example.com").status, 200);
  // Still fifty after the renewal of p7, so the following new address is refused again.
  EXPECT_EQ(ws().auth.invites.size(), 50u);
  EXPECT_EQ(invite("one-more@example.com").status, 429);
  // Another team is not affected.
  EXPECT_EQ(invite("one-more@example.com", "Editor", "T-lab").status, 200);
  // Cancelling brings the team to 49 open invitations, which makes room for exactly one more.
  EXPECT_EQ(call("DELETE", "/api/invites/I-3", "", olga).status, 200);
  EXPECT_EQ(invite("one-more@example.com").status, 200);
}

TEST_F(Invites, AnInviterSendsAtMostThirtyAnHour) {
  // Even numbers go to Studio and odd ones to Lab, fifteen each. The thirty-first is refused
  // although neither team is near its cap of fifty, so the limit follows the sender and not the
  // team.
  for (int i = 0; i < 30; ++i)
    ASSERT_EQ(invite("p" + std::to_string(i) + "@example.com", "Viewer", i % 2 ? "T-lab" : "T-studio").status, 200)
        << i;
  Exchange refused = invite("p30@example.com", "Viewer", "T-lab");
  EXPECT_EQ(refused.status, 429);
  EXPECT_EQ(refused.error(), "Too many invites, try again in an hour");
  // The thirty were sent at kNow. After 3599 seconds they still count; at 3600 they no longer do,
  // so the window ends at exactly one hour.
  util::set_clock(kNow + 3599);
  EXPECT_EQ(invite("p30@example.com").status, 429);
  util::set_clock(kNow + 3600);
  EXPECT_EQ(invite("p30@example.com").status, 200);
}

TEST_F(Invites, AFailedMailLeavesNoTraceAndKeepsTheOlderInvitation) {
  ASSERT_EQ(invite("new@example.com").status, 200);
  // A copy of the whole list, so the comparisons below notice a change in any compared field,
  // including the token hash.
  const std::vector<auth::Invite> before = ws().auth.invites;
  // From here on every send fails. The first invitation was made before the swap and its mail went
  // through.
  shared->lock()->mailer = mail::Mailer::smtp(
      [](const std::string&, const std::string&, const std::string&) -> util::Status {
        return util::err("connection refused");
      },
      "TARVO Canvas <no-reply@team.test>");
  // Only the next invitation is captured; the second failure, further down, writes to the real
  // stderr.
  testing::internal::CaptureStderr();
  Exchange e = invite("new@example.com", "Viewer");
  const std::string logged = testing::internal::GetCapturedStderr();
  EXPECT_EQ(e.status, 502);
  EXPECT_EQ(e.error(), "Could not send the email");
  // The log shows only the first letter of the address and its domain, along with the transport's
  // own error text.
  EXPECT_EQ(logged, "Mail to n***@example.com failed: connection refused\n");
  // The new invitation would have replaced the Editor one. Since its mail failed, the older one
  // keeps its role and hash, and the link already sent still works.
  EXPECT_EQ(ws().auth.invites, before);
  // An address with no earlier invitation: here a failure must leave nothing stored at all.
  EXPECT_EQ(invite("someone@example.com").status, 502);
  EXPECT_EQ(ws().auth.invites, before);
}

TEST_F(Invites, ListAndCancel) {
  ASSERT_EQ(invite("a@example.com").status, 200);
  ASSERT_EQ(invite("b@example.com", "Owner", "T-lab").status, 200);
  ASSERT_EQ(invite("c@example.com").status, 200);
  // By position the list is now a (Studio), b (Lab) and c (Studio); d, added next, becomes the
  // fourth.
  ws().auth.invites[2].invited_by = "U-gone";
  // A used invitation stays in the workspace but is left out of the list, so Studio shows two
  // entries, a and d.
  ws().auth.invites[2].used = true;
  util::set_clock(kNow + 5);
  ASSERT_EQ(invite("d@example.com").status, 200);
  ws().auth.invites[3].invited_by = "U-gone";

  Exchange list = call("GET", "/api/invites?team_id=T-studio", "", olga);
  ASSERT_EQ(list.status, 200);
  const json::Value* items = list.body.find("invites");
  ASSERT_TRUE(items && items->as_array());
  ASSERT_EQ(items->as_array()->size(), 2u);
  const json::Value& a = (*items->as_array())[0];
  // The exact text also proves that neither the token nor its hash is given out. Keys are printed
  // in alphabetical order, and "invited_by" holds the name, not the id.
  EXPECT_EQ(json::print(a), R"({"created":1700000000,"email":"a@example.com","expires":1700604800,"id":")" +
                                ws().auth.invites[0].id + R"(","invited_by":"Olga","role":"Editor"})");
  // The inviter's id matches no account, so a general word stands in for the name.
  EXPECT_EQ(*(*items->as_array())[1].find("invited_by")->as_string(), "Someone");

  struct Case {
    std::string name;
    std::string method;
    std::string url;
    std::string token;
    uint16_t status;
    std::string error;
  };
  // Copied as a string, because the invitation is erased while the rows below still use its id.
  const std::string lab_invite = ws().auth.invites[1].id;
  // The rows depend on their order: the refused cancellations come first and must leave the
  // invitation in place, then one succeeds, and the repeat finds nothing. An unknown id gives 404,
  // while an existing one gives a non-owner 403.
  const std::vector<Case> cases = {
      {"list, nobody signed in", "GET", "/api/invites?team_id=T-studio", "", 401, "Sign in first"},
      {"list, an editor", "GET", "/api/invites?team_id=T-studio", "ed-key", 403, "Only team owners can see invites"},
      {"list without a team", "GET", "/api/invites", olga, 403, "Only team owners can see invites"},
      {"cancel, nobody signed in", "DELETE", "/api/invites/" + lab_invite, "", 401, "Sign in first"},
      {"cancel, no such invite", "DELETE", "/api/invites/I-none", olga, 404, "No such invite"},
      {"cancel, not an owner", "DELETE", "/api/invites/" + lab_invite, "ed-key", 403,
       "Only team owners can cancel invites"},
      {"cancel", "DELETE", "/api/invites/" + lab_invite, olga, 200, ""},
      {"cancel again", "DELETE", "/api/invites/" + lab_invite, olga, 404, "No such invite"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Exchange e = call(c.method, c.url, "", c.token);
    EXPECT_EQ(e.status, c.status);
    EXPECT_EQ(e.error(), c.error);
  }
  // Of the four invitations only b's is gone.
  EXPECT_EQ(ws().auth.invites.size(), 3u);
}

// The session belongs to Olga, who owns Studio, so the 403 comes from its kind and not from her
// role.
TEST_F(Invites, AgentTokensDoNotManageInvitations) {
  const std::string agent = ws().create_session("U-olga", auth::SessionKind::mcp, "Agent", 3600);
  EXPECT_EQ(invite("new@example.com", "Editor", "T-studio", agent).status, 403);
  EXPECT_EQ(call("GET", "/api/invites?team_id=T-studio", "", agent).status, 403);
  EXPECT_TRUE(ws().auth.invites.empty());
}

TEST_F(Invites, AcceptingForANewAccount) {
  ASSERT_EQ(invite("new@example.com", "Commenter").status, 200);
  const std::string token = token_of(last_link());
  struct Case {
    std::string name;
    std::string token;
    std::string password;
    std::string person;
    uint16_t status;
    std::string error;
  };
  std::string upper = token;
  // The cast keeps toupper defined for bytes that are negative as char. The hash is taken of the
  // token as it is written, so a token in other capitals must not match.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Every row is refused without using up the invitation: the same token is accepted after the
  // loop. The first two rows spoil the token, the other two have a good token and a bad field.
  const std::vector<Case> cases = {
      {"token in upper case", upper, kNewPassword, "New", 410, "This link is no longer valid"},
      {"63 digits", token.substr(1), kNewPassword, "New", 410, "This link is no longer valid"},
      {"short password", token, "too short", "New", 400, "The password needs at least 10 characters"},
      {"blank name", token, kNewPassword, " \t ", 400, "Enter your name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Exchange e = accept(c.token, c.password, c.person);
    EXPECT_EQ(e.status, c.status);
    EXPECT_EQ(e.error(), c.error);
  }
  EXPECT_EQ(ws().users.size(), 4u);

  // Neither the outer spaces nor the control character may reach the stored name, which has to
  // come out as "Nina Ozola".
  Exchange e = accept(token, kNewPassword, "  Nina\a Ozola ");
  ASSERT_EQ(e.status, 200) << e.error();
  const model::User* nina = ws().user_by_email("new@example.com");
  ASSERT_TRUE(nina);
  EXPECT_EQ(nina->name, "Nina Ozola");
  EXPECT_EQ(json::print(*e.body.find("user")),
            R"({"email":"new@example.com","id":")" + nina->id + R"(","name":"Nina Ozola"})");
  EXPECT_EQ(ws().role(nina->id, "T-studio"), model::Role::Commenter);
  EXPECT_TRUE(auth::verify_password(ws().auth.passwords.at(nina->id), kNewPassword));
  // Accepting marks the invitation as used instead of erasing it.
  EXPECT_TRUE(ws().auth.invites[0].used);
  // Joining also signs the person in: the token in the reply must belong to a stored session.
  const std::optional<size_t> s = ws().session_index(e.text("token"));
  ASSERT_TRUE(s);
  EXPECT_EQ(ws().auth.sessions[*s].label, "Browser");
  EXPECT_EQ(ws().auth.sessions[*s].kind, auth::SessionKind::web);
  Exchange again = accept(token, kNewPassword, "Nina");
  EXPECT_EQ(again.status, 410);
  EXPECT_EQ(again.error(), "This link is no longer valid");
  // The new person signs in with the password.
  EXPECT_EQ(call("POST", "/api/login", body_of({{"email", "new@example.com"}, {"password", kNewPassword}})).status, 200);
}

TEST_F(Invites, AcceptingForAnAccountWithoutAPassword) {
  // A session from before Kim had a password. Setting the first password ends it, and the reply
  // brings a new one in its place.
  const std::string old_session = ws().create_session("U-kim", auth::SessionKind::app, "Laptop", 1000);
  ASSERT_EQ(invite("kim@example.com", "Viewer").status, 200);
  // No name is sent: the invited address matches Kim's existing account, although that is stored
  // with capitals, so no account is created.
  Exchange e = accept(token_of(last_link()), kNewPassword);
  ASSERT_EQ(e.status, 200) << e.error();
  EXPECT_FALSE(ws().session_index(old_session));
  EXPECT_TRUE(ws().session_index(e.text("token")));
  EXPECT_EQ(ws().role("U-kim", "T-studio"), model::Role::Viewer);
  EXPECT_TRUE(auth::verify_password(ws().auth.passwords.at("U-kim"), kNewPassword));
}

TEST_F(Invites, AcceptingWithAnExistingPassword) {
  ASSERT_EQ(invite("pat@example.com", "Editor", "T-lab").status, 200);
  const std::string token = token_of(last_link());
  // The password is right, but the address is not the invited one. This is refused with 400 before
  // it counts as a failed sign-in, which the counters below confirm.
  Exchange other = accept(token, "pat's long password", "", "someone@example.com");
  EXPECT_EQ(other.status, 400);
  EXPECT_EQ(other.error(), "This invite is for another email address");
  Exchange wrong = accept(token, "not pat's password", "", " PAT@example.com ");
  EXPECT_EQ(wrong.status, 401);
  EXPECT_EQ(wrong.error(), "Wrong email or password");
  // Exactly one failure, from the wrong password, noted under the cleaned address and under the
  // peer. Both requests came from the same peer.
  EXPECT_EQ(shared->lock()->throttle.failures["email:pat@example.com"].size(), 1u);
  EXPECT_EQ(shared->lock()->throttle.failures["ip:192.0.2.1"].size(), 1u);
  Exchange right = accept(token, "pat's long password");
  ASSERT_EQ(right.status, 200) << right.error();
  EXPECT_EQ(ws().role("U-pat", "T-lab"), model::Role::Editor);
  // A successful join clears the failures counted for the address.
  EXPECT_TRUE(shared->lock()->throttle.failures["email:pat@example.com"].empty());
}

TEST_F(Invites, AcceptingKeepsAMembersRoleAndEndsWithTheTeamOrTheWeek) {
  ASSERT_EQ(invite("kim@example.com", "Owner").status, 200);
  const std::string kim = token_of(last_link());
  // Kim becomes a Viewer while her invitation as Owner is still open. Accepting it must not raise
  // the role, yet it still sets her password and uses up the invitation.
  ws().teams[0].members.push_back({"U-kim", model::Role::Viewer});
  ASSERT_EQ(accept(kim, kNewPassword).status, 200);
  EXPECT_EQ(ws().role("U-kim", "T-studio"), model::Role::Viewer);
  EXPECT_TRUE(ws().auth.invites[0].used);

  ASSERT_EQ(invite("late@example.com", "Viewer", "T-lab").status, 200);
  const std::string late = token_of(last_link());
  ASSERT_EQ(invite("gone@example.com").status, 200);
  const std::string gone = token_of(last_link());
  // Removes Studio, which stands first; Lab and its invitation remain for the last check.
  ws().teams.erase(ws().teams.begin());
  Exchange e = accept(gone, kNewPassword, "Gone");
  EXPECT_EQ(e.status, 410);
  EXPECT_EQ(e.error(), "This team no longer exists");
  // The very second of expiry. The link is already refused, so an invitation is valid only while
  // the time is before its expiry.
  util::set_clock(kNow + 604'800);
  EXPECT_EQ(accept(late, kNewPassword, "Late").status, 410);
}

TEST_F(Invites, ForgotAndReset) {
  // With the fixture's browser session, Olga now has three sessions of three kinds, all of which
  // the reset has to end.
  const std::string desktop = ws().create_session("U-olga", auth::SessionKind::app, "Mac", 10'000);
  const std::string agent = ws().create_session("U-olga", auth::SessionKind::mcp, "Agent", 3600);
  // Every address gets the same reply, so the answer does not show whether an account exists.
  auto forgot = [&](const std::string& email, const std::string& peer = "192.0.2.1") {
    Exchange e = call("POST", "/api/forgot", body_of({{"email", email}}), "", peer);
    EXPECT_EQ(e.status, 200);
    EXPECT_EQ(json::print(e.body), R"({"ok":true})");
  };
  auto reset = [&](const std::string& token, const std::string& password) {
    return call("POST", "/api/reset", body_of({{"token", token}, {"password", password}}));
  };

  forgot("nobody@example.com");
  // Requests for unknown addresses are counted too, although they store no reset and send no mail.
  EXPECT_EQ(shared->lock()->throttle.failures["forgot:email:nobody@example.com"].size(), 1u);
  EXPECT_TRUE(ws().auth.resets.empty());

  forgot(" OLGA@example.com ", "192.0.2.2");
  // Waiting after each request fixes the order in the outbox, so mails[0] holds the older link and
  // mails[1] the newer.
  ASSERT_TRUE(mails_reach(1));
  forgot("olga@example.com", "192.0.2.3");
  ASSERT_TRUE(mails_reach(2));
  std::vector<mail::Sent> mails = outbox->mails();
  EXPECT_EQ(mails[0].recipient, "olga@example.com");
  EXPECT_EQ(mails[0].subject, "Tarvo Canvas paroles atiestatīšana");
  const std::string first = token_of(link_in(mails[0].body));
  const std::string second = token_of(link_in(mails[1].body));
  EXPECT_EQ(mails[1].body, "Sveiki!\n\nLai iestatītu jaunu Tarvo Canvas paroli, atver šo saiti: https://team.test/reset/" +
                               second + "\n\nSaite derīga 1 stundu. Ja paroli neprasīji, šo vēstuli vari ignorēt.\n\nTARVO Canvas\n");
  // The second request replaced the first, so only the newest link can be used.
  EXPECT_EQ(ws().auth.resets.size(), 1u);

  std::string upper = second;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    std::string name;
    std::string token;
    std::string password;
    uint16_t status;
    std::string error;
  };
  // None of these rows uses up the second link, which has to work right after the loop. Nine
  // characters are one short of the minimum.
  const std::vector<Case> cases = {
      {"the replaced link", first, kNewPassword, 410, "This link is no longer valid"},
      {"upper-case token", upper, kNewPassword, 410, "This link is no longer valid"},
      {"not a token", "xyz", kNewPassword, 410, "This link is no longer valid"},
      {"nine characters", second, "123456789", 400, "The password needs at least 10 characters"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Exchange e = reset(c.token, c.password);
    EXPECT_EQ(e.status, c.status);
    EXPECT_EQ(e.error(), c.error);
  }

  Exchange done = reset(second, kNewPassword);
  ASSERT_EQ(done.status, 200) << done.error();
  EXPECT_FALSE(ws().session_index(desktop));
  EXPECT_FALSE(ws().session_index(agent));
  // The three old sessions are gone, and the one left is the session that the reset itself opened.
  ASSERT_EQ(ws().auth.sessions.size(), 1u);
  EXPECT_TRUE(ws().session_index(done.text("token")));
  EXPECT_EQ(json::print(*done.body.find("user")), R"({"email":"olga@example.com","id":"U-olga","name":"Olga"})");
  EXPECT_TRUE(auth::verify_password(ws().auth.passwords.at("U-olga"), kNewPassword));
  EXPECT_EQ(reset(second, kNewPassword).status, 410);
  mails = outbox->mails();
  ASSERT_EQ(mails.size(), 3u);
  EXPECT_EQ(mails[2].subject, "Tava Tarvo Canvas parole ir nomainīta");
  EXPECT_EQ(mails[2].body,
            "Sveiki!\n\nTava Tarvo Canvas konta parole tikko tika nomainīta, un pārējās ierīces ir izrakstītas.\n\n"
            "Ja to nedarīji tu, uzreiz iestati jaunu paroli: https://team.test/forgot\n\nTARVO Canvas\n");
}

TEST_F(Invites, ResetLinksLastAnHourAndRequestsAreLimited) {
  // Each request comes from another peer, so the limit that stops the sixth is the one for the
  // email address.
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(call("POST", "/api/forgot", body_of({{"email", "pat@example.com"}}), "", "192.0.2." + std::to_string(i))
                  .status,
              200);
  // The sixth for one address within 15 minutes sends nothing.
  ASSERT_TRUE(mails_reach(5));
  {
    // The queue has handed over everything posted before this request.
    EXPECT_EQ(call("POST", "/api/forgot", body_of({{"email", "olga@example.com"}}), "", "192.0.2.99").status, 200);
    ASSERT_TRUE(mails_reach(6));
    std::vector<mail::Sent> mails = outbox->mails();
    // mails_reach() would also accept more than six. Mails keep their order, so a sixth one for
    // Pat would stand before Olga's, and either the count or the last recipient would be wrong.
    EXPECT_EQ(mails.size(), 6u);
    EXPECT_EQ(mails.back().recipient, "olga@example.com");
  }
  const std::string token = token_of(link_in(outbox->mails().back().body));
  // One second past the hour that the mail promises.
  util::set_clock(kNow + 3601);
  EXPECT_EQ(call("POST", "/api/reset", body_of({{"token", token}, {"password", kNewPassword}})).status, 410);
}

TEST_F(Invites, Pages) {
  ASSERT_EQ(invite("new@example.com", "Viewer", "T-lab").status, 200);
  const std::string fresh = token_of(last_link());
  ASSERT_EQ(invite("kim@example.com", "Editor", "T-lab").status, 200);
  const std::string keyed = token_of(last_link());
  ASSERT_EQ(invite("pat@example.com", "Owner", "T-lab").status, 200);
  const std::string member = token_of(last_link());
  // Made directly rather than through /api/forgot, so there is no queued mail to wait for. The
  // lock is held only for this call, which leaves the hub free for the page requests below.
  const std::string reset_link = [&] {
    return invites::new_reset(*shared->lock(), "U-ed");
  }();

  // `has` lists text that the page must contain, and `lacks` text that must not appear, such as a
  // form on a page for a dead link.
  struct Case {
    std::string name;
    std::string url;
    std::string title;
    std::vector<std::string> has;
    std::vector<std::string> lacks;
  };
  const std::string gone = "This link is no longer valid: it was already used or has expired.";
  // The invitation page depends on the account: a new address is asked for a name and a new
  // password, one with only a key for a new password, and one with a password for the current one.
  // A malformed token and a well-formed unknown one get the same message.
  const std::vector<Case> cases = {
      {"reset-mail page", "/forgot", "Forgot password",
       {"<h1>Forgot your password?</h1>", "data-api=\"/api/forgot\"", "name=\"email\"", "Send link",
        "<a href=\"/\">Back to sign in</a>"},
       {}},
      {"new account", "/invite/" + fresh, "Invite",
       {"<h1>Join Lab &lt;b&gt;</h1>", "<b>Olga</b> invited you to the team <b>Lab &lt;b&gt;</b> on Tarvo Canvas as Viewer.",
        "value=\"new@example.com\" disabled", "name=\"name\"", "name=\"password2\"", "Create account and join"},
       {"<b>Lab <b>"}},
      {"account with a key only", "/invite/" + keyed, "Invite",
       {"Set a password for your account", "Set password and join", "value=\"kim@example.com\" disabled"},
       {"name=\"name\""}},
      {"account with a password", "/invite/" + member, "Invite",
       {"You already have an account.", "name=\"email\" type=\"email\" value=\"pat@example.com\" readonly",
        "autocomplete=\"current-password\"", "Join Lab &lt;b&gt;</button>", "<a href=\"/forgot\">Forgot your password?</a>"},
       {"name=\"password2\""}},
      {"invitation, 63 digits", "/invite/" + fresh.substr(1), "Invite", {gone, "<h1>Invite</h1>"}, {"<form"}},
      {"invitation matching nothing", "/invite/" + std::string(64, 'a'), "Invite", {gone}, {"<form"}},
      {"reset page", "/reset/" + token_of(reset_link), "New password",
       {"<h1>Set a new password</h1>", "value=\"ed@example.com\" disabled", "data-api=\"/api/reset\"", "Save password"},
       {}},
      {"reset page, bad token", "/reset/nothing", "New password", {gone, "<a href=\"/forgot\">Reset your password</a>"},
       {"<form"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<hub::Reply> r = raw("GET", c.url);
    ASSERT_TRUE(r);
    // Pages for dead links answer 200 as well; only their text differs.
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->content_type, "text/html; charset=utf-8");
    // Asserted, because the next lines index the first two headers.
    ASSERT_GE(r->headers.size(), 2u);
    // The token is part of the page's address. This header keeps browsers from passing that
    // address on to other sites, and the next one keeps the page out of caches.
    EXPECT_EQ(r->headers[0], (hub::Header{"Referrer-Policy", "no-referrer"}));
    EXPECT_EQ(r->headers[1], (hub::Header{"Cache-Control", "no-store"}));
    EXPECT_NE(r->body.find("<title>" + util::escape_html(c.title) + " · Tarvo Canvas</title>"), std::string::npos);
    for (const std::string& s : c.has) EXPECT_NE(r->body.find(s), std::string::npos) << s;
    for (const std::string& s : c.lacks) EXPECT_EQ(r->body.find(s), std::string::npos) << s;
  }
  // Not claimed: the hub's own 404.
  EXPECT_EQ(raw("GET", "/invite")->status, 404);
  // The page paths answer GET only; the forms send to the addresses under /api/.
  EXPECT_EQ(raw("POST", "/forgot")->status, 404);
}

}  // namespace
