// The token endpoint (authorization codes with PKCE, refresh with rotation) and revocation.
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>

#include "auth/digest.h"
#include "auth/lifetimes.h"
#include "oauth/oauth.h"
#include "util/clock.h"
#include "util/ids.h"

namespace oauth {

namespace {

// One text covers an unknown, expired or mismatched code, so the reply does not tell which check
// failed.
constexpr std::string_view kBadCode = "The code is not valid";
constexpr std::string_view kBadRefresh = "The refresh token is not valid";

// The S256 challenge of a verifier: unpadded base64url of its SHA-256.
std::string s256(std::string_view verifier) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
  // Base64 writes 4 characters for every 3 bytes begun: 32 bytes make 4 * 11 = 44, and one more
  // place holds the zero byte EVP_EncodeBlock adds. That byte is not counted in n, so out starts
  // with 44 characters and has 43 once the "=" is gone.
  unsigned char b64[4 * ((SHA256_DIGEST_LENGTH + 2) / 3) + 1];
  const int n = EVP_EncodeBlock(b64, digest, SHA256_DIGEST_LENGTH);
  std::string out(reinterpret_cast<const char*>(b64), static_cast<size_t>(n));
  while (!out.empty() && out.back() == '=') out.pop_back();
  std::replace(out.begin(), out.end(), '+', '-');
  std::replace(out.begin(), out.end(), '/', '_');
  return out;
}

bool verifier_matches(std::string_view verifier, std::string_view challenge) {
  // PKCE allows verifiers of 43 to 128 characters. A missing parameter arrives as an empty string
  // and fails on its length.
  return verifier.size() >= 43 && verifier.size() <= 128 && auth::constant_time_equal(s256(verifier), challenge);
}

hub::Reply code_grant(hub::Hub& h, const Params& params, const OAuthClient& client, int64_t now) {
  auth::Auth& store = h.workspace.auth;
  // The store keeps the hash of a code, not the code, so what was sent is hashed before the
  // search.
  const std::string digest = auth::sha256_hex(param(params, "code"));
  const auto found = std::find_if(store.oauth_codes.begin(), store.oauth_codes.end(),
                                  [&](const OAuthCode& c) { return auth::constant_time_equal(c.code_hash, digest); });
  if (found == store.oauth_codes.end()) return oauth_err(400, "invalid_grant", kBadCode);
  // A code is presented once, whatever comes of it.
  const OAuthCode code = *found;
  store.oauth_codes.erase(found);
  // The code has been erased by now, so even a refusal changed the store and has to be announced.
  auto refuse = [&h](std::string_view why) {
    h.accounts_changed();
    return oauth_err(400, "invalid_grant", why);
  };

  // The code is bound to the client, the challenge and the return address of its authorization;
  // the address must match exactly, character for character.
  const bool valid = verifier_matches(param(params, "code_verifier"), code.challenge) && now < code.expires &&
                     code.client_id == client.client_id && param(params, "redirect_uri") == code.redirect_uri;
  if (!valid) return refuse(kBadCode);
  // The account can be deleted between the authorization and this exchange.
  if (!h.workspace.user(code.user_id)) return refuse("The account no longer exists");

  const std::string access = h.workspace.create_session(code.user_id, auth::SessionKind::mcp, client.name, kAccessSeconds);
  const std::string refresh = util::new_token(32);
  const std::string access_hash = auth::sha256_hex(access);
  // create_session returns only the token, so its session is found again by hash to add the client
  // and the refresh token. Without them refresh_grant() would never match this session.
  for (auth::Session& s : store.sessions) {
    if (s.token_hash != access_hash) continue;
    s.client_id = client.client_id;
    s.refresh_hash = auth::sha256_hex(refresh);
    break;
  }
  h.accounts_changed();
  return token_reply(access, refresh, code.scope);
}

hub::Reply refresh_grant(hub::Hub& h, const Params& params, const OAuthClient& client, int64_t now) {
  const std::string digest = auth::sha256_hex(param(params, "refresh_token"));
  for (auth::Session& s : h.workspace.auth.sessions) {
    // The access token's own expiry is not tested, since renewing after it is the point of a
    // refresh. A session with no client_id never equals the client's id and is skipped.
    if (s.kind != auth::SessionKind::mcp || !s.refresh_hash || !auth::constant_time_equal(*s.refresh_hash, digest) ||
        s.client_id != client.client_id || !(now < auth::saturating_add(s.created, kRefreshSeconds)))
      continue;
    // Both tokens are replaced; the refresh window still counts from the first authorization.
    const std::string access = util::new_token(32);
    const std::string refresh = util::new_token(32);
    s.token_hash = auth::sha256_hex(access);
    // The old hash is put away before refresh_hash is overwritten below; it is what lets the
    // search at the end recognise a token used twice. The list is bounded, and the oldest hash
    // leaves first.
    s.retired_refresh.push_back(*s.refresh_hash);
    if (s.retired_refresh.size() > auth::kRetiredRefreshKept) s.retired_refresh.erase(s.retired_refresh.begin());
    s.refresh_hash = auth::sha256_hex(refresh);
    s.last_seen = now;
    s.expires = auth::saturating_add(now, kAccessSeconds);
    h.accounts_changed();
    return token_reply(access, refresh, "");
  }
  // A refresh token that was already rotated is presented again: someone else holds the
  // grant's tokens. The whole grant ends, the access token of the first use included.
  const size_t ended = std::erase_if(h.workspace.auth.sessions, [&](const auth::Session& s) {
    return s.kind == auth::SessionKind::mcp &&
           std::any_of(s.retired_refresh.begin(), s.retired_refresh.end(),
                       [&](const std::string& old) { return auth::constant_time_equal(old, digest); });
  });
  if (ended > 0) h.accounts_changed();
  return oauth_err(400, "invalid_grant", kBadRefresh);
}

}  // namespace

hub::Reply token_reply(std::string_view access_token, std::string_view refresh_token, std::string_view scope) {
  json::Value v;
  v["access_token"] = access_token;
  v["expires_in"] = kAccessSeconds;
  v["refresh_token"] = refresh_token;
  // A refresh passes an empty scope, and the field is then left out.
  if (!scope.empty()) v["scope"] = scope;
  v["token_type"] = "Bearer";
  return no_store(hub::Reply::json(200, v));
}

hub::Reply token(const hub::SharedHub& hub, const hub::Request& request) { return token(hub, request, util::now()); }

hub::Reply token(const hub::SharedHub& shared, const hub::Request& request, int64_t now) {
  const Params params = form(request);
  hub::Locked lock = shared->lock();
  hub::Hub& h = *lock;
  // Needs the lock, and comes before the grants so that their searches no longer meet expired
  // codes.
  prune(h.workspace.auth, now);
  const std::string base = public_base(h);

  const std::string resource = param(params, "resource");
  // The parameter is optional; only one that is present has to name this server.
  if (!resource.empty() && !resource_ok(base, resource)) return oauth_err(400, "invalid_target", "Unknown resource");
  const std::string client_id = param(params, "client_id");
  const auto& clients = h.workspace.auth.oauth_clients;
  const auto client = std::find_if(clients.begin(), clients.end(), [&](const OAuthClient& c) { return c.client_id == client_id; });
  if (client == clients.end()) return oauth_err(401, "invalid_client", "Unknown client");
  // A copy: the grants change the account store the client lives in.
  const OAuthClient who = *client;
  const std::string grant = param(params, "grant_type");
  if (grant == "authorization_code") return code_grant(h, params, who, now);
  if (grant == "refresh_token") return refresh_grant(h, params, who, now);
  return oauth_err(400, "unsupported_grant_type", "Use authorization_code or refresh_token");
}

hub::Reply revoke(const hub::SharedHub& shared, const hub::Request& request) {
  const Params params = form(request);
  const std::string token = param(params, "token");
  const std::string client_id = param(params, "client_id");
  if (!token.empty()) {
    const std::string digest = auth::sha256_hex(token);
    hub::Locked lock = shared->lock();
    hub::Hub& h = *lock;
    const size_t removed = std::erase_if(h.workspace.auth.sessions, [&](const auth::Session& s) {
      // Either token of a session ends all of it, so revoking the refresh token also stops the
      // access token. Given a client_id, only that client's sessions are considered.
      return s.kind == auth::SessionKind::mcp &&
             (auth::constant_time_equal(s.token_hash, digest) ||
              (s.refresh_hash && auth::constant_time_equal(*s.refresh_hash, digest))) &&
             (client_id.empty() || s.client_id == client_id);
    });
    if (removed > 0) h.accounts_changed();
  }
  // The answer is the same whether or not a session was found.
  return no_store(hub::Reply::json(200, json::Value(json::Object{})));
}

}  // namespace oauth
