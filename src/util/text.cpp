/*
 * Walks UTF-8 by code point, with utf8_next as the one decoder beneath validation, counting,
 * cutting, trimming and escaping. Each call moves the index by at least one byte, which is what
 * ends the loops around it, and it reads s[i] unchecked, so callers must keep i below the size.
 * Case mapping and character properties come from ICU, while the ascii_ helpers compare plain
 * bytes and depend on no locale.
 */
#include "util/text.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/locid.h>

namespace util {

char32_t utf8_next(std::string_view s, size_t& i) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char b0 = byte(i);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int len;
  char32_t cp;
  // The smallest code point that needs this many bytes. A lower result is an overlong form: C0 80
  // decodes to 0, below 0x80, and is refused.
  char32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    // A continuation byte with no lead before it, or a byte from F8 up, cannot start a character.
    ++i;
    return 0xFFFD;
  }
  if (i + static_cast<size_t>(len) > s.size()) {
    ++i;
    return 0xFFFD;
  }
  for (int k = 1; k < len; ++k) {
    unsigned char b = byte(i + static_cast<size_t>(k));
    if ((b & 0xC0) != 0x80) {
      // Only the lead byte is used up, so the byte that broke the sequence is read afresh: E2 41
      // 42 gives U+FFFD, then "A", then "B".
      ++i;
      return 0xFFFD;
    }
    // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return 0xFFFD;
  }
  i += static_cast<size_t>(len);
  return cp;
}

void utf8_append(std::string& out, char32_t cp) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

bool utf8_valid(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    size_t start = i;
    char32_t cp = utf8_next(s, i);
    // U+FFFD can be a failure or a real character in the text. A failure moves one byte, the real
    // one is the three bytes EF BF BD.
    if (cp == 0xFFFD && !(i - start == 3 && s.substr(start, 3) == "\xEF\xBF\xBD")) return false;
  }
  return true;
}

std::string utf8_sanitize(std::string_view s) {
  if (utf8_valid(s)) return std::string(s);
  std::string out;
  out.reserve(s.size() + 8);
  size_t i = 0;
  while (i < s.size()) utf8_append(out, utf8_next(s, i));
  return out;
}

size_t utf8_count(std::string_view s) {
  size_t n = 0;
  size_t i = 0;
  while (i < s.size()) {
    utf8_next(s, i);
    ++n;
  }
  return n;
}

std::string utf8_take(std::string_view s, size_t n) {
  size_t i = 0;
  size_t k = 0;
  while (i < s.size() && k < n) {
    utf8_next(s, i);
    ++k;
  }
  // The bytes are copied as they stand, so invalid ones within the prefix stay invalid.
  return std::string(s.substr(0, i));
}

std::string_view utf8_cut_bytes(std::string_view s, size_t max_bytes) {
  if (s.size() <= max_bytes) return s;
  size_t i = 0;
  size_t last = 0;
  while (i < s.size()) {
    utf8_next(s, i);
    // `last` is the end of the last character that fits: "a€" cut to 3 bytes gives "a", as the
    // euro sign ends at byte 4.
    if (i > max_bytes) break;
    last = i;
  }
  return s.substr(0, last);
}

bool is_white_space(char32_t cp) { return u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_WHITE_SPACE); }

bool is_alphanumeric(char32_t cp) {
  auto c = static_cast<UChar32>(cp);
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  int8_t cat = u_charType(c);
  return cat == U_DECIMAL_DIGIT_NUMBER || cat == U_LETTER_NUMBER || cat == U_OTHER_NUMBER;
}

std::string_view trim(std::string_view s) {
  size_t start = 0;
  while (start < s.size()) {
    size_t j = start;
    char32_t cp = utf8_next(s, j);
    if (!is_white_space(cp)) break;
    start = j;
  }
  // The decoder only goes forward, so the end is found by moving it past each character that is
  // not white space. Inner spaces are kept, and a text of nothing but white space gives an empty
  // view.
  size_t end = start;
  size_t i = start;
  while (i < s.size()) {
    char32_t cp = utf8_next(s, i);
    if (!is_white_space(cp)) end = i;
  }
  return s.substr(start, end - start);
}

std::string to_upper(std::string_view s) {
  // Cleaning first makes bad bytes follow this module's rule of one U+FFFD each before ICU
  // converts the text to UTF-16.
  std::string clean = utf8_sanitize(s);
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(clean);
  // The root locale keeps the result the same on every machine; under a Turkish locale "i" would
  // become a dotted capital.
  u.toUpper(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

std::string to_lower(std::string_view s) {
  std::string clean = utf8_sanitize(s);
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(clean);
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  for (size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string escape_html(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  // The step is not in the loop header: ASCII moves on at the bottom, and longer characters are
  // moved past by utf8_next.
  for (size_t i = 0; i < s.size();) {
    const char c = s[i];
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default:
        if (static_cast<unsigned char>(c) >= 0x80) {
          const size_t at = i;
          const char32_t cp = utf8_next(s, i);
          // Tells a failed decode from a real U+FFFD, as utf8_valid does.
          const bool bad = cp == 0xFFFD && s.substr(at, i - at) != "\xEF\xBF\xBD";
          // C1 controls and the two non-characters of the first plane are not XML text; a byte
          // that is not UTF-8 would make the whole document unreadable.
          if (bad)
            out += "\xEF\xBF\xBD";
          else if (!(cp >= 0x80 && cp <= 0x9F) && cp != 0xFFFE && cp != 0xFFFF)
            out.append(s.substr(at, i - at));
          // utf8_next has already moved i, so the increment below must be skipped.
          continue;
        }
        // NUL and the other controls but tab, line feed and carriage return are not XML text,
        // nor DEL HTML text: they are left out.
        if ((static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) || c == '\t' || c == '\n' || c == '\r') out.push_back(c);
    }
    ++i;
  }
  return out;
}

std::string initials(std::string_view name) {
  std::string firsts;
  int words = 0;
  bool in_word = false;
  size_t i = 0;
  // Reading ends once the second word has begun: "ada lovelace king" gives "AL".
  while (i < name.size() && words < 2) {
    char32_t cp = utf8_next(name, i);
    if (is_alphanumeric(cp)) {
      if (!in_word) {
        utf8_append(firsts, cp);
        ++words;
      }
      in_word = true;
    } else {
      in_word = false;
    }
  }
  // Casing comes last, on the whole string, since one character can become two, as ß becomes SS.
  return to_upper(firsts);
}

// The pieces are views into the caller's text and must not outlive it.
std::vector<std::string_view> split(std::string_view s, char separator) {
  std::vector<std::string_view> out;
  while (true) {
    const size_t at = s.find(separator);
    // With no separator left, `at` is npos and substr takes the whole rest, so "a," ends with an
    // empty piece.
    out.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return out;
    s.remove_prefix(at + 1);
  }
}

}  // namespace util
