/*
 * Reads a Role from a name, text, value tree or buffered content, all through kRoleEnum.
 */
#include "model/read_kinds.h"

namespace model {

util::Result<Role> read_role_name(std::string_view name) { return kRoleEnum.name(name); }
util::Result<Role> read_role_text(json::TextReader& r) { return json::read_text(kRoleEnum, r); }
// The named parameter `v` is an lvalue here, so std::move is needed to pass it on as an rvalue.
util::Result<Role> read_role_value(json::Value&& v) { return json::read_value(kRoleEnum, std::move(v)); }
util::Result<Role> read_role_content(json::Value&& v) { return json::read_content(kRoleEnum, std::move(v)); }

}  // namespace model
