/*
 * Builds each debug text by handing the value to the reader, enum table or record table that
 * describes its type, so the layout of a record is not spelled out here. Scalars go to the shared
 * append helpers or to plain conversions, and optionals and lists are composed from smaller
 * readers. The functions keep no state and return a fresh string. Since these texts reach people
 * whose operation was refused, changing a table in model/read.h changes what they see.
 */
#include "model/debug.h"

#include "model/read.h"
#include "util/debug_text.h"

namespace model {

std::string debug_str(std::string_view s) {
  std::string out;
  util::append_debug_str(out, s);
  return out;
}

// A whole number keeps its fraction mark, so 1 comes out as 1.0 and cannot be mistaken for an
// integer field.
std::string debug_f32(float v) {
  std::string out;
  util::append_debug_float(out, v);
  return out;
}

std::string debug_bool(bool v) { return v ? "true" : "false"; }
std::string debug_int(int64_t v) { return std::to_string(v); }
std::string debug_uint(uint64_t v) { return std::to_string(v); }

namespace {

// The debug text of any value by the reader that reads it.
template <class Rd>
std::string by(const Rd& reader, const typename Rd::type& v) {
  // Readers append to a string they are given; starting from an empty one makes the result this
  // value's text alone.
  std::string out;
  reader.debug(v, out);
  return out;
}

}  // namespace

// The nullable wrapper keeps absent and empty apart: no value gives None, an empty string gives
// Some("").
std::string debug_opt_str(const std::optional<std::string>& v) { return by(json::as::nullable(json::as::text), v); }
std::string debug_cursor(const std::optional<Cursor>& v) { return by(json::as::nullable(json::as::f32_pair), v); }
std::string debug_strs(const std::vector<std::string>& v) { return by(json::as::list(json::as::text), v); }

std::string debug_text(Role v) { return by(kRoleEnum, v); }
std::string debug_text(NodeKind v) { return by(kNodeKindEnum, v); }
std::string debug_text(Layout v) { return by(kLayoutEnum, v); }
std::string debug_text(Align v) { return by(kAlignEnum, v); }
std::string debug_text(AuthorKind v) { return by(kAuthorKindEnum, v); }
std::string debug_text(FileKind v) { return by(kFileKindEnum, v); }

std::string debug_text(const User& v) { return user_record().debug_text(v); }
std::string debug_text(const Page& v) { return page_record().debug_text(v); }
std::string debug_text(const Style& v) { return style_record().debug_text(v); }
std::string debug_text(const Node& v) { return node_record().debug_text(v); }
std::string debug_text(const Reply& v) { return reply_record().debug_text(v); }
std::string debug_text(const Comment& v) { return comment_record().debug_text(v); }
std::string debug_text(const ShareLink& v) { return share_link_record().debug_text(v); }
std::string debug_text(const Activity& v) { return activity_record().debug_text(v); }
std::string debug_text(const Presence& v) { return presence_record().debug_text(v); }

}  // namespace model
