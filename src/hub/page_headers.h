#pragma once
// The headers an answer carries besides its framing: which of a reply's own headers may go on
// the wire, and the guards every answer (and every page) gets unless it brings its own.
#include <string>
#include <string_view>

#include "hub/http.h"

namespace hub {

// "Name: value\r\n" at the end of `head`.
void add_header(std::string& head, std::string_view name, std::string_view value);
// Whether a reply's own header goes on the wire: plain ASCII, and not one that frames the
// message (the server writes Content-Length, Transfer-Encoding and Connection itself).
bool sendable(const Header& header);
// 'sha256-…' of a text, for a page's content security policy.
std::string csp_hash(std::string_view text);
// The content security policy of a page that brings none of its own.
std::string page_policy(std::string_view html);
bool is_html(std::string_view content_type);
// Adds to `head` the guards the reply does not set itself: nosniff on every answer, and on a
// page its content security policy, no framing and no referrer.
void add_guard_headers(std::string& head, const Reply& reply);

}  // namespace hub
