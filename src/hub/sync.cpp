// The team server's sync and presence endpoints: clients poll them with their queued
// operations and their presence, and get back the person's view.
#include "auth/digest.h"
#include "hub/pieces.h"
#include "hub/routes.h"
#include "json/parse.h"
#include "json/print.h"
#include "json/reader.h"
#include "model/read.h"
#include "model/write.h"
#include "ops/json.h"
#include "util/clock.h"
#include "util/text.h"

#include <chrono>
#include <variant>

namespace hub {

namespace {

// How long a presence entry lives without being posted again.
constexpr int64_t kPresenceSeconds = 20;
// The most agent records one sync request passes on.
constexpr size_t kAgentsPerSync = 8;
// How many operations one hold of the hub applies.
constexpr size_t kOpsPerHold = 256;
// How much of a refused operation's debug text its error repeats.
constexpr size_t kLabelChars = 40;

// The most characters of an agent's name or client that presence shows, as for other names.
constexpr size_t kNameChars = 80;

// The presence record a value's text holds, read straight from the text (no tree is built, so
// a value of millions of elements costs nothing); none when the text is not one.
std::optional<model::Presence> presence_of(std::string_view text) {
  if (text.empty()) return std::nullopt;
  json::TextReader r(text);
  auto p = model::read_presence_text(r);
  if (!p || !r.finish()) return std::nullopt;
  model::Presence out = std::move(p).value();
  out.name = util::utf8_take(out.name, kNameChars);
  out.client = util::utf8_take(out.client, kNameChars);
  return out;
}

// The line that counts the refusals an answer names no text for.
std::string more_refused(size_t n) {
  return std::to_string(n) + (n == 1 ? " more operation was" : " more operations were") + " not applied";
}

// How long a batch sent again waits for a copy of it that another request is applying.
constexpr auto kBatchWait = std::chrono::seconds(30);

// The most error texts one sync reply carries; one last entry counts the rest.
constexpr size_t kErrorsShown = 100;

// Calls `each(key, text)` for every member of an object's text, in order, without building its
// tree; an error when the text does not read as JSON, and "not an object" when it reads but is
// not a JSON object.
template <class F>
util::Status for_each_member(std::string_view body, F each) {
  json::TextReader r(body);
  if (r.peek() != '{') {
    if (util::Status s = r.skip_value(); !s) return s;
    if (util::Status s = r.finish(); !s) return s;
    return util::err("not an object");
  }
  if (util::Status s = r.begin_object(); !s) return s;
  std::string key;
  while (true) {
    util::Result<bool> more = r.next_key(key);
    if (!more) return std::move(more).take_error();
    if (!*more) break;
    if (util::Status s = r.colon(); !s) return s;
    r.peek();
    const size_t start = r.offset();
    if (util::Status s = r.skip_value(); !s) return s;
    each(key, body.substr(start, r.offset() - start));
  }
  return r.finish();
}

// What a JSON value's text is, by its first character, for a refusal: "a list", "a text", ….
std::string_view kind_of(std::string_view text) {
  const size_t at = text.find_first_not_of(" \t\r\n");
  const char c = at == std::string_view::npos ? '\0' : text[at];
  switch (c) {
    case '[': return "a list";
    case '{': return "an object";
    case '"': return "a text";
    case 't':
    case 'f': return "true or false";
    case 'n': return "null";
    default: return "a number";
  }
}

// Whether a value's text is JSON null.
bool is_null(std::string_view text) { return text == "null"; }

// A key the sender wrote, for a refusal: quoted, and cut short if long.
std::string quoted_key(std::string_view key) {
  constexpr size_t kKeyChars = 40;
  std::string out = "\"" + util::utf8_take(key, kKeyChars);
  if (util::utf8_count(key) > kKeyChars) out += "…";
  return out + "\"";
}

// The members of a sync request that the endpoint reads, each as the text of its value (empty
// when absent; null counts as absent), found without building the body's tree, so that a body
// of many operations costs one operation at a time. A repeated key counts with its last value,
// as in a tree. `unreadable` says why the body is no sync request: it is not JSON at all, it is
// JSON of another shape (no object, "ops" that is no list), or none of its keys is one of a sync
// body's while some other is, or one is a sync body's key spelt in other letter case. An empty
// body, or an empty object, is no request to change anything and reads as none.
struct SyncMembers {
  std::string_view ops, presence, agents, batch;
  std::optional<std::string> unreadable;
};

SyncMembers sync_members(std::string_view body) {
  static constexpr std::string_view kKeys[] = {"ops", "presence", "agents", "batch"};
  SyncMembers out;
  bool known = false;
  std::optional<std::string> other, misspelt;
  const util::Status ok = for_each_member(body, [&](const std::string& key, std::string_view value) {
    std::string_view* member = key == "ops"        ? &out.ops
                               : key == "presence" ? &out.presence
                               : key == "agents"   ? &out.agents
                               : key == "batch"    ? &out.batch
                                                   : nullptr;
    if (member) {
      known = true;
      *member = is_null(value) ? std::string_view() : value;
      return;
    }
    if (!other) other = key;
    for (std::string_view k : kKeys)
      if (!misspelt && util::ascii_iequal(key, k)) misspelt = quoted_key(key) + " is no key of a sync body; it is \"" + std::string(k) + "\"";
  });
  SyncMembers none;
  if (!ok) {
    if (ok.error() != "not an object") {
      if (body.find_first_not_of(" \t\r\n") != std::string_view::npos) none.unreadable = ok.error();
    } else if (const std::string_view kind = kind_of(body); kind != "null") {
      none.unreadable = "the body is " + std::string(kind) + ", not an object";
    }
    return none;
  }
  if (misspelt) {
    none.unreadable = std::move(misspelt);
  } else if (!known && other) {
    none.unreadable = quoted_key(*other) + " is no key of a sync body, which takes \"ops\", \"presence\", \"agents\" and \"batch\"";
  } else if (!out.ops.empty() && out.ops.front() != '[') {
    none.unreadable = "\"ops\" is " + std::string(kind_of(out.ops)) + ", not a list of changes";
  } else {
    return out;
  }
  return none;
}

// Calls `each` with the text of every element of `list` when it is a JSON array, in order,
// while `each` returns true.
template <class F>
void for_each_element(std::string_view list, F each) {
  json::TextReader r(list);
  if (r.peek() != '[' || !r.begin_array()) return;
  while (true) {
    util::Result<bool> more = r.next_element();
    if (!more || !*more) return;
    r.peek();
    const size_t start = r.offset();
    if (!r.skip_value()) return;
    if (!each(list.substr(start, r.offset() - start))) return;
  }
}

// The text of the member `key` of an object's text; empty when there is none (or the text is
// not a JSON object). A repeated key counts with its last value.
std::string_view member_text(std::string_view body, std::string_view wanted) {
  std::string_view out;
  const util::Status ok = for_each_member(body, [&](const std::string& key, std::string_view value) {
    if (key == wanted) out = value;
  });
  return ok ? out : std::string_view();
}

// The tree of one value's text; null when there is none.
json::Value value_of(std::string_view text) {
  auto v = json::parse(text);
  return v ? std::move(v).value() : json::Value();
}

// The pieces of the view a sync answer shows: its members before and after its files written
// here, the files' texts as the store keeps them. The same bytes as printing the view at once.
std::vector<PieceRef> view_pieces(const json::Value& rest, const std::vector<std::vector<PieceRef>>& files) {
  static const PieceRef comma = piece(",");
  std::string head, tail;
  std::string* out = &head;
  char sep = '{';
  for (const auto& [key, value] : *rest.as_object()) {
    *out += sep;
    sep = ',';
    json::append_quoted(*out, key);
    *out += ':';
    if (key == "files") {
      *out += '[';
      out = &tail;
      *out += ']';
    } else {
      json::print_to(*out, value);
    }
  }
  *out += '}';
  std::vector<PieceRef> pieces;
  pieces.push_back(piece(std::move(head)));
  for (size_t i = 0; i < files.size(); ++i) {
    if (i > 0) pieces.push_back(comma);
    pieces.insert(pieces.end(), files[i].begin(), files[i].end());
  }
  pieces.push_back(piece(std::move(tail)));
  return pieces;
}

// The sync answer's pieces: this request's own members, then the view.
std::vector<PieceRef> sync_pieces(const json::Array& errors, const std::string& me, const SyncViews::View& view) {
  static const PieceRef end = piece("}");
  std::string head = "{\"errors\":";
  json::print_to(head, json::Value(errors));
  head += ",\"me\":";
  json::append_quoted(head, me);
  head += ",\"view\":";
  std::vector<PieceRef> pieces;
  pieces.reserve(view.pieces.size() + 2);
  pieces.push_back(piece(std::move(head)));
  pieces.insert(pieces.end(), view.pieces.begin(), view.pieces.end());
  pieces.push_back(end);
  return pieces;
}

}  // namespace

namespace {

// The sender of a presence request, checked in a hold of its own before anything of the body
// is read: a body nobody signed is never parsed.
std::variant<model::User, Reply> sender(const SharedHub& shared, const Request& request, const char* not_here) {
  Locked hub = shared->lock();
  if (hub->desktop()) return Reply::err(404, not_here);
  std::optional<model::User> person = hub->authed(request);
  if (!person) return hub->unauthorized(request);
  return std::move(*person);
}

}  // namespace

Reply sync_route(const SharedHub& shared, const Request& request) {
  if (shared->desktop) return Reply::err(404, "Only the team server syncs");
  // The server asked who sent a body still on its way before reading it; one that came in whole
  // with its headers was read without asking. Either way the sender is asked here in the hold
  // that applies the first operations: a stranger, or a session that ended meanwhile, changes
  // nothing, and a change takes the hub's lock once. A refusal of the body itself goes only to
  // someone signed in; others are told to sign in first.
  auto refuse = [&](Reply reply) {
    Locked hub = shared->lock();
    return hub->authed(request) ? std::move(reply) : hub->unauthorized(request);
  };
  // A body cut at the limit would read as nothing and be answered as if every operation had
  // been taken; the client keeps its queue and sends it in smaller parts instead.
  if (request.cut) return refuse(Reply::err(413, "Too many changes in one request; send them in smaller parts"));

  const SyncMembers body = sync_members(request.body);
  // A body that does not read is refused whole: answering it as taken would let the client
  // drop changes of which nothing was applied.
  if (body.unreadable) return refuse(Reply::err(400, "The changes did not read: " + *body.unreadable));

  // The batch id its client keeps until the batch is answered: a batch sent again, whose
  // answer was lost, is answered as the first time and applied once.
  std::optional<std::string> batch_id;
  if (!body.batch.empty()) {
    const json::Value id = value_of(body.batch);
    const json::String* text = id.as_string();
    if (!text || text->empty() || util::utf8_count(*text) > kBatchIdChars)
      return refuse(Reply::err(400, "A batch id is a text of 1 to " + std::to_string(kBatchIdChars) + " characters"));
    batch_id = *text;
  }
  // What tells a batch sent again from other changes under the same id: its operations as sent
  // (the presence beside them changes from one try to the next).
  const std::string digest = batch_id ? auth::sha256_hex(body.ops) : std::string();

  std::optional<model::User> person;   // the sender, once the first hold found them signed in
  std::optional<SyncBatch> repeated;   // what the first answer said
  std::optional<Reply> refusal;
  // The first hold's checks: the sender, and whether the batch came before.
  auto admit = [&](Locked& hub) {
    std::optional<model::User> who = hub->authed(request);
    if (!who) {
      refusal = hub->unauthorized(request);
      return false;
    }
    person = std::move(who);
    if (!batch_id) return true;
    // A copy of the batch still being applied (the client gave up waiting for that answer)
    // waits for its outcome.
    const bool settled = hub.wait_until(std::chrono::steady_clock::now() + kBatchWait, [&](const Hub& h) {
      const SyncBatch* b = find_batch(h.batches, person->id, *batch_id);
      return !b || b->done;
    });
    if (!settled) {
      refusal = Reply::err(503, "This batch is still being applied; send it again in a moment");
      return false;
    }
    if (const SyncBatch* b = find_batch(hub->batches, person->id, *batch_id)) {
      // Other changes under an id already used would be dropped unseen if answered as the
      // first ones were.
      if (!b->digest.empty() && b->digest != digest) {
        refusal = Reply::err(409, "This batch id came before with other changes; send new changes under a new id");
        return false;
      }
      repeated = *b;
    } else {
      remember(hub->batches, person->id, SyncBatch{*batch_id, {}, false, 0, digest});
    }
    return true;
  };

  json::Array errors;
  size_t unshown = 0;
  auto refused = [&](auto text) {
    if (errors.size() < kErrorsShown) {
      errors.emplace_back(text());
    } else {
      ++unshown;
    }
  };

  // Operations are read outside the lock and applied a batch at a time: a large request neither
  // holds the hub while it is parsed nor keeps all its operations in memory at once.
  struct Read {
    util::Result<PreparedOp> op;
    std::string label;
  };
  std::vector<Read> batch;
  const bool journaled = shared->journal != nullptr;
  auto apply = [&](Hub& hub) {
    const model::Actor actor = model::Actor::member(person->id);
    for (Read& read : batch) {
      if (!read.op) {
        refused([&] { return "bad operation: " + read.op.error(); });
        continue;
      }
      if (util::Status s = hub.submit(actor, std::move(read.op).value()); !s)
        refused([&] { return read.label + ": " + s.error(); });
    }
    batch.clear();
  };
  for_each_element(body.ops, [&](std::string_view element) {
    // A value that is neither an object nor an array is never an operation; once the error
    // texts are full, it is only counted.
    if (errors.size() >= kErrorsShown && element[0] != '{' && element[0] != '[') {
      ++unshown;
      return true;
    }
    util::Result<ops::Op> op = ops::read_op_value(value_of(element));
    std::string label = op && errors.size() < kErrorsShown ? util::utf8_take(op->fmt(), kLabelChars) : std::string();
    if (op) batch.push_back({prepare(std::move(op).value(), journaled), std::move(label)});
    else batch.push_back({std::move(op).take_error(), std::move(label)});
    if (batch.size() < kOpsPerHold) return true;
    Locked hub = shared->lock();
    if (!person && !admit(hub)) return false;
    // A batch sent again is answered as before, with nothing applied.
    if (repeated) return false;
    apply(*hub);
    return true;
  });
  if (refusal) return std::move(*refusal);

  std::optional<model::Presence> presence = presence_of(body.presence);
  std::vector<model::Presence> agents;
  size_t agents_read = 0;
  for_each_element(body.agents, [&](std::string_view element) {
    if (std::optional<model::Presence> agent = presence_of(element)) agents.push_back(std::move(*agent));
    return ++agents_read < kAgentsPerSync;
  });

  std::string me;
  model::Workspace rest;  // the view without its files: copies of the few records it shows
  std::vector<std::vector<PieceRef>> files;
  JournalMark mark;  // the last record the view holds
  {
    Locked locked = shared->lock();
    if (!person && !admit(locked)) return std::move(*refusal);
    Hub& hub = *locked;
    me = person->id;
    const model::Actor actor = model::Actor::member(me);
    if (repeated) {
      batch.clear();
      errors.clear();
      for (const std::string& e : repeated->errors) errors.emplace_back(e);
      if (repeated->refused > repeated->errors.size()) errors.emplace_back(more_refused(repeated->refused - repeated->errors.size()));
    } else {
      apply(hub);
      if (batch_id) {
        SyncBatch done{*batch_id, {}, true, 0, digest};
        for (const json::Value& e : errors) done.refuse(*e.as_string());
        done.refused += unshown;
        if (hub.journal) hub.journal->record_batch(me, done);
        remember(hub.batches, me, std::move(done));
      }
      if (unshown > 0) errors.emplace_back(more_refused(unshown));
    }
    if (presence) {
      // The record speaks for the person who sent it, whatever it claims.
      presence->user_id = me;
      presence->name = person->name;
      presence->color = person->color;
      (void)hub.submit(actor, ops::Presence{std::move(*presence)});
    }
    for (model::Presence& agent : agents) (void)hub.submit(actor, ops::AgentPresence{std::move(agent)});

    hub.workspace.prune_presence(util::now(), kPresenceSeconds);
    // The view as the workspace now is: its files as the store keeps them (printed, if they
    // changed, after the lock goes), the rest copied and printed after the lock goes.
    model::Workspace::ViewRefs refs = hub.workspace.view_refs(me);
    rest = std::move(refs.rest);
    files.resize(refs.files.size());
    for (size_t i = 0; i < refs.files.size(); ++i) hub.texts.json(*refs.files[i], files[i]);
    if (hub.journal) mark = hub.journal->recorded();
  }
  SyncViews::ViewRef view = std::make_shared<const SyncViews::View>(
      SyncViews::View{mark, view_pieces(model::write_workspace_value(rest), files)});
  if (Journal* journal = shared->journal) {
    // Once this request's changes are on disk, the answer shows the newest view of this person
    // whose records are all on disk as well: the requests that one flush answers show the same
    // state, whose texts are printed and compressed once.
    shared->sync_views.keep(me, view);
    if (!journal->wait()) {
      journal->settle(*shared->lock());
      return Reply::err(503, std::string(kCannotSave));
    }
    const JournalMark saved = journal->saved();
    view = shared->sync_views.newest_saved(me, view, saved);
    // What the answer shows is on disk now: it waits for nothing more. (A view that also holds
    // others' records made before its own, in an earlier hold, waits for them as a read does.)
    if (view->mark.epoch == saved.epoch && view->mark.seq <= saved.seq) journal->read_done();
  }
  return pieces_reply(request, 200, sync_pieces(errors, me, *view));
}

Reply presence_route(const SharedHub& shared, const Request& request) {
  std::variant<model::User, Reply> from = sender(shared, request, "Only the team server shares presence");
  if (Reply* refusal = std::get_if<Reply>(&from)) return std::move(*refusal);
  const model::User& person = std::get<model::User>(from);

  std::optional<model::Presence> presence = presence_of(member_text(request.body, "presence"));
  if (!presence) return Reply::err(400, "presence is needed");

  std::vector<model::Presence> here;
  {
    Locked hub = shared->lock();
    const std::string file_id = presence->file_id;
    if (util::Status s = hub->submit(model::Actor::member(person.id), ops::Presence{std::move(*presence)}); !s)
      return Reply::err(403, s.error());

    hub->workspace.prune_presence(util::now(), kPresenceSeconds);
    for (const model::Presence& entry : hub->workspace.presence)
      if (entry.file_id == file_id) here.push_back(entry);
  }

  json::Array list;
  for (const model::Presence& entry : here) list.push_back(model::write_presence_value(entry));
  json::Value out;
  out["presence"] = std::move(list);
  return Reply::json(200, out);
}

}  // namespace hub
