#pragma once
// The OAuth records of the account store: registered clients, issued codes and requests that
// wait for the person's answer. Codes are kept only as their SHA-256 digest.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace oauth {

// A registered public OAuth client.
struct OAuthClient {
  std::string client_id;
  std::string name;
  std::vector<std::string> redirect_uris;
  int64_t created = 0;

  bool operator==(const OAuthClient&) const = default;
};

// An issued authorization code.
struct OAuthCode {
  std::string code_hash;  // SHA-256 of the code, lowercase hex
  std::string client_id;
  std::string user_id;
  std::string redirect_uri;
  std::string challenge;  // PKCE code challenge
  std::string scope;
  int64_t expires = 0;

  bool operator==(const OAuthCode&) const = default;
};

// An authorization request waiting for the person's answer.
struct Pending {
  std::string id;
  std::string client_id;
  std::string redirect_uri;
  std::optional<std::string> state;  // handed back to the client unchanged
  std::string challenge;
  std::string scope;
  std::optional<std::string> resource;
  int64_t expires = 0;

  bool operator==(const Pending&) const = default;
};

}  // namespace oauth
