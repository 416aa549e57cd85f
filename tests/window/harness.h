#pragma once
// What the window tests that run the real program against a real team server share: waiting for
// a condition under a deadline, a free port, reading a file, and JSON requests to the server.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "json/parse.h"
#include "json/print.h"
#include "ops/json.h"
#include "ops/op.h"
#include "support/raw_http.h"

namespace harness {

// Waits for `done`, looking again every `step`; false when `limit` passes first. The limit only
// matters when something is wrong, so it is generous for a loaded machine.
inline bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(90),
                       std::chrono::milliseconds step = std::chrono::milliseconds(50)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(step);
  }
  return true;
}

// A port that nothing listens on right now (the kernel's pick for a socket bound to port 0).
inline uint16_t free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  ::close(fd);
  return ntohs(a.sin_port);
}

inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::string text_of(const json::Value& v, const char* key) {
  const json::Value* f = v.find(key);
  return f && f->as_string() ? *f->as_string() : "";
}

// One JSON POST to the team server; the answer's body, parsed (null when it is not JSON).
inline json::Value call(uint16_t port, const std::string& path, const json::Value& body, const std::string& token = "") {
  raw_http::Headers headers = {{"Content-Type", "application/json"}};
  if (!token.empty()) headers.push_back({"Authorization", "Bearer " + token});
  const std::string text = json::print(body);
  std::optional<raw_http::Response> r = raw_http::fetch(port, "POST", path, headers, std::string_view(text));
  if (!r) return json::Value();
  auto v = json::parse(r->body);
  return v ? std::move(v).value() : json::Value();
}

// Sends operations through the team server's sync endpoint as the session of `token`.
inline json::Value sync_ops(uint16_t port, const std::string& token, const std::vector<ops::Op>& list) {
  json::Value body;
  json::Array arr;
  for (const ops::Op& op : list) arr.push_back(ops::write_op_value(op));
  body["ops"] = json::Value(std::move(arr));
  return call(port, "/api/sync", body, token);
}

}  // namespace harness
