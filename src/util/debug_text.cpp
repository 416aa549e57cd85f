#include "util/debug_text.h"

#include <unicode/uchar.h>

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "util/number.h"
#include "util/text.h"

namespace util {

namespace {

// "Not printable" is read as the general categories Cc, Cf, Cs, Co, Cn, Zl, Zp, and Zs other
// than the plain space; "combining mark" as the Grapheme_Extend property (marks that join the
// character before them and would otherwise hide in the quoted text).
bool needs_code_escape(char32_t cp) {
  const auto c = static_cast<UChar32>(cp);
  if (u_hasBinaryProperty(c, UCHAR_GRAPHEME_EXTEND)) return true;
  switch (u_charType(c)) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
      return true;
    case U_SPACE_SEPARATOR:
      return cp != U' ';
    default:
      return false;
  }
}

template <class F>
void append_float(std::string& out, F v) {
  if (std::isnan(v)) {
    out += "NaN";
    return;
  }
  if (std::isinf(v)) {
    out += v < 0 ? "-inf" : "inf";
    return;
  }
  if (std::signbit(v)) out += '-';
  const F a = std::fabs(v);
  if (a == F(0)) {
    out += "0.0";
    return;
  }

  // The shortest round-trip digits and the decimal exponent, from the scientific form.
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific);
  const std::string_view sci(buf, static_cast<size_t>(r.ptr - buf));
  const size_t e_at = sci.find('e');
  char digits[32];
  int n = 0;
  for (char c : sci.substr(0, e_at))
    if (c != '.') digits[n++] = c;
  int exp = 0;
  const char* e = sci.data() + e_at + 1;
  std::from_chars(e + (*e == '+' ? 1 : 0), sci.data() + sci.size(), exp);

  // Thresholds compared in the value's own width: 0.0001f itself (just below 1e-4) stays plain.
  if (a >= F(1e16) || a < F(1e-4)) {
    out += digits[0];
    if (n > 1) {
      out += '.';
      out.append(digits + 1, static_cast<size_t>(n - 1));
    }
    out += 'e';
    append_integer(out, exp);
    return;
  }
  const int p = exp + 1;  // digits before the decimal point
  if (p >= n) {
    out.append(digits, static_cast<size_t>(n));
    out.append(static_cast<size_t>(p - n), '0');
    out += ".0";
  } else if (p > 0) {
    out.append(digits, static_cast<size_t>(p));
    out += '.';
    out.append(digits + p, static_cast<size_t>(n - p));
  } else {
    out += "0.";
    out.append(static_cast<size_t>(-p), '0');
    out.append(digits, static_cast<size_t>(n));
  }
}

}  // namespace

void append_debug_str(std::string& out, std::string_view s) {
  out.reserve(out.size() + s.size() + 2);
  out += '"';
  size_t i = 0;
  while (i < s.size()) {
    // Plain printable ASCII needs no look-up.
    const auto b = static_cast<unsigned char>(s[i]);
    if (b >= 0x20 && b < 0x7f && b != '"' && b != '\\') {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    const char32_t cp = utf8_next(s, i);
    switch (cp) {
      case U'"': out += "\\\""; continue;
      case U'\\': out += "\\\\"; continue;
      case U'\t': out += "\\t"; continue;
      case U'\r': out += "\\r"; continue;
      case U'\n': out += "\\n"; continue;
      case U'\0': out += "\\0"; continue;
      default: break;
    }
    if (needs_code_escape(cp)) {
      char hex[16];
      auto r = std::to_chars(hex, hex + sizeof hex, static_cast<uint32_t>(cp), 16);
      out += "\\u{";
      out.append(hex, r.ptr);
      out += '}';
    } else {
      utf8_append(out, cp);
    }
  }
  out += '"';
}

void append_debug_float(std::string& out, float v) { append_float(out, v); }
void append_debug_float(std::string& out, double v) { append_float(out, v); }

}  // namespace util
