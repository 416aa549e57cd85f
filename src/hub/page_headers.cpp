#include "hub/page_headers.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>

#include "util/text.h"

namespace hub {

namespace {

bool plain_name(std::string_view s) {
  if (s.empty()) return false;
  return std::all_of(s.begin(), s.end(), [](char c) { return c > 0x20 && c < 0x7f && c != ':'; });
}

bool plain_value(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return (c >= 0x20 && c < 0x7f) || c == '\t'; });
}

// The headers that frame the message on the wire; the server writes its own.
bool framing_header(std::string_view name) {
  return util::ascii_iequal(name, "Content-Length") || util::ascii_iequal(name, "Transfer-Encoding") ||
         util::ascii_iequal(name, "Connection");
}

}  // namespace

void add_header(std::string& head, std::string_view name, std::string_view value) {
  head.append(name).append(": ").append(value).append("\r\n");
}

bool sendable(const Header& header) {
  return plain_name(header.first) && plain_value(header.second) && !framing_header(header.first);
}

std::string csp_hash(std::string_view text) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  unsigned char b64[64] = {0};
  const int n = EVP_EncodeBlock(b64, digest, sizeof digest);
  return "'sha256-" + std::string(reinterpret_cast<const char*>(b64), static_cast<size_t>(n)) + "'";
}

// Only the page's own inline scripts (by their hashes) and the server's own files run; it is
// never shown inside another site's frame. Inline styles stay allowed, as designs are drawn
// with them.
std::string page_policy(std::string_view html) {
  std::string scripts = "'self'";
  constexpr std::string_view open = "<script>", close = "</script>";
  for (size_t at = html.find(open); at != std::string_view::npos; at = html.find(open, at)) {
    at += open.size();
    const size_t end = html.find(close, at);
    if (end == std::string_view::npos) break;
    scripts += ' ';
    scripts += csp_hash(html.substr(at, end - at));
    at = end + close.size();
  }
  return "default-src 'self'; script-src " + scripts +
         "; style-src 'self' 'unsafe-inline'; img-src * data: blob:; font-src 'self' data:; connect-src 'self'; "
         "object-src 'none'; base-uri 'none'; frame-ancestors 'none'";
}

bool is_html(std::string_view content_type) {
  return util::ascii_iequal(util::trim(content_type.substr(0, content_type.find(';'))), "text/html");
}

void add_guard_headers(std::string& head, const Reply& reply) {
  bool policy = false, frames = false, referrer = false, sniff = false;
  for (const Header& h : reply.headers) {
    if (!sendable(h)) continue;
    policy = policy || util::ascii_iequal(h.first, "Content-Security-Policy");
    frames = frames || util::ascii_iequal(h.first, "X-Frame-Options");
    referrer = referrer || util::ascii_iequal(h.first, "Referrer-Policy");
    sniff = sniff || util::ascii_iequal(h.first, "X-Content-Type-Options");
  }
  // No answer is read as another type than it says; no page is shown in another site's frame
  // or tells other sites where it was (review links carry their token in the path).
  if (!sniff) add_header(head, "X-Content-Type-Options", "nosniff");
  if (is_html(reply.content_type)) {
    if (!policy) add_header(head, "Content-Security-Policy", page_policy(reply.body));
    if (!frames) add_header(head, "X-Frame-Options", "DENY");
    if (!referrer) add_header(head, "Referrer-Policy", "no-referrer");
  }
}

}  // namespace hub
