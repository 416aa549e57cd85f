// The debug text of operations, in the same form as the records' debug texts.
#include "model/debug.h"
#include "ops/op.h"

namespace ops {

namespace {

using model::debug_bool;
using model::debug_list;
using model::debug_str;
using model::debug_strs;
using model::debug_text;
using model::DebugRecord;

// The value sits inside Some(...), so a present false still reads differently from an absent
// value, which prints as None.
std::string debug_opt_bool(const std::optional<bool>& v) {
  return v ? "Some(" + debug_bool(*v) + ")" : "None";
}

// A present but empty list prints as Some around an empty list, while None means that no list was
// given. For update_project this separates an access list being emptied from one left alone.
std::string debug_opt_strs(const std::optional<std::vector<std::string>>& v) {
  return v ? "Some(" + debug_strs(*v) + ")" : "None";
}

// Each kind's fields in declaration order.
void fields(DebugRecord& r, const CreateTeam& o) { r.field("id", debug_str(o.id)).field("name", debug_str(o.name)); }
// Has the same fields as CreateTeam, so the two texts differ only in the variant name that Op::fmt
// puts in front.
void fields(DebugRecord& r, const RenameTeam& o) { r.field("id", debug_str(o.id)).field("name", debug_str(o.name)); }
// The user and the role are records of the model, so debug_text renders them and their text is
// nested inside this one. Ids are plain strings and go through debug_str.
void fields(DebugRecord& r, const InviteUser& o) {
  r.field("team_id", debug_str(o.team_id)).field("user", debug_text(o.user)).field("role", debug_text(o.role));
}
void fields(DebugRecord& r, const AddMember& o) {
  r.field("team_id", debug_str(o.team_id)).field("user_id", debug_str(o.user_id)).field("role", debug_text(o.role));
}
void fields(DebugRecord& r, const SetRole& o) {
  r.field("team_id", debug_str(o.team_id)).field("user_id", debug_str(o.user_id)).field("role", debug_text(o.role));
}
void fields(DebugRecord& r, const RemoveMember& o) {
  r.field("team_id", debug_str(o.team_id)).field("user_id", debug_str(o.user_id));
}
// The label is "private", as in the JSON form; the member has a trailing underscore because the
// bare word is reserved in C++.
void fields(DebugRecord& r, const CreateProject& o) {
  r.field("id", debug_str(o.id))
      .field("team_id", debug_str(o.team_id))
      .field("name", debug_str(o.name))
      .field("private", debug_bool(o.private_));
}
// Fields that were not given are still listed, as None, so the text has the same four labels
// whichever properties the operation changes.
void fields(DebugRecord& r, const UpdateProject& o) {
  r.field("id", debug_str(o.id))
      .field("name", model::debug_opt_str(o.name))
      .field("private", debug_opt_bool(o.private_))
      .field("access", debug_opt_strs(o.access));
}
// The whole content is rendered, list by list, so the text grows with the file. A reader that
// wants only a summary has to cut the result.
void fields(DebugRecord& r, const CreateFile& o) {
  r.field("id", debug_str(o.id))
      .field("project_id", debug_str(o.project_id))
      .field("name", debug_str(o.name))
      .field("nodes", debug_list(o.nodes))
      .field("pages", debug_list(o.pages))
      .field("comments", debug_list(o.comments));
}
void fields(DebugRecord& r, const SetPages& o) {
  r.field("file_id", debug_str(o.file_id)).field("pages", debug_list(o.pages));
}
void fields(DebugRecord& r, const DeletePage& o) {
  r.field("file_id", debug_str(o.file_id)).field("page_id", debug_str(o.page_id));
}
// Here `id` is the file's own id, whereas the kinds that change something inside a file label it
// "file_id".
void fields(DebugRecord& r, const RenameFile& o) { r.field("id", debug_str(o.id)).field("name", debug_str(o.name)); }
void fields(DebugRecord& r, const DeleteFile& o) { r.field("id", debug_str(o.id)); }
void fields(DebugRecord& r, const SetFileArchived& o) {
  r.field("id", debug_str(o.id)).field("archived", debug_bool(o.archived));
}
void fields(DebugRecord& r, const SetFileKind& o) { r.field("id", debug_str(o.id)).field("kind", debug_text(o.kind)); }
void fields(DebugRecord& r, const LogActivity& o) { r.field("activity", debug_text(o.activity)); }
void fields(DebugRecord& r, const ShareFile& o) {
  r.field("file_id", debug_str(o.file_id)).field("user_ids", debug_strs(o.user_ids));
}
void fields(DebugRecord& r, const CreateLink& o) {
  r.field("file_id", debug_str(o.file_id)).field("link", debug_text(o.link));
}
void fields(DebugRecord& r, const RevokeLink& o) {
  r.field("file_id", debug_str(o.file_id)).field("token", debug_str(o.token));
}
void fields(DebugRecord& r, const UpsertNodes& o) {
  r.field("file_id", debug_str(o.file_id)).field("nodes", debug_list(o.nodes));
}
void fields(DebugRecord& r, const DeleteNodes& o) {
  r.field("file_id", debug_str(o.file_id)).field("ids", debug_strs(o.ids));
}
// Two ids appear here: "file_id" is the file and "id" is the node that moves within it.
void fields(DebugRecord& r, const ReorderNode& o) {
  r.field("file_id", debug_str(o.file_id)).field("id", debug_str(o.id)).field("to_front", debug_bool(o.to_front));
}
void fields(DebugRecord& r, const AddComment& o) {
  r.field("file_id", debug_str(o.file_id)).field("comment", debug_text(o.comment));
}
void fields(DebugRecord& r, const ReplyComment& o) {
  r.field("file_id", debug_str(o.file_id))
      .field("comment_id", debug_str(o.comment_id))
      .field("reply", debug_text(o.reply));
}
void fields(DebugRecord& r, const ResolveComment& o) {
  r.field("file_id", debug_str(o.file_id))
      .field("comment_id", debug_str(o.comment_id))
      .field("resolved", debug_bool(o.resolved));
}
void fields(DebugRecord& r, const Presence& o) { r.field("presence", debug_text(o.presence)); }
// Uses the same label as Presence; only the variant name tells a person's position from an
// agent's.
void fields(DebugRecord& r, const AgentPresence& o) { r.field("presence", debug_text(o.presence)); }
void fields(DebugRecord& r, const LeavePresence& o) { r.field("user_id", debug_str(o.user_id)); }

}  // namespace

// The name comes from the kind's static description and the rest from the `fields` overload for
// the type held. For a RenameFile with id F1 and name Plan, the record opens as RenameFile, takes
// id and then name, and gives `RenameFile { id: "F1", name: "Plan" }`.
std::string Op::fmt() const {
  DebugRecord r(variant_name());
  // The generic lambda lets overload resolution pick the function by static type, so a kind needs
  // its own overload above for this visit to compile.
  std::visit([&](const auto& o) { fields(r, o); }, v);
  return r.done();
}

}  // namespace ops
