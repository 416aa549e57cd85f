#pragma once
// Running one MCP tool for one agent session: the dispatch (`call`, `start`), the helpers every
// tool shares, and the read tools. Everything that takes the hub runs with it locked by the
// endpoint; the read tools of one file read an immutable copy of it with the lock let go.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "html/parse.h"
#include "hub/hub.h"
#include "hub/pieces.h"
#include "hub/snapshots.h"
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

// A tool's answer, built once the hub's lock is let go. Asked for it `quoted`, a tool may hand
// its text printed already as a JSON string (between double quotes, escaped), saying so.
struct Answer {
  Outcome outcome;
  bool quoted = false;
  // The quoted text kept and shared by every reader of the file's version, in place of the
  // outcome's text (which is then empty).
  hub::PieceRef kept{};
};
using Job = std::function<Answer(bool quoted)>;

// `call` in two steps. With the hub locked: the session, the file choice, the rights and, for
// the tools that change something, the whole call in order with the other edits; the read
// tools of a file take only the file's copy at its version (`hub::Hub::snapshot`). The job it
// hands back builds the answer and touches nothing of the hub, so it runs with the lock let go.
Job start(hub::Hub& hub, const std::string& session, const std::string& name, const json::Value& args);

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

// Appends a node's size and place as the outline shows them: "{w}x{h} at {x},{y}".
void append_pos(std::string& out, const model::Node& n);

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

// The outline lines of every node of one version of a file, printed once and shared by every
// reader of that version: each line as JSON string content (escaped, without the quotes and
// the indentation, its line feed written "\\n"), one after the other in one text, beside the
// children of each node. A node whose line is the same as in the version before keeps the
// text printed then (found by its place in the list and a digest of what the line shows).
struct PrintedOutline {
  std::string text;
  std::vector<uint32_t> starts;    // where each node's line starts in `text`; one more at the end
  std::vector<uint64_t> digests;   // per node: what its line shows
  std::vector<uint32_t> children;  // the children's places, grouped by parent
  std::vector<uint32_t> child_at;  // per node: where its group starts in `children`; one more at the end
  std::vector<uint32_t> roots;     // the places of the nodes without a parent

  static PrintedOutline make(const model::File& file, const PrintedOutline* earlier);
  // get_tree's whole answer for the file (every root), printed as a JSON string on first use
  // and kept with the outline.
  const hub::PieceRef& whole(const model::File& file) const;
  // Appends the outline of the node at `place` and everything under it, as JSON string
  // content, with the same walk as `Outliner`.
  void write(const model::File& file, uint32_t place, std::string& out) const;

 private:
  struct Whole {
    std::once_flag once;
    hub::PieceRef piece;
  };
  std::shared_ptr<Whole> whole_ = std::make_shared<Whole>();
};

// get_tree's answer printed as a JSON string (quotes included), from the shared outline of
// the file's copy; the same text as `get_tree` gives, or its error.
Outcome get_tree_quoted(const hub::Snapshot& snapshot, const json::Value& args);

// ---- the read tools ----

// Each takes what `call` hands it; those that work in a file take the chosen file.
struct ToolCall {
  hub::Hub& hub;
  const std::string& session;
  const model::Actor& actor;
  const json::Value& args;
};

// Those that read nothing but the file and their arguments also come in a form without the
// hub, for the jobs that `start` hands out.
Outcome get_tree(const json::Value& args, const model::File& file);
Outcome get_html(const json::Value& args, const model::File& file);
Outcome get_node_info(const json::Value& args, const model::File& file);
Outcome get_comments(const json::Value& args, const model::File& file);

Outcome get_guide();
Outcome list_files(const ToolCall& c);
Outcome get_basic_info(const ToolCall& c);
// get_basic_info in two steps: the workspace's part with the hub locked, the open file's from
// its copy in the job.
Job get_basic_info_job(const ToolCall& c);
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
// Reads the HTML of a message that calls write_html (nothing for any other message) before the
// hub's lock is taken, counting nodes as it goes and stopping past the cap: while it lives,
// that call on this thread takes what was read instead of parsing under the lock.
class HtmlReadAhead {
 public:
  explicit HtmlReadAhead(const json::Value& message);
  ~HtmlReadAhead();
  HtmlReadAhead(const HtmlReadAhead&) = delete;
  HtmlReadAhead& operator=(const HtmlReadAhead&) = delete;

 private:
  std::optional<html::Parsed> parsed_;
};
Outcome update_styles(const ToolCall& c, const model::File& file);
// The second placement of blocks appended to a free parent, with the heights the automatic
// layout gave them: stacked below the parent's other children, 24 apart.
util::Status restack(hub::Hub& hub, const model::Actor& actor, const std::string& file_id, const std::string& parent_id,
                     const std::vector<std::string>& ids);

}  // namespace mcp
