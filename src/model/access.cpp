// Lookups by id and the rules of who may see, edit or comment on a project or a file. Every
// permission question of the system ends here.
#include <algorithm>

#include "auth/digest.h"
#include "model/records.h"

namespace model {

namespace {

// The pointer leads into the list itself, so it stays good only until that vector grows, shrinks
// or is replaced. With duplicate ids the earliest entry wins, and an unknown id gives null.
template <class T>
const T* first_with_id(const std::vector<T>& list, std::string_view id) {
  for (const T& v : list)
    if (v.id == id) return &v;
  return nullptr;
}

bool listed(const std::vector<std::string>& list, std::string_view id) {
  return std::find(list.begin(), list.end(), id) != list.end();
}

// Takes a null team so that `role` can pass its lookup straight in: an unknown team and a person
// outside the team both come out as no role.
std::optional<Role> member_role(const Team* team, std::string_view user_id) {
  if (!team) return std::nullopt;
  for (const Member& m : team->members)
    if (m.user_id == user_id) return m.role;
  return std::nullopt;
}

}  // namespace

const Team* Workspace::team(std::string_view id) const { return first_with_id(teams, id); }
const User* Workspace::user(std::string_view id) const { return first_with_id(users, id); }
const Project* Workspace::project(std::string_view id) const { return first_with_id(projects, id); }
const File* Workspace::file(std::string_view id) const { return first_with_id(files, id); }

// Callers may change the file in place through this pointer, but adding or removing files can
// leave it dangling.
File* Workspace::file_mut(std::string_view id) {
  for (File& f : files)
    if (f.id == id) return &f;
  return nullptr;
}

std::optional<Role> Workspace::role(std::string_view user_id, std::string_view team_id) const {
  return member_role(team(team_id), user_id);
}

bool Workspace::can_see_project(std::string_view user_id, const Project& p) const {
  // Membership comes first: owning or being admitted to a private project means nothing to
  // someone who has left the team.
  const std::optional<Role> r = role(user_id, p.team_id);
  if (!r) return false;
  // Team owners see private projects without being listed in `access`; other members need to own
  // the project or be listed.
  if (*r == Role::Owner) return true;
  if (!p.private_) return true;
  if (p.owner_id == user_id) return true;
  return listed(p.access, user_id);
}

// A direct share is enough by itself, with no team membership asked for, which is why it is tested
// before the project.
bool Workspace::can_see_file(std::string_view user_id, const File& f) const {
  if (listed(f.shared_with, user_id)) return true;
  const Project* p = project(f.project_id);
  return p && can_see_project(user_id, *p);
}

// Seeing the project comes first and gives the team role unchanged, so a share never raises a team
// commenter who already sees the project. The share counts only when the project is hidden: a team
// editor kept out of a private project gets Editor, while someone outside the team gets Commenter.
// No project found means no role.
std::optional<Role> Workspace::file_role(std::string_view user_id, const File& f) const {
  const Project* p = project(f.project_id);
  if (!p) return std::nullopt;
  const std::optional<Role> team_role = role(user_id, p->team_id);
  if (can_see_project(user_id, *p)) return team_role;
  if (listed(f.shared_with, user_id)) {
    if (team_role == Role::Owner || team_role == Role::Editor) return Role::Editor;
    return Role::Commenter;
  }
  return std::nullopt;
}

bool Workspace::can_edit_file(std::string_view user_id, const File& f) const {
  const std::optional<Role> r = file_role(user_id, f);
  // An empty optional equals no role, so people without any access fail this test without a
  // separate check.
  return r == Role::Owner || r == Role::Editor;
}

bool Workspace::can_comment_file(std::string_view user_id, const File& f) const {
  const std::optional<Role> r = file_role(user_id, f);
  return r == Role::Owner || r == Role::Editor || r == Role::Commenter;
}

// A client is held to the single file its actor names, whereas an agent sees exactly what the user
// it acts for sees.
bool Workspace::actor_can_see(const Actor& actor, const File& f) const {
  if (const Actor::Client* c = actor.as_client()) return f.id == c->file_id;
  if (const Actor::Member* m = actor.as_member()) return can_see_file(m->user_id, f);
  if (const Actor::Agent* a = actor.as_agent()) return can_see_file(a->user_id, f);
  return false;
}

// Revoked links are passed over, so their tokens find nothing. The result points into `files` and
// that file's `links`, and must not outlive a change to either.
std::optional<LinkedFile> Workspace::file_by_link(std::string_view token) const {
  // Link tokens are secrets handed to visitors: compare them in time that does not depend on
  // how much of a stored token a guess matches.
  for (const File& f : files)
    for (const ShareLink& l : f.links)
      if (!l.revoked && auth::constant_time_equal(l.token, token)) return LinkedFile{&f, &l};
  return std::nullopt;
}

std::vector<AudienceEntry> Workspace::file_audience(const File& f) const {
  std::vector<AudienceEntry> out;
  const Project* p = project(f.project_id);
  for (const User& u : users) {
    const std::optional<Role> r = file_role(u.id, f);
    if (!r) continue;
    // Someone who both sees the project and is on the share list is reported under "project";
    // "shared file" marks those who get in by the share alone.
    const bool via_share = listed(f.shared_with, u.id) && !(p && can_see_project(u.id, *p));
    out.push_back(AudienceEntry{u.id, *r, via_share ? "shared file" : "project"});
  }
  return out;
}

std::string Workspace::user_name(std::string_view id) const {
  const User* u = user(id);
  return u ? u->name : "Someone";
}

void Workspace::normalize() {
  for (File& f : files) f.normalize();
}

}  // namespace model
