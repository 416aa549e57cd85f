/*
 * Serves the account requests under /api: signing in and out, changing the password, listing and
 * ending sessions. route picks the handler; the short ones run wholly under the hub's lock, while
 * login and change_password take the lock, copy what they need, let go for the slow password check
 * and lock again to store the result. A sign-in first waits for one of a few slots in a
 * process-wide queue with its own mutex, in a line chosen by how its device and address have
 * behaved. After the slot, the throttle admits the attempt and is told its outcome under the same
 * keys. Changes to sessions or passwords are followed by accounts_changed.
 */
#include "accounts/accounts.h"

#include <arpa/inet.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

#include "auth/digest.h"
#include "auth/lifetimes.h"
#include "auth/password.h"
#include "hub/http.h"
#include "hub/router.h"
#include "json/parse.h"
#include "util/clock.h"
#include "util/ids.h"
#include "util/text.h"

namespace auth {

// A body that does not parse is not reported here: its fields simply read as empty, and the
// handlers answer as they would to empty input.
Body::Body(std::string_view text) {
  // Only the plain fields are kept: a body never costs more than a few times its size.
  if (auto parsed = json::parse_fields(text)) value_ = json::Value(std::move(parsed).value());
}

// A missing key and a value that is not a string both give "", so callers can't tell them from an
// empty field.
std::string Body::text(std::string_view key) const {
  const json::Value* v = value_.find(key);
  const json::String* s = v ? v->as_string() : nullptr;
  return s ? s->str() : std::string();
}

// Refuses only a token that belongs to an mcp session. No token, or one without a session, passes
// here and is left to the check that follows.
std::optional<hub::Reply> refuse_agent_token(const hub::Hub& h, const hub::Request& request) {
  const std::optional<std::string> token = request.bearer();
  if (!token) return std::nullopt;
  const std::optional<size_t> i = h.workspace.session_index(*token);
  if (i && h.workspace.auth.sessions[*i].kind == SessionKind::mcp)
    return hub::Reply::err(403, "An agent's token can't manage the account");
  return std::nullopt;
}

// Gives the signed-in person, or nothing with the answer to send placed in refusal; refusal is
// untouched on success. The agent check comes first, so an agent's token gets the 403 even if
// authed would accept it. The person is a copy and outlives the hub's lock.
std::optional<model::User> account_holder(hub::Hub& h, const hub::Request& request, hub::Reply& refusal) {
  if (auto refused = refuse_agent_token(h, request)) {
    refusal = *std::move(refused);
    return std::nullopt;
  }
  std::optional<model::User> person = h.authed(request);
  if (!person) refusal = h.unauthorized(request);
  return person;
}

namespace {

hub::Reply ok() {
  json::Value v;
  v["ok"] = true;
  return hub::Reply::json(200, v);
}

// Answers ok even without a token or for a session already gone, so signing out twice does no
// harm. The change is announced only when a session was really removed.
hub::Reply logout(hub::Hub& h, const hub::Request& request) {
  if (const std::optional<std::string> token = request.bearer()) {
    if (const std::optional<size_t> i = h.workspace.session_index(*token)) {
      h.workspace.auth.sessions.erase(h.workspace.auth.sessions.begin() + static_cast<std::ptrdiff_t>(*i));
      h.accounts_changed();
    }
  }
  return ok();
}

hub::Reply list_sessions(hub::Hub& h, const hub::Request& request) {
  hub::Reply refusal;
  const std::optional<model::User> person = account_holder(h, request, refusal);
  if (!person) return refusal;
  std::optional<std::string> current;
  if (const std::optional<std::string> token = request.bearer())
    if (const std::optional<size_t> i = h.workspace.session_index(*token)) current = h.workspace.auth.sessions[*i].id;
  const int64_t now = util::now();
  json::Value list = json::Value(json::Array{});
  for (const Session& s : h.workspace.auth.sessions) {
    // Sessions that have run out may still be stored, since login is what prunes them here, so
    // they are left out by the same clock reading for the whole list.
    if (s.user_id != person->id || !session_kept(s, now)) continue;
    json::Value v;
    v["created"] = s.created;
    // With no current session the optional is empty and compares unequal to every id, so no entry
    // is marked.
    v["current"] = current == s.id;
    v["id"] = s.id;
    v["kind"] = variant_name(s.kind);
    v["label"] = s.label;
    v["last_seen"] = s.last_seen;
    list.push_back(std::move(v));
  }
  json::Value out;
  out["sessions"] = std::move(list);
  return hub::Reply::json(200, out);
}

hub::Reply end_session(hub::Hub& h, const hub::Request& request, std::string_view id) {
  hub::Reply refusal;
  const std::optional<model::User> person = account_holder(h, request, refusal);
  if (!person) return refusal;
  // The number of sessions before and after tells whether revoke_session removed anything. The
  // person's own id goes with the call, to keep the request to their own sessions.
  const size_t before = h.workspace.auth.sessions.size();
  h.workspace.revoke_session(person->id, id);
  if (h.workspace.auth.sessions.size() == before) return hub::Reply::err(404, "No such session");
  h.accounts_changed();
  return ok();
}

}  // namespace

namespace {

// The 16 bytes of an IPv4 or IPv6 address, an IPv4 one as IPv6 writes it ("::ffff:a.b.c.d").
std::optional<std::array<unsigned char, 16>> address_bytes(std::string_view text) {
  const std::string copy(text);
  std::array<unsigned char, 16> bytes{};
  if (inet_pton(AF_INET6, copy.c_str(), bytes.data()) == 1) return bytes;
  // The other bytes are still zero, so the two 0xff bytes and the four IPv4 bytes from index 12
  // make the mapped form, comparable with a real IPv6 address.
  bytes[10] = bytes[11] = 0xff;
  if (inet_pton(AF_INET, copy.c_str(), bytes.data() + 12) == 1) return bytes;
  return std::nullopt;
}

}  // namespace

bool is_address(std::string_view text) { return address_bytes(text).has_value(); }

// Compares by bytes, so different spellings of one IPv6 address match, as do an IPv4 address and
// its mapped form. If either text is not an address, the texts themselves must be equal.
bool same_address(std::string_view a, std::string_view b) {
  const auto x = address_bytes(a);
  const auto y = address_bytes(b);
  return x && y ? *x == *y : a == b;
}

// X-Forwarded-For counts only when the direct peer is a listed proxy; from others it is a claim
// the client could write itself.
std::string client_ip(const hub::Request& request, std::span<const std::string> proxies) {
  const bool from_proxy = !request.peer.empty() && std::any_of(proxies.begin(), proxies.end(), [&](const std::string& p) {
    return same_address(p, request.peer);
  });
  if (from_proxy) {
    if (const std::optional<std::string> forwarded = request.header("X-Forwarded-For")) {
      // Only the last entry is used, being the one the nearest proxy adds: "a, b" gives "b".
      // Without a comma the whole value is taken, and an empty last entry falls back to the peer.
      const size_t comma = forwarded->rfind(',');
      const std::string_view last =
          util::trim(std::string_view(*forwarded).substr(comma == std::string::npos ? 0 : comma + 1));
      if (!last.empty()) return std::string(last);
    }
  }
  return request.peer.empty() ? "local" : request.peer;
}

// Case and outer spaces are removed so that spellings of one email share a count. clean_source
// builds the same "ip:" key, so the two must change together.
std::array<std::string, 2> throttle_keys(std::string_view email, const hub::Request& request,
                                         std::span<const std::string> proxies) {
  return {"email:" + util::to_lower(util::trim(email)), "ip:" + client_ip(request, proxies)};
}

namespace {

bool is_control(char32_t c) { return c <= 0x1f || (c >= 0x7f && c <= 0x9f); }

}  // namespace

util::Status check_email(std::string_view address) {
  const size_t at = address.find('@');
  bool ok = at != std::string_view::npos && at > 0 && address.find('.', at + 1) != std::string_view::npos &&
            address.size() <= 254;
  for (size_t i = 0; ok && i < address.size();) {
    const char32_t c = util::utf8_next(address, i);
    ok = !util::is_white_space(c) && !is_control(c) && c != '<' && c != '>';
  }
  if (!ok) return util::err("Enter a valid email address");
  return {};
}

std::string clean_name(std::string_view name) {
  const std::string_view trimmed = util::trim(name);
  std::string kept;
  for (size_t i = 0; i < trimmed.size();) {
    const char32_t c = util::utf8_next(trimmed, i);
    if (!is_control(c)) util::utf8_append(kept, c);
  }
  // The cut comes after control characters are dropped, so they don't use up the 80.
  return util::utf8_take(kept, 80);
}

hub::Reply too_many(int64_t wait_seconds) {
  // Rounds up to whole minutes: 60 seconds give (60 + 59) / 60 = 1, and 61 give 2.
  return hub::Reply::err(429, "Too many attempts, try again in " + std::to_string((wait_seconds + 59) / 60) + " min");
}

namespace {

// The slots and the sign-ins waiting for one, by ticket in the order they came, a line for
// each SignInLine.
struct SignInQueue {
  // Guards every field below; the methods here don't lock, so their callers must hold it.
  std::mutex mutex;
  std::condition_variable freed;
  size_t slots = 4;
  size_t used = 0;
  uint64_t next = 0;
  std::array<std::deque<uint64_t>, 3> lines;

  // Whether nobody waits in `line` or the lines served before it.
  bool empty_up_to(size_t line) const {
    for (size_t i = 0; i <= line; ++i)
      if (!lines[i].empty()) return false;
    return true;
  }
  size_t waiting() const { return lines[0].size() + lines[1].size() + lines[2].size(); }
  // Whether the sign-in with `ticket` goes next: a slot is free and nobody waits ahead of it.
  bool turn(uint64_t ticket, size_t line) const {
    return used < slots && (line == 0 || empty_up_to(line - 1)) && lines[line].front() == ticket;
  }
};

SignInQueue& sign_in_queue() {
  static SignInQueue q;
  return q;
}

}  // namespace

void set_sign_in_slots(size_t slots) {
  SignInQueue& q = sign_in_queue();
  std::lock_guard lock(q.mutex);
  // At least one slot stays, or every sign-in would wait out its time and fail. Lowering the
  // number below those in use takes none away: new ones wait until enough are given back.
  q.slots = std::max<size_t>(1, slots);
}

std::optional<SignInSlot> SignInSlot::take(SignInLine line, std::chrono::milliseconds wait) {
  SignInQueue& q = sign_in_queue();
  const size_t mine = static_cast<size_t>(line);
  std::unique_lock lock(q.mutex);
  if (q.used < q.slots && q.empty_up_to(mine)) {
    ++q.used;
    return SignInSlot();
  }
  // The limit counts all three lines together, and a full queue refuses at once instead of
  // waiting.
  if (q.waiting() >= kSignInQueue) return std::nullopt;
  const uint64_t ticket = q.next++;
  std::deque<uint64_t>& waiting = q.lines[mine];
  waiting.push_back(ticket);
  // The wait gives up the request worker's place, so that waiting sign-ins never keep other
  // requests from being served.
  bool got = false;
  hub::wait_aside([&] {
    // The wait releases the queue's mutex and holds it again on return. At the time limit the turn
    // is tested once more, so a slot that came free at the last moment still counts.
    got = q.freed.wait_for(lock, wait, [&] { return q.turn(ticket, mine); });
    return got;
  });
  // The ticket leaves the line whether or not it got a slot: one left at the front would block
  // everybody behind it. A ticket that timed out may stand in the middle, hence the search.
  waiting.erase(std::find(waiting.begin(), waiting.end(), ticket));
  // Whoever is next now may go: a slot taken or a place given up changes the front.
  q.freed.notify_all();
  if (!got) return std::nullopt;
  // The mutex is still held, so those woken above can't test their turn until this slot is
  // counted.
  ++q.used;
  return SignInSlot();
}

size_t SignInSlot::waiting() {
  SignInQueue& q = sign_in_queue();
  std::lock_guard lock(q.mutex);
  return q.waiting();
}

SignInSlot::~SignInSlot() {
  // An object that holds no slot must not lower the count: used is unsigned, and going below zero
  // would wrap it far past slots and stop all sign-ins.
  if (!held_) return;
  SignInQueue& q = sign_in_queue();
  {
    std::lock_guard lock(q.mutex);
    --q.used;
  }
  // Wakes everyone because only the front ticket may go; waking a single waiter could pick one
  // whose turn it isn't and leave the slot idle.
  q.freed.notify_all();
}

// Names the network around an address: the first 3 bytes of IPv4 or 8 of IPv6, in hex. An IPv4
// address starting 10.0.1 gives "net:4:0a0001". Text that is no address, such as "local", gives
// "", which callers treat as no key.
std::string network_key(std::string_view ip) {
  const std::string text(ip);
  unsigned char bytes[16];
  static constexpr unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  const unsigned char* net = nullptr;
  size_t length = 0;
  if (inet_pton(AF_INET, text.c_str(), bytes) == 1) {
    net = bytes;
    length = 3;
  } else if (inet_pton(AF_INET6, text.c_str(), bytes) == 1) {
    // An IPv4 address written as IPv6 is the same client as the IPv4 one.
    const bool mapped = std::equal(std::begin(kMapped), std::end(kMapped), bytes);
    net = mapped ? bytes + 12 : bytes;
    length = mapped ? 3 : 8;
  }
  if (!net) return "";
  static constexpr char kHex[] = "0123456789abcdef";
  std::string key = length == 3 ? "net:4:" : "net:6:";
  for (size_t i = 0; i < length; ++i) {
    key += kHex[net[i] >> 4];
    key += kHex[net[i] & 15];
  }
  return key;
}

bool clean_source(const hub::Hub& h, const hub::Request& request, int64_t now) {
  auto failed_lately = [&](const std::string& key) {
    if (key.empty()) return false;
    // A lock still running counts even when no failure lies within the window any more.
    if (auto lock = h.throttle.locks.find(key); lock != h.throttle.locks.end() && lock->second > now) return true;
    const auto failed = h.throttle.failures.find(key);
    return failed != h.throttle.failures.end() &&
           std::any_of(failed->second.begin(), failed->second.end(),
                       [now](int64_t at) { return now - at < Throttle::kWindow; });
  };
  const std::string ip = client_ip(request, h.trusted_proxies);
  return !failed_lately("ip:" + ip) && !failed_lately(network_key(ip));
}

std::string device_proof(Auth& store, std::string_view user_id) {
  // The key is made on first use and kept in the store, so callers need the hub's lock and must
  // announce the change. Replacing it voids every proof given out. The proof depends only on the
  // key and user id, so all devices of a person hold the same one.
  if (store.device_key.empty()) store.device_key = util::new_token(32);
  return hmac_sha256_hex(store.device_key, "known device:" + std::string(user_id));
}

bool known_device(const hub::Hub& h, std::string_view email, std::string_view proof) {
  const std::string& key = h.workspace.auth.device_key;
  // Without a key no proof was ever given out, so nothing can match. The text before the id must
  // stay the same as in device_proof.
  if (proof.empty() || key.empty()) return false;
  const model::User* person = h.workspace.user_by_email(email);
  return person && constant_time_equal(hmac_sha256_hex(key, "known device:" + person->id), proof);
}

std::string cookie(const hub::Request& request, std::string_view name) {
  for (const hub::Header& header : request.headers) {
    if (!util::ascii_iequal(header.first, "Cookie")) continue;
    for (std::string_view pair : util::split(header.second, ';')) {
      pair = util::trim(pair);
      // Splits at the first equals sign, so "a=b=c" gives "b=c" for a. The first cookie of the
      // name wins, and a missing one reads the same as an empty one.
      const size_t equals = pair.find('=');
      if (equals != std::string_view::npos && util::trim(pair.substr(0, equals)) == name)
        return std::string(util::trim(pair.substr(equals + 1)));
    }
  }
  return "";
}

hub::Header device_cookie(const hub::Hub& h, std::string_view proof) {
  std::string value = std::string(kDeviceCookie) + "=" + std::string(proof) +
                      "; Max-Age=" + std::to_string(kDeviceCookieSeconds) + "; Path=/; HttpOnly; SameSite=Strict";
  // Browsers don't send a Secure cookie over plain http, so a hub without https would never get
  // the proof back.
  if (h.public_url.starts_with("https://")) value += "; Secure";
  return {"Set-Cookie", std::move(value)};
}

hub::Reply login(const hub::SharedHub& shared, const hub::Request& request) {
  const Body body(request.body);
  const std::string email = body.text("email");
  const std::string password = body.text("password");
  // Anything but "app" becomes a web session, so a client can't ask for an mcp one here.
  const SessionKind kind = body.text("kind") == "app" ? SessionKind::app : SessionKind::web;
  const std::string label(util::trim(body.text("label")));
  // A device that signed in to the account before goes first; addresses and networks that
  // failed lately wait behind the others.
  std::string proof = cookie(request, kDeviceCookie);
  if (proof.empty()) proof = body.text("device");
  SignInLine line = SignInLine::clean;
  {
    hub::Locked lock = shared->lock();
    if (known_device(*lock, email, proof)) line = SignInLine::known;
    else if (!clean_source(*lock, request, util::now())) line = SignInLine::others;
  }
  // The hub's lock is let go before this wait: those holding slots need it to finish, and would
  // otherwise be stuck behind the one waiting for them.
  std::optional<SignInSlot> slot = SignInSlot::take(line);
  // This comes before the throttle's begin, so being turned away for a full queue is not counted
  // as an attempt.
  if (!slot) return hub::Reply::err(503, std::string(kSignInBusy));

  std::array<std::string, 2> keys;
  std::optional<std::string> user_id;
  std::optional<std::string> stored;
  {
    hub::Locked lock = shared->lock();
    hub::Hub& h = *lock;
    keys = throttle_keys(email, request, h.trusted_proxies);
    const Throttle::Admission admission = h.throttle.begin(keys, util::now());
    if (!admission.admitted) return too_many(admission.wait);
    // An unknown email leaves both values empty and goes on to the password check, ending in the
    // same 401 as a wrong password. Values are copied because the hub may change once unlocked.
    if (const model::User* u = h.workspace.user_by_email(email)) {
      user_id = u->id;
      if (auto p = h.workspace.auth.passwords.find(u->id); p != h.workspace.auth.passwords.end()) stored = p->second;
    }
  }

  // The expensive part, with the hub free for everyone else.
  const bool verified = verify_password(stored, password);

  hub::Locked lock = shared->lock();
  hub::Hub& h = *lock;
  const int64_t now = util::now();
  const bool success = verified && user_id;
  h.throttle.finish(keys, now, success);
  if (!success) {
    // The network's failures only order the queue; the limiter never locks a network out.
    if (const std::string net = network_key(client_ip(request, h.trusted_proxies)); !net.empty())
      h.throttle.fail(net, now);
    return hub::Reply::err(401, "Wrong email or password");
  }
  // Every sign-in adds a session, so the ones that can no longer be used go here too.
  h.workspace.prune_auth(now);
  const std::string token = h.workspace.create_session(
      *user_id, kind, !label.empty() ? label : kind == SessionKind::web ? "Browser" : "Desktop app", kSessionSeconds);
  // The device is known from now on: the browser keeps the proof as a cookie its scripts cannot
  // read, the desktop program from the answer.
  const std::string known = device_proof(h.workspace.auth, *user_id);
  h.accounts_changed();
  // Looked up again, since the hub was open to others during the password check; without a person
  // the answer leaves out "user".
  const model::User* person = h.workspace.user(*user_id);
  json::Value out;
  out["token"] = token;
  if (person) {
    out["user"]["email"] = person->email;
    out["user"]["id"] = person->id;
    out["user"]["name"] = person->name;
  }
  if (kind == SessionKind::app) out["device"] = known;
  hub::Reply reply = hub::Reply::json(200, out);
  reply.headers.push_back(device_cookie(h, known));
  return reply;
}

hub::Reply change_password(const hub::SharedHub& shared, const hub::Request& request) {
  const Body body(request.body);
  const std::string old_password = body.text("old");
  const std::string new_password = body.text("new");
  if (util::Status rules = check_password_rules(new_password); !rules) return hub::Reply::err(400, rules.error());

  std::array<std::string, 2> keys;
  std::optional<model::User> person;
  std::optional<std::string> stored;
  {
    hub::Locked lock = shared->lock();
    hub::Hub& h = *lock;
    hub::Reply refusal;
    person = account_holder(h, request, refusal);
    if (!person) return refusal;
    // These are the keys login uses, so wrong old passwords and failed sign-ins count together.
    keys = throttle_keys(person->email, request, h.trusted_proxies);
    const Throttle::Admission admission = h.throttle.begin(keys, util::now());
    if (!admission.admitted) return too_many(admission.wait);
    if (auto p = h.workspace.auth.passwords.find(person->id); p != h.workspace.auth.passwords.end()) stored = p->second;
  }

  // Someone who signed in with a personal key and has no password yet sets a first one
  // without giving an old one.
  const bool right = !stored || verify_password(stored, old_password);

  hub::Locked lock = shared->lock();
  hub::Hub& h = *lock;
  // Reported before either answer, so an admitted attempt is closed with its outcome even if
  // storing the new password then fails.
  h.throttle.finish(keys, util::now(), right);
  if (!right) return hub::Reply::err(400, "The current password is not right");
  if (util::Status set = h.workspace.set_password(person->id, new_password); !set) return hub::Reply::err(400, set.error());
  // Kind and label are read before the sessions are revoked, as the caller's own goes too. The
  // defaults serve if that session ended during the password check.
  SessionKind kind = SessionKind::web;
  std::string label = "Browser";
  if (const std::optional<std::string> token = request.bearer()) {
    if (const std::optional<size_t> i = h.workspace.session_index(*token)) {
      kind = h.workspace.auth.sessions[*i].kind;
      label = h.workspace.auth.sessions[*i].label;
    }
  }
  // Every other device and agent of the person is signed out; the caller goes on with a new token.
  h.workspace.revoke_sessions_of(person->id, std::nullopt);
  json::Value out;
  // Must follow the revoking, which would otherwise end this new session as well.
  out["token"] = h.workspace.create_session(person->id, kind, label, kSessionSeconds);
  h.accounts_changed();
  return hub::Reply::json(200, out);
}

// Nothing returned means the request is not one of these, so it can be handled elsewhere; a known
// path with another method counts as that too.
std::optional<hub::Reply> route(const hub::SharedHub& shared, const hub::Request& request) {
  const std::vector<std::string_view> seg = hub::segments_of(request.url);
  if (seg.empty() || seg[0] != "api") return std::nullopt;
  const std::string& method = request.method;
  // Holds the hub's lock for the whole handler. login and change_password are not called through
  // it because they lock the hub themselves and must let go in between.
  auto locked = [&shared](auto&& handle) {
    hub::Locked h = shared->lock();
    return handle(*h);
  };
  if (seg.size() == 2 && method == "POST") {
    if (seg[1] == "login") return login(shared, request);
    if (seg[1] == "logout") return locked([&](hub::Hub& h) { return logout(h, request); });
    if (seg[1] == "password") return change_password(shared, request);
  }
  if (seg.size() == 2 && method == "GET" && seg[1] == "sessions")
    return locked([&](hub::Hub& h) { return list_sessions(h, request); });
  if (seg.size() == 3 && method == "DELETE" && seg[1] == "sessions")
    return locked([&](hub::Hub& h) { return end_session(h, request, seg[2]); });
  return std::nullopt;
}

void plug(const hub::SharedHub& hub) { hub::plug(hub, route, hub::PlugMode::team_server); }

}  // namespace auth
