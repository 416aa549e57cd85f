#pragma once
// The one HTTP client of the program: sign-in, the session check, the sync threads and the
// stdio relay all send their requests through `HttpClient` or `http_send`. Every request has
// a limit on the whole exchange (connecting, sending and receiving) and never raises
// signals, so it is safe on any thread once `http_init` has run.
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/result.h"

namespace net {

// The limit on one exchange with a team server.
inline constexpr std::chrono::milliseconds kHttpLimit{8000};

// Sets up the HTTP library. Call it once before any thread starts; later calls do nothing.
void http_init();

struct HttpRequest {
  std::string method = "GET";   // "GET", "POST", "DELETE", ...
  std::string url;              // http:// or https:// only
  // Sent as "Authorization: Bearer {token}" when it has a value.
  std::optional<std::string> bearer;
  // Extra headers, in order.
  std::vector<std::pair<std::string, std::string>> headers;
  // The body and its type; a POST without a body sends an empty one.
  std::optional<std::string> body;
  std::string content_type = "application/json";
  std::chrono::milliseconds limit = kHttpLimit;
  // When set and it turns true, the exchange stops soon after with an error: a closing
  // window must not wait out a slow server.
  const std::atomic<bool>* cancel = nullptr;
};

struct HttpResponse {
  long status = 0;
  // The headers of the final answer, in order, with the case they were sent in.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;  // decoded when it came compressed

  bool success() const { return status >= 200 && status < 300; }
  // The value of the first header named `name` (ASCII case-insensitive).
  std::optional<std::string> header(std::string_view name) const;
};

// One thread's HTTP client: it keeps its connections open between requests (keep-alive), so
// a thread that talks to the same server again and again connects once. Not for sharing
// between threads; each thread that sends keeps its own.
class HttpClient {
 public:
  HttpClient();
  ~HttpClient();
  HttpClient(HttpClient&&) noexcept;
  HttpClient& operator=(HttpClient&&) noexcept;
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Sends the request and waits for the whole answer, whatever its status. The error is the
  // transport's text: no connection, a name that does not resolve, the time limit, an
  // address that is not http or https.
  util::Result<HttpResponse> send(const HttpRequest& request);

 private:
  struct Handle;
  std::unique_ptr<Handle> handle_;
};

// One request on a connection of its own, as `HttpClient::send` answers it.
util::Result<HttpResponse> http_send(const HttpRequest& request);

// Every trailing "/" removed from a base address.
std::string_view strip_trailing_slashes(std::string_view base);

}  // namespace net
