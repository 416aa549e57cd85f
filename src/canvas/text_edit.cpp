/*
 * Edits a text in place and maps between its byte offsets and positions on its laid-out lines. The
 * edits share one state, a text with a caret and an anchor; the selection is the stretch between
 * the two and is empty when they are equal. Steps and deletions find their other end through
 * next_char, prev_char or word_edge. For the layout half, a pointer goes through offset_at to an
 * offset, and an offset goes through line_of to a line and then through caret_x to an x. The
 * layout has to come from the current text, because its lines hold offsets into it.
 */
#include "canvas/text_edit.h"

#include <algorithm>
#include <cmath>

#include "fonts.h"
#include "util/text.h"

namespace canvas {
namespace {

bool is_space(char c) { return c == ' ' || c == '\n'; }

void collapse(app::InlineText& e, size_t at) { e.caret = e.anchor = at; }

std::pair<size_t, size_t> range(const app::InlineText& e) {
  return {std::min(e.caret, e.anchor), std::max(e.caret, e.anchor)};
}

// Removes the selection; true when there was one.
bool erase_selection(app::InlineText& e) {
  const auto [a, b] = range(e);
  if (a == b) return false;
  e.text.erase(a, b - a);
  collapse(e, a);
  return true;
}

// Skips spaces first and then the word, so forwards it stops at a word's end and backwards at a
// word's start. In "ab cd", forwards from 2 gives 5 and backwards from 3 gives 0.
size_t word_edge(std::string_view s, size_t i, bool forward) {
  if (forward) {
    while (i < s.size() && is_space(s[i])) i = next_char(s, i);
    while (i < s.size() && !is_space(s[i])) i = next_char(s, i);
  } else {
    while (i > 0 && is_space(s[prev_char(s, i)])) i = prev_char(s, i);
    while (i > 0 && !is_space(s[prev_char(s, i)])) i = prev_char(s, i);
  }
  return i;
}

// The offset just past the line's last laid-out character; a line feed or hidden spaces behind it
// are not counted.
size_t line_end(const TextLine& l) { return l.start + l.text.size(); }

}  // namespace

size_t next_char(std::string_view s, size_t i) {
  if (i >= s.size()) return s.size();
  util::utf8_next(s, i);
  return i;
}

size_t prev_char(std::string_view s, size_t i) {
  if (i == 0) return 0;
  i = std::min(i, s.size());
  // The start of the character before: back over continuation bytes (at most three), as long
  // as decoding from there ends exactly at i; otherwise the byte before is one of its own.
  for (size_t back = 1; back <= 4 && back <= i; ++back) {
    const size_t start = i - back;
    if ((static_cast<unsigned char>(s[start]) & 0xc0) == 0x80) continue;
    size_t j = start;
    util::utf8_next(s, j);
    // For a two-byte character at bytes 0 and 1 and i = 2, decoding from 0 ends at 2, so the
    // result is 0. For "a" followed by a stray continuation byte, it ends at 1, so that byte
    // counts as a character and the result is 1.
    return j == i ? start : i - 1;
  }
  // No lead byte within reach: going back a single byte keeps backward loops moving.
  return i - 1;
}

std::string clean_typed(std::string_view s) {
  // Sanitizing comes first, so the loop can go byte by byte: the bytes of a multi-byte character
  // are all 0x80 or above and are copied unchanged.
  const std::string valid = util::utf8_sanitize(s);
  std::string out;
  out.reserve(valid.size());
  for (size_t i = 0; i < valid.size(); ++i) {
    const char c = valid[i];
    if (c == '\r') {
      out += '\n';
      if (i + 1 < valid.size() && valid[i + 1] == '\n') ++i;
    } else if (c == '\t') {
      out += ' ';
    } else if (c == '\n' || static_cast<unsigned char>(c) >= 0x20) {
      if (c != 0x7f) out += c;
    }
  }
  return out;
}

void select_all(app::InlineText& e) {
  e.anchor = 0;
  e.caret = e.text.size();
}

void insert(app::InlineText& e, std::string_view typed) {
  const std::string add = clean_typed(typed);
  // Input that cleans to nothing, such as a lone escape character, leaves the selection as it was.
  if (add.empty()) return;
  // This also moves the caret to the selection's start, which is where the new text goes.
  erase_selection(e);
  e.text.insert(e.caret, add);
  collapse(e, e.caret + add.size());
}

void erase(app::InlineText& e, bool forward, bool word) {
  if (erase_selection(e)) return;
  const size_t other = word ? word_edge(e.text, e.caret, forward)
                            : (forward ? next_char(e.text, e.caret) : prev_char(e.text, e.caret));
  // At the text's end (or start, going backwards) both are equal and nothing is erased.
  const size_t a = std::min(other, e.caret), b = std::max(other, e.caret);
  e.text.erase(a, b - a);
  collapse(e, a);
}

void step(app::InlineText& e, bool forward, bool word, bool select) {
  const auto [a, b] = range(e);
  // Collapsing is the whole step here: the caret does not move on by a further character or word.
  if (!select && a != b) {
    collapse(e, forward ? b : a);
    return;
  }
  e.caret = word ? word_edge(e.text, e.caret, forward)
                 : (forward ? next_char(e.text, e.caret) : prev_char(e.text, e.caret));
  if (!select) e.anchor = e.caret;
}

void place(app::InlineText& e, size_t offset, bool select) {
  offset = std::min(offset, e.text.size());
  // Back to the first byte of the character it falls in.
  while (offset > 0 && offset < e.text.size() && (static_cast<unsigned char>(e.text[offset]) & 0xc0) == 0x80) --offset;
  e.caret = offset;
  if (!select) e.anchor = offset;
}

// A space ends the run on either side: in "ab cd", offset 2 selects "ab", while an offset between
// two spaces selects nothing.
void select_word(app::InlineText& e, size_t offset) {
  place(e, offset, false);
  size_t a = e.caret, b = e.caret;
  while (a > 0 && !is_space(e.text[prev_char(e.text, a)])) a = prev_char(e.text, a);
  while (b < e.text.size() && !is_space(e.text[b])) b = next_char(e.text, b);
  e.anchor = a;
  e.caret = b;
}

std::string selected(const app::InlineText& e) {
  const auto [a, b] = range(e);
  return e.text.substr(a, b - a);
}

TextLayout edit_layout(const model::Node& n, const app::Rect& r, float zoom) {
  TextLayout t = lay_out_text(n, r, zoom);
  // Gives the layout at least one line, which caret_x, offset_in_line and offset_at need for their
  // last-line clamp and front().
  if (t.lines.empty()) {
    float x = r.x0;
    if (n.style.text_align == model::Align::Center) x = (r.x0 + r.x1) * 0.5f;
    if (n.style.text_align == model::Align::End) x = r.x1;
    t.lines.push_back(TextLine{"", x, r.y0, 0.0f, 0});
  }
  return t;
}

size_t line_of(const TextLayout& t, std::string_view text, size_t offset) {
  size_t line = 0;
  for (size_t k = 1; k < t.lines.size(); ++k) {
    // Line k holds the offsets from its first character on, and, when a line feed ends the
    // line before, the (hidden) spaces that begin its paragraph.
    const size_t prev_end = line_end(t.lines[k - 1]);
    size_t own = t.lines[k].start;
    const std::string_view gap = text.substr(std::min(prev_end, text.size()), own > prev_end ? own - prev_end : 0);
    if (const size_t nl = gap.rfind('\n'); nl != std::string_view::npos) own = prev_end + nl + 1;
    if (own <= offset) line = k;
  }
  return line;
}

float caret_x(const TextLayout& t, size_t line, size_t offset) {
  const TextLine& l = t.lines[std::min(line, t.lines.size() - 1)];
  // An offset in the hidden spaces around a line gives the line's nearer end.
  const size_t in = std::clamp(offset, l.start, line_end(l)) - l.start;
  return l.x + fonts::text_width(std::string_view(l.text).substr(0, in), t.weight, t.size);
}

size_t offset_in_line(const TextLayout& t, size_t line, float x) {
  const TextLine& l = t.lines[std::min(line, t.lines.size() - 1)];
  const std::string_view s = l.text;
  float pen = l.x;
  size_t i = 0;
  while (i < s.size()) {
    size_t j = i;
    const char32_t c = util::utf8_next(s, j);
    const float w = fonts::advance(c, t.weight, t.size);
    // A character's middle divides its two sides: with the pen at 20 and a width of 10, x = 24
    // stays before it and x = 25 goes past it.
    if (x < pen + w * 0.5f) break;
    pen += w;
    i = j;
  }
  return l.start + i;
}

size_t offset_at(const TextLayout& t, float x, float y) {
  const float top = t.lines.front().top;
  const float row = t.line_height > 0.0f ? std::floor((y - top) / t.line_height) : 0.0f;
  // Rows at or above the first are sorted out before the cast, since converting a negative float
  // to size_t is undefined.
  const size_t line = row <= 0.0f ? 0 : std::min(static_cast<size_t>(row), t.lines.size() - 1);
  return offset_in_line(t, line, x);
}

}  // namespace canvas
