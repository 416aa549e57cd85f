#pragma once
// Running one MCP tool for one agent session: the dispatch (`call`), the helpers every tool
// shares, and the read tools. Everything here runs with the hub locked by the endpoint.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "hub/hub.h"
#include "json/value.h"
#include "model/records.h"
#include "util/result.h"

namespace mcp {

// A tool's answer text, or its error text.
using Outcome = util::Result<std::string>;

// The deepest level an outline or any other walk of a tool answer goes to.
inline constexpr size_t kMaxDepth = 200;

// Runs the tool `name` with `args` for the session: chooses the file (remembering it as the
// session's default), gates the editing tools on the member's role, and runs the tool.
Outcome call(hub::Hub& hub, const std::string& session, const std::string& name, const json::Value& args);

// ---- helpers shared by the tools ----

// The agent acting for the session's member, named by the session's client name ("AI agent"
// when empty). An unknown session gives an agent for nobody, who sees no file.
model::Actor actor_of(const hub::Hub& hub, const std::string& session);
// The person an actor acts for ("" for a review visitor).
std::string member_of(const model::Actor& actor);
// The agent name of an actor ("" for one that is not an agent).
std::string agent_name(const model::Actor& actor);

// The text under `key` when the arguments are an object holding a JSON string there.
std::optional<std::string> s(const json::Value& args, std::string_view key);
// The string elements of the array under "node_ids", in order; others are skipped.
std::vector<std::string> str_list(const json::Value& args);

// The file a tool works in: the `file_id` argument, else the session's default, else the file
// open in the desktop editor, else the first file the actor can see.
util::Result<std::string> pick_file(const hub::Hub& hub, const std::string& session, const json::Value& args,
                                    const model::Actor& actor);

// "No node {id} in this file".
std::string no_node(std::string_view id);
// Between double quotes, with double quotes, backslashes and control characters escaped by a
// backslash.
std::string in_quotes(std::string_view text);

// The JSON record of one node of the file: geometry, position on the page, style, text, parent
// and children.
json::Value node_json(const model::File& file, const model::Node& node);

// Appends the outline of the node with that id and everything under it, one line per node,
// starting at `depth`. A node whose id is already on the path above it is skipped, and nothing
// deeper than kMaxDepth is written, so a broken tree cannot run away.
void tree_text(const model::File& file, std::string_view id, size_t depth, std::string& out);

// The same for many nodes of one file, indexing the file's children once.
class Outliner {
 public:
  explicit Outliner(const model::File& file);
  void write(std::string_view id, size_t depth, std::string& out) const;
  void write(const model::Node& node, size_t depth, std::string& out) const;

 private:
  void line(const model::Node& n, size_t depth, std::vector<std::string_view>& path, std::string& out) const;

  const model::File& file_;
  std::unordered_map<std::string_view, std::vector<const model::Node*>> children_;
};

// ---- the read tools ----

// Each takes what `call` hands it; those that work in a file take the chosen file.
struct ToolCall {
  hub::Hub& hub;
  const std::string& session;
  const model::Actor& actor;
  const json::Value& args;
};

Outcome get_guide();
Outcome list_files(const ToolCall& c);
Outcome get_basic_info(const ToolCall& c);
Outcome get_selection(const ToolCall& c);
Outcome open_file(const ToolCall& c, const model::File& file);
Outcome get_tree(const ToolCall& c, const model::File& file);
Outcome get_html(const ToolCall& c, const model::File& file);
Outcome get_node_info(const ToolCall& c, const model::File& file);
Outcome get_comments(const ToolCall& c, const model::File& file);

// ---- the comment, share and presence tools ----

Outcome add_comment(const ToolCall& c, const model::File& file);
Outcome reply_to_comment(const ToolCall& c, const model::File& file);
Outcome resolve_comment(const ToolCall& c, const model::File& file);
Outcome create_share_link(const ToolCall& c, const model::File& file);
Outcome start_working_on_nodes(const ToolCall& c, const model::File& file);
Outcome finish_working_on_nodes(const ToolCall& c, const model::File& file);

// Writes the agent's presence record in the file (replacing the session's earlier one). With
// a node list it also sets the session's working-on marks (none for an empty list); without
// one, the marks the session holds for this file are shown.
void set_agent_presence(hub::Hub& hub, const std::string& session, const std::string& file_id,
                        const std::optional<std::vector<std::string>>& nodes);
// Submits one activity entry of the agent; a refused entry is dropped.
void log_activity(hub::Hub& hub, const model::Actor& actor, const std::string& file_id, std::string kind,
                  std::string text);
// What the team's activity list says about an edit tool's call; none for the other tools.
std::optional<std::string> activity_text(const model::File& snapshot, const std::string& tool, const json::Value& args);

// ---- the edit tools ----

// Runs the edit tool `name` on the file, its operations computed from `snapshot` (the file as
// it was before the call); "Unknown tool {}" for a name no edit tool has.
Outcome edit_tool(hub::Hub& hub, const std::string& session, const model::Actor& actor, const model::File& snapshot,
                  const std::string& name, const json::Value& args);

Outcome write_html(const ToolCall& c, const model::File& file);
Outcome update_styles(const ToolCall& c, const model::File& file);
// The second placement of blocks appended to a free parent, with the heights the automatic
// layout gave them: stacked below the parent's other children, 24 apart.
util::Status restack(hub::Hub& hub, const model::Actor& actor, const std::string& file_id, const std::string& parent_id,
                     const std::vector<std::string>& ids);

}  // namespace mcp
