#pragma once
// The JSON form of the OAuth records, as their field tables (auth/oauth_read.h) write them.
#include "json/value.h"
#include "auth/oauth_records.h"

namespace oauth {

json::Value write_oauth_client_value(const OAuthClient& v);
json::Value write_oauth_code_value(const OAuthCode& v);
json::Value write_pending_value(const Pending& v);

}  // namespace oauth
