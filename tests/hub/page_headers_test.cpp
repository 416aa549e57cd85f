/*
 * Pins down which headers a reply may send and which protective ones are added to it. The first
 * test puts single headers through sendable(); the second builds a header block with
 * add_guard_headers() for a JSON reply, a page, and the same page with headers of its own. The
 * expected policy is built with csp_hash(), which the last test ties to a known digest.
 */
#include <gtest/gtest.h>

#include "hub/page_headers.h"

namespace {

TEST(PageHeaders, OnlyPlainNonFramingHeadersAreSent) {
  // A line break in a value would start a new header line, so it is refused, and the length,
  // encoding and connection names are refused in any letter case.
  const std::pair<hub::Header, bool> cases[] = {
      {{"X-Thing", "a b\tc"}, true},     {{"", "v"}, false},           {{"Bad Name", "v"}, false},
      {{"Na:me", "v"}, false},           {{"X", "line\r\nbreak"}, false}, {{"X", "caf\xC3\xA9"}, false},
      {{"content-length", "1"}, false},  {{"Transfer-Encoding", "chunked"}, false},
      {{"CONNECTION", "close"}, false}};
  for (const auto& [h, want] : cases) EXPECT_EQ(hub::sendable(h), want) << h.first << ": " << h.second;
}

// Every answer gets nosniff; a page gets its policy with the hashes of its inline scripts,
// DENY and no-referrer, each unless it brings its own.
TEST(PageHeaders, Guards) {
  hub::Reply json{"{}", {}, "application/json", 200};
  std::string head;
  hub::add_guard_headers(head, json);
  EXPECT_EQ(head, "X-Content-Type-Options: nosniff\r\n");

  hub::Reply page{"<script>a()</script><script>b()</script>", {}, "text/html; charset=utf-8", 200};
  head.clear();
  hub::add_guard_headers(head, page);
  // The hashes must stand in the order of the scripts on the page, separated by single spaces.
  EXPECT_NE(head.find("Content-Security-Policy: default-src 'self'; script-src 'self' " + hub::csp_hash("a()") + " " +
                      hub::csp_hash("b()") + ";"),
            std::string::npos)
      << head;
  EXPECT_NE(head.find("X-Frame-Options: DENY\r\n"), std::string::npos);
  EXPECT_NE(head.find("Referrer-Policy: no-referrer\r\n"), std::string::npos);

  // The lower-case name shows that a page's own header is recognised whatever its case.
  // Referrer-Policy is not among them, so it must still be added.
  page.headers = {{"content-security-policy", "default-src 'none'"}, {"X-Frame-Options", "SAMEORIGIN"}};
  head.clear();
  hub::add_guard_headers(head, page);
  EXPECT_EQ(head.find("Content-Security-Policy"), std::string::npos);
  EXPECT_EQ(head.find("X-Frame-Options"), std::string::npos);
  EXPECT_NE(head.find("Referrer-Policy"), std::string::npos);
}

TEST(PageHeaders, CspHashIsBase64OfSha256) {
  // The SHA-256 of nothing, as every tool prints it.
  EXPECT_EQ(hub::csp_hash(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
}

}  // namespace
