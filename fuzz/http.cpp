// Random bytes as what a client sends on one connection to the hub's HTTP server: one or
// more requests, pipelined, cut short, chunked, with odd methods, targets and headers. A
// server on a loopback port runs for the whole fuzzing run; each input goes over a fresh
// connection that is half-closed after the last byte, and everything the server answers is
// read until it closes. The handler checks what the server hands it and answers with a reply
// built from the request (its status, type and headers), so the answer writer meets odd
// values too. Besides crashes, leaks and hangs it checks that the server only ever answers
// with HTTP/1.1 status lines and always closes a connection whose client has stopped sending.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "hub/http.h"

namespace {

[[noreturn]] void broken(const char* what, const std::string& detail) {
  std::fprintf(stderr, "%s\n%s\n", what, detail.c_str());
  std::abort();
}

hub::Reply echo(const hub::Request& r) {
  if (r.method.empty()) broken("a request without a method", r.url);
  if (r.body.size() > hub::kMaxBody || (r.cut && r.body.size() != hub::kMaxBody)) broken("a body beyond its limit", r.url);
  hub::Reply reply;
  reply.status = 200;
  if (auto s = r.header("X-Status")) {
    unsigned status = 0;
    std::from_chars(s->data(), s->data() + s->size(), status);
    reply.status = static_cast<uint16_t>(status);
  }
  reply.content_type = r.header("X-Type").value_or("application/json");
  // Headers the client names are answered back, whatever their names and values.
  for (const auto& [name, value] : r.headers) {
    if (name.starts_with("X-Echo-") || name.starts_with("x-echo-")) reply.headers.emplace_back(name.substr(7), value);
  }
  reply.body = r.body;
  reply.body += r.query("q").value_or("");
  reply.body += r.bearer().value_or("");
  if (hub::accepts_gzip(r)) reply.body.append(2048, 'z');  // long enough to be compressed
  return reply;
}

hub::Server& server() {
  static const std::unique_ptr<hub::Server> s = [] {
    hub::ServerLimits limits;
    limits.headers = limits.request = limits.reply = std::chrono::seconds(3);
    limits.idle = std::chrono::seconds(1);
    auto started = hub::serve_handler("127.0.0.1:0", 2, echo, limits);
    if (!started) broken("the server does not start", started.error());
    return std::move(started).value();
  }();
  return *s;
}

// Sends everything, half-closes, and gives back all the server wrote until it closed.
std::string exchange(std::string_view bytes) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) broken("no socket", std::to_string(errno));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(server().port());
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    // libFuzzer's timer signal can cut the wait short; the connection is still being made.
    if (errno != EINTR) broken("no connection", std::to_string(errno));
    pollfd p{fd, POLLOUT, 0};
    while (::poll(&p, 1, 100) <= 0) {
      if (std::chrono::steady_clock::now() > deadline) broken("no connection in time", "");
    }
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0)
      broken("no connection", std::to_string(error));
  }

  std::string received;
  size_t sent = 0;
  bool writing = true;
  if (bytes.empty()) {
    ::shutdown(fd, SHUT_WR);
    writing = false;
  }
  while (true) {
    if (std::chrono::steady_clock::now() > deadline) broken("the server neither answered nor closed", received);
    pollfd p{fd, static_cast<short>(POLLIN | (writing ? POLLOUT : 0)), 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    if (writing && (p.revents & (POLLOUT | POLLERR | POLLHUP))) {
      const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) sent += static_cast<size_t>(n);
      // A server that has stopped reading (a refused request) takes nothing more.
      if (n < 0 && errno != EAGAIN && errno != EINTR) writing = false;
      if (sent == bytes.size()) writing = false;
      if (!writing) ::shutdown(fd, SHUT_WR);
    }
    if (p.revents & (POLLIN | POLLERR | POLLHUP)) {
      char chunk[16384];
      const ssize_t n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
      if (n == 0) break;
      if (n < 0 && errno != EAGAIN && errno != EINTR) break;  // reset: what came is what there is
      if (n > 0) received.append(chunk, static_cast<size_t>(n));
    }
  }
  ::close(fd);
  // The server is done with the connection once it is gone from its count; waiting for that
  // keeps what it freed within this input, so leak checks see a balanced run.
  while (server().connections() != 0) {
    if (std::chrono::steady_clock::now() > deadline) broken("the server keeps a closed connection", received);
    std::this_thread::yield();
  }
  return received;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string answer = exchange(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!answer.empty() && !answer.starts_with("HTTP/1.1 ")) broken("an answer that is not HTTP/1.1", answer.substr(0, 200));
  return 0;
}
