#pragma once
// The team server as an OAuth 2.0 authorization server for remote AI agents: discovery
// documents, dynamic registration of public clients, the sign-in page where a person allows an
// agent, and the token and revocation endpoints. Access tokens are agent (mcp) sessions of the
// account store, so /mcp takes them like any other session.
//
// Every handler takes the hub's lock itself. The ones that read the clock have a form that is
// given the time, so that lifetimes can be driven exactly; the plain form reads `util::now`.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "auth/records.h"
#include "hub/http.h"
#include "hub/hub.h"

namespace oauth {

// How long a waiting authorization request and an issued code live.
inline constexpr int64_t kPendingSeconds = 600;
inline constexpr int64_t kCodeSeconds = 600;
// How long an access token lives from its issue or its last refresh.
inline constexpr int64_t kAccessSeconds = 3'600;
// How long after the first authorization a session may still be refreshed.
inline constexpr int64_t kRefreshSeconds = 2'592'000;
// The most clients and waiting requests kept.
inline constexpr size_t kMaxClients = 500;
inline constexpr size_t kMaxPending = 1'000;

// Request parameters in the order they were read; a lookup takes the first of a name.
using Params = std::vector<std::pair<std::string, std::string>>;
// The value of the first parameter named `name`; the empty text when there is none.
std::string param(const Params& params, std::string_view name);

// ---- router, requests and shared replies ----

// The OAuth endpoints and discovery documents; none for any other method or path.
std::optional<hub::Reply> route(const hub::SharedHub& hub, const hub::Request& request);
// Puts `route` into the hub's router, asked on a team server after the account routes.
void plug(const hub::SharedHub& hub);

// The public base address: `Hub.public_url` without trailing "/". The first form takes the lock.
std::string public_base(const hub::SharedHub& hub);
std::string public_base(const hub::Hub& h);

// The two discovery documents for a public base.
hub::Reply server_metadata(std::string_view base);
hub::Reply resource_metadata(std::string_view base);

// The parameters of a POST body: a JSON object's text members when the content type says
// JSON, otherwise form fields. The query string is never read.
Params form(const hub::Request& request);
// Form decoding of one name or value: "%XX" escapes, "+" as a space, invalid UTF-8 as U+FFFD.
std::string decode(std::string_view bytes);
// Whether a resource indicator names this server: the public base or its "/mcp", trailing
// "/" ignored.
bool resource_ok(std::string_view base, std::string_view resource);

// Adds "Cache-Control: no-store" and "Pragma: no-cache".
hub::Reply no_store(hub::Reply reply);
// {"error", "error_description"} with the caching headers.
hub::Reply oauth_err(uint16_t status, std::string_view error, std::string_view description);

// Drops expired codes and waiting requests, and agent sessions that can neither be used nor
// refreshed any more.
void prune(auth::Auth& store, int64_t now);

// ---- registration ----

// POST /oauth/register with the raw body.
hub::Reply register_client(const hub::SharedHub& hub, std::string_view body);
hub::Reply register_client(const hub::SharedHub& hub, std::string_view body, int64_t now);
// The return addresses a client may register: https anywhere, plain http only on the loopback
// host, no fragment, credentials, white space or control characters.
bool redirect_allowed(std::string_view address);

// ---- the authorization page and its answer ----

// GET /oauth/authorize.
hub::Reply authorize_page(const hub::SharedHub& hub, const hub::Request& request);
hub::Reply authorize_page(const hub::SharedHub& hub, const hub::Request& request, int64_t now);
// A PKCE S256 challenge's form: 43 to 128 of letters, digits, "-", ".", "_", "~".
bool pkce_challenge_ok(std::string_view challenge);
// POST /oauth/authorize: the person's answer. The password is checked without the lock, and
// the time of the attempt's end is read again afterwards.
hub::Reply authorize_answer(const hub::SharedHub& hub, const hub::Request& request);
hub::Reply authorize_answer(const hub::SharedHub& hub, const hub::Request& request, int64_t now);

// The redirect back to a client: the parameters and then the state, percent-encoded.
hub::Reply back_to(std::string_view address, const Params& params, const std::optional<std::string>& state);
// Percent-encoding of a parameter value: everything but letters, digits and "-._~" as %XX.
std::string enc(std::string_view text);

// ---- pages ----

// The sign-in page; `email` fills the address field, `message` is shown above the buttons.
std::string sign_in_page(std::string_view client_name, std::string_view return_address, std::string_view pending_id,
                         std::string_view email, std::string_view message);
// A page that only tells the person what went wrong.
std::string message_page(std::string_view message);
// An HTML reply with the pages' security and caching headers.
hub::Reply page(uint16_t status, std::string html);

// ---- tokens ----

// POST /oauth/token: the authorization_code and refresh_token grants.
hub::Reply token(const hub::SharedHub& hub, const hub::Request& request);
hub::Reply token(const hub::SharedHub& hub, const hub::Request& request, int64_t now);
hub::Reply token_reply(std::string_view access_token, std::string_view refresh_token, std::string_view scope);
// POST /oauth/revoke: ends the agent session either token belongs to; always 200 "{}".
hub::Reply revoke(const hub::SharedHub& hub, const hub::Request& request);

}  // namespace oauth
