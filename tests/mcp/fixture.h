#pragma once
// A small workspace for the agent tools, hubs in both modes, and sessions made directly.
//
// People: "ann" (Owner of Studio), "ed" (Editor), "com" (Commenter), "vic" (Viewer), "out" (no
// team; file f4 is shared with them). Keys: "key-" + id.
// Projects: p1 "Web" (public), p2 "Secret" (private, owned by ann, nobody admitted).
// Files: f1 "Site" (p1) with pages Home 🏠 / a divider / Phone, a column artboard holding a row
// frame with a text and a rectangle, and a phone artboard; three comments. f2 "Plan" (p2), f3
// "Old" (p1, archived), f4 "Loose" (a project that does not exist, shared with "out").
#include <string>
#include <utility>

#include "hub/hub.h"
#include "json/parse.h"
#include "util/clock.h"
#include "model/records.h"
#include "nodes.h"

namespace mcpfix {

inline model::Node node(std::string id, std::optional<std::string> parent, model::NodeKind kind, std::string name,
                        float x, float y, float w, float h, std::string page = "") {
  model::Node n = mcp::new_node(kind, std::move(parent), std::move(name), x, y, w, h);
  n.id = std::move(id);
  n.page = std::move(page);
  return n;
}

inline model::Comment comment(std::string id, std::optional<std::string> node_id, std::string author,
                              model::AuthorKind kind, std::string text, bool resolved) {
  model::Comment c;
  c.id = std::move(id);
  c.node_id = std::move(node_id);
  c.author = std::move(author);
  c.author_kind = kind;
  c.text = std::move(text);
  c.created = 1700000000;
  c.resolved = resolved;
  return c;
}

inline model::File file(std::string id, std::string project, std::string name) {
  model::File f;
  f.id = std::move(id);
  f.project_id = std::move(project);
  f.name = std::move(name);
  f.pages = {{"PG-" + f.id, "Page 1", "", false}};
  f.updated = 1700000100;
  return f;
}

inline model::Workspace workspace() {
  using model::NodeKind;
  using model::Role;
  model::Workspace ws;
  for (const char* id : {"ann", "ed", "com", "vic", "out"}) {
    std::string name(id);
    name[0] = static_cast<char>(name[0] - 'a' + 'A');
    ws.users.push_back({id, name, std::string(id) + "@example.com", "#e5484d", std::string("key-") + id});
  }
  ws.teams = {{"t1", "Studio", {{"ann", Role::Owner}, {"ed", Role::Editor}, {"com", Role::Commenter}, {"vic", Role::Viewer}}}};
  ws.projects = {{"p1", "t1", "Web", false, "ann", {}}, {"p2", "t1", "Secret", true, "ann", {}}};

  model::File f1 = file("f1", "p1", "Site");
  f1.pages = {{"P1", "Home", "\U0001F3E0", false}, {"D1", "", "", true}, {"P2", "Phone", "\U0001F4F1", false}};
  model::Node desk = node("A", std::nullopt, NodeKind::Artboard, "Desk", 0, 0, 1440, 900, "P1");
  desk.style.layout = model::Layout::Column;
  model::Node card = node("F", "A", NodeKind::Frame, "Card", 20, 30, 400, 200.5f);
  card.style.layout = model::Layout::Row;
  model::Node title = node("T", "F", NodeKind::Text, "Title", 10, 5, 120, 24);
  title.text = "Hello\nworld";
  title.tag = "h1";
  model::Node box = node("R", "A", NodeKind::Rect, "Box", 0.1f, -3, 50, 50);
  box.style.layout = model::Layout::Row;  // a rectangle shows no layout mark
  model::Node phone = node("B", std::nullopt, NodeKind::Artboard, "Mob", 1500, 0, 390, 844, "P2");
  f1.nodes = {desk, card, title, box, phone};
  f1.comments = {comment("c1", "T", "Kim", model::AuthorKind::Client, "Bigger", false),
                 comment("c2", std::nullopt, "Ann", model::AuthorKind::Member, "Old note", true),
                 comment("c3", "gone", "Bot", model::AuthorKind::Agent, "Where?", false)};
  f1.comments[0].replies = {{"r1", "Claude", model::AuthorKind::Agent, "Done", 1700000001}};

  model::File f3 = file("f3", "p1", "Old");
  f3.archived = true;
  model::File f4 = file("f4", "nope", "Loose");
  f4.shared_with = {"out"};
  ws.files = {f1, file("f2", "p2", "Plan"), f3, f4};
  return ws;
}

// A hub in team-server mode.
inline hub::Hub team_hub(model::Workspace ws = workspace()) {
  return hub::Hub(std::move(ws), std::nullopt, 0, "https://team.example/");
}
// A hub in desktop mode with `me` signed in.
inline hub::Hub desktop_hub(std::string me, model::Workspace ws = workspace()) {
  return hub::Hub(std::move(ws), std::move(me), hub::kDesktopPort, "http://127.0.0.1:29980");
}

// A session made directly, as the endpoint would; returns its id.
inline std::string session(hub::Hub& h, std::string user, std::string client = "Claude Code") {
  std::string id = "session-" + std::to_string(h.mcp_sessions.size() + 1);
  h.mcp_sessions[id] = hub::McpSession{std::move(client), std::move(user), std::nullopt,
                                       "k" + std::to_string(h.mcp_sessions.size() + 1), std::nullopt,
                                       util::now()};
  return id;
}

inline json::Value js(std::string_view text) {
  auto v = json::parse(text);
  return v ? std::move(v).value() : json::Value("BAD TEST JSON");
}

}  // namespace mcpfix
