#pragma once
// A tolerant reader for design HTML: fragments with inline CSS, as agents and the starter
// content write them. It never fails; what design HTML does not need is skipped.
#include <cstddef>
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

// The top-level nodes of a whole UTF-8 text.
std::vector<HNode> parse(std::string_view text);

// What `parse_at_most` read: the top-level nodes, and whether it stopped early.
struct Parsed {
  std::vector<HNode> nodes;
  bool over = false;  // the text holds more than the nodes asked for; `nodes` is what came before
  size_t read = 0;    // the bytes of the text read: all of them, or those up to where it stopped
};
// Reads like `parse` but stops as soon as the text has made more than `max_nodes` nodes
// (elements and text runs), so that a text of a million elements costs no more than the cap.
Parsed parse_at_most(std::string_view text, size_t max_nodes);

// The ten entities design HTML uses, replaced one after the other ("&amp;" last).
std::string decode_entities(std::string_view text);

}  // namespace html
