/*
 * Holds the field tables that map the account store, its sessions, invitations and reset tickets
 * to and from JSON names. Each record's text reader, value reader and key lookup are thin calls on
 * its table, so the accepted fields and defaults are decided in the tables alone. The store's
 * table sits on top of the others: its collections are made of the records described here and in
 * auth/oauth_read.h. Each table is built on the first call for it and handed out by reference
 * afterwards.
 */
#include "auth/read.h"

#include <utility>

#include "kinds/read_kinds.h"
#include "auth/oauth_read.h"

namespace auth {

const json::Record<Session>& session_record() {
  // Position matters as well as name, since a session may also come as an array: an entry put in
  // the middle would shift the meaning of the ones after it. "retired_refresh" is left out when
  // empty and may be missing on reading; as it stands last, a short array can end before it
  // without moving another field.
  static const json::Record<Session> r{"Session",
                                       {
                                           json::field("id", &Session::id),
                                           json::field("user_id", &Session::user_id),
                                           json::field("token_hash", &Session::token_hash),
                                           json::field("kind", &Session::kind),
                                           json::field("label", &Session::label),
                                           // absent gives none in the array shape too
                                           json::field("client_id", &Session::client_id).or_default(),
                                           json::field("refresh_hash", &Session::refresh_hash).or_default(),
                                           json::field("created", &Session::created),
                                           json::field("last_seen", &Session::last_seen),
                                           json::field("expires", &Session::expires),
                                           json::field("retired_refresh", &Session::retired_refresh).or_default().omit_empty(),
                                       }};
  return r;
}

const json::Record<Invite>& invite_record() {
  // No entry is marked with a default, so the table does not fill in a field that was left out,
  // "used" and "expires" included.
  static const json::Record<Invite> r{"Invite",
                                      {
                                          json::field("id", &Invite::id),
                                          json::field("token_hash", &Invite::token_hash),
                                          json::field("email", &Invite::email),
                                          json::field("team_id", &Invite::team_id),
                                          json::field("role", &Invite::role),
                                          json::field("invited_by", &Invite::invited_by),
                                          json::field("created", &Invite::created),
                                          json::field("expires", &Invite::expires),
                                          json::field("used", &Invite::used),
                                      }};
  return r;
}

const json::Record<Reset>& reset_record() {
  // There is no separate id: "token_hash" identifies a reset ticket, and it is also the key under
  // which changes to the store name it.
  static const json::Record<Reset> r{"Reset",
                                     {
                                         json::field("token_hash", &Reset::token_hash),
                                         json::field("user_id", &Reset::user_id),
                                         json::field("created", &Reset::created),
                                         json::field("expires", &Reset::expires),
                                         json::field("used", &Reset::used),
                                     }};
  return r;
}

const json::Record<Auth>& auth_record() {
  // With a default on each entry, an empty object reads as a store with nothing in it, and an
  // array of three gives passwords, sessions and invitations and leaves the other five at their
  // defaults. The order of the entries is therefore part of the array shape. An empty "device_key"
  // is not written at all, while the collections carry no such mark.
  static const json::Record<Auth> r{"Auth",
                                    {
                                        json::field("passwords", &Auth::passwords).or_default(),
                                        json::field("sessions", &Auth::sessions).or_default(),
                                        json::field("invites", &Auth::invites).or_default(),
                                        json::field("resets", &Auth::resets).or_default(),
                                        json::field("oauth_clients", &Auth::oauth_clients).or_default(),
                                        json::field("oauth_codes", &Auth::oauth_codes).or_default(),
                                        json::field("oauth_pending", &Auth::oauth_pending).or_default(),
                                        json::field("device_key", &Auth::device_key).or_default().omit_empty(),
                                    }};
  return r;
}

util::Result<Session> read_session_text(json::TextReader& r) { return json::read_text(session_record(), r); }
util::Result<Session> read_session_value(const json::Value& v) {
  return json::read_value(session_record(), v);
}
// The answer comes from the session table and has meaning only together with that table; the same
// number from another record's lookup stands for a different field.
std::optional<size_t> read_session_key(std::string_view key) { return session_record().key(key); }

util::Result<Invite> read_invite_text(json::TextReader& r) { return json::read_text(invite_record(), r); }
util::Result<Invite> read_invite_value(const json::Value& v) { return json::read_value(invite_record(), v); }
std::optional<size_t> read_invite_key(std::string_view key) { return invite_record().key(key); }

util::Result<Reset> read_reset_text(json::TextReader& r) { return json::read_text(reset_record(), r); }
util::Result<Reset> read_reset_value(const json::Value& v) { return json::read_value(reset_record(), v); }
std::optional<size_t> read_reset_key(std::string_view key) { return reset_record().key(key); }

// One call reads the whole store, nested records included, so a change to the session, invitation,
// reset or OAuth tables also changes which stores can be read here.
util::Result<Auth> read_auth_text(json::TextReader& r) { return json::read_text(auth_record(), r); }
util::Result<Auth> read_auth_value(const json::Value& v) { return json::read_value(auth_record(), v); }
std::optional<size_t> read_auth_key(std::string_view key) { return auth_record().key(key); }

}  // namespace auth
