#pragma once
// Design nodes from design HTML: each element of a reader tree becomes a text node, a frame
// with automatic layout, an image placeholder or a divider line, styled by its inline CSS.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "html/parse.h"
#include "model/records.h"

namespace html {

// Appends the nodes made from `elements` below `parent` (only read) to `out`: fresh ids, each
// parent before its children, in document order.
void to_nodes(const std::vector<HNode>& elements, const model::Node& parent, std::vector<model::Node>& out);

// Applies the declarations in order. Percent widths refer to `base_width`.
void apply_css(model::Node& node, const Declarations& declarations, float base_width);

// Whether apply_css reads `value` for `property` (a property it does not know is left alone,
// whatever its value): a value that does not read sets nothing, or a property's default.
bool reads_css(std::string_view property, std::string_view value, float base_width);

// A CSS length in pixels ("12px", "12", "1.5rem" = 24); finite values only.
std::optional<float> px(std::string_view text);

// A node with a fresh id, the given fields, 100 x 40 at the origin and the default style.
model::Node base_node(model::NodeKind kind, std::optional<std::string> parent, std::string name, std::string tag);

}  // namespace html
