/*
 * Pins down which JSON the account and OAuth records accept and the exact error for what they
 * refuse. Each record has two readers, one working straight from text and one from a parsed tree,
 * and the cases go through both as a pair. Records may come as objects with named fields or as
 * arrays with fields by position, and the tests cover both forms. Valid input is compared with an
 * expected record, while tables of bad input are compared with messages. The last test ties field
 * names to their positions.
 */
#include "auth/read.h"

#include <gtest/gtest.h>

#include "auth/write.h"
#include "auth/oauth_read.h"
#include "auth/oauth_write.h"
#include "json/print.h"
#include "support/read_cases.h"
#include "support/samples.h"

using read_cases::Readers;
using read_cases::run;
using read_cases::with;
using read_cases::without;

namespace {

// The text reader comes first and the tree reader second in each pair; the tables below give their
// differing errors in the same order.
const Readers<auth::Auth> kAuth{auth::read_auth_text, auth::read_auth_value};
const Readers<auth::Session> kSession{auth::read_session_text, auth::read_session_value};
const Readers<auth::Invite> kInvite{auth::read_invite_text, auth::read_invite_value};
const Readers<auth::Reset> kReset{auth::read_reset_text, auth::read_reset_value};
const Readers<auth::SessionKind> kSessionKind{auth::read_session_kind_text, auth::read_session_kind_value};
const Readers<oauth::OAuthClient> kClient{oauth::read_oauth_client_text, oauth::read_oauth_client_value};
const Readers<oauth::OAuthCode> kCode{oauth::read_oauth_code_text, oauth::read_oauth_code_value};
const Readers<oauth::Pending> kPending{oauth::read_pending_text, oauth::read_pending_value};

// The text reader's complaint about surplus array elements. It names no count, while the tree
// reader has the whole array at hand and can report its length, such as 9 for an Auth of at most
// 8.
constexpr const char* kSurplus = "trailing characters";

}  // namespace

// The whole store is read back first, then each record on its own, so a failure points at the
// record type. A list that is empty in the sample adds no check. The default store is included
// because optional parts are left out when it is written.
TEST(AuthRead, WrittenRecordsReadBack) {
  const auth::Auth store = samples::rich_workspace().auth;
  read_cases::expect_round_trip(kAuth, auth::write_auth_value, store);
  read_cases::expect_round_trip(kAuth, auth::write_auth_value, auth::Auth{});
  for (const auto& s : store.sessions) read_cases::expect_round_trip(kSession, auth::write_session_value, s);
  for (const auto& i : store.invites) read_cases::expect_round_trip(kInvite, auth::write_invite_value, i);
  for (const auto& r : store.resets) read_cases::expect_round_trip(kReset, auth::write_reset_value, r);
  for (const auto& c : store.oauth_clients)
    read_cases::expect_round_trip(kClient, oauth::write_oauth_client_value, c);
  for (const auto& c : store.oauth_codes) read_cases::expect_round_trip(kCode, oauth::write_oauth_code_value, c);
  for (const auto& p : store.oauth_pending) read_cases::expect_round_trip(kPending, oauth::write_pending_value, p);
}

TEST(AuthRead, StoreRules) {
  // Every field of the store may be absent, so an empty object and an empty array both give the
  // default store.
  read_cases::expect_reads(kAuth, "{}", auth::Auth{});
  read_cases::expect_reads(kAuth, "[]", auth::Auth{});
  // Unknown fields are skipped whatever they hold. "Passwords" counts as unknown because names
  // match by exact case, so its content must not reach the store.
  read_cases::expect_reads(kAuth, R"({"x":1,"sessions":[],"Passwords":{"a":"b"},"y":[{}]})", auth::Auth{});
  auth::Auth passwords;
  passwords.passwords = {{"u1", "h2"}, {"u2", "h3"}};
  // The passwords stand at position 0, and the positions after them fall back to their defaults.
  read_cases::expect_reads(kAuth, R"([{"u1":"h2","u2":"h3"}])", passwords);
  // A user id given twice keeps the later hash, in the text as in a tree.
  read_cases::expect_reads(kAuth, R"({"passwords":{"u1":"h1","u2":"h3","u1":"h2"}})", passwords);
  // The known devices' key, written only once there is one.
  auth::Auth keyed;
  keyed.device_key = "k1";
  read_cases::expect_reads(kAuth, R"({"device_key":"k1"})", keyed);
  // The key is the eighth element, so seven empty ones must come before it.
  read_cases::expect_reads(kAuth, R"([{}, [], [], [], [], [], [], "k1"])", keyed);
  EXPECT_NE(json::print(auth::write_auth_value(keyed)).find(R"("device_key":"k1")"), std::string::npos);
  EXPECT_EQ(json::print(auth::write_auth_value(auth::Auth{})).find("device_key"), std::string::npos);
  // A row holds the input and the expected error, where an empty error means that the input reads.
  // A third string gives the tree reader's outcome where it differs. In the first row the text
  // reader sees both "sessions" fields, but a parsed tree holds just one, so that reader succeeds.
  run(kAuth, {
      {R"({"sessions":[],"sessions":[]})", "duplicate field `sessions`", ""},
      {R"([{}, [], [], [], [], [], [], "k", []])", kSurplus, "invalid length 9, expected fewer elements in array"},
      {"[{}, [], [], [], [], [], [], []]", "invalid type: sequence, expected a string"},
      {R"({"device_key":5})", "invalid type: integer `5`, expected a string"},
      {"null", "invalid type: null, expected struct Auth"},
      {R"({"sessions":{}})", "invalid type: map, expected a sequence"},
      {R"({"sessions":null})", "invalid type: null, expected a sequence"},
      {R"({"passwords":[]})", "invalid type: sequence, expected a map"},
      {R"({"passwords":null})", "invalid type: null, expected a map"},
      {"[[]]", "invalid type: sequence, expected a map"},
      {R"({"passwords":{"u1":5}})", "invalid type: integer `5`, expected a string"},
      {R"({"oauth_pending":[["p","c"]]})", "invalid length 2, expected struct Pending with 8 elements"},
      {R"({"resets":["r"]})", R"(invalid type: string "r", expected struct Reset)"},
  });
}

TEST(AuthRead, SessionRules) {
  // The plainest valid session: neither optional field is set, and the last member keeps its
  // default, as the JSON below does not mention it.
  const auth::Session bare{"s", "u", "h", auth::SessionKind::web, "L", std::nullopt, std::nullopt, 1, 2, 3, {}};
  const char* const obj =
      R"({"id":"s","user_id":"u","token_hash":"h","kind":"web","label":"L","created":1,"last_seen":2,"expires":3})";
  read_cases::expect_reads(kSession, obj, bare);
  // An explicit null and an absent field mean the same for these two.
  read_cases::expect_reads(kSession, with(read_cases::tree(obj), {{"client_id", "null"}, {"refresh_hash", "null"}}),
                           bare);
  // Ten elements are enough although the record has eleven, since the last one has a default.
  read_cases::expect_reads(kSession, R"(["s","u","h","web","L",null,null,1,2,3])", bare);
  // A kind may also be written as a map from its name to null, even inside an array.
  read_cases::expect_reads(kSession, R"(["s","u","h",{"web":null},"L","c","r",1,2,3])",
                           auth::Session{"s", "u", "h", auth::SessionKind::web, "L", "c", "r", 1, 2, 3, {}});
  // The parsed tree is the base for the variations below, which replace or drop fields.
  // Replacement values are JSON text, so a string needs its own quotes inside the raw literal.
  const json::Value s = read_cases::tree(obj);
  // When several fields are missing, the first in declared order is named. 2^63 is an integer too
  // large for i64, while 2^64 fits no 64-bit integer and is read as floating point, hence the
  // different message. In a short array the reader passes over positions with a default: four
  // elements lack the label and report 4, but five report 7, because positions 5 and 6 are filled
  // in and the first real gap is "created".
  run(kSession, {
      {without(s, {"id", "expires"}), "missing field `id`"},
      {R"({"client_id":null,"client_id":"c"})", "duplicate field `client_id`", "missing field `id`"},
      {with(s, {{"kind", R"("Web")"}}), "unknown variant `Web`, expected one of `web`, `app`, `mcp`"},
      {with(s, {{"kind", R"({"mcp":{}})"}}), "invalid type: map, expected unit"},
      {with(s, {{"label", "null"}}), "invalid type: null, expected a string"},
      {with(s, {{"client_id", "1"}}), "invalid type: integer `1`, expected a string"},
      {with(s, {{"created", "1.5"}}), "invalid type: floating point `1.5`, expected i64"},
      {with(s, {{"created", "-1"}}), ""},
      {with(s, {{"expires", "9223372036854775808"}}), "invalid value: integer `9223372036854775808`, expected i64"},
      {with(s, {{"expires", "18446744073709551616"}}), "invalid type: floating point `1.8446744073709552e19`, expected i64"},
      {R"(["s","u","h","web"])", "invalid length 4, expected struct Session with 11 elements"},
      {R"(["s","u","h","web","L"])", "invalid length 7, expected struct Session with 11 elements"},
      {R"(["s","u","h","web","L",null])", "invalid length 7, expected struct Session with 11 elements"},
      {R"(["s","u","h","web","L",null,null])", "invalid length 7, expected struct Session with 11 elements"},
      {R"(["s","u","h","web","L",null,null,1,2,3,[],4])", kSurplus, "invalid length 12, expected fewer elements in array"},
      {R"("s")", R"(invalid type: string "s", expected struct Session)"},
  });
}

TEST(AuthRead, InviteAndResetRules) {
  const char* const invite =
      R"({"id":"i","token_hash":"h","email":"e","team_id":"t","role":"Viewer","invited_by":"u",)"
      R"("created":1,"expires":2,"used":false})";
  read_cases::expect_reads(kInvite, invite, auth::Invite{"i", "h", "e", "t", model::Role::Viewer, "u", 1, 2, false});
  const json::Value i = read_cases::tree(invite);
  // Role names are capitalised, unlike session kinds, and match by exact case. "used" has no
  // default, so it can be neither absent nor null, and an array without it reports its own length,
  // 8.
  run(kInvite, {
      {without(i, {"used"}), "missing field `used`"},
      {with(i, {{"role", R"("viewer")"}}),
       "unknown variant `viewer`, expected one of `Owner`, `Editor`, `Commenter`, `Viewer`"},
      {with(i, {{"used", "null"}}), "invalid type: null, expected a boolean"},
      {R"(["i","h","e","t","Owner","u",1,2])", "invalid length 8, expected struct Invite with 9 elements"},
  });
  read_cases::expect_reads(kReset, R"({"token_hash":"h","user_id":"u","created":1,"expires":2,"used":true,"x":0})",
                           auth::Reset{"h", "u", 1, 2, true});
  // No field of a reset has a default, so a short array reports just the number of elements it
  // has.
  run(kReset, {
      {R"({"token_hash":"h","user_id":"u","created":1,"expires":2})", "missing field `used`"},
      {R"(["h","u",1,2])", "invalid length 4, expected struct Reset with 5 elements"},
      {R"(["h","u",1,2,true,0])", kSurplus, "invalid length 6, expected fewer elements in array"},
      {R"({"token_hash":"h","user_id":"u","created":1.5,"expires":2,"used":true})",
       "invalid type: floating point `1.5`, expected i64"},
  });
}

TEST(AuthRead, SessionKind) {
  read_cases::expect_reads(kSessionKind, R"("app")", auth::SessionKind::app);
  read_cases::expect_reads(kSessionKind, R"({"mcp":null})", auth::SessionKind::mcp);
  // For the bare number the text reader gives up before it knows a type, while the tree reader
  // already holds an integer and can name it.
  run(kSessionKind, {
      {R"("App")", "unknown variant `App`, expected one of `web`, `app`, `mcp`"},
      {R"({"web":{}})", "invalid type: map, expected unit"},
      {"1", "expected value", "invalid type: integer `1`, expected string or map"},
  });
  EXPECT_EQ(*auth::read_session_kind_name("web"), auth::SessionKind::web);
}

TEST(OAuthRead, Rules) {
  read_cases::expect_reads(kClient, R"({"client_id":"c","name":"n","redirect_uris":[],"created":-1,"extra":1})",
                           oauth::OAuthClient{"c", "n", {}, -1});
  // Both "redirect_uris" and "created" are missing in the first row, and the earlier one is
  // reported. List elements are checked one by one, so a valid first address does not hide a bad
  // second.
  run(kClient, {
      {R"({"client_id":"c","name":"n"})", "missing field `redirect_uris`"},
      {R"({"client_id":"c","name":"n","redirect_uris":"http://x","created":1})",
       R"(invalid type: string "http://x", expected a sequence)"},
      {R"({"client_id":"c","name":"n","redirect_uris":["a",1],"created":1})",
       "invalid type: integer `1`, expected a string"},
      {R"(["c","n",[]])", "invalid length 3, expected struct OAuthClient with 4 elements"},
  });

  const char* const code =
      R"({"code_hash":"h","client_id":"c","user_id":"u","redirect_uri":"r","challenge":"x","expires":5})";
  // An absent scope becomes the empty string. It is a plain string with a default and not an
  // optional one, which is why null is refused below.
  read_cases::expect_reads(kCode, code, oauth::OAuthCode{"h", "c", "u", "r", "x", "", 5});
  const json::Value c = read_cases::tree(code);
  // The scope at position 5 is the one with a default: four elements report 4, while five report
  // 6, as the scope is filled in and "expires" is the first gap.
  run(kCode, {
      {with(c, {{"scope", "null"}}), "invalid type: null, expected a string"},
      {without(c, {"code_hash", "expires"}), "missing field `code_hash`"},
      {with(c, {{"expires", "1.5"}}), "invalid type: floating point `1.5`, expected i64"},
      {R"(["h","c","u","r"])", "invalid length 4, expected struct OAuthCode with 7 elements"},
      {R"(["h","c","u","r","x"])", "invalid length 6, expected struct OAuthCode with 7 elements"},
      {R"(["h","c","u","r","x","s"])", "invalid length 6, expected struct OAuthCode with 7 elements"},
      {R"(["h","c","u","r","x","s",5])", ""},
  });

  // The state and the resource are optional and stay unset, while the absent scope becomes an
  // empty string.
  const oauth::Pending bare{"p", "c", "r", std::nullopt, "x", "", std::nullopt, 5};
  const char* const pending = R"({"id":"p","client_id":"c","redirect_uri":"r","challenge":"x","expires":5})";
  read_cases::expect_reads(kPending, pending, bare);
  read_cases::expect_reads(kPending, with(read_cases::tree(pending), {{"state", "null"}, {"resource", "null"}}), bare);
  read_cases::expect_reads(kPending, R"(["p","c","r",null,"x","",null,5])", bare);
  read_cases::expect_reads(kPending, R"(["p","c","r","st","x","sc","res",5])",
                           oauth::Pending{"p", "c", "r", "st", "x", "sc", "res", 5});
  // Positions 3, 5 and 6 have defaults. Three elements therefore report 4, with the state filled
  // in and the challenge missing; five report 7, with the scope and the resource filled in and
  // "expires" missing.
  run(kPending, {
      {R"({"state":null,"state":"s"})", "duplicate field `state`", "missing field `id`"},
      {with(read_cases::tree(pending), {{"state", "1"}}), "invalid type: integer `1`, expected a string"},
      {R"(["p","c"])", "invalid length 2, expected struct Pending with 8 elements"},
      {R"(["p","c","r"])", "invalid length 4, expected struct Pending with 8 elements"},
      {R"(["p","c","r",null])", "invalid length 4, expected struct Pending with 8 elements"},
      {R"(["p","c","r",null,"x"])", "invalid length 7, expected struct Pending with 8 elements"},
      {R"(["p","c","r",null,"x","",null])", "invalid length 7, expected struct Pending with 8 elements"},
      {R"(["p","c","r",null,"x","",null,5,6])", kSurplus, "invalid length 9, expected fewer elements in array"},
      {R"("p")", R"(invalid type: string "p", expected struct Pending)"},
  });
}

// A matcher turns a field name into its position, the same one the array form uses. Moving a field
// in a record without moving it here would make this test fail.
TEST(KeyMatchers, PositionsOfTheAccountRecords) {
  struct Row {
    std::optional<size_t> (*key)(std::string_view);
    std::vector<std::string_view> keys;
  };
  // The same name can have different positions, such as "client_id" at 5 in a session and 0 in a
  // client, so each record needs its own matcher.
  const Row rows[] = {
      {auth::read_session_key,
       {"id", "user_id", "token_hash", "kind", "label", "client_id", "refresh_hash", "created", "last_seen",
        "expires"}},
      {auth::read_invite_key,
       {"id", "token_hash", "email", "team_id", "role", "invited_by", "created", "expires", "used"}},
      {auth::read_reset_key, {"token_hash", "user_id", "created", "expires", "used"}},
      {auth::read_auth_key,
       {"passwords", "sessions", "invites", "resets", "oauth_clients", "oauth_codes", "oauth_pending"}},
      {oauth::read_oauth_client_key, {"client_id", "name", "redirect_uris", "created"}},
      {oauth::read_oauth_code_key,
       {"code_hash", "client_id", "user_id", "redirect_uri", "challenge", "scope", "expires"}},
      {oauth::read_pending_key,
       {"id", "client_id", "redirect_uri", "state", "challenge", "scope", "resource", "expires"}},
  };
  for (const Row& row : rows) {
    for (size_t i = 0; i < row.keys.size(); ++i) EXPECT_EQ(row.key(row.keys[i]), i) << row.keys[i];
    // Near misses in case or with a trailing space must match nothing, so that they are treated as
    // unknown fields.
    EXPECT_EQ(row.key("Id"), std::nullopt);
    EXPECT_EQ(row.key("name "), std::nullopt);
  }
}
