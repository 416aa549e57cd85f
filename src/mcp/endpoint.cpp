#include "mcp/endpoint.h"

#include <optional>
#include <utility>

#include "json/parse.h"
#include "json/print.h"
#include "json/reader.h"
#include "mcp/catalogue.h"
#include "mcp/handler.h"
#include "mcp/tools.h"
#include "hub/pieces.h"
#include "hub/router.h"
#include "util/clock.h"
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

// The most messages one batch may hold; a longer batch is refused whole.
constexpr size_t kMaxBatch = 100;
// The most bytes of answers one batch gathers; the messages after that are answered with an
// error and not carried out.
constexpr size_t kMaxBatchAnswer = 8 * 1024 * 1024;
// The most values one request's JSON may build: far more than any tool call needs, and a
// bound on what a body of millions of tiny values costs.
constexpr size_t kMaxValues = 256 * 1024;
// How long a session lives without a request, and how many one member may hold (the least
// recently used goes first). A client whose session ended starts a new one with initialize.
constexpr int64_t kSessionIdleSeconds = 60 * 60;
constexpr size_t kSessionsPerPerson = 16;

void end_session(Hub& hub, std::map<std::string, McpSession>::iterator it) {
  model::remove_presence_of(hub.workspace.presence, it->second.presence_key());
  hub.mcp_sessions.erase(it);
}

// Ends the sessions idle for longer than kSessionIdleSeconds.
void end_idle_sessions(Hub& hub, int64_t now) {
  for (auto it = hub.mcp_sessions.begin(); it != hub.mcp_sessions.end();) {
    auto next = std::next(it);
    if (now - it->second.used > kSessionIdleSeconds) end_session(hub, it);
    it = next;
  }
}

// The live session the request names that the caller may use (on a team server, only their
// own); none when it names none. A session idle too long has ended.
McpSession* named_session(Hub& hub, const std::string& user, const std::optional<std::string>& named, int64_t now) {
  if (!named) return nullptr;
  auto it = hub.mcp_sessions.find(*named);
  if (it == hub.mcp_sessions.end() || !(hub.desktop() || it->second.user == user)) return nullptr;
  if (now - it->second.used > kSessionIdleSeconds) {
    end_session(hub, it);
    return nullptr;
  }
  return &it->second;
}

std::string make_session(Hub& hub, const std::string& user, const json::Value& body, bool from_stdio, int64_t now) {
  std::string client(kDefaultClient);
  if (const json::Value* params = body.find("params")) {
    if (const json::Value* info = params->find("clientInfo")) {
      const json::Value* name = info->find("name");
      if (name && name->as_string()) client = mcp::agent_name(*name->as_string());
    }
  }
  if (from_stdio) hub.note(client + " started over stdio");
  end_idle_sessions(hub, now);
  // A member's sessions are bounded: the one used least recently makes room.
  while (true) {
    auto oldest = hub.mcp_sessions.end();
    size_t held = 0;
    for (auto it = hub.mcp_sessions.begin(); it != hub.mcp_sessions.end(); ++it) {
      if (it->second.user != user) continue;
      ++held;
      if (oldest == hub.mcp_sessions.end() || it->second.turn < oldest->second.turn) oldest = it;
    }
    if (held < kSessionsPerPerson) break;
    end_session(hub, oldest);
  }
  std::string id = util::new_token(16);
  hub.mcp_sessions[id] = McpSession{client, user, std::nullopt, util::new_token(8), std::nullopt, now, ++hub.mcp_turns};
  return id;
}

// Runs with the hub locked; the step it hands back prints the reply with the lock let go.
mcp::Finish answer(Hub& hub, const std::string& session, const std::string& user, json::Value message) {
  // Nobody is signed in to the window: there is no one to act for.
  if (hub.desktop() && user.empty() && has_method(message, "tools/call")) {
    const json::Value* id = message.find("id");
    if (!id) return [] { return std::optional<std::vector<PieceRef>>(); };
    PieceRef printed = piece(json::print(mcp::success_reply(*id, mcp::tool_result(std::string(kSignInApp), true))));
    return [printed] { return std::optional<std::vector<PieceRef>>({printed}); };
  }
  return mcp::prepare(hub, session, std::move(message));
}

// The number of elements of a body that is a JSON array, counted without building them (at
// most `most` + 1); none when the body is not an array or not valid JSON.
std::optional<size_t> batch_size(std::string_view body, size_t most) {
  json::TextReader r(body);
  if (r.peek() != '[' || !r.begin_array()) return std::nullopt;
  size_t n = 0;
  while (n <= most) {
    util::Result<bool> more = r.next_element();
    if (!more) return std::nullopt;
    if (!*more) return n;
    if (!r.skip_value()) return std::nullopt;
    ++n;
  }
  return n;
}

// One message's reply from its pieces: compressed from their deflated forms (a kept piece is
// deflated once) for a client that takes gzip, else the first piece as the body and the kept
// ones after it, sent without a copy.
Reply pieces_json(const Request& request, const std::vector<PieceRef>& pieces) {
  size_t size = 0;
  for (const PieceRef& p : pieces) size += p->size();
  // A reply of one piece is the server's usual JSON answer (compressed by the server as any).
  if (pieces.size() == 1) return Reply::json_text(200, pieces.front()->text());
  if (size >= kMinCompressed && accepts_gzip(request)) return pieces_reply(request, 200, pieces);
  Reply reply;
  reply.content_type = "application/json";
  pieces.front()->append_text(reply.body);
  for (size_t i = 1; i < pieces.size(); ++i) {
    if (std::optional<std::string_view> kept = pieces[i]->kept_text())
      reply.more.push_back(SharedBytes{pieces[i], *kept});
    else
      reply.more.push_back(SharedBytes::own(pieces[i]->text()));
  }
  return reply;
}

Reply parse_error() { return Reply::json(400, mcp::error_reply(nullptr, mcp::kParseError, "Parse error")); }

// The body is read and the answers printed outside the hub's lock.
Reply post(const SharedHub& shared, const Request& request, const std::string& user) {
  // A body cut at the size limit is not what was sent.
  if (request.cut) return parse_error();
  const std::optional<size_t> count = batch_size(request.body, kMaxBatch);
  if (count && *count > kMaxBatch)
    return Reply::json(400, mcp::error_reply(nullptr, mcp::kInvalidRequest,
                                             "Invalid Request: a batch holds at most " + std::to_string(kMaxBatch) +
                                                 " messages"));
  util::Result<json::Value> parsed = json::parse(request.body, kMaxValues);
  if (!parsed || parsed->is_null()) return parse_error();
  json::Value body = std::move(parsed).value();
  json::Array* batch = body.as_array();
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
  std::optional<std::string> created;
  // Finds the session the request names or starts one (on initialize); the refusal when it
  // names one that has ended.
  auto open_session = [&](Hub& hub) -> std::optional<Reply> {
    const int64_t now = util::now();
    if (McpSession* s = named_session(hub, user, named, now)) {
      s->used = now;
      s->turn = ++hub.mcp_turns;
      session = named;
    }
    if (!session) {
      if (named && !has_initialize)
        return Reply::json(404,
                           mcp::error_reply(nullptr, mcp::kSessionNotFound, "Session not found: send initialize again"));
      const std::optional<std::string> from = request.header("X-Tarvo-From");
      created = make_session(hub, user, body, from && *from == "CLI", now);
      session = created;
    }
    // A desktop session follows whoever is signed in to the window now.
    if (hub.desktop()) hub.mcp_sessions[*session].user = user;
    return std::nullopt;
  };

  // What a message reads or changes of the hub is done under the lock; its answer is built
  // and printed once the lock is let go (a read tool's from the file's copy). A single message
  // takes the lock once for its session and itself; a batch's messages each take it for
  // themselves, so a batch never holds the hub for long.
  auto one = [&](json::Value message) {
    mcp::Finish finish;
    const mcp::HtmlReadAhead ahead(message);
    {
      Locked held = shared->lock();
      finish = answer(*held, *session, user, std::move(message));
    }
    return finish();
  };
  std::optional<std::vector<PieceRef>> single;
  if (!batch) {
    mcp::Finish finish;
    const mcp::HtmlReadAhead ahead(body);
    {
      Locked held = shared->lock();
      if (std::optional<Reply> refused = open_session(*held)) return std::move(*refused);
      finish = answer(*held, *session, user, std::move(body));
    }
    single = finish();
  } else {
    Locked held = shared->lock();
    if (std::optional<Reply> refused = open_session(*held)) return std::move(*refused);
  }

  Reply reply;
  if (batch) {
    std::string out;
    size_t answers = 0;
    for (json::Value& m : *batch) {
      std::optional<std::vector<PieceRef>> r;
      if (out.size() < kMaxBatchAnswer) {
        r = one(std::move(m));
      } else if (const json::Value* id = m.find("id"); id && m.as_object()) {
        // Past the bound nothing more is carried out; each request still gets its answer.
        r = std::vector<PieceRef>{piece(json::print(mcp::error_reply(
            *id, mcp::kInvalidRequest, "Invalid Request: the batch's answer is too large; send the rest in another request")))};
      }
      if (!r) continue;
      out += answers++ == 0 ? '[' : ',';
      for (const PieceRef& p : *r) p->append_text(out);
    }
    if (answers > 0) {
      out += ']';
      reply = Reply::json_text(200, std::move(out));
    } else {
      reply = empty(202);
    }
  } else if (single) {
    reply = pieces_json(request, *single);
  } else {
    reply = empty(202);
  }
  if (created) reply.headers.emplace_back("Mcp-Session-Id", *created);
  return reply;
}

Reply remove(Hub& hub, const Request& request, const std::string& user) {
  if (std::optional<std::string> named = request.header("Mcp-Session-Id")) {
    auto it = hub.mcp_sessions.find(*named);
    if (it != hub.mcp_sessions.end() && (hub.desktop() || it->second.user == user)) end_session(hub, it);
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

namespace {

// The guard's refusal of a request, as answered: a stranger is told where to sign in.
std::optional<Reply> refusal(const Hub& hub, std::variant<std::string, Reply>& guard) {
  Reply* refused = std::get_if<Reply>(&guard);
  if (!refused) return std::nullopt;
  if (refused->status == 401 && !hub.desktop()) refused->headers.emplace_back("WWW-Authenticate", challenge(hub));
  return std::move(*refused);
}

// Asked with the headers of a POST before its body is read: a body nobody may send is never read.
std::optional<Reply> mcp_sender(const SharedHub& shared, const Request& request) {
  hub::Locked held = shared->lock();
  std::variant<std::string, Reply> guard = mcp_guard(*held, request);
  return refusal(*held, guard);
}

}  // namespace

Reply mcp_route(const SharedHub& shared, const Request& request) {
  std::string user;
  {
    hub::Locked held = shared->lock();
    Hub& hub = *held;
    std::variant<std::string, Reply> guard = mcp_guard(hub, request);
    if (std::optional<Reply> refused = refusal(hub, guard)) return std::move(*refused);
    user = std::get<std::string>(std::move(guard));
    if (request.method == "GET") return Reply::err(405, "This server answers with JSON, no event stream");
    if (request.method == "DELETE") return remove(hub, request, user);
    if (request.method != "POST") return Reply::err(405, "Use POST");
  }
  return post(shared, request, user);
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

void plug(const hub::SharedHub& hub) {
  hub::plug(hub, hub::mcp_router, hub::PlugMode::any_mode);
  // Beyond the limit a message is not what was sent: refused before it is read.
  hub::limit_body(hub, "POST", "mcp", hub::kMaxBody, hub::mcp_sender);
}

}  // namespace mcp
