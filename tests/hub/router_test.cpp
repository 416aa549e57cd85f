/*
 * Checks which answer the hub gives for each method, path and sign-in, first over real sockets and
 * then by calling the routing functions directly. One fixture starts two servers that its tests
 * share, and a table of requests is replayed against them, comparing status, type, body and
 * caching. Two further tests hold the hub's lock on purpose, to show which answers come without
 * it. The last tests stand apart from the fixture and cover a taken port and the body size limit
 * chosen per route.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <limits>
#include <stdexcept>
#include <thread>

#include "auth/digest.h"
#include "hub/router.h"
#include "support/raw_http.h"
#include "util/assets.h"

namespace {

// Says which hub a table row applies to. A Both row is sent twice, once to each hub, while a
// Desktop or Team row is sent once.
enum class Mode { Desktop, Team, Both };

// A desktop hub and a team-server hub, each served on a free loopback port.
class Router : public testing::Test {
 protected:
  // Runs once for the whole suite, so its tests share both servers and the lock inside each hub. A
  // test that takes a lock must let it go before it ends, or later tests would hang. The two hubs
  // differ only in the second argument: an empty string for the desktop, no value for the team
  // server.
  static void SetUpTestSuite() {
    desktop_ = new Served(hub::Hub(people(), std::string(), 0, "https://team.test"));
    team_ = new Served(hub::Hub(people(), std::nullopt, 0, "https://team.test"));
  }
  static void TearDownTestSuite() {
    delete desktop_;
    delete team_;
  }

  // Ann signs in with a session, Bo with a personal key; Cy's key no longer works since Cy
  // has a password.
  static model::Workspace people() {
    // The sign-in rows of RouteTable depend on these three people. Bo has a key and no password
    // entry, so bo-key answers 200; Cy has both, so cy-key gets 401 with the update message.
    model::Workspace ws;
    ws.users.push_back({"U-ann", "Ann \"A\" Ozola", "ann@x.test", "#e5484d", ""});
    ws.users.push_back({"U-bo", "Bo", "bo@x.test", "#3e63dd", "bo-key"});
    ws.users.push_back({"U-cy", "Cy", "cy@x.test", "#30a46c", "cy-key"});
    ws.auth.passwords["U-ann"] = "$argon2id$v=19$m=19456,t=2,p=1$c2FsdA$aGFzaA";
    ws.auth.passwords["U-cy"] = "$argon2id$v=19$m=19456,t=2,p=1$c2FsdA$aGFzaA";
    auth::Session s;
    s.id = "S1";
    s.user_id = "U-ann";
    // Only the hash of the token is stored, while the client sends the token itself. The text here
    // must stay equal to the one after "Bearer" in the table's rows for Ann.
    s.token_hash = auth::sha256_hex("ann-session");
    s.kind = auth::SessionKind::web;
    // The largest possible time keeps the session from running out, whatever the clock says during
    // a run.
    s.expires = std::numeric_limits<int64_t>::max();
    ws.auth.sessions.push_back(s);
    return ws;
  }

  // Owns one running server and a handle to its hub. Members are destroyed in reverse order, so
  // the server goes before this handle to the hub does.
  struct Served {
    explicit Served(hub::Hub h) : shared(hub::share(std::move(h))) {
      // Port 0 lets the system pick a free port, which callers read back with port(). The 4 is the
      // worker count that HealthAnswersWhileEveryWorkerWaits has to exceed.
      auto started = hub::start(shared, "127.0.0.1:0", 4);
      if (!started) throw std::runtime_error(started.error());
      server = std::move(started).value();
    }
    hub::SharedHub shared;
    std::unique_ptr<hub::Server> server;
  };

  static std::optional<raw_http::Response> exchange(Served& served, const std::string& method, const std::string& path,
                                                   const std::string& authorization = "") {
    raw_http::Headers headers;
    // An empty string means that no Authorization header is sent at all, which is a different case
    // from the row that sends "Bearer " with nothing after it.
    if (!authorization.empty()) headers.emplace_back("Authorization", authorization);
    // The path goes out exactly as written.
    return raw_http::fetch(served.server->port(), method, path, headers);
  }

  // Static because googletest builds a new fixture object for each test, while the servers have to
  // outlive them all.
  static Served* desktop_;
  static Served* team_;
};

Router::Served* Router::desktop_ = nullptr;
Router::Served* Router::team_ = nullptr;

std::string asset(const std::string& name) { return std::string(util::asset(name).value()); }

TEST_F(Router, RouteTable) {
  const std::string page = asset("web/client.html");
  // The capital N matters. A well-formed but unknown font name answers with a lower-case "not
  // found", so the spelling shows which route replied: /fonts/inter-bold.ttf reached the font
  // route, /fonts/ did not.
  const std::string not_found = R"({"error":"Not found"})";
  const std::string health = R"({"app":"tarvo-canvas","ok":true})";
  const std::string json = "application/json";
  const std::string html = "text/html; charset=utf-8";
  const std::string day = "public, max-age=86400";
  // Rows fill these fields by position, so their order must not change. The last two have
  // defaults; a row that gives an authorization must also write the cache value before it, "" if
  // none is expected.
  struct Case {
    std::string method;
    std::string path;
    Mode mode;
    int status;
    std::string content_type;
    std::string body;
    std::string cache = "";  // the Cache-Control header, "" when none is sent
    std::string authorization = "";
  };
  const std::string sign_in = R"({"error":"Sign in first"})";
  const std::string update = R"({"error":"Update the Tarvo Canvas app and sign in with your email and password"})";
  // A raw string, so the backslashes are part of the expected body: the quotes in Ann's name must
  // arrive escaped as JSON.
  const std::string ann = R"({"email":"ann@x.test","id":"U-ann","name":"Ann \"A\" Ozola"})";
  const std::vector<Case> cases = {
      // The browser client page, under every spelling of the root and of "app".
      {"GET", "/", Mode::Both, 200, html, page},
      {"GET", "//", Mode::Both, 200, html, page},
      {"GET", "///", Mode::Both, 200, html, page},
      {"GET", "/?tab=files", Mode::Both, 200, html, page},
      {"GET", "/app", Mode::Both, 200, html, page},
      {"GET", "/app/", Mode::Both, 200, html, page},
      {"GET", "/app?x=1", Mode::Both, 200, html, page},
      {"GET", "/APP", Mode::Both, 404, json, not_found},
      {"GET", "/app/x", Mode::Both, 404, json, not_found},
      {"POST", "/", Mode::Both, 404, json, not_found},
      // Health.
      {"GET", "/health", Mode::Both, 200, json, health},
      {"GET", "/health?x", Mode::Both, 200, json, health},
      {"GET", "/health/", Mode::Both, 200, json, health},
      {"GET", "/HEALTH", Mode::Both, 404, json, not_found},
      {"GET", "/health/x", Mode::Both, 404, json, not_found},
      {"POST", "/health", Mode::Both, 404, json, not_found},
      {"HEAD", "/health", Mode::Both, 200, json, ""},  // answered as GET, without its body
      {"PUT", "/health", Mode::Both, 404, json, not_found},
      {"OPTIONS", "/health", Mode::Both, 404, json, not_found},
      {"FOO", "/health", Mode::Both, 404, json, not_found},  // any method word reaches the router
      // Icons.
      {"GET", "/favicon.ico", Mode::Both, 200, "image/x-icon", asset("icons/favicon.ico"), day},
      {"GET", "/favicon.svg", Mode::Both, 200, "image/svg+xml", asset("icons/favicon.svg"), day},
      {"GET", "/icon-192.png", Mode::Both, 200, "image/png", asset("icons/icon-192.png"), day},
      {"GET", "/icon-512.png", Mode::Both, 200, "image/png", asset("icons/icon-512.png"), day},
      {"GET", "/apple-touch-icon.png?v=2", Mode::Both, 200, "image/png", asset("icons/apple-touch-icon.png"), day},
      {"GET", "/icons/favicon.ico", Mode::Both, 404, json, not_found},
      {"GET", "/favicon.png", Mode::Both, 404, json, not_found},
      {"POST", "/favicon.ico", Mode::Both, 404, json, not_found},
      // Fonts, by their exact names.
      {"GET", "/fonts/Inter-Bold.ttf", Mode::Both, 200, "font/ttf", asset("fonts/Inter-Bold.ttf"), day},
      {"GET", "/fonts/Inter-Regular.ttf", Mode::Both, 200, "font/ttf", asset("fonts/Inter-Regular.ttf"), day},
      {"GET", "/fonts/NotoSansMath-Regular.ttf", Mode::Both, 200, "font/ttf", asset("fonts/NotoSansMath-Regular.ttf"), day},
      {"GET", "/fonts/inter-bold.ttf", Mode::Both, 404, json, R"({"error":"not found"})"},
      {"GET", "/fonts/LICENSE-Inter.txt", Mode::Both, 404, json, R"({"error":"not found"})"},
      {"GET", "/fonts/", Mode::Both, 404, json, not_found},
      {"GET", "/fonts/Inter-Bold.ttf/x", Mode::Both, 404, json, not_found},
      {"GET", "/fonts/..%2Ficons%2Ffavicon.ico", Mode::Both, 404, json, R"({"error":"not found"})"},
      // The signed-in person.
      {"GET", "/api/me", Mode::Both, 200, json, ann, "", "Bearer ann-session"},
      {"GET", "/api/me/?x=1", Mode::Both, 200, json, ann, "", "Bearer  ann-session "},
      {"GET", "/api/me", Mode::Both, 200, json, R"({"email":"bo@x.test","id":"U-bo","name":"Bo"})", "", "Bearer bo-key"},
      {"GET", "/api/me", Mode::Both, 401, json, sign_in},
      {"GET", "/api/me", Mode::Both, 401, json, sign_in, "", "Bearer "},
      {"GET", "/api/me", Mode::Both, 401, json, sign_in, "", "Bearer nobody"},
      {"GET", "/api/me", Mode::Both, 401, json, sign_in, "", "bearer ann-session"},
      {"GET", "/api/me", Mode::Both, 401, json, update, "", "Bearer cy-key"},
      {"POST", "/api/me", Mode::Both, 404, json, not_found, "", "Bearer ann-session"},
      {"GET", "/API/me", Mode::Both, 404, json, not_found, "", "Bearer ann-session"},
      {"GET", "/api//me", Mode::Both, 404, json, not_found, "", "Bearer ann-session"},
      // Everything else.
      {"GET", "/nope", Mode::Both, 404, json, not_found},
      {"GET", "/api", Mode::Both, 404, json, not_found},
      {"DELETE", "/api/sessions/1", Mode::Desktop, 404, json, not_found},
      {"POST", "/api/login", Mode::Desktop, 404, json, not_found},
      {"GET", "/web/index.html", Mode::Both, 404, json, not_found},
  };
  for (const Case& c : cases) {
    for (Mode mode : {Mode::Desktop, Mode::Team}) {
      if (c.mode != Mode::Both && c.mode != mode) continue;
      std::string what = c.method + " " + c.path + " [" + c.authorization + "]" + (mode == Mode::Desktop ? " (desktop)" : " (team server)");
      auto res = exchange(mode == Mode::Desktop ? *desktop_ : *team_, c.method, c.path, c.authorization);
      // Stops the test when no answer came, as the checks below dereference the result.
      ASSERT_TRUE(res) << what;
      EXPECT_EQ(res->status, c.status) << what;
      // A missing header reads as "", so a row whose cache is "" fails if the hub sends any
      // non-empty Cache-Control.
      EXPECT_EQ(res->header("Content-Type").value_or(""), c.content_type) << what;
      // Compared inside EXPECT_TRUE so that a mismatch prints at most 200 bytes rather than a
      // whole page, font or image.
      EXPECT_TRUE(res->body == c.body) << what << ": " << res->body.substr(0, 200);
      EXPECT_EQ(res->header("Cache-Control").value_or(""), c.cache) << what;
    }
  }
}

TEST_F(Router, PageIsTheEmbeddedClient) {
  const std::string page = asset("web/client.html");
  // Searching backwards from position 0 can only match at the very start, so this is a prefix
  // test.
  EXPECT_EQ(page.rfind("<!doctype html>", 0), 0u);
  EXPECT_NE(page.find("<title>Tarvo Canvas</title>"), std::string::npos);
  // Joined from its sources: the style sheet and the script are inside, no marker is left.
  EXPECT_NE(page.find("<style>"), std::string::npos);
  EXPECT_NE(page.find("const WebHistory"), std::string::npos);
  EXPECT_NE(page.find("id=\"login\""), std::string::npos);
  EXPECT_EQ(page.find("<!-- @"), std::string::npos);
  EXPECT_FALSE(util::asset("web/client/core.js")) << "the sources are not served on their own";
}

// The page, icon, font and health answers use no shared state: they come while another
// thread holds the hub (a generous deadline guards against a hang, it measures no speed).
TEST_F(Router, StaticAnswersDoNotWaitForTheHub) {
  // Held until the test returns, also when an ASSERT leaves early; that release is what frees a
  // thread stuck on the lock.
  hub::Locked held = desktop_->shared->lock();
  for (const char* path : {"/", "/app", "/health", "/favicon.svg", "/fonts/Inter-Medium.ttf"}) {
    // A detached thread: should it wait for the mutex after all, it finishes once the test
    // lets go of the hub instead of hanging the test.
    auto done = std::make_shared<std::promise<int>>();
    std::future<int> answer = done->get_future();
    // Everything is captured by value, since the thread may outlive this loop pass and even the
    // test. The path points to a string literal, which lives as long as the program.
    std::thread([done, shared = desktop_->shared, path] {
      done->set_value(hub::route(shared, hub::Request{"GET", path, {}, ""}).status);
    }).detach();
    // Must come before get(), which has no deadline and would block forever if the route waited
    // for the lock.
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(30)), std::future_status::ready) << path;
    EXPECT_EQ(answer.get(), 200) << path;
  }
}

// A liveness check answers while every worker waits for the hub.
TEST_F(Router, HealthAnswersWhileEveryWorkerWaits) {
  // Declared outside the block so that the connections stay open after the lock is released and
  // their answers can be read.
  std::vector<std::unique_ptr<raw_http::Connection>> waiting;
  {
    hub::Locked held = team_->shared->lock();
    // Eight requests against four workers: enough to occupy each worker and leave more in the
    // queue. They are only sent here, because waiting for an answer while holding the lock would
    // never end.
    for (int i = 0; i < 8; ++i) {
      waiting.push_back(std::make_unique<raw_http::Connection>(team_->server->port()));
      ASSERT_TRUE(waiting.back()->send(raw_http::request_text("GET", "/api/workspace", {{"Authorization", "Bearer bo-key"}})));
    }
    auto health = exchange(*team_, "GET", "/health");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 200);
  }
  // Once the hub is free the waiting summaries are answered, by the workers they went to.
  for (auto& conn : waiting) {
    auto answer = conn->receive();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
  }
}

TEST(Serve, ReportsTheSystemTextForATakenPort) {
  auto shared = hub::share(hub::Hub(model::Workspace{}, std::string(), 0, ""));
  // Must stay alive to the end of the test, since it is what keeps the port taken.
  auto first = hub::start(shared, "127.0.0.1:0", 1);
  ASSERT_TRUE(first);
  std::string taken = "127.0.0.1:" + std::to_string(first.value()->port());
  util::Status second = hub::serve(shared, taken, 1);
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error(), "Address already in use");
  // The .invalid ending is reserved and never resolves, so this fails on the name rather than on
  // the port.
  EXPECT_FALSE(hub::serve(shared, "no-such-host.invalid:1", 1).ok());
}

}  // namespace

namespace {

// Each route's body limit: the hub's own, those added with the plug-in routers, and the small
// default for every other request.
TEST(BodyLimits, FitWhatEachRouteCarries) {
  hub::SharedHub shared = hub::share(hub::Hub(model::Workspace{}, std::nullopt, 0, ""));
  // Asks for 64 MiB, but the /mcp row expects kMaxBody: a larger request is lowered to that
  // ceiling.
  hub::limit_body(shared, "POST", "mcp", 64 * 1024 * 1024);
  // The {} stands for exactly one path segment: /api/things/7 gets 100, while /api/things/7/more
  // falls back to kSmallBody. Patterns are written without the leading slash that the URLs have.
  hub::limit_body(shared, "PUT", "api/things/{}", 100);
  struct Row {
    const char* method;
    const char* url;
    size_t limit;
  };
  // The rows also pin down that a limit belongs to its method, so GET /api/sync and HEAD /mcp get
  // the small default, and that a trailing slash or a query does not change the match.
  const Row rows[] = {
      {"POST", "/api/sync", hub::kMaxBody},
      {"POST", "/api/sync/", hub::kMaxBody},
      {"POST", "/api/presence?x=1", 1024 * 1024},
      {"POST", "/review/abc/comment", 256 * 1024},
      {"POST", "/api/files/f1/comment", 256 * 1024},
      {"POST", "/mcp", hub::kMaxBody},  // never beyond kMaxBody
      {"PUT", "/api/things/7", 100},
      {"PUT", "/api/things/7/more", hub::kSmallBody},
      {"GET", "/api/sync", hub::kSmallBody},
      {"POST", "/api/login", hub::kSmallBody},
      {"POST", "/oauth/token", hub::kSmallBody},
      {"HEAD", "/mcp", hub::kSmallBody},
  };
  for (const Row& row : rows) {
    // Method and URL are enough to choose a limit; no server runs and no body is needed.
    hub::Request r;
    r.method = row.method;
    r.url = row.url;
    EXPECT_EQ(hub::body_limit(shared, r), row.limit) << row.method << " " << row.url;
  }
}

}  // namespace
