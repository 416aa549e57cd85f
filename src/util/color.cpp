/*
 * Reads colour texts into bytes and writes them back as lowercase hex or CSS. parse_hex and to_hex
 * are the shared core: normalize_color sends each accepted form through them or a name table and
 * gives nothing for the rest, while css_color always gives some text, "transparent" at worst. No
 * state is kept between calls.
 */
#include "util/color.h"

#include <cmath>
#include <vector>

#include "util/number.h"
#include "util/text.h"

namespace util {
namespace {

// Letters alone leave no room for quotes, brackets or semicolons in CSS; whether the name is a
// real colour is not checked.
bool is_letter_name(std::string_view s) {
  if (s.empty() || s.size() > 24) return false;
  for (char c : s) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  }
  return true;
}

// Clamps to 0 … 255 and truncates toward zero; NaN gives 0.
uint8_t clamp_component(double v) {
  if (std::isnan(v)) return 0;
  if (v <= 0) return 0;
  if (v >= 255) return 255;
  return static_cast<uint8_t>(v);
}

std::optional<std::string> rgb_function(std::string_view inner) {
  std::vector<std::string_view> pieces;
  size_t start = 0;
  // Runs one step past the end so that the last piece is closed too. Empty pieces are dropped, so
  // "1, 2" gives two.
  for (size_t i = 0; i <= inner.size(); ++i) {
    if (i == inner.size() || inner[i] == ',' || inner[i] == ' ' || inner[i] == '/') {
      if (i > start) pieces.push_back(inner.substr(start, i - start));
      start = i + 1;
    }
  }
  if (pieces.size() < 3) return std::nullopt;
  uint8_t rgb[3];
  for (int k = 0; k < 3; ++k) {
    auto v = parse_float(trim(pieces[static_cast<size_t>(k)]));
    if (!v) return std::nullopt;
    rgb[k] = clamp_component(*v);
  }
  // Alpha stays opaque when the fourth piece is absent or unreadable; further pieces are ignored.
  uint8_t alpha = 255;
  if (pieces.size() >= 4) {
    if (auto a = parse_float(trim(pieces[3]))) {
      // Up to 1 is a fraction, above it a byte value: 0.5 gives 127.5, cut to 127, while 128 stays
      // 128.
      double scaled = *a <= 1 ? *a * 255 : *a;
      alpha = clamp_component(scaled);
    }
  }
  return to_hex(Rgba{rgb[0], rgb[1], rgb[2], alpha});
}

}  // namespace

std::optional<Rgba> parse_hex(std::string_view text) {
  std::string_view s = trim(text);
  while (!s.empty() && s.front() == '#') s.remove_prefix(1);
  if (s.size() != 3 && s.size() != 6 && s.size() != 8) return std::nullopt;
  int d[8];
  for (size_t i = 0; i < s.size(); ++i) {
    d[i] = hex_digit(s[i]);
    if (d[i] < 0) return std::nullopt;
  }
  auto pair = [&](int k) { return static_cast<uint8_t>(d[k] * 16 + d[k + 1]); };
  // Times 17 doubles a digit: a is 10, giving 170, which is aa.
  if (s.size() == 3) {
    return Rgba{static_cast<uint8_t>(d[0] * 17), static_cast<uint8_t>(d[1] * 17), static_cast<uint8_t>(d[2] * 17), 255};
  }
  if (s.size() == 6) return Rgba{pair(0), pair(2), pair(4), 255};
  return Rgba{pair(0), pair(2), pair(4), pair(6)};
}

std::string to_hex(Rgba c) {
  unsigned char bytes[4] = {c.r, c.g, c.b, c.a};
  std::string out = "#";
  static constexpr char kHex[] = "0123456789abcdef";
  for (int i = 0; i < (c.a == 255 ? 3 : 4); ++i) {
    out.push_back(kHex[bytes[i] >> 4]);
    out.push_back(kHex[bytes[i] & 15]);
  }
  return out;
}

bool is_safe_color(std::string_view text) { return parse_hex(text).has_value() || is_letter_name(text); }

std::optional<std::string> normalize_color(std::string_view text) {
  std::string s = ascii_lower(trim(text));
  if (s.empty()) return std::nullopt;
  if (s == "none" || s == "transparent") return std::string("#00000000");
  // The "#" is required here, though parse_hex does without it: a bare "ffffff" ends as nullopt.
  if (s.front() == '#') {
    auto c = parse_hex(s);
    if (!c) return std::nullopt;
    return to_hex(*c);
  }
  std::string_view v = s;
  for (std::string_view prefix : {std::string_view("rgba("), std::string_view("rgb(")}) {
    // The size test keeps the length below from wrapping; "rgb()" passes with an empty inside and
    // fails for want of pieces.
    if (v.size() > prefix.size() && v.substr(0, prefix.size()) == prefix && v.back() == ')') {
      return rgb_function(v.substr(prefix.size(), v.size() - prefix.size() - 1));
    }
  }
  static const std::pair<std::string_view, std::string_view> kNames[] = {
      {"red", "#ef4444"},    {"green", "#22c55e"},  {"blue", "#3b82f6"}, {"yellow", "#facc15"},
      {"orange", "#f97316"}, {"purple", "#a855f7"}, {"gray", "#9ca3af"}, {"grey", "#9ca3af"},
      {"black", "#000000"},  {"white", "#ffffff"},
  };
  for (const auto& [name, hex] : kNames) {
    if (v == name) return std::string(hex);
  }
  return std::nullopt;
}

std::string css_color(std::string_view text) {
  // Hex is tried before names, so "bad" becomes "#bbaadd".
  if (auto c = parse_hex(text)) {
    if (c->a == 255) return to_hex(*c);
    float a = static_cast<float>(c->a) / 255.0f;
    return "rgba(" + std::to_string(c->r) + "," + std::to_string(c->g) + "," + std::to_string(c->b) + "," +
           fixed_text(static_cast<double>(a), 3) + ")";
  }
  if (is_letter_name(text)) return std::string(text);
  return "transparent";
}

}  // namespace util
