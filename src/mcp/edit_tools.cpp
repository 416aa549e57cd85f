// The tools that change pages, artboards and nodes. Each builds its one operation from the
// snapshot of the file taken before the call, and submits it at its very end, so a tool that
// fails changes nothing. An edit of nodes the file holds names the fields the tool changed:
// the snapshot may be older than the file (the desktop's copy waits for the next sync), and
// only what the tool set may go over what others changed since.
#include <cmath>
#include <optional>
#include <utility>

#include "json/record.h"
#include "mcp/tools.h"
#include "model/page_icons.h"
#include "nodes.h"
#include "ops/node_fields.h"
#include "ops/op.h"
#include "util/color.h"
#include "util/ids.h"
#include "util/number.h"
#include "util/text.h"

namespace mcp {

namespace {

// Size and fill of an artboard when the call names none or gives a value of the wrong type.
constexpr float kArtboardWidth = 1440.0f;
constexpr float kArtboardHeight = 900.0f;
constexpr std::string_view kArtboardFill = "#ffffff";
// The space left between artboards placed side by side.
constexpr float kArtboardGap = 120.0f;
// Used when the call gives no icon or a blank one.
constexpr std::string_view kPageIcon = "\U0001F4C4";

std::string no_page(std::string_view id) { return "No page " + std::string(id) + " in this file"; }

// Submits as the calling actor. The tools below return at once when it fails, so their success
// text is reached only after the hub took the operation.
util::Status submit(const ToolCall& c, ops::Op op) { return c.hub.submit(c.actor, std::move(op)); }

// A JSON number as a 32-bit float; none for anything else.
std::optional<float> number(const json::Value& args, std::string_view key) {
  // The parser may hold a number as a double, an unsigned or a signed integer, so all three are
  // tried. A string such as "320" gives none, and the caller's default applies.
  const json::Value* v = args.find(key);
  if (!v) return std::nullopt;
  if (const double* d = v->as_f64()) return json::narrow_f32(*d);
  if (const uint64_t* u = v->as_u64()) return static_cast<float>(*u);
  if (const int64_t* i = v->as_i64()) return static_cast<float>(*i);
  return std::nullopt;
}

// The largest right edge of the roots on the page, leaving out `skip`; none when there is no
// such root with a number for an edge.
std::optional<float> right_edge(const model::File& file, std::string_view page_id,
                                const std::vector<std::string>& skip = {}) {
  // Starts as none and not as 0, so a page whose roots all lie left of 0 gives its true edge: x
  // -500 and width 100 give -400.
  std::optional<float> edge;
  for (const model::Node* root : file.roots_on(page_id)) {
    if (std::find(skip.begin(), skip.end(), root->id) != skip.end()) continue;
    const float right = root->x + root->w;
    // A NaN must not become the edge: every comparison with it is false, so no later root could
    // replace it.
    if (std::isnan(right)) continue;
    if (!edge || right > *edge) edge = right;
  }
  return edge;
}


// The page is the one named in the call, else the open page if this file has it, else the file's
// first page. A named page is never swapped for another: an unknown id is refused below.
Outcome create_artboard(const ToolCall& c, const model::File& file) {
  const float w = number(c.args, "width").value_or(kArtboardWidth);
  const float h = number(c.args, "height").value_or(kArtboardHeight);
  std::string page_id;
  if (std::optional<std::string> named = s(c.args, "page_id")) {
    page_id = *named;
  } else if (c.hub.open_page && file.page(*c.hub.open_page)) {
    page_id = *c.hub.open_page;
  } else if (const model::Page* first = file.first_page()) {
    page_id = first->id;
  }
  if (!file.page(page_id)) return util::err(no_page(page_id));

  const std::optional<float> edge = right_edge(file, page_id);
  // With a right-most edge at 1440 the new artboard starts at 1560; on a page without artboards it
  // starts at 0.
  const float x = edge ? *edge + kArtboardGap : 0.0f;
  model::Node board =
      mcp::new_node(model::NodeKind::Artboard, std::nullopt, s(c.args, "name").value_or("Artboard"), x, 0.0f, w, h);
  board.page = page_id;
  // Stays empty when no background is given or normalize_color yields none, and the default fill
  // is used then.
  std::optional<std::string> fill;
  if (std::optional<std::string> background = s(c.args, "background")) fill = util::normalize_color(*background);
  board.style.fill = fill.value_or(std::string(kArtboardFill));
  const std::string id = board.id;
  if (util::Status done = submit(c, ops::UpsertNodes{file.id, {std::move(board)}}); !done)
    return std::move(done).take_error();
  // The artboard as it was stored (numbers it cannot hold were cleaned), not as it was asked.
  const model::File* live = c.hub.workspace.file(file.id);
  // Looked up in the hub's workspace, because `file` is the snapshot from before the call and does
  // not hold the new artboard.
  const model::Node* stored = live ? live->node(id) : nullptr;
  if (!stored) return util::err(no_node(id));
  return "Artboard " + id + " created at " + util::f32_text(stored->x) + "," + util::f32_text(stored->y) + " (" +
         util::f32_text(stored->w) + "x" + util::f32_text(stored->h) + ").";
}

// A divider is made without looking at name or icon. For a page, an unknown icon is refused before
// anything is submitted.
Outcome create_page(const ToolCall& c, const model::File& file) {
  const json::Value* divider = c.args.find("divider");
  model::Page page;
  if (divider && divider->as_bool() && *divider->as_bool()) {
    page = model::Page::make_divider();
  } else {
    std::string emoji(kPageIcon);
    const std::optional<std::string> icon = s(c.args, "icon");
    if (icon && !util::trim(*icon).empty()) {
      // What is stored is the emoji found in the icon list, not the agent's own text.
      std::optional<std::string_view> found = model::page_icon_emoji(*icon);
      if (!found) return util::err("Unknown page icon " + in_quotes(*icon) + ". Use one of: " + model::page_icon_list());
      emoji = std::string(*found);
    }
    // Dividers are left out of the numbering: a file with two pages and one divider gets "Page 3".
    size_t content_pages = 0;
    for (const model::Page& p : file.pages) content_pages += p.divider ? 0 : 1;
    std::string name = s(c.args, "name").value_or("Page " + std::to_string(content_pages + 1));
    page = model::Page::make(std::move(name), std::move(emoji));
  }
  // SetPages is given the full list, so the new page is added at the end of a copy. `page` is
  // copied in and not moved because the answer still reads its id.
  std::vector<model::Page> pages = file.pages;
  pages.push_back(page);
  if (util::Status done = submit(c, ops::SetPages{file.id, std::move(pages)}); !done) return std::move(done).take_error();
  return "Page " + page.id + " added.";
}

// A missing `text` counts as an empty one and empties the node.
Outcome set_text(const ToolCall& c, const model::File& file) {
  const std::optional<std::string> id = s(c.args, "node_id");
  if (!id) return util::err("node_id is needed");
  const model::Node* node = file.node(*id);
  if (!node) return util::err(no_node(*id));
  if (node->kind != model::NodeKind::Text) return util::err("That node is not text");
  // The snapshot stays untouched so that upsert_changes can set the copy against it; the fields
  // that differ are the ones the edit names.
  model::Node copy = *node;
  copy.text = s(c.args, "text").value_or("");
  if (util::Status done = submit(c, ops::upsert_changes(file, {std::move(copy)})); !done)
    return std::move(done).take_error();
  return std::string("Text updated.");
}

// An entry without node_id or with an unknown node ends the call before the submit, so either all
// entries are renamed or none. An entry without a name leaves the node as it is but still counts
// in the answer.
Outcome rename_nodes(const ToolCall& c, const model::File& file) {
  std::vector<model::Node> copies;
  const json::Value* renames = c.args.find("renames");
  if (const json::Array* items = renames ? renames->as_array() : nullptr) {
    for (const json::Value& item : *items) {
      const std::optional<std::string> id = s(item, "node_id");
      if (!id) return util::err("node_id is needed");
      const model::Node* node = file.node(*id);
      if (!node) return util::err(no_node(*id));
      model::Node copy = *node;
      if (std::optional<std::string> name = s(item, "name")) copy.name = *name;
      copies.push_back(std::move(copy));
    }
  }
  const size_t n = copies.size();
  if (util::Status done = submit(c, ops::upsert_changes(file, std::move(copies))); !done)
    return std::move(done).take_error();
  return "Renamed " + std::to_string(n) + " node(s).";
}

// The copies are new nodes with no earlier state to compare with, so they go in whole through
// UpsertNodes and not through upsert_changes.
Outcome duplicate_nodes(const ToolCall& c, const model::File& file) {
  std::vector<model::Node> copies;
  std::string firsts;
  for (const std::string& id : str_list(c.args)) {
    if (!file.node(id)) return util::err(no_node(id));
    std::vector<model::Node> made = mcp::duplicate(file, id);
    if (made.empty()) continue;
    if (!firsts.empty()) firsts += ", ";
    // Only the first node made for each id is reported: two ids that give 3 and 1 nodes store four
    // but list two. The id must be read before the loop below moves the nodes away.
    firsts += made.front().id;
    for (model::Node& n : made) copies.push_back(std::move(n));
  }
  if (util::Status done = submit(c, ops::UpsertNodes{file.id, std::move(copies)}); !done)
    return std::move(done).take_error();
  return "Copies: " + firsts;
}

// Every check comes before the first coordinate is changed. A node with a parent is refused,
// because only roots carry a place on a page of their own.
Outcome move_to_page(const ToolCall& c, const model::File& file) {
  const std::optional<std::string> page_id = s(c.args, "page_id");
  if (!page_id) return util::err("page_id is needed");
  if (!file.page(*page_id)) return util::err(no_page(*page_id));
  const std::vector<std::string> ids = str_list(c.args);
  if (ids.empty()) return util::err("node_ids is needed");
  std::vector<model::Node> moved;
  for (const std::string& id : ids) {
    const model::Node* node = file.node(id);
    if (!node) return util::err(no_node(id));
    if (node->parent) return util::err(id + " is not an artboard: only artboards can move between pages");
    moved.push_back(*node);
  }
  // The group keeps its own arrangement: its left edge goes next to the page's right-most
  // other artboard (or to 0), its top to 0.
  const std::optional<float> edge = right_edge(file, *page_id, ids);
  // front() needs at least one node: ids is not empty, and each id has either added a node or
  // ended the call.
  float min_x = moved.front().x;
  float min_y = moved.front().y;
  for (const model::Node& n : moved) {
    min_x = std::min(min_x, n.x);
    min_y = std::min(min_y, n.y);
  }
  // Artboards at x 200 and 700 moved next to an edge at 1440 shift by 1440 + 120 - 200 = 1360, to
  // 1560 and 2060. On a page with no others they shift by -200, to 0 and 500. The distance of 500
  // is kept both times.
  const float shift = edge ? *edge + kArtboardGap - min_x : -min_x;
  for (model::Node& n : moved) {
    n.x = n.x + shift;
    n.y = n.y - min_y;
    n.page = *page_id;
  }
  const size_t count = moved.size();
  if (util::Status done = submit(c, ops::upsert_changes(file, std::move(moved))); !done)
    return std::move(done).take_error();
  return "Moved " + std::to_string(count) + " artboard(s) to page " + *page_id + ".";
}

// One unknown id refuses the whole call. The number in the answer is that of the ids given, not of
// the nodes inside them.
Outcome delete_nodes(const ToolCall& c, const model::File& file) {
  std::vector<std::string> ids = str_list(c.args);
  for (const std::string& id : ids)
    if (!file.node(id)) return util::err(no_node(id));
  const size_t n = ids.size();
  if (util::Status done = submit(c, ops::DeleteNodes{file.id, std::move(ids)}); !done)
    return std::move(done).take_error();
  return "Deleted " + std::to_string(n) + " node(s).";
}

}  // namespace

// Picks the handler by the tool's name. A new editing tool needs the same name here, in the
// catalogue and, if it should show in the activity list, in activity_text.
Outcome edit_tool(hub::Hub& hub, const std::string& session, const model::Actor& actor, const model::File& snapshot,
                  const std::string& name, const json::Value& args) {
  // Bundles what every handler needs; the snapshot is passed beside it because it is the state
  // that edits are measured against.
  const ToolCall c{hub, session, actor, args};
  if (name == "create_artboard") return create_artboard(c, snapshot);
  if (name == "create_page") return create_page(c, snapshot);
  if (name == "set_text") return set_text(c, snapshot);
  if (name == "rename_nodes") return rename_nodes(c, snapshot);
  if (name == "duplicate_nodes") return duplicate_nodes(c, snapshot);
  if (name == "move_to_page") return move_to_page(c, snapshot);
  if (name == "delete_nodes") return delete_nodes(c, snapshot);
  if (name == "write_html") return write_html(c, snapshot);
  if (name == "update_styles") return update_styles(c, snapshot);
  return util::err("Unknown tool " + name);
}

}  // namespace mcp
