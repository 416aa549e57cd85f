#include "auth/write.h"

#include "auth/read.h"

namespace auth {

json::Value write_session_kind_value(SessionKind v) { return kSessionKindEnum.write(v); }

// Each record as its field table writes it.
json::Value write_auth_value(const Auth& v) { return auth_record().write(v); }
json::Value write_session_value(const Session& v) { return session_record().write(v); }
json::Value write_invite_value(const Invite& v) { return invite_record().write(v); }
json::Value write_reset_value(const Reset& v) { return reset_record().write(v); }

}  // namespace auth
