/*
 * Sends single JSON-RPC messages to the MCP handler and checks the exact reply along with what the
 * message changed in the hub. A message is parsed, handled for one session, and its reply printed
 * back to text, so expected strings depend on the printer's key order. Effects are then read from
 * the hub itself: the session's client name, its open file and the list of notes. The hub and
 * session are built afresh for every test, but calls within one test share them, so order matters
 * there.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fixture.h"
#include "json/print.h"
#include "mcp/catalogue.h"
#include "mcp/handler.h"

namespace {

using mcpfix::js;

// The hub is declared before the session id because members initialise in that order and making
// the session writes into the hub. The client name starts empty, so a rename by a message is
// visible.
struct Handler : ::testing::Test {
  hub::Hub hub = mcpfix::team_hub();
  std::string sid = mcpfix::session(hub, "ann", "");

  // Text that fails to parse becomes a plain string in js(), and a string gets no reply, so
  // mistyped JSON in a test shows up as "(none)".
  std::string reply(std::string_view message) {
    std::optional<json::Value> r = mcp::handle(hub, sid, js(message));
    return r ? json::print(*r) : "(none)";
  }
};

TEST_F(Handler, IdsComeBackAsSent) {
  // Every kind of id, the odd numbers included, is copied into the reply unchanged.
  const std::vector<std::pair<const char*, const char*>> rows = {
      {"1", "1"},
      {"1.0", "1.0"},
      {"-7", "-7"},
      {"18446744073709551615", "18446744073709551615"},
      {"\"x\"", "\"x\""},
      {"null", "null"},
      {"{\"a\":[1]}", "{\"a\":[1]}"},
  };
  for (const auto& [sent, back] : rows) {
    SCOPED_TRACE(sent);
    // The id is spliced in as raw text so the parser sees exactly what the row holds; 1.0 must not
    // come back as 1, and 18446744073709551615 does not fit a signed 64-bit integer.
    EXPECT_EQ(reply(std::string(R"({"jsonrpc":"2.0","method":"ping","id":)") + sent + "}"),
              std::string(R"({"id":)") + back + R"(,"jsonrpc":"2.0","result":{}})");
  }
  // Minus zero stays a negative zero.
  std::optional<json::Value> r = mcp::handle(hub, sid, js(R"({"method":"ping","id":-0})"));
  ASSERT_TRUE(r && r->find("id")->as_f64());
  // The sign bit is checked because -0.0 == 0.0 is true, so an equality test would miss a lost
  // sign.
  EXPECT_TRUE(std::signbit(*r->find("id")->as_f64()));
}

// What silences a message is the missing id, not its method: ping with an id is answered. The last
// four messages are not objects at all.
TEST_F(Handler, NotificationsGetNoReplyAndDoNothing) {
  for (const char* message : {R"({"method":"ping"})", R"({"method":"notifications/initialized"})",
                              R"({"method":"tools/call","params":{"name":"open_file","arguments":{"file_id":"f3"}}})",
                              R"({"method":"initialize","params":{"clientInfo":{"name":"X"}}})", "[1]", "\"ping\"", "3",
                              "true"}) {
    SCOPED_TRACE(message);
    EXPECT_EQ(reply(message), "(none)");
  }
  // Had they run, the open_file call could have set the session's file, and the initialize call
  // would have renamed the client and added a note.
  EXPECT_TRUE(hub.notes.empty());
  EXPECT_EQ(hub.mcp_sessions[sid].file, std::nullopt);
  EXPECT_EQ(hub.mcp_sessions[sid].client, "");
}

TEST_F(Handler, InitializeNegotiatesAndNamesTheSession) {
  struct Row {
    const char* params;
    const char* version;
  };
  // A known version is echoed; an unknown one, a number or no version at all gets 2025-11-25.
  const std::vector<Row> rows = {
      {R"({"protocolVersion":"2024-11-05"})", "2024-11-05"},
      {R"({"protocolVersion":"2024-10-07"})", "2024-10-07"},
      {R"({"protocolVersion":"2025-06-18"})", "2025-06-18"},
      {R"({"protocolVersion":"2099-01-01"})", "2025-11-25"},
      {R"({"protocolVersion":20241105})", "2025-11-25"},
      {R"({})", "2025-11-25"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.params);
    const json::Value r = js(reply(std::string(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":)") + row.params + "}"));
    const json::Value& result = *r.find("result");
    EXPECT_EQ(*result.find("protocolVersion")->as_string(), row.version);
    EXPECT_EQ(json::print(*result.find("capabilities")), R"({"tools":{"listChanged":false}})");
    EXPECT_EQ(json::print(*result.find("serverInfo")), R"({"name":"tarvo-canvas","version":"0.1.0"})");
    EXPECT_EQ(*result.find("instructions")->as_string(), mcp::instructions());
  }
  // None of those had a client name: no note, the name untouched.
  EXPECT_TRUE(hub.notes.empty());
  // A name that is not a string counts as no name.
  reply(R"({"id":2,"method":"initialize","params":{"clientInfo":{"name":7}}})");
  EXPECT_TRUE(hub.notes.empty());

  // Each named handshake renames the session and writes a note.
  reply(R"({"id":3,"method":"initialize","params":{"clientInfo":{"name":"Claude Code"}}})");
  reply(R"({"id":4,"method":"initialize","params":{"clientInfo":{"name":"Cursor"}}})");
  EXPECT_EQ(hub.mcp_sessions[sid].client, "Cursor");
  ASSERT_EQ(hub.notes.size(), 2u);
  EXPECT_EQ(hub.notes[0].second, "Claude Code connected over MCP");
  EXPECT_EQ(hub.notes[1].second, "Cursor connected over MCP");

  // An unknown session still answers and notes, and no session appears.
  ASSERT_TRUE(mcp::handle(hub, "nope", js(R"({"id":5,"method":"initialize","params":{"clientInfo":{"name":"Z"}}})")));
  // Looked up with contains because operator[] would insert the very session that must not exist.
  EXPECT_FALSE(hub.mcp_sessions.contains("nope"));
  EXPECT_EQ(hub.notes.back().second, "Z connected over MCP");
}

TEST_F(Handler, NegotiateTable) {
  EXPECT_EQ(relay::negotiate(std::nullopt), "2025-11-25");
  EXPECT_EQ(relay::negotiate("2025-03-26"), "2025-03-26");
  // Matching is exact, so one trailing space is enough to fall back to the newest version.
  EXPECT_EQ(relay::negotiate("2025-03-26 "), "2025-11-25");
  EXPECT_EQ(relay::negotiate(""), "2025-11-25");
}

TEST_F(Handler, ToolsListIsTheCatalogue) {
  const json::Value r = js(reply(R"({"id":"l","method":"tools/list","params":{"cursor":"x"}})"));
  EXPECT_EQ(*r.find("result")->find("tools"), json::Value(mcp::tools()));
}

// The calls build on each other: the first opens f1, which the later get_tree without arguments
// then reads.
TEST_F(Handler, ToolsCall) {
  // Success: one text item, no isError.
  EXPECT_EQ(reply(R"({"id":1,"method":"tools/call","params":{"name":"open_file","arguments":{"file_id":"f1"}}})"),
            R"({"id":1,"jsonrpc":"2.0","result":{"content":[{"text":"Opened Site (f1).","type":"text"}]}})");
  // A failing tool is still a success at the JSON-RPC level.
  EXPECT_EQ(reply(R"({"id":2,"method":"tools/call","params":{"name":"get_tree","arguments":{"file_id":"zz"}}})"),
            R"({"id":2,"jsonrpc":"2.0","result":{"content":[{"text":"No file with id zz","type":"text"}],"isError":true}})");
  // Without arguments: an empty object (the session's file is used); without a name: the empty name.
  EXPECT_EQ(js(reply(R"({"id":3,"method":"tools/call","params":{"name":"get_tree"}})")).find("result")->find("isError"),
            nullptr);
  EXPECT_EQ(reply(R"({"id":4,"method":"tools/call","params":{}})"),
            R"({"id":4,"jsonrpc":"2.0","result":{"content":[{"text":"Unknown tool ","type":"text"}],"isError":true}})");
  // Without params at all.
  EXPECT_EQ(reply(R"({"id":5,"method":"tools/call"})"),
            R"({"id":5,"jsonrpc":"2.0","result":{"content":[{"text":"Unknown tool ","type":"text"}],"isError":true}})");
  // The relay's client information renames the session, without a note.
  reply(R"({"id":6,"method":"tools/call","params":{"name":"get_guide","_meta":{"io.modelcontextprotocol/clientInfo":{"name":"Relay agent"}}}})");
  EXPECT_EQ(hub.mcp_sessions[sid].client, "Relay agent");
  EXPECT_TRUE(hub.notes.empty());
}

TEST_F(Handler, UnknownMethods) {
  EXPECT_EQ(reply(R"({"id":1,"method":"resources/list"})"),
            R"({"error":{"code":-32601,"message":"Unknown method resources/list"},"id":1,"jsonrpc":"2.0"})");
  EXPECT_EQ(reply(R"({"id":1,"method":5})"),
            R"({"error":{"code":-32601,"message":"Unknown method "},"id":1,"jsonrpc":"2.0"})");
  // A null id is still an id, so this is a request and gets an error instead of silence.
  EXPECT_EQ(reply(R"({"id":null})"),
            R"({"error":{"code":-32601,"message":"Unknown method "},"id":null,"jsonrpc":"2.0"})");
  // Method names are case-sensitive.
  EXPECT_EQ(reply(R"({"id":1,"method":"PING"})"),
            R"({"error":{"code":-32601,"message":"Unknown method PING"},"id":1,"jsonrpc":"2.0"})");
}

}  // namespace
