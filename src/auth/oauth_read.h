#pragma once
// Reading the OAuth records of the account store from JSON text and from a value tree (see
// model/read.h for the sources and the names). No edit operation carries them.
#include <cstddef>
#include <optional>
#include <string_view>

#include "json/reader.h"
#include "json/record.h"
#include "json/value.h"
#include "auth/oauth_records.h"
#include "util/result.h"

namespace oauth {

const json::Record<OAuthClient>& oauth_client_record();
const json::Record<OAuthCode>& oauth_code_record();
const json::Record<Pending>& pending_record();

util::Result<OAuthClient> read_oauth_client_text(json::TextReader& r);
util::Result<OAuthClient> read_oauth_client_value(const json::Value& v);
std::optional<size_t> read_oauth_client_key(std::string_view key);

util::Result<OAuthCode> read_oauth_code_text(json::TextReader& r);
util::Result<OAuthCode> read_oauth_code_value(const json::Value& v);
std::optional<size_t> read_oauth_code_key(std::string_view key);

util::Result<Pending> read_pending_text(json::TextReader& r);
util::Result<Pending> read_pending_value(const json::Value& v);
std::optional<size_t> read_pending_key(std::string_view key);

}  // namespace oauth

namespace json {

template <>
struct DefaultReader<oauth::OAuthClient> {
  static auto get() { return as::record(oauth::oauth_client_record()); }
};
template <>
struct DefaultReader<oauth::OAuthCode> {
  static auto get() { return as::record(oauth::oauth_code_record()); }
};
template <>
struct DefaultReader<oauth::Pending> {
  static auto get() { return as::record(oauth::pending_record()); }
};

}  // namespace json
