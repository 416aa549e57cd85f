#pragma once
// The stdio MCP server for agents that start a command instead of calling a URL
// (`tarvo-canvas mcp`): JSON-RPC messages one per line on standard input, the handshake, pings
// and the tool list answered here, everything else forwarded to the running desktop app's
// /mcp, one reply line per request on standard output. It keeps no design data, only the
// endpoint's session id, the negotiated version, the agent's client information and a
// short-lived copy of the app's configuration document. One thread, one message at a time.
#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "json/value.h"
#include "net/http_client.h"

namespace relay {

// The most one forwarded request may take.
inline constexpr std::chrono::milliseconds kRelayLimit{5000};
// How long a fetched configuration document is used before it is fetched again.
inline constexpr std::chrono::seconds kConfigLife{5};

// What one exchange with the endpoint gave.
struct Relayed {
  enum class Kind : uint8_t {
    Reply,   // a JSON value read from the answer
    Down,    // no connection could be made: the app is not running
    Empty,   // the answer's body was empty or only white space
    Failed,  // any other failure, with its message
  };
  Kind kind = Kind::Empty;
  json::Value value;    // Reply
  std::string message;  // Failed

  bool operator==(const Relayed&) const = default;
};

using Clock = std::chrono::steady_clock;

class Relay {
 public:
  // A relay to the hub at `base` (no trailing "/"), each request limited to `limit`.
  explicit Relay(std::string base, std::chrono::milliseconds limit = kRelayLimit);

  // One input line: its output line (compact JSON), if any.
  std::optional<std::string> handle_line(std::string_view line);
  // One message: its reply, if any.
  std::optional<json::Value> single(const json::Value& message);
  // The app's {"instructions", "tools"}: fetched, cached under kConfigLife, or the built-in
  // instructions with no tools when the app does not answer.
  json::Value config();
  // Forwards one message; after a lost session (404) initializes again and sends it once more.
  Relayed relay(const json::Value& message);
  // Forwards one message: the HTTP status (0 without an answer) and what came back.
  std::pair<long, Relayed> relay_once(const json::Value& message);
  // Ends the endpoint's session, if there is one.
  void shutdown();

  std::string base;
  std::optional<std::string> session_id;
  std::optional<std::string> protocol_version;
  std::optional<std::pair<Clock::time_point, json::Value>> cached_config;
  std::optional<json::Value> client_info;

 private:
  net::HttpRequest request(std::string method, std::string path) const;

  std::chrono::milliseconds limit_;
  net::HttpClient agent_;
};

// The hub's address: `url` (TARVO_CANVAS_URL) without one trailing "/" when it is a
// non-empty text, else the local hub on `port`.
std::string base_url(std::optional<std::string_view> url, uint16_t port);

// The JSON-RPC error object for `id`.
json::Value rpc_error(json::Value id, int code, std::string message);

// Reads `in` line by line until it ends (or the process is asked to end), writing each output
// line to `out`, then ends the endpoint's session.
void run(Relay& relay, std::istream& in, std::ostream& out);

// The whole `mcp` mode on standard input and output, with the address from the environment
// (TARVO_CANVAS_URL, else the local hub on TARVO_HUB_PORT or 29980). SIGTERM, SIGINT and SIGHUP
// end the input like its end does, so the session is closed on the way out. Returns the exit
// status.
int run_stdio();

}  // namespace relay
