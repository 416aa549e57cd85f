// Resolving a bearer token to a signed-in user. Tokens are never stored: sessions hold only
// the SHA-256 digest of theirs. Using a browser or desktop session keeps it alive.
#include <algorithm>
#include <limits>

#include "auth/digest.h"
#include "model/records.h"
#include "util/clock.h"

namespace model {

namespace {

// How far ahead a web or app session's expiry slides with each use: 30 days.
constexpr int64_t kSlidingExpiry = 2'592'000;

std::optional<size_t> live_session(const auth::Auth& store, std::string_view token, int64_t now) {
  if (token.empty()) return std::nullopt;
  const std::string digest = auth::sha256_hex(token);
  for (size_t i = 0; i < store.sessions.size(); ++i) {
    const auth::Session& s = store.sessions[i];
    // A session whose expiry is this very second has already expired.
    if (s.expires > now && auth::constant_time_equal(s.token_hash, digest)) return i;
  }
  return std::nullopt;
}

}  // namespace

std::optional<size_t> Workspace::session_index(std::string_view token) const {
  if (token.empty()) return std::nullopt;
  return live_session(auth, token, util::now());
}

std::optional<std::string> Workspace::authenticate(std::string_view token, bool accept_legacy) {
  if (token.empty()) return std::nullopt;
  const int64_t now = util::now();

  if (const std::optional<size_t> i = live_session(auth, token, now)) {
    auth::Session& s = auth.sessions[*i];
    // Agent (mcp) sessions keep the lifetime their grant gave them.
    if (s.kind != auth::SessionKind::mcp) {
      const int64_t slid = util::checked_add(now, kSlidingExpiry).value_or(std::numeric_limits<int64_t>::max());
      s.expires = std::max(s.expires, slid);
    }
    s.last_seen = now;
    if (const User* u = user(s.user_id)) return u->id;
    return std::nullopt;
  }

  if (!accept_legacy) return std::nullopt;
  // Personal keys are kept as issued, so compare them in constant time; every user is looked
  // at so the time does not tell where a match stands either.
  const User* match = nullptr;
  for (const User& u : users) {
    const bool equal = auth::constant_time_equal(u.token, token);
    if (equal && !match) match = &u;
  }
  if (!match) return std::nullopt;
  // Once a person has a password account, their old key no longer signs them in.
  if (auth.passwords.count(match->id)) return std::nullopt;
  return match->id;
}

}  // namespace model
