#pragma once
// Answers one JSON-RPC 2.0 message of the Model Context Protocol for one agent session:
// ping, the initialize handshake, tools/list and tools/call. Called with the hub locked.
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hub/hub.h"
#include "hub/pieces.h"
#include "json/value.h"

namespace mcp {

// The protocol versions spoken, newest first.
inline constexpr std::array<std::string_view, 5> kProtocolVersions{"2025-11-25", "2025-06-18", "2025-03-26",
                                                                   "2024-11-05", "2024-10-07"};

// JSON-RPC error codes of the agent interface.
inline constexpr int kParseError = -32700;
inline constexpr int kInvalidRequest = -32600;
inline constexpr int kUnknownMethod = -32601;
inline constexpr int kInternalError = -32603;
inline constexpr int kSessionNotFound = -32001;

// The most characters of an agent's name that is kept or shown, as for every other name.
inline constexpr size_t kAgentNameChars = 80;
// An agent's name as kept (session, notes, comment authors, presence): white space trimmed,
// control characters dropped, at most kAgentNameChars characters.
std::string agent_name(std::string_view name);

// The text every agent is handed at the handshake (one line, no line feed).
std::string_view instructions();
// The guide of get_guide (Markdown, each line ending in a line feed).
std::string_view guide();

// {"error": {"code", "message"}, "id", "jsonrpc": "2.0"}.
json::Value error_reply(json::Value id, int code, std::string message);
// {"id", "jsonrpc": "2.0", "result"}.
json::Value success_reply(json::Value id, json::Value result);
// A tools/call result: one text item, and "isError": true for a failure.
json::Value tool_result(std::string text, bool is_error);

// The reply to one message for the session, or none for a notification (a message without
// "id", or not an object). A failing tool is a tool result marked as an error, never a
// JSON-RPC error; only an unknown method is.
std::optional<json::Value> handle(hub::Hub& hub, const std::string& session, json::Value message);

// `handle` in two steps, for an endpoint that lets the hub's lock go between them: `prepare`
// runs with the hub locked and does everything that reads or changes the hub; the step it
// hands back prints the reply (compact JSON; none for a notification) with the lock let go,
// building a read tool's answer from the file's copy there.
// The reply comes as pieces of text, one after the other: a long answer that every reader of a
// file's version shares is one of them, kept rather than copied.
using Finish = std::function<std::optional<std::vector<hub::PieceRef>>()>;
Finish prepare(hub::Hub& hub, const std::string& session, json::Value message);

}  // namespace mcp

namespace relay {

// The version to speak: the requested one when it is among the supported versions, else the
// newest.
std::string_view negotiate(std::optional<std::string_view> requested);

}  // namespace relay
