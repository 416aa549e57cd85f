/*
 * Lets team owners invite people by mail, lets the invited join and sign in, and lets people
 * replace a forgotten password through a mailed link. A request enters at the router hook, is
 * matched by method and path, and ends in a handler that reads and changes the workspace under the
 * hub's lock. Mailing and password hashing happen between such locked stretches, so whatever was
 * read before one must be looked up or checked again after it. Links carry a random token while
 * the workspace stores its digest, and a link works when an unused, unexpired record has that
 * digest. The hourly invitation count lives outside the hub, behind its own mutex.
 */
#include "invites/invites.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <map>
#include <mutex>
#include <utility>

#include "accounts/accounts.h"
#include "auth/digest.h"
#include "auth/lifetimes.h"
#include "auth/password.h"
#include "hub/router.h"
#include "kinds/read_kinds.h"
#include "util/clock.h"
#include "util/ids.h"
#include "util/text.h"

namespace invites {

namespace {

hub::Reply ok() {
  json::Value v;
  v["ok"] = true;
  return hub::Reply::json(200, v);
}

hub::Reply signed_in(const std::string& token, const model::User& person) {
  json::Value out;
  out["token"] = token;
  out["user"] = user_json(person);
  return hub::Reply::json(200, out);
}

// An unknown team gives false, so callers answer 403 for it just as they do for a team the person
// does not own.
bool is_owner(const model::Workspace& ws, std::string_view user_id, std::string_view team_id) {
  const model::Team* team = ws.team(team_id);
  if (!team) return false;
  return std::any_of(team->members.begin(), team->members.end(),
                     [&](const model::Member& m) { return m.user_id == user_id && m.role == model::Role::Owner; });
}

// The end is exclusive: an invitation made at 1000 expires at 605800, is open at 605799 and closed
// at 605800.
bool is_open(const auth::Invite& invite, int64_t now) { return !invite.used && now < invite.expires; }

// The open invitation whose token has this digest.
const auth::Invite* open_invite(const model::Workspace& ws, const std::string& digest, int64_t now) {
  // The result points into the workspace's own list, so it holds only while the caller keeps the
  // hub's lock and leaves the list unchanged. Copy what is needed before letting go.
  for (const auth::Invite& i : ws.auth.invites)
    if (i.token_hash == digest && is_open(i, now)) return &i;
  return nullptr;
}

// The live reset ticket whose token has this digest.
const auth::Reset* live_reset(const model::Workspace& ws, const std::string& digest, int64_t now) {
  for (const auth::Reset& r : ws.auth.resets)
    if (r.token_hash == digest && !r.used && now < r.expires) return &r;
  return nullptr;
}

// Malformed, unknown, used and expired tokens share this one answer, so it does not tell which
// case applied.
hub::Reply gone() { return hub::Reply::err(410, "This link is no longer valid"); }

// Guards the map below. It is taken while the hub's lock is already held when an invitation is
// made, so code holding it must not go on to ask for the hub's lock.
std::mutex g_quota_mutex;
// For each inviter's id, the times in seconds of the invitations counted against the hourly limit.
std::map<std::string, std::vector<int64_t>> g_quota;

}  // namespace

std::string base(const hub::Hub& h) {
  // Links are made by appending a path that starts with "/", so a slash left here would be
  // doubled. An address of slashes alone, or an empty one, gives an empty string.
  std::string_view url = h.public_url;
  while (!url.empty() && url.back() == '/') url.remove_suffix(1);
  return std::string(url);
}

// Returned by value, so a handler can take it under the hub's lock and send after letting the lock
// go.
mail::Mailer mailer(const hub::Hub& h) {
  if (h.mailer) return *h.mailer;
  return mail::Mailer::log("TARVO Canvas <no-reply@tarvo-canvas.invalid>");
}

// Cut first and trimmed after, so a space left at the cut goes too: 59 letters, a space and more
// text give the 59 letters. Leading spaces use up part of the 60, so three of them before a long
// word leave 57 letters.
std::string short_name(std::string_view name) { return std::string(util::trim(util::utf8_take(name, 60))); }

json::Value user_json(const model::User& person) {
  json::Value v;
  v["email"] = person.email;
  v["id"] = person.id;
  v["name"] = person.name;
  return v;
}

bool is_token(std::string_view text) {
  // The handlers check this before hashing the token or taking the hub's lock, so text of another
  // shape costs next to nothing.
  return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) { return util::hex_digit(c) >= 0; });
}

bool invite_quota(const std::string& inviter, int64_t now) {
  std::lock_guard lock(g_quota_mutex);
  // Every inviter is swept on each call, not just the one asking, so people who stopped inviting
  // do not stay in the map.
  for (auto it = g_quota.begin(); it != g_quota.end();) {
    // The window is one hour with its far end left out: a time of 1000 still counts at 4599 and is
    // dropped at 4600.
    std::erase_if(it->second, [now](int64_t t) { return t <= now - 3600; });
    // Erasing invalidates the iterator, so the loop goes on from the one that erase returns.
    it = it->second.empty() ? g_quota.erase(it) : std::next(it);
  }
  std::vector<int64_t>& times = g_quota[inviter];
  // With 30 times left in the window the call is refused and not recorded, so repeated refused
  // attempts do not push the end of the wait further away.
  if (times.size() >= kInvitesPerHour) return false;
  times.push_back(now);
  return true;
}

void clear_quota() {
  std::lock_guard lock(g_quota_mutex);
  g_quota.clear();
}

void add_member(std::vector<model::Team>& teams, std::string_view team_id, std::string_view user_id, model::Role role) {
  for (model::Team& team : teams) {
    if (team.id != team_id) continue;
    // An existing membership wins over the invitation: an Owner who accepts one for Viewer stays
    // Owner.
    for (const model::Member& m : team.members)
      if (m.user_id == user_id) return;
    model::Member member;
    member.user_id = std::string(user_id);
    member.role = role;
    team.members.push_back(std::move(member));
    return;
  }
}

hub::Reply create_invite(const hub::SharedHub& shared, const hub::Request& request) {
  const auth::Body body(request.body);
  const std::string email = util::to_lower(util::trim(body.text("email")));
  const std::string team_id = body.text("team_id");
  util::Result<model::Role> role = model::read_role_name(body.text("role"));
  if (!role) return hub::Reply::err(400, "Pick a role: Owner, Editor, Commenter or Viewer");

  // These outlive the locked block below: the mail is sent from them with the hub free, and a
  // failed send is undone from them.
  auth::Invite invite;
  std::vector<auth::Invite> replaced_ones;
  std::string token;
  std::string subject;
  std::string text;
  std::optional<mail::Mailer> sender;
  {
    hub::Locked lock = shared->lock();
    hub::Hub& h = *lock;
    hub::Reply refusal;
    const std::optional<model::User> person = auth::account_holder(h, request, refusal);
    if (!person) return refusal;
    model::Workspace& ws = h.workspace;
    // Ownership is checked before the address, so only an owner of the team can learn from the
    // answers whether an address already belongs to it.
    if (!is_owner(ws, person->id, team_id)) return hub::Reply::err(403, "Only team owners can invite people");
    if (!auth::check_email(email)) return hub::Reply::err(400, "Enter a valid email address");
    // Having an account is no obstacle; only a role in this very team is.
    if (const model::User* existing = ws.user_by_email(email); existing && ws.role(existing->id, team_id))
      return hub::Reply::err(400, "This person is already in the team");
    const int64_t now = util::now();
    // A new invitation replaces the older ones to the same address and team that are not yet
    // used. A refused one below must leave those in place, so they are only counted here.
    ws.prune_auth(now);
    // Expiry plays no part here, so an expired but unused invitation to the same address and team
    // is replaced as well.
    const auto replaced = [&](const auth::Invite& i) { return !i.used && i.email == email && i.team_id == team_id; };
    // Those about to be replaced are left out of the count, so a full team can still invite the
    // same address again. With 50 open, one of them to this address, the count is 49 and passes;
    // for a new address it is 50 and is refused.
    const size_t open_count = static_cast<size_t>(std::count_if(ws.auth.invites.begin(), ws.auth.invites.end(), [&](const auth::Invite& i) {
      return is_open(i, now) && !replaced(i) && i.team_id == team_id;
    }));
    if (open_count >= kOpenInvitesPerTeam)
      return hub::Reply::err(429, "This team has too many open invites; cancel some first");
    // This comes last because it records the invitation as it admits it: a request refused by an
    // earlier check uses up nothing. A mail that fails later does not give the place back.
    if (!invite_quota(person->id, now)) return hub::Reply::err(429, "Too many invites, try again in an hour");
    // The copies must be taken before the erase, since they are what a failed send puts back.
    std::copy_if(ws.auth.invites.begin(), ws.auth.invites.end(), std::back_inserter(replaced_ones), replaced);
    std::erase_if(ws.auth.invites, replaced);

    // The token itself goes into the link and only its digest into the record, so the link cannot
    // be rebuilt from the workspace later.
    token = util::new_token(32);
    invite.id = util::new_id();
    invite.token_hash = auth::sha256_hex(token);
    invite.email = email;
    invite.team_id = team_id;
    invite.role = *role;
    invite.invited_by = person->id;
    invite.created = now;
    invite.expires = auth::saturating_add(now, kInviteSeconds);
    ws.auth.invites.push_back(invite);
    h.accounts_changed();

    // The team is sure to exist here: the ownership check fails without it, and the lock has been
    // held since.
    const std::string team = short_name(ws.team(team_id)->name);
    const std::string inviter = short_name(person->name);
    const std::string link = base(h) + "/invite/" + token;
    // The pairs hold views, not copies, so the strings they point to must be named variables that
    // live until both texts are filled.
    const std::vector<std::pair<std::string_view, std::string_view>> values = {
        {"inviter", inviter}, {"team", team}, {"link", link}};
    subject = mail::fill(mail::kInvite.subject, values);
    text = mail::fill(mail::kInvite.body, values);
    sender = mailer(h);
  }

  // The lock is free while the mail goes out, so by the time a failure is known this invitation
  // may have been cancelled or replaced by another request.
  if (util::Status sent = sender->send(email, subject, text); !sent) {
    hub::Locked lock = shared->lock();
    hub::Hub& h = *lock;
    std::vector<auth::Invite>& list = h.workspace.auth.invites;
    // Found by id, because positions in the list may have shifted during the send. If it is
    // already gone, nothing is erased.
    std::erase_if(list, [&](const auth::Invite& i) { return i.id == invite.id; });
    // Nothing half-done: the invitations this one replaced work again, unless a newer one to
    // the same address and team was made meanwhile.
    const bool newer = std::any_of(list.begin(), list.end(), [&](const auth::Invite& i) {
      // This invitation was erased just above, so a match can only be another one made during the
      // send.
      return !i.used && i.email == invite.email && i.team_id == invite.team_id;
    });
    if (!newer) list.insert(list.end(), replaced_ones.begin(), replaced_ones.end());
    h.accounts_changed();
    return hub::Reply::err(502, sent.error());
  }
  // The answer leaves the token out: the inviter sees the id to cancel by, while the link goes to
  // the invited address.
  json::Value out;
  out["email"] = invite.email;
  out["expires"] = invite.expires;
  out["id"] = invite.id;
  out["role"] = std::string(model::variant_name(invite.role));
  return hub::Reply::json(200, out);
}

hub::Reply list_invites(const hub::SharedHub& shared, const hub::Request& request) {
  const std::string team_id = request.query("team_id").value_or("");
  hub::Locked lock = shared->lock();
  hub::Hub& h = *lock;
  hub::Reply refusal;
  const std::optional<model::User> person = auth::account_holder(h, request, refusal);
  if (!person) return refusal;
  const model::Workspace& ws = h.workspace;
  if (!is_owner(ws, person->id, team_id)) return hub::Reply::err(403, "Only team owners can see invites");
  // Read once, so that the whole list is judged at the same moment.
  const int64_t now = util::now();
  // Starts as an array so that a team without open invitations still gets an empty list.
  json::Value list = json::Value(json::Array{});
  for (const auth::Invite& i : ws.auth.invites) {
    if (i.team_id != team_id || !is_open(i, now)) continue;
    json::Value v;
    v["created"] = i.created;
    v["email"] = i.email;
    v["expires"] = i.expires;
    v["id"] = i.id;
    // The account that sent the invitation may no longer exist, so the lookup can come back empty.
    const model::User* inviter = ws.user(i.invited_by);
    v["invited_by"] = inviter ? inviter->name : std::string("Someone");
    v["role"] = std::string(model::variant_name(i.role));
    list.push_back(std::move(v));
  }
  json::Value out;
  out["invites"] = std::move(list);
  return hub::Reply::json(200, out);
}

hub::Reply delete_invite(const hub::SharedHub& shared, const hub::Request& request, std::string_view id) {
  hub::Locked lock = shared->lock();
  hub::Hub& h = *lock;
  hub::Reply refusal;
  const std::optional<model::User> person = auth::account_holder(h, request, refusal);
  if (!person) return refusal;
  std::vector<auth::Invite>& list = h.workspace.auth.invites;
  // The request names no team, so the invitation has to be found first to learn whose owners may
  // cancel it. Used and expired ones are found too.
  const auto it = std::find_if(list.begin(), list.end(), [&](const auth::Invite& i) { return i.id == id; });
  if (it == list.end()) return hub::Reply::err(404, "No such invite");
  if (!is_owner(h.workspace, person->id, it->team_id))
    return hub::Reply::err(403, "Only team owners can cancel invites");
  list.erase(it);
  h.accounts_changed();
  return ok();
}

// Works in three steps: copy what is needed under the lock, do the password work without it, then
// check again and change. The copied account and stored hash choose the path. Without a stored
// hash the given password becomes the account's password, and with one it has to match.
hub::Reply accept(const hub::SharedHub& shared, const hub::Request& request) {
  const auth::Body body(request.body);
  const std::string password = body.text("password");
  const std::string name = auth::clean_name(body.text("name"));
  const std::string email = body.text("email");
  const std::string token = body.text("token");
  if (!is_token(token)) return gone();
  const std::string digest = auth::sha256_hex(token);

  // First a look, under the lock.
  auth::Invite invite;
  std::optional<model::User> found;
  std::optional<std::string> stored;
  {
    hub::Locked lock = shared->lock();
    const model::Workspace& ws = lock->workspace;
    const auth::Invite* i = open_invite(ws, digest, util::now());
    if (!i) return gone();
    // A copy, because the pointer into the list means nothing once this block lets the lock go.
    invite = *i;
    if (!ws.team(invite.team_id)) return hub::Reply::err(410, "This team no longer exists");
    if (const model::User* u = ws.user_by_email(invite.email)) {
      found = *u;
      if (auto p = ws.auth.passwords.find(u->id); p != ws.auth.passwords.end()) stored = p->second;
    }
  }

  // Then the password work, with the hub free.
  std::optional<std::string> new_hash;
  // Covers both a person without an account and an account that has no password yet.
  if (!stored) {
    if (util::Status rules = auth::check_password_rules(password); !rules) return hub::Reply::err(400, rules.error());
    // Only a new account needs a name; an existing one keeps its own.
    if (!found && name.empty()) return hub::Reply::err(400, "Enter your name");
    util::Result<std::string> hashed = auth::hash_password(password);
    if (!hashed) return hub::Reply::err(400, hashed.error());
    new_hash = std::move(hashed).value();
  } else {
    const std::string_view given = util::trim(email);
    // The address is optional, but one that is given must be the invited one. The invitation holds
    // it in lower case, so the given one is lowered before comparing.
    if (!given.empty() && util::to_lower(given) != invite.email)
      return hub::Reply::err(400, "This invite is for another email address");
    std::array<std::string, 2> keys;
    {
      hub::Locked lock = shared->lock();
      hub::Hub& h = *lock;
      // Keyed by the account's own address, not by the text in the request, so leaving the address
      // out does not change what is counted.
      keys = auth::throttle_keys(found->email, request, h.trusted_proxies);
      // Admission and outcome are recorded in two separate holds of the lock, with the slow check
      // between them. Each admitted attempt must reach the matching finish, whether the password
      // was right or wrong.
      const auth::Throttle::Admission admission = h.throttle.begin(keys, util::now());
      if (!admission.admitted) return auth::too_many(admission.wait);
    }
    const bool right = auth::verify_password(stored, password);
    {
      // The temporary lock lasts to the end of this statement, which is long enough for the one
      // call.
      shared->lock()->throttle.finish(keys, util::now(), right);
    }
    if (!right) return hub::Reply::err(401, "Wrong email or password");
  }

  // Last the change, under the lock, after checking that nothing moved meanwhile.
  hub::Locked lock = shared->lock();
  hub::Hub& h = *lock;
  model::Workspace& ws = h.workspace;
  const int64_t now = util::now();
  // The same invitation may have been used or cancelled, or may have run out, during the password
  // work, so it is looked up again by digest.
  const auth::Invite* still = open_invite(ws, digest, now);
  if (!still) return gone();
  const std::string invite_id = still->id;
  const model::User* now_found = ws.user_by_email(invite.email);
  const hub::Reply changed = hub::Reply::err(409, "Something changed, open the invite link again");
  std::string user_id;
  if (found) {
    // The address must still lead to the same account, since the password work was done for that
    // one.
    if (!now_found || now_found->id != found->id) return changed;
    user_id = found->id;
    if (new_hash) {
      // The password must not have been set by someone else meanwhile.
      if (ws.auth.passwords.count(user_id)) return changed;
      // Old sessions are ended before the new one is made further down; the other way round the
      // new one would be at risk too.
      ws.revoke_sessions_of(user_id, std::nullopt);
      ws.auth.passwords[user_id] = *new_hash;
    }
  } else {
    // Someone may have got an account with this address meanwhile, and going on would make a
    // second one.
    if (now_found) return changed;
    model::User person = h.make_user(name, invite.email);
    // The id is copied before the person is moved into the list.
    user_id = person.id;
    ws.users.push_back(std::move(person));
    // The hash is sure to be there: without an account no stored hash was found, so the branch
    // that makes a new one ran.
    ws.auth.passwords[user_id] = *new_hash;
  }
  add_member(ws.teams, invite.team_id, user_id, invite.role);
  // Marked, not removed. The lookup by digest skips used invitations, so the link works once.
  for (auth::Invite& i : ws.auth.invites)
    if (i.id == invite_id) i.used = true;
  const std::string session = ws.create_session(user_id, auth::SessionKind::web, "Browser", auth::kSessionSeconds);
  h.accounts_changed();
  return signed_in(session, *ws.user(user_id));
}

std::string new_reset(hub::Hub& h, const std::string& user_id) {
  model::Workspace& ws = h.workspace;
  const int64_t now = util::now();
  ws.prune_auth(now);
  // At most one ticket per person remains, so asking again makes the link in an earlier mail stop
  // working.
  std::erase_if(ws.auth.resets, [&](const auth::Reset& r) { return r.user_id == user_id; });
  const std::string token = util::new_token(32);
  auth::Reset ticket;
  ticket.token_hash = auth::sha256_hex(token);
  ticket.user_id = user_id;
  ticket.created = now;
  ticket.expires = auth::saturating_add(now, kResetSeconds);
  ws.auth.resets.push_back(std::move(ticket));
  h.accounts_changed();
  // The one place where the token leaves this function; the ticket keeps its digest.
  return base(h) + "/reset/" + token;
}

hub::Reply forgot(const hub::SharedHub& shared, const hub::Request& request, mail::Queue& queue) {
  const auth::Body body(request.body);
  const std::string email = util::to_lower(util::trim(body.text("email")));
  std::optional<std::string> user_id;
  {
    hub::Locked lock = shared->lock();
    hub::Hub& h = *lock;
    // The answer is the same whatever the hub holds, so it waits for no one's change to be
    // saved, a ticket made for an earlier request included.
    if (h.journal) h.journal->read_done();
    std::array<std::string, 2> keys = auth::throttle_keys(email, request, h.trusted_proxies);
    // The prefix gives these requests counters of their own, so asking for mails does not use up
    // the sign-in attempts for the same address.
    for (std::string& key : keys) key = "forgot:" + key;
    const int64_t now = util::now();
    // Every admitted request counts as a failure, so the sign-in limits apply to mails.
    if (!h.throttle.begin(keys, now).admitted) return ok();
    h.throttle.finish(keys, now, false);
    if (const model::User* person = h.workspace.user_by_email(email)) user_id = person->id;
  }
  // Whether an account exists must not show in the answer, nor in how long it takes: both are
  // answered alike here, and the ticket is made, saved and mailed on the queue's own thread.
  if (user_id)
    queue.post([weak = std::weak_ptr<hub::Shared>(shared), id = *std::move(user_id)] {
      // The queued work holds only a weak reference, so waiting mails do not keep a closed hub
      // alive; they are dropped instead.
      const hub::SharedHub shared = weak.lock();
      if (!shared) return;
      std::string recipient;
      std::string text;
      std::optional<mail::Mailer> sender;
      {
        hub::Locked lock = shared->lock();
        hub::Hub& h = *lock;
        // Looked up again by id, because the account may have gone while the work waited in the
        // queue.
        const model::User* person = h.workspace.user(id);
        if (!person) return;
        recipient = std::string(util::trim(person->email));
        text = mail::fill(mail::kReset.body, {{"link", new_reset(h, person->id)}});
        sender = mailer(h);
      }
      // A link is sent only for a ticket that is kept.
      if (shared->journal && !shared->journal->wait()) {
        shared->journal->settle(*shared->lock());
        return;
      }
      (void)sender->send(recipient, mail::kReset.subject, text);
    });
  return ok();
}

hub::Reply reset(const hub::SharedHub& shared, const hub::Request& request) {
  const auth::Body body(request.body);
  const std::string password = body.text("password");
  const std::string token = body.text("token");
  if (!is_token(token)) return gone();
  const std::string digest = auth::sha256_hex(token);
  {
    // An early look, so that a dead link is refused before the costly hashing. The pointer is only
    // tested, as the lock is gone right after the condition.
    if (!live_reset(shared->lock()->workspace, digest, util::now())) return gone();
  }
  if (util::Status rules = auth::check_password_rules(password); !rules) return hub::Reply::err(400, rules.error());
  util::Result<std::string> hashed = auth::hash_password(password);
  if (!hashed) return hub::Reply::err(400, hashed.error());

  std::string recipient;
  std::string text;
  std::optional<mail::Mailer> sender;
  hub::Reply answer;
  {
    hub::Locked lock = shared->lock();
    hub::Hub& h = *lock;
    model::Workspace& ws = h.workspace;
    // The deciding check. If two requests with one token both pass the early look, the first to
    // get the lock marks the ticket used and the second finds none here.
    const auth::Reset* ticket = live_reset(ws, digest, util::now());
    if (!ticket) return gone();
    const model::User* person = ws.user(ticket->user_id);
    if (!person) return gone();
    const std::string user_id = person->id;
    // Every ticket of the person is closed, not only the one presented, so no other reset link
    // outlives the change.
    for (auth::Reset& r : ws.auth.resets)
      if (r.user_id == user_id) r.used = true;
    ws.auth.passwords[user_id] = std::move(hashed).value();
    // Must come before the session below is created, so that the people signed in under the old
    // password are out and the new session stays.
    ws.revoke_sessions_of(user_id, std::nullopt);
    const std::string session = ws.create_session(user_id, auth::SessionKind::web, "Browser", auth::kSessionSeconds);
    h.accounts_changed();
    person = ws.user(user_id);
    answer = signed_in(session, *person);
    recipient = std::string(util::trim(person->email));
    text = mail::fill(mail::kChanged.body, {{"link", base(h) + "/forgot"}});
    sender = mailer(h);
  }
  // The password is changed already: a notice that could not go out does not undo that.
  (void)sender->send(recipient, mail::kChanged.subject, text);
  return answer;
}

std::optional<hub::Reply> route(const hub::SharedHub& shared, const hub::Request& request, mail::Queue& queue) {
  // The segments are views into the request's address, so they are good only as long as the
  // request is.
  const std::vector<std::string_view> seg = hub::segments_of(request.url);
  const std::string& method = request.method;
  if (method == "GET") {
    if (seg.size() == 1 && seg[0] == "forgot") return forgot_page();
    if (seg.size() == 2 && seg[0] == "invite") return invite_page(shared, seg[1]);
    if (seg.size() == 2 && seg[0] == "reset") return reset_page(shared, seg[1]);
    if (seg.size() == 2 && seg[0] == "api" && seg[1] == "invites") return list_invites(shared, request);
    // None means that the request is not for these routes, which is different from a refusal. A
    // known path with another method ends the same way.
    return std::nullopt;
  }
  // The length is tested before the first segment is read, since an address without segments
  // leaves nothing to index.
  if (seg.empty() || seg[0] != "api") return std::nullopt;
  if (method == "POST") {
    if (seg.size() == 2 && seg[1] == "invites") return create_invite(shared, request);
    // Accepting uses the singular "invite" in its path, while making, listing and cancelling use
    // "invites".
    if (seg.size() == 3 && seg[1] == "invite" && seg[2] == "accept") return accept(shared, request);
    if (seg.size() == 2 && seg[1] == "forgot") return forgot(shared, request, queue);
    if (seg.size() == 2 && seg[1] == "reset") return reset(shared, request);
  }
  if (method == "DELETE" && seg.size() == 3 && seg[1] == "invites") return delete_invite(shared, request, seg[2]);
  return std::nullopt;
}

void plug(const hub::SharedHub& hub) {
  // The queue lives as long as the router that holds it, and joins its thread when it goes.
  auto queue = std::make_shared<mail::Queue>();
  // The handler captures the queue but gets the hub as an argument, so the hub's router holds no
  // reference back to the hub that owns it.
  hub::plug(
      hub, [queue](const hub::SharedHub& shared, const hub::Request& request) { return route(shared, request, *queue); },
      hub::PlugMode::team_server);
}

}  // namespace invites
