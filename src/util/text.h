#pragma once
// UTF-8 and Unicode helpers shared by every module that handles people's text.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace util {

// Decodes one code point at s[i]; on invalid UTF-8 returns U+FFFD and advances by one
// byte (the maximal-subpart rule is not needed: each bad byte becomes one U+FFFD).
char32_t utf8_next(std::string_view s, size_t& i);
// Appends the UTF-8 form of `cp` (surrogates and values past U+10FFFF become U+FFFD).
void utf8_append(std::string& out, char32_t cp);
// True when the text is valid UTF-8.
bool utf8_valid(std::string_view s);
// The text with every invalid byte replaced by U+FFFD.
std::string utf8_sanitize(std::string_view s);
// Number of code points (invalid bytes count one each).
size_t utf8_count(std::string_view s);
// The first `n` code points.
std::string utf8_take(std::string_view s, size_t n);
// The longest prefix of at most `max_bytes` bytes that does not split a character.
std::string_view utf8_cut_bytes(std::string_view s, size_t max_bytes);

// The pieces between the separators, empty ones included: "a,,b" gives "a", "", "b"; the empty
// text gives one empty piece.
std::vector<std::string_view> split(std::string_view s, char separator);

// Unicode White_Space property.
bool is_white_space(char32_t cp);
// Unicode letters (Alphabetic) and numbers (Nd, Nl, No).
bool is_alphanumeric(char32_t cp);
// Leading and trailing Unicode white space removed.
std::string_view trim(std::string_view s);
// Full Unicode upper-casing (ß becomes SS).
std::string to_upper(std::string_view s);
// Full Unicode lower-casing, as e-mail addresses are compared.
std::string to_lower(std::string_view s);
// ASCII letters lower-cased; everything else as it is.
std::string ascii_lower(std::string_view s);
// Equal when ASCII letters are compared without case (header names, keywords).
bool ascii_iequal(std::string_view a, std::string_view b);
// The value of one hexadecimal digit (either case), or -1.
int hex_digit(char c);

// "&" then "<", ">", the double quote and the apostrophe as entities, and the characters XML
// and HTML do not allow in a document left out (NUL and the other C0 controls but tab, line
// feed and carriage return; DEL and the C1 controls; U+FFFE and U+FFFF), whatever the text
// holds: a byte that is not UTF-8 becomes U+FFFD.
std::string escape_html(std::string_view s);
// The upper-cased first characters of the first two words of a name.
std::string initials(std::string_view name);

}  // namespace util
