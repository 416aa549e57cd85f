#pragma once
// The in-place text editor's text handling, apart from the window: a caret and a selection
// that move by whole characters of UTF-8 text (never into the middle of one), typing,
// deleting and pasting, and where the caret and the pointer fall on the lines of the text as
// the canvas lays it out.
#include <string>
#include <string_view>

#include "app/gesture.h"
#include "app/geometry.h"
#include "canvas/paint.h"
#include "model/records.h"

namespace canvas {

// The offset of the character after (before) the one at byte `i`; the text's end (start)
// stays where it is.
size_t next_char(std::string_view s, size_t i);
size_t prev_char(std::string_view s, size_t i);

// Typed or pasted text as it may go into a text: invalid bytes as U+FFFD, CR LF and CR as
// line feeds, tabs as spaces, other control characters left out.
std::string clean_typed(std::string_view s);

// ---- edits of the text at the caret ----
void select_all(app::InlineText& e);
// Replaces the selection (or inserts at the caret) with cleaned `typed`.
void insert(app::InlineText& e, std::string_view typed);
// Backspace (backwards) or Delete (forwards): the selection, else one character, or with
// `word` up to the edge of the word.
void erase(app::InlineText& e, bool forward, bool word);
// Left or Right by a character, or by a word; with `select` the selection grows from its
// anchor, without it a selection collapses to its edge on that side.
void step(app::InlineText& e, bool forward, bool word, bool select);
// Puts the caret at `offset` (moved back to a character's start), keeping the anchor when
// selecting.
void place(app::InlineText& e, size_t offset, bool select);
// Selects the word (a run without spaces and line feeds) at `offset`.
void select_word(app::InlineText& e, size_t offset);
std::string selected(const app::InlineText& e);

// ---- where the caret and the pointer fall ----
// The lines of node `n` as the canvas paints them in screen rectangle `r` at `zoom`, with one
// empty line, placed by the alignment, when the text is empty.
TextLayout edit_layout(const model::Node& n, const app::Rect& r, float zoom);
// The line that shows the caret at `offset`: a line feed starts the next line; the spaces
// where a line wraps stay at the end of the line before.
size_t line_of(const TextLayout& t, std::string_view text, size_t offset);
// The caret's x on line `line` at `offset` (clamped to the line's characters).
float caret_x(const TextLayout& t, size_t line, size_t offset);
// The offset between characters of line `line` nearest to x.
size_t offset_in_line(const TextLayout& t, size_t line, float x);
// The offset nearest to the screen point (x, y): the line under y (the first above the text,
// the last below it), then the nearest place in it.
size_t offset_at(const TextLayout& t, float x, float y);

}  // namespace canvas
