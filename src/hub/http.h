#pragma once
// The hub's HTTP face: the request and reply every route handler sees, and the server that
// carries them. Handlers never see the HTTP library's own types.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/value.h"
#include "util/result.h"

namespace hub {

using Header = std::pair<std::string, std::string>;

// The most of a request body that is kept; the rest is read and thrown away.
inline constexpr size_t kMaxBody = 8 * 1024 * 1024;

// One received request.
struct Request {
  std::string method;            // as sent, e.g. "GET"
  std::string url;               // the request target as sent: path and query, undecoded
  std::vector<Header> headers;   // names with the case they were sent in
  std::string body;              // at most kMaxBody bytes
  bool cut = false;              // the body was longer and is cut at kMaxBody

  // The decoded value of the first query parameter named `name` ("+" is a space, %XX a
  // byte, invalid UTF-8 becomes U+FFFD); none when the URL has no such parameter.
  std::optional<std::string> query(std::string_view name) const;
  // The token of the first Authorization header when it starts with exactly "Bearer ",
  // trimmed; none otherwise. It may be empty.
  std::optional<std::string> bearer() const;
  // The value of the first header named `name` (ASCII case-insensitive).
  std::optional<std::string> header(std::string_view name) const;
};

// One answer.
struct Reply {
  std::string body;
  std::vector<Header> headers;   // extra headers, sent after Content-Type
  std::string content_type;
  uint16_t status = 200;

  // {"error": message} as compact JSON.
  static Reply err(uint16_t status, std::string_view message);
  // The value as compact JSON.
  static Reply json(uint16_t status, const json::Value& value);
  // A 200 answer with a copy of the bytes, cacheable for a day.
  static Reply asset(std::string_view bytes, std::string_view content_type);
};

using Handler = std::function<Reply(const Request&)>;

// A running HTTP server. Destroying the handle stops the server and waits for its threads;
// a program that serves until it ends hands the handle to `keep`:
//   auto server = hub::serve_handler(address, workers, [hub](const Request& r) { return route(hub, r); });
//   if (!server) return std::move(server).take_error();
//   hub::Server::keep(std::move(server).value());
class Server {
 public:
  struct Impl;
  explicit Server(std::unique_ptr<Impl> impl);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // The port the server listens on (the one the system chose when 0 was asked for).
  uint16_t port() const;
  // Stops accepting, ends open connections and waits for every thread.
  void stop();
  // Lets the server run until the process ends.
  static void keep(std::unique_ptr<Server> server);

 private:
  std::unique_ptr<Impl> impl_;
};

// Starts an HTTP/1.1 server on `address` ("host:port" or "[v6-host]:port"; port 0 picks a
// free one) that answers every request with `handler`. At most `workers` handler calls run at
// once (0 counts as 1); idle keep-alive connections do not hold a worker. The error is the
// resolver's or the system's text when the address cannot be resolved or bound.
util::Result<std::unique_ptr<Server>> serve_handler(std::string_view address, size_t workers,
                                                    Handler handler);

}  // namespace hub
