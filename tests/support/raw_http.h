#pragma once
// A small HTTP/1.1 client over a plain TCP connection, for tests that need to see the wire:
// requests that ordinary clients do not send (any method word, pipelining, trickled or
// unfinished requests) and answers exactly as they came (header order and case).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace raw_http {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Response {
  int status = 0;
  Headers headers;  // in the order and case sent
  std::string body;

  // The value of the first header named `name` (ASCII case-insensitive).
  std::optional<std::string> header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
      if (key.size() == name.size() &&
          std::equal(key.begin(), key.end(), name.begin(), [](char a, char b) { return std::tolower(a) == std::tolower(b); }))
        return value;
    }
    return std::nullopt;
  }
};

// The request line, Host, the given headers, and Content-Length when there is a body (or for
// POST), up to the blank line that ends them.
inline std::string request_head(std::string_view method, std::string_view target, const Headers& headers = {},
                                std::optional<size_t> body_length = std::nullopt) {
  std::string out = std::string(method) + " " + std::string(target) + " HTTP/1.1\r\nHost: test\r\n";
  for (const auto& [name, value] : headers) out += name + ": " + value + "\r\n";
  if (body_length || method == "POST") out += "Content-Length: " + std::to_string(body_length.value_or(0)) + "\r\n";
  return out + "\r\n";
}

// The text of one whole request.
inline std::string request_text(std::string_view method, std::string_view target, const Headers& headers = {},
                                std::optional<std::string_view> body = std::nullopt) {
  std::string out = request_head(method, target, headers, body ? std::optional<size_t>(body->size()) : std::nullopt);
  if (body) out += *body;
  return out;
}

// One connection to 127.0.0.1. Every wait for the server gives up after `patience`, so a
// server that never answers fails the test instead of hanging it.
class Connection {
 public:
  // A connection that cannot be made fails every exchange. `from` is the local address it
  // comes from (any 127.x.y.z on Linux), so that a test can play many clients.
  explicit Connection(uint16_t port, std::chrono::milliseconds patience = std::chrono::seconds(30),
                      const char* from = nullptr)
      : patience_(patience) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ >= 0 && from) {
      sockaddr_in local{};
      local.sin_family = AF_INET;
      if (inet_pton(AF_INET, from, &local.sin_addr) != 1 ||
          bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0) {
        close(fd_);
        fd_ = -1;
      }
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ >= 0 && connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~Connection() {
    if (fd_ >= 0) close(fd_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  int fd() const { return fd_; }

  // Sends all of `data`; false when the server closed the connection.
  bool send(std::string_view data) {
    if (fd_ < 0) return false;
    while (!data.empty()) {
      ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }

  // The next answer (its body by Content-Length, none for an answer to HEAD), or none when the
  // connection closes or nothing comes in time.
  std::optional<Response> receive(bool answers_head = false) {
    size_t header_end;
    while ((header_end = pending_.find("\r\n\r\n")) == std::string::npos) {
      if (!fill()) return std::nullopt;
    }
    Response res;
    std::string head = pending_.substr(0, header_end);
    if (head.size() < 12 || head.compare(0, 5, "HTTP/") != 0) return std::nullopt;
    res.status = std::stoi(head.substr(9, 3));
    size_t pos = head.find("\r\n");
    while (pos != std::string::npos) {
      size_t next = head.find("\r\n", pos + 2);
      std::string line = head.substr(pos + 2, next == std::string::npos ? std::string::npos : next - pos - 2);
      size_t colon = line.find(':');
      std::string value = colon == std::string::npos ? std::string() : line.substr(colon + 1);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.erase(0, 1);
      res.headers.emplace_back(line.substr(0, colon), value);
      pos = next;
    }
    size_t length = answers_head ? 0 : std::stoul(res.header("Content-Length").value_or("0"));
    while (pending_.size() < header_end + 4 + length) {
      if (!fill()) return std::nullopt;
    }
    res.body = pending_.substr(header_end + 4, length);
    pending_.erase(0, header_end + 4 + length);
    return res;
  }

  std::optional<Response> exchange(std::string_view request) {
    if (!send(request)) return std::nullopt;
    return receive(request.substr(0, 5) == "HEAD ");
  }

  // Whether the server closes the connection within `wait` (bytes that arrive meanwhile are
  // kept for receive).
  bool closed_within(std::chrono::milliseconds wait) {
    if (fd_ < 0) return true;
    const auto until = std::chrono::steady_clock::now() + wait;
    while (true) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{fd_, POLLIN, 0};
      int ready = poll(&p, 1, static_cast<int>(left.count()));
      if (ready <= 0) continue;
      char chunk[65536];
      ssize_t n = recv(fd_, chunk, sizeof(chunk), 0);
      if (n <= 0) return true;
      pending_.append(chunk, static_cast<size_t>(n));
    }
  }

 private:
  bool fill() {
    if (fd_ < 0) return false;
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(patience_.count())) <= 0) return false;
    char chunk[65536];
    ssize_t n = recv(fd_, chunk, sizeof(chunk), 0);
    if (n <= 0) return false;
    pending_.append(chunk, static_cast<size_t>(n));
    return true;
  }

  int fd_ = -1;
  std::chrono::milliseconds patience_;
  std::string pending_;
};

// One request on a connection of its own.
inline std::optional<Response> fetch(uint16_t port, std::string_view method, std::string_view target,
                                     const Headers& headers = {}, std::optional<std::string_view> body = std::nullopt) {
  Connection c(port);
  return c.exchange(request_text(method, target, headers, body));
}

}  // namespace raw_http
