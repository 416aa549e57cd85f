#pragma once
// Colour texts: hexadecimal colours and bare colour names.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace util {

struct Rgba {
  uint8_t r = 0, g = 0, b = 0, a = 255;
  bool operator==(const Rgba&) const = default;
};

// "#rgb", "#rrggbb" or "#rrggbbaa" (surrounding white space and any number of leading "#").
std::optional<Rgba> parse_hex(std::string_view text);
// "#rrggbb", or "#rrggbbaa" when not opaque; lowercase.
std::string to_hex(Rgba c);
// A hexadecimal colour, or a name of 1 to 24 ASCII letters.
bool is_safe_color(std::string_view text);
// HTML and agent colour forms (hex, rgb()/rgba(), a few names, none/transparent) to lowercase hex.
std::optional<std::string> normalize_color(std::string_view text);
// A stored colour made safe for CSS: "#rrggbb", "rgba(r,g,b,a)", a bare name, or "transparent".
std::string css_color(std::string_view text);

}  // namespace util
