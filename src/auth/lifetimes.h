#pragma once
// How long the account store's records live.
#include <cstdint>
#include <limits>

#include "auth/records.h"

namespace auth {

// Web and app sessions: 30 days, extended with each use.
inline constexpr int64_t kSessionSeconds = 2'592'000;
// An agent session may be refreshed for 30 days from when it was made.
inline constexpr int64_t kRefreshWindow = 2'592'000;
// Expired invitations are kept 30 days more.
inline constexpr int64_t kInviteKept = 2'592'000;

// t + d, held at the ends of the range instead of overflowing.
constexpr int64_t saturating_add(int64_t t, int64_t d) {
  if (d > 0 && t > std::numeric_limits<int64_t>::max() - d) return std::numeric_limits<int64_t>::max();
  if (d < 0 && t < std::numeric_limits<int64_t>::min() - d) return std::numeric_limits<int64_t>::min();
  return t + d;
}

// A session is kept while it is live, and an agent session with a refresh token also while it
// may still be refreshed.
constexpr bool session_kept(const Session& s, int64_t now) {
  if (now < s.expires) return true;
  return s.kind == SessionKind::mcp && s.refresh_hash.has_value() && now < saturating_add(s.created, kRefreshWindow);
}

}  // namespace auth
