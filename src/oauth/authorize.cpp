// The authorization request (GET /oauth/authorize) and the person's answer to it (POST).
#include <algorithm>

#include "accounts/accounts.h"
#include "auth/digest.h"
#include "auth/password.h"
#include "oauth/oauth.h"
#include "util/clock.h"
#include "util/ids.h"
#include "util/text.h"

namespace oauth {

namespace {

// Limits on the state and scope kept with a waiting request. A longer value is cut, not refused.
constexpr size_t kStateChars = 1'000;
constexpr size_t kScopeChars = 200;

// The ranges are spelled out so that the result does not depend on the locale. Both the encoder
// and the PKCE check rest on this set.
bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

// A query parameter, none when it is absent or empty.
std::optional<std::string> given(const hub::Request& request, std::string_view name) {
  std::optional<std::string> v = request.query(name);
  if (v && v->empty()) return std::nullopt;
  return v;
}

const OAuthClient* find_client(const auth::Auth& store, std::string_view client_id) {
  // The result points into the store's own list, so it is good only while the lock is held and the
  // list is unchanged.
  for (const OAuthClient& c : store.oauth_clients)
    if (c.client_id == client_id) return &c;
  return nullptr;
}

// Removes the waiting request with that id; false when there is none.
bool take_pending(auth::Auth& store, std::string_view id) {
  return std::erase_if(store.oauth_pending, [id](const Pending& p) { return p.id == id; }) > 0;
}

// Keeps at most kMaxPending - 1 waiting requests, dropping those that run out first.
void make_room(std::vector<Pending>& pending) {
  // Leaves space for the one request the caller is about to add. With a limit of 1000 and 1000
  // waiting, 1000 - 999 = 1 is dropped and the push brings the list back to 1000.
  if (pending.size() < kMaxPending) return;
  std::stable_sort(pending.begin(), pending.end(), [](const Pending& a, const Pending& b) { return a.expires < b.expires; });
  pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(pending.size() - (kMaxPending - 1)));
}

}  // namespace

std::string enc(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    // A plain char may be negative, and shifting it would index outside the digit table. As
    // unsigned, byte 0xC3 splits into 12 and 3 and becomes "%C3".
    const auto c = static_cast<unsigned char>(ch);
    if (unreserved(c)) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xf];
    }
  }
  return out;
}

hub::Reply back_to(std::string_view address, const Params& params, const std::optional<std::string>& state) {
  std::vector<std::string> parts;
  // Only values are encoded. Names go out as they stand, so callers must pass names that need no
  // encoding.
  for (const auto& [name, value] : params) parts.push_back(name + "=" + enc(value));
  if (state) parts.push_back("state=" + enc(*state));
  std::string location(address);
  // A registered address may already carry a query, which is then continued with "&" rather than
  // begun a second time.
  location += address.find('?') != std::string_view::npos ? '&' : '?';
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) location += '&';
    location += parts[i];
  }
  hub::Reply reply;
  reply.status = 302;
  reply.content_type = "text/plain";
  reply.headers.emplace_back("Location", std::move(location));
  // The location can hold an authorization code, so the redirect must not be kept in a cache.
  return no_store(std::move(reply));
}

bool pkce_challenge_ok(std::string_view challenge) {
  if (challenge.size() < 43 || challenge.size() > 128) return false;
  return std::all_of(challenge.begin(), challenge.end(), [](char c) { return unreserved(static_cast<unsigned char>(c)); });
}

hub::Reply authorize_page(const hub::SharedHub& hub, const hub::Request& request) {
  return authorize_page(hub, request, util::now());
}

hub::Reply authorize_page(const hub::SharedHub& shared, const hub::Request& request, int64_t now) {
  const std::string client_id = request.query("client_id").value_or("");
  hub::Locked lock = shared->lock();
  hub::Hub& h = *lock;
  auth::Auth& store = h.workspace.auth;
  // Pruning first means that expired requests do not take up places when room is made further
  // down.
  prune(store, now);
  const std::string base = public_base(h);

  const OAuthClient* client = find_client(store, client_id);
  // Until the return address is settled, errors are shown as a page; the later ones are sent to
  // the client by redirect.
  if (!client) return page(400, message_page("This app is not registered"));

  // Nothing is sent to an address before it is known to be one the client registered.
  std::string address;
  if (const std::optional<std::string> asked = given(request, "redirect_uri")) {
    const auto& uris = client->redirect_uris;
    // The match is by exact text, so even an extra "/" at the end makes the address unknown.
    // Without the parameter, a client with a single registered address gets that one; with
    // several, the address stays empty and the request is refused.
    if (std::find(uris.begin(), uris.end(), *asked) != uris.end()) address = *asked;
  } else if (client->redirect_uris.size() == 1) {
    address = client->redirect_uris.front();
  }
  if (address.empty()) return page(400, message_page("Unknown return address"));

  std::optional<std::string> state = given(request, "state");
  if (state) state = util::utf8_take(*state, kStateChars);

  // An absent parameter compares unequal to the text, so leaving it out is refused like a wrong
  // value. The same holds for the challenge method below.
  if (request.query("response_type") != "code")
    return back_to(address, {{"error", "unsupported_response_type"}, {"error_description", "Only response_type=code"}},
                   state);
  const std::string challenge = request.query("code_challenge").value_or("");
  if (request.query("code_challenge_method") != "S256" || !pkce_challenge_ok(challenge))
    return back_to(address,
                   {{"error", "invalid_request"},
                    {"error_description", "PKCE with code_challenge_method=S256 is required"}},
                   state);
  const std::optional<std::string> resource = given(request, "resource");
  if (resource && !resource_ok(base, *resource))
    return back_to(address, {{"error", "invalid_target"}, {"error_description", "Unknown resource"}}, state);

  Pending pending;
  pending.id = util::new_token(32);
  pending.client_id = client->client_id;
  pending.redirect_uri = address;
  pending.state = state;
  pending.challenge = challenge;
  pending.scope = util::utf8_take(request.query("scope").value_or(""), kScopeChars);
  pending.resource = resource;
  pending.expires = now + kPendingSeconds;
  const std::string name = client->name;
  // Copied before the record is moved into the list, because the page still needs the id.
  const std::string id = pending.id;
  make_room(store.oauth_pending);
  store.oauth_pending.push_back(std::move(pending));
  h.accounts_changed();
  return page(200, sign_in_page(name, address, id, "", ""));
}

hub::Reply authorize_answer(const hub::SharedHub& hub, const hub::Request& request) {
  return authorize_answer(hub, request, util::now());
}

hub::Reply authorize_answer(const hub::SharedHub& shared, const hub::Request& request, int64_t now) {
  const Params params = form(request);
  const std::string pending_id = param(params, "pending");
  const std::string email = param(params, "email");
  const std::string password = param(params, "password");
  // Consent must be explicit: a form with neither button counts as a refusal, and "deny" wins if
  // both are present.
  const bool refused = !param(params, "deny").empty() || param(params, "approve").empty();

  // These copies carry what is needed past the end of the locked block. Once the lock is released,
  // other requests may change or remove the stored records.
  Pending pending;
  std::string client_name;
  std::vector<std::string> proxies;
  // A browser that signed in to the account before waits less for a password check.
  auth::SignInLine line = auth::SignInLine::clean;
  {
    hub::Locked lock = shared->lock();
    hub::Hub& h = *lock;
    auth::Auth& store = h.workspace.auth;
    prune(store, now);
    // An empty id is ruled out explicitly, so a form without the field finds nothing.
    const auto found = std::find_if(store.oauth_pending.begin(), store.oauth_pending.end(),
                                    [&](const Pending& p) { return !pending_id.empty() && p.id == pending_id; });
    if (found == store.oauth_pending.end()) return page(400, message_page("This sign-in has expired"));
    pending = *found;
    const OAuthClient* client = find_client(store, pending.client_id);
    if (!client) {
      store.oauth_pending.erase(found);
      h.accounts_changed();
      return page(400, message_page("This app is not registered"));
    }
    // Handled before any password work, so declining needs no sign-in. The request is used up and
    // the client is told.
    if (refused) {
      store.oauth_pending.erase(found);
      h.accounts_changed();
      return back_to(pending.redirect_uri, {{"error", "access_denied"}, {"error_description", "The person declined"}},
                     pending.state);
    }
    client_name = client->name;
    proxies = h.trusted_proxies;
    if (auth::known_device(h, email, auth::cookie(request, auth::kDeviceCookie))) line = auth::SignInLine::known;
  }

  // As at the sign-in route: a password check waits for a free slot of its own, or the person
  // is asked to try again, before the limiter counts anything.
  const std::optional<auth::SignInSlot> slot = auth::SignInSlot::take(line);
  // The slot is held until this function returns, which covers the whole password check. When none
  // is free, the waiting request stays, so the same form can be sent again.
  if (!slot)
    return page(503, sign_in_page(client_name, pending.redirect_uri, pending.id, email, std::string(auth::kSignInBusy)));

  const std::array<std::string, 2> keys = auth::throttle_keys(email, request, proxies);
  std::optional<std::string> user_id;
  std::optional<std::string> stored;
  {
    hub::Locked lock = shared->lock();
    hub::Hub& h = *lock;
    // An admitted attempt must be closed with finish on the same keys. For that reason nothing
    // returns between this admission and that call.
    const auth::Throttle::Admission admission = h.throttle.begin(keys, now);
    if (!admission.admitted) {
      // Rounds up to whole minutes: a wait of 60 gives (60 + 59) / 60 = 1, and 61 gives 2, so the
      // person is not told to come back too early.
      const std::string message =
          "Too many attempts, try again in " + std::to_string((admission.wait + 59) / 60) + " min";
      return page(429, sign_in_page(client_name, pending.redirect_uri, pending.id, email, message));
    }
    // An unknown email, or an account without a password, leaves the stored hash empty. Both still
    // go through the check and end in the same message as a wrong password, so the reply does not
    // tell which it was.
    if (const model::User* person = h.workspace.user_by_email(email)) {
      user_id = person->id;
      if (auto p = h.workspace.auth.passwords.find(person->id); p != h.workspace.auth.passwords.end()) stored = p->second;
    }
  }

  // The Argon2 work, with the hub free for everyone else.
  const bool verified = auth::verify_password(stored, password);

  hub::Locked lock = shared->lock();
  hub::Hub& h = *lock;
  // Waiting and hashing take time, so the clock is read again; the code's lifetime counts from
  // here and not from the request's arrival.
  const int64_t t = util::now();
  const bool success = verified && user_id.has_value();
  h.throttle.finish(keys, t, success);
  // The waiting request is left in place, so the person can try again from the returned form until
  // it expires.
  if (!success) return page(200, sign_in_page(client_name, pending.redirect_uri, pending.id, email, "Wrong email or password"));

  // Looked up afresh: of two answers that ran at once, only one finds the request.
  auth::Auth& store = h.workspace.auth;
  // The request may also have expired or been pushed out while the password was checked. No code
  // is issued then, even though the password was right.
  if (!take_pending(store, pending.id)) return page(400, message_page("This sign-in has expired"));
  const std::string code = util::new_token(32);
  // Only the hash of the code is stored; the code itself leaves in the redirect. The client,
  // return address and challenge are kept with it, tying the code to the request it answers.
  store.oauth_codes.push_back(OAuthCode{auth::sha256_hex(code), pending.client_id, *user_id, pending.redirect_uri,
                                        pending.challenge, pending.scope, t + kCodeSeconds});
  // The browser is a known device of the account from now on, as after the sign-in page.
  const std::string proof = auth::device_proof(store, *user_id);
  h.accounts_changed();
  hub::Reply reply = back_to(pending.redirect_uri, {{"code", code}}, pending.state);
  reply.headers.push_back(auth::device_cookie(h, proof));
  return reply;
}

}  // namespace oauth
