#include "auth/oauth_write.h"

#include "auth/oauth_read.h"

namespace oauth {

// Each record as its field table writes it.
json::Value write_oauth_client_value(const OAuthClient& v) { return oauth_client_record().write(v); }
json::Value write_oauth_code_value(const OAuthCode& v) { return oauth_code_record().write(v); }
json::Value write_pending_value(const Pending& v) { return pending_record().write(v); }

}  // namespace oauth
