// The field table of every kind, in declaration order, and what it drives: the fields of the
// JSON form, read and written, and the debug text.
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

// The "fields" of upsert_nodes: an object from node id to the list of that node's changed
// fields ("a map" of "a sequence" of strings).
struct FieldsMap {
  using type = NodeFields;
  static inline const auto names = json::as::list(json::as::text);

  util::Status read_text(json::TextReader& r, type& out) const {
    if (r.peek() != '{') return r.invalid_type("a map");
    out.clear();
    if (auto s = r.begin_object(); !s) return s;
    std::string key;
    for (;;) {
      auto more = r.next_key(key);
      if (!more) return std::move(more).take_error();
      if (!*more) return {};
      if (auto s = r.colon(); !s) return s;
      std::vector<std::string> list;
      if (auto s = names.read_text(r, list); !s) return s;
      out.insert_or_assign(key, std::move(list));
    }
  }
  util::Status read_tree(const json::Value& v, json::Source s, type& out) const {
    const json::Object* o = v.as_object();
    if (!o) return util::err(json::invalid_type(json::describe(v), "a map"));
    out.clear();
    for (auto& [key, member] : *o) {
      std::vector<std::string> list;
      if (auto st = names.read_tree(member, s, list); !st) return st;
      out.emplace_hint(out.end(), key, std::move(list));
    }
    return {};
  }
  json::Value write(const type& v) const {
    json::Object o;
    for (const auto& [key, list] : v) o.emplace_hint(o.end(), key, names.write(list));
    return json::Value(std::move(o));
  }
  void debug(const type& v, std::string& out) const {
    out += '{';
    bool first = true;
    for (const auto& [key, list] : v) {
      if (!first) out += ", ";
      first = false;
      json::as::text.debug(key, out);
      out += ": ";
      names.debug(list, out);
    }
    out += '}';
  }
};

// "struct variant Op::X" names the kind in the length errors of the array form.
template <class T>
const Record<T>& table();

#define OPS_TABLE(T, ...)                                                          \
  template <>                                                                      \
  const Record<T>& table<T>() {                                                    \
    static const Record<T> r{"variant Op::" + std::string(T::kind_info.variant), {__VA_ARGS__}}; \
    return r;                                                                      \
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
// Absent or null: none, written as null. The array form still needs all four elements.
OPS_TABLE(UpdateProject, field("id", &UpdateProject::id), field("name", &UpdateProject::name),
          field("private", &UpdateProject::private_), field("access", &UpdateProject::access))
// "pages" and "comments" may be left out, but null is refused for them as for any list; they
// are always written.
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
// "fields" may be left out (every node goes in whole, as before it existed); it is written only
// when it names a node, so an operation without it reads and writes as it always did.
OPS_TABLE(UpsertNodes, field("file_id", &UpsertNodes::file_id), field("nodes", &UpsertNodes::nodes),
          field("fields", &UpsertNodes::fields, FieldsMap{}).or_default().omit_empty())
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
// "node_id" null: the comment sits on the page. The array form still needs all five elements.
OPS_TABLE(PinComment, field("file_id", &PinComment::file_id), field("comment_id", &PinComment::comment_id),
          field("node_id", &PinComment::node_id), field("x", &PinComment::x), field("y", &PinComment::y))

#undef OPS_TABLE

template <size_t I>
util::Result<Op> read_kind(const json::Value& content) {
  using T = std::variant_alternative_t<I, Kinds>;
  const Record<T>& r = table<T>();
  // The engine's length text says "elements" whatever the count; a one-field kind says "element".
  if (r.size() == 1) {
    if (const json::Array* a = content.as_array(); a && a->empty())
      return util::err(json::invalid_length(0, r.expecting() + " with 1 element"));
  }
  auto kind = json::read_content(r, content);
  if (!kind) return std::move(kind).take_error();
  return Op(std::move(*kind));
}

template <size_t... I>
constexpr auto make_readers(std::index_sequence<I...>) {
  return std::array<util::Result<Op> (*)(const json::Value&), sizeof...(I)>{&read_kind<I>...};
}

constexpr auto kReaders = make_readers(std::make_index_sequence<kKindCount>{});

}  // namespace

util::Result<Op> read_op_fields_content(size_t tag, const json::Value& content) {
  if (tag >= kKindCount) return util::err(json::unknown_variant(std::to_string(tag), kKindNames));
  return kReaders[tag](content);
}

json::Value write_op_value(const Op& op) {
  json::Value o = std::visit([](const auto& k) { return table<std::decay_t<decltype(k)>>().write(k); }, op.v);
  o.as_object()->emplace("op", json::Value(op.name()));
  return o;
}

void print_op_to(std::string& out, const Op& op) {
  std::string name;
  json::append_quoted(name, op.name());
  std::visit([&](const auto& k) { table<std::decay_t<decltype(k)>>().print_to(out, k, "op", name); }, op.v);
}

std::string Op::fmt() const {
  std::string out(variant_name());
  out += " { ";
  std::visit([&](const auto& k) { table<std::decay_t<decltype(k)>>().debug_fields(k, out); }, v);
  out += " }";
  return out;
}

}  // namespace ops
