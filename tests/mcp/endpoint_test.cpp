/*
 * Runs the MCP endpoint on a real loopback server and checks what a client sees (status, headers,
 * body) against what the hub then holds. A test wraps a fixture hub in an Endpoint, sends raw HTTP
 * requests to it, and looks at sessions, notes, presence and comments under the hub's lock. That
 * hub is the state shared between the server and the test, so a request always finishes before the
 * lock is taken to inspect its effect. Session ids returned in Mcp-Session-Id are carried from one
 * request to the next, which makes the order of requests inside a test matter.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "fixture.h"
#include "hub/router.h"
#include "json/print.h"
#include "mcp/catalogue.h"
#include "mcp/endpoint.h"
#include "mcp/handler.h"
#include "wire.h"

namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;
using mcpfix::js;

// A hub served on a free port; on the desktop its port is the one the guard expects in Host.
struct Endpoint {
  // Port 0 lets the system pick a free port, so the real number is known only after the start and
  // is written back into the hub last. Until that write the desktop guard has no right port to
  // compare Host with, so no request may be sent before the constructor ends.
  explicit Endpoint(hub::Hub h) : shared(hub::share(std::move(h))) {
    mcp::plug(shared);
    auto started = hub::start(shared, "127.0.0.1:0", 4);
    // A failed start throws, which fails the test at once instead of leaving `server` null for the
    // first request to dereference.
    if (!started) throw std::runtime_error(started.error());
    server = std::move(started).value();
    shared->lock()->port = server->port();
  }

  std::string host() const { return "127.0.0.1:" + std::to_string(server->port()); }

  // Adds no header of its own, which lets the guard tests leave out Host or give a wrong one.
  wire::Answer send(const std::string& method, Headers headers, const std::string& body = "",
                    const std::string& path = "/mcp") {
    return wire::send(server->port(), method, path, headers, body);
  }
  // A POST from a local agent: Host as the desktop expects it, plus `more`.
  wire::Answer post(const std::string& body, Headers more = {}) {
    Headers h{{"Host", host()}, {"Content-Type", "application/json"}};
    // The extra headers are appended, not merged: naming Host or Content-Type again in `more` puts
    // a second entry in the list instead of replacing the first.
    h.insert(h.end(), more.begin(), more.end());
    return send("POST", h, body);
  }

  // Runs `f` with the hub locked and unlocks on return. The plain `auto` return type drops
  // references, so the caller gets a copy that stays valid after the lock is gone. Do not send a
  // request from inside `f`: the lock is held until it returns.
  template <class F>
  auto with_hub(F f) {
    hub::Locked held = shared->lock();
    return f(*held);
  }

  // Declared before `server`, so on destruction the server goes first and this handle to the hub
  // after it.
  hub::SharedHub shared;
  std::unique_ptr<hub::Server> server;
};

// Reads the plain form {"error":"text"}. A JSON-RPC error is an object there, not a string, so it
// falls to the "NO ERROR" branch, where the whole body ends up in the failure message.
std::string error_text(const wire::Answer& a) {
  const json::Value v = js(a.body);
  const json::Value* e = v.find("error");
  return e && e->as_string() ? e->as_string()->str() : "NO ERROR: " + a.body;
}

// Answered even with nobody signed in, whereas kCall then gets a refusal. Both carry an id, so
// both expect a reply.
constexpr const char* kList = R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})";
constexpr const char* kCall = R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"get_guide"}})";

// The rows also fix the order of the checks. A preflight is refused before Host is looked at
// (OPTIONS with a foreign Host gets the CORS text), and Host is checked before the method (PUT
// with a bad Host gets 403, not 405).
TEST(McpEndpoint, DesktopGuard) {
  Endpoint e(mcpfix::desktop_hub("ann"));
  const std::string port = std::to_string(e.server->port());
  struct Row {
    std::string method;
    Headers headers;
    int status;
    std::string error;  // empty: passes the guard
  };
  const std::vector<Row> rows = {
      {"POST", {{"Host", "127.0.0.1:" + port}}, 200, ""},
      {"POST", {{"host", "localhost:" + port}}, 200, ""},
      {"POST", {}, 200, ""},
      {"POST", {{"Host", ""}}, 200, ""},
      {"POST", {{"Host", "localhost"}}, 403, "Invalid host"},
      {"POST", {{"Host", "127.0.0.1:80"}}, 403, "Invalid host"},
      {"POST", {{"Host", "[::1]:" + port}}, 403, "Invalid host"},
      {"POST", {{"Host", "LOCALHOST:" + port}}, 403, "Invalid host"},
      {"POST", {{"Host", "evil.example:" + port}}, 403, "Invalid host"},
      {"POST", {{"Host", "127.0.0.1:" + port}, {"origin", "http://127.0.0.1:" + port}}, 403, "Browser requests not allowed"},
      {"POST", {{"Host", "127.0.0.1:" + port}, {"Origin", "null"}}, 403, "Browser requests not allowed"},
      {"OPTIONS", {{"Host", "127.0.0.1:" + port}, {"Origin", "https://x.example"}}, 403, "CORS preflight not allowed"},
      {"OPTIONS", {{"Host", "evil.example"}}, 403, "CORS preflight not allowed"},
      {"GET", {{"Host", "127.0.0.1:" + port}}, 405, "This server answers with JSON, no event stream"},
      {"PUT", {{"Host", "127.0.0.1:" + port}}, 405, "Use POST"},
      {"PATCH", {{"Host", "127.0.0.1:" + port}}, 405, "Use POST"},
      {"TRACE", {{"Host", "127.0.0.1:" + port}}, 405, "Use POST"},
      {"PUT", {{"Host", "localhost"}}, 403, "Invalid host"},
  };
  for (const Row& row : rows) {
    // back() on an empty vector is undefined, hence the test for the row without headers.
    SCOPED_TRACE(row.method + " " + (row.headers.empty() ? "(no headers)" : row.headers.back().second));
    const wire::Answer a = e.send(row.method, row.headers, kList);
    EXPECT_EQ(a.status, row.status);
    if (!row.error.empty()) {
      // The expected text goes through the parser and printer too, so the comparison does not
      // depend on how the printer lays out JSON.
      EXPECT_EQ(a.body, json::print(js(R"({"error":")" + row.error + "\"}")));
      EXPECT_EQ(a.header("Content-Type"), "application/json");
      EXPECT_EQ(a.header("Mcp-Session-Id"), std::nullopt);
      EXPECT_EQ(a.header("WWW-Authenticate"), std::nullopt);
    }
  }
  // Kept out of the table because a HEAD response has no body to compare.
  EXPECT_EQ(e.send("HEAD", {{"Host", e.host()}}).status, 405);
  // Only the passing POSTs made sessions.
  EXPECT_EQ(e.with_hub([](hub::Hub& h) { return h.mcp_sessions.size(); }), 4u);
}

// Each of these is refused before a session is made, so the answer carries no session header and
// the hub stays empty.
TEST(McpEndpoint, BodiesThatAreNotMessages) {
  Endpoint e(mcpfix::desktop_hub("ann"));
  const std::string parse = R"({"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"})";
  // The brackets balance, so this is well-formed JSON and the refusal comes from a limit, not from
  // the syntax. A parser recursing once per level without a limit could run out of stack here.
  const std::string nested = std::string(100000, '[') + std::string(100000, ']');
  // A valid ping apart from its 9 MiB of padding, so only its size can be the reason for the 413.
  std::string huge = R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{"pad":")";
  huge += std::string(9 * 1024 * 1024, 'x') + "\"}}";
  struct Row {
    std::string name;
    std::string body;
    int status;
    std::string answer;
  };
  const std::vector<Row> rows = {
      {"not json", "hello", 400, parse},
      {"empty", "", 400, parse},
      {"null", "null", 400, parse},
      {"trailing garbage", R"({"id":1,"method":"ping"} x)", 400, parse},
      {"deeply nested", nested, 400, parse},
      // Refused from its announced length, before any of it is read.
      {"over the size limit", huge, 413, R"({"error":"Request body too large"})"},
      {"empty batch", "[]", 400,
       R"({"error":{"code":-32600,"message":"Invalid Request: empty batch"},"id":null,"jsonrpc":"2.0"})"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const wire::Answer a = e.post(row.body);
    EXPECT_EQ(a.status, row.status);
    EXPECT_EQ(a.body, row.answer);
    EXPECT_EQ(a.header("Mcp-Session-Id"), std::nullopt);
  }
  // Must come before the ping below, which names no session and therefore makes one.
  EXPECT_TRUE(e.with_hub([](hub::Hub& h) { return h.mcp_sessions.empty(); }));
  // The server is still answering.
  EXPECT_EQ(e.post(R"({"id":1,"method":"ping"})").status, 200);
}

TEST(McpEndpoint, SessionsAndBatches) {
  Endpoint e(mcpfix::desktop_hub("ann"));
  // A request without a session header makes a session, whatever it holds.
  wire::Answer first = e.post(kList);
  EXPECT_EQ(first.status, 200);
  EXPECT_EQ(first.header("Content-Type"), "application/json");
  const std::optional<std::string> sid = first.header("Mcp-Session-Id");
  ASSERT_TRUE(sid);
  // The id is 32 lowercase hex digits. The session's `key`, checked further down, is a separate
  // value of 16 characters.
  EXPECT_EQ(sid->size(), 32u);
  EXPECT_EQ(sid->find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(*js(first.body).find("result")->find("tools"), json::Value(mcp::tools()));
  e.with_hub([&](hub::Hub& h) {
    const hub::McpSession& s = h.mcp_sessions.at(*sid);
    // kList carries no clientInfo, so the session keeps the default client name; the user is the
    // person signed in on the desktop.
    EXPECT_EQ(s.client, "AI agent");
    EXPECT_EQ(s.user, "ann");
    EXPECT_EQ(s.key.size(), 16u);
    EXPECT_EQ(s.file, std::nullopt);
  });

  // Naming it: no new session, no header.
  wire::Answer again = e.post(kCall, {{"Mcp-Session-Id", *sid}});
  EXPECT_EQ(again.status, 200);
  EXPECT_EQ(again.header("Mcp-Session-Id"), std::nullopt);
  EXPECT_EQ(*js(again.body).find("result")->find("content")->as_array()->at(0).find("text")->as_string(), mcp::guide());

  // Only a notification: 202, empty, plain text; with the header when it made a session.
  wire::Answer note = e.post(R"({"jsonrpc":"2.0","method":"notifications/initialized"})", {{"Mcp-Session-Id", *sid}});
  EXPECT_EQ(note.status, 202);
  EXPECT_EQ(note.body, "");
  EXPECT_EQ(note.header("Content-Type"), "text/plain");
  EXPECT_EQ(note.header("Mcp-Session-Id"), std::nullopt);
  // The "jsonrpc" member is left out here and in several bodies below: the endpoint accepts
  // messages without it.
  wire::Answer fresh_note = e.post(R"({"method":"notifications/initialized"})");
  EXPECT_EQ(fresh_note.status, 202);
  EXPECT_TRUE(fresh_note.header("Mcp-Session-Id"));
  // A JSON text, number or boolean is a message without id.
  for (const char* body : {"\"hi\"", "12", "false"}) {
    wire::Answer a = e.post(body);
    EXPECT_EQ(a.status, 202) << body;
    EXPECT_TRUE(a.header("Mcp-Session-Id")) << body;
  }

  // An id that names no session: 404 unless the request holds an initialize.
  wire::Answer lost = e.post(kCall, {{"Mcp-Session-Id", "0123"}});
  EXPECT_EQ(lost.status, 404);
  // The reply's id is null although the call had id 1, because the whole request is refused rather
  // than this one message.
  EXPECT_EQ(lost.body, R"({"error":{"code":-32001,"message":"Session not found: send initialize again"},"id":null,"jsonrpc":"2.0"})");
  EXPECT_EQ(lost.header("Mcp-Session-Id"), std::nullopt);
  // The initialize stands second in the batch, so the whole batch has to be searched before the
  // unknown id is answered with 404.
  wire::Answer reinit = e.post(R"([{"method":"notifications/initialized"},{"id":9,"method":"initialize","params":{"clientInfo":{"name":"Claude Code"}}}])",
                               {{"Mcp-Session-Id", "0123"}});
  EXPECT_EQ(reinit.status, 200);
  const std::optional<std::string> renewed = reinit.header("Mcp-Session-Id");
  ASSERT_TRUE(renewed);
  // The server makes an id of its own and does not take over the one the client sent.
  EXPECT_NE(*renewed, "0123");
  // Two messages went in, but the notification has no id and so gets no reply.
  EXPECT_EQ(js(reinit.body).as_array()->size(), 1u);
  // A batch body names no client when the session is made; the handshake inside names it.
  EXPECT_EQ(e.with_hub([&](hub::Hub& h) { return h.mcp_sessions.at(*renewed).client; }), "Claude Code");

  // A batch: replies in message order, notifications left out.
  wire::Answer batch = e.post(R"([{"id":"b","method":"ping"},{"method":"ping"},{"id":"a","method":"nope"}])",
                              {{"Mcp-Session-Id", *sid}});
  EXPECT_EQ(batch.status, 200);
  // One failing message does not fail the batch: the unknown method gives an error element while
  // the HTTP status stays 200. The ping without an id leaves no gap, and "b" stays ahead of "a"
  // because replies follow the messages, not their ids.
  EXPECT_EQ(batch.body,
            R"([{"id":"b","jsonrpc":"2.0","result":{}},{"error":{"code":-32601,"message":"Unknown method nope"},"id":"a","jsonrpc":"2.0"}])");
  // A batch of notifications only.
  EXPECT_EQ(e.post(R"([{"method":"ping"},7])", {{"Mcp-Session-Id", *sid}}).status, 202);
}

TEST(McpEndpoint, StdioMarkerAndTheSignedInPerson) {
  Endpoint e(mcpfix::desktop_hub(""));
  const std::string init = R"({"id":1,"method":"initialize","params":{"clientInfo":{"name":"Claude Code"}}})";
  wire::Answer a = e.post(init, {{"x-tarvo-from", "CLI"}});
  ASSERT_EQ(a.status, 200);
  const std::string sid = *a.header("Mcp-Session-Id");
  // The header's name matches in any case, but its value must be exactly "CLI", so this second
  // handshake does not count as started over stdio.
  e.post(init, {{"X-Tarvo-From", "cli"}});
  e.with_hub([](hub::Hub& h) {
    // Two notes come from the first handshake (started, connected) and one from the second. A
    // failed ASSERT inside a lambda leaves only the lambda, and the test goes on after it.
    ASSERT_EQ(h.notes.size(), 3u);
    EXPECT_EQ(h.notes[0].second, "Claude Code started over stdio");
    EXPECT_EQ(h.notes[1].second, "Claude Code connected over MCP");
    EXPECT_EQ(h.notes[2].second, "Claude Code connected over MCP");
  });

  // Nobody signed in: the handshake, ping and the list work, a tool call is refused in a result.
  EXPECT_EQ(e.post(R"({"id":2,"method":"ping"})", {{"Mcp-Session-Id", sid}}).status, 200);
  // A literal count, unlike the comparison with mcp::tools() above: adding or removing a tool
  // means changing this number.
  EXPECT_EQ(js(e.post(kList, {{"Mcp-Session-Id", sid}}).body).find("result")->find("tools")->as_array()->size(), 24u);
  wire::Answer refused = e.post(kCall, {{"Mcp-Session-Id", sid}});
  EXPECT_EQ(refused.status, 200);
  // The refusal is a tool result with isError inside a 200, not a JSON-RPC error, so a client has
  // to look into the result to notice it.
  EXPECT_EQ(refused.body,
            R"({"id":1,"jsonrpc":"2.0","result":{"content":[{"text":"Sign in to the Tarvo Canvas app first","type":"text"}],"isError":true}})");
  // Without an id there is no reply to carry the refusal, so the caller sees only the 202.
  EXPECT_EQ(e.post(R"({"method":"tools/call","params":{"name":"get_guide"}})", {{"Mcp-Session-Id", sid}}).status, 202);

  // Someone signs in to the window: the same session now acts for them.
  e.with_hub([](hub::Hub& h) { h.me = "ed"; });
  wire::Answer tree = e.post(R"({"id":3,"method":"tools/call","params":{"name":"get_basic_info"}})",
                             {{"Mcp-Session-Id", sid}});
  EXPECT_NE(tree.body.find("Acting for: Ed (agent: Claude Code)"), std::string::npos) << tree.body;
  // The stored user was empty-handed until this call; the session takes the person from the hub as
  // it is used, without a new handshake.
  EXPECT_EQ(e.with_hub([&](hub::Hub& h) { return h.mcp_sessions.at(sid).user; }), "ed");
}

TEST(McpEndpoint, DeleteEndsTheSessionAndItsPresence) {
  Endpoint e(mcpfix::desktop_hub("ann"));
  const std::string sid = *e.post(kList).header("Mcp-Session-Id");
  const std::string other = *e.post(kList).header("Mcp-Session-Id");
  e.with_hub([&](hub::Hub& h) {
    model::Presence p;
    p.user_id = h.mcp_sessions.at(sid).presence_key();
    p.is_agent = true;
    p.file_id = "f1";
    model::Presence q = p;
    q.user_id = h.mcp_sessions.at(other).presence_key();
    // The ended session's presence is listed twice, around the other one, so the test fails if
    // only the first match is removed or if the other session's entry goes with it.
    h.workspace.presence = {p, q, p};
  });
  // DELETE without a session id, or with an unknown one, still answers 200 and must leave both
  // sessions in place.
  for (const Headers& h : {Headers{{"Host", e.host()}}, Headers{{"Host", e.host()}, {"Mcp-Session-Id", "none"}}}) {
    wire::Answer a = e.send("DELETE", h);
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body, "");
    EXPECT_EQ(a.header("Content-Type"), "text/plain");
  }
  EXPECT_EQ(e.with_hub([](hub::Hub& h) { return h.mcp_sessions.size(); }), 2u);
  EXPECT_EQ(e.send("DELETE", {{"Host", e.host()}, {"Mcp-Session-Id", sid}}).status, 200);
  e.with_hub([&](hub::Hub& h) {
    EXPECT_FALSE(h.mcp_sessions.contains(sid));
    ASSERT_EQ(h.workspace.presence.size(), 1u);
    EXPECT_EQ(h.workspace.presence[0].user_id, h.mcp_sessions.at(other).presence_key());
    // Neither opening a session with a plain list nor ending one leaves a note.
    EXPECT_TRUE(h.notes.empty());
  });
  EXPECT_EQ(e.post(kCall, {{"Mcp-Session-Id", sid}}).status, 404);
}

TEST(McpEndpoint, TeamServerBearerAndChallenge) {
  hub::Hub h = mcpfix::team_hub();
  // The two trailing slashes are deliberate: the challenge below has a single slash between host
  // and path, so they must all be trimmed before joining.
  h.public_url = "https://team.example//";
  Endpoint e(std::move(h));
  const std::string challenge = "Bearer resource_metadata=\"https://team.example/.well-known/oauth-protected-resource\"";
  struct Row {
    std::string method;
    Headers headers;
    int status;
    std::string error;
    // True when the answer must carry WWW-Authenticate; otherwise the header must be absent.
    bool challenged;
  };
  // Credentials come before the method: GET and PUT without a usable key get 401, and GET and
  // PATCH turn into 405 only once the key is accepted. A preflight is refused even earlier, since
  // OPTIONS without any key gets 403 and no challenge.
  const std::vector<Row> rows = {
      {"POST", {}, 401, "Sign in first", true},
      {"POST", {{"Authorization", "Bearer nope"}}, 401, "Sign in first", true},
      {"GET", {}, 401, "Sign in first", true},
      {"PUT", {{"Authorization", "Basic a2V5LWFubg=="}}, 401, "Sign in first", true},
      {"POST", {{"Authorization", "Bearer key-ann"}, {"Origin", "https://x"}}, 403, "Browser requests not allowed", false},
      {"OPTIONS", {}, 403, "CORS preflight not allowed", false},
      {"GET", {{"Authorization", "Bearer key-ann"}}, 405, "This server answers with JSON, no event stream", false},
      {"PATCH", {{"Authorization", "Bearer key-ann"}}, 405, "Use POST", false},
      // No Host rule on a team server.
      {"POST", {{"Authorization", "Bearer key-ann"}, {"Host", "anything.example"}}, 200, "", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.method + " " + std::to_string(row.status));
    const wire::Answer a = e.send(row.method, row.headers, kList);
    EXPECT_EQ(a.status, row.status);
    if (!row.error.empty()) {
      EXPECT_EQ(error_text(a), row.error);
    }
    EXPECT_EQ(a.header("WWW-Authenticate"), row.challenged ? std::optional<std::string>(challenge) : std::nullopt);
  }
  // The configuration document refuses without a challenge.
  const wire::Answer config = e.send("GET", {}, "", "/mcp/desktop/config.json");
  EXPECT_EQ(config.status, 401);
  EXPECT_EQ(config.header("WWW-Authenticate"), std::nullopt);

  // A key that may no longer be used gets the update text, challenged too.
  e.with_hub([](hub::Hub& hb) { hb.legacy_tokens = false; });
  // The same key that passed in the table's last row, now refused only because of the flag.
  const wire::Answer old = e.send("POST", {{"Authorization", "Bearer key-ann"}}, kList);
  EXPECT_EQ(old.status, 401);
  EXPECT_EQ(error_text(old), "Update the Tarvo Canvas app and sign in with your email and password");
  EXPECT_EQ(old.header("WWW-Authenticate"), challenge);
}

TEST(McpEndpoint, TeamServerSessionsBelongToTheirPerson) {
  Endpoint e(mcpfix::team_hub());
  const Headers ann{{"Authorization", "Bearer key-ann"}};
  const Headers ed{{"Authorization", "Bearer key-ed"}};
  // Takes the headers by value, so adding the session id leaves `ann` and `ed` unchanged for later
  // requests.
  auto with = [](Headers h, std::string sid) {
    h.emplace_back("Mcp-Session-Id", std::move(sid));
    return h;
  };
  const std::string sid = *e.send("POST", ann, kList).header("Mcp-Session-Id");
  EXPECT_EQ(e.with_hub([&](hub::Hub& h) { return h.mcp_sessions.at(sid).user; }), "ann");
  EXPECT_EQ(e.send("POST", with(ann, sid), kCall).status, 200);
  // Ed cannot use or end Ann's session.
  EXPECT_EQ(e.send("POST", with(ed, sid), kCall).status, 404);
  // The 200 says nothing about whether a session ended, as it is also the answer for an unknown
  // id. Only the look into the hub shows that Ann's session survived.
  EXPECT_EQ(e.send("DELETE", with(ed, sid)).status, 200);
  EXPECT_TRUE(e.with_hub([&](hub::Hub& h) { return h.mcp_sessions.contains(sid); }));
  // With a handshake Ed gets a session of his own.
  const wire::Answer own = e.send("POST", with(ed, sid), R"({"id":1,"method":"initialize"})");
  EXPECT_EQ(own.status, 200);
  ASSERT_TRUE(own.header("Mcp-Session-Id"));
  EXPECT_NE(*own.header("Mcp-Session-Id"), sid);
  EXPECT_EQ(e.send("DELETE", with(ann, sid)).status, 200);
  EXPECT_FALSE(e.with_hub([&](hub::Hub& h) { return h.mcp_sessions.contains(sid); }));
}

// The document is served with nobody signed in, but the Host and Origin rules of the endpoint hold
// for it as well.
TEST(McpEndpoint, ConfigurationDocument) {
  Endpoint e(mcpfix::desktop_hub(""));
  const wire::Answer a = e.send("GET", {{"Host", "localhost:" + std::to_string(e.server->port())}}, "",
                                "/mcp/desktop/config.json");
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.header("Content-Type"), "application/json");
  json::Value expected;
  expected["instructions"] = mcp::instructions();
  expected["tools"] = mcp::tools();
  EXPECT_EQ(a.body, json::print(expected));
  EXPECT_EQ(e.send("GET", {{"Host", "localhost"}}, "", "/mcp/desktop/config.json").status, 403);
  EXPECT_EQ(e.send("GET", {{"Origin", "null"}}, "", "/mcp/desktop/config.json").status, 403);
  // Only GET reaches it; a trailing slash on /mcp still reaches the endpoint.
  EXPECT_EQ(e.send("POST", {}, "{}", "/mcp/desktop/config.json").status, 404);
  // The 405 is the proof: a path that reached no route would give 404, as the POST above does.
  EXPECT_EQ(e.send("GET", {}, "", "/mcp/").status, 405);
}

}  // namespace

namespace {

// A batch of `n` tools/list requests.
std::string list_batch(size_t n) {
  std::string out = "[";
  // The comma goes before every element but the first and ids count from 0: list_batch(2) holds
  // ids 0 and 1, and list_batch(0) would be the empty batch "[]".
  for (size_t i = 0; i < n; ++i) out += (i ? "," : "") + std::string(R"({"id":)") + std::to_string(i) + R"(,"method":"tools/list"})";
  return out + "]";
}

}  // namespace

// A batch is bounded in count: one beyond it is refused whole, without any of it carried out.
TEST(McpEndpoint, BatchesAreBounded) {
  Endpoint e(mcpfix::desktop_hub("ann"));
  const wire::Answer full = e.post(list_batch(100));
  EXPECT_EQ(full.status, 200);
  const json::Value answers = js(full.body);
  ASSERT_TRUE(answers.as_array());
  EXPECT_EQ(answers.as_array()->size(), 100u);
  // Ids start at 0, so the last of 100 replies has id 99.
  EXPECT_EQ(*answers.as_array()->back().find("id"), json::Value(99));

  // 101 is the first count over the limit. The far larger batch must get the same message, not a
  // parse error.
  for (size_t n : {101u, 50000u}) {
    const wire::Answer over = e.post(list_batch(n));
    EXPECT_EQ(over.status, 400) << n;
    EXPECT_EQ(over.body,
              R"({"error":{"code":-32600,"message":"Invalid Request: a batch holds at most 100 messages"},"id":null,"jsonrpc":"2.0"})")
        << n;
  }
  // Millions of tiny values never become a tree.
  std::string zeros = "[";
  // About 6 MB of text (one digit, then 2,999,999 times two characters, and the brackets), smaller
  // than the body refused with 413 above, so it is the number of values that is refused here.
  for (size_t i = 0; i < 3'000'000; ++i) zeros += i ? ",0" : "0";
  zeros += "]";
  EXPECT_EQ(e.post(zeros).status, 400);
  // A single message, so the batch limit cannot apply. Its JSON is well-formed, and the parse
  // error shows that values nested inside the arguments are limited too.
  std::string deep = R"({"id":1,"method":"tools/call","params":{"name":"get_guide","arguments":{"x":[)";
  for (size_t i = 0; i < 300'000; ++i) deep += i ? ",0" : "0";
  deep += "]}}}";
  const wire::Answer refused = e.post(deep);
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.body, R"({"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"})");
}

// An agent's name is cut to 80 characters wherever it is kept: its session, the notes, the
// comments it writes.
TEST(McpEndpoint, AgentNamesAreCut) {
  Endpoint e(mcpfix::desktop_hub("ann"));
  const std::string long_name(100'000, 'n');
  const std::string cut(80, 'n');
  const std::string init =
      R"({"id":1,"method":"initialize","params":{"clientInfo":{"name":")" + long_name + R"("}}})";
  const wire::Answer a = e.post(init, {{"X-Tarvo-From", "CLI"}});
  ASSERT_EQ(a.status, 200);
  const std::string sid = *a.header("Mcp-Session-Id");
  e.with_hub([&](hub::Hub& h) {
    EXPECT_EQ(h.mcp_sessions.at(sid).client, cut);
    // One handshake with the stdio marker writes both notes, and each must use the cut name.
    ASSERT_EQ(h.notes.size(), 2u);
    EXPECT_EQ(h.notes[0].second, cut + " started over stdio");
    EXPECT_EQ(h.notes[1].second, cut + " connected over MCP");
  });
  // The relay's client information, too; then a comment carries the cut name.
  const std::string other(90, 'm');
  // The client information in a call's _meta replaces the name from the handshake: after this call
  // the session is called by 80 times 'm', cut from 90.
  const std::string call = R"({"id":2,"method":"tools/call","params":{"name":"add_comment","arguments":{"file_id":"f1","text":"hi"},"_meta":{"io.modelcontextprotocol/clientInfo":{"name":")" +
                           other + R"("}}}})";
  const wire::Answer commented = e.post(call, {{"Mcp-Session-Id", sid}});
  ASSERT_EQ(commented.status, 200);
  // A failing tool also answers 200, so the status alone would not show that the comment was
  // refused.
  EXPECT_EQ(commented.body.find("isError"), std::string::npos) << commented.body;
  e.with_hub([&](hub::Hub& h) {
    EXPECT_EQ(h.mcp_sessions.at(sid).client, std::string(80, 'm'));
    const model::File* f = h.workspace.file("f1");
    ASSERT_TRUE(f);
    ASSERT_FALSE(f->comments.empty());
    // The cut applies to the agent's name only; the person is added after it, so the author is
    // longer than 80 characters.
    EXPECT_EQ(f->comments.back().author, std::string(80, 'm') + " (for Ann)");
  });
  // Spaces and line breaks at the ends go, and the control character leaves nothing behind. The
  // space after \x01 matters in the literal: a hex escape takes every hex digit that follows, so a
  // 'C' directly after it would become part of the number.
  EXPECT_EQ(mcp::agent_name("  Claude\x01 Code \n"), "Claude Code");
}

// A session idle for an hour has ended (its presence with it); a person holds at most 16,
// the least recently used giving way.
TEST(McpEndpoint, SessionsEndWhenIdleAndAreBounded) {
  // Declared before the Endpoint, so the sessions are timed by this clock from the start and the
  // clock outlives the server.
  util::ScopedClock clock(1'800'000'000);
  Endpoint e(mcpfix::team_hub());
  const Headers ann{{"Authorization", "Bearer key-ann"}};
  auto with = [](Headers h, std::string sid) {
    h.emplace_back("Mcp-Session-Id", std::move(sid));
    return h;
  };
  const std::string sid = *e.send("POST", ann, kList).header("Mcp-Session-Id");
  e.with_hub([&](hub::Hub& h) {
    model::Presence p;
    p.user_id = h.mcp_sessions.at(sid).presence_key();
    p.is_agent = true;
    p.file_id = "f1";
    h.workspace.presence = {p};
  });
  util::advance_clock_ms(3599'000);
  EXPECT_EQ(e.send("POST", with(ann, sid), kList).status, 200);  // used: an hour from now again
  // Counted from the request just before, not from the session's creation: 3599 s idle was still
  // within the hour, 3601 s is past it.
  util::advance_clock_ms(3601'000);
  EXPECT_EQ(e.send("POST", with(ann, sid), kList).status, 404);
  e.with_hub([&](hub::Hub& h) {
    EXPECT_FALSE(h.mcp_sessions.contains(sid));
    EXPECT_TRUE(h.workspace.presence.empty());
  });

  std::vector<std::string> made;
  // With 16 kept out of 20, made[0] to made[3] go and made[4] to made[19] stay. The session that
  // idled out above no longer takes a place.
  for (int i = 0; i < 20; ++i) {
    made.push_back(*e.send("POST", ann, kList).header("Mcp-Session-Id"));
    util::advance_clock_ms(1000);
  }
  // The oldest ones went; the first of those kept is used, so the next new one ends another.
  e.with_hub([&](hub::Hub& h) {
    EXPECT_EQ(h.mcp_sessions.size(), 16u);
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(h.mcp_sessions.contains(made[i])) << i;
  });
  // This use makes made[4] the most recent, so made[5] is now the oldest and gives way to the next
  // new session.
  EXPECT_EQ(e.send("POST", with(ann, made[4]), kList).status, 200);
  util::advance_clock_ms(1000);
  (void)e.send("POST", ann, kList);
  e.with_hub([&](hub::Hub& h) {
    EXPECT_TRUE(h.mcp_sessions.contains(made[4]));
    EXPECT_FALSE(h.mcp_sessions.contains(made[5]));
  });
  // Another person's sessions are counted apart.
  EXPECT_TRUE(e.send("POST", {{"Authorization", "Bearer key-ed"}}, kList).header("Mcp-Session-Id"));
  // Ann's 16 and Ed's one: the limit is per person, not for the whole hub.
  EXPECT_EQ(e.with_hub([](hub::Hub& h) { return h.mcp_sessions.size(); }), 17u);
}

// Recency is the order of requests, not the second they came in: an agent that calls every
// 100 ms keeps its session while 40 more of the same person open at 20 a second, and the ones
// that go are always the least recently used. On the team server and on the desktop alike.
TEST(McpEndpoint, TheSessionInUseIsNeverTheOneThatGoes) {
  util::ScopedClock clock(1'800'000'000);
  for (const bool desktop : {false, true}) {
    SCOPED_TRACE(desktop ? "desktop" : "team server");
    Endpoint e(desktop ? mcpfix::desktop_hub("ann") : mcpfix::team_hub());
    // The two hubs need different headers: e.post adds the Host for the desktop, while the team
    // server needs the bearer key.
    auto post = [&](const std::string& body, const std::optional<std::string>& sid) {
      Headers h;
      if (!desktop) h.emplace_back("Authorization", "Bearer key-ann");
      if (sid) h.emplace_back("Mcp-Session-Id", *sid);
      return desktop ? e.post(body, h) : e.send("POST", h, body);
    };
    const std::optional<std::string> agent = post(kList, std::nullopt).header("Mcp-Session-Id");
    ASSERT_TRUE(agent);
    std::vector<std::string> opened;
    for (int i = 0; i < 40; ++i) {
      if (i % 2 == 0) {
        // Checked at every use, so if the agent's session is dropped the failure names the step.
        // The clock moves only after both requests of a step, so on even steps their order, not
        // the time, must tell which was used last.
        ASSERT_EQ(post(kCall, agent).status, 200) << i;
      }
      const std::optional<std::string> sid = post(kList, std::nullopt).header("Mcp-Session-Id");
      ASSERT_TRUE(sid);
      opened.push_back(*sid);
      util::advance_clock_ms(50);
    }
    // Makes the agent's session the most recent without opening another, leaving 16 - 1 = 15
    // places for the others: opened[25] to opened[39].
    EXPECT_EQ(post(kCall, agent).status, 200);
    // The agent's session and the 15 opened last are what is left.
    std::vector<std::string> expected(opened.end() - 15, opened.end());
    expected.push_back(*agent);
    // `held` is filled in the map's own order and not sorted, so the comparison relies on
    // mcp_sessions being iterated by ascending id.
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> held;
    e.with_hub([&](hub::Hub& h) {
      for (const auto& [id, session] : h.mcp_sessions) held.push_back(id);
    });
    EXPECT_EQ(held, expected);
  }
}
