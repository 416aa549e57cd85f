// One person's copy of the shared workspace, as the team server sends it in its sync reply.
#include <algorithm>
#include <unordered_set>

#include "model/records.h"

namespace model {

Workspace Workspace::view_for(std::string_view viewer) const {
  ViewRefs refs = view_refs(viewer);
  Workspace out = std::move(refs.rest);
  out.files.reserve(refs.files.size());
  for (const File* f : refs.files) out.files.push_back(*f);
  return out;
}

Workspace::ViewRefs Workspace::view_refs(std::string_view viewer) const {
  // The most recent activity entries a view carries.
  constexpr size_t kActivityKept = 100;

  ViewRefs refs;
  Workspace& out = refs.rest;

  for (const Team& t : teams) {
    const bool member = std::any_of(t.members.begin(), t.members.end(),
                                    [&](const Member& m) { return m.user_id == viewer; });
    if (member) out.teams.push_back(t);
  }

  std::unordered_set<std::string_view> kept_files, kept_projects;
  for (const File& f : files) {
    if (!can_see_file(viewer, f)) continue;
    refs.files.push_back(&f);
    kept_files.insert(f.id);
    kept_projects.insert(f.project_id);
  }

  for (const Project& p : projects) {
    const bool visible = can_see_project(viewer, p);
    const bool holds_kept = kept_projects.count(p.id) > 0;
    if (!visible && !holds_kept) continue;
    out.projects.push_back(p);
    // The viewer reaches this project only through files shared with them.
    if (!visible) out.projects.back().name += " (shared files)";
  }

  std::unordered_set<std::string_view> people{viewer};
  for (const Team& t : out.teams)
    for (const Member& m : t.members) people.insert(m.user_id);
  for (const User& u : users) {
    if (!people.count(u.id)) continue;
    out.users.push_back(u);
    // A person's key is theirs alone.
    if (u.id != viewer) out.users.back().token.clear();
  }

  for (const Presence& p : presence)
    if (kept_files.count(p.file_id)) out.presence.push_back(p);

  for (auto it = activity.rbegin(); it != activity.rend() && out.activity.size() < kActivityKept; ++it)
    if (kept_files.count(it->file_id)) out.activity.push_back(*it);
  std::reverse(out.activity.begin(), out.activity.end());

  out.rev = rev;
  // The account store never leaves the server, not even the viewer's own sessions.
  out.auth = auth::Auth{};
  return refs;
}

}  // namespace model
