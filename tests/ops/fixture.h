/*
 * Builds the same small workspace in memory for every test and offers short names for the actors
 * that work on it. A test makes a Fixture, may change its records directly, applies operations to
 * ws as one of the actors, and then reads the files back through f1() and f2(). To prove that a
 * refused operation changed nothing, it compares the text from written() before and after. Tests
 * rely on the exact start values, so changing a version, the revision or the node order here
 * breaks expectations elsewhere.
 */
#pragma once
// A small workspace with one person per role on one team, an outsider, two files of a shared
// project, and the actors that act on it.
#include <string>
#include <vector>

#include "json/print.h"
#include "model/records.h"
#include "model/write.h"
#include "ops/op.h"

namespace ops_test {

// Gives every node the same size and style, so tests differ in structure alone. A root is made
// with an empty parent and a page; the fixture's children name a parent and leave the page empty.
inline model::Node node(std::string id, std::optional<std::string> parent = std::nullopt, std::string page = "") {
  model::Node n;
  n.id = std::move(id);
  n.parent = std::move(parent);
  n.kind = model::NodeKind::Rect;
  n.name = n.id;
  n.w = 100.0f;
  n.h = 40.0f;
  n.style.opacity = 1.0f;
  n.style.color = "#111111";
  n.style.font_size = 16.0f;
  n.style.font_weight = 400;
  n.page = std::move(page);
  return n;
}

// The ids of the file's nodes in list order.
inline std::vector<std::string> ids(const model::File& f) {
  std::vector<std::string> out;
  for (const model::Node& n : f.nodes) out.push_back(n.id);
  return out;
}

// The whole workspace as written, to see that nothing at all changed.
inline std::string written(const model::Workspace& ws) { return json::print(model::write_workspace_value(ws)); }

struct Fixture {
  model::Workspace ws;

  Fixture() {
    ws.users = {
        {"owner", "Olga", "olga@example.com", "#ef4444", ""},
        {"editor", "Eddie", "eddie@example.com", "#22c55e", ""},
        {"commenter", "Cora", "cora@example.com", "#3b82f6", ""},
        {"viewer", "Vic", "vic@example.com", "#facc15", ""},
        {"outsider", "Otto", "otto@example.com", "#f97316", ""},
    };
    // The outsider owns a second team, and so is a known user with a role, but with none in the
    // team that holds the project.
    ws.teams = {{"T1",
                 "Studio",
                 {{"owner", model::Role::Owner},
                  {"editor", model::Role::Editor},
                  {"commenter", model::Role::Commenter},
                  {"viewer", model::Role::Viewer}}},
                {"T2", "Elsewhere", {{"outsider", model::Role::Owner}}}};
    ws.projects = {{"PR1", "T1", "Site", false, "owner", {}}};

    model::File f;
    f.id = "F1";
    f.project_id = "PR1";
    f.name = "Landing";
    f.created_by = "owner";
    f.pages = {{"P1", "Home", "", false}, {"D1", "", "", true}, {"P2", "About", "", false}};
    // A holds A1 and A2, A1 holds A1x, and B is alone on P2. The list order puts A2 before A1x, so
    // it is not a walk down the tree, and tests compare against exactly this order.
    f.nodes = {node("A", std::nullopt, "P1"), node("A1", "A"), node("A2", "A"), node("A1x", "A1"),
               node("B", std::nullopt, "P2")};
    model::Comment pinned;
    pinned.id = "C1";
    pinned.node_id = "A1x";
    pinned.x = 3.0f;
    pinned.y = 4.0f;
    pinned.text = "Pinned deep";
    // C2 copies C1 with its coordinates and text; just the id and the node differ.
    model::Comment other = pinned;
    other.id = "C2";
    other.node_id = "B";
    f.comments = {pinned, other};
    f.links = {{"tok1", "Review", true, 0, false}};
    f.version = 7;
    f.updated = 100;
    ws.files.push_back(f);

    model::File g;
    g.id = "F2";
    g.project_id = "PR1";
    g.name = "Other";
    g.pages = {{"Q1", "Page 1", "", false}};
    g.version = 3;
    ws.files.push_back(g);
    // Tests count accepted operations from this number: two of them give 42.
    ws.rev = 40;
  }

  // Looks the file up on every call. Don't keep the reference across a change to the list of
  // files, and don't call it once F1 is deleted.
  model::File& f1() { return *ws.file_mut("F1"); }
  model::File& f2() { return *ws.file_mut("F2"); }
};

inline model::Actor owner() { return model::Actor::member("owner"); }
inline model::Actor editor() { return model::Actor::member("editor"); }
inline model::Actor commenter() { return model::Actor::member("commenter"); }
inline model::Actor viewer() { return model::Actor::member("viewer"); }
inline model::Actor outsider() { return model::Actor::member("outsider"); }
inline model::Actor agent_for_editor() { return model::Actor::agent("editor", "Claude"); }
inline model::Actor agent_for_viewer() { return model::Actor::agent("viewer", "Claude"); }
// A client is tied to one file, and the flag says whether it may comment there.
inline model::Actor client_commenting() { return model::Actor::client("F1", "Guest", true); }
inline model::Actor client_silent() { return model::Actor::client("F1", "Guest", false); }
inline model::Actor client_of_other_file() { return model::Actor::client("F2", "Guest", true); }

}  // namespace ops_test
