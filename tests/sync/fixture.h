#pragma once
// Workspaces, operations and hubs for the sync client tests.
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "hub/hub.h"
#include "json/parse.h"
#include "json/print.h"
#include "model/records.h"
#include "model/write.h"
#include "ops/json.h"
#include "ops/op.h"
#include "sync/sync.h"

namespace synctest {

// Short pauses so that a test never sleeps for long; exchanges keep their usual limit.
inline sync_client::Timing fast() {
  sync_client::Timing t;
  t.pause = std::chrono::milliseconds(5);
  t.presence_every = std::chrono::milliseconds(5);
  return t;
}

inline model::Node node(std::string id, std::string name = "Box") {
  model::Node n;
  n.id = std::move(id);
  n.kind = model::NodeKind::Rect;
  n.name = std::move(name);
  n.w = 100.0f;
  n.h = 40.0f;
  n.page = "P1";
  n.style.opacity = 1.0f;
  n.style.color = "#111111";
  n.style.font_size = 16.0f;
  n.style.font_weight = 400;
  return n;
}

inline ops::Op upsert(std::string id, std::string name = "Box") {
  return ops::UpsertNodes{"F1", {node(std::move(id), std::move(name))}};
}

// Ann (U1) owns team T1 with Ben (U2) and Cleo (U3) as editors; one project, two files.
inline model::Workspace workspace() {
  model::Workspace ws;
  ws.users = {{"U1", "Ann", "ann@example.com", "#e5484d", "key-ann-0123456789"},
              {"U2", "Ben", "ben@example.com", "#3e63dd", "key-ben-0123456789"},
              {"U3", "Cleo", "cleo@example.com", "#30a46c", "key-cleo-012345678"}};
  ws.teams = {{"T1", "Studio", {{"U1", model::Role::Owner}, {"U2", model::Role::Editor}, {"U3", model::Role::Editor}}}};
  ws.projects = {{"PR1", "T1", "Site", false, "U1", {}}};
  for (std::string id : {"F1", "F2"}) {
    model::File f;
    f.id = id;
    f.project_id = "PR1";
    f.name = "File " + id;
    f.created_by = "U1";
    f.pages = {{"P1", "Home", "", false}};
    f.nodes = {node(id + "-root", "Root")};
    ws.files.push_back(std::move(f));
  }
  return ws;
}

inline model::Presence presence(std::string user, std::string file, std::string client, bool agent = false) {
  model::Presence p;
  p.user_id = std::move(user);
  p.name = "Someone";
  p.color = "#3e63dd";
  p.file_id = std::move(file);
  p.is_agent = agent;
  p.seen = 1000;
  p.client = std::move(client);
  return p;
}

// A desktop hub signed in as U1 to `server`, with one MCP session whose agent key is known.
inline hub::SharedHub desktop(const std::string& server, model::Workspace ws = workspace()) {
  hub::Hub h(std::move(ws), std::string("U1"), hub::kDesktopPort, server);
  h.remote = hub::Remote{server, "session-token"};
  h.status = "Connecting…";
  h.mcp_sessions["sess"] = hub::McpSession{"Claude", "U1", std::nullopt, "a1b2c3d4e5f60718", std::nullopt, 0};
  return hub::share(std::move(h));
}

inline const std::string kAgentKey = "agent:a1b2c3d4e5f60718";

// The team server's answer to a sync request.
inline std::string sync_reply(const model::Workspace& view, json::Array errors = {}) {
  json::Value v;
  v["errors"] = json::Value(std::move(errors));
  v["me"] = "U1";
  v["view"] = model::write_workspace_value(view);
  return json::print(v);
}

// The operations of a sync request's body, read back.
inline std::vector<ops::Op> ops_of(const std::string& body) {
  std::vector<ops::Op> out;
  auto v = json::parse(body);
  if (!v) return out;
  json::Value* list = v->as_object() ? &(*v)["ops"] : nullptr;
  if (!list || !list->as_array()) return out;
  for (json::Value& op : *list->as_array()) {
    auto read = ops::read_op_value(op);
    if (read) out.push_back(std::move(read).value());
  }
  return out;
}

inline std::string written(const model::Workspace& ws) { return json::print(model::write_workspace_value(ws)); }

// Runs `fn` on the hub with its lock held.
template <class F>
auto with(const hub::SharedHub& shared, F fn) {
  return shared->with(fn);
}

}  // namespace synctest
