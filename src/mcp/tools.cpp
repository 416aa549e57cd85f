#include "mcp/tools.h"

#include <algorithm>
#include <cstdio>
#include <unordered_map>
#include <utility>

#include "model/write.h"
#include "util/number.h"
#include "util/text.h"

namespace mcp {

namespace {

constexpr std::string_view kDefaultAgent = "AI agent";

bool owner_or_editor(std::optional<model::Role> role) {
  return role == model::Role::Owner || role == model::Role::Editor;
}

}  // namespace

model::Actor actor_of(const hub::Hub& hub, const std::string& session) {
  auto it = hub.mcp_sessions.find(session);
  if (it == hub.mcp_sessions.end()) return model::Actor::agent("", std::string(kDefaultAgent));
  const hub::McpSession& s = it->second;
  return model::Actor::agent(s.user, s.client.empty() ? std::string(kDefaultAgent) : s.client);
}

std::string member_of(const model::Actor& actor) {
  if (const model::Actor::Agent* a = actor.as_agent()) return a->user_id;
  if (const model::Actor::Member* m = actor.as_member()) return m->user_id;
  return {};
}

std::string agent_name(const model::Actor& actor) {
  if (const model::Actor::Agent* a = actor.as_agent()) return a->agent;
  return {};
}

std::optional<std::string> s(const json::Value& args, std::string_view key) {
  const json::Value* v = args.find(key);
  if (!v) return std::nullopt;
  if (const std::string* text = v->as_string()) return *text;
  return std::nullopt;
}

std::vector<std::string> str_list(const json::Value& args) {
  std::vector<std::string> out;
  const json::Value* v = args.find("node_ids");
  const json::Array* items = v ? v->as_array() : nullptr;
  if (!items) return out;
  for (const json::Value& item : *items)
    if (const std::string* text = item.as_string()) out.push_back(*text);
  return out;
}

util::Result<std::string> pick_file(const hub::Hub& hub, const std::string& session, const json::Value& args,
                                    const model::Actor& actor) {
  const model::Workspace& ws = hub.workspace;
  const std::optional<std::string> argument = s(args, "file_id");
  std::vector<std::string> candidates;
  if (argument) candidates.push_back(*argument);
  if (auto it = hub.mcp_sessions.find(session); it != hub.mcp_sessions.end() && it->second.file)
    candidates.push_back(*it->second.file);
  if (hub.open_file) candidates.push_back(*hub.open_file);

  for (const std::string& id : candidates) {
    if (const model::File* f = ws.file(id)) {
      if (ws.actor_can_see(actor, *f)) return id;
      return util::err("You don't have access to that file");
    }
    // A remembered file that has gone since is passed over; a named one is an error.
    if (argument && id == *argument) return util::err("No file with id " + id);
  }
  for (const model::File& f : ws.files)
    if (ws.actor_can_see(actor, f)) return f.id;
  return util::err("No file you can see yet. Create one in the app first.");
}

json::Value node_json(const model::File& file, const model::Node& node) {
  const auto [canvas_x, canvas_y] = file.abs_pos(node.id);
  json::Array children;
  for (const model::Node& n : file.nodes)
    if (n.parent == node.id) children.emplace_back(n.id);
  json::Value v;
  v["id"] = node.id;
  v["name"] = node.name;
  v["kind"] = model::kind_label(node.kind);
  v["tag"] = node.tag;
  v["parent"] = model::write_opt_str_value(node.parent);
  v["x"] = model::write_f32_value(node.x);
  v["y"] = model::write_f32_value(node.y);
  v["width"] = model::write_f32_value(node.w);
  v["height"] = model::write_f32_value(node.h);
  v["canvas_x"] = model::write_f32_value(canvas_x);
  v["canvas_y"] = model::write_f32_value(canvas_y);
  v["text"] = node.text;
  v["visible"] = node.visible;
  v["locked"] = node.locked;
  v["style"] = model::write_style_value(node.style);
  v["children"] = std::move(children);
  v["last_edited_by"] = node.updated_by;
  return v;
}

Outliner::Outliner(const model::File& file) : file_(file) {
  // One pass over the file, so an outline of many nodes does not search the whole list once
  // per node.
  for (const model::Node& n : file.nodes)
    if (n.parent) children_[*n.parent].push_back(&n);
}

void Outliner::write(std::string_view id, size_t depth, std::string& out) const {
  if (const model::Node* node = file_.node(id)) write(*node, depth, out);
}

void Outliner::write(const model::Node& node, size_t depth, std::string& out) const {
  std::vector<std::string_view> path;
  line(node, depth, path, out);
}

void Outliner::line(const model::Node& n, size_t depth, std::vector<std::string_view>& path, std::string& out) const {
  out.append(depth * 2, ' ');
  out += "- ";
  out += n.id;
  out += ' ';
  out += model::kind_label(n.kind);
  out += " \"";
  out += n.name;
  out += "\" ";
  out += util::f32_text(n.w);
  out += 'x';
  out += util::f32_text(n.h);
  out += " at ";
  out += util::f32_text(n.x);
  out += ',';
  out += util::f32_text(n.y);
  if (n.kind == model::NodeKind::Artboard || n.kind == model::NodeKind::Frame) {
    if (n.style.layout == model::Layout::Row) out += " [row]";
    if (n.style.layout == model::Layout::Column) out += " [column]";
  }
  if (n.kind == model::NodeKind::Text) {
    std::string preview = util::utf8_take(n.text, 60);
    std::replace(preview.begin(), preview.end(), '\n', ' ');
    out += " \"";
    out += preview;
    out += '"';
  }
  out += '\n';
  if (depth >= kMaxDepth) return;
  auto it = children_.find(n.id);
  if (it == children_.end()) return;
  path.push_back(n.id);
  for (const model::Node* child : it->second) {
    // A child already on the path would repeat the walk forever.
    if (std::find(path.begin(), path.end(), child->id) != path.end()) continue;
    line(*child, depth + 1, path, out);
  }
  path.pop_back();
}

void tree_text(const model::File& file, std::string_view id, size_t depth, std::string& out) {
  Outliner(file).write(id, depth, out);
}

Outcome call(hub::Hub& hub, const std::string& session, const std::string& name, const json::Value& args) {
  const model::Actor actor = actor_of(hub, session);
  const ToolCall c{hub, session, actor, args};

  if (name == "get_guide") return get_guide();
  if (name == "list_files") return list_files(c);
  if (name == "get_selection") return get_selection(c);
  if (name == "get_basic_info") return get_basic_info(c);

  util::Result<std::string> picked = pick_file(hub, session, args, actor);
  if (!picked) return std::move(picked).take_error();
  const std::string file_id = std::move(picked).value();
  if (auto it = hub.mcp_sessions.find(session); it != hub.mcp_sessions.end()) it->second.file = file_id;
  const model::File& live = *hub.workspace.file(file_id);

  // The read tools change no file, so they read it in place under the endpoint's lock.
  if (name == "get_tree") return get_tree(c, live);
  if (name == "get_html") return get_html(c, live);
  if (name == "open_file") return open_file(c, live);
  if (name == "get_node_info") return get_node_info(c, live);
  if (name == "get_comments") return get_comments(c, live);

  // The tools below submit operations; they work from a copy of the file as it was before
  // the call, which the operations cannot change under them.
  const model::File snapshot = live;

  // The conversation tools leave the rights to the operations they submit.
  if (name == "add_comment") return add_comment(c, snapshot);
  if (name == "reply_to_comment") return reply_to_comment(c, snapshot);
  if (name == "resolve_comment") return resolve_comment(c, snapshot);
  if (name == "create_share_link") return create_share_link(c, snapshot);
  if (name == "start_working_on_nodes") return start_working_on_nodes(c, snapshot);
  if (name == "finish_working_on_nodes") return finish_working_on_nodes(c, snapshot);

  // Everything else edits: only an Owner or Editor of the file gets that far.
  if (!owner_or_editor(hub.workspace.file_role(member_of(actor), snapshot)))
    return util::err("You can only view or comment on this file.");
  Outcome done = edit_tool(hub, session, actor, snapshot, name, args);
  if (!done) return done;
  if (std::optional<std::string> text = activity_text(snapshot, name, args))
    log_activity(hub, actor, file_id, name, *text);
  hub.note(agent_name(actor) + ": " + name + " in " + snapshot.name);
  set_agent_presence(hub, session, file_id, std::nullopt);
  return done;
}

std::string no_node(std::string_view id) { return "No node " + std::string(id) + " in this file"; }

std::string in_quotes(std::string_view text) {
  std::string out = "\"";
  size_t i = 0;
  while (i < text.size()) {
    const char32_t cp = util::utf8_next(text, i);
    switch (cp) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (cp < 0x20 || (cp >= 0x7f && cp < 0xa0)) {
          char buf[16];
          std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(cp));
          out += buf;
        } else {
          util::utf8_append(out, cp);
        }
    }
  }
  return out + "\"";
}

}  // namespace mcp
