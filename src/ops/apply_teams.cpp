// Teams, their members and projects. Only a team's Owner manages its people; a team never
// loses its last Owner through these cases, and a project's owner always stays on its access
// list.
#include <algorithm>

#include "ops/cases.h"
#include "util/text.h"

namespace ops::cases {

namespace {

using model::Member;
using model::Role;
using model::Team;

// team_owner has found the team, so the lookup cannot fail after it.
Team& team_named(Workspace& ws, std::string_view id) {
  return *std::find_if(ws.teams.begin(), ws.teams.end(), [&](const Team& t) { return t.id == id; });
}

bool can_edit(std::optional<Role> r) { return r == Role::Owner || r == Role::Editor; }

// Addresses are compared as people type them: spaces around and letter case do not count.
std::string email_key(std::string_view email) { return util::to_lower(util::trim(email)); }

}  // namespace

Outcome apply(Workspace& ws, const Actor& actor, CreateTeam&& op) {
  if (actor.as_client()) return deny("Clients can't create teams");
  if (actor.as_agent()) return deny("Agents can't create teams");
  if (ws.team(op.id)) return deny("Team exists");
  ws.teams.push_back(Team{std::move(op.id), std::move(op.name), {Member{actor.as_member()->user_id, Role::Owner}}});
  return Rev::Raise;
}

Outcome apply(Workspace& ws, const Actor& actor, RenameTeam&& op) {
  auto owner = Workspace::team_owner(ws.teams, actor, op.id);
  if (!owner) return std::move(owner).take_error();
  team_named(ws, op.id).name = std::move(op.name);
  return Rev::Raise;
}

Outcome apply(Workspace& ws, const Actor& actor, InviteUser&& op) {
  auto owner = Workspace::team_owner(ws.teams, actor, op.team_id);
  if (!owner) return std::move(owner).take_error();
  if (ws.user(op.user.id)) return deny("User exists");
  const std::string key = email_key(op.user.email);
  if (!key.empty()) {
    for (const model::User& u : ws.users)
      if (email_key(u.email) == key) return deny("Someone with this email is already here");
  }
  std::string user_id = op.user.id;
  ws.users.push_back(std::move(op.user));  // the address as given
  team_named(ws, op.team_id).members.push_back(Member{std::move(user_id), op.role});
  return Rev::Raise;
}

Outcome apply(Workspace& ws, const Actor& actor, AddMember&& op) {
  auto owner = Workspace::team_owner(ws.teams, actor, op.team_id);
  if (!owner) return std::move(owner).take_error();
  if (!ws.user(op.user_id)) return deny("No such person");
  Team& team = team_named(ws, op.team_id);
  const bool already =
      std::any_of(team.members.begin(), team.members.end(), [&](const Member& m) { return m.user_id == op.user_id; });
  // A second invitation of a member leaves their role as it is: roles change through set_role.
  if (!already) team.members.push_back(Member{std::move(op.user_id), op.role});
  return Rev::Raise;
}

Outcome apply(Workspace& ws, const Actor& actor, SetRole&& op) {
  auto owner = Workspace::team_owner(ws.teams, actor, op.team_id);
  if (!owner) return std::move(owner).take_error();
  Team& team = team_named(ws, op.team_id);
  if (op.user_id == *owner && op.role != Role::Owner) {
    const auto owners =
        std::count_if(team.members.begin(), team.members.end(), [](const Member& m) { return m.role == Role::Owner; });
    if (owners <= 1) return deny("A team needs at least one owner");
  }
  for (Member& m : team.members) {
    if (m.user_id != op.user_id) continue;
    m.role = op.role;
    break;
  }
  return Rev::Raise;
}

Outcome apply(Workspace& ws, const Actor& actor, RemoveMember&& op) {
  auto owner = Workspace::team_owner(ws.teams, actor, op.team_id);
  if (!owner) return std::move(owner).take_error();
  if (op.user_id == *owner) return deny("Owners can't remove themselves");
  // Only the membership goes: the person, their project access, shares and presence stay.
  std::erase_if(team_named(ws, op.team_id).members, [&](const Member& m) { return m.user_id == op.user_id; });
  return Rev::Raise;
}

Outcome apply(Workspace& ws, const Actor& actor, CreateProject&& op) {
  const std::string* user = user_of(actor);
  if (!user) return deny("Clients can't create projects");
  if (ws.project(op.id)) return deny("That project is already here");
  if (!can_edit(ws.role(*user, op.team_id))) return deny("Only editors can create projects");
  ws.projects.push_back(
      model::Project{std::move(op.id), std::move(op.team_id), std::move(op.name), op.private_, *user, {*user}});
  return Rev::Raise;
}

Outcome apply(Workspace& ws, const Actor& actor, UpdateProject&& op) {
  const std::string* user = user_of(actor);
  if (!user) return deny("Clients can't change projects");
  model::Project* project = nullptr;
  for (model::Project& p : ws.projects) {
    if (p.id != op.id) continue;
    project = &p;
    break;
  }
  if (!project) return deny("No such project");
  if (project->owner_id != *user && ws.role(*user, project->team_id) != Role::Owner)
    return deny("Only the project owner can change it");
  if (op.name) project->name = std::move(*op.name);
  if (op.private_) project->private_ = *op.private_;
  if (op.access) {
    project->access = std::move(*op.access);  // as sent, order and repeats kept
    if (std::find(project->access.begin(), project->access.end(), project->owner_id) == project->access.end())
      project->access.push_back(project->owner_id);
  }
  return Rev::Raise;
}

}  // namespace ops::cases
