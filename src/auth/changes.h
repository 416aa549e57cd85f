#pragma once
// The account store's changes as the records that changed, so that a change costs what its
// own records weigh however large the store is: the journal of a team server keeps these.
//
// JSON form: an object with a member for each collection that changed, named as in the store
// ("passwords", "sessions", "invites", "resets", "oauth_clients", "oauth_codes",
// "oauth_pending"):
//   passwords:   {"put": {user id: hash}, "gone": [user id]}
//   the others:  {"put": [record], "gone": [key]} and, only when the records' order changed in
//                a way that removing and appending does not give, "order": [every key]
//   device_key:  the key as it now stands
// A record's key is its `id` (sessions, invitations, waiting OAuth requests), its
// `token_hash` (resets), `client_id` (OAuth clients) or `code_hash` (OAuth codes). Put
// replaces the record with that key where it stands, or appends a new one.
#include "auth/records.h"
#include "json/value.h"
#include "util/result.h"

namespace auth {

// Brings `kept` up to `now` and gives what changed, as above; null when nothing did.
json::Value follow_changes(Auth& kept, const Auth& now);

// Applies changes made by `follow_changes` to a store.
util::Status apply_changes(Auth& store, json::Value&& changes);

}  // namespace auth
