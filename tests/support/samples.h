/*
 * Builds fixed test records by value, from the smallest piece up: a style goes into a node, nodes
 * and a comment into a file, and that file with a presence into a whole workspace. The builders
 * share no state, so repeated calls give separate, equal records that a test can change freely.
 * Ids tie the pieces together by plain text, so renaming one means changing it in the other
 * builders too.
 */
#pragma once
// A workspace holding every record, with every optional field both set and unset, texts that
// need escapes, negative and extreme integers, and finite floats of several forms (which the
// readers give back exactly).
#include <cstdint>
#include <limits>
#include <optional>

#include "model/records.h"

namespace samples {

// The stroke is unset here and set in child_node, so both forms occur in one file. 0.1f has no
// exact binary form, so it comes back equal only if enough digits are written.
inline model::Style styled() {
  model::Style s;
  s.fill = "#ffffff";
  s.stroke = std::nullopt;
  s.stroke_width = 1.5f;
  s.radius = 0.1f;
  s.opacity = 0.25f;
  s.color = "";
  s.font_size = 16.0f;
  s.font_weight = 65535;
  s.text_align = model::Align::End;
  s.layout = model::Layout::Column;
  s.align_items = model::Align::Center;
  s.gap = -3.0f;
  s.padding = 1e-7f;
  s.fill_width = true;
  s.hug_width = false;
  s.hug_height = true;
  s.absolute = true;
  return s;
}

// -0.0f compares equal to 0.0f, so an equality check alone does not notice a lost sign.
// 0.30000001f is the same float as 0.3f, so either spelling reads back equal.
inline model::Node root_node() {
  model::Node n;
  n.id = "n1";
  n.kind = model::NodeKind::Artboard;
  n.name = "Home \"screen\"";
  n.x = -0.0f;
  n.y = 1e20f;
  n.w = 1440.0f;
  n.h = 0.30000001f;
  n.style = styled();
  n.page = "pg1";
  return n;
}

inline model::Node child_node() {
  model::Node n;
  n.id = "n2";
  n.parent = "n1";
  n.kind = model::NodeKind::Text;
  n.name = "Title";
  n.x = 12.5f;
  n.y = 8.0f;
  n.w = 100.0f;
  n.h = 21.0f;
  n.style.stroke = "red";
  n.style.color = "#111111";
  n.style.font_weight = 700;
  n.text = "Line\none \u00e9\U0001F600\t\\";
  n.visible = false;
  n.locked = true;
  n.tag = "h1";
  n.updated_by = "u2";
  return n;
}

// The smallest int64_t has no positive counterpart, so a reader that parses the digits first and
// negates afterwards would overflow on it.
inline model::Comment comment() {
  return {"c1", "n2", 1.5f, -2.0f, "Ann", model::AuthorKind::Member, "Looks \"good\"", -5, true,
          {{"r1", "Bot", model::AuthorKind::Agent, "ok", 7},
           {"r2", "Visitor", model::AuthorKind::Client, "", std::numeric_limits<int64_t>::min()}}};
}

// The version, 18446744073709551615, fits neither int64_t nor a double exactly, so a reader must
// keep it unsigned all the way. The second comment leaves unset the node id that the first one
// gives.
inline model::File rich_file() {
  model::File f;
  f.id = "f1";
  f.project_id = "p1";
  f.name = "Home";
  f.created_by = "u1";
  f.pages = {{"pg1", "Page 1", "\U0001F4C4", false}, {"pg2", "", "", true}};
  f.nodes = {root_node(), child_node()};
  f.comments = {comment(), {"c2", std::nullopt, 0.0f, 0.0f, "", model::AuthorKind::Client, "", 0, false, {}}};
  f.shared_with = {"u2", "u3"};
  f.links = {{"tok", "Review", true, 3, false}, {"tok2", "", false, -3, true}};
  f.version = std::numeric_limits<uint64_t>::max();
  f.updated = std::numeric_limits<int64_t>::max();
  f.archived = true;
  f.kind = model::FileKind::Prototype;
  f.editors = {{"u1", "", 1700000000}, {"u2", "Claude", -1}};
  return f;
}

// The file, page and node ids are those of rich_file.
inline model::Presence presence() {
  return {"u1", "Ann", "#f00", "f1", model::Cursor{1.5f, -200.25f}, {"n1", "n2"}, {"n2"}, false, 1700000001,
          "c-1", "pg1"};
}

// u2 stands twice in t1 with different roles, so a reader that merged members by user would fail
// the comparison. References need not resolve: rich_file is shared with u3, who is not among the
// users.
inline model::Workspace rich_workspace() {
  model::Workspace ws;
  ws.users = {{"u1", "Ann", "ann@x.io", "#f00", ""}, {"u2", "Bo \"B\"", "b@x.io", "#0f0", "tok2"}};
  ws.teams = {{"t1", "Team", {{"u1", model::Role::Owner}, {"u2", model::Role::Viewer}, {"u2", model::Role::Commenter}}},
              {"t2", "", {}}};
  ws.projects = {{"p1", "t1", "Proj", true, "u1", {"u2"}}, {"p2", "t1", "Open", false, "u2", {}}};
  model::File plain;
  plain.id = "f2";
  plain.project_id = "p2";
  plain.name = "Empty";
  plain.created_by = "u2";
  ws.files = {rich_file(), plain};
  ws.presence = {presence(), {"agent:u2", "Claude", "", "f1", std::nullopt, {}, {}, true, -1, "", ""}};
  ws.rev = 42;
  ws.activity = {{"a1", "f1", "u1", "Claude", "edited Home", "edit", 1700000002, "t1"},
                 {"a2", "f2", "u2", "", "", "", 0, ""}};

  // These are not complete Argon2 strings, so no password can be verified against them.
  ws.auth.passwords = {{"u2", "$argon2id$b"}, {"u1", "$argon2id$a"}};
  // The two sessions swap which of their two optional fields is set, which covers both states of
  // each.
  ws.auth.sessions = {{"s1", "u1", "ab12", auth::SessionKind::app, "Laptop", std::nullopt, "cd34", 1, 2, 3, {}},
                      {"s2", "u2", "ef56", auth::SessionKind::mcp, "", "cl1", std::nullopt, -1, 0, 9, {}}};
  ws.auth.invites = {{"i1", "ef", "c@x.io", "t1", model::Role::Editor, "u1", 4, 5, false}};
  ws.auth.resets = {{"gh", "u2", 6, 7, true}};
  ws.auth.oauth_clients = {{"cl1", "Agent", {"http://localhost/cb", "http://127.0.0.1/cb"}, 8},
                           {"cl2", "", {}, 0}};
  ws.auth.oauth_codes = {{"ij", "cl1", "u1", "http://localhost/cb", "chal", "mcp", 9}};
  // As with the sessions, each of the two optional fields is set in one entry and unset in the
  // other.
  ws.auth.oauth_pending = {
      {"pe1", "cl1", "http://localhost/cb", std::nullopt, "chal", "mcp", "https://x.io/mcp", 10},
      {"pe2", "cl1", "http://localhost/cb", "st", "chal", "", std::nullopt, 11}};
  return ws;
}

}  // namespace samples
