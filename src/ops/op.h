#pragma once
// The edit operation: every change to the shared workspace, from the window, a browser, an
// agent, a review visitor or the undo history, is one `ops::Op`. Each kind is a plain record
// that owns its fields and describes itself (KindInfo); `Op` holds exactly one of them. Adding
// a kind: its record here, its place in `Kinds`, its field table and its case.
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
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

// What the frame around the cases needs to know of a kind, and its names.
enum class FileRef : uint8_t {
  None,    // the kind names no file (teams, people, the activity log, presence)
  Id,      // its `id` is the file's id
  FileId,  // its `file_id` names the file it changes
};

struct KindInfo {
  std::string_view name;     // the kind's name in the JSON form ("op")
  std::string_view variant;  // its name in the debug text and in reading errors
  FileRef file = FileRef::None;
  // It changes what the file holds (nodes, pages, the name): the file's editors list notes who.
  bool content = false;
  // It says where people are: such state is never saved, so the store does not become dirty.
  bool transient = false;
};

// The kinds. Each is a plain record that owns its fields and describes itself in `kind_info`;
// its field table (ops/fields.cpp) gives its JSON form and its debug text.

// A new team whose only member is the acting person, as Owner.
struct CreateTeam {
  static constexpr KindInfo kind_info{.name = "create_team", .variant = "CreateTeam"};
  std::string id;
  std::string name;
  bool operator==(const CreateTeam&) const = default;
};

struct RenameTeam {
  static constexpr KindInfo kind_info{.name = "rename_team", .variant = "RenameTeam"};
  std::string id;
  std::string name;
  bool operator==(const RenameTeam&) const = default;
};

// A new person, added to the workspace and to the team.
struct InviteUser {
  static constexpr KindInfo kind_info{.name = "invite_user", .variant = "InviteUser"};
  std::string team_id;
  model::User user;
  model::Role role = model::Role::Viewer;
  bool operator==(const InviteUser&) const = default;
};

struct AddMember {
  static constexpr KindInfo kind_info{.name = "add_member", .variant = "AddMember"};
  std::string team_id;
  std::string user_id;
  model::Role role = model::Role::Viewer;
  bool operator==(const AddMember&) const = default;
};

struct SetRole {
  static constexpr KindInfo kind_info{.name = "set_role", .variant = "SetRole"};
  std::string team_id;
  std::string user_id;
  model::Role role = model::Role::Viewer;
  bool operator==(const SetRole&) const = default;
};

struct RemoveMember {
  static constexpr KindInfo kind_info{.name = "remove_member", .variant = "RemoveMember"};
  std::string team_id;
  std::string user_id;
  bool operator==(const RemoveMember&) const = default;
};

struct CreateProject {
  static constexpr KindInfo kind_info{.name = "create_project", .variant = "CreateProject"};
  std::string id;
  std::string team_id;
  std::string name;
  bool private_ = false;  // "private"
  bool operator==(const CreateProject&) const = default;
};

// Only the given properties change.
struct UpdateProject {
  static constexpr KindInfo kind_info{.name = "update_project", .variant = "UpdateProject"};
  std::string id;
  std::optional<std::string> name;
  std::optional<bool> private_;  // "private"
  std::optional<std::vector<std::string>> access;
  bool operator==(const UpdateProject&) const = default;
};

// A new file with its content.
struct CreateFile {
  static constexpr KindInfo kind_info{
      .name = "create_file", .variant = "CreateFile", .file = FileRef::Id, .content = true};
  std::string id;
  std::string project_id;
  std::string name;
  std::vector<model::Node> nodes;
  std::vector<model::Page> pages;
  std::vector<model::Comment> comments;
  bool operator==(const CreateFile&) const = default;
};

// Replaces the file's page list.
struct SetPages {
  static constexpr KindInfo kind_info{
      .name = "set_pages", .variant = "SetPages", .file = FileRef::FileId, .content = true};
  std::string file_id;
  std::vector<model::Page> pages;
  bool operator==(const SetPages&) const = default;
};

// Removes a page and the nodes on it.
struct DeletePage {
  static constexpr KindInfo kind_info{
      .name = "delete_page", .variant = "DeletePage", .file = FileRef::FileId, .content = true};
  std::string file_id;
  std::string page_id;
  bool operator==(const DeletePage&) const = default;
};

struct RenameFile {
  static constexpr KindInfo kind_info{
      .name = "rename_file", .variant = "RenameFile", .file = FileRef::Id, .content = true};
  std::string id;
  std::string name;
  bool operator==(const RenameFile&) const = default;
};

struct DeleteFile {
  static constexpr KindInfo kind_info{.name = "delete_file", .variant = "DeleteFile", .file = FileRef::Id};
  std::string id;
  bool operator==(const DeleteFile&) const = default;
};

struct SetFileArchived {
  static constexpr KindInfo kind_info{
      .name = "set_file_archived", .variant = "SetFileArchived", .file = FileRef::Id};
  std::string id;
  bool archived = false;
  bool operator==(const SetFileArchived&) const = default;
};

struct SetFileKind {
  static constexpr KindInfo kind_info{.name = "set_file_kind", .variant = "SetFileKind", .file = FileRef::Id};
  std::string id;
  model::FileKind kind = model::FileKind::Design;
  bool operator==(const SetFileKind&) const = default;
};

// An entry of the activity log.
struct LogActivity {
  static constexpr KindInfo kind_info{.name = "log_activity", .variant = "LogActivity"};
  model::Activity activity;
  bool operator==(const LogActivity&) const = default;
};

// Replaces the list of people the file is shared with.
struct ShareFile {
  static constexpr KindInfo kind_info{.name = "share_file", .variant = "ShareFile", .file = FileRef::FileId};
  std::string file_id;
  std::vector<std::string> user_ids;
  bool operator==(const ShareFile&) const = default;
};

// Adds a review link.
struct CreateLink {
  static constexpr KindInfo kind_info{
      .name = "create_link", .variant = "CreateLink", .file = FileRef::FileId};
  std::string file_id;
  model::ShareLink link;
  bool operator==(const CreateLink&) const = default;
};

// Revokes the review links with this token.
struct RevokeLink {
  static constexpr KindInfo kind_info{
      .name = "revoke_link", .variant = "RevokeLink", .file = FileRef::FileId};
  std::string file_id;
  std::string token;
  bool operator==(const RevokeLink&) const = default;
};

// The fields of a node that its sender changed, by node id: "x", "name", "parent", style
// members as "style.fill" (ops/node_fields.h names them all).
using NodeFields = std::map<std::string, std::vector<std::string>>;

// Adds nodes or replaces them whole. A node that `fields` names and the file holds has only
// those fields set on it as it stands, so a change to one field never puts back another that
// someone else changed meanwhile; new nodes, and nodes it does not name, go in whole.
struct UpsertNodes {
  static constexpr KindInfo kind_info{
      .name = "upsert_nodes", .variant = "UpsertNodes", .file = FileRef::FileId, .content = true};
  std::string file_id;
  std::vector<model::Node> nodes;
  NodeFields fields = {};  // "fields": left out when empty, as senders before it wrote the kind
  bool operator==(const UpsertNodes&) const = default;
};

// Removes nodes with everything below them.
struct DeleteNodes {
  static constexpr KindInfo kind_info{
      .name = "delete_nodes", .variant = "DeleteNodes", .file = FileRef::FileId, .content = true};
  std::string file_id;
  std::vector<std::string> ids;
  bool operator==(const DeleteNodes&) const = default;
};

// Moves a node to the end (front of the drawing) or the start of the node list.
struct ReorderNode {
  static constexpr KindInfo kind_info{
      .name = "reorder_node", .variant = "ReorderNode", .file = FileRef::FileId, .content = true};
  std::string file_id;
  std::string id;
  bool to_front = false;
  bool operator==(const ReorderNode&) const = default;
};

struct AddComment {
  static constexpr KindInfo kind_info{
      .name = "add_comment", .variant = "AddComment", .file = FileRef::FileId};
  std::string file_id;
  model::Comment comment;
  bool operator==(const AddComment&) const = default;
};

struct ReplyComment {
  static constexpr KindInfo kind_info{
      .name = "reply_comment", .variant = "ReplyComment", .file = FileRef::FileId};
  std::string file_id;
  std::string comment_id;
  model::Reply reply;
  bool operator==(const ReplyComment&) const = default;
};

struct ResolveComment {
  static constexpr KindInfo kind_info{
      .name = "resolve_comment", .variant = "ResolveComment", .file = FileRef::FileId};
  std::string file_id;
  std::string comment_id;
  bool resolved = false;
  bool operator==(const ResolveComment&) const = default;
};

// Pins a comment to a node (its x and y then count from the node's top-left corner), or to the
// page when no node is given. Moving pins is part of editing the file: the undo history puts
// back the pins that a deletion let go of.
struct PinComment {
  static constexpr KindInfo kind_info{.name = "pin_comment", .variant = "PinComment", .file = FileRef::FileId};
  std::string file_id;
  std::string comment_id;
  std::optional<std::string> node_id;
  float x = 0.0f;
  float y = 0.0f;
  bool operator==(const PinComment&) const = default;
};

// Where a person is.
struct Presence {
  static constexpr KindInfo kind_info{.name = "presence", .variant = "Presence", .transient = true};
  model::Presence presence;
  bool operator==(const Presence&) const = default;
};

// An agent's presence, passed on by a signed-in app.
struct AgentPresence {
  static constexpr KindInfo kind_info{
      .name = "agent_presence", .variant = "AgentPresence", .transient = true};
  model::Presence presence;
  bool operator==(const AgentPresence&) const = default;
};

// Removes presence entries.
struct LeavePresence {
  static constexpr KindInfo kind_info{
      .name = "leave_presence", .variant = "LeavePresence", .transient = true};
  std::string user_id;
  bool operator==(const LeavePresence&) const = default;
};

// Every kind, once: the position of a kind in this list is its tag, which also orders the
// kind names in error texts. New kinds go at the end, so that no earlier kind's tag moves.
using Kinds = std::variant<CreateTeam, RenameTeam, InviteUser, AddMember, SetRole, RemoveMember, CreateProject, UpdateProject, CreateFile, SetPages, DeletePage, RenameFile, DeleteFile, SetFileArchived, SetFileKind, LogActivity, ShareFile, CreateLink, RevokeLink, UpsertNodes, DeleteNodes, ReorderNode, AddComment, ReplyComment, ResolveComment, Presence, AgentPresence, LeavePresence, PinComment>;

inline constexpr size_t kKindCount = std::variant_size_v<Kinds>;

namespace detail {

template <class V>
struct KindTables;
template <class... K>
struct KindTables<std::variant<K...>> {
  static constexpr std::array<KindInfo, sizeof...(K)> infos{K::kind_info...};
  static constexpr std::array<std::string_view, sizeof...(K)> names{K::kind_info.name...};
  static constexpr std::array<std::string_view, sizeof...(K)> variant_names{K::kind_info.variant...};
};

// No two kinds share a name, in either form.
consteval bool names_unique(const std::array<KindInfo, kKindCount>& infos) {
  for (size_t i = 0; i < infos.size(); ++i)
    for (size_t j = i + 1; j < infos.size(); ++j)
      if (infos[i].name == infos[j].name || infos[i].variant == infos[j].variant) return false;
  return true;
}

}  // namespace detail

// The kinds' descriptions, their names in the JSON form ("op") and their variant names
// (debug text, reading errors), by tag.
inline constexpr const std::array<KindInfo, kKindCount>& kKindInfos = detail::KindTables<Kinds>::infos;
inline constexpr const std::array<std::string_view, kKindCount>& kKindNames = detail::KindTables<Kinds>::names;
inline constexpr const std::array<std::string_view, kKindCount>& kVariantNames =
    detail::KindTables<Kinds>::variant_names;
static_assert(detail::names_unique(kKindInfos), "two operation kinds share a name");

struct Op {
  using Variant = Kinds;

  Variant v;

  template <class T, std::enable_if_t<std::is_constructible_v<Variant, T&&> &&
                                          !std::is_same_v<std::decay_t<T>, Op>,
                                      int> = 0>
  Op(T&& kind) : v(std::forward<T>(kind)) {}

  // The kind's position in `Kinds`.
  size_t tag() const { return v.index(); }
  const KindInfo& kind_info() const { return kKindInfos[v.index()]; }
  std::string_view name() const { return kind_info().name; }
  std::string_view variant_name() const { return kind_info().variant; }

  // The id of the file the operation names (see KindInfo::file); none for the team, activity
  // and presence kinds.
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
// Every node, comment and position the operation carries cleaned as above, in place, as the
// apply cleans them: what is kept of the operation (the team server's journal) then holds
// numbers that read back.
void clean_values(Op& op);

// "{author, at most 80 characters, or Someone} · uploaded by {uploader}"; an earlier
// uploader suffix is replaced rather than repeated.
std::string imported_author(std::string_view author, std::string_view uploader);

// A new comment or reply by a member, with a fresh id, made now. The application sets the
// author kind from the actor.
model::Comment new_comment(std::optional<std::string> node_id, std::string author, std::string text,
                           float x, float y);
model::Reply new_reply(std::string author, std::string text);

}  // namespace ops
