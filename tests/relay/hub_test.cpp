// The stdio relay against a real desktop hub with the sample workspace, served on a free port.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "hub/router.h"
#include "json/parse.h"
#include "json/print.h"
#include "mcp/catalogue.h"
#include "mcp/endpoint.h"
#include "mcp/handler.h"
#include "relay/relay.h"
#include "seed.h"
#include "support/local_hub.h"

namespace {

// Takes one relay through a whole session against a live hub and checks both ends: the replies the
// relay hands back and the state they leave in the hub. The steps share that hub and relay and
// depend on their order. The handshake gives the session id for the later calls, the hub's
// sessions are then cleared to force a silent reconnect, its port is changed and put back, and
// shutdown comes last.
json::Value J(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.ok()) << text;
  return v.ok() ? std::move(v).value() : json::Value();
}

// The text of a tool result reply, and whether it is marked as an error.
std::pair<std::string, bool> tool_answer(const std::optional<json::Value>& reply) {
  if (!reply) return {"(no reply)", true};
  const json::Value* result = reply->find("result");
  // A reply without a result, such as a JSON-RPC error, is returned whole as printed JSON, so a
  // failed expectation shows it.
  if (!result) return {json::print(*reply), true};
  const json::Value* content = result->find("content");
  const json::Value* text = content && content->as_array() && !content->as_array()->empty()
                                ? content->as_array()->front().find("text")
                                : nullptr;
  // Only the presence of isError counts, not its value: a result with "isError": false would be
  // reported as an error too.
  return {text && text->as_string() ? text->as_string()->str() : json::print(*result), result->find("isError") != nullptr};
}

bool has_note(const hub::SharedHub& shared, std::string_view text) {
  auto hub = shared->lock();
  return std::any_of(hub->notes.begin(), hub->notes.end(), [&](const hub::Note& n) { return n.second == text; });
}

TEST(RelayWithHub, CarriesAWholeAgentSession) {
  localhub::LocalHub local;
  relay::Relay relay(relay::base_url(std::nullopt, local.port()));

  auto init = relay.single(J(R"({"jsonrpc":"2.0","id":1,"method":"initialize",
      "params":{"protocolVersion":"2025-06-18","clientInfo":{"name":"Relay test","version":"1"}}})"));
  ASSERT_TRUE(init);
  EXPECT_EQ((*init)["result"]["instructions"], json::Value(mcp::instructions()));
  EXPECT_EQ((*init)["result"]["protocolVersion"], json::Value("2025-06-18"));
  ASSERT_TRUE(relay.session_id);
  // These notes and the session below show that the hub took part. The instructions alone would
  // not, since the relay gives the same text when no app is running.
  EXPECT_TRUE(has_note(local.hub, "Relay test started over stdio"));
  EXPECT_TRUE(has_note(local.hub, "Relay test connected over MCP"));
  EXPECT_EQ(local.hub->lock()->mcp_sessions.count(*relay.session_id), 1u);

  auto list = relay.single(J(R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})"));
  ASSERT_TRUE(list);
  EXPECT_EQ((*list)["result"]["tools"], json::Value(mcp::tools()));

  auto [info, info_error] = tool_answer(relay.single(J(R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"get_basic_info","arguments":{}}})")));
  EXPECT_FALSE(info_error) << info;
  // The call names no client, so the name here comes from the handshake.
  EXPECT_TRUE(info.starts_with("Acting for: You (agent: Relay test)")) << info;

  auto [made, made_error] = tool_answer(relay.single(J(R"({"jsonrpc":"2.0","id":4,"method":"tools/call",
      "params":{"name":"create_artboard","arguments":{"name":"Over stdio","width":640,"height":480}}})")));
  EXPECT_FALSE(made_error) << made;
  {
    auto hub = local.hub->lock();
    bool found = false;
    for (const model::File& f : hub->workspace.files)
      for (const model::Node& n : f.nodes) found |= n.name == "Over stdio" && n.w == 640.0f;
    EXPECT_TRUE(found);
  }

  // The app restarts and forgets its sessions: the next call opens a new one unseen.
  const std::string first = *relay.session_id;
  local.hub->lock()->mcp_sessions.clear();
  auto [again, again_error] = tool_answer(relay.single(J(R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"get_basic_info"}})")));
  EXPECT_FALSE(again_error) << again;
  EXPECT_TRUE(again.starts_with("Acting for: You (agent: Relay test)")) << again;
  ASSERT_TRUE(relay.session_id);
  EXPECT_NE(*relay.session_id, first);
  {
    auto hub = local.hub->lock();
    // Must stop the test on failure, because the next line dereferences begin().
    ASSERT_EQ(hub->mcp_sessions.size(), 1u);
    EXPECT_EQ(hub->mcp_sessions.begin()->second.client, "Relay test");
  }

  // A hub that refuses the host.
  const uint16_t port = local.port();
  // Only the port the hub believes it has changes. Requests still arrive, but the host they name
  // no longer matches.
  local.hub->lock()->port = static_cast<uint16_t>(port + 1);
  auto [refused, refused_error] = tool_answer(relay.single(J(R"({"jsonrpc":"2.0","id":6,"method":"tools/call","params":{"name":"get_tree"}})")));
  EXPECT_EQ(refused, "Invalid host");
  EXPECT_TRUE(refused_error);
  EXPECT_EQ(relay.single(J(R"({"jsonrpc":"2.0","id":7,"method":"other"})")), relay::rpc_error(7, -32603, "Invalid host"));
  // Put back before shutdown, or the hub would refuse the closing request as well and keep the
  // session.
  local.hub->lock()->port = port;

  // The end: the session and the agent's presence go.
  relay.shutdown();
  EXPECT_FALSE(relay.session_id);
  EXPECT_TRUE(local.hub->lock()->mcp_sessions.empty());
}

}  // namespace
