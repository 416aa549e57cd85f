/*
 * Builds the list of tool records that tells an agent which tools exist and how to call them.
 * Small helpers make JSON Schema fragments, tool() wraps them with a name and a description into
 * one record, and tools() puts the records in a fixed order. The schemas are descriptions only:
 * nothing here checks a call against them, so the handlers test their arguments again and supply
 * the defaults. Names and argument keys are plain strings that must stay the same as those the
 * handlers look up.
 */
#include "mcp/catalogue.h"

#include <initializer_list>
#include <string>
#include <utility>

#include "model/page_icons.h"

namespace mcp {

namespace {

// The smallest schema, {"type": type}; callers add further keys such as "items" or "enum" to the
// value they get back.
json::Value typed(std::string_view type) {
  json::Value v;
  v["type"] = type;
  return v;
}

// Used by the tools that can work on the open file. None of them lists file_id as required, which
// is what makes the default in this text hold.
json::Value file_id() {
  json::Value v = typed("string");
  v["description"] = "File id (defaults to the open file)";
  return v;
}

// An array of strings. The element schema goes under "items", as JSON Schema wants it for arrays.
json::Value id_list() {
  json::Value v = typed("array");
  v["items"] = typed("string");
  return v;
}

// The properties object of a schema from (name, schema) pairs.
json::Value props(std::initializer_list<std::pair<std::string_view, json::Value>> members) {
  // Starts from an explicit empty object so that an empty list still gives an object. The members
  // of an initializer_list are const, so each schema is copied in; if a name came twice, the later
  // schema would win.
  json::Value v = json::Object{};
  for (const auto& [name, schema] : members) v[name] = schema;
  return v;
}

// Put together at run time because the icon names come from the model. create_page quotes the same
// list when it refuses an icon, so description and error text cannot drift apart.
std::string create_page_description() {
  return "Add a page to a file. divider=true adds a divider line instead. icon: one of the page icons, by name or "
         "emoji (shown as a single-colour line icon): " +
         model::page_icon_list() + ". Default page.";
}

}  // namespace

// Takes `properties` by value so that a temporary from props() can be moved on, while a shared
// constant such as `none` is copied and stays usable for the next tool.
json::Value tool(std::string_view name, std::string_view description, json::Value properties,
                 const std::vector<std::string_view>& required) {
  json::Value schema;
  schema["type"] = "object";
  // Anything but an object is replaced by an empty object, so "properties" has the type that JSON
  // Schema asks for.
  schema["properties"] = properties.is_object() ? std::move(properties) : json::Value(json::Object{});
  json::Array req;
  for (std::string_view r : required) req.emplace_back(r);
  schema["required"] = std::move(req);
  json::Value v;
  v["name"] = name;
  v["description"] = description;
  v["inputSchema"] = std::move(schema);
  return v;
}

// The order of the push_back calls is the catalogue order. A new tool needs a record here, a new
// kToolCount and a branch where calls are dispatched, such as edit_tool for the editing tools.
json::Array tools() {
  // The properties of the tools that take no arguments.
  const json::Value none = json::Object{};
  // One entry of `renames`. The schema marks neither member as required; rename_nodes itself
  // refuses an entry without node_id and leaves the name alone when `name` is absent.
  json::Value renames_item = typed("object");
  renames_item["properties"] = props({{"node_id", typed("string")}, {"name", typed("string")}});
  json::Value renames = typed("array");
  renames["items"] = renames_item;
  // The enum offers the two accepted words to the agent; the default, append, is told only in the
  // description of write_html.
  json::Value mode = typed("string");
  mode["enum"] = json::Array{"append", "replace"};

  json::Array out;
  // Only sets memory aside: the count of records comes from the calls below, so kToolCount has to
  // be kept equal to it by hand.
  out.reserve(kToolCount);
  out.push_back(tool("get_basic_info",
                     "Who you are acting for, your teams, projects and files you can see, the open file and its "
                     "artboards.",
                     none, {}));
  out.push_back(tool("list_files", "Files you can see, with project, privacy and open comment counts.", none, {}));
  // Uses a plain string instead of file_id(): here the id is required, and the text about
  // defaulting to the open file would be wrong.
  out.push_back(tool("open_file", "Make a file the default for the other tools (and show it in the desktop app).",
                     props({{"file_id", typed("string")}}), {"file_id"}));
  out.push_back(tool("get_tree", "Indented outline of a file or one node: id, kind, name, size, text.",
                     props({{"file_id", file_id()}, {"node_id", typed("string")}}), {}));
  out.push_back(tool("get_node_info", "Full details of nodes: position, size, styles, text, parent and children.",
                     props({{"file_id", file_id()}, {"node_ids", id_list()}}), {"node_ids"}));
  out.push_back(tool("get_selection", "Nodes selected in the desktop app.", none, {}));
  out.push_back(tool("get_html",
                     "A node (usually an artboard) as HTML with inline styles. Without node_id: the whole file as a "
                     "page.",
                     props({{"file_id", file_id()}, {"node_id", typed("string")}, {"with_ids", typed("boolean")}}),
                     {}));
  // Only name is required. create_artboard fills in the rest: 1440 by 900, a white background, and
  // the open page or else the file's first page.
  out.push_back(tool("create_artboard", "New artboard placed to the right of the others on a page (default: the open page).",
                     props({{"file_id", file_id()},
                            {"page_id", typed("string")},
                            {"name", typed("string")},
                            {"width", typed("number")},
                            {"height", typed("number")},
                            {"background", typed("string")}}),
                     {"name"}));
  // Nothing is required: without arguments the page gets a numbered name and the default icon, and
  // with divider=true name and icon are not read.
  out.push_back(tool("create_page", create_page_description(),
                     props({{"file_id", file_id()}, {"name", typed("string")}, {"icon", typed("string")},
                            {"divider", typed("boolean")}}),
                     {}));
  out.push_back(tool("write_html",
                     "Add HTML (inline styles) inside a frame or artboard. mode 'append' (default) or 'replace' its "
                     "children.",
                     props({{"file_id", file_id()}, {"parent_id", typed("string")}, {"html", typed("string")},
                            {"mode", mode}}),
                     {"parent_id", "html"}));
  // The schema says only that styles is an object. The ranges stand in the description alone, so a
  // change of the limits has to be made in this text too.
  out.push_back(tool("update_styles",
                     "Set CSS-like styles on nodes, e.g. "
                     "{\"background\":\"#fff\",\"padding\":24,\"left\":10,\"width\":320,\"display\":\"flex\",\"flex-"
                     "direction\":\"column\"}. Numbers are held to what a layer can take, as the inspector holds "
                     "them (opacity 0 to 1, font-size 6 to 400, width and height 1 to 20000, border-radius 0 to 9999, "
                     "border-width 0 to 40, padding and gap 0 to 400); the answer says which were held.",
                     props({{"file_id", file_id()}, {"node_ids", id_list()}, {"styles", typed("object")}}),
                     {"node_ids", "styles"}));
  out.push_back(tool("set_text", "Replace the text of a text node.",
                     props({{"file_id", file_id()}, {"node_id", typed("string")}, {"text", typed("string")}}),
                     {"node_id", "text"}));
  out.push_back(tool("rename_nodes", "Rename nodes (layer names).", props({{"file_id", file_id()}, {"renames", renames}}),
                     {"renames"}));
  out.push_back(tool("duplicate_nodes", "Copy nodes with everything inside them.",
                     props({{"file_id", file_id()}, {"node_ids", id_list()}}), {"node_ids"}));
  out.push_back(tool("move_to_page",
                     "Move artboards to another page of the same file. They keep their layout and go to the right of "
                     "the artboards already there.",
                     props({{"file_id", file_id()}, {"node_ids", id_list()}, {"page_id", typed("string")}}),
                     {"node_ids", "page_id"}));
  out.push_back(tool("delete_nodes", "Delete nodes with everything inside them.",
                     props({{"file_id", file_id()}, {"node_ids", id_list()}}), {"node_ids"}));
  out.push_back(tool("get_comments",
                     "Comments on a file (team and client feedback) with the element each one points at and its "
                     "replies.",
                     props({{"file_id", file_id()}, {"include_resolved", typed("boolean")}}), {}));
  out.push_back(tool("add_comment", "Leave a comment, optionally pinned to a node.",
                     props({{"file_id", file_id()}, {"node_id", typed("string")}, {"text", typed("string")}}),
                     {"text"}));
  out.push_back(tool("reply_to_comment", "Answer a comment (for example: what you changed).",
                     props({{"file_id", file_id()}, {"comment_id", typed("string")}, {"text", typed("string")}}),
                     {"comment_id", "text"}));
  // Only comment_id is required, since a missing `resolved` counts as true in resolve_comment.
  out.push_back(tool("resolve_comment", "Mark a comment done (or reopen it with resolved=false).",
                     props({{"file_id", file_id()}, {"comment_id", typed("string")}, {"resolved", typed("boolean")}}),
                     {"comment_id"}));
  out.push_back(tool("start_working_on_nodes", "Show teammates which nodes you are about to change.",
                     props({{"file_id", file_id()}, {"node_ids", id_list()}}), {"node_ids"}));
  // The summary is optional; without one the marks are still cleared, but no activity entry is
  // written.
  out.push_back(tool("finish_working_on_nodes",
                     "Clear the 'working on' marks. Give a short summary of what you did (\"Created 3 card "
                     "variants\") for the team's activity list.",
                     props({{"file_id", file_id()}, {"summary", typed("string")}}), {}));
  // Without arguments the link is labelled "Client review" and allows comments.
  out.push_back(tool("create_share_link", "Make a review link clients can open in a browser to view and comment.",
                     props({{"file_id", file_id()}, {"label", typed("string")}, {"can_comment", typed("boolean")}}),
                     {}));
  out.push_back(tool("get_guide", "How to write designs for this canvas (supported HTML and CSS).", none, {}));
  return out;
}

}  // namespace mcp
