#pragma once
// Reading the enumerations of the workspace records from JSON. Each is a json::Enum over the
// variant names of kinds/kinds.h, so the readers' DefaultReader deduces a member of one of
// these types (and lists and optionals of them) without naming the reader.
#include <string_view>

#include "json/record.h"
#include "kinds/kinds.h"

namespace model {

inline constexpr json::Enum<Role> kRoleEnum{kRoleNames};
inline constexpr json::Enum<NodeKind> kNodeKindEnum{kNodeKindNames};
inline constexpr json::Enum<Layout> kLayoutEnum{kLayoutNames};
inline constexpr json::Enum<Align> kAlignEnum{kAlignNames};
inline constexpr json::Enum<AuthorKind> kAuthorKindEnum{kAuthorKindNames};
inline constexpr json::Enum<FileKind> kFileKindEnum{kFileKindNames};

// The role: "Owner", "Editor", "Commenter" or "Viewer", as a string or as a one-key object;
// anything else fails with "unknown variant `x`, expected one of `Owner`, `Editor`,
// `Commenter`, `Viewer`" or the shape errors of the source.
util::Result<Role> read_role_name(std::string_view name);
util::Result<Role> read_role_text(json::TextReader& r);
util::Result<Role> read_role_value(const json::Value& v);
util::Result<Role> read_role_content(const json::Value& v);

// The other enumerations, the same way with their own names.
util::Result<NodeKind> read_node_kind_name(std::string_view name);
util::Result<NodeKind> read_node_kind_text(json::TextReader& r);
util::Result<NodeKind> read_node_kind_value(const json::Value& v);
util::Result<NodeKind> read_node_kind_content(const json::Value& v);

util::Result<Layout> read_layout_name(std::string_view name);
util::Result<Layout> read_layout_text(json::TextReader& r);
util::Result<Layout> read_layout_value(const json::Value& v);
util::Result<Layout> read_layout_content(const json::Value& v);

util::Result<Align> read_align_name(std::string_view name);
util::Result<Align> read_align_text(json::TextReader& r);
util::Result<Align> read_align_value(const json::Value& v);
util::Result<Align> read_align_content(const json::Value& v);

util::Result<AuthorKind> read_author_kind_name(std::string_view name);
util::Result<AuthorKind> read_author_kind_text(json::TextReader& r);
util::Result<AuthorKind> read_author_kind_value(const json::Value& v);
util::Result<AuthorKind> read_author_kind_content(const json::Value& v);

util::Result<FileKind> read_file_kind_name(std::string_view name);
util::Result<FileKind> read_file_kind_text(json::TextReader& r);
util::Result<FileKind> read_file_kind_value(const json::Value& v);
util::Result<FileKind> read_file_kind_content(const json::Value& v);

}  // namespace model

template <>
struct json::DefaultReader<model::Role> {
  static auto get() { return model::kRoleEnum; }
};
template <>
struct json::DefaultReader<model::NodeKind> {
  static auto get() { return model::kNodeKindEnum; }
};
template <>
struct json::DefaultReader<model::Layout> {
  static auto get() { return model::kLayoutEnum; }
};
template <>
struct json::DefaultReader<model::Align> {
  static auto get() { return model::kAlignEnum; }
};
template <>
struct json::DefaultReader<model::AuthorKind> {
  static auto get() { return model::kAuthorKindEnum; }
};
template <>
struct json::DefaultReader<model::FileKind> {
  static auto get() { return model::kFileKindEnum; }
};
