/*
 * Tests how a request's query, headers and bearer token are read, and what the ready-made replies
 * contain. The request tests are mostly tables: with_url() or with_headers() builds a minimal GET
 * request, one accessor is called, and its result is compared with an optional, so a missing value
 * and an empty one stay distinct. The reply test checks status, body, content type and headers for
 * the error, JSON and asset shapes.
 */
#include <gtest/gtest.h>

#include "hub/http.h"

namespace {

hub::Request with_url(std::string url) {
  hub::Request r;
  r.method = "GET";
  r.url = std::move(url);
  return r;
}

hub::Request with_headers(std::vector<hub::Header> headers) {
  hub::Request r;
  r.method = "GET";
  r.url = "/";
  r.headers = std::move(headers);
  return r;
}

TEST(Request, Query) {
  struct Case {
    const char* url;
    const char* name;
    std::optional<std::string> want;
  };
  // The query is split before it is decoded, and each "+" becomes a space before escapes are
  // resolved or in the same pass: that is why "%2B" yields a plus sign and not a space. Escapes
  // that are cut short or not hexadecimal pass through unchanged.
  const Case cases[] = {
      {"/p?a=1&a=2", "a", "1"},                       // first match wins
      {"/p?a&a=2", "a", "2"},                         // a pair without "=" is skipped
      {"/p?x=%41%62", "x", "Ab"},                     // %XX, either case
      {"/p?x=%4a%4A", "x", "JJ"},
      {"/p?x=a+b", "x", "a b"},                       // "+" is a space
      {"/p?x=%2B", "x", "+"},
      {"/p?x=%zz", "x", "%zz"},                       // a bad escape stays as it is
      {"/p?x=%4", "x", "%4"},
      {"/p?x=1%", "x", "1%"},
      {"/p?x=", "x", ""},                             // empty value
      {"/p?x=%FF%41", "x", "\xEF\xBF\xBD" "A"},       // invalid UTF-8 becomes U+FFFD
      {"/p?x=%C3%A9", "x", "\xC3\xA9"},               // valid UTF-8 is kept
      {"/p?x=a=b", "x", "a=b"},                       // only the first "=" splits
      {"/p?%61=1&a=2", "a", "2"},                     // names are compared undecoded
      {"/p?A=1", "a", std::nullopt},                  // byte for byte
      {"/p", "x", std::nullopt},                      // no "?"
      {"/p?", "x", std::nullopt},
      {"/p?y=1", "x", std::nullopt},
      {"/p?=1", "", "1"},
      {"/p?x=1?y=2", "x", "1?y=2"},                   // only the first "?" starts the query
      {"/p?a=1&&x=3", "x", "3"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(with_url(c.url).query(c.name), c.want) << c.url << " " << c.name;
  }
}

TEST(Request, Bearer) {
  using H = std::vector<hub::Header>;
  struct Case {
    H headers;
    std::optional<std::string> want;
  };
  // Only the name is matched without regard to case; the scheme must be exactly "Bearer" followed
  // by a space. With that present, a blank token gives an empty string, while a wrong scheme gives
  // nullopt. The first Authorization header decides, even if a later one would fit.
  const Case cases[] = {
      {{{"Authorization", "Bearer abc"}}, "abc"},
      {{{"authorization", "Bearer abc"}}, "abc"},                          // any case of the name
      {{{"AUTHORIZATION", "Bearer  abc \t"}}, "abc"},                       // trimmed
      {{{"Authorization", "Bearer "}}, ""},                                 // empty token
      {{{"Authorization", "Bearer    "}}, ""},
      {{{"Authorization", "bearer abc"}}, std::nullopt},                    // scheme is exact
      {{{"Authorization", "BEARER abc"}}, std::nullopt},
      {{{"Authorization", "Bearer"}}, std::nullopt},
      {{{"Authorization", "Bearerabc"}}, std::nullopt},
      {{{"Authorization", " Bearer abc"}}, std::nullopt},
      {{{"Authorization", "Basic dXNlcg=="}, {"Authorization", "Bearer abc"}}, std::nullopt},  // first only
      {{{"X-Other", "Bearer abc"}}, std::nullopt},
      {{}, std::nullopt},
      {{{"Accept", "*/*"}, {"Authorization", "Bearer t1"}, {"authorization", "Bearer t2"}}, "t1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(with_headers(c.headers).bearer(), c.want) << (c.headers.empty() ? "" : c.headers[0].second);
  }
}

TEST(Request, Header) {
  // X-Key is given twice in different case, so the lookup for "X-KEY" matches both and must return
  // the first, "1".
  hub::Request r = with_headers({{"Content-Type", "a"}, {"X-Key", "1"}, {"x-key", "2"}, {"Empty", ""}});
  EXPECT_EQ(r.header("content-type"), "a");
  EXPECT_EQ(r.header("CONTENT-TYPE"), "a");
  EXPECT_EQ(r.header("X-KEY"), "1");
  EXPECT_EQ(r.header("Empty"), "");
  // Names must match in full: neither a prefix nor a name with a trailing space finds
  // Content-Type.
  EXPECT_EQ(r.header("Content"), std::nullopt);
  EXPECT_EQ(r.header("Content-Type "), std::nullopt);
}

TEST(Reply, Shapes) {
  hub::Reply e = hub::Reply::err(404, "Not \"found\"");
  EXPECT_EQ(e.status, 404);
  // The quotes inside the message have to be escaped, or the body would not be valid JSON.
  EXPECT_EQ(e.body, R"({"error":"Not \"found\""})");
  EXPECT_EQ(e.content_type, "application/json");
  EXPECT_TRUE(e.headers.empty());

  json::Value v;
  v["ok"] = true;
  v["app"] = "tarvo-canvas";
  hub::Reply j = hub::Reply::json(200, v);
  EXPECT_EQ(j.status, 200);
  // The keys come out sorted, "app" before "ok", although they were set the other way round.
  EXPECT_EQ(j.body, R"({"app":"tarvo-canvas","ok":true})");
  EXPECT_EQ(j.content_type, "application/json");
  EXPECT_TRUE(j.headers.empty());

  // The explicit length keeps the zero byte and the "b" after it; built from the literal alone,
  // the string would stop at "a". The body must then hold all three bytes.
  const std::string bytes("a\0b", 3);
  hub::Reply a = hub::Reply::asset(bytes, "image/png");
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, bytes);
  EXPECT_EQ(a.content_type, "image/png");
  EXPECT_EQ(a.headers, (std::vector<hub::Header>{{"Cache-Control", "public, max-age=86400"}}));
}

}  // namespace
