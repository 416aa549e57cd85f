// Comment threads: open, answer, resolve, and where they are pinned. Who wrote a comment or a
// reply comes from the actor, never from the record, except that a review visitor signs with
// the name they gave.
#include "ops/cases.h"

namespace ops::cases {

namespace {

// The author fields of a comment or reply by this actor. A member or an agent cannot post
// under another name; a visitor's given name is all there is to go by.
template <class Record>
void sign(const Workspace& ws, const Actor& actor, Record& r) {
  if (actor.as_client()) {
    r.author_kind = model::AuthorKind::Client;
    return;
  }
  r.author_kind = actor.as_agent() ? model::AuthorKind::Agent : model::AuthorKind::Member;
  r.author = ws.actor_name(actor);
}

model::Comment* find_comment(model::File& f, std::string_view id) {
  for (model::Comment& c : f.comments)
    if (c.id == id) return &c;
  return nullptr;
}

}  // namespace

Outcome apply(Workspace& ws, const Actor& actor, AddComment&& op) {
  if (auto s = ws.file_comment_check(actor, op.file_id); !s) return std::move(s).take_error();
  model::Comment& c = op.comment;
  sign(ws, actor, c);
  // Replies that travel with a new comment are signed the same way, so nobody can put words
  // in someone else's mouth through them.
  for (model::Reply& r : c.replies) sign(ws, actor, r);
  clean_numbers(c);
  model::File& f = *ws.file_mut(op.file_id);
  if (!find_comment(f, c.id)) f.comments.push_back(std::move(c));  // a resent comment is kept once
  return Rev::Raise;
}

Outcome apply(Workspace& ws, const Actor& actor, ReplyComment&& op) {
  if (auto s = ws.file_comment_check(actor, op.file_id); !s) return std::move(s).take_error();
  sign(ws, actor, op.reply);
  model::Comment* c = find_comment(*ws.file_mut(op.file_id), op.comment_id);
  if (!c) return deny("No such comment");
  for (const model::Reply& r : c->replies)
    if (r.id == op.reply.id) return Rev::Raise;  // a resent reply is kept once
  c->replies.push_back(std::move(op.reply));      // a resolved thread stays resolved
  return Rev::Raise;
}

Outcome apply(Workspace& ws, const Actor& actor, ResolveComment&& op) {
  if (actor.as_client()) return deny("Clients can't resolve comments");
  if (auto s = ws.file_comment_check(actor, op.file_id); !s) return std::move(s).take_error();
  model::Comment* c = find_comment(*ws.file_mut(op.file_id), op.comment_id);
  if (!c) return deny("No such comment");
  c->resolved = op.resolved;
  return Rev::Raise;
}

// Moving a pin changes where the thread shows on the design, so it takes the right to edit
// the file, not only to comment on it. A node that is not in the file is refused rather than
// left dangling: the pin would point at nothing.
Outcome apply(Workspace& ws, const Actor& actor, PinComment&& op) {
  if (auto s = ws.file_edit_check(actor, op.file_id); !s) return std::move(s).take_error();
  model::File& f = *ws.file_mut(op.file_id);
  model::Comment* c = find_comment(f, op.comment_id);
  if (!c) return deny("No such comment");
  if (op.node_id && !f.node(*op.node_id)) return deny("No such node");
  c->node_id = std::move(op.node_id);
  c->x = op.x;
  c->y = op.y;
  clean_numbers(*c);
  return Rev::Raise;
}

}  // namespace ops::cases
