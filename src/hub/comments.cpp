// Comments posted over HTTP: by a signed-in person on a file, and by a guest through a
// review link.
#include "hub/routes.h"
#include "json/parse.h"
#include "json/record.h"
#include "review/review.h"
#include "util/text.h"
#include "web/views.h"

namespace hub {

namespace {

// The body's members; a body that is not a JSON object has none.
struct Body {
  json::Value v;

  explicit Body(const Request& request) {
    // Only the plain fields are read: a body never costs more than a few times its size.
    auto parsed = json::parse_fields(request.body);
    if (parsed) v = json::Value(std::move(parsed).value());
  }
  const json::String* text(std::string_view key) const {
    const json::Value* m = v.find(key);
    return m ? m->as_string() : nullptr;
  }
  std::string trimmed(std::string_view key) const {
    const json::String* s = text(key);
    return s ? std::string(util::trim(*s)) : std::string();
  }
  std::optional<std::string> opt_text(std::string_view key) const {
    const json::String* s = text(key);
    return s ? std::optional<std::string>(*s) : std::nullopt;
  }
  // Any JSON number as a 32-bit float; anything else 0.
  float number(std::string_view key) const {
    const json::Value* m = v.find(key);
    if (!m) return 0.0f;
    if (const double* d = m->as_f64()) return json::narrow_f32(*d);
    if (const uint64_t* u = m->as_u64()) return json::narrow_f32(static_cast<double>(*u));
    if (const int64_t* i = m->as_i64()) return json::narrow_f32(static_cast<double>(*i));
    return 0.0f;
  }
  bool flag(std::string_view key, bool otherwise) const {
    const json::Value* m = v.find(key);
    const bool* b = m ? m->as_bool() : nullptr;
    return b ? *b : otherwise;
  }
};

constexpr std::string_view kWriteFirst = "Write a comment first";

}  // namespace

Reply web_comment(const SharedHub& shared, const Request& request, std::string_view file_id) {
  // The sender is known before anything of the body is read.
  std::optional<model::User> person;
  {
    Locked hub = shared->lock();
    person = hub->authed(request);
    if (!person) return hub->unauthorized(request);
  }
  const Body body(request);
  const std::string text = body.trimmed("text");
  const std::string file(file_id);
  // The changed file and the person's role on it, taken under the lock; its view is built
  // from the copy after the lock goes.
  model::File changed;
  std::optional<model::Role> role;
  {
    Locked hub = shared->lock();

    std::optional<ops::Op> op;
    if (std::optional<std::string> resolve = body.opt_text("resolve")) {
      op = ops::ResolveComment{file, std::move(*resolve), body.flag("resolved", true)};
    } else if (text.empty()) {
      return Reply::err(400, kWriteFirst);
    } else if (std::optional<std::string> reply_to = body.opt_text("reply_to")) {
      op = ops::ReplyComment{file, std::move(*reply_to), ops::new_reply(person->name, text)};
    } else {
      op = ops::AddComment{file, ops::new_comment(body.opt_text("node_id"), person->name, text, body.number("x"),
                                                  body.number("y"))};
    }
    if (util::Status s = hub->submit(model::Actor::member(person->id), std::move(*op)); !s)
      return Reply::err(403, s.error());
    const model::File* found = hub->workspace.file(file_id);
    if (!found) return Reply::err(404, "No such file, or you don't have access");
    changed = *found;
    role = hub->workspace.file_role(person->id, changed);
  }
  return Reply::json(200, web::file_data(changed, role));
}

Reply review_comment(const SharedHub& shared, const Request& request, std::string_view token) {
  // Only a live link's body is read.
  if (!shared->lock()->workspace.file_by_link(token)) return Reply::err(404, "This link no longer works");
  const Body body(request);
  const std::string text = body.trimmed("text");
  // A guest's name is cut like every other name.
  std::string name = util::utf8_take(body.trimmed("name"), 80);
  if (name.empty()) name = "Client";
  const Reply gone = Reply::err(404, "This link no longer works");
  // The commented file and its link, taken under the lock; the answer is built from them
  // after the lock goes.
  model::File file_copy;
  model::ShareLink link_copy;
  {
    Locked hub = shared->lock();
    std::optional<model::LinkedFile> linked = hub->workspace.file_by_link(token);
    if (!linked) return gone;
    const std::string file = linked->file->id;
    const bool can_comment = linked->link->can_comment;
    if (text.empty()) return Reply::err(400, kWriteFirst);

    std::optional<ops::Op> op;
    if (std::optional<std::string> reply_to = body.opt_text("reply_to")) {
      model::Reply reply = ops::new_reply(name, text);
      reply.author_kind = model::AuthorKind::Client;
      op = ops::ReplyComment{file, std::move(*reply_to), std::move(reply)};
    } else {
      model::Comment comment =
          ops::new_comment(body.opt_text("node_id"), name, text, body.number("x"), body.number("y"));
      comment.author_kind = model::AuthorKind::Client;
      op = ops::AddComment{file, std::move(comment)};
    }
    if (util::Status s = hub->submit(model::Actor::client(file, name, can_comment), std::move(*op)); !s)
      return Reply::err(403, s.error());
    hub->note(name + " commented on a review link");

    // The workspace changed: the link is looked up again.
    linked = hub->workspace.file_by_link(token);
    if (!linked) return gone;
    file_copy = *linked->file;
    link_copy = *linked->link;
  }
  return Reply::json(200, review::data(file_copy, link_copy));
}

}  // namespace hub
