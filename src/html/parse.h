#pragma once
// A tolerant reader for design HTML: fragments with inline CSS, as agents and the starter
// content write them. It never fails; what design HTML does not need is skipped.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace html {

// One element, or a text run (tag "#text").
struct HNode {
  std::string tag;
  std::vector<std::pair<std::string, std::string>> attributes;
  std::vector<HNode> children;
  std::string text;

  // The concatenated text below the element: "br" gives a line feed, nothing is trimmed.
  std::string inner_text() const;
  // At least one child, and every child inline (text, "br", or a text-only inline element).
  bool text_only() const;
  // The value of the first attribute with that (lower-case) name, or null.
  const std::string* attr(std::string_view name) const;
};

// Elements open deeper than this are read as void, so their content becomes their siblings:
// no input can build a tree too deep to walk or free.
inline constexpr size_t kMaxDepth = 256;

// Inline CSS declarations (property, value) in the order written, duplicates kept.
using Declarations = std::vector<std::pair<std::string, std::string>>;

// The declarations of a style attribute's text.
Declarations parse_css(std::string_view style);

// What an element's own markup decides of the design nodes it makes, known once its start tag
// is read: the reader counts with it what the import builds.
struct Form {
  bool single = false;  // a divider or an image: one node, whatever it holds
  bool box = false;     // its CSS gives it a box (size, padding, border, background, position)
  bool flex = false;    // its CSS makes it a flex container
};
Form form_of(const HNode& element);

// The top-level nodes of a whole UTF-8 text.
std::vector<HNode> parse(std::string_view text);

// What `parse_at_most` read: the top-level nodes, the design nodes they make, and whether it
// stopped early.
struct Parsed {
  std::vector<HNode> nodes;
  size_t made = 0;    // the design nodes `to_nodes` makes of `nodes`
  size_t read = 0;    // the bytes of the text read
  bool over = false;  // the text makes more than the nodes asked for; `nodes` is what came before
  bool crowded = false;  // the text holds more elements and text runs than asked for
};
// Reads like `parse` but stops as soon as what it has read makes more than `max_nodes` design
// nodes, so that a text of a million elements costs no more than the cap. The count is of what
// the import builds (a text run is part of its element, a boxed text is a frame and its label),
// so a text that makes at most `max_nodes` nodes is read whole. It stops too once it holds more
// than `max_held` elements and text runs: a text of a million inline elements in one paragraph
// makes one node, and would otherwise be held whole.
Parsed parse_at_most(std::string_view text, size_t max_nodes, size_t max_held = SIZE_MAX);

// The ten entities design HTML uses, replaced one after the other ("&amp;" last).
std::string decode_entities(std::string_view text);

}  // namespace html
