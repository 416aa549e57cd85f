#pragma once
// The fixed vocabulary of page icons: 14 icons (emoji, key, default page name) and 9 alias
// emoji that stand for one of them. Pages store the emoji; agents and people may name an icon
// by emoji, alias, key or default name.
#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace model {

struct PageIcon {
  std::string_view emoji;  // one code point, no variation selector
  std::string_view key;
  std::string_view name;  // default page name
};

inline constexpr std::array<PageIcon, 14> kPageIcons{{
    {"\U0001F4C4", "page", "Page"},
    {"\U0001F3A8", "palette", "Styleguide"},
    {"\u25A6", "grid", "Dashboards"},
    {"\U0001F9E9", "components", "Components"},
    {"\U0001F4F1", "phone", "Mobile"},
    {"\U0001F4BB", "desktop", "Desktop"},
    {"\U0001F3E0", "home", "Home"},
    {"\U0001F4DD", "text", "Copy"},
    {"\U0001F5BC", "image", "Images"},
    {"\U0001F4AC", "comment", "Feedback"},
    {"\u2728", "ai", "AI"},
    {"\U0001F512", "lock", "Private"},
    {"\u2B50", "star", "Favourite"},
    {"\U0001F5C4", "archive", "Archive"},
}};

struct PageIconAlias {
  std::string_view alias;
  std::string_view emoji;  // the icon it stands for
};

inline constexpr std::array<PageIconAlias, 9> kPageIconAliases{{
    {"\U0001F4E6", "\U0001F5C4"},
    {"\U0001F4C1", "\U0001F5C4"},
    {"\U0001F5C3", "\U0001F5C4"},
    {"\U0001F4CA", "\u25A6"},
    {"\u270F", "\U0001F4DD"},
    {"\u2726", "\u2728"},
    {"\U0001F916", "\u2728"},
    {"\U0001F9F1", "\U0001F9E9"},
    {"\U0001F31F", "\u2B50"},
}};

// "page 📄 (Page), palette 🎨 (Styleguide), ..." — every icon, in table order.
std::string page_icon_list();
// The stored emoji for what someone typed: an emoji, an alias, or a key or default name in any
// ASCII case, with surrounding white space and variation selectors ignored. None otherwise.
std::optional<std::string_view> page_icon_emoji(std::string_view text);
// The key of the icon a stored value names; "page" for anything that names no icon.
std::string_view page_icon_name(std::string_view text);

}  // namespace model
