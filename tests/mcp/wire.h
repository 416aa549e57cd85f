#pragma once
// One request on a fresh connection with every header under the test's control (a request
// without Host, a Host of any form), answered as it came.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "support/raw_http.h"

namespace wire {

using Answer = raw_http::Response;

// `headers` are sent as given, in order; Content-Length and Connection: close are added.
inline Answer send(uint16_t port, const std::string& method, const std::string& path,
                   const std::vector<std::pair<std::string, std::string>>& headers, const std::string& body = "") {
  std::string out = method + " " + path + " HTTP/1.1\r\n";
  for (const auto& [k, v] : headers) out += k + ": " + v + "\r\n";
  out += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
  out += body;
  raw_http::Connection c(port);
  // The server may answer and close before it has read a huge body; the answer still counts.
  (void)c.send(out);
  std::optional<Answer> a = c.receive(method == "HEAD");
  if (!a) throw std::runtime_error("no answer to " + method + " " + path);
  return *std::move(a);
}

}  // namespace wire
