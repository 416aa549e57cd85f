#include "mcp/tools.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <unordered_map>
#include <utility>

#include "json/print.h"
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
  if (const json::String* text = v->as_string()) return *text;
  return std::nullopt;
}

std::vector<std::string> str_list(const json::Value& args) {
  std::vector<std::string> out;
  const json::Value* v = args.find("node_ids");
  const json::Array* items = v ? v->as_array() : nullptr;
  if (!items) return out;
  for (const json::Value& item : *items)
    if (const json::String* text = item.as_string()) out.push_back(*text);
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

void append_pos(std::string& out, const model::Node& n) {
  util::append_f32(out, n.w);
  out += 'x';
  util::append_f32(out, n.h);
  out += " at ";
  util::append_f32(out, n.x);
  out += ',';
  util::append_f32(out, n.y);
}

namespace {

// One outline line without its indentation, line feed included.
void outline_line(const model::Node& n, std::string& out) {
  out += "- ";
  out += n.id;
  out += ' ';
  out += model::kind_label(n.kind);
  out += " \"";
  out += n.name;
  out += "\" ";
  append_pos(out, n);
  if (n.kind == model::NodeKind::Artboard || n.kind == model::NodeKind::Frame) {
    if (n.style.layout == model::Layout::Row) out += " [row]";
    if (n.style.layout == model::Layout::Column) out += " [column]";
  }
  if (n.kind == model::NodeKind::Text) {
    out += " \"";
    // The first 60 characters, each line feed a blank.
    size_t i = 0;
    for (size_t taken = 0; taken < 60 && i < n.text.size(); ++taken) {
      const size_t from = i;
      const char32_t cp = util::utf8_next(n.text, i);
      if (cp == '\n')
        out += ' ';
      else
        out.append(n.text, from, i - from);
    }
    out += '"';
  }
  out += '\n';
}

// A digest of everything an outline line shows: the line is printed again only when it
// changed. Each value is folded in with a full 64×64→128-bit multiply whose halves are mixed
// back together; two different lines share a digest by chance once in about 2^64.
class LineDigest {
 public:
  void add(uint64_t v) {
    const unsigned __int128 r = static_cast<unsigned __int128>(h_ ^ 0xa0761d6478bd642fULL) * (v ^ 0xe7037ed1a0b428dbULL);
    h_ = static_cast<uint64_t>(r) ^ static_cast<uint64_t>(r >> 64);
  }
  void add(std::string_view s) {
    add(uint64_t{s.size()});
    add(uint64_t{std::hash<std::string_view>{}(s)});
  }
  void add(float a, float b) { add(uint64_t{std::bit_cast<uint32_t>(a)} << 32 | std::bit_cast<uint32_t>(b)); }
  uint64_t value() const { return h_; }

 private:
  uint64_t h_ = 0;
};

uint64_t line_digest(const model::Node& n) {
  LineDigest d;
  d.add(std::string_view(n.id));
  d.add(std::string_view(n.name));
  d.add(uint64_t{static_cast<uint64_t>(n.kind)} << 8 | static_cast<uint64_t>(n.style.layout));
  d.add(n.w, n.h);
  d.add(n.x, n.y);
  if (n.kind == model::NodeKind::Text) d.add(std::string_view(n.text));
  return d.value();
}

}  // namespace

void Outliner::line(const model::Node& n, size_t depth, std::vector<std::string_view>& path, std::string& out) const {
  out.append(depth * 2, ' ');
  outline_line(n, out);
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

PrintedOutline PrintedOutline::make(const model::File& file, const PrintedOutline* earlier) {
  const std::vector<model::Node>& nodes = file.nodes;
  const size_t n = nodes.size();
  PrintedOutline o;
  o.starts.reserve(n + 1);
  o.digests.reserve(n);
  o.text.reserve(earlier ? earlier->text.size() + 256 : n * 64);
  std::string raw;
  for (size_t p = 0; p < n; ++p) {
    const uint64_t digest = line_digest(nodes[p]);
    o.starts.push_back(static_cast<uint32_t>(o.text.size()));
    o.digests.push_back(digest);
    if (earlier && p < earlier->digests.size() && earlier->digests[p] == digest) {
      o.text.append(earlier->text, earlier->starts[p], earlier->starts[p + 1] - earlier->starts[p]);
      continue;
    }
    raw.clear();
    outline_line(nodes[p], raw);
    // Escaped as one JSON string, less its quotes: a line ends at a character's end, so the
    // lines escaped one by one give the text escaped whole.
    const size_t at = o.text.size();
    json::append_quoted(o.text, raw);
    o.text.erase(at, 1);
    o.text.pop_back();
  }
  o.starts.push_back(static_cast<uint32_t>(o.text.size()));

  // The children of each parent id in list order, as `Outliner` finds them.
  std::unordered_map<std::string_view, std::vector<uint32_t>> groups;
  for (size_t p = 0; p < n; ++p) {
    if (nodes[p].parent)
      groups[*nodes[p].parent].push_back(static_cast<uint32_t>(p));
    else
      o.roots.push_back(static_cast<uint32_t>(p));
  }
  o.child_at.reserve(n + 1);
  for (size_t p = 0; p < n; ++p) {
    o.child_at.push_back(static_cast<uint32_t>(o.children.size()));
    auto it = groups.find(nodes[p].id);
    if (it != groups.end()) o.children.insert(o.children.end(), it->second.begin(), it->second.end());
  }
  o.child_at.push_back(static_cast<uint32_t>(o.children.size()));
  return o;
}

const hub::PieceRef& PrintedOutline::whole(const model::File& file) const {
  std::call_once(whole_->once, [&] {
    std::string out;
    out.reserve(text.size() + file.nodes.size() * 8 + 64);
    json::append_quoted(out, "File " + file.name + " (" + file.id + ")\n");
    out.pop_back();  // the closing quote: the outline follows
    for (uint32_t root : roots) write(file, root, out);
    out += '"';
    whole_->piece = hub::piece(std::move(out));
  });
  return whole_->piece;
}

void PrintedOutline::write(const model::File& file, uint32_t place, std::string& out) const {
  std::vector<std::string_view> path;
  auto walk = [&](auto& self, uint32_t p, size_t depth) -> void {
    out.append(depth * 2, ' ');
    out.append(text, starts[p], starts[p + 1] - starts[p]);
    if (depth >= kMaxDepth) return;
    const uint32_t begin = child_at[p], end = child_at[p + 1];
    if (begin == end) return;
    path.push_back(file.nodes[p].id);
    for (uint32_t i = begin; i < end; ++i) {
      const uint32_t child = children[i];
      // A child already on the path would repeat the walk forever.
      if (std::find(path.begin(), path.end(), file.nodes[child].id) != path.end()) continue;
      self(self, child, depth + 1);
    }
    path.pop_back();
  };
  walk(walk, place, 0);
}

void tree_text(const model::File& file, std::string_view id, size_t depth, std::string& out) {
  Outliner(file).write(id, depth, out);
}

Outcome call(hub::Hub& hub, const std::string& session, const std::string& name, const json::Value& args) {
  return start(hub, session, name, args)(false).outcome;
}

namespace {

// A job whose answer is ready already.
Job ready(Outcome outcome) {
  auto kept = std::make_shared<Outcome>(std::move(outcome));
  return [kept](bool) { return Answer{std::move(*kept)}; };
}

// A job that reads the copy of a file with one of the read tools.
template <class Read>
Job read_copy(hub::SnapshotRef snapshot, const json::Value& args, Read read) {
  return [snapshot = std::move(snapshot), args, read](bool) { return Answer{read(args, snapshot->file())}; };
}

}  // namespace

Job start(hub::Hub& hub, const std::string& session, const std::string& name, const json::Value& args) {
  const model::Actor actor = actor_of(hub, session);
  const ToolCall c{hub, session, actor, args};

  if (name == "get_guide") return ready(get_guide());
  if (name == "list_files") return ready(list_files(c));
  if (name == "get_selection") return ready(get_selection(c));
  if (name == "get_basic_info") return get_basic_info_job(c);

  util::Result<std::string> picked = pick_file(hub, session, args, actor);
  if (!picked) return ready(std::move(picked).take_error());
  const std::string file_id = std::move(picked).value();
  if (auto it = hub.mcp_sessions.find(session); it != hub.mcp_sessions.end()) it->second.file = file_id;
  const model::File& live = *hub.workspace.file(file_id);

  // The read tools change no file: they read its copy at this version once the lock is let go.
  if (name == "get_tree") {
    return [snapshot = hub.snapshot(live), args](bool quoted) {
      if (quoted && !s(args, "node_id")) {
        // The same for every reader of this version: printed once and shared.
        const std::shared_ptr<const PrintedOutline> outline = snapshot->derived<PrintedOutline>(PrintedOutline::make);
        return Answer{std::string(), true, outline->whole(snapshot->file())};
      }
      if (quoted) {
        Outcome text = get_tree_quoted(*snapshot, args);
        const bool ok = text.ok();
        return Answer{std::move(text), ok};
      }
      return Answer{get_tree(args, snapshot->file())};
    };
  }
  using Read = Outcome (*)(const json::Value&, const model::File&);
  if (name == "get_html") return read_copy(hub.snapshot(live), args, static_cast<Read>(get_html));
  if (name == "get_node_info") return read_copy(hub.snapshot(live), args, static_cast<Read>(get_node_info));
  if (name == "get_comments") return read_copy(hub.snapshot(live), args, static_cast<Read>(get_comments));
  if (name == "open_file") return ready(open_file(c, live));

  // The tools below submit operations; they work from a copy of the file as it was before
  // the call, which the operations cannot change under them.
  const model::File snapshot = live;

  // The conversation tools leave the rights to the operations they submit.
  if (name == "add_comment") return ready(add_comment(c, snapshot));
  if (name == "reply_to_comment") return ready(reply_to_comment(c, snapshot));
  if (name == "resolve_comment") return ready(resolve_comment(c, snapshot));
  if (name == "create_share_link") return ready(create_share_link(c, snapshot));
  if (name == "start_working_on_nodes") return ready(start_working_on_nodes(c, snapshot));
  if (name == "finish_working_on_nodes") return ready(finish_working_on_nodes(c, snapshot));

  // Everything else edits: only an Owner or Editor of the file gets that far.
  if (!owner_or_editor(hub.workspace.file_role(member_of(actor), snapshot)))
    return ready(util::err("You can only view or comment on this file."));
  Outcome done = edit_tool(hub, session, actor, snapshot, name, args);
  if (!done) return ready(std::move(done));
  if (std::optional<std::string> text = activity_text(snapshot, name, args))
    log_activity(hub, actor, file_id, name, *text);
  hub.note(agent_name(actor) + ": " + name + " in " + snapshot.name);
  set_agent_presence(hub, session, file_id, std::nullopt);
  return ready(std::move(done));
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
