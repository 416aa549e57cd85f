/*
 * Holds one field table for each of the OAuth client, code and pending-request records, pairing
 * JSON names with struct members. A record's text reader, value reader and key lookup go through
 * its table, and the writers in auth/oauth_write.cpp use the same one, so a field added here
 * changes reading and writing together. The tables are built on first use and shared from then on.
 */
#include "auth/oauth_read.h"

#include <utility>

namespace oauth {

const json::Record<OAuthClient>& oauth_client_record() {
  // A function-local static is built once even if several threads make the first call together,
  // and it lasts until the program ends, so callers may hold on to the reference. The order of the
  // entries counts too: a record given as an array is matched by position, so a swap of "name" and
  // "redirect_uris" would change what such an array means.
  static const json::Record<OAuthClient> r{"OAuthClient",
                                           {
                                               json::field("client_id", &OAuthClient::client_id),
                                               json::field("name", &OAuthClient::name),
                                               json::field("redirect_uris", &OAuthClient::redirect_uris),
                                               json::field("created", &OAuthClient::created),
                                           }};
  return r;
}

const json::Record<OAuthCode>& oauth_code_record() {
  // Only "scope" has a default here, so a code that leaves it out can still be read; the table
  // supplies nothing for the digest, the challenge or the expiry.
  static const json::Record<OAuthCode> r{"OAuthCode",
                                         {
                                             json::field("code_hash", &OAuthCode::code_hash),
                                             json::field("client_id", &OAuthCode::client_id),
                                             json::field("user_id", &OAuthCode::user_id),
                                             json::field("redirect_uri", &OAuthCode::redirect_uri),
                                             json::field("challenge", &OAuthCode::challenge),
                                             json::field("scope", &OAuthCode::scope).or_default(),
                                             json::field("expires", &OAuthCode::expires),
                                         }};
  return r;
}

const json::Record<Pending>& pending_record() {
  // "state" and "resource" take null as none; past the end of a short array they are none
  // too, like the defaulted "scope".
  static const json::Record<Pending> r{"Pending",
                                       {
                                           json::field("id", &Pending::id),
                                           json::field("client_id", &Pending::client_id),
                                           json::field("redirect_uri", &Pending::redirect_uri),
                                           json::field("state", &Pending::state).or_default(),
                                           json::field("challenge", &Pending::challenge),
                                           json::field("scope", &Pending::scope).or_default(),
                                           json::field("resource", &Pending::resource).or_default(),
                                           json::field("expires", &Pending::expires),
                                       }};
  return r;
}

util::Result<OAuthClient> read_oauth_client_text(json::TextReader& r) {
  return json::read_text(oauth_client_record(), r);
}
// Reads from a tree that is already parsed; sharing the table with the text reader keeps the two
// sources to the same fields and defaults.
util::Result<OAuthClient> read_oauth_client_value(const json::Value& v) {
  return json::read_value(oauth_client_record(), v);
}
std::optional<size_t> read_oauth_client_key(std::string_view key) { return oauth_client_record().key(key); }

util::Result<OAuthCode> read_oauth_code_text(json::TextReader& r) { return json::read_text(oauth_code_record(), r); }
util::Result<OAuthCode> read_oauth_code_value(const json::Value& v) {
  return json::read_value(oauth_code_record(), v);
}
std::optional<size_t> read_oauth_code_key(std::string_view key) { return oauth_code_record().key(key); }

util::Result<Pending> read_pending_text(json::TextReader& r) { return json::read_text(pending_record(), r); }
util::Result<Pending> read_pending_value(const json::Value& v) { return json::read_value(pending_record(), v); }
std::optional<size_t> read_pending_key(std::string_view key) { return pending_record().key(key); }

}  // namespace oauth
