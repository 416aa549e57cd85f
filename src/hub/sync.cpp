// The team server's sync and presence endpoints: clients poll them with their queued
// operations and their presence, and get back the person's view.
#include "hub/routes.h"
#include "json/parse.h"
#include "model/read.h"
#include "model/write.h"
#include "ops/json.h"
#include "util/clock.h"
#include "util/text.h"

namespace hub {

namespace {

// How long a presence entry lives without being posted again.
constexpr int64_t kPresenceSeconds = 20;
// The most agent records one sync request passes on.
constexpr size_t kAgentsPerSync = 8;
// How much of a refused operation's debug text its error repeats.
constexpr size_t kLabelChars = 40;

json::Value body_json(const Request& request) {
  auto v = json::parse(request.body);
  return v ? std::move(v).value() : json::Value();
}

std::optional<model::Presence> presence_of(json::Value value) {
  auto p = model::read_presence_value(std::move(value));
  if (!p) return std::nullopt;
  return std::move(p).value();
}

}  // namespace

Reply sync_route(const SharedHub& shared, const Request& request) {
  std::lock_guard lock(shared->mutex);
  Hub& hub = shared->hub;
  if (hub.desktop()) return Reply::err(404, "Only the team server syncs");
  std::optional<model::User> person = hub.authed(request);
  if (!person) return hub.unauthorized(request);
  // A body cut at the limit would read as nothing and be answered as if every operation had
  // been taken; the client keeps its queue and sends it in smaller parts instead.
  if (request.cut) return Reply::err(413, "Too many changes in one request; send them in smaller parts");

  json::Value body = body_json(request);
  const model::Actor actor = model::Actor::member(person->id);

  json::Array errors;
  if (json::Value* ops_v = body.is_object() ? &body["ops"] : nullptr; ops_v && ops_v->is_array()) {
    for (json::Value& element : *ops_v->as_array()) {
      auto op = ops::read_op_value(std::move(element));
      if (!op) {
        errors.emplace_back("bad operation: " + op.error());
        continue;
      }
      const std::string label = util::utf8_take(op->fmt(), kLabelChars);
      if (util::Status s = hub.submit(actor, std::move(op).value()); !s) errors.emplace_back(label + ": " + s.error());
    }
  }

  if (const json::Value* p = body.find("presence")) {
    if (std::optional<model::Presence> presence = presence_of(*p)) {
      // The record speaks for the person who sent it, whatever it claims.
      presence->user_id = person->id;
      presence->name = person->name;
      presence->color = person->color;
      (void)hub.submit(actor, ops::Presence{std::move(*presence)});
    }
  }

  if (const json::Value* agents = body.find("agents"); agents && agents->is_array()) {
    const json::Array& list = *agents->as_array();
    for (size_t i = 0; i < list.size() && i < kAgentsPerSync; ++i) {
      if (std::optional<model::Presence> presence = presence_of(list[i]))
        (void)hub.submit(actor, ops::AgentPresence{std::move(*presence)});
    }
  }

  hub.workspace.prune_presence(util::now(), kPresenceSeconds);

  json::Value out;
  out["errors"] = std::move(errors);
  out["me"] = person->id;
  out["view"] = model::write_workspace_value(hub.workspace.view_for(person->id));
  return Reply::json(200, out);
}

Reply presence_route(const SharedHub& shared, const Request& request) {
  std::lock_guard lock(shared->mutex);
  Hub& hub = shared->hub;
  if (hub.desktop()) return Reply::err(404, "Only the team server shares presence");
  std::optional<model::User> person = hub.authed(request);
  if (!person) return hub.unauthorized(request);

  const json::Value body = body_json(request);
  const json::Value* p = body.find("presence");
  std::optional<model::Presence> presence = p ? presence_of(*p) : std::nullopt;
  if (!presence) return Reply::err(400, "presence is needed");
  const std::string file_id = presence->file_id;
  if (util::Status s = hub.submit(model::Actor::member(person->id), ops::Presence{std::move(*presence)}); !s)
    return Reply::err(403, s.error());

  hub.workspace.prune_presence(util::now(), kPresenceSeconds);

  json::Array here;
  for (const model::Presence& entry : hub.workspace.presence)
    if (entry.file_id == file_id) here.push_back(model::write_presence_value(entry));
  json::Value out;
  out["presence"] = std::move(here);
  return Reply::json(200, out);
}

}  // namespace hub
