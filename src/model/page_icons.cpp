/*
 * Maps typed text to a page icon, and a stored icon to its key, by scanning the two constant
 * tables in order. The views returned point into those tables, not into the argument, so they
 * outlive it.
 */
#include "model/page_icons.h"

#include "util/text.h"

namespace model {

namespace {

// The text without U+FE0E and U+FE0F; every other byte, invalid ones included, stays.
std::string drop_variation_selectors(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    size_t start = i;
    // Moves i past the code point it read, so start to i spans the original bytes.
    char32_t cp = util::utf8_next(s, i);
    if (cp != 0xFE0E && cp != 0xFE0F) out.append(s.substr(start, i - start));
  }
  return out;
}

}  // namespace

std::string page_icon_list() {
  std::string out;
  for (const PageIcon& icon : kPageIcons) {
    if (!out.empty()) out += ", ";
    out.append(icon.key).append(" ").append(icon.emoji).append(" (").append(icon.name).append(")");
  }
  return out;
}

std::optional<std::string_view> page_icon_emoji(std::string_view text) {
  const std::string s = drop_variation_selectors(util::trim(text));
  // Also reached when the text held only white space or variation selectors.
  if (s.empty()) return std::nullopt;
  for (const PageIconAlias& a : kPageIconAliases)
    if (s == a.alias) return a.emoji;
  for (const PageIcon& icon : kPageIcons)
    if (s == icon.emoji || util::ascii_iequal(s, icon.key) || util::ascii_iequal(s, icon.name)) return icon.emoji;
  return std::nullopt;
}

std::string_view page_icon_name(std::string_view text) {
  // An alias works too: U+1F4E6 becomes U+1F5C4, whose key is "archive".
  const std::string_view emoji = page_icon_emoji(text).value_or(kPageIcons[0].emoji);
  for (const PageIcon& icon : kPageIcons)
    if (icon.emoji == emoji) return icon.key;
  return kPageIcons[0].key;
}

}  // namespace model
