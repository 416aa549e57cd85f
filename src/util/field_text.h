#pragma once
// Text as the interface's text fields hold it. The toolkit's fields hold 16-bit characters: a
// character above U+FFFF comes back from them as U+FFFD, a NUL ends the text there, and a byte
// that is not UTF-8 is replaced. So a field is handed the text with each such character (and
// each character of the private-use block the stand-ins are taken from) replaced by a stand-in
// of that block, and what the field hands back is turned back: every character the person did
// not touch comes back exactly as it was, in every plane.
//
// The stand-ins are given out as characters are met and kept for the life of the process, so
// a text maps the same way in every frame and a character typed or pasted maps as the text
// around it does. Any thread.
#include <optional>
#include <string>
#include <string_view>

namespace util {

// The private-use block the stand-ins come from.
inline constexpr char32_t kStandInFirst = 0xE000, kStandInLast = 0xF8FF;

// The text with a stand-in for each NUL, each character above U+FFFF, each private-use
// character of the block and each byte that is not UTF-8. Once all 6400 stand-ins are given
// out, a character not met before shows as U+FFFD.
std::string to_field(std::string_view text);
// What a field handed back, with each stand-in turned back into what it stands for.
std::string from_field(std::string_view text);
// A character typed or pasted into a field, as the field takes it: its stand-in where to_field
// would give one, else itself.
char32_t field_char(char32_t c);
// The character a stand-in stands for; none for a character that is not a stand-in and for
// one that stands for a byte that is not UTF-8.
std::optional<char32_t> stood_for(char32_t c);

}  // namespace util
