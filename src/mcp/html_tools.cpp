// The two edit tools that speak web: write_html builds nodes from HTML with inline CSS inside
// an artboard or frame, update_styles applies CSS-like declarations to existing nodes.
#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_set>
#include <utility>

#include "html/import.h"
#include "html/parse.h"
#include "json/print.h"
#include "mcp/tools.h"
#include "ops/node_fields.h"
#include "ops/op.h"
#include "util/color.h"
#include "util/number.h"
#include "util/text.h"

namespace mcp {

namespace {

// The space between blocks stacked in a free parent, and the least height the first
// placement counts for a block whose height is not known yet.
constexpr float kStackGap = 24.0f;
constexpr float kMinStackHeight = 40.0f;
// The most nodes one write_html may add: far more than any screen holds, and few enough that
// the answer's outline and the file stay of a size an agent and the window can use.
constexpr size_t kMaxNewNodes = 10000;
// The most elements and text runs one write_html may hold while it reads: twenty for each node
// it may add, more than the richest text puts into its paragraphs, so that what the reader holds
// stays bounded also for a text that makes few nodes of many elements.
constexpr size_t kMaxHeld = 20 * kMaxNewNodes;

constexpr std::array<std::string_view, 30> kStyleKeys{
    "top",          "left",        "width",        "height",    "min-height",     "position",
    "background",   "background-color", "color",   "font-size", "font-weight",    "text-align",
    "border",       "border-color", "border-width", "border-radius", "opacity",    "padding",
    "gap",          "display",     "flex-direction", "align-items", "flex",        "flex-grow",
    "name",         "text",        "content",      "visible",   "locked",         "layout"};

constexpr std::array<std::string_view, 4> kColorKeys{"color", "background", "background-color", "border-color"};


// Where the next stacked block starts: below the lowest of `children` (leaving out `skip`), or
// at the parent's padding when there is nothing below which to stack.
float stack_start(const std::vector<const model::Node*>& children, const std::unordered_set<std::string_view>& skip,
                  float padding) {
  float bottom = 0.0f;
  for (const model::Node* child : children) {
    if (skip.contains(child->id)) continue;
    const float edge = child->y + child->h;
    if (!std::isnan(edge) && edge > bottom) bottom = edge;
  }
  return bottom > 0.0f ? bottom + kStackGap : padding;
}


// What an HtmlReadAhead on this thread read, with the length of its text; taken by the
// write_html call it was made for.
thread_local html::Parsed* read_ahead = nullptr;
thread_local size_t read_ahead_bytes = 0;

// The numbers a style sets, each held to what a layer can take as the inspector holds it; the
// note says what was asked and what was kept, once per style.
struct Held {
  std::string_view key;
  float low, high;
  float& (*field)(model::Node&);
};
const Held kHeld[] = {
    {"left", -100000.0f, 100000.0f, [](model::Node& n) -> float& { return n.x; }},
    {"top", -100000.0f, 100000.0f, [](model::Node& n) -> float& { return n.y; }},
    {"width", 1.0f, 20000.0f, [](model::Node& n) -> float& { return n.w; }},
    {"height", 1.0f, 20000.0f, [](model::Node& n) -> float& { return n.h; }},
    {"min-height", 1.0f, 20000.0f, [](model::Node& n) -> float& { return n.h; }},
    {"opacity", 0.0f, 1.0f, [](model::Node& n) -> float& { return n.style.opacity; }},
    {"font-size", 6.0f, 400.0f, [](model::Node& n) -> float& { return n.style.font_size; }},
    {"border-radius", 0.0f, 9999.0f, [](model::Node& n) -> float& { return n.style.radius; }},
    {"border-width", 0.0f, 40.0f, [](model::Node& n) -> float& { return n.style.stroke_width; }},
    {"border", 0.0f, 40.0f, [](model::Node& n) -> float& { return n.style.stroke_width; }},
    {"padding", 0.0f, 400.0f, [](model::Node& n) -> float& { return n.style.padding; }},
    {"gap", 0.0f, 400.0f, [](model::Node& n) -> float& { return n.style.gap; }},
};

void hold_numbers(model::Node& node, const html::Declarations& pairs, std::string& notes) {
  for (const Held& held : kHeld) {
    if (std::none_of(pairs.begin(), pairs.end(), [&](const auto& p) { return p.first == held.key; })) continue;
    float& value = held.field(node);
    if (value >= held.low && value <= held.high) continue;
    const float kept = std::isnan(value) ? held.low : std::clamp(value, held.low, held.high);
    const std::string note = " " + std::string(held.key) + " " + util::f32_text(value) + " is beyond what a layer holds (" +
                             util::f32_text(held.low) + " to " + util::f32_text(held.high) + "), so it is " +
                             util::f32_text(kept) + ".";
    if (notes.find(" " + std::string(held.key) + " ") == std::string::npos) notes += note;
    value = kept;
  }
}

std::string too_many_nodes() {
  return "That HTML makes more than " + std::to_string(kMaxNewNodes) + " nodes; write at most " +
         std::to_string(kMaxNewNodes) + " at a time";
}

std::string too_crowded() {
  return "That HTML holds more than " + std::to_string(kMaxHeld) + " elements and text runs; write it in smaller parts";
}

}  // namespace

HtmlReadAhead::HtmlReadAhead(const json::Value& message) {
  const json::Value* method = message.find("method");
  const json::Value* params = message.find("params");
  if (!method || !params || method->as_string() == nullptr || *method->as_string() != "tools/call") return;
  const json::Value* name = params->find("name");
  const json::Value* args = params->find("arguments");
  if (!name || !name->as_string() || *name->as_string() != "write_html" || !args) return;
  const json::Value* text = args->find("html");
  if (!text || !text->as_string()) return;
  parsed_ = html::parse_at_most(*text->as_string(), kMaxNewNodes, kMaxHeld);
  read_ahead = &*parsed_;
  read_ahead_bytes = text->as_string()->size();
}

HtmlReadAhead::~HtmlReadAhead() {
  if (parsed_ && read_ahead == &*parsed_) read_ahead = nullptr;
}

util::Status restack(hub::Hub& hub, const model::Actor& actor, const std::string& file_id, const std::string& parent_id,
                     const std::vector<std::string>& ids) {
  const model::File* file = hub.workspace.file(file_id);
  const model::Node* parent = file ? file->node(parent_id) : nullptr;
  if (!file || !parent) return util::err(no_node(parent_id));
  const std::unordered_set<std::string_view> placed(ids.begin(), ids.end());
  float y = stack_start(file->children(parent_id), placed, parent->style.padding);
  std::vector<model::Node> copies;
  for (const std::string& id : ids) {
    const model::Node* node = file->node(id);
    if (!node || node->style.absolute) continue;
    model::Node copy = *node;
    copy.y = y;
    y = y + copy.h + kStackGap;
    copies.push_back(std::move(copy));
  }
  return hub.submit(actor, ops::upsert_changes(*file, std::move(copies)));
}

Outcome write_html(const ToolCall& c, const model::File& file) {
  const std::optional<std::string> parent_id = s(c.args, "parent_id");
  if (!parent_id) return util::err("parent_id is needed");
  const model::Node* parent = file.node(*parent_id);
  if (!parent) return util::err(no_node(*parent_id));
  if (parent->kind != model::NodeKind::Artboard && parent->kind != model::NodeKind::Frame)
    return util::err("parent_id must be an artboard or frame");
  const json::Value* html_at = c.args.find("html");
  const json::String* text = html_at ? html_at->as_string() : nullptr;
  if (!text) return util::err("html is needed");

  // Read before the lock was taken where the endpoint could; counted as it is read either way,
  // so that a text of a million elements stops at the cap.
  html::Parsed parsed;
  if (read_ahead && read_ahead_bytes == text->size()) {
    parsed = std::move(*read_ahead);
    read_ahead = nullptr;
  } else {
    parsed = html::parse_at_most(*text, kMaxNewNodes, kMaxHeld);
  }
  if (parsed.over) return util::err(too_many_nodes());
  if (parsed.crowded) return util::err(too_crowded());
  std::vector<model::Node> made;
  html::to_nodes(parsed.nodes, *parent, made);
  if (made.empty()) return util::err("No elements found in that HTML");
  if (made.size() > kMaxNewNodes) return util::err(too_many_nodes());
  std::vector<std::string> top;
  for (const model::Node& n : made)
    if (n.parent == *parent_id) top.push_back(n.id);

  const bool replace = s(c.args, "mode") == "replace";
  const bool free = parent->style.layout == model::Layout::Free;
  std::vector<std::string> old_children;
  if (replace) {
    for (const model::Node* child : file.children(*parent_id)) old_children.push_back(child->id);
    // Nodes the insert would refuse are refused before anything is deleted.
    if (util::Status valid = ops::Op(ops::UpsertNodes{file.id, made}).validate(); !valid)
      return std::move(valid).take_error();
    if (!old_children.empty()) {
      if (util::Status done = c.hub.submit(c.actor, ops::DeleteNodes{file.id, old_children}); !done)
        return std::move(done).take_error();
    }
  } else if (free) {
    // First placement: stack the blocks that CSS did not place below what is there.
    float y = stack_start(file.children(*parent_id), {}, parent->style.padding);
    for (model::Node& n : made) {
      if (n.parent != *parent_id || n.style.absolute || n.x != 0.0f || n.y != 0.0f) continue;
      n.x = parent->style.padding;
      n.y = y;
      y = y + std::max(n.h, kMinStackHeight) + kStackGap;
    }
  }

  const size_t count = made.size();
  if (util::Status done = c.hub.submit(c.actor, ops::UpsertNodes{file.id, std::move(made)}); !done) {
    if (!old_children.empty()) {
      // Put back what the replacement removed, so a refused insert loses no design.
      std::unordered_set<std::string> removed;
      for (const std::string& id : old_children)
        for (std::string& sub : file.subtree(id)) removed.insert(std::move(sub));
      std::vector<model::Node> restore;
      for (const model::Node& n : file.nodes)
        if (removed.contains(n.id)) restore.push_back(n);
      (void)c.hub.submit(c.actor, ops::UpsertNodes{file.id, std::move(restore)});
    }
    return std::move(done).take_error();
  }
  if (!replace && free) {
    if (util::Status done = restack(c.hub, c.actor, file.id, *parent_id, top); !done) return std::move(done).take_error();
  }

  std::string out = "Created " + std::to_string(count) + " node(s). Top-level: ";
  for (size_t i = 0; i < top.size(); ++i) out += (i ? ", " : "") + top[i];
  out += '\n';
  if (const model::File* live = c.hub.workspace.file(file.id)) {
    const Outliner outliner(*live);
    for (const std::string& id : top) outliner.write(id, 0, out);
  }
  return out;
}

Outcome update_styles(const ToolCall& c, const model::File& file) {
  const std::vector<std::string> ids = str_list(c.args);
  const json::Value* styles = c.args.find("styles");
  const json::Object* members = styles ? styles->as_object() : nullptr;
  if (!members) return util::err("styles must be an object");

  html::Declarations pairs;
  for (const auto& [key, value] : *members)
    pairs.emplace_back(util::ascii_lower(key), value.as_string() ? value.as_string()->str() : json::print(value));

  // A value that does not read changes nothing (not even to the property's default, as the
  // import takes it) and the answer names it.
  std::vector<bool> unread(pairs.size(), false);
  std::vector<model::Node> copies;
  std::string held;
  for (const std::string& id : ids) {
    const model::Node* node = file.node(id);
    if (!node) return util::err(no_node(id));
    model::Node copy = *node;
    const model::Node* parent = node->parent ? file.node(*node->parent) : nullptr;
    const float base = parent ? parent->w - 2.0f * parent->style.padding : node->w;
    html::Declarations read;
    for (size_t i = 0; i < pairs.size(); ++i) {
      if (html::reads_css(pairs[i].first, pairs[i].second, base)) read.push_back(pairs[i]);
      else unread[i] = true;
    }
    html::apply_css(copy, read, base);
    for (const auto& [key, value] : read) {
      if (key == "content" || key == "text") copy.text = value;
      else if (key == "visible") copy.visible = value != "false";
      else if (key == "locked") copy.locked = value == "true";
      else if (key == "layout") copy.style.layout = value == "row" ? model::Layout::Row : value == "column" ? model::Layout::Column : model::Layout::Free;
      else if (key == "name") copy.name = value;
    }
    hold_numbers(copy, read, held);
    copies.push_back(std::move(copy));
  }
  // Only the fields the declarations changed: the snapshot may be older than the file.
  if (util::Status done = c.hub.submit(c.actor, ops::upsert_changes(file, std::move(copies))); !done)
    return std::move(done).take_error();

  std::string out = "Updated " + std::to_string(ids.size()) + " node(s).";
  std::string ignored;
  for (const auto& [key, value] : pairs) {
    if (std::find(kStyleKeys.begin(), kStyleKeys.end(), key) != kStyleKeys.end()) continue;
    ignored += (ignored.empty() ? "" : ", ") + key;
  }
  if (!ignored.empty()) out += " Ignored (not supported): " + ignored + ".";
  std::string not_read;
  std::string colours;
  for (size_t i = 0; i < pairs.size(); ++i) {
    if (!unread[i]) continue;
    const std::string& key = pairs[i].first;
    std::string_view v = pairs[i].second;
    while (v.ends_with("!important")) v.remove_suffix(10);
    v = util::trim(v);
    if (!v.empty() && std::find(kColorKeys.begin(), kColorKeys.end(), key) != kColorKeys.end()) {
      colours += " " + key + ": " + in_quotes(v) +
                 " is not a colour this canvas keeps (use #hex or a colour name), so it was not applied.";
    } else {
      not_read += (not_read.empty() ? "" : ", ") + key + " " + in_quotes(v);
    }
  }
  if (!not_read.empty()) out += " Not applied, as the value does not read: " + not_read + ".";
  out += held;
  out += colours;
  return out;
}

}  // namespace mcp
