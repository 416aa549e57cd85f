#include "auth/write.h"

#include "kinds/write_kinds.h"
#include "auth/oauth_write.h"

namespace auth {

json::Value write_session_kind_value(SessionKind v) { return json::Value(variant_name(v)); }

json::Value write_auth_value(const Auth& v) {
  json::Object passwords;
  for (const auto& [user_id, hash] : v.passwords) passwords.emplace(user_id, json::Value(hash));
  json::Value o(json::Object{});
  o["passwords"] = json::Value(std::move(passwords));
  o["sessions"] = model::write_list_value(v.sessions, write_session_value);
  o["invites"] = model::write_list_value(v.invites, write_invite_value);
  o["resets"] = model::write_list_value(v.resets, write_reset_value);
  o["oauth_clients"] = model::write_list_value(v.oauth_clients, oauth::write_oauth_client_value);
  o["oauth_codes"] = model::write_list_value(v.oauth_codes, oauth::write_oauth_code_value);
  o["oauth_pending"] = model::write_list_value(v.oauth_pending, oauth::write_pending_value);
  return o;
}

json::Value write_session_value(const Session& v) {
  json::Value o(json::Object{});
  o["id"] = v.id;
  o["user_id"] = v.user_id;
  o["token_hash"] = v.token_hash;
  o["kind"] = write_session_kind_value(v.kind);
  o["label"] = v.label;
  o["client_id"] = model::write_opt_str_value(v.client_id);
  o["refresh_hash"] = model::write_opt_str_value(v.refresh_hash);
  o["created"] = v.created;
  o["last_seen"] = v.last_seen;
  o["expires"] = v.expires;
  return o;
}

json::Value write_invite_value(const Invite& v) {
  json::Value o(json::Object{});
  o["id"] = v.id;
  o["token_hash"] = v.token_hash;
  o["email"] = v.email;
  o["team_id"] = v.team_id;
  o["role"] = model::write_role_value(v.role);
  o["invited_by"] = v.invited_by;
  o["created"] = v.created;
  o["expires"] = v.expires;
  o["used"] = v.used;
  return o;
}

json::Value write_reset_value(const Reset& v) {
  json::Value o(json::Object{});
  o["token_hash"] = v.token_hash;
  o["user_id"] = v.user_id;
  o["created"] = v.created;
  o["expires"] = v.expires;
  o["used"] = v.used;
  return o;
}

}  // namespace auth
