#pragma once
// What the home screen's dialogs show and submit, decided apart from drawing: the Team dialog's
// member rows and managing mode, the invited person, the projects a new file may go into and
// the file's first artboard, and the texts that connect an agent to this program. Pure
// functions over the workspace and the dialogs' fields; dialogs_window.cpp lays them out.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/records.h"

namespace dialogs {

// ---- the Team dialog ----

struct MemberRow {
  std::string user_id;
  std::string name;      // "{} (you)" for the signed-in member
  std::string email;
  std::string color;     // the person's colour
  std::string initials;
  model::Role role = model::Role::Viewer;
  bool remove = false;   // "Remove" shows
  bool role_enabled = false;
  bool operator==(const MemberRow&) const = default;
};

struct TeamView {
  bool shown = false;    // false: no team on show, the body is empty
  std::string team_id;
  std::string team_name;
  bool managing = false; // an Owner, not previewing: roles, removal, invitations and the name
  std::vector<MemberRow> rows;
};

TeamView team_view(const model::Workspace& ws, const std::string& me, const std::optional<std::string>& preview,
                   const std::optional<std::string>& team);

// "Invite" is enabled: a name besides white space and an address holding "@".
bool can_invite(std::string_view name, std::string_view email);
// The colour of the next person invited into a workspace of `people` people.
std::string invite_color(size_t people);

inline constexpr std::string_view kRoleNames[] = {"Owner", "Editor", "Commenter", "Viewer"};
inline constexpr model::Role kRoles[] = {model::Role::Owner, model::Role::Editor, model::Role::Commenter,
                                         model::Role::Viewer};
std::string_view role_name(model::Role r);

// The name typed in the Team name field is kept: it differs from the team's and is not blank.
bool rename_wanted(std::string_view typed, std::string_view current);

// ---- the create dialogs ----

// A name is present when it is not blank; it is submitted trimmed.
bool name_present(std::string_view name);

// The projects the New file dialog offers `viewer` in `team`: (id, name) in workspace order.
std::vector<std::pair<std::string, std::string>> offered_projects(const model::Workspace& ws, std::string_view viewer,
                                                                  const std::optional<std::string>& team);
// The project chosen this frame: `chosen` when offered, else `carried` when offered, else the
// first offered, else "".
std::string repair_choice(const std::vector<std::pair<std::string, std::string>>& offered, const std::string& chosen,
                          const std::string& carried);
// A new file's one node: a white 1440 × 900 artboard "Desktop" at the origin.
model::Node first_artboard();

// ---- the Connect AI agents dialog ----

struct ConnectTexts {
  bool running = false;
  std::string local;         // the local endpoint's address
  std::string status;        // "Running at {}" or "Not running: {}"
  std::string http_command;  // for agents that connect to the running app
  std::string stdio_config;  // for agents that start this program
  std::string fallback;      // for the team server's endpoint
};

// The endpoint's status text counts as running when it is an address.
bool running(std::string_view mcp_status);
// The texts for the status of the local endpoint, this program's path and the team server's
// base address.
ConnectTexts connect_texts(std::string_view mcp_status, std::string_view exe, std::string_view team_server);
// This program's path as the system reports it (/proc/self/exe), or "tarvo-canvas".
std::string exe_path();

}  // namespace dialogs
