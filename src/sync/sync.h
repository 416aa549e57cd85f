#pragma once
// The desktop program's link to its team server. The sync thread sends the operations queued
// in Hub.outbox, this process's presence and that of its own agents to /api/sync and puts the
// answered view in place of the local workspace; the presence thread posts this process's
// presence to /api/presence every quarter second so that other people's pointers in the open
// file move between full syncs. Both talk to the window only through the hub (status, notes,
// workspace, outbox) and hold its lock only before and after an exchange, never across one.
// Between exchanges they wait on the hub rather than sleep: a sign-out, a new session or a
// closing process (`Hub.stopping`) ends them at once, and a newly queued operation goes out
// without waiting for the whole pause. Each keeps one HTTP connection open for its life.
//
// The namespace is `sync_client`, not `sync`: <unistd.h> declares a function `sync` at global
// scope, and a namespace of that name cannot live beside it.
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "hub/hub.h"
#include "model/records.h"
#include "net/http_client.h"

namespace sync_client {

// The team server's status texts that the window reacts to.
inline constexpr std::string_view kOnline = "Online";
inline constexpr std::string_view kReconnecting = "Reconnecting…";
inline constexpr std::string_view kSignedOut = "Signed out – sign in again";

// The pace of the two threads. Tests shorten it.
struct Timing {
  std::chrono::milliseconds limit = net::kHttpLimit;  // one whole exchange
  std::chrono::milliseconds pause{800};                // between two sync cycles
  // After a cycle that the team server answered, an operation queued meanwhile goes out once
  // this much has passed, without waiting for the rest of the pause.
  std::chrono::milliseconds gap{200};
  std::chrono::milliseconds presence_every{250};       // between two presence posts
  // A sync request body stays under this many bytes: a longer outbox goes in several cycles,
  // oldest first (the team server cuts bodies at 8 MiB). One operation larger than this
  // still goes, alone.
  size_t max_body = 4 * 1024 * 1024;
  // When set and it turns true, a request in flight stops at once: the window is closing and
  // must not wait out a slow server.
  const std::atomic<bool>* stop = nullptr;
};

// The sync thread's body on the calling thread: cycles with a pause between them until one
// says to end or the session ends during a pause.
void run(hub::SharedHub hub, Timing timing = {});
// One sync cycle on a connection of its own, without the pause after it; false when the
// thread is to end.
bool sync_once(const hub::SharedHub& hub, const Timing& timing = {});
// The presence thread's body for the remote it was started with: a round every
// `presence_every` until the session ends.
void run_presence(hub::SharedHub hub, hub::Remote remote, Timing timing = {});
// One presence round on a connection of its own, without the wait before it; false when the
// thread is to end.
bool presence_once(const hub::SharedHub& hub, const hub::Remote& remote, const Timing& timing = {});

// This process's presence for `user_id`: the open file and page, the pointer and the
// selection under this process's client id, name and colour left to the team server. None
// when no file is open.
std::optional<model::Presence> my_presence(const hub::Hub& hub, std::string user_id);

// True for an agent's record whose user id is the presence key of one of this hub's MCP
// sessions: an agent that works through this process.
bool own_agent(const hub::Hub& hub, const model::Presence& presence);

// The team server's error text in a refused answer's body; none when the body is not JSON,
// has no "error" text, or the text is empty or exactly "Sign in first".
std::optional<std::string> server_error(std::string_view body);

// The person a session token belongs to.
struct Person {
  std::string id;
  std::string name;

  bool operator==(const Person&) const = default;
};
// Why the check failed. `retry` true: the saved session may still be good and is kept for a
// later try; false: the team server refused it for good.
struct Refusal {
  bool retry = true;
  std::string message;

  bool operator==(const Refusal&) const = default;
};

// The session check: asks the team server at `server` (blanks and trailing "/" removed) who
// the token (blanks removed) belongs to, with GET /api/me.
// `cancel`, when set and true, ends the exchange early as a retryable refusal.
std::variant<Person, Refusal> check(std::string_view server, std::string_view token,
                                    std::chrono::milliseconds limit = net::kHttpLimit,
                                    const std::atomic<bool>* cancel = nullptr);

}  // namespace sync_client
