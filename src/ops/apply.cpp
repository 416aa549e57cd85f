// The frame around every edit: validation, the kind's case, the revision, and for operations
// that name a file its version, modification time and recent editors. Also the rights checks
// and names that the cases share.
#include "model/records.h"
#include "ops/cases.h"
#include "ops/op.h"
#include "util/clock.h"

namespace model {

using ops::cases::Rev;

util::Status Workspace::apply(const Actor& actor, ops::Op op) {
  if (auto s = op.validate(); !s) return s;
  // The visit picks the overload of apply() for the kind held in op and moves the kind out, so op
  // must not be read after this.
  ops::cases::Outcome outcome =
      std::visit([&](auto&& kind) { return ops::cases::apply(*this, actor, std::move(kind)); }, std::move(op.v));
  if (!outcome) return std::move(outcome).take_error();
  // Rev::Keep is for an accepted edit that makes no new revision, such as an activity entry sent
  // again. A refused edit has already returned.
  if (*outcome == Rev::Raise) rev += 1;
  return {};
}

util::Status Workspace::apply_tracked(const Actor& actor, ops::Op op) {
  // The pointer leads into op, which is moved away below. The id is copied for that reason, and
  // afterwards named is only tested for null.
  const std::string* named = op.file_id();
  const std::string file_id = named ? *named : std::string();
  // The editors list is about the kinds that change what the file holds.
  const bool content_edit = op.kind_info().content;

  // A refused edit must leave version and time as they were, so nothing is recorded until it has
  // succeeded.
  if (auto s = apply(actor, std::move(op)); !s) return s;
  if (!named) return {};
  File* file = file_mut(file_id);
  if (!file) return {};  // deleted
  const int64_t now = util::now();
  file->version += 1;
  file->updated = now;
  if (content_edit) {
    if (const auto* m = actor.as_member())
      file->note_editor(m->user_id, "", now);
    else if (const auto* a = actor.as_agent())
      file->note_editor(a->user_id, a->agent, now);
  }
  return {};
}

util::Status Workspace::file_edit_check(const Actor& actor, std::string_view file_id) const {
  const File* f = file(file_id);
  if (!f) return ops::deny("No such file");
  // A client has no user behind it, so it falls through to the refusal.
  if (const std::string* user = ops::cases::user_of(actor)) {
    const std::optional<Role> r = file_role(*user, *f);
    if (r == Role::Owner || r == Role::Editor) return {};
  }
  return ops::deny("You can't edit this file");
}

util::Status Workspace::file_comment_check(const Actor& actor, std::string_view file_id) const {
  const File* f = file(file_id);
  if (!f) return ops::deny("No such file");
  if (const std::string* user = ops::cases::user_of(actor)) {
    const std::optional<Role> r = file_role(*user, *f);
    if (r && *r != Role::Viewer) return {};
  } else if (const auto* c = actor.as_client()) {
    // A client's right is tied to one file, so being allowed to comment there does not carry over
    // to another.
    if (c->file_id == f->id && c->can_comment) return {};
  }
  return ops::deny("You can't comment on this file");
}

util::Result<std::string> Workspace::team_owner(const std::vector<Team>& teams, const Actor& actor,
                                                std::string_view team_id) {
  const std::string* user = ops::cases::user_of(actor);
  if (!user) return ops::deny("Clients can't manage teams");
  for (const Team& t : teams) {
    if (t.id != team_id) continue;
    for (const Member& m : t.members) {
      if (m.user_id != *user) continue;
      // The first match decides: a member who is not an owner leaves both loops and meets the
      // refusal below.
      if (m.role == Role::Owner) return *user;
      break;
    }
    break;
  }
  return ops::deny("Only team owners can manage members");
}

std::string Workspace::team_of_file(std::string_view file_id) const {
  const File* f = file(file_id);
  if (!f) return {};
  const Project* p = project(f->project_id);
  return p ? p->team_id : std::string();
}

std::string Workspace::actor_name(const Actor& actor) const {
  if (const auto* m = actor.as_member()) return user_name(m->user_id);
  // An agent named "Helper" working for Ann is shown as "Helper (for Ann)".
  if (const auto* a = actor.as_agent()) return a->agent + " (for " + user_name(a->user_id) + ")";
  // Only a client is left here, so the pointer is used without a test.
  return actor.as_client()->name;
}

}  // namespace model
