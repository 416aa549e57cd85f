#pragma once
// The records of the shared workspace. They are plain values: each owns its texts, lists and
// nested records, copies are deep, and records refer to each other only by id. Fields stand in
// declaration order; the JSON array form and the readers' field tables follow that order.
//
// Equality is member-wise (`operator==`): texts by bytes, optionals equal only when both are
// absent or both hold equal values, 32-bit floats as numbers (NaN equals nothing, 0.0 equals
// -0.0). The inspector and the undo history rely on exactly this to find changed nodes.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "auth/records.h"
#include "kinds/kinds.h"
#include "model/node_index.h"
#include "util/result.h"

namespace ops {
struct Op;
}

namespace model {

// A person.
struct User {
  std::string id;
  std::string name;
  std::string email;
  std::string color;
  std::string token;  // personal key as issued; empty when the person has none

  bool operator==(const User&) const = default;
};

// The sessions of one kind (web, app, agent) one person may hold at once.
inline constexpr size_t kSessionsPerKind = 32;

// The colours that new people get, in turn: the starter's people and everyone the hub adds.
inline constexpr std::array<std::string_view, 8> kPalette{"#e5484d", "#3e63dd", "#30a46c", "#f76b15",
                                                          "#8e4ec6", "#0090ff", "#d6409f", "#12a594"};

// One membership of a team.
struct Member {
  std::string user_id;
  Role role = Role::Owner;

  bool operator==(const Member&) const = default;
};

struct Team {
  std::string id;
  std::string name;
  std::vector<Member> members;

  bool operator==(const Team&) const = default;
};

struct Project {
  std::string id;
  std::string team_id;
  std::string name;
  bool private_ = false;  // JSON key "private"
  std::string owner_id;
  std::vector<std::string> access;  // user ids admitted to a private project

  bool operator==(const Project&) const = default;
};

// One page of a file.
struct Page {
  std::string id;
  std::string name;
  std::string icon;  // one emoji of the page-icon table, or empty
  bool divider = false;

  // A content page with a fresh id.
  static Page make(std::string name, std::string icon);
  // A separator row of the page list, with a fresh id.
  static Page make_divider();

  bool operator==(const Page&) const = default;
};

// The visual properties and automatic-layout settings of a node. The numbers that layout reads
// come first, so that with the node's own ids and geometry they share few cache lines.
struct Style {
  float font_size = 0.0f;
  uint16_t font_weight = 0;
  Align text_align = Align::Start;
  Layout layout = Layout::Free;
  Align align_items = Align::Start;
  float gap = 0.0f;
  float padding = 0.0f;
  bool fill_width = false;
  bool hug_width = false;
  bool hug_height = false;
  bool absolute = false;
  float stroke_width = 0.0f;
  float radius = 0.0f;
  float opacity = 0.0f;
  std::optional<std::string> fill;    // absent: no fill
  std::optional<std::string> stroke;  // absent: no stroke
  std::string color;

  bool operator==(const Style&) const = default;
};

// One element of a design. The tree is given by `parent`; root nodes stand on `page`.
struct Node {
  // What every pass over the tree reads (ids, geometry, layout settings, text) comes first.
  std::string id;
  std::optional<std::string> parent;  // absent for a root node
  NodeKind kind = NodeKind::Artboard;
  bool visible = true;  // a node is visible unless said otherwise, as the readers assume
  bool locked = false;
  float x = 0.0f;
  float y = 0.0f;
  float w = 0.0f;
  float h = 0.0f;
  std::string text;
  Style style;
  std::string name;
  std::string tag;
  std::string updated_by;
  std::string page;

  bool operator==(const Node&) const = default;
};

struct Reply {
  std::string id;
  std::string author;
  AuthorKind author_kind = AuthorKind::Member;
  std::string text;
  int64_t created = 0;

  bool operator==(const Reply&) const = default;
};

// A comment thread pinned to a node (x, y relative to it) or to a point of the page.
struct Comment {
  std::string id;
  std::optional<std::string> node_id;
  float x = 0.0f;
  float y = 0.0f;
  std::string author;
  AuthorKind author_kind = AuthorKind::Member;
  std::string text;
  int64_t created = 0;
  bool resolved = false;
  std::vector<Reply> replies;

  bool operator==(const Comment&) const = default;
};

// A review link of a file.
struct ShareLink {
  std::string token;
  std::string label;
  bool can_comment = false;
  int64_t created = 0;
  bool revoked = false;

  bool operator==(const ShareLink&) const = default;
};

// One of a file's recent editors.
struct Editor {
  std::string user_id;
  std::string agent;  // empty for a person
  int64_t at = 0;

  bool operator==(const Editor&) const = default;
};

struct File {
  std::string id;
  std::string project_id;
  std::string name;
  std::string created_by;
  std::vector<Page> pages;
  std::vector<Node> nodes;  // all nodes of all pages, one flat list
  std::vector<Comment> comments;
  std::vector<std::string> shared_with;
  std::vector<ShareLink> links;
  uint64_t version = 0;
  int64_t updated = 0;
  bool archived = false;
  FileKind kind = FileKind::Design;
  std::vector<Editor> editors;  // newest first, at most five
  // What lookups use and edits keep up to date; never written or compared (model/node_index.h).
  NodeIndex index;

  // Structure queries. The tree exists only through `parent` ids; every lookup takes the first
  // record in list order whose id is byte-equal, and lists come back in list order. None of
  // them fails: an absent node, page or parent gives none or an empty list.

  // The first page that is not a divider.
  const Page* first_page() const;
  // The first non-divider page with that id (a divider with the id is passed over).
  const Page* page(std::string_view id) const;
  const Node* node(std::string_view id) const;
  Node* node_mut(std::string_view id);
  // Nodes without a parent.
  std::vector<const Node*> roots() const;
  // How many nodes have no parent.
  size_t root_count() const;
  // Nodes without a parent standing on that page.
  std::vector<const Node*> roots_on(std::string_view page_id) const;
  // Nodes whose parent is that id.
  std::vector<const Node*> children(std::string_view id) const;
  // The id followed by its descendants' ids, breadth first, each id once. Ends on loops and
  // repeated ids.
  std::vector<std::string> subtree(std::string_view id) const;
  // The node's position on its page: its own plus its ancestors' (at most 257 terms).
  std::pair<float, float> abs_pos(std::string_view id) const;
  // The `page` of the top-most node above it; none when absent or on a parent loop.
  std::optional<std::string> page_of(std::string_view id) const;
  // The top-most node above it (itself for a root); none when absent or on a parent loop.
  const Node* artboard_of(std::string_view id) const;
  // Comments not resolved.
  size_t open_comments() const;
  // Records an edit by a person (empty agent) or an agent at time `at`: newest first, one
  // entry per (user, agent), five at most.
  void note_editor(std::string_view user_id, std::string_view agent, int64_t at);
  // Clears the parent of exactly one node per parent loop.
  void break_cycles();
  // Repairs the file: no parent loops, no parent that names no node, at least one content
  // page, and every root on a content page. Looks at every node, and indexes the list afresh.
  void normalize();

  // Edits of the node list that keep the index up to date, so that the repair and the layout
  // after them look only at what they touched (`normalize_changes`, `layout::layout_changes`).
  // Replaces the first node with the node's id in place (the drawing order stays), or appends it.
  void put_node(Node node);
  // Removes every node whose id is in the set; the others keep their order.
  void erase_nodes(const std::unordered_set<std::string_view>& ids);
  // Moves the first node with the id to the end of the list (drawn on top) or to its start.
  void move_node(std::string_view id, bool to_front);
  // The result of `normalize`, bit for bit, for a file repaired before these edits: only the
  // nodes put since are looked at. Otherwise (or for a file that repeats an id) `normalize`.
  void normalize_changes();
  // Indexes the list afresh: after changing `nodes` other than through the edits above.
  void reindex();

  bool operator==(const File&) const = default;
};

// One entry of the activity log.
struct Activity {
  std::string id;
  std::string file_id;
  std::string user_id;
  std::string agent;
  std::string text;
  std::string kind;
  int64_t at = 0;
  std::string team_id;

  bool operator==(const Activity&) const = default;
};

// A pointer position (x, y).
using Cursor = std::pair<float, float>;

// Where a person or an agent is at the moment.
struct Presence {
  std::string user_id;  // agents: an id that begins with "agent:"
  std::string name;
  std::string color;
  std::string file_id;
  std::optional<Cursor> cursor;
  std::vector<std::string> selection;
  std::vector<std::string> working_on;
  bool is_agent = false;
  int64_t seen = 0;
  std::string client;
  std::string page;

  bool operator==(const Presence&) const = default;
};

// A file and the live review link that a token opened.
struct LinkedFile {
  const File* file = nullptr;
  const ShareLink* link = nullptr;
};

// One person who can reach a file, with their role and why ("shared file" or "project").
struct AudienceEntry {
  std::string user_id;
  Role role = Role::Owner;
  std::string reason;

  bool operator==(const AudienceEntry&) const = default;
};

struct Actor;

// The root of all shared state. A default-constructed workspace is the empty one.
struct Workspace {
  std::vector<User> users;
  std::vector<Team> teams;
  std::vector<Project> projects;
  std::vector<File> files;
  std::vector<Presence> presence;
  uint64_t rev = 0;
  std::vector<Activity> activity;
  auth::Auth auth;

  // Lookups and access rules. Every lookup takes the first record in list order whose id is
  // byte-equal; nothing fails, absent records give none or false. `file_role` is the one
  // source of a person's rights on a file.

  const Team* team(std::string_view id) const;
  const User* user(std::string_view id) const;
  const Project* project(std::string_view id) const;
  const File* file(std::string_view id) const;
  File* file_mut(std::string_view id);
  // The user's role in the team (their first member entry of the first team with the id).
  std::optional<Role> role(std::string_view user_id, std::string_view team_id) const;
  // Team members only: an Owner sees all, others the projects that are not private, and a
  // private one when they own it or are listed in its access list.
  bool can_see_project(std::string_view user_id, const Project& project) const;
  // Listed in the file's `shared_with`, or able to see its project.
  bool can_see_file(std::string_view user_id, const File& file) const;
  // The team role where the project is visible; for a file shared with the user otherwise,
  // Editor for a team Owner or Editor and Commenter for anyone else; none without a project.
  std::optional<Role> file_role(std::string_view user_id, const File& file) const;
  bool can_edit_file(std::string_view user_id, const File& file) const;
  bool can_comment_file(std::string_view user_id, const File& file) const;
  // A review client sees only its own file; people and agents what `can_see_file` allows.
  bool actor_can_see(const Actor& actor, const File& file) const;
  // The first live (not revoked) review link with that token, across files in order.
  std::optional<LinkedFile> file_by_link(std::string_view token) const;
  // Everyone with a role on the file, in the order of the users list.
  std::vector<AudienceEntry> file_audience(const File& file) const;
  // The user's name, or "Someone".
  std::string user_name(std::string_view id) const;
  // Normalises every file.
  void normalize();

  // The copy of the workspace that one person may receive: the teams they belong to, the
  // files they can see, those files' projects, presence and last 100 activity entries, the
  // people of their teams with other people's keys cleared, and no account store.
  Workspace view_for(std::string_view user_id) const;
  // The same view with the visible files referred to instead of copied: `rest` holds all but
  // the files (its file list is empty) and `files` the files in workspace order. Valid only
  // while this workspace is neither changed nor moved.
  struct ViewRefs;
  ViewRefs view_refs(std::string_view user_id) const;

  // Bearer tokens. The position of the live session the token opens (its digest matches and it
  // has not expired), or none; an empty token opens nothing.
  std::optional<size_t> session_index(std::string_view token) const;
  // The signed-in user's id, or none. A live session is kept alive (web and app sessions slide
  // to 30 days ahead; all record the use). Only when `accept_legacy` is true may a person's key
  // sign in, and never for a person who has a password.
  std::optional<std::string> authenticate(std::string_view token, bool accept_legacy);

  // The account store (model/accounts.cpp). The caller holds the hub's lock and marks the
  // workspace changed.
  //
  // A new session for the person, `ttl` seconds long, its label cut to 80 characters; the
  // bearer token, of which only the digest is kept. A person holding kSessionsPerKind sessions
  // of that kind loses the one used least recently.
  std::string create_session(std::string_view user_id, auth::SessionKind kind, std::string_view label, int64_t ttl);
  // Drops the sessions, invitations and reset tickets that can no longer be used at `now`
  // (`auth::session_kept`; invitations 30 days after they ran out; used or expired tickets).
  void prune_auth(int64_t now);
  // Checks and hashes the password and keeps the hash for the person: "No such person", or
  // the rule or hashing message. Runs the whole Argon2 computation.
  util::Status set_password(std::string_view user_id, std::string_view password);
  // The first person whose address equals the given one, both trimmed and lower-cased.
  const User* user_by_email(std::string_view address) const;
  // Removes the person's session with that id, if it is theirs.
  void revoke_session(std::string_view user_id, std::string_view session_id);
  // Removes every session of the person but the kept one.
  void revoke_sessions_of(std::string_view user_id, std::optional<std::string_view> kept);

  // Edit operations (ops/op.h). Every change to the workspace goes through `apply`: the
  // operation's syntax checks, then its kind's checks and change; a refusal changes nothing.
  // Each success raises `rev` by 1, except the presence kinds and an activity entry already
  // in the log.
  util::Status apply(const Actor& actor, ops::Op op);
  // `apply`, and on success for an operation that names a file still there: the file's
  // version rises by 1, `updated` becomes now, and a content edit by a person or an agent
  // records them as the file's newest editor.
  util::Status apply_tracked(const Actor& actor, ops::Op op);
  // "No such file", then "You can't edit this file" unless the actor's person is Owner or
  // Editor on the file. Review clients never pass.
  util::Status file_edit_check(const Actor& actor, std::string_view file_id) const;
  // "No such file", then "You can't comment on this file" for a Viewer, someone without a
  // role, or a review client on another file or on a link that does not allow comments.
  util::Status file_comment_check(const Actor& actor, std::string_view file_id) const;
  // The actor's user id when it is an Owner of the team; otherwise "Clients can't manage
  // teams" or "Only team owners can manage members" (also for a missing team).
  static util::Result<std::string> team_owner(const std::vector<Team>& teams, const Actor& actor,
                                              std::string_view team_id);
  // The team of the file's project, or empty when the file or project is missing.
  std::string team_of_file(std::string_view file_id) const;
  // The name shown for the actor's edits: the person's name, "{agent} (for {person})", or
  // the name a review visitor gave.
  std::string actor_name(const Actor& actor) const;

  // Drops presence entries not refreshed within `ttl` seconds of `now` (an agent that is
  // working on nodes within at least 180 s); the others keep their order.
  void prune_presence(int64_t now, int64_t ttl);
  // The same at the current time.
  void prune_presence(int64_t ttl);

  bool operator==(const Workspace&) const = default;
};

struct Workspace::ViewRefs {
  Workspace rest;
  std::vector<const File*> files;
};

// Drops every presence entry of exactly that user id (an agent's id is its own).
void remove_presence_of(std::vector<Presence>& presence, std::string_view user_id);

// Who applies an edit operation. Never written as JSON.
struct Actor {
  // A signed-in person acting for themself.
  struct Member {
    std::string user_id;
    bool operator==(const Member&) const = default;
  };
  // An AI agent acting for a person through the MCP interface.
  struct Agent {
    std::string user_id;
    std::string agent;
    bool operator==(const Agent&) const = default;
  };
  // A visitor of a review link of a file, under the name the visitor gave.
  struct Client {
    std::string file_id;
    std::string name;
    bool can_comment = false;  // the link allows comments
    bool operator==(const Client&) const = default;
  };

  std::variant<Member, Agent, Client> who;

  static Actor member(std::string user_id) { return Actor{Member{std::move(user_id)}}; }
  static Actor agent(std::string user_id, std::string agent) {
    return Actor{Agent{std::move(user_id), std::move(agent)}};
  }
  static Actor client(std::string file_id, std::string name, bool can_comment) {
    return Actor{Client{std::move(file_id), std::move(name), can_comment}};
  }

  const Member* as_member() const { return std::get_if<Member>(&who); }
  const Agent* as_agent() const { return std::get_if<Agent>(&who); }
  const Client* as_client() const { return std::get_if<Client>(&who); }

  bool operator==(const Actor&) const = default;
};

}  // namespace model
