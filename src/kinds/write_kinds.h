#pragma once
// Writing the enumerations of the workspace records as JSON, and the plain values that views
// write beside the records, in the records' own forms (json/record.h).
#include <optional>
#include <string>
#include <vector>

#include "json/record.h"
#include "json/value.h"
#include "kinds/kinds.h"
#include "kinds/read_kinds.h"

namespace model {

inline json::Value write_role_value(Role v) { return kRoleEnum.write(v); }
inline json::Value write_node_kind_value(NodeKind v) { return kNodeKindEnum.write(v); }
inline json::Value write_layout_value(Layout v) { return kLayoutEnum.write(v); }
inline json::Value write_align_value(Align v) { return kAlignEnum.write(v); }
inline json::Value write_author_kind_value(AuthorKind v) { return kAuthorKindEnum.write(v); }
inline json::Value write_file_kind_value(FileKind v) { return kFileKindEnum.write(v); }

// A 32-bit float widened exactly to 64 bits; null when not finite.
inline json::Value write_f32_value(float v) { return json::as::f32.write(v); }
// A string, or null when absent.
inline json::Value write_opt_str_value(const std::optional<std::string>& v) {
  return json::as::nullable(json::as::text).write(v);
}
inline json::Value write_strs_value(const std::vector<std::string>& v) { return json::as::list(json::as::text).write(v); }

}  // namespace model
