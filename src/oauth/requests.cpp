// The OAuth router, the discovery documents, reading parameters and the shared replies.
#include <algorithm>

#include "auth/lifetimes.h"
#include "hub/router.h"
#include "json/parse.h"
#include "oauth/oauth.h"
#include "util/text.h"

namespace oauth {

// The first pair wins when a name is repeated. A parameter that is absent gives the same empty
// string as one sent empty, so callers treat both alike.
std::string param(const Params& params, std::string_view name) {
  for (const auto& [key, value] : params)
    if (key == name) return value;
  return {};
}

std::string public_base(const hub::Hub& h) {
  std::string_view base = h.public_url;
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  return std::string(base);
}

// Takes the lock itself and holds it until the copy is made. Code that already has the lock, such
// as token(), uses the overload above.
std::string public_base(const hub::SharedHub& hub) { return public_base(*hub->lock()); }

namespace {

json::Value texts(std::initializer_list<std::string_view> items) {
  json::Value list = json::Value(json::Array{});
  for (std::string_view s : items) list.push_back(s);
  return list;
}

}  // namespace

// The paths written here have to agree with those route() answers, and S256 with the challenge the
// token endpoint computes. The base must come without a trailing slash, which public_base() sees
// to; otherwise the joined addresses would hold two in a row.
hub::Reply server_metadata(std::string_view base) {
  const std::string b(base);
  json::Value v;
  v["authorization_endpoint"] = b + "/oauth/authorize";
  v["code_challenge_methods_supported"] = texts({"S256"});
  v["grant_types_supported"] = texts({"authorization_code", "refresh_token"});
  v["issuer"] = b;
  v["registration_endpoint"] = b + "/oauth/register";
  v["response_types_supported"] = texts({"code"});
  v["revocation_endpoint"] = b + "/oauth/revoke";
  v["revocation_endpoint_auth_methods_supported"] = texts({"none"});
  v["token_endpoint"] = b + "/oauth/token";
  v["token_endpoint_auth_methods_supported"] = texts({"none"});
  return hub::Reply::json(200, v);
}

hub::Reply resource_metadata(std::string_view base) {
  const std::string b(base);
  json::Value v;
  v["authorization_servers"] = texts({b});
  v["bearer_methods_supported"] = texts({"header"});
  v["resource"] = b + "/mcp";
  v["resource_name"] = "Tarvo Canvas";
  return hub::Reply::json(200, v);
}

std::string decode(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    // Both digits must be there, so "%4" at the end and "%zz" are kept as they stand. "%41" gives
    // 4 * 16 + 1 = 65, the letter A.
    if (c == '%' && i + 2 < bytes.size() && util::hex_digit(bytes[i + 1]) >= 0 && util::hex_digit(bytes[i + 2]) >= 0) {
      out += static_cast<char>(util::hex_digit(bytes[i + 1]) * 16 + util::hex_digit(bytes[i + 2]));
      i += 2;
    } else if (c == '+') {
      out += ' ';
    } else {
      out += c;
    }
  }
  // Cleaned after decoding, because escapes can spell bytes that are not valid UTF-8 even when the
  // input was.
  return util::utf8_sanitize(out);
}

Params form(const hub::Request& request) {
  Params params;
  const std::optional<std::string> type = request.header("content-type");
  if (type && type->find("json") != std::string::npos) {
    util::Result<json::Object> parsed = json::parse_fields(request.body);
    // Broken JSON yields no parameters, the same as an empty body.
    if (!parsed) return params;
    for (const auto& [key, value] : *parsed)
      if (const json::String* s = value.as_string()) params.emplace_back(key, *s);
    return params;
  }
  const std::string body = util::utf8_sanitize(request.body);
  for (std::string_view piece : util::split(body, '&')) {
    if (piece.empty()) continue;
    // Cut at the first "=" and before decoding: "a=b=c" gives the value "b=c", and an escaped "&"
    // or "=" stays part of its name or value.
    const size_t eq = piece.find('=');
    if (eq == std::string_view::npos) {
      params.emplace_back(decode(piece), std::string());
    } else {
      params.emplace_back(decode(piece.substr(0, eq)), decode(piece.substr(eq + 1)));
    }
  }
  return params;
}

bool resource_ok(std::string_view base, std::string_view resource) {
  while (!resource.empty() && resource.back() == '/') resource.remove_suffix(1);
  // Only the resource has its slashes trimmed, so base has to come without one.
  return resource == base || resource == std::string(base) + "/mcp";
}

hub::Reply no_store(hub::Reply reply) {
  reply.headers.emplace_back("Cache-Control", "no-store");
  reply.headers.emplace_back("Pragma", "no-cache");
  return reply;
}

hub::Reply oauth_err(uint16_t status, std::string_view error, std::string_view description) {
  json::Value v;
  v["error"] = error;
  v["error_description"] = description;
  return no_store(hub::Reply::json(status, v));
}

void prune(auth::Auth& store, int64_t now) {
  std::erase_if(store.oauth_codes, [now](const OAuthCode& c) { return !(now < c.expires); });
  std::erase_if(store.oauth_pending, [now](const Pending& p) { return !(now < p.expires); });
  // A session goes only when its access token has expired and its refresh window has passed too,
  // since until then it can still be renewed. Sessions without a refresh token are left alone
  // here.
  std::erase_if(store.sessions, [now](const auth::Session& s) {
    return s.kind == auth::SessionKind::mcp && s.refresh_hash && s.expires <= now &&
           auth::saturating_add(s.created, kRefreshSeconds) <= now;
  });
}

std::optional<hub::Reply> route(const hub::SharedHub& hub, const hub::Request& request) {
  const std::vector<std::string_view> seg = hub::segments_of(request.url);
  const std::string& method = request.method;
  // Both documents answer with or without a final "mcp" segment. seg[2] is read only when the size
  // is not 2, and so is 3 at that point.
  if (method == "GET" && (seg.size() == 2 || seg.size() == 3) && seg[0] == ".well-known" &&
      (seg.size() == 2 || seg[2] == "mcp")) {
    if (seg[1] == "oauth-authorization-server") return server_metadata(public_base(hub));
    if (seg[1] == "oauth-protected-resource") return resource_metadata(public_base(hub));
    return std::nullopt;
  }
  // Past this line there are exactly two segments, so seg[1] can be read. A result of nullopt
  // means that this router has no answer for the request.
  if (seg.size() != 2 || seg[0] != "oauth") return std::nullopt;
  if (method == "GET" && seg[1] == "authorize") return authorize_page(hub, request);
  if (method != "POST") return std::nullopt;
  if (seg[1] == "authorize") return authorize_answer(hub, request);
  if (seg[1] == "register") return register_client(hub, request.body);
  if (seg[1] == "token") return token(hub, request);
  if (seg[1] == "revoke") return revoke(hub, request);
  return std::nullopt;
}

void plug(const hub::SharedHub& hub) { hub::plug(hub, route, hub::PlugMode::team_server); }

}  // namespace oauth
