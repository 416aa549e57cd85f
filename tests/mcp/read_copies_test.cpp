// The read tools read a copy of the file taken under the hub's lock and build their answer
// after it is let go: the copy is shared until the file changes, the printed outline agrees
// byte for byte with the plain one, and readers never see part of an edit.
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fixture.h"
#include "hub/pieces.h"
#include "hub/router.h"
#include "json/print.h"
#include "mcp/endpoint.h"
#include "mcp/handler.h"
#include "mcp/tools.h"
#include "ops/op.h"
#include "util/text.h"
#include "wire.h"

namespace {

using mcpfix::js;

std::string call_message(const std::string& tool, const std::string& args) {
  return R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":")" + tool + R"(","arguments":)" + args +
         "}}";
}

// The reply as the endpoint prints it (the answer built with the lock let go) and as the
// one-step handler builds it.
std::pair<std::string, std::string> both_ways(hub::Hub& h, const std::string& sid, const std::string& message) {
  const std::optional<std::vector<hub::PieceRef>> pieces = mcp::prepare(h, sid, js(message))();
  const std::optional<json::Value> value = mcp::handle(h, sid, js(message));
  return {pieces ? hub::join_text(*pieces) : "NONE", value ? json::print(*value) : "NONE"};
}

// A file whose names and texts need every kind of escape, with a loop and a chain deeper than
// an outline goes.
model::File awkward_file() {
  using model::NodeKind;
  model::File f = mcpfix::file("fx", "p1", "Odd \"file\"\t\\");
  f.pages = {{"PX", "Page", "", false}};
  model::Node board = mcpfix::node("A", std::nullopt, NodeKind::Artboard, "Quote \" back \\ tab \t", 0, 0, 1440.5f, 900,
                                   "PX");
  board.style.layout = model::Layout::Row;
  model::Node ctl = mcpfix::node("B", "A", NodeKind::Frame, std::string("ctl \x01\x1f del \x7f bad \xff end"), -0.0f,
                                 1e-7f, 3.4e38f, 16777217.0f);
  model::Node text = mcpfix::node("C", "B", NodeKind::Text, "line\nfeed \u2028 \U0001F600", 1, 2, 3, 4);
  text.text = std::string(58, 'x') + "\xe2\x82\n\u00e9\u00e9\u00e9";
  model::Node loop1 = mcpfix::node("L1", "L2", NodeKind::Frame, "loop", 0, 0, 1, 1);
  model::Node loop2 = mcpfix::node("L2", "L1", NodeKind::Frame, "loop", 0, 0, 1, 1);
  f.nodes = {board, ctl, text, loop1, loop2};
  for (int i = 0; i < 260; ++i)
    f.nodes.push_back(mcpfix::node("d" + std::to_string(i), i ? "d" + std::to_string(i - 1) : std::string("A"),
                                   NodeKind::Frame, "deep " + std::to_string(i), 0, static_cast<float>(i) * 0.1f, 1, 1));
  return f;
}

TEST(ReadCopies, PrintedOutlineIsThePlainOneEscaped) {
  model::Workspace ws = mcpfix::workspace();
  ws.files.push_back(awkward_file());
  hub::Hub h = mcpfix::team_hub(std::move(ws));
  const std::string sid = mcpfix::session(h, "ann");
  const model::Actor ann = model::Actor::member("ann");

  auto check = [&](const std::string& args) {
    SCOPED_TRACE(args);
    const auto [printed, built] = both_ways(h, sid, call_message("get_tree", args));
    EXPECT_EQ(printed, built);
    // And the text is the outline of the plain call (bytes that are not UTF-8 print as U+FFFD).
    const json::Value reply = js(printed);
    const mcp::Outcome plain = mcp::call(h, sid, "get_tree", js(args));
    const json::Value* content = reply.find("result") ? reply.find("result")->find("content") : nullptr;
    ASSERT_TRUE(content && content->as_array() && !content->as_array()->empty());
    EXPECT_EQ(*(*content->as_array())[0].find("text")->as_string(), util::utf8_sanitize(plain ? plain.value() : plain.error()));
  };
  for (const char* args : {R"({"file_id":"fx"})", R"({"file_id":"fx","node_id":"B"})", R"({"file_id":"fx","node_id":"L1"})",
                           R"({"file_id":"fx","node_id":"nope"})", R"({"file_id":"f1"})"})
    check(args);

  // After edits the lines that did not change are kept from the version before; the answer is
  // still the file as it now is.
  const model::File before = *h.workspace.file("fx");
  model::Node renamed = *before.node("C");
  renamed.name = "renamed \"again\"";
  renamed.text = "short";
  model::Node moved = *before.node("d100");
  moved.x = 12.25f;
  ASSERT_TRUE(h.submit(ann, ops::UpsertNodes{"fx", {renamed, moved}}));
  check(R"({"file_id":"fx"})");
  ASSERT_TRUE(h.submit(ann, ops::DeleteNodes{"fx", {"B"}}));
  check(R"({"file_id":"fx"})");
  check(R"({"file_id":"fx","node_id":"d5"})");
}

TEST(ReadCopies, SharedUntilTheFileChanges) {
  hub::Hub team = mcpfix::team_hub();
  const model::Actor ann = model::Actor::member("ann");
  const hub::SnapshotRef first = team.snapshot(*team.workspace.file("f1"));
  EXPECT_EQ(team.snapshot(*team.workspace.file("f1")), first);
  EXPECT_EQ(first->file(), *team.workspace.file("f1"));
  // Another file's change leaves it; its own change makes a new copy, the old one unchanged.
  ASSERT_TRUE(team.submit(ann, ops::UpsertNodes{"f2", {mcpfix::node("n", std::nullopt, model::NodeKind::Artboard, "N", 0, 0, 1, 1,
                                                                     "PG-f2")}}));
  EXPECT_EQ(team.snapshot(*team.workspace.file("f1")), first);
  model::Node moved = *team.workspace.file("f1")->node("R");
  moved.name = "Moved";
  ASSERT_TRUE(team.submit(ann, ops::UpsertNodes{"f1", {moved}}));
  const hub::SnapshotRef second = team.snapshot(*team.workspace.file("f1"));
  EXPECT_NE(second, first);
  EXPECT_EQ(second->file().node("R")->name, "Moved");
  EXPECT_EQ(first->file().node("R")->name, "Box");

  // The desktop's files change outside the operations too: each reader gets its own copy.
  hub::Hub desk = mcpfix::desktop_hub("ann");
  const hub::SnapshotRef a = desk.snapshot(*desk.workspace.file("f1"));
  desk.workspace.file_mut("f1")->name = "Changed by a gesture";
  const hub::SnapshotRef b = desk.snapshot(*desk.workspace.file("f1"));
  EXPECT_NE(a, b);
  EXPECT_EQ(b->file().name, "Changed by a gesture");
  EXPECT_EQ(desk.snapshots.size(), 0u);
}

// Eight agents read a file over HTTP while a ninth renames all its layers at once, again and
// again: every answer shows one name on every layer, and each agent sees the names only
// move forward.
TEST(ReadCopies, ReadersNeverSeeHalfAnEdit) {
  constexpr int kLayers = 40;
  model::Workspace ws = mcpfix::workspace();
  model::File f = mcpfix::file("fw", "p1", "Watched");
  f.pages = {{"PW", "Page", "", false}};
  f.nodes.push_back(mcpfix::node("W", std::nullopt, model::NodeKind::Artboard, "Board", 0, 0, 800, 600, "PW"));
  for (int i = 0; i < kLayers; ++i)
    f.nodes.push_back(mcpfix::node("r" + std::to_string(i), "W", model::NodeKind::Rect, "v0", 0, 0, 10, 10));
  ws.files.push_back(f);
  hub::SharedHub shared = hub::share(mcpfix::team_hub(std::move(ws)));
  mcp::plug(shared);
  auto started = hub::start(shared, "127.0.0.1:0", 4);
  ASSERT_TRUE(started) << started.error();
  std::unique_ptr<hub::Server> server = std::move(started).value();
  const uint16_t port = server->port();

  auto post = [port](const std::string& sid, const std::string& body) {
    std::vector<std::pair<std::string, std::string>> headers{{"Authorization", "Bearer key-ann"},
                                                             {"Content-Type", "application/json"}};
    if (!sid.empty()) headers.emplace_back("Mcp-Session-Id", sid);
    return wire::send(port, "POST", "/mcp", headers, body);
  };
  auto open_session = [&]() {
    const wire::Answer a = post("", R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})");
    return a.header("Mcp-Session-Id").value_or("");
  };
  // The names an answer's text shows, in order.
  auto names_in = [](const std::string& text) {
    std::vector<int> out;
    for (size_t at = text.find("\"v"); at != std::string::npos; at = text.find("\"v", at + 1)) {
      if (at + 2 >= text.size() || !std::isdigit(static_cast<unsigned char>(text[at + 2]))) continue;
      const size_t end = text.find('"', at + 2);
      if (end == std::string::npos) break;
      out.push_back(std::stoi(text.substr(at + 2, end - at - 2)));
      at = end;
    }
    return out;
  };
  auto text_of = [](const wire::Answer& a) {
    const json::Value v = js(a.body);
    const json::Value* result = v.find("result");
    const json::Value* content = result ? result->find("content") : nullptr;
    if (!content || !content->as_array() || content->as_array()->empty()) return "NO TEXT: " + a.body;
    return (*content->as_array())[0].find("text")->as_string()->str();
  };

  std::string ids;
  for (int i = 0; i < kLayers; ++i) ids += (i ? ",\"r" : "\"r") + std::to_string(i) + "\"";

  std::atomic<bool> readers_done{false};
  std::atomic<int> edits{0};
  std::atomic<int> whole_reads{0};
  std::mutex seen_mutex;
  std::set<int> seen;
  std::vector<std::string> faults;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);

  std::thread writer([&] {
    const std::string sid = open_session();
    for (int k = 1; !readers_done && std::chrono::steady_clock::now() < deadline; ++k) {
      std::string renames;
      for (int i = 0; i < kLayers; ++i)
        renames += (i ? "," : "") + std::string(R"({"node_id":"r)") + std::to_string(i) + R"(","name":"v)" +
                   std::to_string(k) + "\"}";
      const wire::Answer a = post(sid, call_message("rename_nodes", R"({"file_id":"fw","renames":[)" + renames + "]}"));
      if (text_of(a).rfind("Renamed", 0) != 0) {
        std::lock_guard hold(seen_mutex);
        faults.push_back("edit: " + a.body);
        return;
      }
      edits = k;
    }
  });
  std::vector<std::thread> readers;
  for (int r = 0; r < 8; ++r) {
    readers.emplace_back([&, r] {
      const std::string sid = open_session();
      int last = -1;
      for (int n = 0; std::chrono::steady_clock::now() < deadline; ++n) {
        // Enough reads while the file changes: at least 10 each, and three versions seen.
        {
          std::lock_guard hold(seen_mutex);
          if (n >= 10 && seen.size() >= 3) return;
        }
        const bool tree = (n + r) % 2 == 0;
        const std::string body = tree ? call_message("get_tree", R"({"file_id":"fw"})")
                                       : call_message("get_node_info", R"({"file_id":"fw","node_ids":[)" + ids + "]}");
        const std::vector<int> names = names_in(text_of(post(sid, body)));
        std::lock_guard hold(seen_mutex);
        if (names.size() != static_cast<size_t>(kLayers)) {
          faults.push_back("a read showed " + std::to_string(names.size()) + " layers");
          return;
        }
        for (int v : names)
          if (v != names[0]) {
            faults.push_back("a read showed v" + std::to_string(names[0]) + " beside v" + std::to_string(v));
            return;
          }
        if (names[0] < last) faults.push_back("a read went back from v" + std::to_string(last));
        last = names[0];
        seen.insert(names[0]);
        ++whole_reads;
      }
    });
  }
  for (std::thread& t : readers) t.join();
  readers_done = true;
  writer.join();
  server->stop();
  for (const std::string& fault : faults) ADD_FAILURE() << fault;
  EXPECT_GE(seen.size(), 3u);
  EXPECT_GE(whole_reads.load(), 80);
  EXPECT_GT(edits.load(), 0);
}

}  // namespace
