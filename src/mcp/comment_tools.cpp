// The tools with which an agent takes part in a file's conversation and shows teammates what
// it is doing, and the presence, activity and wording helpers the edit tools share.
#include <algorithm>
#include <utility>

#include "mcp/tools.h"
#include "ops/op.h"
#include "util/clock.h"
#include "util/ids.h"
#include "util/text.h"

namespace mcp {

namespace {

// The one colour given to the presence of every agent, whichever client it runs in.
constexpr std::string_view kAgentColor = "#4c8dff";
// Where an agent's comment pin sits on the node it names.
constexpr float kPinX = 12.0f;
constexpr float kPinY = 12.0f;


// A negative clock reading becomes 0, so the times stored in presence and activity entries are
// never below zero.
int64_t now_or_zero() { return std::max<int64_t>(0, util::now()); }

// The JSON boolean under `key`, or `otherwise` for anything else.
bool flag(const json::Value& args, std::string_view key, bool otherwise) {
  // Only a real JSON boolean counts. With `otherwise` true, the string "false" or the number 0
  // still gives true.
  const json::Value* v = args.find(key);
  return v && v->as_bool() ? *v->as_bool() : otherwise;
}

// "{n} {noun}" with an "s" unless n is 1.
std::string count_phrase(size_t n, std::string_view noun) {
  return std::to_string(n) + " " + std::string(noun) + (n == 1 ? "" : "s");
}

// Gives an empty string when the id is absent or the file has no such node, so a sentence built
// from it just ends early instead of failing.
std::string name_in(const model::File& file, const std::optional<std::string>& id) {
  const model::Node* n = id ? file.node(*id) : nullptr;
  return n ? n->name : std::string();
}

}  // namespace

// `nodes` has three meanings: no value keeps the marks the session already has, an empty list
// clears them, and a filled list replaces them. Without a known session the presence is still
// shown, under the key "agent:", but marks are not remembered for later calls.
void set_agent_presence(hub::Hub& hub, const std::string& session, const std::string& file_id,
                        const std::optional<std::vector<std::string>>& nodes) {
  auto it = hub.mcp_sessions.find(session);
  hub::McpSession* s = it == hub.mcp_sessions.end() ? nullptr : &it->second;
  if (s && nodes) {
    // An empty list clears the marks whichever file they were set on, because a session holds just
    // one pair of file and nodes.
    if (nodes->empty())
      s->working.reset();
    else
      s->working = std::make_pair(file_id, *nodes);
  }
  // Remembered marks are shown only on the file they belong to. After marking a and b in file F, a
  // call without `nodes` for file G shows none, and the next one for F shows a and b again.
  model::Presence p;
  p.user_id = s ? s->presence_key() : "agent:";
  p.name = s && !s->client.empty() ? s->client : "AI agent";
  p.color = std::string(kAgentColor);
  p.file_id = file_id;
  if (nodes)
    p.working_on = *nodes;
  else if (s && s->working && s->working->first == file_id)
    p.working_on = s->working->second;
  p.is_agent = true;
  p.seen = now_or_zero();
  // The old entry goes first, so repeated calls leave one entry for each key instead of piling up.
  // This also has to come before the move below, which empties p.
  model::remove_presence_of(hub.workspace.presence, p.user_id);
  hub.workspace.presence.push_back(std::move(p));
}

// Writes an entry to the file's activity list under the agent's name. The comment tools call it
// only after their own operation was accepted, so a refused change leaves no entry.
void log_activity(hub::Hub& hub, const model::Actor& actor, const std::string& file_id, std::string kind,
                  std::string text) {
  model::Activity a;
  a.id = util::new_token(10);
  a.file_id = file_id;
  a.agent = agent_name(actor);
  a.text = std::move(text);
  a.kind = std::move(kind);
  a.at = now_or_zero();
  // A refused entry is not worth failing the tool for.
  (void)hub.submit(actor, ops::LogActivity{std::move(a)});
}

// The sentence for the activity list about one edit call, worded from the arguments and the names
// in `snapshot`. It knows the same nine tool names as edit_tool; any other name gives no value,
// and the comment tools log for themselves.
std::optional<std::string> activity_text(const model::File& snapshot, const std::string& tool, const json::Value& args) {
  const size_t n = str_list(args).size();
  if (tool == "set_text") return "Edited text in " + name_in(snapshot, s(args, "node_id"));
  if (tool == "write_html") return "Added layers to " + name_in(snapshot, s(args, "parent_id"));
  if (tool == "create_page") {
    const json::Value* divider = args.find("divider");
    // The same test as in create_page: only a JSON true makes a divider.
    if (divider && divider->as_bool() && *divider->as_bool()) return std::string("Added a page divider");
    return "Added page " + s(args, "name").value_or("Page");
  }
  if (tool == "rename_nodes") {
    const json::Value* renames = args.find("renames");
    const size_t count = renames && renames->as_array() ? renames->as_array()->size() : 0;
    return "Renamed " + count_phrase(count, "layer");
  }
  if (tool == "move_to_page") {
    const std::optional<std::string> page_id = s(args, "page_id");
    const model::Page* page = page_id ? snapshot.page(*page_id) : nullptr;
    return "Moved " + count_phrase(n, "artboard") + " to " + (page ? page->name : std::string());
  }
  if (tool == "delete_nodes") return "Deleted " + count_phrase(n, "layer");
  if (tool == "update_styles") {
    // front() needs a non-empty list, which n == 1 ensures. One node is named, as in "Restyled
    // Card"; with 0 or 3 the count is given, as in "Restyled 3 layers".
    if (n == 1) return "Restyled " + name_in(snapshot, str_list(args).front());
    return "Restyled " + std::to_string(n) + " layers";
  }
  if (tool == "create_artboard") return "Created artboard " + s(args, "name").value_or("Artboard");
  if (tool == "duplicate_nodes") return "Duplicated " + count_phrase(n, "layer");
  return std::nullopt;
}

// The comment is tied to a node only when node_id is given, and that node must exist in `file`;
// without it the comment is for the file as a whole.
Outcome add_comment(const ToolCall& c, const model::File& file) {
  const std::optional<std::string> text = s(c.args, "text");
  if (!text) return util::err("text is needed");
  const std::optional<std::string> node_id = s(c.args, "node_id");
  if (node_id && !file.node(*node_id)) return util::err(no_node(*node_id));
  model::Comment comment = ops::new_comment(node_id, agent_name(c.actor), *text, kPinX, kPinY);
  // The id is copied now because the comment is moved into the operation, and the answer needs it
  // afterwards.
  const std::string id = comment.id;
  if (util::Status done = c.hub.submit(c.actor, ops::AddComment{file.id, std::move(comment)}); !done)
    return std::move(done).take_error();
  log_activity(c.hub, c.actor, file.id, "comment", "Left a comment");
  return "Comment " + id + " added.";
}

// Only the presence of the arguments is checked here; whether the comment exists is left to the
// submitted operation, whose error becomes the answer.
Outcome reply_to_comment(const ToolCall& c, const model::File& file) {
  const std::optional<std::string> comment_id = s(c.args, "comment_id");
  if (!comment_id) return util::err("comment_id is needed");
  const std::optional<std::string> text = s(c.args, "text");
  if (!text) return util::err("text is needed");
  const std::string agent = agent_name(c.actor);
  if (util::Status done =
          c.hub.submit(c.actor, ops::ReplyComment{file.id, *comment_id, ops::new_reply(agent, *text)});
      !done)
    return std::move(done).take_error();
  c.hub.note(agent + " replied to a comment");
  log_activity(c.hub, c.actor, file.id, "comment", "Replied to a comment");
  return std::string("Reply added.");
}

Outcome resolve_comment(const ToolCall& c, const model::File& file) {
  const std::optional<std::string> comment_id = s(c.args, "comment_id");
  if (!comment_id) return util::err("comment_id is needed");
  // A call without the flag resolves; only an explicit false reopens.
  const bool resolved = flag(c.args, "resolved", true);
  if (util::Status done = c.hub.submit(c.actor, ops::ResolveComment{file.id, *comment_id, resolved}); !done)
    return std::move(done).take_error();
  log_activity(c.hub, c.actor, file.id, "comment", resolved ? "Resolved a comment" : "Reopened a comment");
  return std::string(resolved ? "Resolved." : "Reopened.");
}

Outcome create_share_link(const ToolCall& c, const model::File& file) {
  model::ShareLink link;
  link.token = util::new_token(16);
  link.label = s(c.args, "label").value_or("Client review");
  link.can_comment = flag(c.args, "can_comment", true);
  link.created = util::now();
  // Has to be made before the link is moved into the operation, which takes the token with it.
  const std::string url = c.hub.link_url(link.token);
  if (util::Status done = c.hub.submit(c.actor, ops::CreateLink{file.id, std::move(link)}); !done)
    return std::move(done).take_error();
  return "Review link: " + url;
}

// Every id is checked before the presence changes, so one unknown id leaves the earlier marks in
// place. An empty list passes the check and clears the marks.
Outcome start_working_on_nodes(const ToolCall& c, const model::File& file) {
  std::vector<std::string> ids = str_list(c.args);
  for (const std::string& id : ids)
    if (!file.node(id)) return util::err(no_node(id));
  const size_t n = ids.size();
  set_agent_presence(c.hub, c.session, file.id, std::move(ids));
  return "Teammates now see you working on " + std::to_string(n) + " node(s).";
}

// Passes an empty list and not a missing one, since a missing one would keep the marks. The marks
// go even when the summary is absent or blank; a blank summary is not logged.
Outcome finish_working_on_nodes(const ToolCall& c, const model::File& file) {
  set_agent_presence(c.hub, c.session, file.id, std::vector<std::string>{});
  if (std::optional<std::string> summary = s(c.args, "summary")) {
    const std::string_view trimmed = util::trim(*summary);
    if (!trimmed.empty()) log_activity(c.hub, c.actor, file.id, "summary", std::string(trimmed));
  }
  return std::string("Done.");
}

}  // namespace mcp
