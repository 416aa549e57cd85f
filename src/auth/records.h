#pragma once
// The account store: password hashes, sessions, invitations, reset tickets and the OAuth
// records. Every token is kept only as its SHA-256 digest (64 lowercase hex characters).
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kinds/kinds.h"
#include "auth/oauth_records.h"

namespace auth {

// A browser sign-in, a desktop-program sign-in, an agent's OAuth session. The lower-case
// names are the variants' text forms.
enum class SessionKind : uint8_t { web, app, mcp };

inline constexpr std::array<std::string_view, 3> kSessionKindNames{"web", "app", "mcp"};
constexpr std::string_view variant_name(SessionKind v) { return kSessionKindNames[static_cast<size_t>(v)]; }

// One signed-in session of a user.
struct Session {
  std::string id;
  std::string user_id;
  std::string token_hash;
  SessionKind kind = SessionKind::web;
  std::string label;
  std::optional<std::string> client_id;     // agent sessions: the OAuth client
  std::optional<std::string> refresh_hash;  // agent sessions: digest of the refresh token
  int64_t created = 0;
  int64_t last_seen = 0;
  int64_t expires = 0;  // valid while the current time is before this
  // Agent sessions: digests of the refresh tokens this grant has rotated past, newest last (at
  // most kRetiredRefreshKept). One of them presented again means the grant's tokens leaked.
  std::vector<std::string> retired_refresh;

  bool operator==(const Session&) const = default;
};

inline constexpr size_t kRetiredRefreshKept = 16;

// A team invitation.
struct Invite {
  std::string id;
  std::string token_hash;
  std::string email;
  std::string team_id;
  model::Role role = model::Role::Owner;
  std::string invited_by;
  int64_t created = 0;
  int64_t expires = 0;
  bool used = false;

  bool operator==(const Invite&) const = default;
};

// A password-reset ticket.
struct Reset {
  std::string token_hash;
  std::string user_id;
  int64_t created = 0;
  int64_t expires = 0;
  bool used = false;

  bool operator==(const Reset&) const = default;
};

// The account store, the `auth` member of the workspace.
struct Auth {
  std::map<std::string, std::string> passwords;  // user id -> Argon2id PHC string
  std::vector<Session> sessions;
  std::vector<Invite> invites;
  std::vector<Reset> resets;
  std::vector<oauth::OAuthClient> oauth_clients;
  std::vector<oauth::OAuthCode> oauth_codes;
  std::vector<oauth::Pending> oauth_pending;
  // The key that signs the proofs of known devices (64 hexadecimal characters), made at the
  // first sign-in; empty until then. Unlike the tokens it cannot be kept as a digest: the proofs
  // are checked by making them again.
  std::string device_key;

  // Nothing at all is held; a used or expired entry still counts.
  bool is_empty() const {
    return passwords.empty() && sessions.empty() && invites.empty() && resets.empty() &&
           oauth_clients.empty() && oauth_codes.empty() && oauth_pending.empty() && device_key.empty();
  }

  bool operator==(const Auth&) const = default;
};

}  // namespace auth
