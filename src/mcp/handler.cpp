/*
 * Turns one JSON-RPC message into its reply. `dispatch` picks the method and either finishes the
 * reply at once or, for tools/call, hands back a job with the request's id. `handle` runs that job
 * on the spot, while `prepare` wraps it in a step to run later, so whatever needs the locked hub
 * must happen before `prepare` returns. The reply builders are shared by both ways, and the
 * session's client name is updated along the way.
 */
#include "mcp/handler.h"

#include <algorithm>
#include <utility>

#include "json/print.h"
#include "mcp/catalogue.h"
#include "mcp/tools.h"
#include "util/assets.h"
#include "util/text.h"

namespace mcp {

namespace {

json::Value envelope(json::Value id) {
  json::Value v;
  v["jsonrpc"] = "2.0";
  v["id"] = std::move(id);
  return v;
}

// Null both when the key is missing and when its value is not a string, so callers treat a wrongly
// typed field as absent.
const json::String* text_at(const json::Value& v, std::string_view key) {
  const json::Value* m = v.find(key);
  return m ? m->as_string() : nullptr;
}

json::Value initialize(hub::Hub& hub, const std::string& session, const json::Value& params) {
  const json::String* requested = text_at(params, "protocolVersion");
  const std::string_view version =
      relay::negotiate(requested ? std::optional<std::string_view>(*requested) : std::nullopt);
  if (const json::Value* info = params.find("clientInfo")) {
    if (const json::String* given = text_at(*info, "name")) {
      const std::string name = agent_name(*given);
      // An initialize sent on a live session renames its client; a session id not in the map
      // changes nothing here.
      if (auto it = hub.mcp_sessions.find(session); it != hub.mcp_sessions.end()) it->second.client = name;
      hub.note(name + " connected over MCP");
    }
  }
  json::Value result;
  result["protocolVersion"] = version;
  result["capabilities"]["tools"]["listChanged"] = false;
  result["serverInfo"]["name"] = "tarvo-canvas";
  result["serverInfo"]["version"] = "0.1.0";
  result["instructions"] = instructions();
  return result;
}

// The tools/call of a message: the job of the tool named in `params`.
Job tools_call(hub::Hub& hub, const std::string& session, const json::Value& params) {
  // The stdio relay hands the agent's own client information along here.
  if (const json::Value* meta = params.find("_meta")) {
    if (const json::Value* info = meta->find("io.modelcontextprotocol/clientInfo")) {
      if (const json::String* name = text_at(*info, "name")) {
        if (auto it = hub.mcp_sessions.find(session); it != hub.mcp_sessions.end())
          it->second.client = agent_name(*name);
      }
    }
  }
  const json::String* name = text_at(params, "name");
  const json::Value* args = params.find("arguments");
  // The arguments are read where they stand: a write_html text can be megabytes.
  static const json::Value no_arguments = json::Object{};
  // A missing or non-string name goes on as "". `args` points into the message, which ends with
  // `dispatch`, so the job must not keep a reference to it.
  return start(hub, session, name ? name->str() : std::string(), args ? *args : no_arguments);
}

json::Value result_of(Answer answer) {
  if (answer.outcome) return tool_result(std::move(answer.outcome).value(), false);
  return tool_result(std::move(answer.outcome).error(), true);
}

// The reply to one message: none for a notification, the reply itself, or the request's id and
// the job of the tool it calls.
struct Dispatched {
  // With neither `reply` nor `job` set, the message gets no answer.
  std::optional<json::Value> reply;
  json::Value id;
  Job job;
};

Dispatched dispatch(hub::Hub& hub, const std::string& session, json::Value message) {
  json::Object* object = message.as_object();
  if (!object) return {};
  auto id_at = object->find("id");
  // A message without an id stops here, before its method is read, so a tools/call sent as a
  // notification runs nothing. An id of null is still present and gets an answer.
  if (id_at == object->end()) return {};
  json::Value id = std::move(id_at->second);

  const json::String* method_text = text_at(message, "method");
  const std::string method = method_text ? method_text->str() : std::string();
  const json::Value* params_at = message.find("params");
  static const json::Value no_params = json::Object{};
  const json::Value& params = params_at ? *params_at : no_params;

  if (method == "ping") return {success_reply(std::move(id), json::Object{}), {}, {}};
  if (method == "initialize") return {success_reply(std::move(id), initialize(hub, session, params)), {}, {}};
  if (method == "tools/list") {
    json::Value result;
    result["tools"] = tools();
    return {success_reply(std::move(id), std::move(result)), {}, {}};
  }
  if (method == "tools/call") return {std::nullopt, std::move(id), tools_call(hub, session, params)};
  return {error_reply(std::move(id), kUnknownMethod, "Unknown method " + method), {}, {}};
}

}  // namespace

std::string agent_name(std::string_view name) {
  std::string kept;
  // The cast matters where char is signed: bytes of multi-byte UTF-8 would be negative, fall below
  // 0x20 and be dropped.
  for (char c : util::trim(name))
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) kept += c;
  // Trimmed again because dropping a control character can leave a space at the edge.
  return util::utf8_take(util::trim(kept), kAgentNameChars);
}

std::string_view instructions() { return util::asset("mcp/instructions.txt").value_or(""); }

std::string_view guide() { return util::asset("mcp/guide.md").value_or(""); }

// `id` is null when the request's own could not be read, as for a parse error.
json::Value error_reply(json::Value id, int code, std::string message) {
  json::Value v = envelope(std::move(id));
  v["error"]["code"] = json::Value(static_cast<int64_t>(code));
  v["error"]["message"] = std::move(message);
  return v;
}

json::Value success_reply(json::Value id, json::Value result) {
  json::Value v = envelope(std::move(id));
  v["result"] = std::move(result);
  return v;
}

json::Value tool_result(std::string text, bool is_error) {
  json::Value item;
  item["type"] = "text";
  item["text"] = std::move(text);
  json::Value v;
  v["content"] = json::Array{std::move(item)};
  // Left out on success; the reply `prepare` writes by hand relies on that shape.
  if (is_error) v["isError"] = true;
  return v;
}

std::optional<json::Value> handle(hub::Hub& hub, const std::string& session, json::Value message) {
  Dispatched d = dispatch(hub, session, std::move(message));
  // `result_of` reads only `outcome`, not `quoted` or `kept`, so the job is asked with false here.
  if (d.job) return success_reply(std::move(d.id), result_of(d.job(false)));
  return std::move(d.reply);
}

Finish prepare(hub::Hub& hub, const std::string& session, json::Value message) {
  using Pieces = std::vector<hub::PieceRef>;
  Dispatched d = dispatch(hub, session, std::move(message));
  if (!d.job) {
    // Shared so that copying the Finish copies a pointer, not the reply.
    auto reply = std::make_shared<std::optional<json::Value>>(std::move(d.reply));
    return [reply]() -> std::optional<Pieces> {
      if (!*reply) return std::nullopt;
      return Pieces{hub::piece(json::print(**reply))};
    };
  }
  // Captures the id and the job by value: the message is gone by the time this runs.
  return [id = std::move(d.id), job = std::move(d.job)]() -> std::optional<Pieces> {
    Answer answer = job(true);
    if (!answer.quoted) return Pieces{hub::piece(json::print(success_reply(id, result_of(std::move(answer)))))};
    // The text is printed already: the reply is written around it, as `success_reply` of
    // `tool_result` prints (keys in byte order).
    std::string head = "{\"id\":";
    // Printed as JSON, so a string id keeps its quotes and escapes. Id 7 gives
    // {"id":7,"jsonrpc":"2.0", and so on; the quoted text brings its own quote marks, and the tail
    // closes item, array, result and reply.
    json::print_to(head, id);
    head += ",\"jsonrpc\":\"2.0\",\"result\":{\"content\":[{\"text\":";
    const std::string_view tail = ",\"type\":\"text\"}]}}";
    // The kept text stays a piece of its own between head and tail, so it is not copied; the order
    // of the three makes the JSON whole.
    if (answer.kept) return Pieces{hub::piece(std::move(head)), answer.kept, hub::piece(std::string(tail))};
    head += answer.outcome.value();
    head += tail;
    return Pieces{hub::piece(std::move(head))};
  };
}

}  // namespace mcp

namespace relay {

std::string_view negotiate(std::optional<std::string_view> requested) {
  const auto& versions = mcp::kProtocolVersions;
  if (requested) {
    auto it = std::find(versions.begin(), versions.end(), *requested);
    // Returns the table's own entry, not the caller's view, so the result outlives the message.
    // "2024-11-05" comes back as itself; an unlisted "2023-01-01" gives "2025-11-25".
    if (it != versions.end()) return *it;
  }
  return versions.front();
}

}  // namespace relay
