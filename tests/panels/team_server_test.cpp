// A field edit in the inspector reaches a real team server (the tarvo-server program) through
// the window's sync thread, another member sees it, and it comes back in the window's next
// sync unchanged.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "json/parse.h"
#include "json/print.h"
#include "model/read.h"
#include "model/write.h"
#include "panel.h"
#include "server/process.h"
#include "support/raw_http.h"

namespace {

namespace fs = std::filesystem;
using panel::Panel;

constexpr const char* kAnnKey = "key-ann-0123456789abcdef";
constexpr const char* kCleoKey = "key-cleo-0123456789abcde";

template <class F>
bool eventually(F done, std::chrono::seconds limit = std::chrono::seconds(30)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

// Cleo's view of F1, as her own sync brings it.
std::optional<model::File> seen_by_cleo(uint16_t port) {
  auto r = raw_http::fetch(port, "POST", "/api/sync",
                           {{"Authorization", std::string("Bearer ") + kCleoKey}, {"Content-Type", "application/json"}},
                           std::string_view(R"({"ops":[]})"));
  if (!r || r->status != 200) return std::nullopt;
  auto v = json::parse(r->body);
  if (!v || !v->find("view")) return std::nullopt;
  auto ws = model::read_workspace_value(json::Value(*v->find("view")));
  if (!ws) return std::nullopt;
  const model::File* f = ws->file("F1");
  return f ? std::optional<model::File>(*f) : std::nullopt;
}

TEST(TeamServer, AFieldEditReachesAnotherMemberAndComesBack) {
  const fs::path dir = fs::temp_directory_path() / ("tc-panel-sync-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  model::Workspace ws = panel::studio();
  ws.users[0].token = kAnnKey;
  ws.users[2].token = kCleoKey;
  const fs::path data = dir / "workspace.json";
  std::ofstream(data) << json::print(model::write_workspace_value(ws));
  fs::permissions(data, fs::perms::owner_read | fs::perms::owner_write);

  proc::Process server({"--data", data.string(), "--listen", "127.0.0.1:0"});
  const uint16_t port = static_cast<uint16_t>(server.port());
  {
    Panel p(model::Workspace{});
    {
      hub::Locked h = p.h();
      h->remote = hub::Remote{"http://127.0.0.1:" + std::to_string(port), kAnnKey};
      h->outbox.clear();
    }
    p.app().start_sync(p.shared());
    ASSERT_TRUE(eventually([&] {
      hub::Locked h = p.h();
      return h->status.starts_with("Online") && h->workspace.file("F1") != nullptr;
    })) << "the first exchange";
    {
      hub::Locked h = p.h();
      h->open_file = "F1";
    }
    p.frames(2);
    p.select({"box"});
    p.type_number("H", "75");
    EXPECT_EQ(p.node("box").h, 75.0f);
    std::optional<model::File> cleo;
    ASSERT_TRUE(eventually([&] {
      cleo = seen_by_cleo(port);
      return cleo && cleo->node("box") && cleo->node("box")->h == 75.0f;
    })) << "Cleo sees the new height";
    ASSERT_TRUE(eventually([&] { return p.outbox() == 0; })) << "nothing left to send";
    // The window's next exchanges bring the server's view of the file back; the edit stays.
    EXPECT_TRUE(eventually([&] {
      p.show();
      hub::Locked h = p.h();
      const model::File* f = h->workspace.file("F1");
      return f && f->version == cleo->version && f->node("box") && f->node("box")->h == 75.0f;
    }));
    EXPECT_EQ(p.undo_steps(), 1u);
  }
  server.signal(SIGTERM);
  EXPECT_EQ(server.wait(), 0);
  fs::remove_all(dir);
}

}  // namespace
