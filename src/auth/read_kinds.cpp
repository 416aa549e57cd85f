#include "auth/read_kinds.h"

namespace auth {

util::Result<SessionKind> read_session_kind_name(std::string_view name) { return kSessionKindEnum.name(name); }
util::Result<SessionKind> read_session_kind_text(json::TextReader& r) {
  return json::read_text(kSessionKindEnum, r);
}
util::Result<SessionKind> read_session_kind_value(const json::Value& v) {
  return json::read_value(kSessionKindEnum, v);
}

}  // namespace auth
