#include "sync/sync.h"

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

#include "json/parse.h"
#include "json/print.h"
#include "model/read.h"
#include "model/write.h"
#include "ops/json.h"
#include "util/ids.h"
#include "util/text.h"

namespace sync_client {

namespace {

// The longest start of an operation's debug text that a refusal quotes.
constexpr size_t kLabelChars = 40;

bool same_remote(const hub::Hub& h, const hub::Remote& remote) { return h.remote && *h.remote == remote; }

// What a sync cycle takes from the hub under the lock: the session, the whole outbox and the
// presence records it sends. Printing them happens after the lock goes.
struct Taken {
  hub::Remote remote;
  std::string user_id;
  std::vector<ops::Op> ops;
  // The batch of the first operations whose answer never came: sent again as it was.
  std::optional<hub::Hub::OutBatch> batch;
  std::optional<model::Presence> mine;
  std::vector<model::Presence> agents;
};

Taken take(hub::Hub& h) {
  Taken out;
  out.remote = *h.remote;
  out.user_id = h.me.value_or("");
  out.ops = std::move(h.outbox);
  h.outbox.clear();
  if (h.out_batch && (h.out_batch->ops == 0 || h.out_batch->ops > out.ops.size())) h.out_batch.reset();
  out.batch = h.out_batch;
  out.mine = my_presence(h, out.user_id);
  for (const model::Presence& p : h.workspace.presence) {
    if (!own_agent(h, p)) continue;
    out.agents.push_back(p);
    out.agents.back().client = h.client_id;
  }
  return out;
}

// What one sync cycle sends: the operations at the front of the taken ones and the body that
// carries them; the rest go back to the outbox for later cycles.
struct Outgoing {
  std::vector<ops::Op> sent;
  std::vector<ops::Op> rest;
  std::string body;
  std::optional<hub::Hub::OutBatch> batch;  // the id the sent operations go under
};

// The oldest operations that fit in one body under the limit (at least one when any are
// taken), and the sync request around them.
Outgoing build(Taken& taken, const Timing& timing) {
  Outgoing out;
  std::string presence_text = taken.mine ? json::print(model::write_presence_value(*taken.mine)) : "null";
  json::Value agents{json::Array{}};
  for (const model::Presence& p : taken.agents) agents.push_back(model::write_presence_value(p));
  std::string agents_text = json::print(agents);

  constexpr std::string_view kHead = "{\"agents\":";
  constexpr std::string_view kOps = ",\"ops\":[";
  constexpr std::string_view kPresence = "],\"presence\":";
  // The id the operations go under: the batch's that waits to go again, or a new one.
  const std::string batch_id = taken.batch ? taken.batch->id : util::new_token(16);
  constexpr std::string_view kBatch = ",\"batch\":";
  std::string ops_text;
  size_t fixed = kHead.size() + agents_text.size() + kBatch.size() + batch_id.size() + 2 + kOps.size() +
                 kPresence.size() + presence_text.size() + 1;
  size_t count = 0;
  for (const ops::Op& op : taken.ops) {
    if (taken.batch && count == taken.batch->ops) break;
    std::string text = json::print(ops::write_op_value(op));
    size_t grown = fixed + ops_text.size() + (count > 0 ? 1 : 0) + text.size();
    if (count > 0 && grown >= timing.max_body && !taken.batch) break;
    if (count > 0) ops_text += ',';
    ops_text += text;
    ++count;
  }
  if (count > 0) out.batch = hub::Hub::OutBatch{batch_id, count};
  auto end = taken.ops.begin() + static_cast<std::ptrdiff_t>(count);
  out.sent.assign(std::make_move_iterator(taken.ops.begin()), std::make_move_iterator(end));
  out.rest.assign(std::make_move_iterator(end), std::make_move_iterator(taken.ops.end()));
  taken.ops.clear();

  out.body.reserve(fixed + ops_text.size());
  out.body += kHead;
  out.body += agents_text;
  if (out.batch) {
    out.body += kBatch;
    json::append_quoted(out.body, out.batch->id);
  }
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

// Puts the team server's view (already repaired) in place of the local workspace, keeping
// what this process keeps up to date itself (its agents, and the open file's presence that
// the presence thread maintains), then replays the operations queued during the exchange on
// the new state. The workspace it replaces is handed back, to be freed after the lock goes.
model::Workspace take_view(hub::Hub& h, model::Workspace view, const std::string& user_id) {
  const std::optional<std::string> open = h.open_file;
  auto of_open_file = [&open](const model::Presence& p) { return open && p.file_id == *open; };

  std::vector<model::Presence> kept;
  for (const model::Presence& p : h.workspace.presence)
    if (own_agent(h, p) || of_open_file(p)) kept.push_back(p);

  std::erase_if(view.presence, [&](const model::Presence& p) {
    return (p.is_agent && p.client == h.client_id) || of_open_file(p);
  });
  model::Workspace old = std::exchange(h.workspace, std::move(view));
  h.serial = hub::fresh_serial();

  for (model::Presence& p : kept) {
    bool there = std::any_of(h.workspace.presence.begin(), h.workspace.presence.end(), [&p](const model::Presence& q) {
      return q.user_id == p.user_id && q.client == p.client;
    });
    if (!there) h.workspace.presence.push_back(std::move(p));
  }

  // Refused replays stay queued: the team server has the last word on them.
  const model::Actor actor = model::Actor::member(user_id);
  for (const ops::Op& op : h.outbox) (void)h.workspace.apply_tracked(actor, op);
  return old;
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

// A sync answer read before the hub is locked again: the view, ready to put in place, and the
// refusals to note.
struct Answer {
  bool json = false;
  std::optional<model::Workspace> view;
  std::vector<std::string> errors;
};

Answer read_answer(std::string_view body) {
  Answer out;
  auto parsed = json::parse(body);
  if (!parsed) return out;
  out.json = true;
  // Read without changing it: the tree stays in its arena and is freed in one step.
  const json::Value& tree = *parsed;
  if (const json::Value* view = tree.find("view")) {
    if (auto ws = model::read_workspace_value(*view)) {
      out.view = std::move(ws).value();
      out.view->normalize();
    }
  }
  if (const json::Value* errors = tree.find("errors")) {
    if (const json::Array* list = errors->as_array())
      for (const json::Value& e : *list)
        if (const json::String* text = e.as_string()) out.errors.push_back(*text);
  }
  return out;
}

// How a sync cycle ended: whether the thread goes on, whether the team server answered, and
// the session it ran for.
struct Cycle {
  bool go_on = false;
  bool answered = false;
  hub::Remote remote;
};

// One sync cycle over `client`'s connection. With `session`, a cycle that finds another
// session in the hub ends the thread: the threads of the new session take over.
Cycle cycle(const hub::SharedHub& shared, const Timing& timing, net::HttpClient& client,
            const std::optional<hub::Remote>& session) {
  Cycle done;
  Taken taken;
  {
    hub::Locked h = shared->lock();
    if (!h->remote || (session && *h->remote != *session)) return done;
    taken = take(*h);
  }
  done.remote = taken.remote;
  Outgoing out = build(taken, timing);
  if (!out.rest.empty() || out.batch) {
    // What does not fit waits in the outbox, where the view of this exchange replays it. The
    // batch keeps its id until it is answered.
    hub::Locked h = shared->lock();
    if (!same_remote(*h, taken.remote)) return done;
    put_back(*h, out.rest);
    h->out_batch = out.batch;
  }

  net::HttpRequest request;
  request.method = "POST";
  request.url = std::string(net::strip_trailing_slashes(taken.remote.server)) + "/api/sync";
  request.bearer = taken.remote.token;
  request.body = std::move(out.body);
  request.limit = timing.limit;
  request.cancel = timing.stop;
  auto answer = client.send(request);
  request.body.reset();

  Answer read;
  std::optional<std::string> too_large;
  std::optional<std::string> unreadable;
  if (answer && answer->success()) {
    read = read_answer(answer->body);
  } else if (answer && answer->status == 413 && out.sent.size() == 1) {
    too_large = server_error(answer->body).value_or("The server answered 413");
  } else if (answer && answer->status == 400) {
    unreadable = server_error(answer->body).value_or("The server could not read the changes");
  }

  model::Workspace replaced;  // freed after the lock goes
  hub::Locked h = shared->lock();
  // A sign-out or a new sign-in happened meanwhile: this exchange belongs to a session that
  // is over, and its operations with it.
  if (!same_remote(*h, taken.remote)) return done;

  if (answer && answer->status == 401) {
    put_back(*h, out.sent);
    h->status = std::string(kSignedOut);
    return done;
  }

  if (too_large) {
    // One operation too large for the team server to take in: sending it again cannot help,
    // so it is reported like any other refused change instead of holding up the queue.
    h->note("Server refused a change: " + label(out.sent.front()) + ": " + *too_large);
    out.sent.clear();
  }
  if (unreadable) {
    // A batch the team server could not read: sending it again cannot help either. That batch
    // alone is dropped, and said once.
    h->note("Not saved: " + *unreadable);
    out.sent.clear();
  }

  if (!read.json) {
    // Unless the batch was dropped above, it goes again with the same operations and id.
    if (out.sent.empty()) h->out_batch.reset();
    put_back(*h, out.sent);
    h->status = std::string(kReconnecting);
    done.go_on = h->me.has_value();
    return done;
  }
  h->out_batch.reset();

  if (read.view) replaced = take_view(*h, std::move(*read.view), taken.user_id);
  for (const std::string& text : read.errors) h->note("Server refused a change: " + text);
  set_online(*h);
  done.go_on = h->me.has_value();
  done.answered = true;
  return done;
}

// Whether a waiting thread of `remote`'s session is to end: the session is over, or the
// process is closing.
bool session_over(const hub::Hub& h, const hub::Remote& remote) { return !same_remote(h, remote) || h.stopping; }

// The pause after a sync cycle; false when the thread is to end. It is cut short by a
// sign-out, a new session or the closing process, and, after a cycle that the team server
// answered, by an operation waiting in the outbox once the shortest gap has passed. After a
// failed exchange the whole pause passes before the next try.
bool pause(const hub::SharedHub& shared, const Cycle& last, const Timing& timing) {
  const auto from = std::chrono::steady_clock::now();
  hub::Locked h = shared->lock();
  auto over = [&last](const hub::Hub& x) { return session_over(x, last.remote); };
  if (h.wait_until(from + std::min(timing.gap, timing.pause), over)) return false;
  h.wait_until(from + timing.pause,
               [&](const hub::Hub& x) { return over(x) || (last.answered && !x.outbox.empty()); });
  return !over(*h);
}

}  // namespace

bool sync_once(const hub::SharedHub& shared, const Timing& timing) {
  net::HttpClient client;
  return cycle(shared, timing, client, std::nullopt).go_on;
}

void run(hub::SharedHub hub, Timing timing) {
  // One connection for the thread's life, kept open between cycles.
  net::HttpClient client;
  std::optional<hub::Remote> session;
  while (true) {
    Cycle last = cycle(hub, timing, client, session);
    if (!last.go_on || !pause(hub, last, timing)) return;
    session = last.remote;
  }
}

namespace {

// One presence round over `client`'s connection.
bool presence_round(const hub::SharedHub& shared, const hub::Remote& remote, const Timing& timing,
                    net::HttpClient& client) {
  std::optional<model::Presence> mine;
  {
    hub::Locked h = shared->lock();
    if (!same_remote(*h, remote) || h->status == kSignedOut) return false;
    mine = my_presence(*h, h->me.value_or(""));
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
  request.cancel = timing.stop;
  auto answer = client.send(request);
  // The sync thread reports the refused session; this one just stops.
  if (answer && answer->status == 401) return false;
  // Every other failure passes: the next post comes a moment later.
  if (!answer || !answer->success()) return true;
  auto parsed = json::parse(answer->body);
  if (!parsed) return true;
  const json::Value* presence = std::as_const(*parsed).find("presence");
  if (!presence || !presence->is_array()) return true;
  std::vector<model::Presence> list;
  for (const json::Value& v : *presence->as_array()) {
    auto p = model::read_presence_value(v);
    if (!p) return true;
    list.push_back(std::move(p).value());
  }

  hub::Locked locked = shared->lock();
  hub::Hub& h = *locked;
  std::erase_if(list, [&h](const model::Presence& p) { return p.is_agent && p.client == h.client_id; });
  if (!same_remote(h, remote)) return false;
  std::erase_if(h.workspace.presence,
                [&](const model::Presence& p) { return p.file_id == mine->file_id && !own_agent(h, p); });
  h.workspace.presence.insert(h.workspace.presence.end(), std::make_move_iterator(list.begin()),
                              std::make_move_iterator(list.end()));
  return true;
}

}  // namespace

bool presence_once(const hub::SharedHub& shared, const hub::Remote& remote, const Timing& timing) {
  net::HttpClient client;
  return presence_round(shared, remote, timing, client);
}

void run_presence(hub::SharedHub hub, hub::Remote remote, Timing timing) {
  // One connection for the thread's life: a post every quarter second needs no new one.
  net::HttpClient client;
  while (true) {
    {
      hub::Locked h = hub->lock();
      // A refused session ends the thread at once, as a sign-out or a closing process do.
      const bool ended = h.wait_until(std::chrono::steady_clock::now() + timing.presence_every, [&](const hub::Hub& x) {
        return session_over(x, remote) || x.status == kSignedOut;
      });
      if (ended) return;
    }
    if (!presence_round(hub, remote, timing, client)) return;
  }
}

}  // namespace sync_client
