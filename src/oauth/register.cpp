// Dynamic client registration: public clients only, identified by their id and the return
// addresses they register.
#include <algorithm>
#include <unordered_set>

#include "json/parse.h"
#include "oauth/oauth.h"
#include "util/clock.h"
#include "util/ids.h"
#include "util/text.h"

namespace oauth {

namespace {

constexpr size_t kMaxAddressBytes = 500;
constexpr size_t kMaxAddresses = 10;
constexpr size_t kNameChars = 80;
constexpr std::string_view kDefaultName = "MCP client";

bool is_control(char32_t c) { return c <= 0x1f || (c >= 0x7f && c <= 0x9f); }

// The port after a ":": one or more ASCII digits worth at most 65,535.
bool port_ok(std::string_view port) {
  if (port.empty()) return false;
  uint32_t value = 0;
  for (char c : port) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint32_t>(c - '0');
    // Checked after each digit, so value is at most 65,535 before the next multiplication and
    // cannot overflow however long the text is. For "65536" the value is 6553 after four digits
    // and 65536 after the fifth, which is refused.
    if (value > 65'535) return false;
  }
  return true;
}

// The client's display name: trimmed, at most 80 characters, a default when there is none.
std::string client_name(const json::Value& body) {
  const json::Value* v = body.find("client_name");
  const json::String* s = v ? v->as_string() : nullptr;
  const std::string_view trimmed = s ? util::trim(*s) : std::string_view();
  if (trimmed.empty()) return std::string(kDefaultName);
  return util::utf8_take(trimmed, kNameChars);
}

json::Value text_list(const std::vector<std::string>& items) {
  json::Value list = json::Value(json::Array{});
  for (const std::string& s : items) list.push_back(s);
  return list;
}

// Removes the oldest clients no session holds until a new one fits; false when it still does
// not. Those removed stay removed either way.
bool make_room(auth::Auth& store) {
  if (store.oauth_clients.size() < kMaxClients) return true;
  std::unordered_set<std::string> held;
  for (const auth::Session& s : store.sessions)
    if (s.client_id) held.insert(*s.client_id);
  std::vector<const OAuthClient*> free;
  for (const OAuthClient& c : store.oauth_clients)
    if (!held.contains(c.client_id)) free.push_back(&c);
  // Ties on the creation time are settled by id, so the choice of who goes does not depend on the
  // order std::sort leaves equal elements in.
  std::sort(free.begin(), free.end(), [](const OAuthClient* a, const OAuthClient* b) {
    return a->created != b->created ? a->created < b->created : a->client_id < b->client_id;
  });
  // One place is kept for the client about to be added: a list of exactly kMaxClients has an
  // excess of 1, one that is 3 over has 4. The early return above keeps the subtraction from going
  // below zero.
  const size_t excess = store.oauth_clients.size() - (kMaxClients - 1);
  free.resize(std::min(free.size(), excess));
  // The ids are copied because erasing moves clients around in the list, and the pointers in free
  // could then refer to the wrong ones.
  std::unordered_set<std::string> gone;
  for (const OAuthClient* c : free) gone.insert(c->client_id);
  std::erase_if(store.oauth_clients, [&gone](const OAuthClient& c) { return gone.contains(c.client_id); });
  return store.oauth_clients.size() <= kMaxClients - 1;
}

}  // namespace

bool redirect_allowed(std::string_view address) {
  if (address.size() > kMaxAddressBytes || address.find('#') != std::string_view::npos) return false;
  // utf8_next moves i past the character it reads, so the loop has no step of its own.
  for (size_t i = 0; i < address.size();) {
    const char32_t c = util::utf8_next(address, i);
    if (util::is_white_space(c) || is_control(c)) return false;
  }
  constexpr std::string_view kHttps = "https://";
  constexpr std::string_view kHttp = "http://";
  const bool https = address.starts_with(kHttps);
  if (!https && !address.starts_with(kHttp)) return false;
  std::string_view authority = address.substr(https ? kHttps.size() : kHttp.size());
  authority = authority.substr(0, authority.find_first_of("/?"));
  if (authority.empty() || authority.find_first_of("@\\") != std::string_view::npos) return false;

  std::string_view host = authority;
  // The last colon decides. In "[::1]:8080" it follows the bracket and leaves the host "[::1]"; in
  // "[::1]" it lies inside, so the whole text is the host.
  const size_t colon = authority.rfind(':');
  if (colon != std::string_view::npos) {
    const std::string_view before = authority.substr(0, colon);
    // A colon inside the brackets of an IPv6 address separates no port.
    const bool inside_brackets = before.starts_with('[') && !before.ends_with(']');
    if (!inside_brackets) {
      if (!port_ok(authority.substr(colon + 1))) return false;
      host = before;
    }
  }
  if (host.empty()) return false;
  if (https) return true;
  // Plain http is only for this machine, and the whole host must be equal: a longer name that
  // begins with "localhost" does not pass.
  const std::string lower = util::ascii_lower(host);
  return lower == "localhost" || lower == "127.0.0.1" || lower == "[::1]";
}

hub::Reply register_client(const hub::SharedHub& hub, std::string_view body) {
  return register_client(hub, body, util::now());
}

hub::Reply register_client(const hub::SharedHub& shared, std::string_view body, int64_t now) {
  json::Value request;
  if (util::Result<json::Value> parsed = json::parse(body)) request = std::move(parsed).value();
  const json::Value* uris = request.find("redirect_uris");
  const json::Array* list = uris ? uris->as_array() : nullptr;
  if (!list || list->empty() || list->size() > kMaxAddresses)
    return oauth_err(400, "invalid_redirect_uri", "redirect_uris is needed");
  std::vector<std::string> addresses;
  for (const json::Value& v : *list)
    if (const json::String* s = v.as_string()) addresses.push_back(*s);
  // Entries that were not strings have been skipped, so the list can be empty here, and all_of is
  // true for an empty list. One refused address refuses the whole request.
  if (addresses.empty() || !std::all_of(addresses.begin(), addresses.end(), [](const std::string& a) { return redirect_allowed(a); }))
    return oauth_err(400, "invalid_redirect_uri", "Only http://localhost, http://127.0.0.1 or https:// addresses");
  if (const json::Value* method = request.find("token_endpoint_auth_method")) {
    const json::String* s = method->as_string();
    if (s && *s != "none")
      return oauth_err(400, "invalid_client_metadata", "Only public clients (token_endpoint_auth_method none)");
  }

  // Built before the lock is taken, which keeps this work out of the time the hub is held. The
  // addresses are moved from here, so their checks have to come first.
  OAuthClient client{util::new_token(16), client_name(request), std::move(addresses), now};

  hub::Locked lock = shared->lock();
  hub::Hub& h = *lock;
  auth::Auth& store = h.workspace.auth;
  // make_room can remove clients and still fail; comparing the sizes tells whether that change has
  // to be announced before the refusal.
  const size_t before = store.oauth_clients.size();
  if (!make_room(store)) {
    if (store.oauth_clients.size() != before) h.accounts_changed();
    return oauth_err(503, "temporarily_unavailable", "Too many clients registered");
  }
  json::Value v;
  // The reply is filled from client before the record is moved into the store, since its strings
  // cannot be relied on after the move.
  v["client_id"] = client.client_id;
  v["client_id_issued_at"] = now;
  v["client_name"] = client.name;
  v["grant_types"] = text_list({"authorization_code", "refresh_token"});
  v["redirect_uris"] = text_list(client.redirect_uris);
  v["response_types"] = text_list({"code"});
  v["token_endpoint_auth_method"] = "none";
  store.oauth_clients.push_back(std::move(client));
  h.accounts_changed();
  return no_store(hub::Reply::json(201, v));
}

}  // namespace oauth
