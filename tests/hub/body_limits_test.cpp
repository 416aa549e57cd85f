#include <gtest/gtest.h>

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/error.hpp>

#include "hub/body_limits.h"

namespace {

// Feeds a whole request to a reader in one piece; the error the parser stopped with.
boost::beast::error_code feed(hub::RequestReader& reader, const std::string& text) {
  boost::beast::error_code ec;
  reader.eager(true);
  size_t at = 0;
  while (at < text.size() && !reader.is_done()) {
    const size_t used = reader.put(boost::asio::buffer(text.data() + at, text.size() - at), ec);
    if (ec) break;
    at += used;
    if (used == 0) break;
  }
  return ec;
}

TEST(BodyLimits, OriginForm) {
  const std::pair<const char*, const char*> cases[] = {
      {"http://example.com/api/me?x=1", "/api/me?x=1"}, {"HTTPS://h:8443/a/b", "/a/b"},
      {"http://example.com", "/"},                     {"http://example.com?q=2", "/?q=2"},
      {"/plain?x", "/plain?x"},                         {"*", "*"}};
  for (auto [target, want] : cases) EXPECT_EQ(hub::origin_form(target), want) << target;
}

// Under a strict limit a longer body stops the read; otherwise it is cut and marked, and the
// rest is still read.
TEST(BodyLimits, StrictOrCut) {
  const std::string body(100, 'b');
  const std::string text = "POST /x HTTP/1.1\r\nHost: h\r\nX-A: 1\r\nContent-Length: 100\r\n\r\n" + body;
  {
    hub::RequestReader reader;
    reader.limit = 100;
    EXPECT_FALSE(feed(reader, text));
    EXPECT_EQ(reader.request.body, body);
    EXPECT_FALSE(reader.request.cut);
    EXPECT_EQ(reader.request.method, "POST");
    ASSERT_EQ(reader.request.headers.size(), 3u);
    EXPECT_EQ(reader.request.headers[1].first, "X-A");
  }
  {
    hub::RequestReader reader;
    reader.limit = 99;
    reader.cut_beyond = false;
    EXPECT_EQ(feed(reader, text), boost::beast::http::error::body_limit);
  }
  {
    hub::RequestReader reader;
    reader.limit = 99;
    EXPECT_FALSE(feed(reader, text));
    EXPECT_EQ(reader.request.body, body.substr(0, 99));
    EXPECT_TRUE(reader.request.cut);
  }
}

}  // namespace
