#pragma once
// The hub's URL space: one request in, one answer out, and the server that puts it on the
// network.
#include <array>
#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

#include "hub/http.h"
#include "hub/hub.h"
#include "util/result.h"

namespace hub {

// The embedded font files the hub serves under /fonts/, by these exact names.
inline constexpr std::array<std::string_view, 6> FONT_FILES{
    "Inter-Regular.ttf", "Inter-Medium.ttf", "Inter-SemiBold.ttf",
    "Inter-Bold.ttf",    "NotoSansSymbols2-Regular.ttf", "NotoSansMath-Regular.ttf"};

// The path of a request target without its query and its outer slashes, split on "/". Inner
// empty segments stay; the empty path is one empty segment.
std::vector<std::string_view> segments_of(std::string_view url);

// Answers one request. Never fails: a path that matches nothing is 404 {"error":"Not found"}.
// The answers that need no shared state (page, icons, fonts, health) never wait for the
// hub's lock.
Reply route(const SharedHub& hub, const Request& request);

enum class PlugMode {
  team_server,  // asked first, and only when the hub runs as a team server
  any_mode,     // asked in both modes, before the hub's own routes
};

// Adds a subsystem's router. Call it before the server starts: the list is read without
// the hub's lock while serving.
void plug(const SharedHub& hub, Plugin router, PlugMode mode);

// Lets the requests of `method` to `path` ("api/sync", "review/{}/comment") carry bodies of up
// to `bytes` (at most kMaxBody); a longer one is answered 413 before it is read when its length
// is announced. With `sender`, whoever sends such a body is checked from the headers first, and
// a refusal is answered without reading the body; the route checks its sender too, since a body
// that came in whole with its headers is not held back for the check. Every other body is
// limited to kSmallBody.
// Call it before the server starts, like `plug`.
void limit_body(const SharedHub& hub, std::string_view method, std::string_view path, size_t bytes,
                SenderCheck sender = {});

// The body limit of a request, from its method and target.
size_t body_limit(const SharedHub& hub, const Request& request);
// The answer to a request whose sender its route does not take before reading its body; none
// when the sender is taken or the route checks nobody.
std::optional<Reply> check_sender(const SharedHub& hub, const Request& request);

// Starts the HTTP server on `address` with `workers` workers (0 counts as 1), routing every
// request through `route`, and returns its handle (tests stop it; port 0 picks a free port).
util::Result<std::unique_ptr<Server>> start(SharedHub hub, std::string_view address, size_t workers);

// Starts the server and lets it run until the process ends; the error is the resolver's or
// the system's text when the address cannot be used.
util::Status serve(SharedHub hub, std::string_view address, size_t workers);

}  // namespace hub
