#include "sync/sync.h"

#include <algorithm>
#include <iterator>
#include <thread>
#include <utility>
#include <vector>

#include "json/parse.h"
#include "json/print.h"
#include "model/read.h"
#include "model/write.h"
#include "ops/json.h"
#include "util/text.h"

namespace sync_client {

namespace {

// The longest start of an operation's debug text that a refusal quotes.
constexpr size_t kLabelChars = 40;

bool same_remote(const hub::Hub& h, const hub::Remote& remote) { return h.remote && *h.remote == remote; }

// What one sync cycle sends: the operations taken from the front of the outbox and the body
// that carries them.
struct Outgoing {
  hub::Remote remote;
  std::string user_id;
  std::vector<ops::Op> taken;
  std::string body;
};

// Takes the oldest operations that fit in one body under the limit (at least one when any
// are queued) and builds the sync request around them. Called with the mutex held.
Outgoing take_outgoing(hub::Hub& h, const Timing& timing) {
  Outgoing out;
  out.remote = *h.remote;
  out.user_id = h.me.value_or("");

  std::optional<model::Presence> mine = my_presence(h, out.user_id);
  std::string presence_text = mine ? json::print(model::write_presence_value(*mine)) : "null";
  json::Value agents{json::Array{}};
  for (const model::Presence& p : h.workspace.presence) {
    if (!own_agent(h, p)) continue;
    model::Presence copy = p;
    copy.client = h.client_id;
    agents.push_back(model::write_presence_value(copy));
  }
  std::string agents_text = json::print(agents);

  constexpr std::string_view kHead = "{\"agents\":";
  constexpr std::string_view kOps = ",\"ops\":[";
  constexpr std::string_view kPresence = "],\"presence\":";
  std::string ops_text;
  size_t fixed = kHead.size() + agents_text.size() + kOps.size() + kPresence.size() + presence_text.size() + 1;
  size_t count = 0;
  for (const ops::Op& op : h.outbox) {
    std::string text = json::print(ops::write_op_value(op));
    size_t grown = fixed + ops_text.size() + (count > 0 ? 1 : 0) + text.size();
    if (count > 0 && grown >= timing.max_body) break;
    if (count > 0) ops_text += ',';
    ops_text += text;
    ++count;
  }
  auto end = h.outbox.begin() + static_cast<std::ptrdiff_t>(count);
  out.taken.assign(std::make_move_iterator(h.outbox.begin()), std::make_move_iterator(end));
  h.outbox.erase(h.outbox.begin(), end);

  out.body.reserve(fixed + ops_text.size());
  out.body += kHead;
  out.body += agents_text;
  out.body += kOps;
  out.body += ops_text;
  out.body += kPresence;
  out.body += presence_text;
  out.body += '}';
  return out;
}

// The operations of a failed exchange go back in front of those queued meanwhile, so the
// next cycle sends them first, in their order.
void put_back(hub::Hub& h, std::vector<ops::Op>& taken) {
  h.outbox.insert(h.outbox.begin(), std::make_move_iterator(taken.begin()), std::make_move_iterator(taken.end()));
  taken.clear();
}

// Puts the team server's view in place of the local workspace, keeping what this process
// keeps up to date itself (its agents, and the open file's presence that the presence thread
// maintains), then replays the operations queued during the exchange on the new state.
void take_view(hub::Hub& h, model::Workspace view, const std::string& user_id) {
  const std::optional<std::string> open = h.open_file;
  auto of_open_file = [&open](const model::Presence& p) { return open && p.file_id == *open; };

  std::vector<model::Presence> kept;
  for (const model::Presence& p : h.workspace.presence)
    if (own_agent(h, p) || of_open_file(p)) kept.push_back(p);

  std::erase_if(view.presence, [&](const model::Presence& p) {
    return (p.is_agent && p.client == h.client_id) || of_open_file(p);
  });
  h.workspace = std::move(view);
  h.workspace.normalize();

  for (model::Presence& p : kept) {
    bool there = std::any_of(h.workspace.presence.begin(), h.workspace.presence.end(), [&p](const model::Presence& q) {
      return q.user_id == p.user_id && q.client == p.client;
    });
    if (!there) h.workspace.presence.push_back(std::move(p));
  }

  // Refused replays stay queued: the team server has the last word on them.
  const model::Actor actor = model::Actor::member(user_id);
  for (const ops::Op& op : h.outbox) (void)h.workspace.apply_tracked(actor, op);
}

void set_online(hub::Hub& h) {
  size_t others = static_cast<size_t>(std::count_if(h.workspace.presence.begin(), h.workspace.presence.end(),
                                                    [&h](const model::Presence& p) {
                                                      return !p.is_agent && p.client != h.client_id;
                                                    }));
  h.status = others == 0 ? std::string(kOnline) : std::string(kOnline) + " · " + std::to_string(others + 1) + " here";
}

// The start of an operation's debug text, as the team server quotes it in its refusals.
std::string label(const ops::Op& op) { return util::utf8_take(op.fmt(), kLabelChars); }

}  // namespace

bool sync_once(const hub::SharedHub& shared, const Timing& timing) {
  Outgoing out;
  {
    std::lock_guard lock(shared->mutex);
    hub::Hub& h = shared->hub;
    if (!h.remote) return false;
    out = take_outgoing(h, timing);
  }

  net::HttpRequest request;
  request.method = "POST";
  request.url = std::string(net::strip_trailing_slashes(out.remote.server)) + "/api/sync";
  request.bearer = out.remote.token;
  request.body = std::move(out.body);
  request.limit = timing.limit;
  auto answer = net::http_send(request);
  request.body.reset();

  std::lock_guard lock(shared->mutex);
  hub::Hub& h = shared->hub;
  // A sign-out or a new sign-in happened meanwhile: this exchange belongs to a session that
  // is over, and its operations with it.
  if (!same_remote(h, out.remote)) return false;

  if (answer && answer->status == 401) {
    put_back(h, out.taken);
    h.status = std::string(kSignedOut);
    return false;
  }

  std::optional<json::Value> reply;
  if (answer && answer->success()) {
    if (auto parsed = json::parse(answer->body)) reply = std::move(parsed).value();
  } else if (answer && answer->status == 413 && out.taken.size() == 1) {
    // One operation too large for the team server to take in: sending it again cannot help,
    // so it is reported like any other refused change instead of holding up the queue.
    std::string why = server_error(answer->body).value_or("The server answered 413");
    h.note("Server refused a change: " + label(out.taken.front()) + ": " + why);
    out.taken.clear();
  }

  if (!reply) {
    put_back(h, out.taken);
    h.status = std::string(kReconnecting);
    return h.me.has_value();
  }

  if (json::Object* fields = reply->as_object()) {
    if (auto view = fields->find("view"); view != fields->end()) {
      if (auto ws = model::read_workspace_value(std::move(view->second))) take_view(h, std::move(ws).value(), out.user_id);
    }
    if (auto errors = fields->find("errors"); errors != fields->end()) {
      if (const json::Array* list = errors->second.as_array())
        for (const json::Value& e : *list)
          if (const std::string* text = e.as_string()) h.note("Server refused a change: " + *text);
    }
  }
  set_online(h);
  return h.me.has_value();
}

void run(hub::SharedHub hub, Timing timing) {
  while (sync_once(hub, timing)) std::this_thread::sleep_for(timing.pause);
}

void start(hub::SharedHub hub, Timing timing) {
  std::thread([hub = std::move(hub), timing] { run(hub, timing); }).detach();
}

bool presence_once(const hub::SharedHub& shared, const hub::Remote& remote, const Timing& timing) {
  std::optional<model::Presence> mine;
  {
    std::lock_guard lock(shared->mutex);
    hub::Hub& h = shared->hub;
    if (!same_remote(h, remote) || h.status == kSignedOut) return false;
    mine = my_presence(h, h.me.value_or(""));
  }
  if (!mine) return true;

  json::Value body;
  body["presence"] = model::write_presence_value(*mine);
  net::HttpRequest request;
  request.method = "POST";
  request.url = std::string(net::strip_trailing_slashes(remote.server)) + "/api/presence";
  request.bearer = remote.token;
  request.body = json::print(body);
  request.limit = timing.limit;
  auto answer = net::http_send(request);
  // The sync thread reports the refused session; this one just stops.
  if (answer && answer->status == 401) return false;
  // Every other failure passes: the next post comes a moment later.
  if (!answer || !answer->success()) return true;
  auto parsed = json::parse(answer->body);
  if (!parsed) return true;
  json::Object* fields = parsed->as_object();
  if (!fields) return true;
  auto list_it = fields->find("presence");
  if (list_it == fields->end() || !list_it->second.is_array()) return true;
  std::vector<model::Presence> list;
  for (json::Value& v : *list_it->second.as_array()) {
    auto p = model::read_presence_value(std::move(v));
    if (!p) return true;
    list.push_back(std::move(p).value());
  }

  std::lock_guard lock(shared->mutex);
  hub::Hub& h = shared->hub;
  std::erase_if(list, [&h](const model::Presence& p) { return p.is_agent && p.client == h.client_id; });
  if (!same_remote(h, remote)) return false;
  std::erase_if(h.workspace.presence,
                [&](const model::Presence& p) { return p.file_id == mine->file_id && !own_agent(h, p); });
  h.workspace.presence.insert(h.workspace.presence.end(), std::make_move_iterator(list.begin()),
                              std::make_move_iterator(list.end()));
  return true;
}

void run_presence(hub::SharedHub hub, hub::Remote remote, Timing timing) {
  while (true) {
    std::this_thread::sleep_for(timing.presence_every);
    if (!presence_once(hub, remote, timing)) return;
  }
}

void start_presence(hub::SharedHub hub, Timing timing) {
  std::optional<hub::Remote> remote;
  {
    std::lock_guard lock(hub->mutex);
    remote = hub->hub.remote;
  }
  if (!remote) return;
  std::thread([hub = std::move(hub), remote = std::move(*remote), timing] { run_presence(hub, remote, timing); }).detach();
}

}  // namespace sync_client
