#pragma once
// Password accounts on a team server: signing in and out, changing the password, and the list
// of a person's signed-in devices. Handlers take the hub's lock themselves and never hold it
// while a password is verified.
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "hub/http.h"
#include "json/value.h"
#include "hub/hub.h"
#include "util/result.h"

namespace auth {

// A JSON body read leniently: text that is not JSON counts as null, and a field that is
// absent or not a string as the empty text.
class Body {
 public:
  explicit Body(std::string_view text);
  std::string text(std::string_view key) const;

 private:
  json::Value value_;
};

// Whether the text is an IPv4 or IPv6 address.
bool is_address(std::string_view text);

// Whether two texts name the same address, an IPv4 address written as IPv6 ("::ffff:a.b.c.d")
// included; texts that are no address match only themselves.
bool same_address(std::string_view a, std::string_view b);

// The client's network address. On a connection from one of `proxies` (a trusted proxy) it is
// the last entry of X-Forwarded-For (trimmed) when there is one; otherwise, or without such an
// entry, the socket peer; "local" when neither is known. Anyone else may write the header, so
// from anyone else it counts for nothing.
std::string client_ip(const hub::Request& request, std::span<const std::string> proxies);

// The limiter's keys of an attempt: "email:" and the trimmed, lower-cased address; "ip:" and
// the client's address.
std::array<std::string, 2> throttle_keys(std::string_view email, const hub::Request& request,
                                         std::span<const std::string> proxies);

// An address people can be reached at: an at sign not at the start, a full stop after it, at
// most 254 bytes, and no white space, control character, "<" or ">"; else "Enter a valid
// email address".
util::Status check_email(std::string_view address);

// A person's or a team's name as given: white space trimmed, control characters removed, at
// most 80 characters.
std::string clean_name(std::string_view name);

// 403 for a request that carries an agent's (mcp) session token: an agent's token reads and
// edits designs, it does not manage the account. None for every other request.
std::optional<hub::Reply> refuse_agent_token(const hub::Hub& h, const hub::Request& request);

// The signed-in person of an account route; none, with `refusal` set to the answer to give
// (403 for an agent's token, else the hub's 401), when there is none.
std::optional<model::User> account_holder(hub::Hub& h, const hub::Request& request, hub::Reply& refusal);

// 429 "Too many attempts, try again in {} min", the wait rounded up to whole minutes.
hub::Reply too_many(int64_t wait_seconds);

// The network of an address, as the sign-in queue counts failures: "net:" and an IPv4
// address's first three bytes (its /24) or an IPv6 address's first eight (its /64); empty for
// what is no address. A client that takes a new address for every guess seldom leaves its network.
std::string network_key(std::string_view ip);

// Whether a sign-in from the request's address waits with the clean ones: neither the address
// nor its network has failed a sign-in within the limiter's window.
bool clean_source(const hub::Hub& h, const hub::Request& request, int64_t now);

// A device that signed in to an account before shows it with every later sign-in, and waits
// less for a password check: the browser by the cookie kDeviceCookie that a successful sign-in
// sets (HttpOnly, SameSite=Strict, for a year), the desktop program by the "device" field of its
// sign-in, which it keeps from the answer to its last one. The proof is an HMAC of the account's
// id under the store's device key, so it cannot be made without the key nor used for another
// account. It only orders the queue: the password and every limit still apply.
inline constexpr std::string_view kDeviceCookie = "tarvo_device";
inline constexpr int64_t kDeviceCookieSeconds = 31'536'000;

// The proof for the account `user_id`; the store's device key is made first when there is
// none (a change the caller records).
std::string device_proof(Auth& store, std::string_view user_id);

// Whether `proof` is the proof of the account with the address `email`.
bool known_device(const hub::Hub& h, std::string_view email, std::string_view proof);

// The value of the request's cookie `name`; empty when it sends none.
std::string cookie(const hub::Request& request, std::string_view name);

// The Set-Cookie header that keeps `proof` in the browser; Secure when the server's public
// address is https.
hub::Header device_cookie(const hub::Hub& h, std::string_view proof);

// Sign-ins that may verify a password at the same time. A verification holds a request worker
// for tens of milliseconds, so without a cap a crowd of guesses from many addresses would take
// every worker and the server would stop answering anyone. Beyond the cap a sign-in waits for a
// slot in a fair queue: in the order they came, those from known devices first, then those
// from addresses (and networks) without recent failures, then the others. At most kSignInQueue
// wait, each at most kSignInWait; beyond either it is answered 503 before the limiter counts
// it. `set_sign_in_slots` is called once at start.
inline constexpr size_t kSignInQueue = 64;
inline constexpr std::chrono::milliseconds kSignInWait{3000};
void set_sign_in_slots(size_t slots);
// The lines of the queue, served in this order.
enum class SignInLine : uint8_t { known, clean, others };
class SignInSlot {
 public:
  // A slot, waited for up to `wait` in `line`; none when the queue is full or no slot came in
  // time.
  static std::optional<SignInSlot> take(SignInLine line = SignInLine::clean, std::chrono::milliseconds wait = kSignInWait);
  // The sign-ins waiting for a slot now.
  static size_t waiting();
  SignInSlot(SignInSlot&& other) noexcept : held_(std::exchange(other.held_, false)) {}
  SignInSlot& operator=(SignInSlot&&) = delete;
  ~SignInSlot();

 private:
  SignInSlot() : held_(true) {}
  bool held_;
};
inline constexpr std::string_view kSignInBusy = "Too many people are signing in right now; try again in a moment";

// The account routes (POST /api/login, /api/logout, /api/password; GET /api/sessions;
// DELETE /api/sessions/{id}); none for any other request.
std::optional<hub::Reply> route(const hub::SharedHub& hub, const hub::Request& request);

hub::Reply login(const hub::SharedHub& hub, const hub::Request& request);
hub::Reply change_password(const hub::SharedHub& hub, const hub::Request& request);

// Puts the account routes into the hub's router, asked first on a team server.
void plug(const hub::SharedHub& hub);

}  // namespace auth
