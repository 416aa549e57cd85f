#pragma once
// A small workspace for the views: two teams, a public and a private project, a file shared
// in from the other team, dividers, comments of each author kind, and live and revoked links.
#include <string>

#include "model/records.h"

namespace webfix {

inline model::Node board(std::string id, std::string page, float w, float h, std::string name) {
  model::Node n;
  n.id = std::move(id);
  n.kind = model::NodeKind::Artboard;
  n.name = std::move(name);
  n.w = w;
  n.h = h;
  n.page = std::move(page);
  n.style.opacity = 1.0f;
  n.style.color = "#111111";
  n.style.font_size = 16.0f;
  n.style.font_weight = 400;
  return n;
}

inline model::Comment comment(std::string id, std::optional<std::string> node, std::string author,
                              model::AuthorKind kind, std::string text, bool resolved = false) {
  model::Comment c;
  c.id = std::move(id);
  c.node_id = std::move(node);
  c.x = 12.5f;
  c.y = 3.0f;
  c.author = std::move(author);
  c.author_kind = kind;
  c.text = std::move(text);
  c.created = 1700000000;
  c.resolved = resolved;
  return c;
}

// People: "ann" (Editor of Studio), "bob" (Owner of Studio and of Elsewhere), "vic" (Viewer of
// Studio), and a member "ghost" without a user record. Keys: "key-ann", "key-bob", "key-vic".
inline model::Workspace workspace() {
  using model::Role;
  model::Workspace ws;
  ws.users = {{"ann", "Ann", "ann@example.com", "#e5484d", "key-ann"},
              {"bob", "Bob", "bob@example.com", "#3e63dd", "key-bob"},
              {"vic", "Vic", "vic@example.com", "#30a46c", "key-vic"}};
  ws.teams = {{"t1", "Studio", {{"bob", Role::Owner}, {"ann", Role::Editor}, {"ghost", Role::Viewer}, {"vic", Role::Viewer}}},
              {"t2", "Elsewhere", {{"bob", Role::Owner}}}};
  ws.projects = {{"p1", "t1", "Web", false, "bob", {}},
                 {"p2", "t1", "Secret", true, "bob", {}},
                 {"p3", "t2", "Theirs", false, "bob", {}}};

  model::File f1;
  f1.id = "f1";
  f1.project_id = "p1";
  f1.name = "Site <v2> & co";
  f1.pages = {{"P1", "Home", "", false}, {"D1", "", "", true}, {"P2", "", "", false}};
  f1.nodes = {board("A", "P1", 100, 50, "Desk"), board("B", "D1", 10, 10, "On divider"),
              board("C", "P2", 20, 30, "Phone"), board("X", "nowhere", 5, 5, "Lost")};
  model::Comment open = comment("c1", "A", "Bob", model::AuthorKind::Member, "Bigger");
  open.replies = {{"r1", "Claude", model::AuthorKind::Agent, "Done", 1700000100}};
  f1.comments = {open, comment("c2", std::nullopt, "Kim", model::AuthorKind::Client, "Old", true),
                 comment("c3", "gone-node", "Kim", model::AuthorKind::Client, "Where?")};
  f1.links = {{"tok-old", "Old link", true, 1, true}, {"tok-1", "For <Kim>", true, 2, false}};
  f1.version = 7;
  f1.updated = 1700000500;

  model::File f2;
  f2.id = "f2";
  f2.project_id = "p2";
  f2.name = "Hidden plan";
  f2.pages = {{"P1", "Page 1", "", false}};
  f2.shared_with = {"ann"};
  f2.updated = 5;

  model::File f3;
  f3.id = "f3";
  f3.project_id = "p3";
  f3.name = "Their file";
  f3.pages = {{"P1", "Page 1", "", false}};
  f3.shared_with = {"ann"};

  model::File f4;
  f4.id = "f4";
  f4.project_id = "p2";
  f4.name = "Not shared";
  ws.files = {f1, f2, f3, f4};
  ws.rev = 3;
  return ws;
}

}  // namespace webfix
