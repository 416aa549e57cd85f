// Reading operations from JSON value trees. The tag is found first; the other members (or the
// elements after the tag) are moved into buffered content, which the kind's field table reads
// with the record readers of what it carries.
#include <array>
#include <utility>

#include "json/errors.h"
#include "json/record.h"
#include "model/read.h"
#include "ops/json.h"

namespace ops {

namespace {

using json::field;
using json::Record;

// The field tables, one per kind, in declaration order. "struct variant Op::X" names the kind
// in the length errors of the array form.
template <class T>
const Record<T>& table();

#define OPS_TABLE(T, ...)                                                        \
  template <>                                                                    \
  const Record<T>& table<T>() {                                                  \
    static const Record<T> r{"variant Op::" #T, {__VA_ARGS__}};                  \
    return r;                                                                    \
  }

OPS_TABLE(CreateTeam, field("id", &CreateTeam::id), field("name", &CreateTeam::name))
OPS_TABLE(RenameTeam, field("id", &RenameTeam::id), field("name", &RenameTeam::name))
OPS_TABLE(InviteUser, field("team_id", &InviteUser::team_id), field("user", &InviteUser::user),
          field("role", &InviteUser::role))
OPS_TABLE(AddMember, field("team_id", &AddMember::team_id), field("user_id", &AddMember::user_id),
          field("role", &AddMember::role))
OPS_TABLE(SetRole, field("team_id", &SetRole::team_id), field("user_id", &SetRole::user_id),
          field("role", &SetRole::role))
OPS_TABLE(RemoveMember, field("team_id", &RemoveMember::team_id), field("user_id", &RemoveMember::user_id))
OPS_TABLE(CreateProject, field("id", &CreateProject::id), field("team_id", &CreateProject::team_id),
          field("name", &CreateProject::name), field("private", &CreateProject::private_))
// Absent or null: none. The array form still needs all four elements.
OPS_TABLE(UpdateProject, field("id", &UpdateProject::id), field("name", &UpdateProject::name),
          field("private", &UpdateProject::private_), field("access", &UpdateProject::access))
// "pages" and "comments" may be left out, but null is refused for them as for any list.
OPS_TABLE(CreateFile, field("id", &CreateFile::id), field("project_id", &CreateFile::project_id),
          field("name", &CreateFile::name), field("nodes", &CreateFile::nodes),
          field("pages", &CreateFile::pages).or_default(), field("comments", &CreateFile::comments).or_default())
OPS_TABLE(SetPages, field("file_id", &SetPages::file_id), field("pages", &SetPages::pages))
OPS_TABLE(DeletePage, field("file_id", &DeletePage::file_id), field("page_id", &DeletePage::page_id))
OPS_TABLE(RenameFile, field("id", &RenameFile::id), field("name", &RenameFile::name))
OPS_TABLE(DeleteFile, field("id", &DeleteFile::id))
OPS_TABLE(SetFileArchived, field("id", &SetFileArchived::id), field("archived", &SetFileArchived::archived))
OPS_TABLE(SetFileKind, field("id", &SetFileKind::id), field("kind", &SetFileKind::kind))
OPS_TABLE(LogActivity, field("activity", &LogActivity::activity))
OPS_TABLE(ShareFile, field("file_id", &ShareFile::file_id), field("user_ids", &ShareFile::user_ids))
OPS_TABLE(CreateLink, field("file_id", &CreateLink::file_id), field("link", &CreateLink::link))
OPS_TABLE(RevokeLink, field("file_id", &RevokeLink::file_id), field("token", &RevokeLink::token))
OPS_TABLE(UpsertNodes, field("file_id", &UpsertNodes::file_id), field("nodes", &UpsertNodes::nodes))
OPS_TABLE(DeleteNodes, field("file_id", &DeleteNodes::file_id), field("ids", &DeleteNodes::ids))
OPS_TABLE(ReorderNode, field("file_id", &ReorderNode::file_id), field("id", &ReorderNode::id),
          field("to_front", &ReorderNode::to_front))
OPS_TABLE(AddComment, field("file_id", &AddComment::file_id), field("comment", &AddComment::comment))
OPS_TABLE(ReplyComment, field("file_id", &ReplyComment::file_id), field("comment_id", &ReplyComment::comment_id),
          field("reply", &ReplyComment::reply))
OPS_TABLE(ResolveComment, field("file_id", &ResolveComment::file_id),
          field("comment_id", &ResolveComment::comment_id), field("resolved", &ResolveComment::resolved))
OPS_TABLE(Presence, field("presence", &Presence::presence))
OPS_TABLE(AgentPresence, field("presence", &AgentPresence::presence))
OPS_TABLE(LeavePresence, field("user_id", &LeavePresence::user_id))

#undef OPS_TABLE

template <size_t I>
util::Result<Op> read_kind(json::Value&& content) {
  using T = std::variant_alternative_t<I, Op::Variant>;
  const Record<T>& r = table<T>();
  // The engine's length text says "elements" whatever the count; a one-field kind says "element".
  if (r.size() == 1) {
    if (const json::Array* a = content.as_array(); a && a->empty())
      return util::err(json::invalid_length(0, "struct variant Op::" + std::string(kVariantNames[I]) +
                                                   " with 1 element"));
  }
  auto kind = json::read_content(r, std::move(content));
  if (!kind) return std::move(kind).take_error();
  return Op(std::move(*kind));
}

template <size_t... I>
constexpr auto make_readers(std::index_sequence<I...>) {
  return std::array<util::Result<Op> (*)(json::Value&&), sizeof...(I)>{&read_kind<I>...};
}

constexpr auto kReaders = make_readers(std::make_index_sequence<kKindCount>{});

// The tag's value: a string naming one of the kinds.
util::Result<size_t> read_tag(const json::Value& v) {
  const std::string* name = v.as_string();
  if (!name) return util::err(json::invalid_type(json::describe(v), "variant identifier"));
  return read_op_tag(*name);
}

}  // namespace

util::Result<size_t> read_op_tag(std::string_view name) {
  for (size_t i = 0; i < kKindCount; ++i)
    if (kKindNames[i] == name) return i;
  return util::err(json::unknown_variant(name, kKindNames));
}

util::Result<Op> read_op_fields_content(size_t tag, json::Value&& content) {
  if (tag >= kKindCount) return util::err(json::unknown_variant(std::to_string(tag), kKindNames));
  return kReaders[tag](std::move(content));
}

util::Result<Op> read_op_value(json::Value&& v) {
  std::optional<size_t> tag;
  json::Value content;
  if (json::Object* o = v.as_object()) {
    json::Object rest;
    for (auto& [key, member] : *o) {
      if (key == "op") {
        auto t = read_tag(member);
        if (!t) return std::move(t).take_error();
        tag = *t;
        continue;
      }
      rest.emplace(key, std::move(member));
    }
    if (!tag) return util::err(json::missing_field("op"));
    content = json::Value(std::move(rest));
  } else if (json::Array* a = v.as_array()) {
    if (a->empty()) return util::err(json::missing_field("op"));
    auto t = read_tag((*a)[0]);
    if (!t) return std::move(t).take_error();
    tag = *t;
    json::Array rest;
    rest.reserve(a->size() - 1);
    for (size_t i = 1; i < a->size(); ++i) rest.push_back(std::move((*a)[i]));
    content = json::Value(std::move(rest));
  } else {
    return util::err(json::invalid_type(json::describe(v), "internally tagged enum Op"));
  }
  return read_op_fields_content(*tag, std::move(content));
}

}  // namespace ops
