// Writing operations as JSON value trees. The tree sorts the keys, so the printed object lists
// them alphabetically whatever the order below.
#include "model/write.h"
#include "ops/json.h"

namespace ops {

namespace {

using json::Value;
using model::write_list_value;
using model::write_strs_value;

// A default Value is JSON null, so an absent flag is written as null and stays distinct from
// false.
Value opt_bool(const std::optional<bool>& v) { return v ? Value(*v) : Value(); }
// An empty list that is present becomes an empty array, not null, so clearing the list and leaving
// it alone are written differently.
Value opt_strs(const std::optional<std::vector<std::string>>& v) { return v ? write_strs_value(*v) : Value(); }
// Writes each node with the model's own writer, so a node looks the same in upsert_nodes and
// create_file.
Value nodes(const std::vector<model::Node>& v) { return write_list_value(v, model::write_node_value); }
Value pages(const std::vector<model::Page>& v) { return write_list_value(v, model::write_page_value); }

void fields(Value& o, const CreateTeam& k) {
  o["id"] = k.id;
  o["name"] = k.name;
}
// The members match those of CreateTeam, so once written only "op" tells the two apart.
void fields(Value& o, const RenameTeam& k) {
  o["id"] = k.id;
  o["name"] = k.name;
}
// The nested user is built as its own tree and stored under one key, so its members cannot collide
// with the operation's.
void fields(Value& o, const InviteUser& k) {
  o["team_id"] = k.team_id;
  o["user"] = model::write_user_value(k.user);
  o["role"] = model::write_role_value(k.role);
}
void fields(Value& o, const AddMember& k) {
  o["team_id"] = k.team_id;
  o["user_id"] = k.user_id;
  o["role"] = model::write_role_value(k.role);
}
void fields(Value& o, const SetRole& k) {
  o["team_id"] = k.team_id;
  o["user_id"] = k.user_id;
  o["role"] = model::write_role_value(k.role);
}
void fields(Value& o, const RemoveMember& k) {
  o["team_id"] = k.team_id;
  o["user_id"] = k.user_id;
}
void fields(Value& o, const CreateProject& k) {
  o["id"] = k.id;
  o["team_id"] = k.team_id;
  o["name"] = k.name;
  // The key drops the underscore that the C++ member needs because `private` is a reserved word.
  o["private"] = k.private_;
}
// The three optional keys are written even when absent, as null, so the object has the same
// members whatever is changed.
void fields(Value& o, const UpdateProject& k) {
  o["id"] = k.id;
  o["name"] = model::write_opt_str_value(k.name);
  o["private"] = opt_bool(k.private_);
  o["access"] = opt_strs(k.access);
}
// Empty lists are written as well, so a file created without pages or comments still carries both
// keys.
void fields(Value& o, const CreateFile& k) {
  o["id"] = k.id;
  o["project_id"] = k.project_id;
  o["name"] = k.name;
  o["nodes"] = nodes(k.nodes);
  o["pages"] = pages(k.pages);
  o["comments"] = write_list_value(k.comments, model::write_comment_value);
}
void fields(Value& o, const SetPages& k) {
  o["file_id"] = k.file_id;
  o["pages"] = pages(k.pages);
}
void fields(Value& o, const DeletePage& k) {
  o["file_id"] = k.file_id;
  o["page_id"] = k.page_id;
}
void fields(Value& o, const RenameFile& k) {
  o["id"] = k.id;
  o["name"] = k.name;
}
// The file goes under "id" here, not "file_id"; this matches FileRef::Id in the kind's
// description, which Op::file_id follows.
void fields(Value& o, const DeleteFile& k) { o["id"] = k.id; }
void fields(Value& o, const SetFileArchived& k) {
  o["id"] = k.id;
  o["archived"] = k.archived;
}
void fields(Value& o, const SetFileKind& k) {
  o["id"] = k.id;
  // This "kind" is the file's kind and is unrelated to the operation's kind, which stands under
  // "op".
  o["kind"] = model::write_file_kind_value(k.kind);
}
void fields(Value& o, const LogActivity& k) { o["activity"] = model::write_activity_value(k.activity); }
void fields(Value& o, const ShareFile& k) {
  o["file_id"] = k.file_id;
  o["user_ids"] = write_strs_value(k.user_ids);
}
void fields(Value& o, const CreateLink& k) {
  o["file_id"] = k.file_id;
  o["link"] = model::write_share_link_value(k.link);
}
void fields(Value& o, const RevokeLink& k) {
  o["file_id"] = k.file_id;
  o["token"] = k.token;
}
void fields(Value& o, const UpsertNodes& k) {
  o["file_id"] = k.file_id;
  o["nodes"] = nodes(k.nodes);
}
void fields(Value& o, const DeleteNodes& k) {
  o["file_id"] = k.file_id;
  o["ids"] = write_strs_value(k.ids);
}
// "file_id" names the file and "id" the node inside it, so swapping them would still give a
// well-formed object that addresses the wrong things.
void fields(Value& o, const ReorderNode& k) {
  o["file_id"] = k.file_id;
  o["id"] = k.id;
  o["to_front"] = k.to_front;
}
void fields(Value& o, const AddComment& k) {
  o["file_id"] = k.file_id;
  o["comment"] = model::write_comment_value(k.comment);
}
void fields(Value& o, const ReplyComment& k) {
  o["file_id"] = k.file_id;
  o["comment_id"] = k.comment_id;
  o["reply"] = model::write_reply_value(k.reply);
}
void fields(Value& o, const ResolveComment& k) {
  o["file_id"] = k.file_id;
  o["comment_id"] = k.comment_id;
  o["resolved"] = k.resolved;
}
void fields(Value& o, const Presence& k) { o["presence"] = model::write_presence_value(k.presence); }
// Shares its key and writer with Presence; "op" alone records that the position is an agent's.
void fields(Value& o, const AgentPresence& k) { o["presence"] = model::write_presence_value(k.presence); }
void fields(Value& o, const LeavePresence& k) { o["user_id"] = k.user_id; }

}  // namespace

// Starts from an object with the kind's name and lets the overload for the held type add its
// members. A delete_file for F1 gives `{"id":"F1","op":"delete_file"}` once printed, since the
// keys are sorted.
json::Value write_op_value(const Op& op) {
  Value o{json::Object{}};
  // "op" shares one object with the fields, so no kind may have a field of that name: assigning it
  // would overwrite the tag that reading depends on.
  o["op"] = op.name();
  std::visit([&](const auto& k) { fields(o, k); }, op.v);
  return o;
}

}  // namespace ops
