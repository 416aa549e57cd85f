/*
 * Building blocks for the sync and presence threads, and the check of a saved session. The
 * functions that take a hub read it without locking, so the caller must hold its lock for the
 * whole call. `check` uses no hub: it blocks on one HTTP exchange and sorts the outcome into a
 * person, a refusal worth retrying or a final one.
 */
#include "sync/sync.h"

#include <algorithm>

#include "json/parse.h"
#include "util/text.h"

namespace sync_client {

namespace {

// Carries no more than the 401 itself, so `server_error` drops it and `check` shows `kSignedOut`
// instead.
constexpr std::string_view kSignInFirst = "Sign in first";

}  // namespace

std::optional<model::Presence> my_presence(const hub::Hub& hub, std::string user_id) {
  if (!hub.open_file) return std::nullopt;
  model::Presence p;
  p.user_id = std::move(user_id);
  p.file_id = *hub.open_file;
  p.cursor = hub.cursor;
  p.selection = hub.selection;
  // `set_online` compares this id to leave the process itself out of the count of people present.
  p.client = hub.client_id;
  p.page = hub.open_page.value_or("");
  return p;
}

bool own_agent(const hub::Hub& hub, const model::Presence& presence) {
  // A person's record is never an agent, even if its user id equals a session's key.
  if (!presence.is_agent) return false;
  return std::any_of(hub.mcp_sessions.begin(), hub.mcp_sessions.end(), [&presence](const auto& entry) {
    return entry.second.presence_key() == presence.user_id;
  });
}

std::optional<std::string> server_error(std::string_view body) {
  auto parsed = json::parse(body);
  if (!parsed) return std::nullopt;
  const json::Value* error = parsed->find("error");
  const json::String* text = error ? error->as_string() : nullptr;
  if (!text || text->empty() || *text == kSignInFirst) return std::nullopt;
  return *text;
}

std::variant<Person, Refusal> check(std::string_view server, std::string_view token, std::chrono::milliseconds limit,
                                    const std::atomic<bool>* cancel) {
  net::HttpRequest request;
  request.cancel = cancel;
  request.url = std::string(net::strip_trailing_slashes(util::trim(server))) + "/api/me";
  request.bearer = std::string(util::trim(token));
  request.limit = limit;
  auto answer = net::http_send(request);
  if (!answer) return Refusal{true, std::move(answer).error()};
  // Only a 401 is final. A 500, for example, gives "The server answered 500" with `retry` true, so
  // the session is kept.
  if (answer->status == 401) return Refusal{false, server_error(answer->body).value_or(std::string(kSignedOut))};
  if (!answer->success()) return Refusal{true, "The server answered " + std::to_string(answer->status)};
  auto parsed = json::parse(answer->body);
  if (!parsed) return Refusal{true, std::move(parsed).error()};
  const json::Value* id = parsed->find("id");
  const json::String* id_text = id ? id->as_string() : nullptr;
  if (!id_text || id_text->empty()) return Refusal{true, "The server did not say who you are"};
  const json::Value* name = parsed->find("name");
  const json::String* name_text = name ? name->as_string() : nullptr;
  // The id is required, but a missing name is not a failure and becomes empty.
  return Person{*id_text, name_text ? name_text->str() : std::string()};
}

}  // namespace sync_client
