// Small functions shared by the kinds' cases and by the modules that build operations.
#include <cmath>
#include <string>

#include "ops/op.h"
#include "util/clock.h"
#include "util/color.h"
#include "util/ids.h"
#include "util/text.h"

namespace ops {

// Collects words one at a time and joins them with single spaces, so n counts characters after the
// collapse, not before. With n = 2, "  a   b" is first joined to "a b" and then cut to "a ", so a
// cut can leave a space at the end.
std::string short_text(std::string_view text, size_t n) {
  std::string joined;
  std::string piece;
  auto flush = [&] {
    // Skipping an empty piece is what collapses runs of white space and drops leading ones: the
    // second space in a row finds nothing to add.
    if (piece.empty()) return;
    if (!joined.empty()) joined += ' ';
    joined += piece;
    piece.clear();
  };
  for (size_t i = 0; i < text.size();) {
    const size_t start = i;
    // Moves `i` past the character, so start to i spans exactly the bytes it took; those bytes are
    // copied as they stand, not encoded again.
    const char32_t cp = util::utf8_next(text, i);
    if (util::is_white_space(cp))
      flush();
    else
      piece.append(text.substr(start, i - start));
  }
  // The last word has no white space after it to trigger a flush, so without this call it would be
  // lost.
  flush();
  return util::utf8_take(joined, n);
}

void clean_colors(model::Node& node) {
  model::Style& s = node.style;
  if (s.fill && !util::is_safe_color(*s.fill)) s.fill.reset();
  if (s.stroke && !util::is_safe_color(*s.stroke)) s.stroke.reset();
  // The text colour is a plain string, not an optional, so it gets a fixed fallback instead of
  // being reset; an empty one is left as it is.
  if (!s.color.empty() && !util::is_safe_color(s.color)) s.color = "#111111";
}

namespace {

// Catches NaN and both infinities. Finite values pass unchanged, however large or negative.
void finite_or(float& v, float fallback) {
  if (!std::isfinite(v)) v = fallback;
}

}  // namespace

void clean_numbers(model::Node& node) {
  finite_or(node.x, 0.0f);
  finite_or(node.y, 0.0f);
  // Size and opacity fall back to 1 instead of 0, so a repaired node keeps an extent and stays
  // visible.
  finite_or(node.w, 1.0f);
  finite_or(node.h, 1.0f);
  model::Style& s = node.style;
  finite_or(s.opacity, 1.0f);
  finite_or(s.stroke_width, 0.0f);
  finite_or(s.radius, 0.0f);
  finite_or(s.font_size, 0.0f);
  finite_or(s.gap, 0.0f);
  finite_or(s.padding, 0.0f);
}

void clean_numbers(model::Comment& comment) {
  finite_or(comment.x, 0.0f);
  finite_or(comment.y, 0.0f);
}

void clean_numbers(model::Presence& presence) {
  // One bad coordinate drops the whole pair, since half a position points nowhere.
  if (presence.cursor && !(std::isfinite(presence.cursor->first) && std::isfinite(presence.cursor->second)))
    presence.cursor.reset();
}

// An operation holds one kind, so at most one of the lookups below succeeds; kinds not looked up
// here are left untouched.
void clean_values(Op& op) {
  auto nodes = [](std::vector<model::Node>& list) {
    for (model::Node& n : list) {
      clean_colors(n);
      clean_numbers(n);
    }
  };
  if (auto* u = op.get_if<UpsertNodes>()) nodes(u->nodes);
  if (auto* f = op.get_if<CreateFile>()) {
    nodes(f->nodes);
    for (model::Comment& c : f->comments) clean_numbers(c);
  }
  if (auto* c = op.get_if<AddComment>()) clean_numbers(c->comment);
  if (auto* p = op.get_if<PinComment>()) {
    finite_or(p->x, 0.0f);
    finite_or(p->y, 0.0f);
  }
  if (auto* p = op.get_if<Presence>()) clean_numbers(p->presence);
  if (auto* p = op.get_if<AgentPresence>()) clean_numbers(p->presence);
}

std::string imported_author(std::string_view author, std::string_view uploader) {
  static constexpr std::string_view kSuffix = " \u00b7 uploaded by ";
  const size_t at = author.find(kSuffix);
  // Cuts at the first suffix, so several stacked ones go at once: "Ann · uploaded by Bob" with
  // uploader "Cy" becomes "Ann · uploaded by Cy".
  if (at != std::string_view::npos) author = author.substr(0, at);
  std::string name = util::utf8_take(util::trim(author), 80);
  // Tested after the trim, so an author of nothing but white space, or one that begins with the
  // suffix, also becomes "Someone".
  if (name.empty()) name = "Someone";
  name += kSuffix;
  name += uploader;
  return name;
}

// The coordinates are stored as given; clean_numbers is what replaces values that are not finite.
model::Comment new_comment(std::optional<std::string> node_id, std::string author, std::string text,
                           float x, float y) {
  model::Comment c;
  c.id = util::new_id();
  c.node_id = std::move(node_id);
  c.x = x;
  c.y = y;
  c.author = std::move(author);
  c.author_kind = model::AuthorKind::Member;
  c.text = std::move(text);
  c.created = util::now();
  c.resolved = false;
  return c;
}

model::Reply new_reply(std::string author, std::string text) {
  model::Reply r;
  r.id = util::new_id();
  r.author = std::move(author);
  r.author_kind = model::AuthorKind::Member;
  r.text = std::move(text);
  r.created = util::now();
  return r;
}

}  // namespace ops
