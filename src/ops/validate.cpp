// Syntax checks of operations. They run before any rights or existence check, so they
// only look at the operation itself.
#include <string>

#include "model/debug.h"
#include "ops/op.h"
#include "util/color.h"
#include "util/text.h"

namespace ops {

namespace {

// Compares ASCII ranges directly, so the locale plays no part. Bytes of 128 and up match none of
// them, so an id holding a multi-byte UTF-8 character is refused.
bool id_byte(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == ':' || c == '.';
}

// The file id must be present, while client and page may be left empty. The empty test has to come
// before id_ok, which refuses an empty string. Both lists may be empty, but an empty entry inside
// one fails.
util::Status presence_ok(const model::Presence& p) {
  if (auto s = id_ok(p.file_id); !s) return s;
  if (!p.client.empty())
    if (auto s = id_ok(p.client); !s) return s;
  if (!p.page.empty())
    if (auto s = id_ok(p.page); !s) return s;
  if (auto s = ids_ok(p.selection); !s) return s;
  return ids_ok(p.working_on);
}

// Runs the checks in order and stops at the first failure.
template <class... Checks>
util::Status first_failure(Checks&&... checks) {
  // The fold over && runs left to right and stops once result is not ok, so result ends as the
  // first failure or as the ok of the last check. The checks come in as callables, not as ready
  // statuses, so that the later ones are not run at all after a failure.
  util::Status result;
  ((result = checks(), result.ok()) && ...);
  return result;
}

}  // namespace

// An id is 1 to 64 bytes, all accepted by id_byte: "a:b.1" passes, while "a b" fails at index 1.
util::Status id_ok(std::string_view id) {
  bool ok = !id.empty() && id.size() <= 64;
  // With ok already false the loop body never runs, so an overlong id is refused on its size
  // without being scanned.
  for (size_t i = 0; ok && i < id.size(); ++i) ok = id_byte(static_cast<unsigned char>(id[i]));
  if (ok) return {};
  // Cutting at 70 keeps a huge id from filling the message, yet lies above the limit of 64, so an
  // id that is slightly too long still shows where it runs over.
  return deny("Bad id " + model::debug_str(util::utf8_take(id, 70)) +
              ": use letters, digits, - _ : . (max 64)");
}

// Returns the message of the first bad id. An empty list passes, and duplicates are not looked
// for.
util::Status ids_ok(const std::vector<std::string>& ids) {
  for (const std::string& id : ids)
    if (auto s = id_ok(id); !s) return s;
  return {};
}

// Each page is checked for id, icon and name in that order, and the first problem ends the whole
// check. An empty list passes.
util::Status pages_ok(const std::vector<model::Page>& pages) {
  for (const model::Page& page : pages) {
    if (auto s = id_ok(page.id); !s) return s;
    // The limit is four and not one because a single visible emoji can be built from several code
    // points; a flag, for example, takes two. An empty icon counts 0, skips the loop below and
    // passes.
    bool icon_ok = util::utf8_count(page.icon) <= 4;
    // There is no step in the loop header because utf8_next moves i forward itself. A single ASCII
    // character refuses the icon: "A" decodes to 65, which is below 128.
    for (size_t i = 0; icon_ok && i < page.icon.size();) icon_ok = util::utf8_next(page.icon, i) >= 128;
    if (!icon_ok)
      return deny("Bad page icon " + model::debug_str(util::utf8_take(page.icon, 8)) + ": use one emoji");
    // Counted with utf8_count and not in bytes, so 200 letters "é" pass although they take 400
    // bytes. An empty name passes too.
    if (util::utf8_count(page.name) > 200) return deny("Page names are at most 200 characters");
  }
  return {};
}

// The two optional references differ: parent is skipped only when unset, so a parent set to an
// empty string fails, whereas an empty page counts as not given. Whether the parent or page exists
// is not looked up here.
util::Status node_ok(const model::Node& node) {
  if (auto s = id_ok(node.id); !s) return s;
  if (node.parent)
    if (auto s = id_ok(*node.parent); !s) return s;
  if (!node.page.empty())
    if (auto s = id_ok(node.page); !s) return s;
  return {};
}

// Covers the ids of the comment, of its node if it has one, and of each reply it already carries.
// The texts are not examined.
util::Status comment_ok(const model::Comment& comment) {
  if (auto s = id_ok(comment.id); !s) return s;
  if (comment.node_id)
    if (auto s = id_ok(*comment.node_id); !s) return s;
  for (const model::Reply& reply : comment.replies)
    if (auto s = id_ok(reply.id); !s) return s;
  return {};
}

// The generic lambda is instantiated once for each type the variant can hold, and if constexpr
// keeps only the matching branch. That is why a branch may name fields which the other operations
// lack.
util::Status Op::validate() const {
  return std::visit(
      [](const auto& o) -> util::Status {
        using T = std::decay_t<decltype(o)>;
        // For these types the id is the only thing checked here; a new name, for instance, goes
        // through unexamined.
        if constexpr (std::is_same_v<T, CreateTeam> || std::is_same_v<T, RenameTeam> ||
                      std::is_same_v<T, RenameFile> || std::is_same_v<T, DeleteFile> ||
                      std::is_same_v<T, SetFileArchived> || std::is_same_v<T, SetFileKind>) {
          return id_ok(o.id);
        } else if constexpr (std::is_same_v<T, LeavePresence>) {
          return id_ok(o.user_id);
        } else if constexpr (std::is_same_v<T, InviteUser>) {
          return first_failure([&] { return id_ok(o.team_id); }, [&] { return id_ok(o.user.id); },
                               [&]() -> util::Status {
                                 // Runs last, so a bad id is reported before a bad colour. The
                                 // lambda spells out its return type because a bare {} gives the
                                 // compiler nothing to deduce it from.
                                 if (util::is_safe_color(o.user.color)) return {};
                                 return deny("Bad colour for the new person");
                               });
        } else if constexpr (std::is_same_v<T, AddMember> || std::is_same_v<T, SetRole> ||
                             std::is_same_v<T, RemoveMember>) {
          return first_failure([&] { return id_ok(o.team_id); }, [&] { return id_ok(o.user_id); });
        } else if constexpr (std::is_same_v<T, CreateProject>) {
          return first_failure([&] { return id_ok(o.id); }, [&] { return id_ok(o.team_id); });
        } else if constexpr (std::is_same_v<T, UpdateProject>) {
          // An unset access list passes, and so does one that is set but empty, since ids_ok
          // accepts an empty list.
          return first_failure([&] { return id_ok(o.id); },
                               [&]() -> util::Status { return o.access ? ids_ok(*o.access) : util::Status{}; });
        } else if constexpr (std::is_same_v<T, CreateFile>) {
          // Pages are looked at only after both ids and every node have passed.
          return first_failure([&] { return id_ok(o.id); }, [&] { return id_ok(o.project_id); },
                               [&]() -> util::Status {
                                 for (const model::Node& n : o.nodes)
                                   if (auto s = node_ok(n); !s) return s;
                                 return {};
                               },
                               [&] { return pages_ok(o.pages); });
        } else if constexpr (std::is_same_v<T, SetPages>) {
          return first_failure([&] { return id_ok(o.file_id); }, [&] { return pages_ok(o.pages); });
        } else if constexpr (std::is_same_v<T, DeletePage>) {
          return first_failure([&] { return id_ok(o.file_id); }, [&] { return id_ok(o.page_id); });
        } else if constexpr (std::is_same_v<T, LogActivity>) {
          return first_failure([&] { return id_ok(o.activity.id); },
                               [&] { return id_ok(o.activity.file_id); });
        } else if constexpr (std::is_same_v<T, ShareFile>) {
          return first_failure([&] { return id_ok(o.file_id); }, [&] { return ids_ok(o.user_ids); });
        } else if constexpr (std::is_same_v<T, CreateLink>) {
          return first_failure([&] { return id_ok(o.file_id); }, [&] { return id_ok(o.link.token); });
        } else if constexpr (std::is_same_v<T, RevokeLink>) {
          return first_failure([&] { return id_ok(o.file_id); }, [&] { return id_ok(o.token); });
        } else if constexpr (std::is_same_v<T, UpsertNodes>) {
          // One bad node refuses the whole operation, including the nodes before it that passed.
          return first_failure([&] { return id_ok(o.file_id); },
                               [&]() -> util::Status {
                                 for (const model::Node& n : o.nodes)
                                   if (auto s = node_ok(n); !s) return s;
                                 return {};
                               });
        } else if constexpr (std::is_same_v<T, DeleteNodes>) {
          return first_failure([&] { return id_ok(o.file_id); }, [&] { return ids_ok(o.ids); });
        } else if constexpr (std::is_same_v<T, ReorderNode>) {
          return first_failure([&] { return id_ok(o.file_id); }, [&] { return id_ok(o.id); });
        } else if constexpr (std::is_same_v<T, AddComment>) {
          return first_failure([&] { return id_ok(o.file_id); }, [&] { return comment_ok(o.comment); });
        } else if constexpr (std::is_same_v<T, ReplyComment>) {
          return first_failure([&] { return id_ok(o.file_id); }, [&] { return id_ok(o.comment_id); },
                               [&] { return id_ok(o.reply.id); });
        } else if constexpr (std::is_same_v<T, ResolveComment>) {
          return first_failure([&] { return id_ok(o.file_id); }, [&] { return id_ok(o.comment_id); });
        } else if constexpr (std::is_same_v<T, PinComment>) {
          // Without a node id the pin passes on the file and comment ids alone.
          return first_failure([&] { return id_ok(o.file_id); }, [&] { return id_ok(o.comment_id); },
                               [&]() -> util::Status { return o.node_id ? id_ok(*o.node_id) : util::Status{}; });
        } else {
          // Keeps this last branch from swallowing other types: an operation added to the variant
          // without a branch of its own stops the build here instead of being checked as a
          // presence.
          static_assert(std::is_same_v<T, Presence> || std::is_same_v<T, AgentPresence>);
          return presence_ok(o.presence);
        }
      },
      v);
}

}  // namespace ops
