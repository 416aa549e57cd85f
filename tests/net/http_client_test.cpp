#include <gtest/gtest.h>

#include "support/fake_server.h"
#include "net/http_client.h"

namespace {

using synctest::FakeServer;

TEST(HttpClient, PostCarriesBodyBearerAndHeadersAndReadsTheAnswer) {
  hub::Reply reply{R"({"ok":true})", {{"Mcp-Session-Id", "abc"}}, "application/json", 202};
  FakeServer server(reply);
  net::HttpRequest request;
  request.method = "POST";
  request.url = server.url() + "/mcp?x=1";
  request.bearer = "T0K";
  request.headers = {{"Accept", "application/json, text/event-stream"}, {"X-Bad", "a\r\nX-Injected: 1"}};
  request.body = std::string(3 * 1024 * 1024, 'a');  // past the size where clients wait for "100 Continue"
  auto answer = net::http_send(request);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->status, 202);
  EXPECT_TRUE(answer->success());
  EXPECT_EQ(answer->body, R"({"ok":true})");
  EXPECT_EQ(answer->header("mcp-session-id"), "abc");
  EXPECT_EQ(answer->header("Content-Type"), "application/json");

  auto seen = server.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].url, "/mcp?x=1");
  EXPECT_EQ(seen[0].body.size(), 3u * 1024 * 1024);
  EXPECT_EQ(seen[0].header("Authorization"), "Bearer T0K");
  EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
  EXPECT_EQ(seen[0].header("Accept"), "application/json, text/event-stream");
  EXPECT_EQ(seen[0].header("X-Bad"), std::nullopt) << "a value with a line break is not sent";
  EXPECT_EQ(seen[0].header("X-Injected"), std::nullopt);
}

TEST(HttpClient, OtherMethodsAndStatusesComeBackAsAnswers) {
  FakeServer server(synctest::json_reply(404, R"({"error":"Not found"})"));
  net::HttpRequest request;
  request.method = "DELETE";
  request.url = server.url() + "/mcp";
  auto answer = net::http_send(request);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->status, 404);
  EXPECT_FALSE(answer->success());
  EXPECT_EQ(server.seen().at(0).method, "DELETE");
  EXPECT_EQ(server.seen().at(0).header("Authorization"), std::nullopt);
}

TEST(HttpClient, OnlyHttpAndHttps) {
  for (std::string url : {"file:///etc/hostname", "ftp://127.0.0.1/", "gopher://127.0.0.1/"}) {
    net::HttpRequest request;
    request.url = url;
    auto answer = net::http_send(request);
    ASSERT_FALSE(answer) << url;
    EXPECT_FALSE(answer.error().empty());
  }
}

TEST(HttpClient, StripTrailingSlashes) {
  EXPECT_EQ(net::strip_trailing_slashes("https://a.b///"), "https://a.b");
  EXPECT_EQ(net::strip_trailing_slashes("https://a.b"), "https://a.b");
  EXPECT_EQ(net::strip_trailing_slashes("///"), "");
}


TEST(HttpClient, LargeAnswersComeGzippedAndAreDecoded) {
  std::string big = "{\"view\":\"" + std::string(2 * 1024 * 1024, 'v') + "\"}";
  FakeServer server(synctest::json_reply(200, big));
  net::HttpRequest request;
  request.url = server.url() + "/api/sync";
  auto answer = net::http_send(request);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->body, big);
  EXPECT_EQ(answer->header("Content-Encoding"), "gzip");
  // Only gzip is asked for: the server's brotli at its highest quality takes seconds per
  // megabyte.
  EXPECT_EQ(server.seen().at(0).header("Accept-Encoding"), "gzip");
}

}  // namespace
