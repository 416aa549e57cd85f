/*
 * Builds the same model::Workspace by value on each call, so a test may change its copy without
 * touching another's. Small builders fill in a file and an artboard, and workspace() joins them by
 * id: nodes to pages, files to projects, projects to teams, presence to a file and its node. The
 * tests expect these ids, edit times and the order of the files, so a change here moves their
 * results.
 */
#pragma once
// A team space for the dashboard's tests: Ann (owner), Bob (viewer) and Cy (editor) in
// "Studio" (t1) with the projects Web, Mobile, a private Secret and Apps, and their files; an
// agent at work in "Home"; files shared with Bob outside his reach.
#include <string>
#include <vector>

#include "model/records.h"

namespace fixture {

// `page` takes a page's id, such as "f-home-p1", not its name.
inline model::Node board(std::string id, std::string page, float x, float y, float w, float h) {
  model::Node n;
  n.id = std::move(id);
  n.kind = model::NodeKind::Artboard;
  n.name = "Board";
  n.page = std::move(page);
  n.x = x;
  n.y = y;
  n.w = w;
  n.h = h;
  n.style.fill = "#ffffff";
  return n;
}

// The page's id is built from f.id because `id` has already been moved from: "f-home" gives
// "f-home-p1".
inline model::File file(std::string id, std::string project, std::string name, int64_t updated) {
  model::File f;
  f.id = std::move(id);
  f.project_id = std::move(project);
  f.name = std::move(name);
  f.updated = updated;
  f.created_by = "ann";
  model::Page p = model::Page::make("Page 1", "");
  p.id = f.id + "-p1";
  f.pages = {p};
  return f;
}

inline model::Workspace workspace() {
  model::Workspace ws;
  ws.users = {{"ann", "Ann Lee", "ann@example.com", "#e5484d", ""},
              {"bob", "Bob", "bob@example.com", "#3e63dd", ""},
              {"cy", "Cy", "cy@example.com", "#30a46c", ""}};
  ws.teams = {{"t1", "Studio", {{"ann", model::Role::Owner}, {"bob", model::Role::Viewer}, {"cy", model::Role::Editor}}},
              {"t2", "Other", {{"cy", model::Role::Owner}}}};
  // No project has the id "gone", which f-orphan names, and "apps" holds no file.
  ws.projects = {{"web", "t1", "Web", false, "ann", {}},
                 {"mob", "t1", "Mobile", false, "ann", {}},
                 {"sec", "t1", "Secret", true, "ann", {}},
                 {"apps", "t1", "apps", false, "ann", {}},
                 {"far", "t2", "Far", false, "cy", {}}};
  // Home is first in ws.files, but its time of 500 puts it fourth by last edit, after 900, 800 and
  // 700 and before Zebra's 100.
  model::File home = file("f-home", "web", "Home", 500);
  model::Page checkout = model::Page::make("Checkout", "");
  checkout.id = "f-home-p2";
  model::Page divider = model::Page::make_divider();
  divider.name = "Section break";
  home.pages.push_back(divider);
  home.pages.push_back(checkout);
  home.nodes = {board("h1", "f-home-p1", 0, 0, 400, 300)};
  model::File kafe = file("f-kafe", "web", "Kafejnīca", 900);
  model::File creme = file("f-creme", "mob", "Crème brûlée", 800);
  model::File ales = file("f-ales", "mob", "Ålesund", 700);
  model::File zebra = file("f-zebra", "sec", "Zebra", 100);
  zebra.kind = model::FileKind::Prototype;
  model::File old = file("f-old", "web", "Old", 50);
  old.archived = true;
  model::File orphan = file("f-orphan", "gone", "Orphan", 40);
  orphan.shared_with = {"bob"};
  model::File priv = file("f-priv", "sec", "Private shared", 30);
  priv.shared_with = {"bob"};
  priv.archived = true;
  model::File far = file("f-far", "far", "Far away", 20);
  ws.files = {home, kafe, creme, ales, zebra, old, orphan, priv, far};
  model::Presence agent;
  agent.user_id = "agent:k1";
  agent.name = "Claude Code";
  agent.file_id = "f-home";
  agent.is_agent = true;
  agent.working_on = {"h1"};
  ws.presence = {agent};
  return ws;
}

}  // namespace fixture
