#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "app/job.h"
#include "app/support.h"
#include "platform/platform.h"
#include "net/http_client.h"

namespace {

// A port that takes connections (the kernel completes them) but never answers.
class SilentPort {
 public:
  SilentPort() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd_, 8) != 0) return;
    socklen_t size = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &size);
    port_ = ntohs(a.sin_port);
  }
  ~SilentPort() {
    if (fd_ >= 0) close(fd_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  bool ok() const { return port_ != 0; }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

// Closing the window while a request hangs on a silent server stops the request and joins
// its thread; without the stop flag this would wait out the ten-minute limit.
TEST(Background, GoingAwayStopsARequestInFlightAndJoinsItsThread) {
  SilentPort port;
  ASSERT_TRUE(port.ok());
  std::mutex mutex;
  std::condition_variable changed;
  bool started = false;
  std::atomic<bool> finished = false;
  std::string error;
  {
    app::Background background;
    background.run([&](const std::atomic<bool>& stop) {
      {
        std::lock_guard lock(mutex);
        started = true;
      }
      changed.notify_all();
      net::HttpRequest request;
      request.url = port.url() + "/api/me";
      request.limit = std::chrono::minutes(10);
      request.cancel = &stop;
      auto answer = net::http_send(request);
      if (!answer) error = answer.error();
      finished = true;
    });
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return started; }));
    EXPECT_EQ(background.running(), 1u);
  }
  EXPECT_TRUE(finished) << "the thread was joined";
  EXPECT_FALSE(error.empty()) << "the stopped request reports an error, not an answer";
}

TEST(Background, FinishedThreadsAreJoinedWhenTheNextStarts) {
  app::Background background;
  std::atomic<int> runs = 0;
  for (int i = 0; i < 50; ++i) background.run([&](const std::atomic<bool>&) { ++runs; });
  std::mutex mutex;
  std::condition_variable changed;
  bool release = false;
  background.run([&](const std::atomic<bool>&) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return release; });
  });
  // Only threads still running are kept: at most the blocked one and a few just finishing.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (background.running() > 1 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  EXPECT_EQ(background.running(), 1u);
  {
    std::lock_guard lock(mutex);
    release = true;
  }
  changed.notify_all();
  EXPECT_EQ(runs, 50);
}

// The sync and presence threads of a session belong to the window: when it goes, they are
// stopped and joined while a request of theirs hangs, and none keeps the hub alive.
TEST(Background, ClosingTheWindowEndsTheSessionThreads) {
  SilentPort port;
  ASSERT_TRUE(port.ok());
  platform::Fake fake;
  auto b = support::normal_app(settings::Settings{}, &fake);
  {
    hub::Locked h = b.h();
    h->me = std::string("u1");
    h->remote = hub::Remote{port.url(), "tok"};
  }
  b.app->start_sync(b.hub);
  EXPECT_EQ(b.app->background.running(), 2u);
  b.app.reset();
  EXPECT_EQ(b.hub.use_count(), 1) << "no thread of the window still holds the hub";
  EXPECT_TRUE(b.h()->stopping);
}

TEST(HttpClientCancel, AFlagAlreadySetSendsNothing) {
  SilentPort port;
  std::atomic<bool> stop = true;
  net::HttpRequest request;
  request.url = port.url();
  request.cancel = &stop;
  auto answer = net::http_send(request);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "The request was cancelled");
}

}  // namespace
