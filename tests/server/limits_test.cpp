// What a running team server takes from the system and from one address: connections fit under
// its open-file limit, and a trusted proxy's address is not held to the per-address cap.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "process.h"
#include "support/raw_http.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Lets this test process hold `n` open files; false when the system allows fewer.
bool allow_descriptors(rlim_t n) {
  rlimit lim{};
  if (getrlimit(RLIMIT_NOFILE, &lim) != 0) return false;
  if (lim.rlim_cur >= n) return true;
  if (lim.rlim_max != RLIM_INFINITY && lim.rlim_max < n) return false;
  lim.rlim_cur = n;
  return setrlimit(RLIMIT_NOFILE, &lim) == 0;
}

class Limits : public testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("tarvo-limits-" + std::to_string(::getpid()) + "-" +
                                       testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override {
    server.reset();
    fs::remove_all(dir);
  }

  // Starts tarvo-server with `options`, under `prlimit --nofile=N:N` when `files` is given.
  void launch(std::vector<std::string> options, std::optional<int> files = std::nullopt) {
    std::vector<std::string> args = {"--data", (dir / "ws.json").string(), "--listen", "127.0.0.1:0"};
    args.insert(args.end(), options.begin(), options.end());
    proc::Io io;
    io.merge_errors = true;
    if (files) {
      args.insert(args.begin(), {"--nofile=" + std::to_string(*files) + ":" + std::to_string(*files), proc::server_path()});
      io.program = "/usr/bin/prlimit";
    }
    server = std::make_unique<proc::Process>(args, io);
    port = static_cast<uint16_t>(server->port());
  }

  // Whether /health answers on a new connection from `from`.
  bool healthy(const char* from) {
    raw_http::Connection c(port, 10s, from);
    auto r = c.exchange(raw_http::request_text("GET", "/health"));
    return r && r->status == 200;
  }

  fs::path dir;
  std::unique_ptr<proc::Process> server;
  uint16_t port = 0;
};

// Under an open-file limit of 1,024 the server takes fewer connections than its usual cap, says
// so as it starts, and keeps room for newcomers: with 1,100 slow connections from five addresses
// held open, a sixth address is still answered every time.
TEST_F(Limits, ConnectionsFitUnderTheOpenFileLimit) {
  if (!fs::exists("/usr/bin/prlimit")) GTEST_SKIP() << "no prlimit";
  if (!allow_descriptors(1500)) GTEST_SKIP() << "the system allows too few open files";
  launch({}, 1024);
  bool told = false;
  for (auto l = server->line(5s); l && !told; l = server->line(2s))
    told = l->find("open-file limit of 1024 leaves room for") != std::string::npos;
  EXPECT_TRUE(told);

  std::vector<std::unique_ptr<raw_http::Connection>> slow;
  for (int i = 0; i < 1100; ++i) {
    const std::string from = "127.0.0." + std::to_string(11 + i % 5);
    slow.push_back(std::make_unique<raw_http::Connection>(port, 10s, from.c_str()));
    (void)slow.back()->send("GET /health HTTP/1.1\r\nHost: slow\r\n");
  }
  int answered = 0;
  for (int i = 0; i < 5; ++i) answered += healthy("127.0.0.16");
  EXPECT_EQ(answered, 5);
}

// A trusted proxy carries every client's connections from its one address: with --trusted-proxy
// the loopback address of a proxy on the same host takes more than the per-address cap, while
// any other address is still held to it.
TEST_F(Limits, TheTrustedProxyIsNotHeldToThePerAddressCap) {
  if (!allow_descriptors(1500)) GTEST_SKIP() << "the system allows too few open files";
  launch({"--trusted-proxy"});
  std::vector<std::unique_ptr<raw_http::Connection>> proxy, other;
  for (int i = 0; i < 300; ++i) proxy.push_back(std::make_unique<raw_http::Connection>(port, 10s, "127.0.0.1"));
  for (int i = 0; i < 256; ++i) other.push_back(std::make_unique<raw_http::Connection>(port, 10s, "127.0.0.2"));
  auto last = proxy.back()->exchange(raw_http::request_text("GET", "/health"));
  ASSERT_TRUE(last);
  EXPECT_EQ(last->status, 200);
  raw_http::Connection over(port, 10s, "127.0.0.2");
  EXPECT_TRUE(over.closed_within(10000ms));
  // Given by address, only that address is the proxy's.
  proxy.clear();
  other.clear();
  server.reset();
  launch({"--trusted-proxy=127.0.0.3"});
  for (int i = 0; i < 300; ++i) proxy.push_back(std::make_unique<raw_http::Connection>(port, 10s, "127.0.0.3"));
  last = proxy.back()->exchange(raw_http::request_text("GET", "/health"));
  ASSERT_TRUE(last);
  EXPECT_EQ(last->status, 200);
  for (int i = 0; i < 256; ++i) other.push_back(std::make_unique<raw_http::Connection>(port, 10s, "127.0.0.1"));
  raw_http::Connection capped(port, 10s, "127.0.0.1");
  EXPECT_TRUE(capped.closed_within(10000ms));
}

}  // namespace
