// The authorization server's pure pieces: reading parameters, the address and challenge
// rules, encoding redirects, pruning and the pages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "auth/digest.h"
#include "json/parse.h"
#include "oauth/oauth.h"

namespace {

hub::Request post(std::string body, std::string content_type = "application/x-www-form-urlencoded") {
  hub::Request r;
  r.method = "POST";
  r.url = "/oauth/token";
  r.body = std::move(body);
  if (!content_type.empty()) r.headers.push_back({"Content-Type", std::move(content_type)});
  return r;
}

TEST(OAuthRequests, Decode) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain", "plain"},
      {"a+b", "a b"},
      {"%2B", "+"},
      {"%2b%41", "+A"},
      {"100%", "100%"},
      {"%zz%4", "%zz%4"},
      {"%4", "%4"},
      {"%C3%A9t%C3%A9", "été"},
      {"%FF", "\xEF\xBF\xBD"},  // a lone byte that is no UTF-8 becomes U+FFFD
      {"%%41", "%A"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(oauth::decode(c.in), c.out) << c.in;
}

TEST(OAuthRequests, FormBodies) {
  using P = oauth::Params;
  struct Case {
    std::string body, content_type;
    P want;
  } cases[] = {
      {"a=1&&b=2&", "application/x-www-form-urlencoded", {{"a", "1"}, {"b", "2"}}},
      {"flag&x=", "", {{"flag", ""}, {"x", ""}}},
      {"k=a=b", "", {{"k", "a=b"}}},
      {"na%6De=v+w%2B&%=%", "", {{"name", "v w+"}, {"%", "%"}}},
      {"x=1&x=2", "", {{"x", "1"}, {"x", "2"}}},
      // JSON: text members only, in sorted key order; the charset after "json" does not matter.
      {R"({"refresh_token":5,"b":"2","a":"1","c":null})", "application/json; charset=utf-8", {{"a", "1"}, {"b", "2"}}},
      {"[\"a\"]", "application/json", {}},
      {"not json", "application/json", {}},
      // Only the lower-case word counts.
      {R"({"a":"1"})", "application/JSON", {{R"({"a":"1"})", ""}}},
  };
  for (const Case& c : cases) EXPECT_EQ(oauth::form(post(c.body, c.content_type)), c.want) << c.body;

  // The query string is never read.
  hub::Request r = post("a=1");
  r.url = "/oauth/token?b=2";
  EXPECT_EQ(oauth::param(oauth::form(r), "b"), "");
  EXPECT_EQ(oauth::param(oauth::form(post("x=1&x=2")), "x"), "1");
  EXPECT_EQ(oauth::param(oauth::form(post(R"({"refresh_token":5})", "application/json")), "refresh_token"), "");
}

TEST(OAuthRequests, ResourceIndicator) {
  const std::string base = "https://team.test";
  struct Case {
    std::string resource;
    bool ok;
  } cases[] = {
      {"https://team.test", true},      {"https://team.test/", true},       {"https://team.test/mcp", true},
      {"https://team.test/mcp/", true}, {"https://team.test/mcp//", true},  {"https://team.test/api", false},
      {"https://other.test/mcp", false}, {"https://team.test/mcp?x=1", false}, {"http://team.test/mcp", false},
      {"https://team.test/mcpx", false}, {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(oauth::resource_ok(base, c.resource), c.ok) << c.resource;
}

TEST(OAuthRequests, ReturnAddressPolicy) {
  struct Case {
    std::string address;
    bool allowed;
  } cases[] = {
      {"http://localhost/callback", true},
      {"http://localhost:3000/cb?x=1", true},
      {"http://127.0.0.1:65535", true},
      {"http://LOCALHOST:8080/cb", true},
      {"http://[::1]/cb", true},
      {"http://[::1]:33418/cb", true},
      {"https://example.com/cb", true},
      {"https://example.com:443", true},
      {"https://[2001:db8::1]/cb", true},
      {"HTTP://localhost/cb", false},
      {"Https://example.com/cb", false},
      {"http://localhost:/cb", false},
      {"http://localhost:65536/cb", false},
      {"http://localhost:99999999999999999999/cb", false},
      {"http://localhost:80a/cb", false},
      {"http://example.com/cb", false},
      {"http://127.0.0.2/cb", false},
      {"http://localhost.example.com/cb", false},
      {"http://user@localhost/cb", false},
      {"https://user:pw@example.com/cb", false},
      {"https://example.com\\@evil.test/cb", false},
      {"http://localhost/cb#frag", false},
      {"https://example.com/a b", false},
      {"https://example.com/a\tb", false},
      {"https://example.com/a\xC2\xA0" "b", false},   // no-break space
      {"https://example.com/a\xC2\x85" "b", false},   // a C1 control character
      {"https://example.com/\x7f", false},
      {"https://", false},
      {"https:///path", false},
      {"https://:443/path", false},
      {"ftp://localhost/cb", false},
      {"localhost/cb", false},
      {"https://example.com/" + std::string(480, 'a'), true},
      {"https://example.com/" + std::string(481, 'a'), false},
  };
  for (const Case& c : cases) EXPECT_EQ(oauth::redirect_allowed(c.address), c.allowed) << c.address;
}

TEST(OAuthRequests, ChallengeForm) {
  struct Case {
    std::string challenge;
    bool ok;
  } cases[] = {
      {std::string(43, 'a'), true},  {std::string(128, 'Z'), true},  {std::string(42, 'a'), false},
      {std::string(129, 'a'), false}, {"E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM", true},
      {std::string(42, 'a') + "+", false}, {std::string(42, 'a') + "/", false}, {std::string(40, 'a') + "-._~", true},
      {std::string(42, 'a') + "=", false}, {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(oauth::pkce_challenge_ok(c.challenge), c.ok) << c.challenge;
}

TEST(OAuthRequests, Redirects) {
  EXPECT_EQ(oauth::enc("a b&c=d/é~-._"), "a%20b%26c%3Dd%2F%C3%A9~-._");
  struct Case {
    std::string address;
    oauth::Params params;
    std::optional<std::string> state;
    std::string location;
  } cases[] = {
      {"http://localhost/cb", {{"code", "abc"}}, std::nullopt, "http://localhost/cb?code=abc"},
      {"http://localhost/cb?x=1", {{"code", "abc"}}, "s 1", "http://localhost/cb?x=1&code=abc&state=s%201"},
      {"https://a.test/cb",
       {{"error", "access_denied"}, {"error_description", "The person declined"}},
       "ä&",
       "https://a.test/cb?error=access_denied&error_description=The%20person%20declined&state=%C3%A4%26"},
  };
  for (const Case& c : cases) {
    const hub::Reply r = oauth::back_to(c.address, c.params, c.state);
    EXPECT_EQ(r.status, 302);
    EXPECT_EQ(r.content_type, "text/plain");
    EXPECT_EQ(r.body, "");
    const std::vector<hub::Header> want{{"Location", c.location}, {"Cache-Control", "no-store"}, {"Pragma", "no-cache"}};
    EXPECT_EQ(r.headers, want);
  }
}

TEST(OAuthRequests, ErrorReplies) {
  const hub::Reply r = oauth::oauth_err(401, "invalid_client", "Unknown client");
  EXPECT_EQ(r.status, 401);
  EXPECT_EQ(r.content_type, "application/json");
  EXPECT_EQ(r.body, R"({"error":"invalid_client","error_description":"Unknown client"})");
  const std::vector<hub::Header> want{{"Cache-Control", "no-store"}, {"Pragma", "no-cache"}};
  EXPECT_EQ(r.headers, want);

  const hub::Reply t = oauth::token_reply("A", "R", "");
  EXPECT_EQ(t.body, R"({"access_token":"A","expires_in":3600,"refresh_token":"R","token_type":"Bearer"})");
  EXPECT_EQ(t.headers, want);
  EXPECT_EQ(oauth::token_reply("A", "R", "mcp").body,
            R"({"access_token":"A","expires_in":3600,"refresh_token":"R","scope":"mcp","token_type":"Bearer"})");
}

TEST(OAuthRequests, PruneAtTheBoundaries) {
  constexpr int64_t now = 1'700'000'000;
  constexpr int64_t month = 2'592'000;
  auth::Auth store;
  store.oauth_codes = {{"c-now", "", "", "", "", "", now}, {"c-later", "", "", "", "", "", now + 1}};
  store.oauth_pending = {{"p-now", "", "", std::nullopt, "", "", std::nullopt, now},
                         {"p-later", "", "", std::nullopt, "", "", std::nullopt, now + 1}};
  auto session = [](std::string id, auth::SessionKind kind, std::optional<std::string> refresh, int64_t created,
                    int64_t expires) {
    auth::Session s;
    s.id = std::move(id);
    s.kind = kind;
    s.refresh_hash = std::move(refresh);
    s.created = created;
    s.expires = expires;
    return s;
  };
  using K = auth::SessionKind;
  store.sessions = {
      session("gone", K::mcp, "r", now - month, now),               // ran out, window over
      session("refreshable", K::mcp, "r", now - month + 1, now),    // ran out, may still be refreshed
      session("live", K::mcp, "r", now - month, now + 1),           // still live
      session("no-refresh", K::mcp, std::nullopt, now - month, now),  // not ours to remove
      session("web", K::web, "r", now - month, now),
  };
  oauth::prune(store, now);
  ASSERT_EQ(store.oauth_codes.size(), 1u);
  EXPECT_EQ(store.oauth_codes[0].code_hash, "c-later");
  ASSERT_EQ(store.oauth_pending.size(), 1u);
  EXPECT_EQ(store.oauth_pending[0].id, "p-later");
  std::vector<std::string> left;
  for (const auth::Session& s : store.sessions) left.push_back(s.id);
  EXPECT_EQ(left, (std::vector<std::string>{"refreshable", "live", "no-refresh", "web"}));
}

TEST(OAuthPages, SignInPage) {
  const std::string local = oauth::sign_in_page("Claude <Code>", "http://127.0.0.1:33418/cb", "P1", "", "");
  EXPECT_TRUE(local.starts_with("<!doctype html><html><head><meta charset=\"utf-8\">"));
  EXPECT_NE(local.find("<title>Sign in – Tarvo Canvas</title><style>"), std::string::npos);
  EXPECT_NE(local.find("<h2>Connect Claude &lt;Code&gt;</h2>"), std::string::npos);
  EXPECT_NE(local.find("<b>Claude &lt;Code&gt;</b> (name given by the app)"), std::string::npos);
  EXPECT_EQ(local.find("<Code>"), std::string::npos);
  EXPECT_NE(local.find("<p>It runs on this computer.</p>"), std::string::npos);
  EXPECT_NE(local.find(R"(<input type="hidden" name="pending" value="P1">)"), std::string::npos);
  EXPECT_NE(local.find(R"(value="" autofocus>)"), std::string::npos);
  EXPECT_EQ(local.find(R"(required autofocus>)"), std::string::npos);
  EXPECT_EQ(local.find("class=\"err\""), std::string::npos);
  EXPECT_NE(local.find(R"(<button type="submit" name="deny" value="1" formnovalidate>Deny</button>)"), std::string::npos);
  EXPECT_TRUE(local.ends_with("</form></main></body></html>"));

  // Hosts as the person sees them: the port goes, a bracketed address stays whole.
  struct Case {
    std::string address, shown;
    bool local;
  } cases[] = {
      {"https://app.example.com:8443/cb?x=1", "app.example.com", false},
      {"https://app.example.com/cb", "app.example.com", false},
      {"http://[::1]/cb", "[::1]", true},
      {"http://[::1]:9000/cb", "[::1]", true},
      {"http://LocalHost:9000", "LocalHost", true},
      {"https://localhost/cb", "localhost", false},
  };
  for (const Case& c : cases) {
    const std::string html = oauth::sign_in_page("App", c.address, "P", "", "");
    if (c.local) {
      EXPECT_NE(html.find("It runs on this computer."), std::string::npos) << c.address;
    } else {
      EXPECT_NE(html.find("<p class=\"warn\">After you allow it, access goes to <b>" + c.shown +
                          "</b>, a website, not an app on this computer."),
                std::string::npos)
          << c.address;
    }
  }

  const std::string again = oauth::sign_in_page("App", "https://a.test/cb", "P", "ann@example.com", "Wrong <email>");
  EXPECT_NE(again.find(R"(value="ann@example.com">)"), std::string::npos);
  EXPECT_NE(again.find(R"(autocomplete="current-password" required autofocus>)"), std::string::npos);
  EXPECT_NE(again.find("<p class=\"err\">Wrong &lt;email&gt;</p><div class=\"row\">"), std::string::npos);
}

TEST(OAuthPages, MessagePageAndHeaders) {
  const hub::Reply r = oauth::page(400, oauth::message_page("This app is <not> registered"));
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.content_type, "text/html; charset=utf-8");
  EXPECT_NE(r.body.find("<title>This app is &lt;not&gt; registered</title>"), std::string::npos);
  EXPECT_NE(r.body.find("<div class=\"mark\"></div><h2>This app is &lt;not&gt; registered</h2>"
                        "<p>Start the connection from the app again.</p></main>"),
            std::string::npos);
  const std::vector<hub::Header> want{
      {"X-Frame-Options", "DENY"},
      {"Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'; img-src 'self'; frame-ancestors 'none'; base-uri 'none'"},
      {"Referrer-Policy", "no-referrer"},
      {"Cache-Control", "no-store"},
      {"Pragma", "no-cache"},
  };
  EXPECT_EQ(r.headers, want);
  // The pages load nothing: no script, image or outside style.
  for (const char* tag : {"<script", "<img", "<link"}) EXPECT_EQ(r.body.find(tag), std::string::npos) << tag;
}

}  // namespace
