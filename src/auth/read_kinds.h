#pragma once
// Reading the session kind from JSON: "web", "app" or "mcp", in lower case. There is no
// buffered-content reader: no edit operation carries a session kind.
#include <string_view>

#include "auth/records.h"
#include "json/record.h"

namespace auth {

inline constexpr json::Enum<SessionKind> kSessionKindEnum{kSessionKindNames};

util::Result<SessionKind> read_session_kind_name(std::string_view name);
util::Result<SessionKind> read_session_kind_text(json::TextReader& r);
util::Result<SessionKind> read_session_kind_value(const json::Value& v);

}  // namespace auth

template <>
struct json::DefaultReader<auth::SessionKind> {
  static auto get() { return auth::kSessionKindEnum; }
};
