/*
 * Reads decimal text into doubles and writes floats and doubles as text. Both parsers pass numbers
 * through decimal_grammar before strtod, which by itself would also take leading blanks and
 * hexadecimal and would stop quietly at trailing text. append_f32 deals with special and small
 * whole values first, then lays out the shortest digits by hand from their exponent.
 */
#include "util/number.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "util/text.h"

namespace util {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Checks the decimal grammar; returns false on anything else.
bool decimal_grammar(std::string_view s) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  size_t int_digits = 0;
  while (i < s.size() && is_digit(s[i])) ++i, ++int_digits;
  size_t frac_digits = 0;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) ++i, ++frac_digits;
  }
  // One digit on either side of the point is enough: "5." and ".5" pass, "." and "+" do not.
  if (int_digits + frac_digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t exp_digits = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++exp_digits;
    // An exponent mark needs digits after it, so "1e" and "1e+" are refused.
    if (exp_digits == 0) return false;
  }
  return i == s.size();
}

}  // namespace

std::optional<double> parse_float(std::string_view s) {
  std::string_view body = s;
  bool neg = false;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    neg = body[0] == '-';
    body.remove_prefix(1);
  }
  // The words are compared without their sign, while the grammar below gets the whole text and
  // reads the sign itself.
  if (ascii_iequal(body, "inf") || ascii_iequal(body, "infinity")) return neg ? -INFINITY : INFINITY;
  if (ascii_iequal(body, "nan")) return NAN;
  if (!decimal_grammar(s)) return std::nullopt;
  // strtod rounds correctly and turns overflow into ±HUGE_VAL (= infinity) and underflow into 0.
  std::string copy(s);
  // The copy supplies the closing NUL that strtod needs and a string_view need not have.
  return std::strtod(copy.c_str(), nullptr);
}

std::optional<double> parse_decimal(std::string_view s) {
  if (!decimal_grammar(s)) return std::nullopt;
  auto v = parse_float(s);
  // The grammar has already refused the words for infinity and NaN, so this catches overflow, such
  // as 1e999.
  if (!v || !std::isfinite(*v)) return std::nullopt;
  return v;
}

void append_f32(std::string& out, float v) {
  if (std::isnan(v)) {
    out += "NaN";
    return;
  }
  if (std::isinf(v)) {
    out += v > 0 ? "inf" : "-inf";
    return;
  }
  // Whole numbers below 2^24 are exact and no shorter decimal reads back as them: most sizes
  // and positions take this way.
  if (v == 0.0f) {
    // -0 compares equal to 0, so only the sign bit tells them apart.
    out += std::signbit(v) ? "-0" : "0";
    return;
  }
  // The bound is tested first and also keeps the cast to int32_t in range.
  if (std::fabs(v) < 16777216.0f && v == std::trunc(v)) {
    append_integer(out, static_cast<int32_t>(v));
    return;
  }
  // Shortest round-trip digits in scientific form, then laid out without an exponent, so a
  // large value is its shortest digits followed by zeros (1e20 → 100000000000000000000).
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<size_t>(res.ptr - buf));
  if (sci.front() == '-') {
    out.push_back('-');
    sci.remove_prefix(1);
  }
  const size_t e = sci.find('e');
  // A float's shortest form has at most 9 significant digits, so 16 places are enough.
  char digits_buf[16];
  size_t count = 0;
  for (char c : sci.substr(0, e))
    if (c != '.' && count < sizeof digits_buf) digits_buf[count++] = c;
  int exp = 0;
  std::string_view exp_text = sci.substr(e + 1);
  // to_chars writes "e+20", but from_chars does not accept a plus sign.
  if (!exp_text.empty() && exp_text.front() == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exp);
  while (count > 1 && digits_buf[count - 1] == '0') --count;
  const std::string_view digits(digits_buf, count);
  if (digits == "0") {
    out += '0';
    return;
  }
  const int point = exp + 1;  // digits before the decimal point
  // 1e-7 has exp -7 and point -6: "0.", six zeros, then "1".
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-point), '0');
    out += digits;
  } else if (static_cast<size_t>(point) >= digits.size()) {
    // 150000000 has digits "15" and point 9, so seven zeros follow.
    out += digits;
    out.append(static_cast<size_t>(point) - digits.size(), '0');
  } else {
    // 31.4 has digits "314" and point 2, so the split gives "31" and "4".
    out += digits.substr(0, static_cast<size_t>(point));
    out += '.';
    out += digits.substr(static_cast<size_t>(point));
  }
}

std::string f32_text(float v) {
  std::string out;
  append_f32(out, v);
  return out;
}

std::string fixed_text(double v, int decimals) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  char buf[400];
  int n = std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  if (n < 0) return "0";
  // snprintf returns the length the full text needs, even when it did not fit; a longer text is
  // cut to the 399 characters the buffer holds.
  return std::string(buf, static_cast<size_t>(n) < sizeof buf ? static_cast<size_t>(n) : sizeof buf - 1);
}

}  // namespace util
