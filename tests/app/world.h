#pragma once
// A small workspace for the shell's helpers: two people in a team with two files, a third
// person alone in another team with a file of their own, and agents at work in them.
#include <string>
#include <vector>

#include "hub/hub.h"

namespace world {

inline model::Node node(std::string id, model::NodeKind kind, std::string name, std::string parent, std::string page) {
  model::Node n;
  n.id = std::move(id);
  n.kind = kind;
  n.name = std::move(name);
  if (!parent.empty()) n.parent = std::move(parent);
  n.page = std::move(page);
  n.w = 100.0f;
  n.h = 100.0f;
  return n;
}

inline model::Presence agent(std::string key, std::string name, std::string file, std::vector<std::string> working_on) {
  model::Presence p;
  p.user_id = "agent:" + key;
  p.name = std::move(name);
  p.file_id = std::move(file);
  p.is_agent = true;
  p.working_on = std::move(working_on);
  return p;
}

inline model::File file(std::string id, std::string project, std::string name) {
  model::File f;
  f.id = std::move(id);
  f.project_id = std::move(project);
  f.name = std::move(name);
  f.created_by = "u1";
  return f;
}

// Ann (u1) and Bob (u2) share team t1 with files f1 ("Landing") and f2 ("Pricing"); Cy (u3)
// alone has f3 ("Secret"). f1 has the artboards A1 (page pg1) with Title, Title, Body, Link,
// Note and an unnamed frame, and A2 (page pg2) with Header.
inline model::Workspace workspace() {
  using K = model::NodeKind;
  model::Workspace ws;
  ws.users = {{"u1", "Ann Lee", "ann@example.com", "#e5484d", ""},
              {"u2", "Bob", "bob@example.com", "#3e63dd", ""},
              {"u3", "Cy", "cy@example.com", "#30a46c", ""}};
  ws.teams = {{"t1", "Studio", {{"u1", model::Role::Owner}, {"u2", model::Role::Editor}}},
              {"t2", "Other", {{"u3", model::Role::Owner}}}};
  ws.projects = {{"p1", "t1", "Web", false, "u1", {}}, {"p2", "t2", "Hidden", false, "u3", {}}};
  model::File f1 = file("f1", "p1", "Landing");
  f1.pages = {model::Page::make("Home", ""), model::Page::make("Mobile", "")};
  f1.pages[0].id = "pg1";
  f1.pages[1].id = "pg2";
  f1.nodes = {node("A1", K::Artboard, "Desktop", "", "pg1"), node("T1", K::Text, "Title", "A1", ""),
              node("T2", K::Text, "Title", "A1", ""),        node("T3", K::Text, "Body", "A1", ""),
              node("T4", K::Text, "Link", "A1", ""),         node("T5", K::Text, "Note", "A1", ""),
              node("F1", K::Frame, "", "A1", ""),            node("A2", K::Artboard, "Phone", "", "pg2"),
              node("H1", K::Frame, "Header", "A2", "")};
  model::File f2 = file("f2", "p1", "Pricing");
  f2.pages = {model::Page::make("Page 1", "")};
  f2.pages[0].id = "pg3";
  f2.nodes = {node("B1", K::Artboard, "Board", "", "pg3")};
  model::File f3 = file("f3", "p2", "Secret");
  f3.created_by = "u3";
  f3.pages = {model::Page::make("Page 1", "")};
  f3.pages[0].id = "pg4";
  f3.nodes = {node("C1", K::Artboard, "Board", "", "pg4")};
  ws.files = {std::move(f1), std::move(f2), std::move(f3)};
  return ws;
}

// A hub over the workspace in desktop mode, signed in as `me`.
inline hub::Hub hub_of(model::Workspace ws, std::string me = "u1") {
  return hub::Hub(std::move(ws), std::move(me), 0, "http://127.0.0.1:0");
}

}  // namespace world
