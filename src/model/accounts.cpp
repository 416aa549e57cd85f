// The account store's operations on the workspace: sessions made and ended, passwords set,
// people found by address, and what can no longer be used pruned away.
#include <algorithm>
#include <optional>
#include <utility>

#include "auth/digest.h"
#include "auth/lifetimes.h"
#include "auth/password.h"
#include "model/records.h"
#include "util/clock.h"
#include "util/ids.h"
#include "util/text.h"

namespace model {

namespace {

constexpr size_t kLabelChars = 80;
constexpr size_t kTokenBytes = 32;

std::string folded_address(std::string_view address) { return util::to_lower(util::trim(address)); }

}  // namespace

std::string Workspace::create_session(std::string_view user_id, auth::SessionKind kind, std::string_view label,
                                      int64_t ttl) {
  std::string token = util::new_token(kTokenBytes);
  const int64_t now = util::now();
  auth::Session s;
  s.id = util::new_id();
  s.user_id = std::string(user_id);
  s.token_hash = auth::sha256_hex(token);
  s.kind = kind;
  s.label = util::utf8_take(label, kLabelChars);
  s.created = now;
  s.last_seen = now;
  s.expires = auth::saturating_add(now, ttl);
  // A person keeps at most kSessionsPerKind sessions of a kind: each sign-in beyond ends the one
  // used least recently, so that repeated sign-ins cannot grow the store (and its journal)
  // without end.
  size_t mine = 0;
  std::optional<size_t> stalest;
  for (size_t i = 0; i < auth.sessions.size(); ++i) {
    const auth::Session& other = auth.sessions[i];
    if (other.user_id != user_id || other.kind != kind) continue;
    ++mine;
    if (!stalest || std::pair(other.last_seen, other.created) <
                        std::pair(auth.sessions[*stalest].last_seen, auth.sessions[*stalest].created))
      stalest = i;
  }
  if (mine >= kSessionsPerKind && stalest) auth.sessions.erase(auth.sessions.begin() + static_cast<std::ptrdiff_t>(*stalest));
  auth.sessions.push_back(std::move(s));
  return token;
}

void Workspace::prune_auth(int64_t now) {
  std::erase_if(auth.sessions, [now](const auth::Session& s) { return !auth::session_kept(s, now); });
  std::erase_if(auth.invites, [now](const auth::Invite& i) { return auth::saturating_add(i.expires, auth::kInviteKept) <= now; });
  std::erase_if(auth.resets, [now](const auth::Reset& r) { return now >= r.expires || r.used; });
}

util::Status Workspace::set_password(std::string_view user_id, std::string_view password) {
  if (!user(user_id)) return util::err("No such person");
  util::Result<std::string> hash = auth::hash_password(password);
  if (!hash) return std::move(hash).take_error();
  auth.passwords[std::string(user_id)] = std::move(hash).value();
  return {};
}

const User* Workspace::user_by_email(std::string_view address) const {
  // Every address is compared, the first match kept: how long a lookup takes does not tell
  // whether, or where, an account has the address.
  const std::string wanted = folded_address(address);
  const User* found = nullptr;
  for (const User& u : users)
    if (folded_address(u.email) == wanted && !found) found = &u;
  return found;
}

void Workspace::revoke_session(std::string_view user_id, std::string_view session_id) {
  std::erase_if(auth.sessions, [&](const auth::Session& s) { return s.user_id == user_id && s.id == session_id; });
}

void Workspace::revoke_sessions_of(std::string_view user_id, std::optional<std::string_view> kept) {
  std::erase_if(auth.sessions, [&](const auth::Session& s) { return s.user_id == user_id && !(kept && s.id == *kept); });
}

}  // namespace model
