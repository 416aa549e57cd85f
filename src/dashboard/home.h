#pragma once
// The home screen's drawing helpers that other screens share: text shortened to a width, and
// the rows of agent activity.
#include <string>
#include <string_view>

namespace dashboard {

// `text` at `size` in the interface's proportional font, shortened with "…" to `width`.
std::string fit(std::string_view text, float size, float width);

// One row of agent activity at the cursor, `width` wide and 45 high: the badge (a blue dot when
// `live`, else the sparkle), the text and the sub-line; true when it was clicked.
bool activity_row(std::string_view text, std::string_view sub, float width, bool live);

}  // namespace dashboard
