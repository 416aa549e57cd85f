/*
 * Tests the sign-in, session and password routes by handing requests straight to auth::route, with
 * no network in between. The fixture stops the clock at a fixed instant and fills a hub with three
 * people and their sessions; a test then sends requests and looks at both the JSON answer and the
 * hub's state, such as sessions, throttle counts and the dirty flag. Tables of cases rebuild the
 * hub where one case would disturb the next. The tests of the sign-in queue also change a slot
 * count that outlives the hub, so they set it back to 4 at their end.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "accounts/accounts.h"
#include "auth/digest.h"
#include "json/parse.h"
#include "json/print.h"
#include "support/passwords.h"
#include "util/clock.h"

namespace {

// Times in the fixture and in the expected JSON are counted from this instant in seconds: a
// session created one day earlier prints 1700000000 - 86400 = 1699913600.
constexpr int64_t kNow = 1'700'000'000;
constexpr int64_t kDay = 86'400;
constexpr const char* kAnnPassword = "ann's long password";
constexpr const char* kNotThePassword = "not the password";

using test_passwords::cheap_hash;

auth::Session session(std::string id, std::string user, std::string token, auth::SessionKind kind, int64_t created,
                      int64_t expires, std::string label) {
  // The record keeps the hash of the token, so a test can present the plain text, such as
  // "ann-web", as its bearer token. last_seen starts equal to created, which makes a later
  // difference the work of a request.
  auth::Session s;
  s.id = std::move(id);
  s.user_id = std::move(user);
  s.token_hash = auth::sha256_hex(token);
  s.kind = kind;
  s.label = std::move(label);
  s.created = created;
  s.last_seen = created;
  s.expires = expires;
  return s;
}

// Ann has a password and sessions of each kind; Bo signs in with a personal key and has no
// password; Cy has a password and a session of her own.
model::Workspace people() {
  using K = auth::SessionKind;
  model::Workspace ws;
  // The stored address has capitals on purpose: sign-ins with other spellings must find it, and
  // the answer must give it back as stored.
  ws.users.push_back({"U-ann", "Ann", "Ann@Example.com", "#e5484d", "ann-key"});
  ws.users.push_back({"U-bo", "Bo", "bo@example.com", "#3e63dd", "bo-key"});
  ws.users.push_back({"U-cy", "Cy", "cy@example.com", "#30a46c", ""});
  ws.auth.passwords["U-ann"] = cheap_hash(kAnnPassword);
  ws.auth.passwords["U-cy"] = cheap_hash("cy's long password");
  ws.auth.sessions = {
      session("S-ann-web", "U-ann", "ann-web", K::web, kNow - kDay, kNow + kDay, "Firefox on Linux"),
      session("S-ann-app", "U-ann", "ann-app", K::app, kNow - 2 * kDay, kNow + kDay, "Studio Mac"),
      session("S-ann-mcp", "U-ann", "ann-mcp", K::mcp, kNow - 3 * kDay, kNow + 3600, "Claude"),
      session("S-cy", "U-cy", "cy-web", K::web, kNow - kDay, kNow + kDay, "Browser"),
  };
  // An agent session whose hour has run out but whose refresh token still works, and one
  // whose refresh window has ended.
  ws.auth.sessions.push_back(session("S-ann-mcp-refresh", "U-ann", "old-mcp", K::mcp, kNow - 29 * kDay, kNow - 1, "Cursor"));
  // No test presents a refresh token, so this text is not the hash of anything; it marks the
  // session as one that has a refresh token.
  ws.auth.sessions.back().refresh_hash = "r1";
  ws.auth.sessions.push_back(session("S-ann-mcp-gone", "U-ann", "gone-mcp", K::mcp, kNow - 31 * kDay, kNow - 1, "Zed"));
  ws.auth.sessions.back().refresh_hash = "r2";
  return ws;
}

// A parsed answer. Status 0 stands for a request that got no reply, which no expected status
// equals.
struct Exchange {
  uint16_t status = 0;
  json::Value body;
};

class AccountRoutes : public testing::Test {
 protected:
  // The clock is set before the hub is built, so the hub starts at kNow.
  AccountRoutes() : clock_(kNow) { reset(); }

  // Swaps in a new hub, which drops added sessions, throttle counts and the dirty flag together.
  // References and pointers taken from the old hub must not be used afterwards.
  void reset() { shared = hub::share(hub::Hub(people(), std::nullopt, 0, "https://team.test")); }

  // The answer of the account routes, or none when they do not claim the request.
  std::optional<Exchange> call(const std::string& method, const std::string& url, const std::string& body = "",
                               const std::string& token = "", std::vector<hub::Header> headers = {}) {
    hub::Request r;
    r.method = method;
    r.url = url;
    r.body = body;
    r.headers = std::move(headers);
    // An empty token sends no Authorization header at all, which is how the tests act as somebody
    // not signed in.
    if (!token.empty()) r.headers.push_back({"Authorization", "Bearer " + token});
    std::optional<hub::Reply> reply = auth::route(shared, r);
    if (!reply) return std::nullopt;
    Exchange e;
    e.status = reply->status;
    // A claimed request has to answer in JSON, errors included. These checks record a failure and
    // go on, so a body that does not parse leaves e.body at its default.
    EXPECT_EQ(reply->content_type, "application/json");
    auto parsed = json::parse(reply->body);
    EXPECT_TRUE(parsed.ok()) << reply->body;
    if (parsed) e.body = std::move(parsed).value();
    return e;
  }

  Exchange must(const std::string& method, const std::string& url, const std::string& body = "",
                const std::string& token = "") {
    std::optional<Exchange> e = call(method, url, body, token);
    EXPECT_TRUE(e) << method << " " << url << " was not claimed";
    // An unclaimed request is recorded as a failure, and the empty Exchange lets the test run on
    // without reading an empty optional.
    return e.value_or(Exchange{});
  }

  static std::string login_body(const std::string& email, const std::string& password, const std::string& kind = "",
                                const std::string& label = "") {
    // kind and label are sent even when empty, so the cases for defaults show that an empty string
    // counts as not given.
    json::Value v;
    v["email"] = email;
    v["password"] = password;
    v["kind"] = kind;
    v["label"] = label;
    return json::print(v);
  }

  static std::string password_body(const std::string& old_password, const std::string& new_password) {
    json::Value v;
    v["old"] = old_password;
    v["new"] = new_password;
    return json::print(v);
  }

  static std::string error_of(const Exchange& e) {
    // A missing or non-text error gives an empty string, so comparing with "" checks that the
    // answer carries no error.
    const json::Value* v = e.body.find("error");
    return v && v->as_string() ? *v->as_string() : "";
  }

  static std::string text_of(const json::Value& v, const char* key) {
    const json::Value* f = v.find(key);
    return f && f->as_string() ? *f->as_string() : "";
  }

  // The lock is held just while the reference is formed, so use this when no other thread is
  // sending requests to the hub.
  const model::Workspace& ws() const { return shared->lock()->workspace; }

  const auth::Session* session_of_token(const std::string& token) const {
    // Takes the plain token, not its hash. The pointer leads into the sessions vector, so a
    // request that adds or removes a session can leave it dangling: read it before sending the
    // next one.
    std::optional<size_t> i = ws().session_index(token);
    return i ? &ws().auth.sessions[*i] : nullptr;
  }

  util::ScopedClock clock_;
  hub::SharedHub shared;
};

// The refusals share one status and one message, whether the password is wrong, the account is
// unknown or has no password, or the body can't be read, so the answer does not tell which
// addresses have accounts. A refusal must also leave the sessions and the dirty flag as they were.
TEST_F(AccountRoutes, SignIn) {
  struct Case {
    std::string name;
    std::string body;
    uint16_t status;
    std::string error;
    auth::SessionKind kind = auth::SessionKind::web;
    std::string label = "";
  };
  // The kind is matched by exact spelling and falls back to web, so "App" is not "app". A label of
  // blanks counts as none and gets the default for its kind; trimming takes tabs and line breaks
  // too.
  const std::vector<Case> cases = {
      {"web sign-in, default label", login_body("ann@example.com", kAnnPassword), 200, "", auth::SessionKind::web, "Browser"},
      {"app sign-in, default label", login_body("ann@example.com", kAnnPassword, "app", "  "), 200, "",
       auth::SessionKind::app, "Desktop app"},
      {"kind App is a web sign-in", login_body("ann@example.com", kAnnPassword, "App", "x"), 200, "",
       auth::SessionKind::web, "x"},
      {"label trimmed", login_body("ann@example.com", kAnnPassword, "app", "\t Laptop \n"), 200, "",
       auth::SessionKind::app, "Laptop"},
      {"label cut to 80 characters", login_body("ann@example.com", kAnnPassword, "web", std::string(100, 'L')), 200, "",
       auth::SessionKind::web, std::string(80, 'L')},
      {"address with capitals and spaces", login_body("  ANN@EXAMPLE.COM ", kAnnPassword), 200, "",
       auth::SessionKind::web, "Browser"},
      {"wrong password", login_body("ann@example.com", kNotThePassword), 401, "Wrong email or password"},
      {"no such account", login_body("nobody@example.com", kAnnPassword), 401, "Wrong email or password"},
      {"account without a password", login_body("bo@example.com", "bo-key"), 401, "Wrong email or password"},
      {"body that is not JSON", "{email:", 401, "Wrong email or password"},
      {"fields that are not strings", R"({"email":1,"password":["x"]})", 401, "Wrong email or password"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without a new hub, the dirty flag set by an earlier success would spoil the check on
    // refusals, and the refusals would add up in the limiter, as the requests share one network
    // key.
    reset();
    const size_t before = ws().auth.sessions.size();
    Exchange e = must("POST", "/api/login", c.body);
    EXPECT_EQ(e.status, c.status);
    EXPECT_EQ(error_of(e), c.error);
    if (c.status != 200) {
      EXPECT_EQ(ws().auth.sessions.size(), before);
      EXPECT_FALSE(shared->lock()->dirty);
      continue;
    }
    const std::string token = text_of(e.body, "token");
    EXPECT_EQ(token.size(), 64u);
    const json::Value* user = e.body.find("user");
    ASSERT_TRUE(user);
    EXPECT_EQ(json::print(*user), R"({"email":"Ann@Example.com","id":"U-ann","name":"Ann"})");
    const auth::Session* s = session_of_token(token);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->user_id, "U-ann");
    EXPECT_EQ(s->kind, c.kind);
    EXPECT_EQ(s->label, c.label);
    // 2,592,000 seconds are 30 days of 86,400.
    EXPECT_EQ(s->expires, kNow + 2'592'000);
    EXPECT_TRUE(shared->lock()->dirty);
  }
}

// A successful sign-in gives the device its proof for that account: the browser as a cookie
// its scripts cannot read, the desktop program in the answer. The proof shows only that
// account's known devices, stays the same for each sign-in, and a failed sign-in gives none.
TEST_F(AccountRoutes, ASignInMakesTheDeviceKnownToThatAccountOnly) {
  // Goes to the route directly because call() does not pass on the reply's headers, and the cookie
  // is one of them.
  auto sign_in = [&](const std::string& body) {
    hub::Request r;
    r.method = "POST";
    r.url = "/api/login";
    r.body = body;
    return auth::route(shared, r).value_or(hub::Reply{});
  };
  auto cookie_of = [](const hub::Reply& reply) {
    for (const auto& [name, value] : reply.headers)
      if (name == "Set-Cookie") return value;
    return std::string();
  };
  const hub::Reply web = sign_in(login_body("ann@example.com", kAnnPassword));
  ASSERT_EQ(web.status, 200);
  const std::string cookie = cookie_of(web);
  // The header begins with name=proof, so the text is cut at the first semicolon and then loses
  // the name's length plus one for the equals sign.
  const std::string proof = cookie.substr(0, cookie.find(';')).substr(std::string(auth::kDeviceCookie).size() + 1);
  EXPECT_EQ(proof.size(), 64u);
  // The cookie lasts 31,536,000 seconds, which is 365 days. Comparing the whole header means that
  // a dropped attribute, such as HttpOnly, fails the test.
  EXPECT_EQ(cookie, std::string(auth::kDeviceCookie) + "=" + proof +
                        "; Max-Age=31536000; Path=/; HttpOnly; SameSite=Strict; Secure");
  // The proof must not show up in the body for a browser, since scripts could read it there.
  EXPECT_EQ(web.body.find("device"), std::string::npos);
  EXPECT_EQ(ws().auth.device_key.size(), 64u);

  const hub::Reply app = sign_in(login_body("ann@example.com", kAnnPassword, "app"));
  ASSERT_EQ(app.status, 200);
  EXPECT_EQ(text_of(json::parse(app.body).value(), "device"), proof);
  // The desktop program gets the same cookie as well as the field in the body.
  EXPECT_EQ(cookie_of(app), cookie);
  const hub::Reply cy = sign_in(login_body("cy@example.com", "cy's long password"));
  ASSERT_EQ(cy.status, 200);
  EXPECT_NE(cookie_of(cy), cookie);
  const hub::Reply wrong = sign_in(login_body("ann@example.com", kNotThePassword));
  EXPECT_EQ(wrong.status, 401);
  EXPECT_EQ(cookie_of(wrong), "");

  std::string forged = proof;
  // Picks a letter that is certain to differ from the first one, so the forged proof keeps its
  // length of 64 and is wrong in its content alone.
  forged[0] = forged[0] == 'a' ? 'b' : 'a';
  // The address is trimmed and compared without regard to case. A proof one character short is
  // refused, so a matching beginning is not enough.
  const std::vector<std::tuple<std::string, std::string, bool>> cases = {
      {"ann@example.com", proof, true},    {" ANN@example.com", proof, true},
      {"cy@example.com", proof, false},    {"bo@example.com", proof, false},
      {"nobody@example.com", proof, false}, {"ann@example.com", forged, false},
      {"ann@example.com", "", false},      {"ann@example.com", proof.substr(0, 63), false},
  };
  for (const auto& [email, given, known] : cases)
    EXPECT_EQ(auth::known_device(*shared->lock(), email, given), known) << email << " " << given;
  // Another server's key makes other proofs.
  reset();
  // Checked before and after a sign-in on the new hub, so the old proof must fail both in the
  // untouched state and once the hub has given out a proof of its own.
  EXPECT_FALSE(auth::known_device(*shared->lock(), "ann@example.com", proof));
  EXPECT_EQ(sign_in(login_body("ann@example.com", kAnnPassword)).status, 200);
  EXPECT_FALSE(auth::known_device(*shared->lock(), "ann@example.com", proof));
}

TEST(Cookie, TheValueOfTheNamedCookie) {
  // Header names match in any case, several cookie headers are searched, and blanks around name
  // and value are dropped. The name has to match as a whole, so a longer one ending in it does not
  // count, and a name without an equals sign gives an empty value.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"tarvo_device=abc"}, "abc"},
      {{"theme=dark; tarvo_device=abc; x=1"}, "abc"},
      {{"theme=dark", " tarvo_device = abc "}, "abc"},
      {{"xtarvo_device=abc"}, ""},
      {{"tarvo_device"}, ""},
      {{}, ""},
  };
  for (const auto& [headers, value] : cases) {
    hub::Request r;
    for (const std::string& h : headers) r.headers.push_back({"cookie", h});
    EXPECT_EQ(auth::cookie(r, auth::kDeviceCookie), value) << (headers.empty() ? "" : headers[0]);
  }
}

// Both agent sessions ran out one second ago and have a refresh hash, so age decides: the one
// created 29 days ago stays and the one from 31 days ago goes. The clean-up happens as part of a
// successful sign-in.
TEST_F(AccountRoutes, SignInPrunesSessionsThatCanNoLongerBeUsed) {
  Exchange e = must("POST", "/api/login", login_body("ann@example.com", kAnnPassword));
  ASSERT_EQ(e.status, 200);
  std::vector<std::string> ids;
  for (const auth::Session& s : ws().auth.sessions) ids.push_back(s.id);
  EXPECT_EQ(std::count(ids.begin(), ids.end(), "S-ann-mcp-gone"), 0);
  EXPECT_EQ(std::count(ids.begin(), ids.end(), "S-ann-mcp-refresh"), 1);
}

TEST_F(AccountRoutes, FailuresCountForBothKeysAndLockOut) {
  // Four failures, including one for an account without a password, then a fifth: locked.
  for (const char* email : {"ann@example.com", "ann@example.com", "ann@example.com", "ann@example.com"})
    EXPECT_EQ(must("POST", "/api/login", login_body(email, kNotThePassword)).status, 401);
  // Four failures are one short of the limit of five, so the right password is still accepted.
  EXPECT_EQ(must("POST", "/api/login", login_body("ann@example.com", kAnnPassword)).status, 200);  // clears the count
  EXPECT_EQ(must("POST", "/api/login", login_body("bo@example.com", "anything at all")).status, 401);
  // An account without a password counts failures just like one with a wrong password.
  EXPECT_EQ(shared->lock()->throttle.failures.at("email:bo@example.com").size(), 1u);
  // The success above cleared the network key too, so Bo's one failure and these four make five
  // there, while Ann's own email key holds four. Had the network count survived, Bo's failure
  // would have been its fifth and these would get 429 instead of 401.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(must("POST", "/api/login", login_body("ann@example.com", kNotThePassword)).status, 401);
  // The address key now has five failures: locked for 15 minutes, even for the right password.
  Exchange locked = must("POST", "/api/login", login_body("ANN@example.com ", kAnnPassword));
  EXPECT_EQ(locked.status, 429);
  EXPECT_EQ(error_of(locked), "Too many attempts, try again in 15 min");
  // The network key ("ip:local" here) is locked as well, so another address is refused too.
  EXPECT_EQ(must("POST", "/api/login", login_body("cy@example.com", "cy's long password")).status, 429);
  // Of the 900 seconds of the lock 30 are left, which the message rounds up to one minute.
  util::advance_clock_ms(900'000 - 30'000);
  EXPECT_EQ(error_of(must("POST", "/api/login", login_body("ann@example.com", kAnnPassword))),
            "Too many attempts, try again in 1 min");
  // The clock now stands at exactly 900 seconds after the failures, and the lock is already over
  // at that point.
  util::advance_clock_ms(30'000);
  EXPECT_EQ(must("POST", "/api/login", login_body("ann@example.com", kAnnPassword)).status, 200);
}

// While every verification slot is taken a sign-in waits for one: it goes through as soon as a
// slot frees, and one that waits too long is turned away without the limiter counting it.
TEST_F(AccountRoutes, BusySignInsWaitThenAreTurnedAwayUncounted) {
  // With a single slot, the one held below makes every sign-in wait. The count belongs to the
  // process and not to the hub, so it is put back at the end for the tests that follow.
  auth::set_sign_in_slots(1);
  {
    std::optional<auth::SignInSlot> held = auth::SignInSlot::take();
    ASSERT_TRUE(held);
    // Gives up after 20 milliseconds and returns nothing, which shows that the held slot really is
    // the last.
    EXPECT_FALSE(auth::SignInSlot::take(auth::SignInLine::clean, std::chrono::milliseconds(20)));
    for (int i = 0; i < 2; ++i) {
      Exchange busy = must("POST", "/api/login", login_body("ann@example.com", kNotThePassword));
      EXPECT_EQ(busy.status, 503);
      EXPECT_EQ(error_of(busy), auth::kSignInBusy);
    }
    // The two wrong passwords were turned away before being checked, so they must leave no trace
    // in the limiter.
    EXPECT_TRUE(shared->lock()->throttle.failures.empty());
    std::optional<Exchange> waited;
    std::thread signing_in([&] { waited = must("POST", "/api/login", login_body("ann@example.com", kAnnPassword)); });
    // The slot may be freed only once the other thread is in the queue; otherwise that sign-in
    // could find it free and the test would not cover waiting. The deadline keeps a broken queue
    // from hanging the test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (auth::SignInSlot::waiting() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    held.reset();
    // The join comes before waited is read, as the other thread writes it.
    signing_in.join();
    ASSERT_TRUE(waited);
    EXPECT_EQ(waited->status, 200);
  }
  // With one slot in total, this succeeds only if the sign-in that waited has given its slot back.
  EXPECT_EQ(must("POST", "/api/login", login_body("ann@example.com", kAnnPassword)).status, 200);
  auth::set_sign_in_slots(4);
}

// Waiting sign-ins get slots in the order they came, those from known devices first, then
// those from addresses without recent failures; the queue is bounded.
TEST(SignInQueue, FairWithKnownDevicesThenCleanAddressesFirst) {
  using namespace std::chrono_literals;
  // One slot lets the waiters through one at a time, so the order in which they are served can be
  // seen.
  auth::set_sign_in_slots(1);
  std::optional<auth::SignInSlot> held = auth::SignInSlot::take();
  ASSERT_TRUE(held);
  std::mutex mutex;
  std::vector<std::string> order;
  auto waiter = [&](const std::string& name, auth::SignInLine line) {
    // The name and line are copied into the thread, since the parameters are gone once waiter
    // returns; the mutex and the list are shared by reference and outlive the threads.
    return std::thread([&, name, line] {
      std::optional<auth::SignInSlot> slot = auth::SignInSlot::take(line, 10s);
      std::lock_guard lock(mutex);
      // The name is noted while the slot is still held: slot is declared before the lock and so is
      // released after it. The list therefore shows the order in which slots were granted.
      order.push_back(slot ? name : name + " refused");
    });
  };
  auto queued = [](size_t n) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (auth::SignInSlot::waiting() < n && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    // Asks for exactly n, so both a waiter that never arrived and one too many make it false.
    return auth::SignInSlot::waiting() == n;
  };
  using L = auth::SignInLine;
  // The arrivals are mixed so that plain first come, first served would give another result:
  // "failed 1" comes first and is served fifth, after both known and both clean ones.
  const std::vector<std::pair<std::string, L>> arrivals = {
      {"failed 1", L::others}, {"clean 1", L::clean}, {"known 1", L::known},
      {"failed 2", L::others}, {"known 2", L::known}, {"clean 2", L::clean},
  };
  std::vector<std::thread> threads;
  for (const auto& [name, line] : arrivals) {
    threads.push_back(waiter(name, line));
    // Each thread must be in the queue before the next one starts, or the order of arrival would
    // be left to the scheduler.
    ASSERT_TRUE(queued(threads.size()));
  }
  // Each takes the one slot in turn and lets it go at once.
  held.reset();
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(order, (std::vector<std::string>{"known 1", "known 2", "clean 1", "clean 2", "failed 1", "failed 2"}));

  // The joined threads have given back their slots, so this take gets the free one at once and
  // holds it for the second half.
  held.emplace(*auth::SignInSlot::take());
  std::vector<std::thread> crowd;
  for (size_t i = 0; i < auth::kSignInQueue; ++i)
    crowd.emplace_back([] { (void)auth::SignInSlot::take(auth::SignInLine::clean, 20s); });
  ASSERT_TRUE(queued(auth::kSignInQueue));
  // Beyond the queue's length a sign-in is turned away at once: the crowd is still waiting when
  // it comes back, where one that waited out its own patience would find the crowd gone.
  EXPECT_FALSE(auth::SignInSlot::take(auth::SignInLine::known, 60s));
  // A full queue refuses a known device as well: its better place in line does not push out
  // somebody already waiting.
  EXPECT_EQ(auth::SignInSlot::waiting(), auth::kSignInQueue);
  held.reset();
  for (std::thread& t : crowd) t.join();
  auth::set_sign_in_slots(4);
}

// Signing out without a token, or with an unknown one, gives the same ok as a real sign-out but
// changes nothing. The dirty flag is checked before the real one, which sets it. The body is not
// looked at.
TEST_F(AccountRoutes, SignOut) {
  EXPECT_EQ(json::print(must("POST", "/api/logout").body), R"({"ok":true})");
  EXPECT_EQ(must("POST", "/api/logout", "", "never-issued").status, 200);
  EXPECT_FALSE(shared->lock()->dirty);
  Exchange e = must("POST", "/api/logout", "not json", "ann-web");
  EXPECT_EQ(json::print(e.body), R"({"ok":true})");
  EXPECT_FALSE(session_of_token("ann-web"));
  EXPECT_TRUE(session_of_token("ann-app"));  // the person's other sessions stay
  EXPECT_TRUE(shared->lock()->dirty);
}

TEST_F(AccountRoutes, ListOfSessions) {
  Exchange e = must("GET", "/api/sessions", "", "ann-app");
  ASSERT_EQ(e.status, 200);
  // The list keeps the stored order. It leaves out Cy's session and the one past its refresh
  // window, but keeps the expired one that can still be refreshed. The request itself moves
  // last_seen of the calling session to now, while the others still show their creation time.
  EXPECT_EQ(json::print(e.body),
            R"({"sessions":[)"
            R"({"created":1699913600,"current":false,"id":"S-ann-web","kind":"web","label":"Firefox on Linux","last_seen":1699913600},)"
            R"({"created":1699827200,"current":true,"id":"S-ann-app","kind":"app","label":"Studio Mac","last_seen":1700000000},)"
            R"({"created":1699740800,"current":false,"id":"S-ann-mcp","kind":"mcp","label":"Claude","last_seen":1699740800},)"
            R"({"created":1697494400,"current":false,"id":"S-ann-mcp-refresh","kind":"mcp","label":"Cursor","last_seen":1697494400}]})");
  // A personal key has no current session.
  Exchange bo = must("GET", "/api/sessions", "", "bo-key");
  // The key is accepted, and the list is empty because Bo has no sessions, not because he was
  // refused.
  EXPECT_EQ(json::print(bo.body), R"({"sessions":[]})");
  EXPECT_EQ(error_of(must("GET", "/api/sessions")), "Sign in first");
  EXPECT_EQ(must("GET", "/api/sessions", "", "nobody").status, 401);
}

TEST_F(AccountRoutes, EndOneSession) {
  struct Case {
    std::string name;
    std::string token;
    std::string id;
    uint16_t status;
    std::string error;
  };
  // Another person's session gets the same 404 and message as an id that does not exist, so the
  // answer does not reveal that the id is in use.
  const std::vector<Case> cases = {
      {"another device of the caller", "ann-web", "S-ann-app", 200, ""},
      {"the caller's own session", "ann-web", "S-ann-web", 200, ""},
      {"an agent session loses its refresh too", "ann-web", "S-ann-mcp-refresh", 200, ""},
      {"another person's session", "ann-web", "S-cy", 404, "No such session"},
      {"no such id", "ann-web", "S-none", 404, "No such session"},
      {"not signed in", "", "S-ann-web", 401, "Sign in first"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A success removes a session, even the caller's own, so the next case needs the full set
    // again.
    reset();
    const size_t before = ws().auth.sessions.size();
    Exchange e = must("DELETE", "/api/sessions/" + c.id, "", c.token);
    EXPECT_EQ(e.status, c.status);
    EXPECT_EQ(error_of(e), c.error);
    EXPECT_EQ(ws().auth.sessions.size(), c.status == 200 ? before - 1 : before);
    EXPECT_EQ(shared->lock()->dirty, c.status == 200);
    if (c.status == 200) {
      EXPECT_EQ(json::print(e.body), R"({"ok":true})");
    }
  }
}

TEST_F(AccountRoutes, ChangePassword) {
  const std::string fresh = "a brand new password";
  struct Case {
    std::string name;
    std::string token;
    std::string body;
    uint16_t status;
    std::string error;
  };
  // The order of the checks shows in the answers: the length rules come before the sign-in check,
  // so an unreadable body without a token gets 400 and not 401. The agent's token is refused
  // although the current password sent with it is right.
  const std::vector<Case> cases = {
      {"body that is not JSON: the rules come first", "", "nope", 400, "The password needs at least 10 characters"},
      {"too long", "ann-web", password_body(kAnnPassword, std::string(201, 'x')), 400,
       "The password can have at most 200 characters"},
      {"not signed in", "", password_body(kAnnPassword, fresh), 401, "Sign in first"},
      {"wrong current password", "ann-web", password_body(kNotThePassword, fresh), 400,
       "The current password is not right"},
      {"an agent's token", "ann-mcp", password_body(kAnnPassword, fresh), 403, "An agent's token can't manage the account"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    // A full copy and not a reference, because it is compared with the workspace after the request
    // has run.
    const model::Workspace before = ws();
    Exchange e = must("POST", "/api/password", c.body, c.token);
    EXPECT_EQ(e.status, c.status);
    EXPECT_EQ(error_of(e), c.error);
    EXPECT_EQ(ws().auth.passwords, before.auth.passwords);
    EXPECT_EQ(ws().auth.sessions.size(), before.auth.sessions.size());
    EXPECT_FALSE(shared->lock()->dirty);
  }
}

TEST_F(AccountRoutes, ChangedPasswordReplacesEverySessionOfThePerson) {
  const std::string fresh = "a brand new password";
  Exchange e = must("POST", "/api/password", password_body(kAnnPassword, fresh), "ann-app");
  ASSERT_EQ(e.status, 200) << error_of(e);
  const std::string token = text_of(e.body, "token");
  EXPECT_EQ(token.size(), 64u);
  EXPECT_TRUE(shared->lock()->dirty);
  // The token that made the change stops working too; the caller has to go on with the one in the
  // answer.
  EXPECT_EQ(must("GET", "/api/sessions", "", "ann-app").status, 401);
  Exchange list = must("GET", "/api/sessions", "", token);
  const json::Array& sessions = *list.body.find("sessions")->as_array();
  // One session takes the place of Ann's five. It inherits the kind and label of the session that
  // asked for the change, so the device keeps its entry in the list.
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(text_of(sessions[0], "kind"), "app");
  EXPECT_EQ(text_of(sessions[0], "label"), "Studio Mac");
  EXPECT_EQ(*sessions[0].find("current")->as_bool(), true);
  EXPECT_TRUE(session_of_token("cy-web"));  // other people keep theirs
  EXPECT_EQ(must("POST", "/api/login", login_body("ann@example.com", kAnnPassword)).status, 401);
  EXPECT_EQ(must("POST", "/api/login", login_body("ann@example.com", fresh)).status, 200);
}

// Bo has no password to confirm, so an empty old one is accepted. A personal key has no session
// whose kind and label could be carried over, so the new session gets web and "Browser".
TEST_F(AccountRoutes, PersonalKeySetsAFirstPasswordWithoutAnOldOne) {
  Exchange e = must("POST", "/api/password", password_body("", "bo's first password"), "bo-key");
  ASSERT_EQ(e.status, 200) << error_of(e);
  const auth::Session* s = session_of_token(text_of(e.body, "token"));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->kind, auth::SessionKind::web);
  EXPECT_EQ(s->label, "Browser");
  EXPECT_TRUE(ws().auth.passwords.count("U-bo"));
  // The key itself no longer signs Bo in now that there is a password.
  EXPECT_EQ(error_of(must("GET", "/api/sessions", "", "bo-key")),
            "Update the Tarvo Canvas app and sign in with your email and password");
}

TEST_F(AccountRoutes, WrongCurrentPasswordsAreThrottled) {
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(must("POST", "/api/password", password_body(kNotThePassword, "a brand new password"), "ann-web").status, 400);
  // The sixth try has the right current password and is still refused: five wrong ones lock
  // password changes just as they lock sign-ins. A wrong current password answers 400, because the
  // caller is already signed in.
  Exchange e = must("POST", "/api/password", password_body(kAnnPassword, "a brand new password"), "ann-web");
  EXPECT_EQ(e.status, 429);
  EXPECT_EQ(error_of(e), "Too many attempts, try again in 15 min");
}

TEST_F(AccountRoutes, AgentTokensCannotManageTheAccount) {
  for (auto [method, url] : std::vector<std::pair<std::string, std::string>>{
           {"GET", "/api/sessions"}, {"DELETE", "/api/sessions/S-ann-web"}}) {
    Exchange e = must(method, url, "", "ann-mcp");
    EXPECT_EQ(e.status, 403) << url;
    EXPECT_EQ(error_of(e), "An agent's token can't manage the account");
  }
  // Makes sure that the refused DELETE did not end the session before answering 403.
  EXPECT_TRUE(session_of_token("ann-web"));
}

TEST_F(AccountRoutes, OtherRequestsAreNotClaimed) {
  // Method and path must both fit: paths are compared with regard to case, and an extra part after
  // the session id is not accepted. An unclaimed request gives no reply at all, which leaves it to
  // other routes.
  for (auto [method, url] : std::vector<std::pair<std::string, std::string>>{
           {"GET", "/api/login"}, {"POST", "/api/sessions"}, {"PUT", "/api/password"}, {"GET", "/api/sessions/x/y"},
           {"DELETE", "/api/sessions"}, {"POST", "/login"}, {"POST", "/API/login"}, {"GET", "/api/me"}})
    EXPECT_FALSE(call(method, url)) << method << " " << url;
  // Outer slashes and a query do not matter.
  EXPECT_TRUE(call("POST", "//api/logout/?x=1"));
}

// X-Forwarded-For is believed only on a connection from one of the trusted proxies (an IPv4
// address written as IPv6 is the same address); from anyone else, and without proxies, the
// connection's own address counts.
TEST(ClientAddress, ForwardedOnlyFromATrustedProxy) {
  struct Case {
    std::optional<std::string> forwarded;
    std::string peer;
    std::vector<std::string> proxies;
    std::string ip;
  };
  const std::vector<std::string> loopback = {"127.0.0.1", "::1", "::ffff:127.0.0.1"};
  const std::vector<std::string> named = {"10.0.0.9", "2001:db8::7"};
  // The last entry of the header counts, since a proxy appends the address it saw and earlier
  // entries come from the client's side. An empty last entry falls back to the connection's own
  // address, and a request without a peer becomes "local". Addresses are compared by value, so
  // 2001:db8:0::7 matches 2001:db8::7.
  const std::vector<Case> cases = {
      {"203.0.113.5, 198.51.100.7", "10.0.0.9", named, "198.51.100.7"},
      {" 203.0.113.5 ", "10.0.0.9", named, "203.0.113.5"},
      {"203.0.113.5", "::ffff:10.0.0.9", named, "203.0.113.5"},
      {"203.0.113.5", "2001:db8:0::7", named, "203.0.113.5"},
      {"203.0.113.5", "127.0.0.1", loopback, "203.0.113.5"},
      {"203.0.113.5", "::1", loopback, "203.0.113.5"},
      {"203.0.113.5,", "10.0.0.9", named, "10.0.0.9"},
      {"203.0.113.5, ", "10.0.0.9", named, "10.0.0.9"},
      {std::nullopt, "10.0.0.9", named, "10.0.0.9"},
      // Anyone else can write the header.
      {"203.0.113.5", "10.0.0.8", named, "10.0.0.8"},
      {"203.0.113.5", "127.0.0.8", loopback, "127.0.0.8"},
      {"203.0.113.5", "198.51.100.1", loopback, "198.51.100.1"},
      {"203.0.113.5", "10.0.0.9", {}, "10.0.0.9"},
      {"203.0.113.5", "", named, "local"},
      {"203.0.113.5", "", {}, "local"},
  };
  for (const Case& c : cases) {
    hub::Request r;
    r.peer = c.peer;
    if (c.forwarded) r.headers.push_back({"x-forwarded-for", *c.forwarded});
    EXPECT_EQ(auth::client_ip(r, c.proxies), c.ip) << c.forwarded.value_or("(none)") << " from " << c.peer;
  }
  hub::Request r;
  r.peer = "10.0.0.9";
  // The email key is trimmed and lower-cased, so different spellings of an address share one
  // count.
  EXPECT_EQ(auth::throttle_keys("  Ann@EXAMPLE.com\n", r, {}),
            (std::array<std::string, 2>{"email:ann@example.com", "ip:10.0.0.9"}));
}

TEST(NetworkKey, AnIPv4AddressesSlash24AndAnIPv6AddressesSlash64) {
  // The key is the network part in hex: 203.0.113 gives cb, 00 and 71, and the last number is
  // dropped. For IPv6 the first four groups are written out in full, so 2001:db8:1:2 becomes
  // 20010db800010002. Text that is not a complete address gives an empty key.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"203.0.113.5", "net:4:cb0071"},
      {"203.0.113.250", "net:4:cb0071"},
      {"203.0.114.5", "net:4:cb0072"},
      {"::ffff:203.0.113.9", "net:4:cb0071"},  // the same client written as IPv6
      {"2001:db8:1:2::5", "net:6:20010db800010002"},
      {"2001:db8:1:2:ffff:ffff:ffff:ffff", "net:6:20010db800010002"},
      {"2001:db8:1:3::5", "net:6:20010db800010003"},
      {"local", ""},
      {"", ""},
      {"203.0.113", ""},
  };
  for (const auto& [ip, key] : cases) EXPECT_EQ(auth::network_key(ip), key) << ip;
}

// A flood of guesses that takes a new address for every try stays in its network: once it has
// failed there, its sign-ins wait behind those from networks that have not, for the limiter's
// window. Nobody is refused for a neighbour's failures.
TEST_F(AccountRoutes, GuessesFromANetworkPutItsSignInsBehindOthers) {
  // Sets the peer address, which call() leaves empty, so that requests can come from different
  // networks.
  auto request = [](const std::string& peer, const std::string& body = "") {
    hub::Request r;
    r.method = "POST";
    r.url = "/api/login";
    r.peer = peer;
    r.body = body;
    return r;
  };
  auto clean = [&](const std::string& peer) { return auth::clean_source(*shared->lock(), request(peer), util::now()); };
  // A single failure in each network is enough to put it behind, even for an account that does not
  // exist.
  for (const char* peer : {"203.0.113.5", "2001:db8:1:2::5"}) {
    std::optional<hub::Reply> wrong = auth::route(shared, request(peer, login_body("nobody@example.com", kNotThePassword)));
    ASSERT_TRUE(wrong);
    EXPECT_EQ(wrong->status, 401);
  }
  // The first four share a /24 or a /64 with a failed sign-in although they sent nothing wrong
  // themselves; the last three lie in other networks, two of them right next door.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"203.0.113.5", false},         {"203.0.113.77", false}, {"::ffff:203.0.113.9", false},
      {"2001:db8:1:2:abcd::1", false}, {"203.0.114.5", true},   {"2001:db8:1:3::5", true},
      {"198.51.100.1", true},
  };
  for (const auto& [peer, want] : cases) EXPECT_EQ(clean(peer), want) << peer;
  // A neighbour with the right password gets in; past the fifth failure the network still waits
  // behind, and the window's end clears it.
  std::optional<hub::Reply> right = auth::route(shared, request("203.0.113.77", login_body("ann@example.com", kAnnPassword)));
  ASSERT_TRUE(right);
  EXPECT_EQ(right->status, 200) << right->body;
  for (int i = 0; i < 6; ++i)
    (void)auth::route(shared, request("203.0.113." + std::to_string(100 + i), login_body("x@example.com", "guess")));
  EXPECT_FALSE(clean("203.0.113.200"));
  // One second past the window, counted from failures that all happened at kNow.
  util::set_clock(kNow + auth::Throttle::kWindow + 1);
  EXPECT_TRUE(clean("203.0.113.200"));
}

TEST(TooMany, WaitInWholeMinutesRoundedUp) {
  // Rounding up means that somebody who waits as long as told does not come back early: 60 seconds
  // are one minute, 61 are already two.
  for (auto [seconds, minutes] : std::vector<std::pair<int64_t, int>>{{1, 1}, {30, 1}, {60, 1}, {61, 2}, {900, 15}}) {
    hub::Reply r = auth::too_many(seconds);
    EXPECT_EQ(r.status, 429);
    EXPECT_EQ(r.body, R"({"error":"Too many attempts, try again in )" + std::to_string(minutes) + R"( min"})");
  }
}

}  // namespace
