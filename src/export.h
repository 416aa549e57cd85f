#pragma once
// SVG of a node with its subtree, or of all root nodes of a page: the vector export of the
// editor and of the team server. (`export` itself is a C++ keyword, hence the underscore.)
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "model/records.h"

namespace export_ {

struct Svg {
  std::string text;
  float width = 0.0f;
  float height = 0.0f;
};

// The node drawn at the origin with its descendants, or nothing for an unknown id.
std::optional<Svg> node_svg(const model::File& file, std::string_view node_id);
// Every root node of the page over their common bounding box, or nothing without roots.
std::optional<Svg> page_svg(const model::File& file, std::string_view page_id);

// Appends the elements of `node` and its descendants. (ox, oy) is the absolute position of
// the node's parent in the document; `clip` numbers the artboards' clip paths.
void emit(const model::File& file, const model::Node& node, std::string& out, uint32_t& clip, float ox, float oy);

// ` {name}="#rrggbb"`, followed by ` {name}-opacity="0.502"` when the colour is not opaque.
std::string fill_attr(std::string_view name, std::string_view color);
// "#rrggbb" and the alpha from 0 to 1; anything that is not a hexadecimal colour is opaque black.
std::pair<std::string, float> paint(std::string_view color);

// A name that can serve as a file name: no path or shell characters, trimmed, never empty.
std::string safe_name(std::string_view name);

}  // namespace export_
