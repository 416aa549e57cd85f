#pragma once
// The tab bar's left side: its sizes, the shortened titles of its tabs and the pulsing dots
// of agents at work.
#include <imgui.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tabs {

// The title cut to n characters (at least 4), the last of them "…", when it is longer.
std::string elide(std::string_view title, int n);

// The room the tabs share runs from `left` to `right` (the controls' left edge less a gap),
// the "+" and, when needed, the overflow button included: the tabs never run under the
// controls. Every tab is as wide (at most 196, at least 110 while more than one shows); the
// ones that do not fit are reached from the overflow menu.
struct Strip {
  float width = 196.0f;  // of every tab shown
  size_t shown = 0;      // how many tabs show, from the first
  bool overflow = false; // the overflow button shows, for the others
};
inline constexpr float kPlusRoom = 32.0f;      // the "+" (22) and the gap before it
inline constexpr float kOverflowRoom = 36.0f;  // the overflow button (28) and its gaps
Strip strip(float left, float right, size_t n);

// The tabs shown, as indices into the list of `n`: the first `shown`, the active one put in the
// last place when it would be hidden in the overflow menu.
std::vector<size_t> shown_tabs(size_t n, size_t shown, std::optional<size_t> active);

// How many characters of a title fit between tx and the tab's right edge r.
int title_chars(float r, float tx, bool agents);

// One of the three dots (k = 0, 1, 2) at `time` seconds.
struct Dot {
  float radius;
  ImU32 color;
};
Dot dot(int k, double time);

}  // namespace tabs

namespace app {

// Removes every tab of the file, the others keeping their order.
void remove_deleted_tab(std::vector<std::string>& tabs, const std::string& file_id);

}  // namespace app
