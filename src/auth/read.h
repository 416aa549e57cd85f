#pragma once
// Reading the account store and its sessions, invitations and reset tickets from JSON text
// and from a value tree (see model/read.h for the sources and the names). No edit operation
// carries them, so there are no content readers.
#include <cstddef>
#include <optional>
#include <string_view>

#include "auth/read_kinds.h"
#include "auth/records.h"
#include "json/reader.h"
#include "json/record.h"
#include "json/value.h"
#include "util/result.h"

namespace auth {

const json::Record<Session>& session_record();
const json::Record<Invite>& invite_record();
const json::Record<Reset>& reset_record();
// Every member has a default, so an array of any length up to eight is a whole store.
const json::Record<Auth>& auth_record();

util::Result<Session> read_session_text(json::TextReader& r);
util::Result<Session> read_session_value(const json::Value& v);
std::optional<size_t> read_session_key(std::string_view key);

util::Result<Invite> read_invite_text(json::TextReader& r);
util::Result<Invite> read_invite_value(const json::Value& v);
std::optional<size_t> read_invite_key(std::string_view key);

util::Result<Reset> read_reset_text(json::TextReader& r);
util::Result<Reset> read_reset_value(const json::Value& v);
std::optional<size_t> read_reset_key(std::string_view key);

util::Result<Auth> read_auth_text(json::TextReader& r);
util::Result<Auth> read_auth_value(const json::Value& v);
std::optional<size_t> read_auth_key(std::string_view key);

}  // namespace auth

namespace json {

template <>
struct DefaultReader<auth::Session> {
  static auto get() { return as::record(auth::session_record()); }
};
template <>
struct DefaultReader<auth::Invite> {
  static auto get() { return as::record(auth::invite_record()); }
};
template <>
struct DefaultReader<auth::Reset> {
  static auto get() { return as::record(auth::reset_record()); }
};
template <>
struct DefaultReader<auth::Auth> {
  static auto get() { return as::record(auth::auth_record()); }
};

}  // namespace json
