#pragma once
// A small HTTP server on a free local port for the client tests: it records every request
// and answers with whatever the test's handler says.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "hub/http.h"

namespace synctest {

class FakeServer {
 public:
  explicit FakeServer(hub::Handler handler) : handler_(std::move(handler)) {
    auto server = hub::serve_handler("127.0.0.1:0", 4, [this](const hub::Request& r) {
      std::unique_lock lock(mutex_);
      seen_.push_back(r);
      // A held answer waits for `release`; the deadline only keeps a failing test from hanging.
      released_.wait_for(lock, std::chrono::seconds(30), [this] { return !held_; });
      lock.unlock();
      return handler_(r);
    });
    if (!server) throw std::runtime_error(server.error());
    server_ = std::move(server).value();
  }
  // Always the same answer.
  explicit FakeServer(hub::Reply reply) : FakeServer([reply](const hub::Request&) { return reply; }) {}

  ~FakeServer() { release(); }
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  // Answers wait until `release` (or until the server goes): a client's time limit runs out
  // first, without the test sleeping for a fixed time.
  void hold() {
    std::lock_guard lock(mutex_);
    held_ = true;
  }
  void release() {
    {
      std::lock_guard lock(mutex_);
      held_ = false;
    }
    released_.notify_all();
  }

  std::string url() const { return "http://127.0.0.1:" + std::to_string(server_->port()); }
  uint16_t port() const { return server_->port(); }
  void stop() { server_->stop(); }

  std::vector<hub::Request> seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  hub::Handler handler_;
  std::mutex mutex_;
  std::condition_variable released_;
  bool held_ = false;
  std::vector<hub::Request> seen_;
  std::unique_ptr<hub::Server> server_;
};

inline hub::Reply json_reply(uint16_t status, std::string body) {
  return hub::Reply{std::move(body), {}, "application/json", status};
}

// An address where nothing listens: a server's port after it stopped.
inline std::string dead_url() {
  FakeServer s(json_reply(200, "{}"));
  std::string url = s.url();
  s.stop();
  return url;
}

}  // namespace synctest
