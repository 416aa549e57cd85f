/*
 * Takes JSON-RPC messages one line at a time, answers some itself and sends the others to the hub
 * as HTTP POSTs. A line passes from run to handle_line, which parses it and gives each message to
 * single; what the hub must see goes on to relay, which wraps relay_once, the exchange that turns
 * an HTTP answer into a Relayed outcome. The session id, version, client information and cached
 * configuration live in the Relay object and are shared by these steps. The agent's initialize
 * message should come first, since later requests carry what it stored. When the input ends, run
 * calls shutdown to close the session.
 */
#include "relay/relay.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <utility>

#include "hub/hub.h"
#include "json/parse.h"
#include "json/print.h"
#include "mcp/handler.h"
#include "util/text.h"

namespace relay {

namespace {

constexpr std::string_view kDown =
    "Tarvo Canvas isn't running. Tell the user to open it, then end your turn. Don't launch Tarvo Canvas yourself.";
constexpr std::string_view kTimedOut = "Timed out waiting for a response from the Tarvo Canvas MCP server";
constexpr std::string_view kInvalidJson = "Invalid JSON response from Tarvo Canvas MCP server";
constexpr std::string_view kEmpty = "Empty response from Tarvo Canvas MCP server";
constexpr std::string_view kUnexpected = "Unexpected response from Tarvo Canvas";

bool blank(std::string_view s) { return util::trim(s).empty(); }

// Gives null both when the key is missing and when its value is not a string. The pointer leads
// into `v`, so it must not outlive it.
const json::String* text_at(const json::Value& v, std::string_view key) {
  const json::Value* m = v.find(key);
  return m ? m->as_string() : nullptr;
}

Relayed reply(json::Value v) { return {Relayed::Kind::Reply, std::move(v), {}}; }
Relayed failed(std::string_view message) { return {Relayed::Kind::Failed, {}, std::string(message)}; }

// The reply an event stream carries: the first event whose "id" is `id`, else the last one
// that reads as JSON. An event's data lines are joined without a separator.
Relayed from_event_stream(std::string_view body, const json::Value* id) {
  std::vector<json::Value> events;
  std::string data;
  // Closes the event collected so far. An event without data adds nothing, and data that does not
  // parse is dropped while the rest of the stream is still read.
  auto end_event = [&] {
    if (data.empty()) return;
    if (auto v = json::parse(data)) events.push_back(std::move(v).value());
    data.clear();
  };
  while (!body.empty()) {
    const size_t nl = body.find('\n');
    std::string_view line = body.substr(0, nl);
    // A last line without a line feed leaves `nl` at npos: the line takes all that remains and the
    // body becomes empty, which ends the loop.
    body = nl == std::string_view::npos ? std::string_view() : body.substr(nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) {
      // A blank line ends an event. Lines of other fields, such as "event:" or "id:", match
      // neither branch and are skipped.
      end_event();
    } else if (line.starts_with("data:")) {
      line.remove_prefix(5);
      // The white space after the colon is the format's padding, not data.
      while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
      data += line;
    }
  }
  // The stream may stop without a closing blank line, so the last event is taken here.
  end_event();
  if (events.empty()) return failed(kInvalidJson);
  // Events can precede the answer: for a request with id 7, a progress notification without an id
  // is passed over and the event with id 7 is returned.
  if (id) {
    for (json::Value& e : events) {
      if (const json::Value* eid = e.find("id"); eid && *eid == *id) return reply(std::move(e));
    }
  }
  return reply(std::move(events.back()));
}

// Set when the process is asked to end: the relay stops reading and closes its session.
volatile sig_atomic_t g_stop = 0;
// Opened before the handlers are installed, because on_stop_signal uses it; while it is -1 the
// handler sets the flag and leaves standard input alone.
int g_null_fd = -1;

// Runs at any point of the program, so it may use only what is allowed in a signal handler: a
// sig_atomic_t flag and dup2. Anything that allocates or locks must stay out.
extern "C" void on_stop_signal(int) {
  g_stop = 1;
  // Standard input now ends at once, even when the signal came between two reads.
  if (g_null_fd >= 0) dup2(g_null_fd, STDIN_FILENO);
}

void end_on_signals() {
  g_null_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  struct sigaction sa {};
  sa.sa_handler = on_stop_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no restart: a blocked read returns
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
  // An agent that closed our output must not kill us before the session is closed.
  signal(SIGPIPE, SIG_IGN);
}

}  // namespace

json::Value rpc_error(json::Value id, int code, std::string message) {
  return mcp::error_reply(std::move(id), code, std::move(message));
}

std::string base_url(std::optional<std::string_view> url, uint16_t port) {
  if (url && !url->empty()) {
    std::string_view u = *url;
    if (u.back() == '/') u.remove_suffix(1);
    return std::string(u);
  }
  return "http://127.0.0.1:" + std::to_string(port);
}

Relay::Relay(std::string base_address, std::chrono::milliseconds limit)
    : base(std::move(base_address)), limit_(limit) {
  net::http_init();
}

// Each request of the relay starts here and so carries the time limit; a hub that hangs cannot
// block the single thread for good.
net::HttpRequest Relay::request(std::string method, std::string path) const {
  net::HttpRequest r;
  r.method = std::move(method);
  r.url = base + path;
  r.limit = limit_;
  return r;
}

std::optional<std::string> Relay::handle_line(std::string_view line) {
  auto parsed = json::parse(line);
  if (!parsed) return json::print(rpc_error(nullptr, mcp::kParseError, "Parse error"));
  const json::Value& message = *parsed;
  if (const json::Array* batch = message.as_array()) {
    // An empty batch gets one error object, not an array.
    if (batch->empty()) return json::print(rpc_error(nullptr, mcp::kInvalidRequest, "Invalid Request"));
    json::Array replies;
    for (const json::Value& element : *batch) {
      if (auto r = single(element)) replies.push_back(std::move(*r));
    }
    // A batch of notifications alone produces no output line. With two pings and a notification,
    // the array holds two replies in the order of the pings.
    if (replies.empty()) return std::nullopt;
    return json::print(json::Value(std::move(replies)));
  }
  if (auto r = single(message)) return json::print(*r);
  return std::nullopt;
}

// A message without an id is a notification and gets no reply, even when it is forwarded. One
// without a text "method" is dropped here.
std::optional<json::Value> Relay::single(const json::Value& message) {
  const json::String* method_text = text_at(message, "method");
  if (!method_text) return std::nullopt;
  const std::string method = *method_text;
  if (method == "notifications/initialized") return std::nullopt;
  const json::Value* id_at = message.find("id");
  // Copied because `message` is const and the id is later moved into the reply.
  std::optional<json::Value> id = id_at ? std::optional<json::Value>(*id_at) : std::nullopt;

  if (method == "ping") {
    if (!id) return std::nullopt;
    return mcp::success_reply(std::move(*id), json::Object{});
  }
  if (method == "initialize") {
    if (!id) return std::nullopt;
    const json::Value* params_at = message.find("params");
    const json::Value params = params_at ? *params_at : json::Value(json::Object{});
    const json::String* requested = text_at(params, "protocolVersion");
    // Stored before the relay call below, since relay_once sends it as a header.
    protocol_version = std::string(negotiate(requested ? std::optional<std::string_view>(*requested) : std::nullopt));
    const json::Value* info = params.find("clientInfo");
    client_info = info ? std::optional<json::Value>(*info) : std::nullopt;
    const json::Value configuration = config();
    // The endpoint opens its session now, and the relay learns its id.
    (void)relay(message);
    // The hub's answer to the handshake is not used: the reply is built here, so the handshake
    // succeeds even when the app is closed, and a later tool call reports that.
    json::Value result;
    result["protocolVersion"] = *protocol_version;
    result["capabilities"]["tools"]["listChanged"] = false;
    result["serverInfo"]["name"] = "tarvo-canvas";
    result["serverInfo"]["version"] = "0.1.0";
    const json::Value* instructions = configuration.find("instructions");
    result["instructions"] = instructions ? *instructions : json::Value();
    return mcp::success_reply(std::move(*id), std::move(result));
  }
  if (method == "tools/list") {
    if (!id) return std::nullopt;
    const json::Value configuration = config();
    const json::Value* tools = configuration.find("tools");
    json::Value result;
    result["tools"] = tools ? *tools : json::Value(json::Array{});
    return mcp::success_reply(std::move(*id), std::move(result));
  }

  // The app names the session after the agent, which it cannot see behind the relay.
  json::Value forwarded = message;
  // A "method" was found in the message, so it is an object and the pointer is not null.
  json::Object& fields = *forwarded.as_object();
  if (auto params = fields.find("params"); client_info && params != fields.end() && params->second.is_object()) {
    json::Object& p = *params->second.as_object();
    // try_emplace keeps a "_meta" or client information the agent sent itself. A "_meta" that is
    // not an object is left as it is.
    auto meta = p.try_emplace("_meta", json::Object{}).first;
    if (json::Object* m = meta->second.as_object()) m->try_emplace("io.modelcontextprotocol/clientInfo", *client_info);
  }
  // A request the app would refuse for its size is answered here, with its id, so that the
  // agent's client can match the answer instead of waiting for one.
  if (json::print(forwarded).size() > hub::kMaxBody) {
    // The size is that of the printed message with the client information added, the same text
    // relay_once would send. An oversized notification is dropped.
    if (!id) return std::nullopt;
    return rpc_error(std::move(*id), mcp::kInvalidRequest,
                     "Request too large: Tarvo Canvas takes requests of at most 8 MiB");
  }
  Relayed outcome = relay(forwarded);
  if (!id) return std::nullopt;

  // For a tool call, a hub error or a closed app comes back as a tool result whose text the agent
  // can read; other methods get a JSON-RPC error. Empty and failed answers are JSON-RPC errors for
  // both.
  const bool tool_call = method == "tools/call";
  switch (outcome.kind) {
    case Relayed::Kind::Reply: {
      // A complete JSON-RPC message passes through unchanged, including one that reports an error.
      if (outcome.value.find("jsonrpc")) return std::move(outcome.value);
      // An HTTP error answer of the hub: {"error": text}.
      const json::String* error = text_at(outcome.value, "error");
      std::string text = error ? error->str() : std::string(kUnexpected);
      if (tool_call) return mcp::success_reply(std::move(*id), mcp::tool_result(std::move(text), true));
      return rpc_error(std::move(*id), mcp::kInternalError, std::move(text));
    }
    case Relayed::Kind::Down:
      // Without this, a copy up to five seconds old would still be served after the app is known
      // to be down.
      cached_config.reset();
      if (tool_call) return mcp::success_reply(std::move(*id), mcp::tool_result(std::string(kDown), false));
      return rpc_error(std::move(*id), mcp::kInternalError, std::string(kDown));
    case Relayed::Kind::Empty:
      return rpc_error(std::move(*id), mcp::kInternalError, std::string(kEmpty));
    case Relayed::Kind::Failed:
      return rpc_error(std::move(*id), mcp::kInternalError, std::move(outcome.message));
  }
  return std::nullopt;
}

json::Value Relay::config() {
  // The steady clock keeps the age right when the system time is changed. A copy 4.9 seconds old
  // is used; at exactly 5 seconds it is fetched again.
  if (cached_config && Clock::now() - cached_config->first < kConfigLife) return cached_config->second;
  net::HttpRequest r = request("GET", "/mcp/desktop/config.json");
  r.headers = {{"X-Tarvo-From", "CLI"}};
  if (auto answer = agent_.send(r); answer && answer->status < 400) {
    if (auto v = json::parse(answer->body)) {
      cached_config.emplace(Clock::now(), *v);
      return std::move(v).value();
    }
  }
  // The fallback is not cached, so the next call asks the app again.
  json::Value fallback;
  fallback["instructions"] = mcp::instructions();
  fallback["tools"] = json::Array{};
  return fallback;
}

Relayed Relay::relay(const json::Value& message) {
  // Read before the exchange, because relay_once may store a new session id from the answer.
  const bool had_session = session_id.has_value();
  auto [status, outcome] = relay_once(message);
  const json::String* method = text_at(message, "method");
  if (!had_session || status != 404 || (method && *method == "initialize")) return std::move(outcome);

  // The app has forgotten the session (it restarted): a new handshake, then the message again.
  session_id.reset();
  // With the old id cleared, relay_once sends this handshake without a session header and stores
  // the id the hub returns. Its reply is discarded, so the fixed id below never reaches the agent.
  json::Value again;
  again["jsonrpc"] = "2.0";
  again["id"] = "tarvo-relay-reinit";
  again["method"] = "initialize";
  again["params"]["protocolVersion"] = protocol_version.value_or("");
  if (client_info) {
    again["params"]["clientInfo"] = *client_info;
  } else {
    again["params"]["clientInfo"]["name"] = "AI agent";
  }
  (void)relay_once(again);
  // Sent once more only: a second 404 is returned as it is, so this cannot loop.
  return relay_once(message).second;
}

std::pair<long, Relayed> Relay::relay_once(const json::Value& message) {
  net::HttpRequest r = request("POST", "/mcp");
  r.body = json::print(message);
  r.content_type = "application/json";
  r.headers = {{"Accept", "application/json, text/event-stream"}, {"X-Tarvo-From", "CLI"}};
  if (protocol_version) r.headers.emplace_back("Mcp-Protocol-Version", *protocol_version);
  if (session_id) r.headers.emplace_back("Mcp-Session-Id", *session_id);

  auto answer = agent_.send(r);
  if (!answer) {
    // A timeout is recognised by the words "timed out" in the client's error text; any other
    // missing answer counts as the app being down. Changing that wording would change what the
    // agent is told.
    if (answer.error().find("timed out") != std::string::npos) return {0, failed(kTimedOut)};
    return {0, {Relayed::Kind::Down, {}, {}}};
  }
  const long status = answer->status;
  // Taken before the body is looked at, since an answer with an empty body can still carry the
  // session id.
  if (auto id = answer->header("Mcp-Session-Id")) session_id = std::move(*id);
  const std::string& body = answer->body;
  if (blank(body)) return {status, {Relayed::Kind::Empty, {}, {}}};

  const std::string type = answer->header("Content-Type").value_or("");
  // Parameters and letter case are removed: "Text/Event-Stream; charset=utf-8" becomes
  // "text/event-stream". Without a ";" the whole value is kept.
  const std::string media = util::ascii_lower(util::trim(std::string_view(type).substr(0, type.find(';'))));
  if (media != "text/event-stream") {
    if (auto v = json::parse(body)) return {status, reply(std::move(v).value())};
    return {status, failed(kInvalidJson)};
  }
  return {status, from_event_stream(body, message.find("id"))};
}

void Relay::shutdown() {
  // The id is cleared before the request, so a second call does nothing.
  std::optional<std::string> id = std::exchange(session_id, std::nullopt);
  if (!id) return;
  net::HttpRequest r = request("DELETE", "/mcp");
  r.headers = {{"Mcp-Session-Id", *id}};
  if (protocol_version) r.headers.emplace_back("MCP-Protocol-Version", *protocol_version);
  (void)agent_.send(r);
}

void run(Relay& relay, std::istream& in, std::ostream& out) {
  std::string line;
  while (!g_stop && std::getline(in, line)) {
    if (blank(line)) continue;
    if (std::optional<std::string> answer = relay.handle_line(line)) {
      out << *answer << '\n';
      // The agent waits for this line, so it must not stay in the buffer.
      out.flush();
      // A failed write is not the relay's to handle; the next one is tried again.
      out.clear();
    }
  }
  relay.shutdown();
}

int run_stdio() {
  end_on_signals();
  std::optional<std::string> url;
  // A value that is not valid UTF-8 is treated as if the variable were unset.
  if (const char* v = std::getenv("TARVO_CANVAS_URL"); v && util::utf8_valid(v)) url = v;
  Relay relay(base_url(url, hub::desktop_port()));
  run(relay, std::cin, std::cout);
  return 0;
}

}  // namespace relay
