#pragma once
// Small drawing helpers the window's screens share: vector icons painted by name, section
// headers, badges and relative times. They hold no state.
#include <imgui.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/geometry.h"

namespace app {

// Paints the named icon into `r` in `color`; a name it does not know paints nothing.
void paint_icon(ImDrawList* dl, const Rect& r, std::string_view name, ImU32 color);
// Whether paint_icon knows the name.
bool has_icon(std::string_view name);
// An icon drawn into a square of `size` device pixels (plus kMargin on each side, where
// strokes may reach), `scale` device pixels to the point: each pixel's coverage, 0 to 255,
// row by row. Empty for an unknown name and for the letter icon "text". No pixel holds less
// than kFaint: one an edge only grazes is left empty.
struct IconMask {
  static constexpr int kMargin = 2;
  static constexpr uint8_t kFaint = 32;
  int side = 0;
  std::vector<uint8_t> alpha;
  uint8_t at(int x, int y) const {
    return x < 0 || y < 0 || x >= side || y >= side ? 0 : alpha[static_cast<size_t>(y) * side + x];
  }
};
IconMask icon_mask(std::string_view name, int size, float scale = 1.0f);

// A grey section header: 6 points of space, then the text at 11 points.
void section(std::string_view text);
// A small framed label: the text at 10.5 points on `fill`, corner radius 4.
void badge(std::string_view text, ImU32 text_color, ImU32 fill);

// Begins the popup `id` (opened with ImGui::OpenPopup) with its top-left corner at `at`, at
// least `min_width` wide, shifted left and up as far as needed to keep it whole inside the
// window (against the top-left corner when it is larger than the window). True while it is
// open: end it with ImGui::EndPopup.
bool begin_popup_at(const char* id, ImVec2 at, float min_width);
// Where a popup of `size` asked for at `at` stands inside a window of `window` size.
ImVec2 popup_position(ImVec2 at, ImVec2 size, ImVec2 window);
// A press outside the open popups closes them before anything is drawn, so that the control it
// lands on takes it in the same frame (the toolkit alone spends that press on closing them: a
// second menu would not open, a button would not be pressed). Called once at a frame's start.
void close_popups_under_press();
// Opens the popup on a click of the item just drawn, unless it was open when the press began
// (that press closed it: a second click on the same control closes the popup).
void toggle_popup(bool clicked, const char* popup);

// The toolkit's text fields over a text of any characters: the field holds the text with
// stand-ins for what its 16-bit characters cannot hold (util/field_text.h), the characters are
// baked for it, and `value` is replaced only when the person changed the field's text, with
// every character the person did not touch as it was. Each returns what the toolkit's field
// returns.
bool input_text(const char* id, std::string& value, ImGuiInputTextFlags flags = 0,
                ImGuiInputTextCallback callback = nullptr, void* user = nullptr);
bool input_text_hint(const char* id, const char* hint, std::string& value, ImGuiInputTextFlags flags = 0);
bool input_text_multiline(const char* id, std::string& value, ImVec2 size, ImGuiInputTextFlags flags = 0,
                          ImGuiInputTextCallback callback = nullptr, void* user = nullptr);

// Gives the keys to the text field `id` drawn next, as to a field met for the first time: its
// whole text selected. (The toolkit keeps the caret of the last field that had the keys, and
// a dialog opened again would start with the caret where the last one left it.)
void focus_fresh_field(const char* id);

// Marks the window begun last as a dialog for this frame. While one is open, tooltips show only
// for what lies in it: one of the content beneath would be drawn over the dialog.
void dialog_window();
// Hides this frame's tooltip when a dialog is open and the pointer is not over it. Called once,
// after everything of the frame is drawn.
void hide_tooltips_beside_dialogs();

// A Unix time as a time relative to now: "just now", "5 min ago", "3h ago", "yesterday",
// "4 days ago", or the day ("Mar 7", UTC) once it is a week or more ago.
std::string ago(int64_t time);

}  // namespace app
