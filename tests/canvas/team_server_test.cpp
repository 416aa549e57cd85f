// An edit made on the canvas reaches a real team server (the tarvo-server program) through
// the window's sync thread, and another member of the team sees it in their own sync.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "canvas/editor.h"
#include "json/parse.h"
#include "json/print.h"
#include "model/read.h"
#include "model/write.h"
#include "server/process.h"
#include "support/raw_http.h"

namespace {

namespace fs = std::filesystem;
using editor::Editor;
using editor::node;
using model::NodeKind;

constexpr const char* kAnnKey = "key-ann-0123456789abcdef";
constexpr const char* kCleoKey = "key-cleo-0123456789abcde";

// Waits until `done` holds, for at most `limit`.
template <class F>
bool eventually(F done, std::chrono::seconds limit = std::chrono::seconds(30)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

// Cleo's view of node `id` of F1, as her own sync brings it.
std::optional<model::Node> seen_by_cleo(uint16_t port, const std::string& id) {
  auto r = raw_http::fetch(port, "POST", "/api/sync",
                           {{"Authorization", std::string("Bearer ") + kCleoKey}, {"Content-Type", "application/json"}},
                           std::string_view(R"({"ops":[]})"));
  if (!r || r->status != 200) return std::nullopt;
  auto v = json::parse(r->body);
  if (!v || !v->find("view")) return std::nullopt;
  auto ws = model::read_workspace_value(json::Value(*v->find("view")));
  if (!ws) return std::nullopt;
  const model::File* f = ws->file("F1");
  const model::Node* n = f ? f->node(id) : nullptr;
  return n ? std::optional<model::Node>(*n) : std::nullopt;
}

TEST(TeamServer, ACanvasMoveReachesAnotherMember) {
  const fs::path dir = fs::temp_directory_path() / ("tc-canvas-sync-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  model::Workspace ws = editor::team({node("box", NodeKind::Rect, {}, 20, 0, 100, 50)});
  ws.users[0].token = kAnnKey;
  ws.users[2].token = kCleoKey;
  const fs::path data = dir / "workspace.json";
  std::ofstream(data) << json::print(model::write_workspace_value(ws));
  fs::permissions(data, fs::perms::owner_read | fs::perms::owner_write);

  proc::Process server({"--data", data.string(), "--listen", "127.0.0.1:0"});
  const uint16_t port = static_cast<uint16_t>(server.port());
  {
    // The window starts empty and signed in; the sync thread brings Ann's view.
    Editor e(model::Workspace{});
    {
      hub::Locked h = e.h();
      h->remote = hub::Remote{"http://127.0.0.1:" + std::to_string(port), kAnnKey};
      h->outbox.clear();
    }
    e.app().start_sync(e.shared());
    ASSERT_TRUE(eventually([&] {
      hub::Locked h = e.h();
      return h->status.starts_with("Online") && h->workspace.file("F1") != nullptr;
    })) << "the first exchange";
    {
      hub::Locked h = e.h();
      h->open_file = "F1";
    }
    e.frames(2);  // the window opens the file and fits its page
    e.drag(e.at(50, 20), e.at(80, 60));
    EXPECT_EQ(e.node("box").x, 50.0f);
    EXPECT_EQ(e.app().history.undo.size(), 1u);
    ASSERT_TRUE(eventually([&] {
      auto n = seen_by_cleo(port, "box");
      return n && n->x == 50.0f && n->y == 40.0f;
    })) << "Cleo sees the move";
    ASSERT_TRUE(eventually([&] { return e.outbox() == 0; })) << "nothing left to send";
  }
  server.signal(SIGTERM);
  EXPECT_EQ(server.wait(), 0);
  fs::remove_all(dir);
}

}  // namespace
