#pragma once
// Texts that point an AI agent, or the clipboard, at a place of a design: the long reference
// with the layer's HTML, the two-line short reference, and pasting what a short one names.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/records.h"
#include "util/result.h"

namespace reference {

// The long reference: file, page, the layer (or the page's artboards), a link to the place
// when `base` is given, the agent tools to use and, for a layer, its HTML.
std::string reference(const model::File& file, std::optional<std::string_view> page_id,
                      std::optional<std::string_view> node_id, std::optional<std::string_view> base);

// A user-given name as a JSON-style string: at most 120 characters, control characters as
// spaces, trimmed; only the double quote and the backslash are escaped.
std::string quoted(std::string_view text);

// "Tarvo Canvas · Node IDs: a, b" (or "· Page ID: p") and "File: f", each line ending in "\n".
std::string short_reference(const model::File& file, std::optional<std::string_view> page_id,
                            const std::vector<std::string>& node_ids);

struct ShortRef {
  std::string file_id;
  std::vector<std::string> node_ids;  // never empty
};

// The file and nodes a pasted text names; nothing for a page reference or any other text.
std::optional<ShortRef> parse_short(std::string_view text);

struct Pasted {
  std::vector<model::Node> nodes;     // new nodes with fresh ids, each top before its subtree
  std::vector<std::string> top_ids;   // the new id of each pasted top node, in order
};

// Copies the named nodes of `source`, each with its descendants, into `target` on the page
// `target_page`, into or beside the `selected` node. Fails with "Nothing to paste" or
// "Add an artboard first, then paste into it". Neither file is changed.
util::Result<Pasted> paste(const model::File& source, const std::vector<std::string>& node_ids,
                           const model::File& target, std::string_view target_page,
                           std::optional<std::string_view> selected);

}  // namespace reference
