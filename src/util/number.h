#pragma once
// Reading and writing numbers as text.
#include <charconv>
#include <optional>
#include <string>
#include <string_view>

namespace util {

// Strict decimal: [+-]?digits[.digits][(e|E)[+-]digits], also ".5" and "5."; finite results only.
std::optional<double> parse_decimal(std::string_view s);
// Like parse_decimal, but also "inf", "infinity" and "nan" in any case, and values that
// overflow become ±infinity.
std::optional<double> parse_float(std::string_view s);

// The shortest decimal that reads back as the same 32-bit float, with no exponent and no
// trailing ".0": 100, 0.5, -16, 0.0000001. NaN and infinities give "NaN", "inf", "-inf".
std::string f32_text(float v);
// The same, appended.
void append_f32(std::string& out, float v);
// Exactly `decimals` decimals, rounded to nearest (0.500, 31.40).
std::string fixed_text(double v, int decimals);

// The decimal digits of an integer (with "-" when negative), appended.
template <class I>
void append_integer(std::string& out, I n) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, n);
  out.append(buf, r.ptr);
}

}  // namespace util
