#pragma once
// The tab bar's left side: its sizes, the shortened titles of its tabs and the pulsing dots
// of agents at work.
#include <imgui.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tabs {

// The title cut to n characters (at least 4), the last of them "…", when it is longer.
std::string elide(std::string_view title, int n);

// The width of every tab when `n` files are open in a bar whose content runs from x0 to x1.
float width(float x0, float x1, size_t n);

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
