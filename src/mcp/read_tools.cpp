// The tools with which an agent reads the workspace. None of them submits an operation;
// open_file alone changes the hub.
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "html/export.h"
#include "json/print.h"
#include "mcp/handler.h"
#include "mcp/tools.h"
#include "model/write.h"
#include "util/number.h"
#include "util/text.h"
#include "web/views.h"

namespace mcp {

namespace {

// The longest node HTML a comment record carries, in characters.
constexpr size_t kNodeHtmlChars = 1500;

// An empty role equals neither Owner nor Editor, so a user without a role gets can_edit false
// rather than an error. A file whose project is not found still makes a record, with private and
// project null.
json::Value file_record(const model::Workspace& ws, const std::string& user, const model::File& f) {
  const model::Project* project = ws.project(f.project_id);
  const std::optional<model::Role> role = ws.file_role(user, f);
  json::Value v;
  v["artboards"] = f.roots().size();
  v["can_edit"] = role == model::Role::Owner || role == model::Role::Editor;
  v["id"] = f.id;
  v["name"] = f.name;
  v["open_comments"] = f.open_comments();
  v["private"] = project ? json::Value(project->private_) : json::Value();
  v["project"] = project ? json::Value(project->name) : json::Value();
  v["updated"] = json::Value::i64(f.updated);
  return v;
}

// What the open-file block of get_basic_info reads of the hub besides the file.
struct OpenFileScene {
  // Empty when no page is open. Both fields are copies, because the block is written later, when
  // the hub may have moved on.
  std::optional<std::string> open_page;
  std::vector<std::string> here;  // the names of the presence records in the file
};

// The page-by-page listing of the open file in get_basic_info.
void open_file_block(const OpenFileScene& scene, const model::File& f, std::string& out) {
  out += "\nOpen file: ";
  out += f.name;
  out += " (";
  out += f.id;
  out += ")\nPages and their artboards:\n";
  // The roots of each page in one pass, in list order.
  std::unordered_map<std::string_view, std::vector<const model::Node*>> roots;
  // The keys are views of the page ids inside the nodes, so the map must not outlive f. A root
  // whose page is not in f.pages lands in a group that the loop below never asks for.
  for (const model::Node* root : f.roots()) roots[root->page].push_back(root);
  for (const model::Page& page : f.pages) {
    // A divider is printed as a rule alone, without id or artboards.
    if (page.divider) {
      out += "  \u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\n";
      continue;
    }
    out += "  ";
    out += page.icon;
    out += ' ';
    out += page.name;
    out += " (";
    out += page.id;
    out += ')';
    if (scene.open_page == page.id) out += " (open)";
    out += '\n';
    auto it = roots.find(page.id);
    // A page without artboards keeps its heading line, so the agent still learns its id.
    if (it == roots.end()) continue;
    for (const model::Node* root : it->second) {
      out += "    - ";
      out += root->id;
      out += " \"";
      out += root->name;
      out += "\" ";
      append_pos(out, *root);
      out += '\n';
    }
  }
  if (scene.here.empty()) return;
  out += "Also here now: ";
  for (size_t i = 0; i < scene.here.size(); ++i) {
    if (i > 0) out += ", ";
    out += scene.here[i];
  }
  out += '\n';
}

// Builds on the browser's record and then takes away and adds members, so a member added to
// web::comment_value shows up here too unless it is erased below.
json::Value comment_record(const model::File& f, const model::Comment& c) {
  // The browser's view of a comment, less its time and pin position, plus what the comment
  // points at.
  json::Value v = web::comment_value(c, true);
  json::Object& members = *v.as_object();
  for (const char* key : {"created", "x", "y"}) members.erase(key);
  // A comment pinned to no node, or to one since deleted, leaves node null, and node_name,
  // node_html and artboard are then all null.
  const model::Node* node = c.node_id ? f.node(*c.node_id) : nullptr;
  v["node_name"] = node ? json::Value(node->name) : json::Value();
  // The cut counts characters, not bytes, so it never splits a UTF-8 sequence, but it may end in
  // the middle of a tag: the value is an excerpt, not well-formed HTML.
  v["node_html"] = node ? json::Value(util::utf8_take(html::export_(f, node->id, true, 0), kNodeHtmlChars)) : json::Value();
  const model::Node* top = node ? f.artboard_of(node->id) : nullptr;
  v["artboard"] = top ? json::Value(top->name) : json::Value();
  return v;
}

}  // namespace

Outcome get_guide() { return std::string(guide()); }

// Visibility is asked for the actor, the role in each record for the member behind it. With
// nothing visible the answer is an empty array, not a message.
Outcome list_files(const ToolCall& c) {
  const model::Workspace& ws = c.hub.workspace;
  const std::string user = member_of(c.actor);
  json::Array files;
  for (const model::File& f : ws.files)
    if (ws.actor_can_see(c.actor, f)) files.push_back(file_record(ws, user, f));
  return json::print_pretty(json::Value(std::move(files)));
}

// Runs the job on the spot. The flag makes no difference, as neither job made below reads it.
Outcome get_basic_info(const ToolCall& c) { return get_basic_info_job(c)(false).outcome; }

// Works in two steps: the teams, projects and files are written now from the live workspace, while
// the page listing waits for the returned job and reads a snapshot. The job must capture by value,
// since the ToolCall is gone by the time it runs.
Job get_basic_info_job(const ToolCall& c) {
  const model::Workspace& ws = c.hub.workspace;
  const std::string user = member_of(c.actor);
  const model::User* person = ws.user(user);
  std::string out = "Acting for: " + (person ? person->name : std::string()) + " (agent: " + agent_name(c.actor) + ")\n";
  for (const model::Team& team : ws.teams) {
    const std::optional<model::Role> role = ws.role(user, team.id);
    if (!role) continue;
    out += "Team " + team.name + " (" + team.id + "), your role: " + std::string(model::variant_name(*role)) + "\n";
    for (const model::Project& project : ws.projects) {
      if (project.team_id != team.id || !ws.can_see_project(user, project)) continue;
      out += "  Project " + project.name + (project.private_ ? " [private]" : "") + " (" + project.id + ")\n";
      for (const model::File& f : ws.files) {
        if (f.project_id != project.id) continue;
        out += "    File " + f.name + " (" + f.id + ") \u2013 " + std::to_string(f.open_comments()) + " open comments\n";
      }
    }
  }
  // Failing to pick a file is no error here, even for a file_id that does not exist: the answer
  // then ends after the workspace listing.
  util::Result<std::string> picked = pick_file(c.hub, c.session, c.args, c.actor);
  if (!picked) return [out = std::move(out)](bool) { return Answer{out}; };
  const model::File& live = *ws.file(*picked);
  OpenFileScene scene{c.hub.open_page, {}};
  for (const model::Presence& p : ws.presence)
    if (p.file_id == live.id) scene.here.push_back(p.name);
  hub::SnapshotRef snapshot = c.hub.snapshot(live);
  // The captured text is const in this lambda and is copied, not moved, before the block is
  // appended.
  return [out = std::move(out), scene = std::move(scene), snapshot = std::move(snapshot)](bool) {
    std::string text = out;
    open_file_block(scene, snapshot->file(), text);
    return Answer{std::move(text)};
  };
}

Outcome get_selection(const ToolCall& c) {
  util::Result<std::string> picked = pick_file(c.hub, c.session, c.args, c.actor);
  if (!picked) return std::move(picked).take_error();
  const model::File& f = *c.hub.workspace.file(*picked);
  json::Array nodes;
  // Selected ids that are not in the picked file are skipped, so a selection lying wholly in
  // another file also answers that nothing is selected.
  for (const std::string& id : c.hub.selection)
    if (const model::Node* n = f.node(id)) nodes.push_back(node_json(f, *n));
  if (nodes.empty()) return std::string("Nothing is selected.");
  return json::print_pretty(json::Value(std::move(nodes)));
}

Outcome open_file(const ToolCall& c, const model::File& f) {
  // On a team server there is no editor to show it in; the session's default is enough.
  if (c.hub.desktop()) {
    c.hub.open_file = f.id;
    // Counted on each call, so asking again for the file already open still shows as a change.
    ++c.hub.open_asked;
  }
  return "Opened " + f.name + " (" + f.id + ").";
}

// These forms drop the call and pass on only its arguments, so the same readers can also run on a
// snapshot without the hub.
Outcome get_tree(const ToolCall& c, const model::File& f) { return get_tree(c.args, f); }
Outcome get_html(const ToolCall& c, const model::File& f) { return get_html(c.args, f); }
Outcome get_node_info(const ToolCall& c, const model::File& f) { return get_node_info(c.args, f); }
Outcome get_comments(const ToolCall& c, const model::File& f) { return get_comments(c.args, f); }

Outcome get_tree(const json::Value& args, const model::File& f) {
  std::string out = "File " + f.name + " (" + f.id + ")\n";
  if (std::optional<std::string> id = s(args, "node_id")) {
    if (!f.node(*id)) return util::err(no_node(*id));
    tree_text(f, *id, 0, out);
    return out;
  }
  // One Outliner serves all roots, because building it walks every node of the file; tree_text
  // builds its own for a single node.
  const Outliner outliner(f);
  for (const model::Node* root : f.roots()) outliner.write(*root, 0, out);
  return out;
}

// Gives the text of get_tree as a finished JSON string literal, put together from lines that
// PrintedOutline has already escaped.
Outcome get_tree_quoted(const hub::Snapshot& snapshot, const json::Value& args) {
  const model::File& f = snapshot.file();
  std::optional<uint32_t> only;
  if (std::optional<std::string> id = s(args, "node_id")) {
    const model::Node* node = f.node(*id);
    if (!node) return util::err(no_node(*id));
    // The outline's arrays are indexed by a node's place in f.nodes, so node must point into this
    // very snapshot's vector.
    only = static_cast<uint32_t>(node - f.nodes.data());
  }
  std::shared_ptr<const PrintedOutline> outline = snapshot.derived<PrintedOutline>(PrintedOutline::make);
  std::string out;
  // Room for the whole file only when the whole file is written: a block that large, taken and
  // handed back on every call for one node, costs the system fresh pages each time.
  if (!only) out.reserve(outline->text.size() + f.nodes.size() * 8 + 64);
  std::string head = "File " + f.name + " (" + f.id + ")\n";
  // Only the heading needs escaping here. The outline's lines go in as they are; quoting them
  // again would turn each \" into \\\".
  json::append_quoted(out, head);
  out.pop_back();  // the closing quote: the outline follows
  if (only) {
    outline->write(f, *only, out);
  } else {
    for (uint32_t root : outline->roots) outline->write(f, root, out);
  }
  out += '"';
  return out;
}

Outcome get_html(const json::Value& args, const model::File& f) {
  const json::Value* flag = args.find("with_ids");
  // Ids are left out only for a literal false; a missing flag, or one of another type such as
  // "false", keeps them. The export of a whole page below does not take the flag.
  const bool ids = !(flag && flag->as_bool() && !*flag->as_bool());
  if (std::optional<std::string> id = s(args, "node_id")) {
    if (!f.node(*id)) return util::err(no_node(*id));
    return html::export_(f, *id, ids, 0);
  }
  return html::export_page(f);
}

Outcome get_node_info(const json::Value& args, const model::File& f) {
  json::Array nodes;
  // The first unknown id fails the whole call, and a repeated id gives a repeated record. With no
  // ids the answer is an empty array.
  for (const std::string& id : str_list(args)) {
    const model::Node* n = f.node(id);
    if (!n) return util::err(no_node(id));
    nodes.push_back(node_json(f, *n));
  }
  return json::print_pretty(json::Value(std::move(nodes)));
}

Outcome get_comments(const json::Value& args, const model::File& f) {
  const json::Value* flag = args.find("include_resolved");
  const bool resolved_too = flag && flag->as_bool() && *flag->as_bool();
  json::Array comments;
  for (const model::Comment& comment : f.comments)
    if (resolved_too || !comment.resolved) comments.push_back(comment_record(f, comment));
  // Also the answer when resolved comments were asked for and the file has none at all.
  if (comments.empty()) return std::string("No open comments.");
  return json::print_pretty(json::Value(std::move(comments)));
}

}  // namespace mcp
