#pragma once
// Files embedded into the program at build time (fonts, icons, pages, mail texts),
// found by their path under assets/, e.g. "fonts/Inter-Regular.ttf".
#include <optional>
#include <string_view>
#include <vector>

namespace util {

std::optional<std::string_view> asset(std::string_view name);
std::vector<std::string_view> asset_names();

}  // namespace util
