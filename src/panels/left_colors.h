#pragma once
// The left panel's colours (light / dark pairs), chosen for the appearance in use each frame.
#include <imgui.h>

#include "theme/theme.h"

namespace left_colors {

inline ImU32 panel() { return theme::pick(theme::rgb(0xffffff), theme::rgb(0x161817)); }
inline ImU32 border() { return theme::pick(theme::rgb(0xe3e5e4), theme::rgb(0x232625)); }
inline ImU32 switch_bg() { return theme::pick(theme::rgb(0xf1f2f1), theme::rgb(0x0f1110)); }
inline ImU32 chosen() { return theme::pick(theme::rgb(0xe3e5e4), theme::rgb(0x252928)); }
inline ImU32 highlight() { return theme::pick(theme::rgb(0xeceeed), theme::rgb(0x1f2321)); }
inline ImU32 strong() { return theme::pick(theme::rgb(0x0e1211), theme::rgb(0xf1f3f2)); }
// Selected layer text and icon, a hovered segment's text, the drop indicator.
inline ImU32 selected() { return theme::pick(theme::rgb(0x1c1e1d), theme::rgb(0xe6e8e7)); }
// Layer labels and page names.
inline ImU32 layer() { return theme::pick(theme::rgb(0x3a403d), theme::rgb(0xc9cdcb)); }
inline ImU32 muted() { return theme::pick(theme::rgb(0x6b716e), theme::rgb(0x8a908d)); }
inline ImU32 faint() { return theme::pick(theme::rgb(0x8a908d), theme::rgb(0x6b716e)); }
inline constexpr ImU32 kViewOnly = theme::rgb(0xff6a3d);
inline constexpr ImU32 kAgent = theme::rgb(0x4c8dff);

}  // namespace left_colors
