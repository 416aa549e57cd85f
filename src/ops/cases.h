#pragma once
// The cases of `model::Workspace::apply`, one per kind, grouped by what they change:
//   apply_nodes.cpp     upsert_nodes, delete_nodes, reorder_node
//   apply_teams.cpp     create_team to update_project
//   apply_files.cpp     create_file to set_file_kind, share_file, create_link, revoke_link
//   apply_comments.cpp  add_comment, reply_comment, resolve_comment, pin_comment
//   apply_presence.cpp  presence, agent_presence, leave_presence
//   apply_activity.cpp  log_activity
// Each case runs all its checks before its first change, so a refusal leaves the workspace as
// it was, and tells the frame whether the revision rises.
#include <cstdint>

#include "model/records.h"
#include "ops/op.h"
#include "util/result.h"

namespace ops::cases {

// What a successful case asks of the frame.
enum class Rev : uint8_t {
  Raise,  // every success, also one that found nothing to change
  Keep,   // the presence kinds, and an activity entry that is already in the log
};
using Outcome = util::Result<Rev>;

using model::Actor;
using model::Workspace;

// The user id of a member or an agent; none for a review client.
inline const std::string* user_of(const Actor& actor) {
  if (const auto* m = actor.as_member()) return &m->user_id;
  if (const auto* a = actor.as_agent()) return &a->user_id;
  return nullptr;
}

Outcome apply(Workspace& ws, const Actor& actor, CreateTeam&& op);
Outcome apply(Workspace& ws, const Actor& actor, RenameTeam&& op);
Outcome apply(Workspace& ws, const Actor& actor, InviteUser&& op);
Outcome apply(Workspace& ws, const Actor& actor, AddMember&& op);
Outcome apply(Workspace& ws, const Actor& actor, SetRole&& op);
Outcome apply(Workspace& ws, const Actor& actor, RemoveMember&& op);
Outcome apply(Workspace& ws, const Actor& actor, CreateProject&& op);
Outcome apply(Workspace& ws, const Actor& actor, UpdateProject&& op);

Outcome apply(Workspace& ws, const Actor& actor, CreateFile&& op);
Outcome apply(Workspace& ws, const Actor& actor, SetPages&& op);
Outcome apply(Workspace& ws, const Actor& actor, DeletePage&& op);
Outcome apply(Workspace& ws, const Actor& actor, RenameFile&& op);
Outcome apply(Workspace& ws, const Actor& actor, DeleteFile&& op);
Outcome apply(Workspace& ws, const Actor& actor, SetFileArchived&& op);
Outcome apply(Workspace& ws, const Actor& actor, SetFileKind&& op);
Outcome apply(Workspace& ws, const Actor& actor, ShareFile&& op);
Outcome apply(Workspace& ws, const Actor& actor, CreateLink&& op);
Outcome apply(Workspace& ws, const Actor& actor, RevokeLink&& op);

Outcome apply(Workspace& ws, const Actor& actor, LogActivity&& op);

Outcome apply(Workspace& ws, const Actor& actor, UpsertNodes&& op);
Outcome apply(Workspace& ws, const Actor& actor, DeleteNodes&& op);
Outcome apply(Workspace& ws, const Actor& actor, ReorderNode&& op);

Outcome apply(Workspace& ws, const Actor& actor, AddComment&& op);
Outcome apply(Workspace& ws, const Actor& actor, ReplyComment&& op);
Outcome apply(Workspace& ws, const Actor& actor, ResolveComment&& op);
Outcome apply(Workspace& ws, const Actor& actor, PinComment&& op);

Outcome apply(Workspace& ws, const Actor& actor, Presence&& op);
Outcome apply(Workspace& ws, const Actor& actor, AgentPresence&& op);
Outcome apply(Workspace& ws, const Actor& actor, LeavePresence&& op);

}  // namespace ops::cases
