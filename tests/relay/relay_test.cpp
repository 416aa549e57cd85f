// The stdio relay against fake endpoints: how answers are read, how every outcome becomes the
// agent's reply, what is answered locally, the cached configuration, a lost session, the time
// limit, an app that is not running, and the closing DELETE.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "json/parse.h"
#include "json/print.h"
#include "mcp/handler.h"
#include "relay/relay.h"
#include "support/fake_server.h"
#include "util/text.h"

namespace {

using relay::Relay;
using relay::Relayed;
using synctest::FakeServer;
using Kind = Relayed::Kind;

// Plays the app with scripted HTTP servers, or with a dead address, and checks both sides of the
// relay: the reply the agent would get and the requests the server saw. The tests enter at
// different depths: relay_once for one exchange, single for one message, handle_line for one raw
// line and run for a whole input stream. Several write the relay's public fields directly, such as
// base, session_id and cached_config, to reach states like an aged cache or a lost session.
// Request counts matter as much as replies, since many cases are about what must not be sent.
json::Value J(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.ok()) << text;
  return v.ok() ? std::move(v).value() : json::Value();
}

// The fields of Reply come in another order than these parameters: body first, status last.
hub::Reply answer(uint16_t status, std::string type, std::string body, std::vector<hub::Header> headers = {}) {
  return hub::Reply{std::move(body), std::move(headers), std::move(type), status};
}

// The named headers of a request, in the order they came.
std::vector<hub::Header> headers_named(const hub::Request& r, std::vector<std::string_view> names) {
  // Names are matched without regard to case but copied as they came, so a comparison with the
  // result also checks their spelling. A header sent twice appears twice, and one that was not
  // sent is simply absent.
  std::vector<hub::Header> out;
  for (const auto& h : r.headers)
    for (std::string_view n : names)
      if (util::ascii_iequal(h.first, n)) out.push_back(h);
  return out;
}

// What the agent is told when the app cannot be reached. A tools/call gets it as a tool result
// without the error mark, other requests as the message of a JSON-RPC error.
const std::string kDown =
    "Tarvo Canvas isn't running. Tell the user to open it, then end your turn. Don't launch Tarvo Canvas yourself.";

json::Value tool_text(std::string_view text, bool error) {
  return mcp::tool_result(std::string(text), error);
}

// Reading the body and reporting the status are independent: a 404 with JSON is still a Reply, and
// a 200 with broken JSON is Failed. The caller gets both and decides.
TEST(RelayAnswers, AreReadAsJsonOrAsAnEventStream) {
  struct Case {
    const char* name;
    uint16_t status;
    std::string type, body;
    const char* message;  // what was sent
    long want_status;
    Relayed want;
  };
  // The three messages differ in what they can match in an event stream: id 1 is there, id 9 is
  // not, and the notification has no id to look for.
  const char* ask1 = R"({"jsonrpc":"2.0","id":1,"method":"tools/call"})";
  const char* ask9 = R"({"jsonrpc":"2.0","id":9,"method":"tools/call"})";
  const char* note = R"({"jsonrpc":"2.0","method":"notifications/x"})";
  const std::string invalid = "Invalid JSON response from Tarvo Canvas MCP server";
  // Three events. The first is readable and has id 1, the second is cut off after its comma and
  // cannot be parsed, and the third holds id 2; its "id: 4" line is the stream's own event id and
  // plays no part in the match. So ask1 gets the first event, while ask9 and the notification fall
  // back to the third.
  const std::string events =
      "event: message\ndata: {\"id\":1,\"r\":\"first\"}\n\n: a comment\ndata: {\"id\":1,\n\nid: 4\ndata: {\"id\":2}\n\n";
  // In the CRLF case the two data lines form one JSON text, {"id":1, "ok":true}, which neither
  // line is by itself. A body of nothing but white space is Empty even with a JSON type and status
  // 200, whereas text that is there but cannot be parsed is Failed.
  const std::vector<Case> cases = {
      {"json", 200, "application/json", R"({"jsonrpc":"2.0","id":1,"result":{}})", ask1, 200,
       {Kind::Reply, J(R"({"jsonrpc":"2.0","id":1,"result":{}})"), ""}},
      {"json with parameters", 200, "application/json; charset=utf-8", "[1, 2]", ask1, 200, {Kind::Reply, J("[1,2]"), ""}},
      {"status kept", 404, "application/json", R"({"error":"x"})", ask1, 404, {Kind::Reply, J(R"({"error":"x"})"), ""}},
      {"the event of the request's id, not the last", 200, "text/event-stream", events, ask1, 200,
       {Kind::Reply, J(R"({"id":1,"r":"first"})"), ""}},
      {"no event of that id: the last readable one", 200, "text/event-stream", events, ask9, 200, {Kind::Reply, J(R"({"id":2})"), ""}},
      {"a notification: the last readable one", 200, "text/event-stream", events, note, 200, {Kind::Reply, J(R"({"id":2})"), ""}},
      {"data lines joined, CRLF, type in capitals", 200, "Text/Event-Stream; charset=utf-8",
       "data: {\"id\":1,\r\ndata:   \"ok\":true}\r\n\r\n", ask1, 200, {Kind::Reply, J(R"({"id":1,"ok":true})"), ""}},
      {"data left at the end is an event", 200, "text/event-stream", "data: {\"id\":1}", ask1, 200, {Kind::Reply, J(R"({"id":1})"), ""}},
      {"an event stream without a readable event", 200, "text/event-stream", "data: nope\n\nevent: x\n\n", ask1, 200,
       {Kind::Failed, {}, invalid}},
      {"empty", 202, "text/plain", "", ask1, 202, {Kind::Empty, {}, ""}},
      {"only white space", 200, "application/json", " \r\n\t ", ask1, 200, {Kind::Empty, {}, ""}},
      {"not JSON", 502, "text/html", "<html>Bad gateway</html>", ask1, 502, {Kind::Failed, {}, invalid}},
      {"no content type, not JSON", 200, "", "{", ask1, 200, {Kind::Failed, {}, invalid}},
  };
  // A new server and relay for each case, so no session or cached configuration carries over from
  // the one before.
  for (const Case& c : cases) {
    FakeServer server(answer(c.status, c.type, c.body));
    Relay relay(server.url());
    auto [status, outcome] = relay.relay_once(J(c.message));
    EXPECT_EQ(status, c.want_status) << c.name;
    EXPECT_EQ(outcome, c.want) << c.name << ": " << json::print(outcome.value) << " / " << outcome.message;
  }
}

// Sends the same three messages against each fixed answer: a tools/call, another request and a
// notification. The first two need separate expectations because a tool call can carry a failure
// as a tool result, while other methods can only return a JSON-RPC error.
TEST(RelayAnswers, EveryOutcomeBecomesTheAgentsReply) {
  struct Case {
    const char* name;
    hub::Reply reply;
    json::Value tool_call;  // the reply to a tools/call with id 5
    json::Value other;      // the reply to resources/list with id "r"
  };
  // Builds the JSON-RPC error with code -32603, which the relay uses for failures it words itself.
  auto internal = [](json::Value id, std::string_view m) { return relay::rpc_error(std::move(id), -32603, std::string(m)); };
  const json::Value rpc = J(R"({"jsonrpc":"2.0","id":5,"result":{"anything":[1]}})");
  // An answer that is already JSON-RPC passes as it is, without a check of its id: rpc has id 5
  // and is also the expected reply to request "r". An object with a plain error text, as in the
  // 403 case, becomes a tool result marked as an error for tools/call. An empty or unreadable
  // answer is a JSON-RPC error for both. In the 500 case error is an object, not a string, so a
  // general text stands in for it.
  const std::vector<Case> cases = {
      {"a JSON-RPC answer passes unchanged", synctest::json_reply(200, json::print(rpc)), rpc, rpc},
      {"a JSON-RPC error passes unchanged", synctest::json_reply(404, R"({"jsonrpc":"2.0","id":null,"error":{"code":-32001,"message":"m"}})"),
       J(R"({"jsonrpc":"2.0","id":null,"error":{"code":-32001,"message":"m"}})"),
       J(R"({"jsonrpc":"2.0","id":null,"error":{"code":-32001,"message":"m"}})")},
      {"the hub's error answer", synctest::json_reply(403, R"({"error":"Invalid host"})"),
       mcp::success_reply(5, tool_text("Invalid host", true)), internal("r", "Invalid host")},
      {"an answer without an error text", synctest::json_reply(500, R"({"error":{"no":"text"}})"),
       mcp::success_reply(5, tool_text("Unexpected response from Tarvo Canvas", true)),
       internal("r", "Unexpected response from Tarvo Canvas")},
      {"an empty answer", answer(202, "text/plain", ""), internal(5, "Empty response from Tarvo Canvas MCP server"),
       internal("r", "Empty response from Tarvo Canvas MCP server")},
      {"an answer that is not JSON", answer(200, "text/html", "<p>"),
       internal(5, "Invalid JSON response from Tarvo Canvas MCP server"),
       internal("r", "Invalid JSON response from Tarvo Canvas MCP server")},
  };
  for (const Case& c : cases) {
    FakeServer server(c.reply);
    Relay relay(server.url());
    EXPECT_EQ(relay.single(J(R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"x"}})")), c.tool_call) << c.name;
    EXPECT_EQ(relay.single(J(R"({"jsonrpc":"2.0","id":"r","method":"resources/list"})")), c.other) << c.name;
    // Notifications are forwarded and never answered, whatever comes back.
    EXPECT_EQ(relay.single(J(R"({"jsonrpc":"2.0","method":"notifications/cancelled"})")), std::nullopt) << c.name;
    // The two requests and the notification. The count shows that the notification was sent
    // although single returned nothing, and that none of these methods fetches the configuration
    // first.
    EXPECT_EQ(server.seen().size(), 3u) << c.name;
  }
}

// Goes through handle_line, so the expected values are exact output text with the keys in
// alphabetical order. No value means that no line may be written.
TEST(RelayLines, AreAnsweredLocallyWhereTheyCanBe) {
  FakeServer server(synctest::json_reply(200, R"({"jsonrpc":"2.0","id":1,"result":{}})"));
  Relay relay(server.url());
  struct Case {
    const char* line;
    std::optional<std::string> out;
  };
  // What decides about an answer is whether an id is present, not its value: a ping with "id":null
  // is answered, a ping without id is not. A batch returns only the answers it produced, and a
  // batch of notifications alone gives no line rather than "[]". Values that are no request at
  // all, such as 42 or a numeric method, are dropped without an error.
  const std::vector<Case> cases = {
      {"{nope", R"({"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"})"},
      {"[]", R"({"error":{"code":-32600,"message":"Invalid Request"},"id":null,"jsonrpc":"2.0"})"},
      {R"({"jsonrpc":"2.0","id":"p","method":"ping"})", R"({"id":"p","jsonrpc":"2.0","result":{}})"},
      {R"({"jsonrpc":"2.0","id":null,"method":"ping"})", R"({"id":null,"jsonrpc":"2.0","result":{}})"},
      {R"({"jsonrpc":"2.0","method":"ping"})", std::nullopt},
      {R"([{"jsonrpc":"2.0","method":"notifications/initialized"},{"jsonrpc":"2.0","id":2,"method":"ping"}])",
       R"([{"id":2,"jsonrpc":"2.0","result":{}}])"},
      {R"([{"jsonrpc":"2.0","method":"notifications/initialized"},{"jsonrpc":"2.0","method":"ping"}])", std::nullopt},
      {R"({"jsonrpc":"2.0","method":"notifications/initialized"})", std::nullopt},
      {R"({"jsonrpc":"2.0","id":3,"method":"initialize"})" /* without params: still answered */, std::nullopt},
      {R"({"jsonrpc":"2.0","method":"initialize","params":{}})", std::nullopt},
      {R"({"jsonrpc":"2.0","method":"tools/list"})", std::nullopt},
      {R"({"jsonrpc":"2.0","id":4,"result":{}})", std::nullopt},  // an answer from the agent
      {R"({"jsonrpc":"2.0","id":4,"method":7})", std::nullopt},
      {"42", std::nullopt},
  };
  for (const Case& c : cases) {
    std::optional<std::string> out = relay.handle_line(c.line);
    // The initialize with id 3 is checked apart from the table, where its entry is empty. It names
    // no version, so the relay answers with "2025-11-25".
    if (std::string_view(c.line).find("\"id\":3") != std::string_view::npos) {
      ASSERT_TRUE(out) << c.line;
      EXPECT_EQ(J(*out)["result"]["protocolVersion"], json::Value("2025-11-25"));
      continue;
    }
    EXPECT_EQ(out, c.out) << c.line;
  }
  // Only the initialize with an id reached the app: its configuration and the message itself.
  std::vector<hub::Request> seen = server.seen();
  // The order counts too: the configuration is fetched first, then the message is forwarded.
  // Stopping here on a wrong count keeps the indexing below in range.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[1].method, "POST");
  EXPECT_EQ(J(seen[1].body), J(R"({"jsonrpc":"2.0","id":3,"method":"initialize"})"));
}

TEST(RelayHandshake, FetchesTheConfigurationOpensASessionAndAnswersLocally) {
  // Tells the configuration request from the rest by its method. Everything else gets a result of
  // the app's own and the session id "s1".
  FakeServer server([](const hub::Request& r) {
    if (r.method == "GET") return synctest::json_reply(200, R"({"instructions":"Use the tools.","tools":[{"name":"t"}]})");
    return answer(200, "application/json", R"({"jsonrpc":"2.0","id":1,"result":{"from":"app"}})", {{"Mcp-Session-Id", "s1"}});
  });
  Relay relay(server.url());
  const json::Value init = J(R"({"jsonrpc":"2.0","id":1,"method":"initialize",
      "params":{"protocolVersion":"2024-11-05","clientInfo":{"name":"Agent","version":"2"},"capabilities":{}}})");
  // The app's result, {"from":"app"}, must not reach the agent. The relay builds this answer from
  // the fetched configuration and the version the agent asked for; what it takes from the app's
  // reply is the session id in the header.
  EXPECT_EQ(relay.single(init), J(R"({"jsonrpc":"2.0","id":1,"result":{"protocolVersion":"2024-11-05",
      "capabilities":{"tools":{"listChanged":false}},"serverInfo":{"name":"tarvo-canvas","version":"0.1.0"},
      "instructions":"Use the tools."}})"));
  EXPECT_EQ(relay.session_id, "s1");
  EXPECT_EQ(relay.protocol_version, "2024-11-05");
  EXPECT_EQ(relay.client_info, J(R"({"name":"Agent","version":"2"})"));
  // Served from the configuration fetched during the handshake, so it adds no request to the count
  // checked below.
  EXPECT_EQ(relay.single(J(R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})")),
            J(R"({"jsonrpc":"2.0","id":2,"result":{"tools":[{"name":"t"}]}})"));

  // Forwarded calls carry the agent's client information, unless they name their own.
  const std::vector<std::pair<const char*, const char*>> forwards = {
      {R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"x"}})",
       R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"x","_meta":{"io.modelcontextprotocol/clientInfo":{"name":"Agent","version":"2"}}}})"},
      {R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"_meta":{"k":1,"io.modelcontextprotocol/clientInfo":{"name":"Own"}}}})",
       R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"_meta":{"k":1,"io.modelcontextprotocol/clientInfo":{"name":"Own"}}}})"},
      {R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"_meta":"odd"}})",
       R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"_meta":"odd"}})"},
      {R"({"jsonrpc":"2.0","id":6,"method":"tools/call","params":[1]})", R"({"jsonrpc":"2.0","id":6,"method":"tools/call","params":[1]})"},
      {R"({"jsonrpc":"2.0","id":7,"method":"other"})", R"({"jsonrpc":"2.0","id":7,"method":"other"})"},
  };
  // The replies are of no interest here, only what the server receives. A missing _meta is created
  // inside params, and a clientInfo already there is kept. Where there is no object to add to,
  // because _meta is a string, params is an array or params is missing, the message goes out as it
  // was.
  for (const auto& [sent, forwarded] : forwards) (void)relay.single(J(sent));

  const std::vector<hub::Request> seen = server.seen();
  // Two requests come before the forwards: the configuration and the handshake. That is why
  // forwards[i] is found at seen[2 + i].
  ASSERT_EQ(seen.size(), 2u + forwards.size());
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].url, "/mcp/desktop/config.json");
  EXPECT_EQ(seen[0].header("X-Tarvo-From"), "CLI");
  // The handshake goes to the app unchanged, before the session exists.
  EXPECT_EQ(seen[1].url, "/mcp");
  EXPECT_EQ(J(seen[1].body), init);
  // Mcp-Session-Id is asked for in both comparisons, so its absence from the handshake is checked
  // as well as its presence afterwards. The protocol version is already sent with the handshake,
  // since it is known from the agent's own params.
  const std::vector<std::string_view> names = {"Content-Type", "Accept", "X-Tarvo-From", "Mcp-Protocol-Version", "Mcp-Session-Id"};
  EXPECT_EQ(headers_named(seen[1], names), (std::vector<hub::Header>{{"Content-Type", "application/json"},
                                                                     {"Accept", "application/json, text/event-stream"},
                                                                     {"X-Tarvo-From", "CLI"},
                                                                     {"Mcp-Protocol-Version", "2024-11-05"}}));
  for (size_t i = 0; i < forwards.size(); ++i) {
    const hub::Request& r = seen[2 + i];
    EXPECT_EQ(J(r.body), J(forwards[i].second)) << forwards[i].first;
    EXPECT_EQ(headers_named(r, names), (std::vector<hub::Header>{{"Content-Type", "application/json"},
                                                                 {"Accept", "application/json, text/event-stream"},
                                                                 {"X-Tarvo-From", "CLI"},
                                                                 {"Mcp-Protocol-Version", "2024-11-05"},
                                                                 {"Mcp-Session-Id", "s1"}}));
  }
}

TEST(RelayConfiguration, IsKeptForFiveSecondsAndForgottenWhenTheAppIsGone) {
  // Held by pointer so that the test can end the server halfway while the relay lives on.
  auto server = std::make_unique<FakeServer>(synctest::json_reply(200, R"({"instructions":"I","tools":[{"name":"t"}]})"));
  Relay relay(server->url());
  const json::Value list = J(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})");
  const json::Value listed = J(R"({"jsonrpc":"2.0","id":1,"result":{"tools":[{"name":"t"}]}})");
  EXPECT_EQ(relay.single(list), listed);
  EXPECT_EQ(relay.single(list), listed);
  // Two lists, one request: the second answer came from the cache.
  EXPECT_EQ(server->seen().size(), 1u);
  server.reset();  // the app quits
  // With the server gone, only the cache can still supply this tool.
  EXPECT_EQ(relay.single(list), listed);

  // Five seconds on, it is fetched again; a failed fetch answers the built-in instructions and
  // no tools, and is not kept.
  relay.cached_config->first -= relay::kConfigLife;
  // The stored time has just been moved back by kConfigLife, which ages the entry without a real
  // wait. config() therefore has to ask again, and the address it asks no longer answers.
  json::Value fallback = relay.config();
  EXPECT_EQ(fallback["instructions"], json::Value(mcp::instructions()));
  EXPECT_EQ(fallback["tools"], json::Value(json::Array{}));

  // A forward that finds the app down forgets the cache at once.
  FakeServer back(synctest::json_reply(200, R"({"tools":[]})"));
  relay.base = back.url();
  // Also shows that the fallback was not kept, or it would be returned here. A fetched
  // configuration is passed on as it is: no built-in instructions are added to the one without
  // any.
  EXPECT_EQ(relay.config(), J(R"({"tools":[]})"));
  // Makes sure there is a cache to lose. Otherwise the check after the failed forward would pass
  // without proving anything.
  ASSERT_TRUE(relay.cached_config);
  relay.base = synctest::dead_url();
  EXPECT_EQ(relay.single(J(R"({"jsonrpc":"2.0","id":1,"method":"tools/call"})")),
            mcp::success_reply(1, mcp::tool_result(kDown, false)));
  EXPECT_FALSE(relay.cached_config);

  // A configuration that answers an error status or no JSON is not used.
  for (hub::Reply bad : {synctest::json_reply(500, R"({"instructions":"no"})"), answer(200, "application/json", "<x>")}) {
    // The first body is readable JSON, so its status 500 alone must rule it out; the second has
    // status 200 and fails on its body. The cache is empty at this point, so each config() call
    // really asks the server.
    FakeServer s(bad);
    relay.base = s.url();
    EXPECT_EQ(relay.config()["instructions"], json::Value(mcp::instructions()));
    EXPECT_FALSE(relay.cached_config);
  }
}

TEST(RelayAppDown, HandshakeAndListStillWork) {
  Relay relay(synctest::dead_url());
  auto init = relay.single(J(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"1999"}})"));
  ASSERT_TRUE(init);
  EXPECT_EQ((*init)["result"]["instructions"], json::Value(mcp::instructions()));
  // A version the relay does not accept is not echoed: "1999" is answered with "2025-11-25",
  // whereas "2024-11-05" in the handshake test comes back unchanged.
  EXPECT_EQ((*init)["result"]["protocolVersion"], json::Value("2025-11-25"));
  // The handshake is answered although its forward failed, but without the app's reply there is no
  // session id to keep.
  EXPECT_FALSE(relay.session_id);
  EXPECT_EQ(relay.single(J(R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})")),
            J(R"({"jsonrpc":"2.0","id":2,"result":{"tools":[]}})"));
  EXPECT_EQ(relay.single(J(R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"get_tree"}})")),
            mcp::success_reply(3, mcp::tool_result(kDown, false)));
  EXPECT_EQ(relay.single(J(R"({"jsonrpc":"2.0","id":4,"method":"prompts/list"})")),
            relay::rpc_error(4, -32603, kDown));
}

TEST(RelayTimeLimit, EndsASlowRequestWithAnError) {
  FakeServer server(synctest::json_reply(200, R"({"jsonrpc":"2.0","id":1,"result":{}})"));
  // While the server holds its answer back, the relay's limit of 300 ms runs out. Unlike an app
  // that is down, a timeout is a JSON-RPC error for a tools/call too.
  server.hold();
  Relay relay(server.url(), std::chrono::milliseconds(300));
  EXPECT_EQ(relay.single(J(R"({"jsonrpc":"2.0","id":1,"method":"tools/call"})")),
            relay::rpc_error(1, -32603, "Timed out waiting for a response from the Tarvo Canvas MCP server"));
  server.release();
}

TEST(RelaySession, IsOpenedAgainAfterTheAppForgotIt) {
  // The app knows one session at a time; "restart" makes it forget the one it has.
  std::mutex mutex;
  // An empty string stands for no session. The handler captures these variables by reference, so
  // they are declared before the server and outlive it, and both the handler and the test body
  // take the mutex to use them.
  std::string live;
  int opened = 0;
  FakeServer server([&](const hub::Request& r) {
    std::lock_guard lock(mutex);
    if (r.method == "GET") return synctest::json_reply(200, R"({"tools":[]})");
    json::Value message = J(r.body);
    const std::optional<std::string> named = r.header("Mcp-Session-Id");
    // An initialize with no session id or an unknown one opens the next session: "s1", then "s2",
    // then "s3".
    if (message["method"] == json::Value("initialize") && (!named || *named != live)) {
      live = "s" + std::to_string(++opened);
      return answer(200, "application/json", R"({"jsonrpc":"2.0","id":0,"result":{}})", {{"Mcp-Session-Id", live}});
    }
    if (!named || *named != live)
      return synctest::json_reply(404, R"({"jsonrpc":"2.0","id":null,"error":{"code":-32001,"message":"Session not found: send initialize again"}})");
    // The result names the session that served the call, so the test can see which one the relay
    // used.
    return synctest::json_reply(200, R"({"jsonrpc":"2.0","id":9,"result":{"in":")" + live + R"("}})");
  });
  Relay relay(server.url());
  const json::Value call = J(R"({"jsonrpc":"2.0","id":9,"method":"tools/call","params":{"name":"t"}})");
  (void)relay.single(J(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","clientInfo":{"name":"Bot"}}})"));
  EXPECT_EQ(relay.single(call), J(R"({"jsonrpc":"2.0","id":9,"result":{"in":"s1"}})"));
  {
    // The block ends the lock before the next call. If it were still held, the handler could not
    // take the mutex and the call would get no answer.
    std::lock_guard lock(mutex);
    live.clear();  // the app restarted
  }
  const size_t before = server.seen().size();
  EXPECT_EQ(relay.single(call), J(R"({"jsonrpc":"2.0","id":9,"result":{"in":"s2"}})"));
  EXPECT_EQ(relay.session_id, "s2");
  const std::vector<hub::Request> seen = server.seen();
  // The three are the call refused under "s1", the relay's own initialize and the call repeated
  // under "s2". They sit at before, before + 1 and before + 2.
  ASSERT_EQ(seen.size(), before + 3);
  const hub::Request& again = seen[before + 1];
  // The relay uses an id of its own here and keeps the answer to itself: the agent sees only the
  // reply to id 9. Version and client information are repeated from the agent's handshake, so the
  // new session is opened in the same name.
  EXPECT_EQ(J(again.body), J(R"({"jsonrpc":"2.0","id":"tarvo-relay-reinit","method":"initialize",
      "params":{"protocolVersion":"2025-06-18","clientInfo":{"name":"Bot"}}})"));
  // The lost id has to be left out, as this request asks for a new session.
  EXPECT_EQ(again.header("Mcp-Session-Id"), std::nullopt);
  EXPECT_EQ(seen[before + 2].header("Mcp-Session-Id"), "s2");

  // Without a handshake of the agent's, the new session names a plain agent.
  Relay bare(server.url());
  // Setting the field directly gives a relay that holds an unknown session but has seen no
  // handshake. "gone" is not "s2", so the call is refused, a session "s3" is opened and the call
  // is repeated.
  bare.session_id = "gone";
  EXPECT_EQ(bare.single(call), J(R"({"jsonrpc":"2.0","id":9,"result":{"in":"s3"}})"));
  // The last request is the repeated call. With no client information stored, no _meta is added to
  // it. The request before it is the relay's initialize, with an empty version.
  EXPECT_EQ(J(server.seen().back().body)["params"]["_meta"], json::Value());
  EXPECT_EQ(J(server.seen()[server.seen().size() - 2].body)["params"],
            J(R"({"protocolVersion":"","clientInfo":{"name":"AI agent"}})"));

  // A 404 without a session of ours is answered as it came.
  Relay fresh(server.url());
  const size_t count = server.seen().size();
  EXPECT_EQ(fresh.single(call),
            J(R"({"jsonrpc":"2.0","id":null,"error":{"code":-32001,"message":"Session not found: send initialize again"}})"));
  // One request only: without a session id there is nothing to renew, so the relay neither
  // initializes nor repeats the call.
  EXPECT_EQ(server.seen().size(), count + 1);
}

TEST(RelayShutdown, DeletesTheSessionAtTheEndOfInput) {
  FakeServer server([](const hub::Request& r) {
    if (r.method == "DELETE") return answer(200, "text/plain", "");
    if (r.method == "GET") return synctest::json_reply(200, R"({"tools":[]})");
    return answer(200, "application/json", R"({"jsonrpc":"2.0","id":1,"result":{}})", {{"Mcp-Session-Id", "abc"}});
  });
  {
    // No session: nothing is sent.
    Relay relay(server.url());
    // The empty line and the line of spaces are skipped without a parse error. The ping is
    // answered locally, so the end of input finds no session to delete.
    std::istringstream in("\n   \n{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\n");
    std::ostringstream out;
    relay::run(relay, in, out);
    EXPECT_EQ(out.str(), "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{}}\n");
    EXPECT_TRUE(server.seen().empty());
  }
  Relay relay(server.url());
  std::istringstream in(
      "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"initialize\",\"params\":{\"protocolVersion\":\"2025-03-26\"}}\n"
      "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\"}\n"
      "[]");  // the last line has no line feed
  std::ostringstream out;
  relay::run(relay, in, out);
  std::vector<std::string> lines;
  std::istringstream read(out.str());
  for (std::string line; std::getline(read, line);) lines.push_back(line);
  // Three lines in, two out: the notification gets none, and the last line is handled despite its
  // missing line feed.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(J(lines[0])["id"], json::Value(1));
  EXPECT_EQ(lines[1], R"({"error":{"code":-32600,"message":"Invalid Request"},"id":null,"jsonrpc":"2.0"})");
  const std::vector<hub::Request> seen = server.seen();
  // The configuration, the initialize and the closing DELETE, which run sends itself at the end of
  // input. The "initialized" notification stays in the relay and is not forwarded.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[2].method, "DELETE");
  EXPECT_EQ(seen[2].url, "/mcp");
  // The DELETE spells the version header "MCP-Protocol-Version", unlike the "Mcp-Protocol-Version"
  // of the POST requests, and this comparison holds it to that.
  EXPECT_EQ(headers_named(seen[2], {"Mcp-Session-Id", "Mcp-Protocol-Version"}),
            (std::vector<hub::Header>{{"Mcp-Session-Id", "abc"}, {"MCP-Protocol-Version", "2025-03-26"}}));
  EXPECT_FALSE(relay.session_id);
}

TEST(RelayAddress, ComesFromTheEnvironmentOrTheLocalHub) {
  struct Case {
    std::optional<std::string_view> url;
    uint16_t port;
    std::string want;
  };
  const std::vector<Case> cases = {
      {std::nullopt, 29980, "http://127.0.0.1:29980"},
      {"", 29980, "http://127.0.0.1:29980"},
      {std::nullopt, 4321, "http://127.0.0.1:4321"},
      {"http://host:1/", 29980, "http://host:1"},
      {"http://host:1//", 29980, "http://host:1/"},
      {"http://host:1", 29980, "http://host:1"},
  };
  for (const Case& c : cases) EXPECT_EQ(relay::base_url(c.url, c.port), c.want) << (c.url ? *c.url : "(unset)");
}

}  // namespace

namespace {

// A request over the app's 8 MiB limit never goes out: the relay answers it with its id, so
// the agent's client can match the answer; a notification that large is dropped.
TEST(RelayLimits, ATooLargeRequestIsAnsweredWithItsId) {
  FakeServer server(synctest::json_reply(200, R"({"jsonrpc":"2.0","id":7,"result":{}})"));
  Relay relay(server.url());
  // The filler alone is kMaxBody bytes long, so the JSON around it takes the whole message over
  // the limit.
  const std::string html(hub::kMaxBody, 'x');
  const std::string call = R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"create_html","arguments":{"html":")" +
                           html + R"("}}})";
  std::optional<std::string> out = relay.handle_line(call);
  ASSERT_TRUE(out);
  // The id 7 is read from the message even though it is refused, and the refusal is a JSON-RPC
  // error although the method is tools/call.
  EXPECT_EQ(J(*out), relay::rpc_error(7, mcp::kInvalidRequest,
                                      "Request too large: Tarvo Canvas takes requests of at most 8 MiB"));
  const std::string note = R"({"jsonrpc":"2.0","method":"tools/call","params":{"name":"x","arguments":{"html":")" +
                           html + R"("}}})";
  EXPECT_FALSE(relay.handle_line(note));
  // Has to come before the small request below, which does reach the server.
  EXPECT_TRUE(server.seen().empty());
  // One just under the limit goes out as before.
  std::optional<std::string> small = relay.handle_line(R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{}})");
  ASSERT_TRUE(small);
  EXPECT_EQ(J(*small), J(R"({"jsonrpc":"2.0","id":7,"result":{}})"));
}

}  // namespace
