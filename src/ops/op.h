#pragma once
// The edit operation: every change to the shared workspace, from the window, a browser, an
// agent, a review visitor or the undo history, is one `ops::Op`. Each kind is a plain record
// that owns its fields; `Op` holds exactly one of them. The kind's position in `Op::Variant`
// is its tag, which also orders the kind names in error texts.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "model/records.h"
#include "util/result.h"

namespace ops {

// 0: a new team whose only member is the acting person, as Owner.
struct CreateTeam {
  std::string id;
  std::string name;
  bool operator==(const CreateTeam&) const = default;
};
// 1
struct RenameTeam {
  std::string id;
  std::string name;
  bool operator==(const RenameTeam&) const = default;
};
// 2: a new person, added to the workspace and to the team.
struct InviteUser {
  std::string team_id;
  model::User user;
  model::Role role = model::Role::Viewer;
  bool operator==(const InviteUser&) const = default;
};
// 3
struct AddMember {
  std::string team_id;
  std::string user_id;
  model::Role role = model::Role::Viewer;
  bool operator==(const AddMember&) const = default;
};
// 4
struct SetRole {
  std::string team_id;
  std::string user_id;
  model::Role role = model::Role::Viewer;
  bool operator==(const SetRole&) const = default;
};
// 5
struct RemoveMember {
  std::string team_id;
  std::string user_id;
  bool operator==(const RemoveMember&) const = default;
};
// 6
struct CreateProject {
  std::string id;
  std::string team_id;
  std::string name;
  bool private_ = false;  // "private"
  bool operator==(const CreateProject&) const = default;
};
// 7: only the given properties change.
struct UpdateProject {
  std::string id;
  std::optional<std::string> name;
  std::optional<bool> private_;  // "private"
  std::optional<std::vector<std::string>> access;
  bool operator==(const UpdateProject&) const = default;
};
// 8: a new file with its content.
struct CreateFile {
  std::string id;
  std::string project_id;
  std::string name;
  std::vector<model::Node> nodes;
  std::vector<model::Page> pages;
  std::vector<model::Comment> comments;
  bool operator==(const CreateFile&) const = default;
};
// 9: replaces the file's page list.
struct SetPages {
  std::string file_id;
  std::vector<model::Page> pages;
  bool operator==(const SetPages&) const = default;
};
// 10: removes a page and the nodes on it.
struct DeletePage {
  std::string file_id;
  std::string page_id;
  bool operator==(const DeletePage&) const = default;
};
// 11
struct RenameFile {
  std::string id;
  std::string name;
  bool operator==(const RenameFile&) const = default;
};
// 12
struct DeleteFile {
  std::string id;
  bool operator==(const DeleteFile&) const = default;
};
// 13
struct SetFileArchived {
  std::string id;
  bool archived = false;
  bool operator==(const SetFileArchived&) const = default;
};
// 14
struct SetFileKind {
  std::string id;
  model::FileKind kind = model::FileKind::Design;
  bool operator==(const SetFileKind&) const = default;
};
// 15: an entry of the activity log.
struct LogActivity {
  model::Activity activity;
  bool operator==(const LogActivity&) const = default;
};
// 16: replaces the list of people the file is shared with.
struct ShareFile {
  std::string file_id;
  std::vector<std::string> user_ids;
  bool operator==(const ShareFile&) const = default;
};
// 17: adds a review link.
struct CreateLink {
  std::string file_id;
  model::ShareLink link;
  bool operator==(const CreateLink&) const = default;
};
// 18: revokes the review links with this token.
struct RevokeLink {
  std::string file_id;
  std::string token;
  bool operator==(const RevokeLink&) const = default;
};
// 19: adds nodes or replaces them whole.
struct UpsertNodes {
  std::string file_id;
  std::vector<model::Node> nodes;
  bool operator==(const UpsertNodes&) const = default;
};
// 20: removes nodes with everything below them.
struct DeleteNodes {
  std::string file_id;
  std::vector<std::string> ids;
  bool operator==(const DeleteNodes&) const = default;
};
// 21: moves a node to the end (front of the drawing) or the start of the node list.
struct ReorderNode {
  std::string file_id;
  std::string id;
  bool to_front = false;
  bool operator==(const ReorderNode&) const = default;
};
// 22
struct AddComment {
  std::string file_id;
  model::Comment comment;
  bool operator==(const AddComment&) const = default;
};
// 23
struct ReplyComment {
  std::string file_id;
  std::string comment_id;
  model::Reply reply;
  bool operator==(const ReplyComment&) const = default;
};
// 24
struct ResolveComment {
  std::string file_id;
  std::string comment_id;
  bool resolved = false;
  bool operator==(const ResolveComment&) const = default;
};
// 25: where a person is.
struct Presence {
  model::Presence presence;
  bool operator==(const Presence&) const = default;
};
// 26: an agent's presence, passed on by a signed-in app.
struct AgentPresence {
  model::Presence presence;
  bool operator==(const AgentPresence&) const = default;
};
// 27: removes presence entries.
struct LeavePresence {
  std::string user_id;
  bool operator==(const LeavePresence&) const = default;
};

inline constexpr size_t kKindCount = 28;

// The kinds' names in the JSON form ("op"), by tag.
inline constexpr std::array<std::string_view, kKindCount> kKindNames{
    "create_team",   "rename_team",     "invite_user",   "add_member",        "set_role",
    "remove_member", "create_project",  "update_project", "create_file",      "set_pages",
    "delete_page",   "rename_file",     "delete_file",   "set_file_archived", "set_file_kind",
    "log_activity",  "share_file",      "create_link",   "revoke_link",       "upsert_nodes",
    "delete_nodes",  "reorder_node",    "add_comment",   "reply_comment",     "resolve_comment",
    "presence",      "agent_presence",  "leave_presence"};

// The kinds' variant names (debug text, reading errors), by tag.
inline constexpr std::array<std::string_view, kKindCount> kVariantNames{
    "CreateTeam",   "RenameTeam",    "InviteUser",    "AddMember",       "SetRole",
    "RemoveMember", "CreateProject", "UpdateProject", "CreateFile",      "SetPages",
    "DeletePage",   "RenameFile",    "DeleteFile",    "SetFileArchived", "SetFileKind",
    "LogActivity",  "ShareFile",     "CreateLink",    "RevokeLink",      "UpsertNodes",
    "DeleteNodes",  "ReorderNode",   "AddComment",    "ReplyComment",    "ResolveComment",
    "Presence",     "AgentPresence", "LeavePresence"};

struct Op {
  using Variant =
      std::variant<CreateTeam, RenameTeam, InviteUser, AddMember, SetRole, RemoveMember, CreateProject,
                   UpdateProject, CreateFile, SetPages, DeletePage, RenameFile, DeleteFile,
                   SetFileArchived, SetFileKind, LogActivity, ShareFile, CreateLink, RevokeLink,
                   UpsertNodes, DeleteNodes, ReorderNode, AddComment, ReplyComment, ResolveComment,
                   Presence, AgentPresence, LeavePresence>;
  static_assert(std::variant_size_v<Variant> == kKindCount);

  Variant v;

  template <class T, std::enable_if_t<std::is_constructible_v<Variant, T&&> &&
                                          !std::is_same_v<std::decay_t<T>, Op>,
                                      int> = 0>
  Op(T&& kind) : v(std::forward<T>(kind)) {}

  // The kind's position, 0 to 27.
  size_t tag() const { return v.index(); }
  std::string_view name() const { return kKindNames[v.index()]; }
  std::string_view variant_name() const { return kVariantNames[v.index()]; }

  // The id of the file the operation names: its first field for create_file to set_file_kind
  // and share_file to resolve_comment; none for the team, activity and presence kinds.
  const std::string* file_id() const;

  template <class T>
  T* get_if() {
    return std::get_if<T>(&v);
  }
  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&v);
  }

  // The syntax checks made before anything else: ids, pages, nodes, the comment and the
  // colour of an invited person. The first failing check's message is the result.
  util::Status validate() const;

  // One-line debug text: `RenameFile { id: "F1", name: "Plan" }`. The team server shows the
  // start of it to whoever sent an operation that it refused, so the form is fixed.
  std::string fmt() const;

  bool operator==(const Op&) const = default;
};

// The tag of a kind type, at compile time.
template <class T, size_t I = 0>
constexpr size_t tag_of() {
  static_assert(I < kKindCount, "not an operation kind");
  if constexpr (std::is_same_v<std::variant_alternative_t<I, Op::Variant>, T>)
    return I;
  else
    return tag_of<T, I + 1>();
}

// ---- checks shared by validation and by the application of the kinds ----

// 1 to 64 bytes of ASCII letters, digits and "-", "_", ":", ".".
util::Status id_ok(std::string_view id);
// id_ok on each id, in order.
util::Status ids_ok(const std::vector<std::string>& ids);
// Each page's id, its icon (at most 4 characters, none below U+0080) and its name (at most
// 200 characters), page by page.
util::Status pages_ok(const std::vector<model::Page>& pages);
// The node's id, its parent when it has one, its page when not empty.
util::Status node_ok(const model::Node& node);
// The comment's id, its node when it has one, and the id of every reply.
util::Status comment_ok(const model::Comment& comment);

// The error value of a refused operation, carrying its message unchanged.
inline util::Error deny(std::string_view message) { return util::err(std::string(message)); }

// ---- small helpers of the kinds' cases, shared with other modules ----

// Runs of white space collapsed to one space, both ends trimmed, the first n characters kept.
std::string short_text(std::string_view text, size_t n);

// Makes the node's colours safe in place: an unsafe fill or stroke is dropped, an unsafe
// non-empty text colour becomes "#111111".
void clean_colors(model::Node& node);

// Replaces every number that is not finite, so that no stored record holds one (the JSON
// writers would write null, which no reader takes back): x, y -> 0; w, h -> 1; opacity -> 1;
// every other number of the style -> 0.
void clean_numbers(model::Node& node);
// A comment's x and y that are not finite become 0.
void clean_numbers(model::Comment& comment);
// A cursor with a coordinate that is not finite becomes none.
void clean_numbers(model::Presence& presence);

// "{author, at most 80 characters, or Someone} · uploaded by {uploader}"; an earlier
// uploader suffix is replaced rather than repeated.
std::string imported_author(std::string_view author, std::string_view uploader);

// A new comment or reply by a member, with a fresh id, made now. The application sets the
// author kind from the actor.
model::Comment new_comment(std::optional<std::string> node_id, std::string author, std::string text,
                           float x, float y);
model::Reply new_reply(std::string author, std::string text);

}  // namespace ops
