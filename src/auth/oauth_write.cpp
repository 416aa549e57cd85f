#include "auth/oauth_write.h"

#include "kinds/write_kinds.h"

namespace oauth {

json::Value write_oauth_client_value(const OAuthClient& v) {
  json::Value o(json::Object{});
  o["client_id"] = v.client_id;
  o["name"] = v.name;
  o["redirect_uris"] = model::write_strs_value(v.redirect_uris);
  o["created"] = v.created;
  return o;
}

json::Value write_oauth_code_value(const OAuthCode& v) {
  json::Value o(json::Object{});
  o["code_hash"] = v.code_hash;
  o["client_id"] = v.client_id;
  o["user_id"] = v.user_id;
  o["redirect_uri"] = v.redirect_uri;
  o["challenge"] = v.challenge;
  o["scope"] = v.scope;
  o["expires"] = v.expires;
  return o;
}

json::Value write_pending_value(const Pending& v) {
  json::Value o(json::Object{});
  o["id"] = v.id;
  o["client_id"] = v.client_id;
  o["redirect_uri"] = v.redirect_uri;
  o["state"] = model::write_opt_str_value(v.state);
  o["challenge"] = v.challenge;
  o["scope"] = v.scope;
  o["resource"] = model::write_opt_str_value(v.resource);
  o["expires"] = v.expires;
  return o;
}

}  // namespace oauth
