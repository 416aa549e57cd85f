#pragma once
// A real team server (the tarvo-server program) on a fresh data file, for tests in which a
// window's sync thread talks to it and another member of the team looks through their own sync.
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "hub/hub.h"
#include "json/parse.h"
#include "json/print.h"
#include "model/read.h"
#include "model/write.h"
#include "server/process.h"
#include "support/raw_http.h"

namespace team_server {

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

class Server {
 public:
  // Starts the server on `ws`, written to a private data file in a folder named after `name`.
  Server(const model::Workspace& ws, const std::string& name)
      : dir_(std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()))) {
    namespace fs = std::filesystem;
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    const fs::path data = dir_ / "workspace.json";
    std::ofstream(data) << json::print(model::write_workspace_value(ws));
    fs::permissions(data, fs::perms::owner_read | fs::perms::owner_write);
    start();
  }
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;
  ~Server() {
    if (process_->running()) {
      process_->signal(SIGKILL);
      process_->wait();
    }
    std::filesystem::remove_all(dir_);
  }

  uint16_t port() const { return port_; }
  std::string address() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // The workspace as the member holding personal key `key` sees it, from a sync of their own.
  std::optional<model::Workspace> seen_by(const std::string& key) const {
    auto r = raw_http::fetch(port_, "POST", "/api/sync",
                             {{"Authorization", "Bearer " + key}, {"Content-Type", "application/json"}},
                             std::string_view(R"({"ops":[]})"));
    if (!r || r->status != 200) return std::nullopt;
    auto v = json::parse(r->body);
    if (!v || !v->find("view")) return std::nullopt;
    auto ws = model::read_workspace_value(json::Value(*v->find("view")));
    if (!ws) return std::nullopt;
    return std::move(*ws);
  }

  // Signs a test window in as the member holding `key`, starts its sync thread and waits for
  // the first exchange to bring file `file`. The window is a canvas or panel test harness.
  template <class Window>
  bool sign_in(Window& w, const std::string& key, const std::string& file) const {
    {
      hub::Locked h = w.h();
      h->remote = hub::Remote{address(), key};
      h->outbox.clear();
    }
    w.app().start_sync(w.shared());
    return eventually([&] {
      hub::Locked h = w.h();
      return h->status.starts_with("Online") && h->workspace.file(file) != nullptr;
    });
  }

  // Asks the server to stop as an operator would; its exit status.
  std::optional<int> stop() {
    process_->signal(SIGTERM);
    return process_->wait();
  }

  // Ends the server at once, as a crash would, and starts it again on the same data file: what
  // it serves then is what its journal kept. It listens on a new port.
  void restart() {
    process_->signal(SIGKILL);
    process_->wait();
    start();
  }

 private:
  void start() {
    const std::filesystem::path data = dir_ / "workspace.json";
    process_.emplace(std::vector<std::string>{"--data", data.string(), "--listen", "127.0.0.1:0"});
    port_ = static_cast<uint16_t>(process_->port());
  }

  std::filesystem::path dir_;
  std::optional<proc::Process> process_;
  uint16_t port_ = 0;
};

}  // namespace team_server
