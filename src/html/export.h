#pragma once
// Design HTML: a node and its subtree, or a whole file, as indented HTML with inline CSS only.
// (`export` itself is a C++ keyword, hence the trailing underscore.)
#include <string>
#include <string_view>

#include "model/records.h"

namespace html {

// The node with that id and its subtree, indented by `depth` levels. With `ids`, every element
// carries data-node and data-name. Empty for an unknown id or a depth above 200.
std::string export_(const model::File& file, std::string_view node_id, bool ids, int depth);

// A standalone page holding every root node of the file.
std::string export_page(const model::File& file);

// One family name as CSS reads it in a font-family list: bare when every word is a CSS
// identifier ("Inter", "Noto Sans Math"), quoted otherwise ('Noto Sans Symbols 2'), since one
// bad name makes browsers and SVG renderers drop the whole list. Generic families are written
// bare by the caller.
std::string css_family(std::string_view name);

// The element name written for a Frame or Text node.
std::string export_tag(const model::Node& node);

}  // namespace html
