#pragma once
// The home screen's drawing helpers that other screens share: text shortened to a width.
#include <string>
#include <string_view>

namespace dashboard {

// `text` at `size` in the interface's proportional font, shortened with "…" to `width`.
std::string fit(std::string_view text, float size, float width);

}  // namespace dashboard
