#pragma once
// The hub's HTTP face: the request and reply every route handler sees, and the server that
// carries them. Handlers never see the HTTP library's own types.
#include <chrono>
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
// The body limit of the routes that carry a few fields (sign-in, reset, invitations, OAuth):
// ample for what they carry, small enough that no body costs much to read.
inline constexpr size_t kSmallBody = 64 * 1024;

// One received request.
struct Request {
  std::string method;            // as sent, e.g. "GET"
  std::string url;               // the request target as sent: path and query, undecoded
  std::vector<Header> headers;   // names with the case they were sent in
  std::string body;              // at most kMaxBody bytes
  bool cut = false;              // the body was longer and is cut at kMaxBody
  std::string peer{};            // the client's network address as the socket sees it; "" when unknown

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
// Bytes that someone else keeps (a kept text), sent after a reply's own body without a copy.
struct SharedBytes {
  std::shared_ptr<const void> owner;  // keeps `bytes` alive
  std::string_view bytes;

  static SharedBytes own(std::string text);
};

// An open regular file, sent after a reply's body and read from disk as the client takes it,
// so that a large download never sits in memory. The descriptor closes with the last owner.
struct FileBytes {
  int fd = -1;
  uint64_t size = 0;

  FileBytes(int fd, uint64_t size) : fd(fd), size(size) {}
  ~FileBytes();
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;
};

struct Reply {
  std::string body;
  std::vector<Header> headers;   // extra headers, sent after Content-Type
  std::string content_type;
  uint16_t status = 200;
  // More of the body, sent after `body` as it is.
  std::vector<SharedBytes> more{};
  // The rest of the body, after `more`: a file's bytes (none: nothing more).
  std::shared_ptr<const FileBytes> file{};

  // The whole body: `body`, then `more`, then the file's bytes.
  std::string text() const;
  size_t size() const;

  // {"error": message} as compact JSON.
  static Reply err(uint16_t status, std::string_view message);
  // The value as compact JSON.
  static Reply json(uint16_t status, const json::Value& value);
  // JSON printed already.
  static Reply json_text(uint16_t status, std::string text);
  // A 200 answer with a copy of the bytes, cacheable for a day.
  static Reply asset(std::string_view bytes, std::string_view content_type);
};

using Handler = std::function<Reply(const Request&)>;
// Answers the requests that cost next to nothing and touch no shared state (none for every
// other request). It runs on the connection's I/O thread, so its answers never queue behind
// busy workers; it must never block.
using QuickHandler = std::function<std::optional<Reply>(const Request&)>;

// Answers shorter than this are sent as they are, even to clients that take gzip.
inline constexpr size_t kMinCompressed = 1024;
// Whether the request's Accept-Encoding headers take gzip ("gzip" or "*" with a weight above 0).
bool accepts_gzip(const Request& request);

// The body limit of one request.
struct BodyLimit {
  size_t bytes = kMaxBody;
  // Beyond `bytes` the body is read on, cut and handed on with `cut` set; otherwise it is
  // answered 413 {"error":"Request body too large"} without the handler (at once when its
  // announced length is beyond), and the connection closes. A limit under kMaxBody is strict.
  bool cut = true;
  // Its sender is checked (`ServerLimits::sender`) before any of the body is read; a body
  // announced beyond `bytes` is then answered 413 unread, also where the limit cuts. A body
  // that came in whole with the headers was read already and goes straight to the handler, so
  // the handler checks its sender as well.
  bool guarded = false;

  BodyLimit(size_t bytes = kMaxBody) : bytes(bytes), cut(bytes >= kMaxBody) {}
  BodyLimit(size_t bytes, bool cut, bool guarded) : bytes(bytes), cut(cut && bytes >= kMaxBody), guarded(guarded) {}
};

// What one connection may cost before the server gives up on it. A connection that misses a
// deadline is closed without an answer; one beyond a cap is closed as soon as it is accepted.
struct ServerLimits {
  // Open connections in all; lowered at start to what the open-file limit leaves room for.
  size_t connections = 10000;
  // Open connections from one peer address: well under `connections`, so that a few addresses
  // cannot take every place.
  size_t per_peer = 256;
  // Peer addresses not held to `per_peer`: a trusted proxy's, whose one address carries every
  // client's connections (the proxy holds each client to its share itself).
  std::vector<std::string> unlimited_peers{};
  std::chrono::milliseconds headers{10000};    // from a request's first byte to its last header
  std::chrono::milliseconds request{30000};    // from a request's first byte to its last body byte
  std::chrono::milliseconds idle{5000};        // waiting for the next request of a connection
  std::chrono::milliseconds reply{30000};      // for the client to take the next part of the answer
  // The body limit of a request, given its method, target and headers (body still empty); none
  // means kMaxBody, cut, for every request.
  std::function<BodyLimit(const Request&)> body{};
  // For a request whose body limit is guarded: asked on a request worker with its headers
  // (body still empty) before any of the body is read. An answer (401 for a stranger) is sent
  // at once, the body left unread, and the connection closes; none lets the body be read.
  std::function<std::optional<Reply>(const Request&)> sender{};
  // The bytes of request bodies being read or waiting for their answer, over all connections.
  // A body that would take them beyond this is answered 503 at once, unread, so that senders
  // together cannot make the server hold more than this of what they send.
  size_t body_bytes = 256 * 1024 * 1024;
  // The bytes of answers not yet taken by their clients, over all connections. Beyond it, the
  // connections whose clients have taken nothing for a while are cut, longest stalled first.
  size_t reply_bytes = 256 * 1024 * 1024;
};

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
  // The connections open right now.
  size_t connections() const;
  // The most connections open at once: ServerLimits::connections, or fewer when the open-file
  // limit at start leaves room for fewer.
  size_t connection_cap() const;
  // Stops accepting, ends open connections and waits for every thread.
  void stop();
  // Lets the server run until the process ends; it is stopped when the process exits.
  static void keep(std::unique_ptr<Server> server);

 private:
  std::unique_ptr<Impl> impl_;
};

// Starts an HTTP/1.1 server on `address` ("host:port" or "[v6-host]:port"; port 0 picks a
// free one) that answers every request with `handler`. Connections are served by a few I/O
// threads; at most `workers` handler calls run at once (0 counts as 1), each on a worker
// thread of its own, so idle or slow connections never hold a worker; calls stepped aside
// (`StepAside`) do not count. The requests of one connection are answered in the order they
// came. A request that `quick` answers is answered without a worker. The error is the resolver's or the system's text when the address cannot
// be resolved or bound.
util::Result<std::unique_ptr<Server>> serve_handler(std::string_view address, size_t workers,
                                                    Handler handler, const ServerLimits& limits = {},
                                                    QuickHandler quick = {});

class Workers;

// While it lives, the calling handler call waits for something other than the processor (its
// change reaching the disk) and holds no worker's place: meanwhile the next request runs, on a
// thread of its own when no worker is free. Make one only where the wait really blocks: giving
// the place up and taking it back takes the pool's lock twice and may wake or make a thread,
// which costs a request that waits for nothing more than its own work. Outside a worker it does
// nothing.
class StepAside {
 public:
  StepAside();
  ~StepAside();
  StepAside(const StepAside&) = delete;
  StepAside& operator=(const StepAside&) = delete;

 private:
  Workers* workers_;
};

// Runs `wait`, a wait that blocks, with the worker's place stepped aside (`StepAside`).
bool wait_aside(const std::function<bool()>& wait);

}  // namespace hub
