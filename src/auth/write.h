#pragma once
// The JSON form of the account-store records, as their field tables (auth/read.h) write them.
#include "auth/records.h"
#include "json/value.h"

namespace auth {

// The seven collections' keys, empty ones included, and the device key once there is one.
json::Value write_auth_value(const Auth& v);
json::Value write_session_value(const Session& v);
json::Value write_invite_value(const Invite& v);
json::Value write_reset_value(const Reset& v);
// "web", "app" or "mcp".
json::Value write_session_kind_value(SessionKind v);

}  // namespace auth
