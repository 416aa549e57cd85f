#pragma once
// The debug texts of plain values, the pieces of every record's one-line debug text:
// `Type { field: value, ... }`. The forms are exact, since the team server shows the start of
// an operation's debug text to whoever sent a refused one. Integers are their plain digits
// (util::append_integer).
#include <string>
#include <string_view>

namespace util {

// Between double quotes; \" \\ \t \r \n \0 escaped, other control characters, characters that
// are not printable and combining marks as \u{hex}; everything else unchanged (a byte that is
// not UTF-8 shows as U+FFFD).
void append_debug_str(std::string& out, std::string_view s);
// Shortest digits that read back as the same number; whole numbers keep ".0"; scientific form
// (1e16, 1.5e-5) from 1e16 up and below 0.0001; NaN, inf, -inf.
void append_debug_float(std::string& out, float v);
void append_debug_float(std::string& out, double v);

}  // namespace util
