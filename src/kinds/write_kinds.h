#pragma once
// Writing the enumerations of the workspace records as JSON, and the pieces every record
// writer shares (the workspace records and the account store alike).
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "json/value.h"
#include "kinds/kinds.h"

namespace model {

inline json::Value write_role_value(Role v) { return json::Value(variant_name(v)); }
inline json::Value write_node_kind_value(NodeKind v) { return json::Value(variant_name(v)); }
inline json::Value write_layout_value(Layout v) { return json::Value(variant_name(v)); }
inline json::Value write_align_value(Align v) { return json::Value(variant_name(v)); }
inline json::Value write_author_kind_value(AuthorKind v) { return json::Value(variant_name(v)); }
inline json::Value write_file_kind_value(FileKind v) { return json::Value(variant_name(v)); }

// A 32-bit float widened exactly to 64 bits; null when not finite.
inline json::Value write_f32_value(float v) {
  if (!std::isfinite(v)) return json::Value();
  return json::Value(static_cast<double>(v));
}

// A string, or null when absent.
inline json::Value write_opt_str_value(const std::optional<std::string>& v) {
  return v ? json::Value(*v) : json::Value();
}

// An array of the elements, each by `write(element)`.
template <class T, class Write>
json::Value write_list_value(const std::vector<T>& items, Write write) {
  json::Array out;
  out.reserve(items.size());
  for (const T& item : items) out.push_back(write(item));
  return json::Value(std::move(out));
}

inline json::Value write_strs_value(const std::vector<std::string>& v) {
  return write_list_value(v, [](const std::string& s) { return json::Value(s); });
}

}  // namespace model
