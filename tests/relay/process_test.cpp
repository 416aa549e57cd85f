// `tarvo-canvas mcp` as agents run it: a child process with pipes for standard input and
// output, against a desktop hub on a free port named by TARVO_HUB_PORT. No display is needed.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "json/parse.h"
#include "json/print.h"
#include "mcp/catalogue.h"
#include "support/display.h"
#include "support/local_hub.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

json::Value J(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.ok()) << text;
  return v.ok() ? std::move(v).value() : json::Value();
}

// The relay as a child process. Lines go in through one pipe and come out through another;
// every wait for an answer has a deadline.
class RelayChild {
 public:
  explicit RelayChild(uint16_t port) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      if (std::strncmp(*e, "TARVO_", 6) != 0) env.emplace_back(*e);
    }
    env.push_back("TARVO_HUB_PORT=" + std::to_string(port));
    pid_ = display::spawn({TARVO_CANVAS, "mcp"}, env, -1, -1, in[0], out[1]);
    ::close(in[0]);
    ::close(out[1]);
    to_ = in[1];
    from_ = out[0];
    if (pid_ < 0) throw std::runtime_error("spawn");
  }
  ~RelayChild() {
    close_input();
    if (from_ >= 0) ::close(from_);
    if (pid_ > 0) (void)display::wait_for(pid_, std::chrono::seconds(30));
  }

  void send(std::string_view line) {
    std::string text = std::string(line) + "\n";
    ASSERT_EQ(::write(to_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  // The next output line, or none when none came within the deadline or the output ended.
  std::optional<std::string> line(std::chrono::seconds patience = std::chrono::seconds(30)) {
    const auto deadline = Clock::now() + patience;
    while (true) {
      if (size_t nl = buffer_.find('\n'); nl != std::string::npos) {
        std::string out = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return out;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return std::nullopt;
      pollfd p{from_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
      char chunk[4096];
      const ssize_t n = ::read(from_, chunk, sizeof chunk);
      if (n <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }
  // The answer to one request line.
  json::Value ask(std::string_view request) {
    send(request);
    std::optional<std::string> answer = line();
    EXPECT_TRUE(answer) << "no answer to " << request;
    return answer ? J(*answer) : json::Value();
  }
  void close_input() {
    if (to_ >= 0) ::close(to_);
    to_ = -1;
  }
  void signal(int sig) {
    if (pid_ > 0) ::kill(pid_, sig);  // never -1 (every process) once it has been waited for
  }
  // The exit status, waiting up to a deadline; none when it had to be killed.
  std::optional<int> wait() {
    const std::optional<int> status = display::wait_for(pid_, std::chrono::seconds(30));
    pid_ = -1;
    return status;
  }
  // Everything written after the last line taken (the output must have ended).
  std::string rest() {
    std::string all;
    while (auto more = line(std::chrono::seconds(10))) all += *more + "\n";
    return all + buffer_;
  }

 private:
  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
  std::string buffer_;
};

constexpr const char* kInitialize =
    R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-11-25","clientInfo":{"name":"Pipe agent","version":"1"},"capabilities":{}}})";

TEST(RelayProcess, AnswersAgentsOverStandardInputAndOutput) {
  localhub::LocalHub local;
  RelayChild relay(local.port());

  EXPECT_EQ(relay.ask("not json"), J(R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})"));
  EXPECT_EQ(relay.ask("[]"), J(R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request"}})"));
  const json::Value init = relay.ask(kInitialize);
  EXPECT_EQ(*init.find("result")->find("serverInfo")->find("name"), json::Value("tarvo-canvas"));
  relay.send(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
  EXPECT_EQ(relay.ask(R"([{"jsonrpc":"2.0","method":"notifications/progress","params":{}},{"jsonrpc":"2.0","id":"p","method":"ping"}])"),
            J(R"([{"jsonrpc":"2.0","id":"p","result":{}}])"));
  EXPECT_EQ(relay.ask(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})"),
            J(R"({"jsonrpc":"2.0","id":1,"result":{"tools":)" + json::print(json::Value(mcp::tools())) + "}}"));

  const json::Value info = relay.ask(R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"get_basic_info","arguments":{}}})");
  const json::String* text = info.find("result")->find("content")->as_array()->front().find("text")->as_string();
  EXPECT_TRUE(text->starts_with("Acting for: You (agent: Pipe agent)")) << *text;

  const json::Value made = relay.ask(R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"create_artboard","arguments":{"name":"Piped","width":320,"height":200}}})");
  EXPECT_EQ(made.find("result")->find("isError"), nullptr) << json::print(made);
  {
    auto hub = local.hub->lock();
    EXPECT_EQ(hub->mcp_sessions.size(), 1u);
    bool found = false;
    for (const model::File& f : hub->workspace.files)
      for (const model::Node& n : f.nodes) found |= n.name == "Piped";
    EXPECT_TRUE(found);
    auto noted = [&](std::string_view t) {
      return std::any_of(hub->notes.begin(), hub->notes.end(), [&](const hub::Note& n) { return n.second == t; });
    };
    EXPECT_TRUE(noted("Pipe agent started over stdio"));
    EXPECT_TRUE(noted("Pipe agent connected over MCP"));
  }

  // End of input ends the session, and the process.
  relay.close_input();
  EXPECT_EQ(relay.wait(), 0);
  EXPECT_EQ(relay.rest(), "");  // the notification got no line
  EXPECT_TRUE(local.hub->lock()->mcp_sessions.empty());
}

TEST(RelayProcess, ClosesItsSessionWhenAskedToEnd) {
  localhub::LocalHub local;
  RelayChild relay(local.port());
  (void)relay.ask(kInitialize);
  EXPECT_EQ(local.hub->lock()->mcp_sessions.size(), 1u);
  relay.signal(SIGTERM);
  EXPECT_EQ(relay.wait(), 0);
  EXPECT_TRUE(local.hub->lock()->mcp_sessions.empty());
}

}  // namespace
