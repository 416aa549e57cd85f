#pragma once
// The hub's door for AI agents: `/mcp`, which carries JSON-RPC messages of the Model Context
// Protocol in POST bodies and answers each with plain JSON, and `/mcp/desktop/config.json`,
// which hands the instructions and the tool catalogue to the stdio relay.
#include <optional>
#include <string>
#include <variant>

#include "hub/hub.h"
#include "hub/http.h"

namespace hub {

// Whether a request may talk to the agent endpoints, and for whom: the member's id (on the
// desktop the person signed in to the window, "" while nobody is) or the refusal to answer.
// Browsers are refused outright; the desktop accepts local Host headers only; a team server
// wants a signed-in bearer.
std::variant<std::string, Reply> mcp_guard(Hub& hub, const Request& request);

// Any method on /mcp. Each message of a batch takes the hub's lock for itself, in order, and
// does there what reads or changes the hub (edits keep their order and rights checks); the
// read tools take the file's copy at its version there and build their answer after the lock
// is let go.
Reply mcp_route(const SharedHub& hub, const Request& request);

// GET /mcp/desktop/config.json: {"instructions", "tools"}.
Reply mcp_config_route(const SharedHub& hub, const Request& request);

// The router of the two paths above, for `hub::plug` in both modes of the hub.
std::optional<Reply> mcp_router(const SharedHub& hub, const Request& request);

}  // namespace hub

namespace mcp {

// Adds the agent endpoints to the hub's routes; call it before the server starts.
void plug(const hub::SharedHub& hub);

}  // namespace mcp
