#pragma once
// One-line debug texts of the records that edit operations carry. The team server shows the
// start of an operation's debug text to people whose operation it refused, so the forms are
// exact: `Type { field: value, ... }`, quoted and escaped texts, `None` / `Some(...)`, lists in
// brackets and 32-bit floats with their shortest digits. The records' field tables
// (model/read.h) give them, field by field in declaration order.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/records.h"

namespace model {

std::string debug_text(const User& v);
std::string debug_text(const Page& v);
std::string debug_text(const Style& v);
std::string debug_text(const Node& v);
std::string debug_text(const Reply& v);
std::string debug_text(const Comment& v);
std::string debug_text(const ShareLink& v);
std::string debug_text(const Activity& v);
std::string debug_text(const Presence& v);

std::string debug_text(Role v);
std::string debug_text(NodeKind v);
std::string debug_text(Layout v);
std::string debug_text(Align v);
std::string debug_text(AuthorKind v);
std::string debug_text(FileKind v);

// The pieces, for composing the debug texts of other values such as operations.

// Between double quotes; \" \\ \t \r \n \0 escaped, other control characters, characters that
// are not printable and combining marks as \u{hex}; everything else unchanged.
std::string debug_str(std::string_view s);
// Shortest digits that read back as the same float; whole numbers keep ".0"; scientific form
// (1e16, 1.5e-5) from 1e16 up and below 0.0001; NaN, inf, -inf.
std::string debug_f32(float v);
std::string debug_bool(bool v);
std::string debug_int(int64_t v);
std::string debug_uint(uint64_t v);
// None, or Some("...").
std::string debug_opt_str(const std::optional<std::string>& v);
// None, or Some((x, y)).
std::string debug_cursor(const std::optional<Cursor>& v);
// ["a", "b"]
std::string debug_strs(const std::vector<std::string>& v);

// [a, b], each element by its `debug_text`.
template <class T>
std::string debug_list(const std::vector<T>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += ", ";
    out += debug_text(items[i]);
  }
  out += "]";
  return out;
}

}  // namespace model
