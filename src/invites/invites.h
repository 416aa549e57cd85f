#pragma once
// Team invitations, password resets, and the small account pages their mails link to. On a
// team server only; no Argon2 work ever runs while the hub's lock is held here.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hub/http.h"
#include "hub/hub.h"
#include "mail/mailer.h"

namespace invites {

// An invitation is open for 7 days; a reset link works for 1 hour.
inline constexpr int64_t kInviteSeconds = 604'800;
inline constexpr int64_t kResetSeconds = 3'600;
// A team has at most this many open invitations.
inline constexpr size_t kOpenInvitesPerTeam = 50;
// One inviter sends at most this many invitations in any hour.
inline constexpr size_t kInvitesPerHour = 30;

// The hub's public base address without trailing "/".
std::string base(const hub::Hub& h);
// The hub's mailer, or one that prints when it has none.
mail::Mailer mailer(const hub::Hub& h);
// The first 60 characters, white space trimmed.
std::string short_name(std::string_view name);
// {"email", "id", "name"} of a person.
json::Value user_json(const model::User& person);
// True when `text` is exactly 64 hexadecimal digits (either case).
bool is_token(std::string_view text);

// True when the inviter may send one more invitation now; records it then. The record is
// process-wide, kept apart from the hub behind its own lock, and never saved.
bool invite_quota(const std::string& inviter, int64_t now);
// Forgets every recorded invitation (tests start from a clean quota).
void clear_quota();

// Adds the person to the team with the role, unless the team is missing or the person is
// already a member (whose role then stays as it is).
void add_member(std::vector<model::Team>& teams, std::string_view team_id, std::string_view user_id, model::Role role);

hub::Reply create_invite(const hub::SharedHub& hub, const hub::Request& request);
hub::Reply list_invites(const hub::SharedHub& hub, const hub::Request& request);
hub::Reply delete_invite(const hub::SharedHub& hub, const hub::Request& request, std::string_view id);
hub::Reply accept(const hub::SharedHub& hub, const hub::Request& request);

// Makes a reset ticket for the person (their older ones go) and gives its link. The hub's
// lock is held by the caller.
std::string new_reset(hub::Hub& h, const std::string& user_id);
// The reset mail is handed to `queue`, so that the answer is the same, and as quick, whether or
// not an account has the address.
hub::Reply forgot(const hub::SharedHub& hub, const hub::Request& request, mail::Queue& queue);
hub::Reply reset(const hub::SharedHub& hub, const hub::Request& request);

// An account page: status 200, HTML, never cached, no referrer.
hub::Reply page(std::string_view title, std::string_view body);
// The page of a link that no longer works.
hub::Reply gone_page(std::string_view title);
hub::Reply forgot_page();
hub::Reply reset_page(const hub::SharedHub& hub, std::string_view token);
hub::Reply invite_page(const hub::SharedHub& hub, std::string_view token);

// The invitation and reset routes and pages; none for any other request.
std::optional<hub::Reply> route(const hub::SharedHub& hub, const hub::Request& request, mail::Queue& queue);

// Puts these routes into the hub's router on a team server, after the account routes.
void plug(const hub::SharedHub& hub);

}  // namespace invites
