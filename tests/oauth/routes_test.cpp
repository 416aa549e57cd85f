// The authorization server over HTTP: a team server on port 0 with the account, OAuth and agent
// routes, a fixed clock, and requests written by hand.
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <regex>
#include <string>
#include <vector>

#include "accounts/accounts.h"
#include "auth/digest.h"
#include "hub/router.h"
#include "json/parse.h"
#include "json/print.h"
#include "mcp/endpoint.h"
#include "oauth/oauth.h"
#include "support/passwords.h"
#include "support/raw_http.h"
#include "util/clock.h"

namespace {

constexpr int64_t kNow = 1'700'000'000;
constexpr int64_t kMonth = 2'592'000;
constexpr const char* kPassword = "ann's long password";
constexpr const char* kBase = "https://team.test";
// A verifier and its S256 challenge, as published with the PKCE method.
constexpr const char* kVerifier = "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";
constexpr const char* kChallenge = "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM";
constexpr const char* kCallback = "http://127.0.0.1:33418/callback";

using test_passwords::cheap_hash;

model::Workspace people() {
  model::Workspace ws;
  ws.users.push_back({"U-ann", "Ann", "ann@example.com", "#e5484d", ""});
  ws.users.push_back({"U-bo", "Bo", "bo@example.com", "#3e63dd", ""});
  ws.teams.push_back({"T-1", "Studio", {{"U-ann", model::Role::Owner}}});
  ws.auth.passwords["U-ann"] = cheap_hash(kPassword);
  ws.auth.passwords["U-bo"] = cheap_hash("bo's long password");
  return ws;
}

json::Value parse(const std::string& text) {
  util::Result<json::Value> v = json::parse(text);
  return v ? std::move(v).value() : json::Value();
}

std::string text(const json::Value& v, std::string_view key) {
  const json::Value* f = v.find(key);
  return f && f->as_string() ? *f->as_string() : "";
}

// The value of a parameter in a redirect's query.
std::string query_param(const std::string& location, const std::string& name) {
  const size_t q = location.find('?');
  if (q == std::string::npos) return "";
  hub::Request r;
  r.url = "/x" + location.substr(q);
  return r.query(name).value_or("");
}

const std::regex kPendingField(R"re(name="pending" value="([0-9a-f]{64})")re");

struct Flow {
  std::string client_id;
  std::string code;
};

class OAuthServer : public testing::Test {
 protected:
  OAuthServer() : clock_(kNow) {
    shared = hub::share(hub::Hub(people(), std::nullopt, 0, std::string(kBase) + "/"));
    auth::plug(shared);
    oauth::plug(shared);
    mcp::plug(shared);
    server = hub::start(shared, "127.0.0.1:0", 4).value();
  }
  ~OAuthServer() override { server->stop(); }

  uint16_t port() const { return server->port(); }

  std::optional<raw_http::Response> get(const std::string& target, const raw_http::Headers& headers = {}) {
    return raw_http::fetch(port(), "GET", target, headers);
  }

  std::optional<raw_http::Response> post(const std::string& target, const std::string& body,
                                         const std::string& type = "application/x-www-form-urlencoded",
                                         raw_http::Headers headers = {}) {
    if (!type.empty()) headers.push_back({"Content-Type", type});
    return raw_http::fetch(port(), "POST", target, headers, body);
  }

  // Registers a client with these return addresses; its id, or "" when refused.
  std::string register_client(const std::vector<std::string>& uris, const std::string& name = "Claude") {
    json::Value body;
    body["client_name"] = name;
    body["redirect_uris"] = json::Value(json::Array{});
    for (const std::string& u : uris) body["redirect_uris"].push_back(u);
    auto r = post("/oauth/register", json::print(body), "application/json");
    if (!r || r->status != 201) return "";
    return text(parse(r->body), "client_id");
  }

  std::string authorize_target(const std::string& client_id, const std::string& extra = "") {
    return "/oauth/authorize?response_type=code&client_id=" + client_id + "&code_challenge=" + kChallenge +
           "&code_challenge_method=S256&redirect_uri=" + oauth::enc(kCallback) + extra;
  }

  // The pending id of a fresh authorization request, "" when none was shown.
  std::string begin(const std::string& client_id, const std::string& extra = "") {
    auto r = get(authorize_target(client_id, extra));
    if (!r || r->status != 200) return "";
    std::smatch m;
    return std::regex_search(r->body, m, kPendingField) ? m[1].str() : "";
  }

  std::optional<raw_http::Response> answer(const std::string& pending, const std::string& email,
                                           const std::string& password, const std::string& extra = "&approve=1") {
    return post("/oauth/authorize", "pending=" + pending + "&email=" + oauth::enc(email) +
                                        "&password=" + oauth::enc(password) + extra);
  }

  // A registered client and a fresh code for Ann.
  Flow code_for_ann(const std::string& extra = "") {
    Flow f;
    f.client_id = register_client({kCallback});
    auto r = answer(begin(f.client_id, extra), "ann@example.com", kPassword);
    if (r && r->status == 302) f.code = query_param(r->header("Location").value_or(""), "code");
    return f;
  }

  std::optional<raw_http::Response> exchange(const Flow& f, const std::string& verifier = kVerifier,
                                             const std::string& redirect = kCallback) {
    return post("/oauth/token", "grant_type=authorization_code&client_id=" + f.client_id + "&code=" + f.code +
                                    "&code_verifier=" + verifier + "&redirect_uri=" + oauth::enc(redirect));
  }

  std::optional<raw_http::Response> refresh(const std::string& client_id, const std::string& token) {
    return post("/oauth/token", "grant_type=refresh_token&client_id=" + client_id + "&refresh_token=" + token);
  }

  // The status of an MCP initialize with the bearer token.
  int mcp_status(const std::string& token, std::optional<raw_http::Response>* out = nullptr) {
    auto r = post("/mcp", R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"t","version":"1"}}})",
                  "application/json", {{"Authorization", "Bearer " + token}, {"Accept", "application/json, text/event-stream"}});
    if (out) *out = r;
    return r ? r->status : 0;
  }

  template <class F>
  auto with_store(F&& f) {
    hub::Locked h = shared->lock();
    return f(h->workspace.auth);
  }

  static void expect_error(const std::optional<raw_http::Response>& r, int status, const std::string& error,
                           const std::string& description, const std::string& label = "") {
    ASSERT_TRUE(r) << label;
    EXPECT_EQ(r->status, status) << label << " " << r->body;
    const json::Value v = parse(r->body);
    EXPECT_EQ(text(v, "error"), error) << label;
    EXPECT_EQ(text(v, "error_description"), description) << label;
    EXPECT_EQ(r->header("Cache-Control"), "no-store") << label;
    EXPECT_EQ(r->header("Pragma"), "no-cache") << label;
  }

  util::ScopedClock clock_;
  hub::SharedHub shared;
  std::unique_ptr<hub::Server> server;
};

TEST_F(OAuthServer, DiscoveryDocuments) {
  auto as = get("/.well-known/oauth-authorization-server");
  auto as_mcp = get("/.well-known/oauth-authorization-server/mcp/");
  auto rs = get("/.well-known/oauth-protected-resource");
  auto rs_mcp = get("/.well-known/oauth-protected-resource/mcp");
  ASSERT_TRUE(as && as_mcp && rs && rs_mcp);
  for (const auto* r : {&as, &as_mcp, &rs, &rs_mcp}) {
    EXPECT_EQ((*r)->status, 200);
    EXPECT_EQ((*r)->header("Content-Type"), "application/json");
    EXPECT_FALSE((*r)->header("Cache-Control"));
  }
  EXPECT_EQ(as->body, as_mcp->body);
  EXPECT_EQ(rs->body, rs_mcp->body);
  // The configured base ends in "/": no address doubles it.
  EXPECT_EQ(as->body,
            R"({"authorization_endpoint":"https://team.test/oauth/authorize","code_challenge_methods_supported":["S256"],)"
            R"("grant_types_supported":["authorization_code","refresh_token"],"issuer":"https://team.test",)"
            R"("registration_endpoint":"https://team.test/oauth/register","response_types_supported":["code"],)"
            R"("revocation_endpoint":"https://team.test/oauth/revoke","revocation_endpoint_auth_methods_supported":["none"],)"
            R"("token_endpoint":"https://team.test/oauth/token","token_endpoint_auth_methods_supported":["none"]})");
  EXPECT_EQ(rs->body,
            R"({"authorization_servers":["https://team.test"],"bearer_methods_supported":["header"],)"
            R"("resource":"https://team.test/mcp","resource_name":"Tarvo Canvas"})");
}

TEST_F(OAuthServer, RoutesByMethodAndPath) {
  struct Case {
    std::string method, target;
    int status;
    std::string error;  // of the JSON body, "" when none is expected
  } cases[] = {
      {"GET", "/oauth/token", 404, "Not found"},
      {"POST", "/oauth/token/", 401, "invalid_client"},
      {"POST", "//oauth/token", 401, "invalid_client"},
      {"POST", "/oauth/revoke?x=1", 200, ""},
      {"PUT", "/oauth/register", 404, "Not found"},
      {"POST", "/.well-known/oauth-protected-resource", 404, "Not found"},
      {"GET", "/.well-known/oauth-protected-resource/api", 404, "Not found"},
      {"GET", "/oauth/authorize/extra", 404, "Not found"},
      {"POST", "/oauth/register/", 400, "invalid_redirect_uri"},
  };
  for (const Case& c : cases) {
    auto r = raw_http::fetch(port(), c.method, c.target, {}, std::string_view());
    ASSERT_TRUE(r) << c.target;
    EXPECT_EQ(r->status, c.status) << c.method << " " << c.target;
    if (!c.error.empty()) {
      EXPECT_EQ(text(parse(r->body), "error"), c.error) << c.target;
    }
  }
}

TEST_F(OAuthServer, Registration) {
  struct Case {
    std::string label, body;
    int status;
    std::string description;  // of the refusal
    std::vector<std::string> stored;
    std::string name;
  } cases[] = {
      {"not json", "nope", 400, "redirect_uris is needed", {}, ""},
      {"no list", R"({"client_name":"x"})", 400, "redirect_uris is needed", {}, ""},
      {"text", R"({"redirect_uris":"http://localhost/cb"})", 400, "redirect_uris is needed", {}, ""},
      {"empty", R"({"redirect_uris":[]})", 400, "redirect_uris is needed", {}, ""},
      {"eleven", R"({"redirect_uris":["https://a","https://a","https://a","https://a","https://a","https://a",)"
                 R"("https://a","https://a","https://a","https://a","https://a"]})",
       400, "redirect_uris is needed", {}, ""},
      {"numbers only", R"({"redirect_uris":[1,2]})", 400, "Only http://localhost, http://127.0.0.1 or https:// addresses", {}, ""},
      {"one refused", R"({"redirect_uris":["https://ok.test/cb","http://evil.test/cb"]})", 400,
       "Only http://localhost, http://127.0.0.1 or https:// addresses", {}, ""},
      {"secret method", R"({"redirect_uris":["https://ok.test/cb"],"token_endpoint_auth_method":"client_secret_basic"})",
       400, "Only public clients (token_endpoint_auth_method none)", {}, ""},
      {"number skipped", R"({"redirect_uris":[7,"http://localhost:3000/cb"],"token_endpoint_auth_method":3})", 201, "",
       {"http://localhost:3000/cb"}, "MCP client"},
      {"ten with duplicates", R"({"redirect_uris":["https://a.test","https://a.test","https://b.test","https://a.test",)"
                              R"("https://a.test","https://a.test","https://a.test","https://a.test","https://a.test",)"
                              R"("https://a.test"],"client_name":"  \t  "})",
       201, "", std::vector<std::string>(10, "https://a.test"), "MCP client"},
      {"long name", R"({"redirect_uris":["http://[::1]/cb"],"token_endpoint_auth_method":"none","client_name":" )" +
                        std::string(100, 'n') + R"( "})",
       201, "", {"http://[::1]/cb"}, std::string(80, 'n')},
  };
  cases[9].stored[2] = "https://b.test";
  for (const Case& c : cases) {
    const size_t before = with_store([](auth::Auth& a) { return a.oauth_clients.size(); });
    auto r = post("/oauth/register", c.body, "text/plain");
    ASSERT_TRUE(r) << c.label;
    EXPECT_EQ(r->status, c.status) << c.label << " " << r->body;
    EXPECT_EQ(r->header("Cache-Control"), "no-store") << c.label;
    const json::Value v = parse(r->body);
    if (c.status != 201) {
      EXPECT_EQ(text(v, "error_description"), c.description) << c.label;
      EXPECT_EQ(with_store([](auth::Auth& a) { return a.oauth_clients.size(); }), before) << c.label;
      continue;
    }
    const oauth::OAuthClient stored = with_store([](auth::Auth& a) { return a.oauth_clients.back(); });
    EXPECT_EQ(stored.redirect_uris, c.stored) << c.label;
    EXPECT_EQ(stored.name, c.name) << c.label;
    EXPECT_EQ(stored.created, kNow);
    EXPECT_EQ(text(v, "client_id"), stored.client_id);
    EXPECT_TRUE(std::regex_match(stored.client_id, std::regex("[0-9a-f]{32}")));
    json::Value want;
    want["client_id"] = stored.client_id;
    want["client_id_issued_at"] = kNow;
    want["client_name"] = c.name;
    want["grant_types"] = parse(R"(["authorization_code","refresh_token"])");
    want["redirect_uris"] = json::Value(json::Array{});
    for (const std::string& u : c.stored) want["redirect_uris"].push_back(u);
    want["response_types"] = parse(R"(["code"])");
    want["token_endpoint_auth_method"] = "none";
    EXPECT_EQ(r->body, json::print(want)) << c.label;
  }
}

TEST_F(OAuthServer, RegistrationMakesRoomOrRefuses) {
  auto fill = [this](bool held) {
    hub::Locked h = shared->lock();
    auth::Auth& a = h->workspace.auth;
    a.oauth_clients.clear();
    a.sessions.clear();
    for (int i = 0; i < 500; ++i) {
      // The oldest two share a time; the id decides between them.
      const int64_t created = i < 2 ? 100 : 100 + i;
      const std::string id = i == 0 ? "zz" : i == 1 ? "aa" : "c" + std::to_string(i);
      a.oauth_clients.push_back({id, "C", {"https://a.test"}, created});
      if (held) {
        auth::Session s;
        s.id = "S" + std::to_string(i);
        s.user_id = "U-ann";
        s.kind = auth::SessionKind::mcp;
        s.client_id = id;
        s.expires = kNow + 10;
        a.sessions.push_back(s);
      }
    }
  };
  fill(false);
  const std::string fresh = register_client({"https://new.test/cb"});
  ASSERT_FALSE(fresh.empty());
  with_store([&](auth::Auth& a) {
    EXPECT_EQ(a.oauth_clients.size(), 500u);
    EXPECT_EQ(a.oauth_clients.front().client_id, "zz");  // "aa" went: same time, smaller id
    EXPECT_EQ(a.oauth_clients.back().client_id, fresh);
    return 0;
  });

  fill(true);
  auto r = post("/oauth/register", R"({"redirect_uris":["https://new.test/cb"]})", "application/json");
  expect_error(r, 503, "temporarily_unavailable", "Too many clients registered");
  EXPECT_EQ(with_store([](auth::Auth& a) { return a.oauth_clients.size(); }), 500u);
}

TEST_F(OAuthServer, AuthorizationRequests) {
  const std::string one = register_client({kCallback});
  const std::string two = register_client({kCallback, "https://app.example.com:8443/cb?x=1"});
  const std::string cb = oauth::enc(kCallback);
  const std::string ok_rest = "&response_type=code&code_challenge=" + std::string(kChallenge) + "&code_challenge_method=S256";
  struct Case {
    std::string label, query;
    int status;
    std::string shown;  // page: text in the body; redirect: the error
    bool pending = false;
  } cases[] = {
      {"no client", "client_id=nobody&redirect_uri=" + cb + ok_rest, 400, "This app is not registered"},
      {"one address implied", "client_id=" + one + ok_rest, 200, "It runs on this computer.", true},
      {"two addresses, none named", "client_id=" + two + ok_rest, 400, "Unknown return address"},
      {"trailing slash", "client_id=" + one + "&redirect_uri=" + cb + "%2F" + ok_rest, 400, "Unknown return address"},
      {"empty address", "client_id=" + two + "&redirect_uri=" + ok_rest, 400, "Unknown return address"},
      {"website", "client_id=" + two + "&redirect_uri=" + oauth::enc("https://app.example.com:8443/cb?x=1") + ok_rest,
       200, "access goes to <b>app.example.com</b>, a website", true},
      {"token flow", "client_id=" + one + "&response_type=token&code_challenge=" + kChallenge +
                         "&code_challenge_method=S256&state=s1",
       302, "unsupported_response_type"},
      {"plain method", "client_id=" + one + "&response_type=code&code_challenge=" + kChallenge + "&code_challenge_method=plain",
       302, "invalid_request"},
      {"no method", "client_id=" + one + "&response_type=code&code_challenge=" + kChallenge, 302, "invalid_request"},
      {"short challenge", "client_id=" + one + "&response_type=code&code_challenge=" + std::string(42, 'a') +
                              "&code_challenge_method=S256",
       302, "invalid_request"},
      {"plus in challenge", "client_id=" + one + "&response_type=code&code_challenge=" + std::string(42, 'a') +
                                "%2B&code_challenge_method=S256",
       302, "invalid_request"},
      {"slash in challenge", "client_id=" + one + "&response_type=code&code_challenge=" + std::string(42, 'a') +
                                 "/&code_challenge_method=S256",
       302, "invalid_request"},
      {"our resource", "client_id=" + one + ok_rest + "&resource=" + oauth::enc("https://team.test/mcp"), 200,
       "Connect Claude", true},
      {"other resource", "client_id=" + one + ok_rest + "&resource=" + oauth::enc("https://team.test/api"), 302,
       "invalid_target"},
  };
  for (const Case& c : cases) {
    const size_t before = with_store([](auth::Auth& a) { return a.oauth_pending.size(); });
    auto r = get("/oauth/authorize?" + c.query);
    ASSERT_TRUE(r) << c.label;
    EXPECT_EQ(r->status, c.status) << c.label << " " << r->body;
    EXPECT_EQ(r->header("Cache-Control"), "no-store") << c.label;
    EXPECT_EQ(r->header("Pragma"), "no-cache") << c.label;
    if (c.status == 302) {
      const std::string location = r->header("Location").value_or("");
      EXPECT_TRUE(location.starts_with(std::string(kCallback) + "?error=")) << c.label << " " << location;
      EXPECT_EQ(query_param(location, "error"), c.shown) << c.label;
      EXPECT_EQ(r->body, "") << c.label;
    } else {
      EXPECT_EQ(r->header("Content-Type"), "text/html; charset=utf-8") << c.label;
      EXPECT_EQ(r->header("X-Frame-Options"), "DENY") << c.label;
      EXPECT_EQ(r->header("Referrer-Policy"), "no-referrer") << c.label;
      EXPECT_EQ(r->header("Content-Security-Policy"),
                "default-src 'none'; style-src 'unsafe-inline'; img-src 'self'; frame-ancestors 'none'; base-uri 'none'")
          << c.label;
      EXPECT_NE(r->body.find(c.shown), std::string::npos) << c.label << " " << r->body;
    }
    const size_t after = with_store([](auth::Auth& a) { return a.oauth_pending.size(); });
    EXPECT_EQ(after, before + (c.pending ? 1 : 0)) << c.label;
  }
  // The implied address is the one the waiting request holds; its state, scope and time.
  const oauth::Pending first = with_store([](auth::Auth& a) { return a.oauth_pending.front(); });
  EXPECT_EQ(first.redirect_uri, kCallback);
  EXPECT_EQ(first.expires, kNow + 600);
  EXPECT_EQ(first.challenge, kChallenge);
  EXPECT_FALSE(first.state);
  EXPECT_EQ(first.scope, "");
  EXPECT_FALSE(first.resource);
  const oauth::Pending last = with_store([](auth::Auth& a) { return a.oauth_pending.back(); });
  EXPECT_EQ(last.resource, "https://team.test/mcp");
}

TEST_F(OAuthServer, StateAndScopeAreKeptAndCut) {
  const std::string client = register_client({kCallback});
  // A long state is cut to 1,000 characters (not bytes), the scope to 200.
  const std::string state = std::string(999, 's') + "éé" + std::string(500, 't');
  ASSERT_FALSE(begin(client, "&state=" + oauth::enc(state) + "&scope=" + std::string(250, 'm')).empty());
  const oauth::Pending p = with_store([](auth::Auth& a) { return a.oauth_pending.back(); });
  EXPECT_EQ(p.state, std::string(999, 's') + "é");
  EXPECT_EQ(p.scope, std::string(200, 'm'));

  // An empty state gives none in the redirect; a refused request hands the state back.
  auto r = get("/oauth/authorize?client_id=" + client + "&response_type=token&state=");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->header("Location").value_or("").find("state"), std::string::npos);
  auto denied = get("/oauth/authorize?client_id=" + client + "&response_type=token&state=a%20b%26%C3%A4");
  ASSERT_TRUE(denied);
  EXPECT_EQ(denied->header("Location"), std::string(kCallback) +
                                            "?error=unsupported_response_type&error_description=Only%20response_type%3Dcode"
                                            "&state=a%20b%26%C3%A4");
}

TEST_F(OAuthServer, WaitingRequestsAreCapped) {
  const std::string client = register_client({kCallback});
  {
    hub::Locked h = shared->lock();
    auto& pending = h->workspace.auth.oauth_pending;
    for (int i = 0; i < 1000; ++i)
      pending.push_back({"P" + std::to_string(i), client, kCallback, std::nullopt, kChallenge, "", std::nullopt,
                         kNow + (i == 500 || i == 501 ? 1 : 11)});
  }
  const std::string id = begin(client);
  ASSERT_FALSE(id.empty());
  with_store([&](auth::Auth& a) {
    EXPECT_EQ(a.oauth_pending.size(), 1000u);
    EXPECT_EQ(std::count_if(a.oauth_pending.begin(), a.oauth_pending.end(), [](const oauth::Pending& p) { return p.id == "P500"; }), 0);
    EXPECT_EQ(std::count_if(a.oauth_pending.begin(), a.oauth_pending.end(), [](const oauth::Pending& p) { return p.id == "P501"; }), 1);
    EXPECT_EQ(a.oauth_pending.back().id, id);
    return 0;
  });
}

TEST_F(OAuthServer, AnswersOnTheSignInPage) {
  const std::string client = register_client({kCallback, "http://localhost:9/cb?app=1"});
  struct Case {
    std::string label, extra;
    std::string password;
  } refusals[] = {
      {"deny and approve", "&deny=1&approve=1", kPassword},
      {"neither", "", kPassword},
      {"deny without fields", "&deny=1", ""},
  };
  for (const Case& c : refusals) {
    const std::string pending = begin(client, "&state=xyz");
    auto r = answer(pending, c.password.empty() ? "" : "ann@example.com", c.password, c.extra);
    ASSERT_TRUE(r) << c.label;
    EXPECT_EQ(r->status, 302) << c.label;
    EXPECT_EQ(r->header("Location"), std::string(kCallback) +
                                         "?error=access_denied&error_description=The%20person%20declined&state=xyz")
        << c.label;
    EXPECT_TRUE(with_store([](auth::Auth& a) { return a.oauth_pending.empty() && a.oauth_codes.empty(); })) << c.label;
  }
  EXPECT_TRUE(shared->lock()->throttle.failures.empty());

  // A wrong password keeps the request: the page comes again with the address, then the right
  // password gives a code, once.
  const std::string pending = begin(client);
  auto wrong = answer(pending, "Ann@Example.com", "not the password");
  ASSERT_TRUE(wrong);
  EXPECT_EQ(wrong->status, 200);
  EXPECT_NE(wrong->body.find(R"(value="Ann@Example.com">)"), std::string::npos);
  EXPECT_NE(wrong->body.find(R"(required autofocus>)"), std::string::npos);
  EXPECT_NE(wrong->body.find(R"(<p class="err">Wrong email or password</p>)"), std::string::npos);
  EXPECT_EQ(wrong->header("X-Frame-Options"), "DENY");
  auto nobody = answer(pending, "nobody@example.com", kPassword);
  ASSERT_TRUE(nobody);
  EXPECT_EQ(nobody->status, 200);
  EXPECT_NE(nobody->body.find("Wrong email or password"), std::string::npos);

  // While every password-check slot is taken the page comes again with the address and asks
  // to try later; the limiter counts nothing and the request stays.
  auth::set_sign_in_slots(1);
  {
    const std::optional<auth::SignInSlot> held = auth::SignInSlot::take();
    ASSERT_TRUE(held);
    const size_t failures = shared->lock()->throttle.failures.at("email:ann@example.com").size();
    auto busy = answer(pending, "ann@example.com", kPassword);
    ASSERT_TRUE(busy);
    EXPECT_EQ(busy->status, 503);
    EXPECT_NE(busy->body.find(std::string(auth::kSignInBusy)), std::string::npos);
    EXPECT_NE(busy->body.find(R"(value="ann@example.com">)"), std::string::npos);
    EXPECT_EQ(shared->lock()->throttle.failures.at("email:ann@example.com").size(), failures);
  }
  auth::set_sign_in_slots(4);

  auto right = answer(pending, "ann@example.com", kPassword);
  ASSERT_TRUE(right);
  EXPECT_EQ(right->status, 302);
  const std::string location = right->header("Location").value_or("");
  EXPECT_TRUE(std::regex_match(location, std::regex(std::string(kCallback) + R"(\?code=[0-9a-f]{64})"))) << location;
  EXPECT_EQ(right->header("Cache-Control"), "no-store");
  // The browser is a known device of Ann's from now on, as after the sign-in page; a wrong
  // password made it nothing.
  EXPECT_FALSE(wrong->header("Set-Cookie"));
  const std::string cookie = right->header("Set-Cookie").value_or("");
  EXPECT_TRUE(std::regex_match(cookie, std::regex("tarvo_device=([0-9a-f]{64}); Max-Age=31536000; Path=/; HttpOnly; "
                                                  "SameSite=Strict(; Secure)?")))
      << cookie;
  EXPECT_TRUE(auth::known_device(*shared->lock(), "ann@example.com", cookie.substr(13, 64)));
  const oauth::OAuthCode code = with_store([](auth::Auth& a) { return a.oauth_codes.back(); });
  EXPECT_EQ(code.code_hash, auth::sha256_hex(query_param(location, "code")));
  EXPECT_EQ(code.user_id, "U-ann");
  EXPECT_EQ(code.client_id, client);
  EXPECT_EQ(code.expires, kNow + 600);

  auto again = answer(pending, "ann@example.com", kPassword);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 400);
  EXPECT_NE(again->body.find("<h2>This sign-in has expired</h2>"), std::string::npos);
  EXPECT_EQ(answer("", "ann@example.com", kPassword)->status, 400);

  // A return address with a query gets the code after "&".
  auto with_query = get("/oauth/authorize?response_type=code&client_id=" + client + "&code_challenge=" + kChallenge +
                        "&code_challenge_method=S256&redirect_uri=" + oauth::enc("http://localhost:9/cb?app=1") +
                        "&state=" + oauth::enc("a b&ä"));
  std::smatch m;
  ASSERT_TRUE(with_query && std::regex_search(with_query->body, m, kPendingField));
  auto coded = answer(m[1].str(), "ann@example.com", kPassword);
  ASSERT_TRUE(coded);
  EXPECT_TRUE(std::regex_match(coded->header("Location").value_or(""),
                               std::regex(R"(http://localhost:9/cb\?app=1&code=[0-9a-f]{64}&state=a%20b%26%C3%A4)")))
      << coded->header("Location").value_or("");
}

TEST_F(OAuthServer, AnswerForAClientThatIsGone) {
  const std::string client = register_client({kCallback});
  const std::string pending = begin(client);
  with_store([](auth::Auth& a) { return a.oauth_clients.clear(), 0; });
  auto r = answer(pending, "ann@example.com", kPassword);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 400);
  EXPECT_NE(r->body.find("This app is not registered"), std::string::npos);
  EXPECT_TRUE(with_store([](auth::Auth& a) { return a.oauth_pending.empty(); }));
}

TEST_F(OAuthServer, WaitingRequestsRunOut) {
  const std::string client = register_client({kCallback});
  const std::string pending = begin(client);
  util::set_clock(kNow + 599);
  const std::string still = begin(client);
  util::set_clock(kNow + 600);
  auto r = answer(pending, "ann@example.com", kPassword);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 400);
  EXPECT_NE(r->body.find("This sign-in has expired"), std::string::npos);
  EXPECT_EQ(answer(still, "ann@example.com", kPassword)->status, 302);
}

TEST_F(OAuthServer, TooManyAttempts) {
  const std::string client = register_client({kCallback});
  const std::string pending = begin(client);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(answer(pending, "ann@example.com", "wrong password")->status, 200);
  util::set_clock(kNow + 10);
  auto r = answer(pending, "ann@example.com", kPassword);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 429);
  EXPECT_NE(r->body.find("Too many attempts, try again in 15 min"), std::string::npos);
  EXPECT_NE(r->body.find(R"(value="ann@example.com">)"), std::string::npos);
  EXPECT_EQ(r->header("Content-Security-Policy").has_value(), true);
  EXPECT_EQ(with_store([](auth::Auth& a) { return a.oauth_pending.size(); }), 1u);
}

TEST_F(OAuthServer, TwoApprovalsAtOnceGiveOneCode) {
  const std::string client = register_client({kCallback});
  const std::string pending = begin(client);
  auto one = std::async(std::launch::async, [&] { return answer(pending, "ann@example.com", kPassword); });
  auto two = std::async(std::launch::async, [&] { return answer(pending, "ann@example.com", kPassword); });
  auto a = one.get();
  auto b = two.get();
  ASSERT_TRUE(a && b);
  std::vector<int> statuses{a->status, b->status};
  std::sort(statuses.begin(), statuses.end());
  EXPECT_EQ(statuses, (std::vector<int>{302, 400}));
  const auto& lost = a->status == 400 ? a : b;
  EXPECT_NE(lost->body.find("This sign-in has expired"), std::string::npos);
  EXPECT_EQ(with_store([](auth::Auth& s) { return s.oauth_codes.size(); }), 1u);
}

TEST_F(OAuthServer, TokenEndpointErrorsInOrder) {
  Flow f = code_for_ann();
  ASSERT_FALSE(f.code.empty());
  const std::string other = register_client({kCallback});
  struct Case {
    std::string label, body;
    int status;
    std::string error, description;
  } cases[] = {
      {"resource before client", "client_id=nobody&grant_type=nonsense&resource=https%3A%2F%2Fteam.test%2Fapi", 400,
       "invalid_target", "Unknown resource"},
      {"unknown client", "client_id=nobody&grant_type=authorization_code", 401, "invalid_client", "Unknown client"},
      {"no client", "grant_type=authorization_code&code=" + f.code, 401, "invalid_client", "Unknown client"},
      {"no grant", "client_id=" + f.client_id + "&resource=https%3A%2F%2Fteam.test%2Fmcp%2F", 400,
       "unsupported_grant_type", "Use authorization_code or refresh_token"},
      {"other grant", "client_id=" + f.client_id + "&grant_type=client_credentials", 400, "unsupported_grant_type",
       "Use authorization_code or refresh_token"},
      {"unknown code", "client_id=" + f.client_id + "&grant_type=authorization_code&code=" + std::string(64, 'a'), 400,
       "invalid_grant", "The code is not valid"},
      {"another client's refresh", "client_id=" + other + "&grant_type=refresh_token&refresh_token=x", 400,
       "invalid_grant", "The refresh token is not valid"},
  };
  for (const Case& c : cases)
    expect_error(post("/oauth/token", c.body), c.status, c.error, c.description, c.label);
  // None of these touched the code: it still works.
  auto r = exchange(f);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200) << r->body;
}

TEST_F(OAuthServer, CodesAreUsedOnce) {
  struct Case {
    std::string label;
    std::function<std::optional<raw_http::Response>(const Flow&)> first;
  } cases[] = {
      {"wrong verifier", [this](const Flow& f) { return exchange(f, std::string(43, 'x')); }},
      {"short verifier", [this](const Flow& f) { return exchange(f, std::string(kVerifier).substr(0, 42)); }},
      {"no return address",
       [this](const Flow& f) {
         return post("/oauth/token", "grant_type=authorization_code&client_id=" + f.client_id + "&code=" + f.code +
                                         "&code_verifier=" + kVerifier);
       }},
      {"other return address", [this](const Flow& f) { return exchange(f, kVerifier, "http://127.0.0.1:1/cb"); }},
      {"other client",
       [this](const Flow& f) {
         Flow g = f;
         g.client_id = register_client({kCallback});
         return exchange(g);
       }},
      {"run out",
       [this](const Flow& f) {
         util::set_clock(kNow + 600);
         auto r = exchange(f);
         util::set_clock(kNow);
         return r;
       }},
  };
  for (const Case& c : cases) {
    Flow f = code_for_ann();
    ASSERT_FALSE(f.code.empty()) << c.label;
    expect_error(c.first(f), 400, "invalid_grant", "The code is not valid", c.label);
    // Gone all the same: the right exchange now fails too.
    expect_error(exchange(f), 400, "invalid_grant", "The code is not valid", c.label + ", again");
  }

  // Just in time, then never again.
  Flow f = code_for_ann();
  util::set_clock(kNow + 599);
  auto ok = exchange(f);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200) << ok->body;
  expect_error(exchange(f), 400, "invalid_grant", "The code is not valid", "second use");
}

TEST_F(OAuthServer, CodeForAnAccountThatIsGone) {
  Flow f = code_for_ann();
  {
    hub::Locked h = shared->lock();
    h->workspace.users.erase(h->workspace.users.begin());
  }
  expect_error(exchange(f), 400, "invalid_grant", "The account no longer exists");
}

TEST_F(OAuthServer, TokensSessionsAndRotation) {
  Flow f = code_for_ann("&scope=mcp");
  auto r = exchange(f);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200) << r->body;
  EXPECT_EQ(r->header("Cache-Control"), "no-store");
  EXPECT_EQ(r->header("Pragma"), "no-cache");
  const json::Value tokens = parse(r->body);
  const std::string access = text(tokens, "access_token");
  const std::string refresh_token = text(tokens, "refresh_token");
  EXPECT_TRUE(std::regex_match(access, std::regex("[0-9a-f]{64}")));
  EXPECT_TRUE(std::regex_match(refresh_token, std::regex("[0-9a-f]{64}")));
  EXPECT_EQ(text(tokens, "scope"), "mcp");
  EXPECT_EQ(text(tokens, "token_type"), "Bearer");
  EXPECT_EQ(*tokens.find("expires_in"), json::Value(3600));

  const auth::Session s = with_store([](auth::Auth& a) { return a.sessions.back(); });
  EXPECT_EQ(s.kind, auth::SessionKind::mcp);
  EXPECT_EQ(s.label, "Claude");
  EXPECT_EQ(s.client_id, f.client_id);
  EXPECT_EQ(s.user_id, "U-ann");
  EXPECT_EQ(s.token_hash, auth::sha256_hex(access));
  EXPECT_EQ(s.refresh_hash, auth::sha256_hex(refresh_token));
  EXPECT_EQ(s.created, kNow);
  EXPECT_EQ(s.expires, kNow + 3600);

  // The agent's token opens /mcp and nothing of the account.
  EXPECT_EQ(mcp_status(access), 200);
  EXPECT_EQ(post("/api/password", R"({"old":"x","new":"a brand new password"})", "application/json",
                 {{"Authorization", "Bearer " + access}})->status,
            403);

  // Refreshes rotate both tokens and carry no scope; the window counts from the first grant.
  util::set_clock(kNow + 60);
  auto second = refresh(f.client_id, refresh_token);
  ASSERT_TRUE(second);
  ASSERT_EQ(second->status, 200) << second->body;
  const json::Value rotated = parse(second->body);
  EXPECT_FALSE(rotated.find("scope"));
  const std::string access2 = text(rotated, "access_token");
  const std::string refresh2 = text(rotated, "refresh_token");
  EXPECT_NE(refresh2, refresh_token);
  EXPECT_EQ(mcp_status(access), 401);
  EXPECT_EQ(mcp_status(access2), 200);
  const auth::Session after = with_store([](auth::Auth& a) { return a.sessions.back(); });
  EXPECT_EQ(after.created, kNow);
  EXPECT_EQ(after.last_seen, kNow + 60);
  EXPECT_EQ(after.expires, kNow + 60 + 3600);
  // Use does not lengthen an agent's hour.
  util::set_clock(kNow + 60 + 3599);
  EXPECT_EQ(mcp_status(access2), 200);
  util::set_clock(kNow + 60 + 3600);
  EXPECT_EQ(mcp_status(access2), 401);

  // Another registered client may not use it; an unknown one is told so.
  const std::string other = register_client({kCallback});
  expect_error(refresh(other, refresh2), 400, "invalid_grant", "The refresh token is not valid", "other client");
  expect_error(refresh("nobody", refresh2), 401, "invalid_client", "Unknown client", "unknown client");

  // An hour before the month is out a refresh still works; at the month it does not.
  util::set_clock(kNow + kMonth - 3600);
  auto late = refresh(f.client_id, refresh2);
  ASSERT_TRUE(late);
  ASSERT_EQ(late->status, 200) << late->body;
  util::set_clock(kNow + kMonth);
  expect_error(refresh(f.client_id, text(parse(late->body), "refresh_token")), 400, "invalid_grant",
               "The refresh token is not valid", "after a month");
}

// A refresh token presented again after it was rotated means someone else holds the grant's
// tokens: it is refused, and the whole grant ends with it, the newest tokens included.
TEST_F(OAuthServer, RefreshReuseEndsTheGrant) {
  Flow f = code_for_ann("");
  auto r = exchange(f);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200) << r->body;
  const std::string first_refresh = text(parse(r->body), "refresh_token");
  std::string refresh_now = first_refresh;
  std::string access_now;
  for (int i = 0; i < 3; ++i) {
    util::set_clock(kNow + 60 * (i + 1));
    auto next = refresh(f.client_id, refresh_now);
    ASSERT_TRUE(next);
    ASSERT_EQ(next->status, 200) << next->body;
    access_now = text(parse(next->body), "access_token");
    refresh_now = text(parse(next->body), "refresh_token");
  }
  // Another grant of the same person stays.
  Flow g = code_for_ann("");
  auto other = exchange(g);
  ASSERT_TRUE(other);
  ASSERT_EQ(other->status, 200) << other->body;
  const std::string other_access = text(parse(other->body), "access_token");
  EXPECT_EQ(mcp_status(access_now), 200);

  expect_error(refresh(f.client_id, first_refresh), 400, "invalid_grant", "The refresh token is not valid", "reused");
  EXPECT_EQ(mcp_status(access_now), 401);
  expect_error(refresh(f.client_id, refresh_now), 400, "invalid_grant", "The refresh token is not valid", "ended");
  EXPECT_EQ(mcp_status(other_access), 200);
  // A token that was never issued ends nothing.
  expect_error(refresh(g.client_id, std::string(64, 'a')), 400, "invalid_grant", "The refresh token is not valid",
               "unknown");
  EXPECT_EQ(mcp_status(other_access), 200);
}

TEST_F(OAuthServer, JsonParametersAtTheTokenEndpoint) {
  Flow f = code_for_ann();
  json::Value body;
  body["grant_type"] = "authorization_code";
  body["client_id"] = f.client_id;
  body["code"] = f.code;
  body["code_verifier"] = kVerifier;
  body["redirect_uri"] = kCallback;
  auto r = post("/oauth/token", json::print(body), "application/json; charset=utf-8");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200) << r->body;
  // A number where the refresh token should be reads as nothing.
  auto number = post("/oauth/token", R"({"grant_type":"refresh_token","client_id":")" + f.client_id + R"(","refresh_token":5})",
                     "application/json");
  expect_error(number, 400, "invalid_grant", "The refresh token is not valid");
}

TEST_F(OAuthServer, Revocation) {
  struct Case {
    std::string label;
    bool by_refresh;
    std::string client;  // "own", "other", "" (none sent)
    bool ends;
  } cases[] = {
      {"access token", false, "own", true},
      {"refresh token", true, "", true},
      {"another client's id", true, "other", false},
  };
  const std::string other = register_client({kCallback});
  for (const Case& c : cases) {
    Flow f = code_for_ann();
    const json::Value tokens = parse(exchange(f)->body);
    const std::string access = text(tokens, "access_token");
    const std::string refresh_token = text(tokens, "refresh_token");
    std::string body = "token=" + (c.by_refresh ? refresh_token : access) + "&token_type_hint=refresh_token";
    if (c.client == "own") body += "&client_id=" + f.client_id;
    if (c.client == "other") body += "&client_id=" + other;
    auto r = post("/oauth/revoke", body);
    ASSERT_TRUE(r) << c.label;
    EXPECT_EQ(r->status, 200) << c.label;
    EXPECT_EQ(r->body, "{}") << c.label;
    EXPECT_EQ(r->header("Content-Type"), "application/json") << c.label;
    EXPECT_EQ(r->header("Cache-Control"), "no-store") << c.label;
    std::optional<raw_http::Response> mcp;
    EXPECT_EQ(mcp_status(access, &mcp), c.ends ? 401 : 200) << c.label;
    if (c.ends) {
      EXPECT_EQ(mcp->header("WWW-Authenticate"),
                R"(Bearer resource_metadata="https://team.test/.well-known/oauth-protected-resource")")
          << c.label;
      expect_error(refresh(f.client_id, refresh_token), 400, "invalid_grant", "The refresh token is not valid", c.label);
    }
  }

  // Nothing to revoke, or nothing sent: the same answer, and other sessions stay.
  const std::string web = shared->lock()->workspace.create_session("U-ann", auth::SessionKind::web, "Browser", 1000);
  const size_t sessions = with_store([](auth::Auth& a) { return a.sessions.size(); });
  for (const std::string& body : {"token=" + std::string(64, 'f'), std::string(), "token=" + web}) {
    auto r = post("/oauth/revoke", body);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, "{}");
  }
  EXPECT_EQ(with_store([](auth::Auth& a) { return a.sessions.size(); }), sessions);
}

TEST_F(OAuthServer, ExpiredAgentSessionsArePruned) {
  Flow f = code_for_ann();
  const std::string refresh_token = text(parse(exchange(f)->body), "refresh_token");
  ASSERT_FALSE(refresh_token.empty());
  util::set_clock(kNow + kMonth);
  // Any OAuth handler's first look removes the session that can no longer be refreshed.
  ASSERT_TRUE(get("/oauth/authorize?client_id=nobody"));
  EXPECT_TRUE(with_store([](auth::Auth& a) {
    return std::none_of(a.sessions.begin(), a.sessions.end(), [](const auth::Session& s) { return s.kind == auth::SessionKind::mcp; });
  }));
}

}  // namespace
