#pragma once
// The main window's areas (sizes in points) and colours (light / dark pairs), and the small
// drawing helpers the areas share.
#include <imgui.h>

#include <string_view>

#include "app/geometry.h"
#include "theme/theme.h"

namespace app {

inline constexpr float kTopBarHeight = 44.0f;
inline constexpr float kLeftPanelWidth = 256.0f;
inline constexpr float kToolRailWidth = 48.0f;
inline constexpr float kRightPanelWidth = 280.0f;
inline constexpr float kSidebarWidth = 256.0f;
inline constexpr float kActivityWidth = 280.0f;
// The dashboard shows its agent-activity panel only in a window at least this wide.
inline constexpr float kActivityMinWidth = 1100.0f;

namespace colors {
inline ImU32 bar() { return theme::pick(theme::rgb(0xe9eae9), theme::rgb(0x0e1211)); }
inline ImU32 panel() { return theme::pick(theme::rgb(0xffffff), theme::rgb(0x161817)); }
inline ImU32 rail() { return theme::pick(theme::rgb(0xfafafa), theme::rgb(0x141615)); }
inline ImU32 canvas() { return theme::pick(theme::rgb(0xe9eae9), theme::rgb(0x0e1211)); }
inline ImU32 border() { return theme::pick(theme::rgb(0xe3e5e4), theme::rgb(0x232625)); }
inline ImU32 muted() { return theme::pick(theme::rgb(0x6b716e), theme::rgb(0x8a908d)); }
inline ImU32 faint() { return theme::pick(theme::rgb(0x8a908d), theme::rgb(0x6b716e)); }
inline ImU32 text() { return theme::pick(theme::rgb(0x1c1e1d), theme::rgb(0xe6e8e7)); }
inline ImU32 chip() { return theme::pick(theme::rgb(0xffffff), theme::rgb(0x1f2321)); }
inline constexpr ImU32 agent = theme::rgb(0x4c8dff);
}  // namespace colors

inline ImVec2 v2(float x, float y) { return ImVec2(x, y); }

// An undecorated ImGui window exactly over `r`, filled with `fill`, with the inner margin
// `pad`; everything drawn until end_area() lands inside it.
void begin_area(const char* id, const Rect& r, ImU32 fill, ImVec2 pad);
void end_area();
// Fills the rectangle [a, b) with the border colour, past the area's clipping: an area clips
// its drawing half its inner margin inside its edges, where its border lines stand.
void border_line(ImDrawList* dl, ImVec2 a, ImVec2 b);

// Text in the interface family at `size`, with its top-left corner at `pos`.
void text_at(ImDrawList* dl, ImVec2 pos, float size, ImU32 color, std::string_view text,
             theme::Family family = theme::Family::Ui);
// The size of a text in the interface family.
ImVec2 text_size(float size, std::string_view text, theme::Family family = theme::Family::Ui);

}  // namespace app
