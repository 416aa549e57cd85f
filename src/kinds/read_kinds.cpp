/*
 * Turns the text forms of the workspace enumerations into their values, with four entry points per
 * type: a bare name, a text reader, and a parsed JSON value read in two ways. Each function only
 * forwards to the json::Enum constant of its type and hands back that result, failures included.
 * The functions keep no state and can be called in any order.
 */
#include "kinds/read_kinds.h"

#include <utility>

namespace model {

// Takes the name alone, with no JSON around it; the three readers below start from JSON and use
// the same kRoleEnum, so the accepted names cannot differ between them.
util::Result<Role> read_role_name(std::string_view name) { return kRoleEnum.name(name); }
util::Result<Role> read_role_text(json::TextReader& r) { return json::read_text(kRoleEnum, r); }
util::Result<Role> read_role_value(const json::Value& v) { return json::read_value(kRoleEnum, v); }
util::Result<Role> read_role_content(const json::Value& v) { return json::read_content(kRoleEnum, v); }

// The accepted name is "Rect", as in kNodeKindNames; "Rectangle" comes from kind_label, is meant
// for display, and fails here as an unknown variant.
util::Result<NodeKind> read_node_kind_name(std::string_view name) { return kNodeKindEnum.name(name); }
util::Result<NodeKind> read_node_kind_text(json::TextReader& r) { return json::read_text(kNodeKindEnum, r); }
util::Result<NodeKind> read_node_kind_value(const json::Value& v) {
  return json::read_value(kNodeKindEnum, v);
}
util::Result<NodeKind> read_node_kind_content(const json::Value& v) {
  return json::read_content(kNodeKindEnum, v);
}

// write_layout_value goes through the same kLayoutEnum, so renaming an entry of kLayoutNames
// changes what is written and what is accepted together, and files holding the old name stop being
// read.
util::Result<Layout> read_layout_name(std::string_view name) { return kLayoutEnum.name(name); }
util::Result<Layout> read_layout_text(json::TextReader& r) { return json::read_text(kLayoutEnum, r); }
util::Result<Layout> read_layout_value(const json::Value& v) { return json::read_value(kLayoutEnum, v); }
util::Result<Layout> read_layout_content(const json::Value& v) {
  return json::read_content(kLayoutEnum, v);
}

// The names are tied to the variants by position alone: Align::Center is 1 and kAlignNames[1] is
// "Center", so the two lists must be reordered together.
util::Result<Align> read_align_name(std::string_view name) { return kAlignEnum.name(name); }
util::Result<Align> read_align_text(json::TextReader& r) { return json::read_text(kAlignEnum, r); }
util::Result<Align> read_align_value(const json::Value& v) { return json::read_value(kAlignEnum, v); }
util::Result<Align> read_align_content(const json::Value& v) { return json::read_content(kAlignEnum, v); }

util::Result<AuthorKind> read_author_kind_name(std::string_view name) { return kAuthorKindEnum.name(name); }
util::Result<AuthorKind> read_author_kind_text(json::TextReader& r) {
  return json::read_text(kAuthorKindEnum, r);
}
util::Result<AuthorKind> read_author_kind_value(const json::Value& v) {
  return json::read_value(kAuthorKindEnum, v);
}
util::Result<AuthorKind> read_author_kind_content(const json::Value& v) {
  return json::read_content(kAuthorKindEnum, v);
}

// A new variant needs its name added to kFileKindNames and the array size raised from 2, but no
// change to these functions.
util::Result<FileKind> read_file_kind_name(std::string_view name) { return kFileKindEnum.name(name); }
util::Result<FileKind> read_file_kind_text(json::TextReader& r) { return json::read_text(kFileKindEnum, r); }
util::Result<FileKind> read_file_kind_value(const json::Value& v) {
  return json::read_value(kFileKindEnum, v);
}
util::Result<FileKind> read_file_kind_content(const json::Value& v) {
  return json::read_content(kFileKindEnum, v);
}

}  // namespace model
