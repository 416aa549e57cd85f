#include "mcp/endpoint.h"

#include <optional>
#include <utility>

#include "json/parse.h"
#include "mcp/catalogue.h"
#include "mcp/handler.h"
#include "hub/router.h"
#include "util/ids.h"

namespace hub {

namespace {

constexpr std::string_view kDefaultClient = "AI agent";
constexpr std::string_view kSignInApp = "Sign in to the Tarvo Canvas app first";

Reply empty(uint16_t status) {
  Reply r;
  r.status = status;
  r.content_type = "text/plain";
  return r;
}

// The challenge that sends a remote client to the protected-resource metadata.
std::string challenge(const Hub& hub) {
  std::string_view base = hub.public_url;
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  return "Bearer resource_metadata=\"" + std::string(base) + "/.well-known/oauth-protected-resource\"";
}

// The path of a request target without its query and its outer slashes.
std::string_view path_of(std::string_view url) {
  std::string_view path = url.substr(0, url.find('?'));
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  return path;
}

bool has_method(const json::Value& message, std::string_view method) {
  const json::Value* m = message.find("method");
  return m && m->as_string() && *m->as_string() == method;
}

// The live session the request names that the caller may use (on a team server, only their
// own); none when it names none.
McpSession* named_session(Hub& hub, const std::string& user, const std::optional<std::string>& named) {
  if (!named) return nullptr;
  auto it = hub.mcp_sessions.find(*named);
  if (it == hub.mcp_sessions.end() || !(hub.desktop() || it->second.user == user)) return nullptr;
  return &it->second;
}

std::string make_session(Hub& hub, const std::string& user, const json::Value& body, bool from_stdio) {
  std::string client(kDefaultClient);
  if (const json::Value* params = body.find("params")) {
    if (const json::Value* info = params->find("clientInfo")) {
      const json::Value* name = info->find("name");
      if (name && name->as_string()) client = *name->as_string();
    }
  }
  if (from_stdio) hub.note(client + " started over stdio");
  std::string id = util::new_token(16);
  hub.mcp_sessions[id] = McpSession{client, user, std::nullopt, util::new_token(8), std::nullopt};
  return id;
}

std::optional<json::Value> answer(Hub& hub, const std::string& session, const std::string& user,
                                  json::Value message) {
  // Nobody is signed in to the window: there is no one to act for.
  if (hub.desktop() && user.empty() && has_method(message, "tools/call")) {
    const json::Value* id = message.find("id");
    if (!id) return std::nullopt;
    return mcp::success_reply(*id, mcp::tool_result(std::string(kSignInApp), true));
  }
  return mcp::handle(hub, session, std::move(message));
}

Reply post(Hub& hub, const Request& request, const std::string& user) {
  util::Result<json::Value> parsed = json::parse(request.body);
  // A body cut at the size limit is not what was sent.
  if (request.cut || !parsed || parsed->is_null())
    return Reply::json(400, mcp::error_reply(nullptr, mcp::kParseError, "Parse error"));
  json::Value body = std::move(parsed).value();
  const json::Array* batch = body.as_array();
  if (batch && batch->empty())
    return Reply::json(400, mcp::error_reply(nullptr, mcp::kInvalidRequest, "Invalid Request: empty batch"));

  bool has_initialize = false;
  if (batch) {
    for (const json::Value& m : *batch) has_initialize = has_initialize || has_method(m, "initialize");
  } else {
    has_initialize = has_method(body, "initialize");
  }

  const std::optional<std::string> named = request.header("Mcp-Session-Id");
  std::optional<std::string> session;
  if (named_session(hub, user, named)) session = named;
  std::optional<std::string> created;
  if (!session) {
    if (named && !has_initialize)
      return Reply::json(404, mcp::error_reply(nullptr, mcp::kSessionNotFound, "Session not found: send initialize again"));
    const std::optional<std::string> from = request.header("X-Tarvo-From");
    created = make_session(hub, user, body, from && *from == "CLI");
    session = created;
  }
  // A desktop session follows whoever is signed in to the window now.
  if (hub.desktop()) hub.mcp_sessions[*session].user = user;

  std::optional<json::Value> single;
  json::Array replies;
  if (json::Array* messages = body.as_array()) {
    for (json::Value& m : *messages)
      if (std::optional<json::Value> r = answer(hub, *session, user, std::move(m))) replies.push_back(*std::move(r));
  } else {
    single = answer(hub, *session, user, std::move(body));
  }

  Reply reply;
  if (batch && !replies.empty()) {
    reply = Reply::json(200, json::Value(std::move(replies)));
  } else if (!batch && single) {
    reply = Reply::json(200, *single);
  } else {
    reply = empty(202);
  }
  if (created) reply.headers.emplace_back("Mcp-Session-Id", *created);
  return reply;
}

Reply remove(Hub& hub, const Request& request, const std::string& user) {
  if (std::optional<std::string> named = request.header("Mcp-Session-Id")) {
    if (McpSession* s = named_session(hub, user, named)) {
      model::remove_presence_of(hub.workspace.presence, s->presence_key());
      hub.mcp_sessions.erase(*named);
    }
  }
  return empty(200);
}

}  // namespace

std::variant<std::string, Reply> mcp_guard(Hub& hub, const Request& request) {
  if (request.method == "OPTIONS") return Reply::err(403, "CORS preflight not allowed");
  if (request.header("Origin")) return Reply::err(403, "Browser requests not allowed");
  if (hub.desktop()) {
    const std::optional<std::string> host = request.header("Host");
    const std::string port = std::to_string(hub.port);
    if (host && !host->empty() && *host != "127.0.0.1:" + port && *host != "localhost:" + port)
      return Reply::err(403, "Invalid host");
    return *hub.me;
  }
  if (std::optional<model::User> person = hub.authed(request)) return person->id;
  return hub.unauthorized(request);
}

Reply mcp_route(const SharedHub& shared, const Request& request) {
  hub::Locked held = shared->lock();
  Hub& hub = *held;
  std::variant<std::string, Reply> guard = mcp_guard(hub, request);
  if (Reply* refused = std::get_if<Reply>(&guard)) {
    if (refused->status == 401 && !hub.desktop()) refused->headers.emplace_back("WWW-Authenticate", challenge(hub));
    return std::move(*refused);
  }
  const std::string& user = std::get<std::string>(guard);
  if (request.method == "GET") return Reply::err(405, "This server answers with JSON, no event stream");
  if (request.method == "POST") return post(hub, request, user);
  if (request.method == "DELETE") return remove(hub, request, user);
  return Reply::err(405, "Use POST");
}

Reply mcp_config_route(const SharedHub& shared, const Request& request) {
  hub::Locked held = shared->lock();
  Hub& hub = *held;
  std::variant<std::string, Reply> guard = mcp_guard(hub, request);
  if (Reply* refused = std::get_if<Reply>(&guard)) return std::move(*refused);
  json::Value v;
  v["instructions"] = mcp::instructions();
  v["tools"] = mcp::tools();
  return Reply::json(200, v);
}

std::optional<Reply> mcp_router(const SharedHub& hub, const Request& request) {
  const std::string_view path = path_of(request.url);
  if (path == "mcp") return mcp_route(hub, request);
  if (path == "mcp/desktop/config.json" && request.method == "GET") return mcp_config_route(hub, request);
  return std::nullopt;
}

}  // namespace hub

namespace mcp {

void plug(const hub::SharedHub& hub) { hub::plug(hub, hub::mcp_router, hub::PlugMode::any_mode); }

}  // namespace mcp
