// The kinds whose cases are not built yet: each is refused, so nothing changes.
#include "ops/cases.h"

namespace ops::cases {

namespace {

// The refusal is an error in the Outcome and carries no Rev, so the caller gets neither Raise nor
// Keep. With no parameters, the text is the same for every kind, actor and id.
Outcome pending() { return deny("not supported yet"); }

}  // namespace

// Unnamed parameters show that nothing is read: no rights check or lookup runs first, and the
// operation is not moved from. Each signature must match its declaration in cases.h, and a program
// can link just one definition of each overload.
Outcome apply(Workspace&, const Actor&, CreateTeam&&) { return pending(); }
Outcome apply(Workspace&, const Actor&, RenameTeam&&) { return pending(); }
Outcome apply(Workspace&, const Actor&, InviteUser&&) { return pending(); }
Outcome apply(Workspace&, const Actor&, AddMember&&) { return pending(); }
Outcome apply(Workspace&, const Actor&, SetRole&&) { return pending(); }
Outcome apply(Workspace&, const Actor&, RemoveMember&&) { return pending(); }
Outcome apply(Workspace&, const Actor&, CreateProject&&) { return pending(); }
Outcome apply(Workspace&, const Actor&, UpdateProject&&) { return pending(); }
Outcome apply(Workspace&, const Actor&, CreateFile&&) { return pending(); }
Outcome apply(Workspace&, const Actor&, SetPages&&) { return pending(); }
Outcome apply(Workspace&, const Actor&, DeletePage&&) { return pending(); }
Outcome apply(Workspace&, const Actor&, RenameFile&&) { return pending(); }
Outcome apply(Workspace&, const Actor&, DeleteFile&&) { return pending(); }
Outcome apply(Workspace&, const Actor&, SetFileArchived&&) { return pending(); }
Outcome apply(Workspace&, const Actor&, SetFileKind&&) { return pending(); }
Outcome apply(Workspace&, const Actor&, ShareFile&&) { return pending(); }
Outcome apply(Workspace&, const Actor&, CreateLink&&) { return pending(); }
Outcome apply(Workspace&, const Actor&, RevokeLink&&) { return pending(); }
// Refused even for an entry already in the log, so Rev::Keep is not returned here.
Outcome apply(Workspace&, const Actor&, LogActivity&&) { return pending(); }
Outcome apply(Workspace&, const Actor&, AddComment&&) { return pending(); }
Outcome apply(Workspace&, const Actor&, ReplyComment&&) { return pending(); }
Outcome apply(Workspace&, const Actor&, ResolveComment&&) { return pending(); }
// Inside this namespace, Presence means the operation ops::Presence, not the record
// model::Presence that it carries.
Outcome apply(Workspace&, const Actor&, Presence&&) { return pending(); }
Outcome apply(Workspace&, const Actor&, AgentPresence&&) { return pending(); }
Outcome apply(Workspace&, const Actor&, LeavePresence&&) { return pending(); }

}  // namespace ops::cases
