// Editing a text where it stands on the canvas: the caret and the selection over UTF-8 text,
// typing and deleting through whole frames of the window, where the caret falls on wrapped
// lines, and how an edit ends (Enter, Escape, a click elsewhere, another page, another edit).
#include <gtest/gtest.h>

#include <cmath>

#include "canvas/editor.h"
#include "canvas/paint.h"
#include "canvas/text_edit.h"
#include "fonts.h"

namespace {

using editor::Editor;
using editor::Mods;
using editor::node;
using model::NodeKind;

app::InlineText at(std::string text, size_t caret) {
  app::InlineText e;
  e.text = std::move(text);
  e.caret = e.anchor = caret;
  return e;
}

// "a", "ā" (2 bytes), "😀" (4 bytes), "ū" (2 bytes), "b".
const std::string kMixed = "a\u0101\U0001F600\u016Bb";

TEST(TextEdit, CaretMovesByWholeCharacters) {
  const std::vector<size_t> stops{0, 1, 3, 7, 9, 10};
  app::InlineText e = at(kMixed, 0);
  for (size_t i = 1; i < stops.size(); ++i) {
    canvas::step(e, true, false, false);
    EXPECT_EQ(e.caret, stops[i]);
  }
  canvas::step(e, true, false, false);
  EXPECT_EQ(e.caret, kMixed.size()) << "the end stays";
  for (size_t i = stops.size() - 1; i-- > 0;) {
    canvas::step(e, false, false, false);
    EXPECT_EQ(e.caret, stops[i]);
  }
  // A place inside a character goes back to its start.
  for (size_t inside : {4u, 5u, 6u}) {
    canvas::place(e, inside, false);
    EXPECT_EQ(e.caret, 3u);
  }
  // Invalid bytes are characters of one byte each.
  const std::string bad = "a\xff\xfe" "b";
  EXPECT_EQ(canvas::next_char(bad, 1), 2u);
  EXPECT_EQ(canvas::prev_char(bad, 3), 2u);
  EXPECT_EQ(canvas::prev_char(bad, 2), 1u);
}

TEST(TextEdit, DeletingTypingAndSelecting) {
  struct Case {
    const char* what;
    size_t caret, anchor;
    bool forward, word;
    std::string want;
    size_t want_caret;
  };
  const Case erase[] = {
      {"backspace over the emoji", 7, 7, false, false, "a\u0101\u016Bb", 3},
      {"backspace over ā", 3, 3, false, false, "a\U0001F600\u016Bb", 1},
      {"delete the emoji", 3, 3, true, false, "a\u0101\u016Bb", 3},
      {"delete at the end", 10, 10, true, false, kMixed, 10},
      {"backspace at the start", 0, 0, false, false, kMixed, 0},
      {"a selection goes whole", 1, 9, false, false, "ab", 1},
      {"a selection made backwards", 9, 1, true, false, "ab", 1},
  };
  for (const Case& c : erase) {
    app::InlineText e = at(kMixed, c.caret);
    e.anchor = c.anchor;
    canvas::erase(e, c.forward, c.word);
    EXPECT_EQ(e.text, c.want) << c.what;
    EXPECT_EQ(e.caret, c.want_caret) << c.what;
    EXPECT_EQ(e.anchor, e.caret) << c.what;
  }
  // Words: up to the edge of the word, over the spaces before it.
  app::InlineText w = at("one two  three", 14);
  canvas::erase(w, false, true);
  EXPECT_EQ(w.text, "one two  ");
  canvas::step(w, false, true, false);
  EXPECT_EQ(w.caret, 4u);
  canvas::step(w, true, true, true);
  EXPECT_EQ(canvas::selected(w), "two");
  canvas::select_word(w, 1);
  EXPECT_EQ(canvas::selected(w), "one");
  // Typing replaces the selection; Shift+arrows grow it from the anchor; an arrow without
  // Shift collapses it to its side.
  canvas::insert(w, "\u016B\r\nx\ty\x01");
  EXPECT_EQ(w.text, "\u016B\nx y two  ");
  EXPECT_EQ(w.caret, 6u);
  canvas::step(w, false, false, true);
  canvas::step(w, false, false, true);
  EXPECT_EQ(canvas::selected(w), " y");
  canvas::step(w, true, false, false);
  EXPECT_EQ(w.caret, 6u);
  canvas::select_all(w);
  canvas::step(w, false, false, false);
  EXPECT_EQ(w.caret, 0u);
}

TEST(TextEdit, CaretAndPointerOnWrappedLines) {
  // A fixed width that holds "hello world" but not one more word.
  model::Node n = node("t", NodeKind::Text, {}, 0, 0, 1, 40);
  n.text = "hello world again\n  next";
  const float w = fonts::text_width("hello world", 400, 16);
  n.w = w + 1.0f;
  const app::Rect r{100, 100, 100 + n.w, 140};
  const canvas::TextLayout t = canvas::edit_layout(n, r, 1.0f);
  ASSERT_EQ(t.lines.size(), 3u);
  EXPECT_EQ(t.lines[1].text, "again");
  EXPECT_EQ(t.lines[1].start, 12u);
  struct Case {
    size_t offset, line;
  };
  // The space where the line wraps stays on the first line; the line feed and the spaces
  // after it belong to the last.
  for (const Case c : {Case{0, 0}, Case{11, 0}, Case{12, 1}, Case{17, 1}, Case{18, 2}, Case{20, 2}, Case{24, 2}})
    EXPECT_EQ(canvas::line_of(t, n.text, c.offset), c.line) << c.offset;
  EXPECT_FLOAT_EQ(canvas::caret_x(t, 0, 11), 100.0f + w);
  EXPECT_FLOAT_EQ(canvas::caret_x(t, 1, 12), 100.0f);
  EXPECT_FLOAT_EQ(canvas::caret_x(t, 2, 19), 100.0f) << "hidden leading spaces sit at the line's start";
  // The pointer: the line under it, the nearest gap between characters.
  const float h = fonts::advance(U'h', 400, 16);
  EXPECT_EQ(canvas::offset_at(t, 100.0f + h * 0.4f, 105.0f), 0u);
  EXPECT_EQ(canvas::offset_at(t, 100.0f + h * 0.6f, 105.0f), 1u);
  EXPECT_EQ(canvas::offset_at(t, 1000.0f, 100.0f + t.line_height * 1.5f), 17u);
  EXPECT_EQ(canvas::offset_at(t, 0.0f, 1000.0f), 20u) << "below the text: the last line";
  EXPECT_EQ(canvas::offset_at(t, 0.0f, 0.0f), 0u) << "above the text: the first line";
  // An empty text still has a line for the caret, placed by the alignment.
  n.text.clear();
  n.style.text_align = model::Align::Center;
  const canvas::TextLayout empty = canvas::edit_layout(n, r, 1.0f);
  ASSERT_EQ(empty.lines.size(), 1u);
  EXPECT_FLOAT_EQ(empty.lines[0].x, (r.x0 + r.x1) * 0.5f);
}

// ---- whole frames of the window ----

model::Workspace texts() {
  model::Node locked = editor::text("locked", {}, 0, 200);
  locked.locked = true;
  return editor::team({editor::text("t", {}, 0, 0), editor::text("u", {}, 0, 100), locked},
                      {editor::text("onb", {}, 0, 0)});
}

std::string text_of(Editor& e, const std::string& id) { return e.node(id).text; }

TEST(InlineText, TypingMovingAndDeletingNonAsciiCharacters) {
  Editor e(texts());
  e.h()->selection = {"t"};
  e.key(Editor::kEnter);
  ASSERT_TRUE(e.app().inline_text.has_value());
  // The whole text is selected at first: typing replaces it, and the node follows at once.
  e.type("\u0101");
  EXPECT_EQ(text_of(e, "t"), "\u0101");
  e.type("\U0001F600");
  e.type("\u016B");
  EXPECT_EQ(text_of(e, "t"), "\u0101\U0001F600\u016B");
  EXPECT_EQ(e.outbox(), 0u) << "nothing is sent while typing";
  // Back over ū and the emoji, one character a press, then delete forwards.
  e.key(Editor::kLeft);
  EXPECT_EQ(e.app().inline_text->caret, 6u);
  e.key(Editor::kLeft);
  EXPECT_EQ(e.app().inline_text->caret, 2u);
  e.key(Editor::kDelete);
  EXPECT_EQ(text_of(e, "t"), "\u0101\u016B");
  e.key(Editor::kBackspace);
  EXPECT_EQ(text_of(e, "t"), "\u016B");
  e.type("x");
  e.key(Editor::kEnd);
  e.key(Editor::kBackspace);
  EXPECT_EQ(text_of(e, "t"), "x");
  e.key(Editor::kHome);
  e.type("\u0101");
  EXPECT_EQ(text_of(e, "t"), "\u0101x");
  // Enter ends the edit: one operation, one undo step back to "Hello".
  e.key(Editor::kEnter);
  EXPECT_FALSE(e.app().inline_text.has_value());
  EXPECT_EQ(text_of(e, "t"), "\u0101x");
  EXPECT_EQ(e.outbox(), 1u);
  ASSERT_EQ(e.sent().size(), 1u);
  EXPECT_EQ(e.sent()[0].text, "\u0101x");
  EXPECT_EQ(e.app().history.undo.size(), 1u);
  e.key('Z', Editor::kCtrl);
  EXPECT_EQ(text_of(e, "t"), "Hello");
}

TEST(InlineText, EscapeEnterAndShiftEnter) {
  Editor e(texts());
  const float hug = e.node("t").w;
  e.app().start_inline_text(*e.h(), "t");
  e.frame();
  e.type("Goodbye for now");
  EXPECT_GT(e.node("t").w, hug) << "a hugging text grows as it is typed";
  e.key(Editor::kEscape);
  EXPECT_FALSE(e.app().inline_text.has_value());
  EXPECT_EQ(text_of(e, "t"), "Hello");
  EXPECT_EQ(e.node("t").w, hug);
  EXPECT_EQ(e.outbox(), 0u);
  EXPECT_TRUE(e.app().history.undo.empty());

  // The same text again: nothing to send.
  e.app().start_inline_text(*e.h(), "t");
  e.frame();
  e.type("Hello");
  e.key(Editor::kEnter);
  EXPECT_FALSE(e.app().inline_text.has_value());
  EXPECT_EQ(e.outbox(), 0u);
  EXPECT_TRUE(e.app().history.undo.empty());

  // Shift+Enter makes a new line and keeps editing; the node is two lines high.
  e.app().start_inline_text(*e.h(), "t");
  e.frame();
  e.key(Editor::kEnd);
  e.key(Editor::kEnter, Editor::kShift);
  e.type("there");
  ASSERT_TRUE(e.app().inline_text.has_value());
  EXPECT_EQ(text_of(e, "t"), "Hello\nthere");
  EXPECT_FLOAT_EQ(e.node("t").h, std::ceil(16 * 1.3f) * 2.0f);
  e.key(Editor::kUp);
  EXPECT_EQ(e.app().inline_text->caret, 5u) << "up to the end of the shorter line above";
  e.key(Editor::kEnter);
  EXPECT_FALSE(e.app().inline_text.has_value());
  EXPECT_EQ(text_of(e, "t"), "Hello\nthere");
  EXPECT_EQ(e.app().history.undo.size(), 1u);
}

TEST(InlineText, CaretAfterTheTextWraps) {
  model::Node fixed = editor::text("t", {}, 0, 0);
  fixed.style.hug_width = false;
  fixed.w = 120;
  Editor e(editor::team({fixed}));
  e.app().start_inline_text(*e.h(), "t");
  e.frame();
  e.type("one two three four");
  const model::Node n = e.node("t");
  const app::InlineText& edit = *e.app().inline_text;
  const app::Rect r = canvas::node_rect(e.app(), *e.h()->workspace.file("F1"), "t", editor::kCorner).value();
  const canvas::TextLayout t = canvas::edit_layout(n, r, e.app().zoom);
  ASSERT_GE(t.lines.size(), 2u);
  const size_t line = canvas::line_of(t, edit.text, edit.caret);
  EXPECT_EQ(line, t.lines.size() - 1);
  EXPECT_FLOAT_EQ(canvas::caret_x(t, line, edit.caret), t.lines.back().x + t.lines.back().width);
  EXPECT_FLOAT_EQ(n.h, std::ceil(16 * 1.3f * static_cast<float>(t.lines.size())));
  // A click at the start of the second line puts the caret before its first word.
  e.press(ImVec2(t.lines[1].x + 0.5f, t.lines[1].top + t.line_height * 0.5f));
  e.release();
  EXPECT_EQ(e.app().inline_text->caret, t.lines[1].start);
  // Shift+Up selects back to the same place on the line above.
  e.key(Editor::kUp, Editor::kShift);
  EXPECT_EQ(e.app().inline_text->caret, 0u);
  EXPECT_EQ(e.app().inline_text->anchor, t.lines[1].start);
}

TEST(InlineText, HowEditsEnd) {
  Editor e(texts());
  // A second edit commits the first: one step each.
  e.app().start_inline_text(*e.h(), "t");
  e.frame();
  e.type("First");
  e.app().start_inline_text(*e.h(), "u");
  EXPECT_EQ(text_of(e, "t"), "First");
  EXPECT_EQ(e.app().history.undo.size(), 1u);
  e.frame();
  e.type("Second");
  // A click on the canvas beside the text ends it with commit.
  e.click(e.at(600, 600));
  EXPECT_FALSE(e.app().inline_text.has_value());
  EXPECT_EQ(text_of(e, "u"), "Second");
  EXPECT_EQ(e.app().history.undo.size(), 2u);

  // Showing another page commits.
  e.app().start_inline_text(*e.h(), "t");
  e.frame();
  e.type("Third");
  e.app().show_page(*e.h(), "PB");
  e.frame();
  EXPECT_FALSE(e.app().inline_text.has_value());
  EXPECT_EQ(text_of(e, "t"), "Third");
  EXPECT_EQ(e.app().history.undo.size(), 3u);

  // A node that goes away ends the edit with nothing sent.
  e.app().show_page(*e.h(), "PA");
  e.frame();
  e.app().start_inline_text(*e.h(), "u");
  e.frame();
  const size_t sent = e.outbox();
  e.h()->workspace.file_mut("F1")->erase_nodes({"u"});
  e.frame();
  EXPECT_FALSE(e.app().inline_text.has_value());
  EXPECT_EQ(e.outbox(), sent);
}

// Ids as the program makes them, too long to sit inside the string itself. Typing into a text
// that a frame holds, and then dragging it, change the node in place every frame while the
// canvas and the layers go on drawing the frame's children.
TEST(InlineText, TypingIntoAndDraggingATextInAFrame) {
  const std::string frame_id = "0f8c2a3e-5b1d-4c7e-9a6f-2d3b4c5e6f70";
  const std::string text_id = "7a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";
  Editor e(editor::team({editor::node(frame_id, NodeKind::Frame, {}, 0, 0, 400, 300),
                         editor::text(text_id, frame_id, 20, 20)}));
  e.frame();
  e.app().start_inline_text(*e.h(), text_id);
  e.frame();
  for (const char* typed : {"W", "e", "l", "c", "o", "m", "e"}) e.type(typed);
  e.key(Editor::kEnter);
  EXPECT_EQ(text_of(e, text_id), "Welcome");
  EXPECT_EQ(e.node(text_id).parent, frame_id);
  e.h()->selection = {text_id};
  e.drag(e.at(30, 30), e.at(90, 70), 0, 8);
  EXPECT_EQ(e.node(text_id).x, 80.0f);
  EXPECT_EQ(e.node(text_id).y, 60.0f);
  EXPECT_EQ(e.node(text_id).parent, frame_id);
}

TEST(InlineText, TypedTextKeepsItsOrderWithShiftEnterAndBackspace) {
  const std::vector<std::pair<std::string, Mods>> steps = {
      {"First line", {}}, {"\n", Editor::kShift}, {"Second line", {}}, {"\b", {}}, {"x", {}}};
  auto queue = [](Editor& e, const std::pair<std::string, Mods>& step) {
    if (step.first == "\n")
      e.queue_key(Editor::kEnter, step.second);
    else if (step.first == "\b")
      e.queue_key(Editor::kBackspace);
    else
      e.queue_text(step.first);
  };
  // A slow frame: everything is typed before the next one. Then a frame after each step, and
  // the steps spread over frames that come while the queue still owes some.
  for (const int mode : {0, 1, 2}) {
    SCOPED_TRACE(mode == 0 ? "all before one frame" : mode == 1 ? "frames after each step" : "one frame a step");
    Editor e(texts());
    e.app().start_inline_text(*e.h(), "t");
    e.frame();
    for (const auto& step : steps) {
      queue(e, step);
      if (mode == 1) e.drain();
      if (mode == 2) e.queued_frame();
    }
    e.drain();
    ASSERT_TRUE(e.app().inline_text.has_value()) << "Shift+Enter keeps the edit going";
    EXPECT_EQ(e.app().inline_text->text, "First line\nSecond linx");
    EXPECT_EQ(text_of(e, "t"), "First line\nSecond linx");
    // Enter ends it with the text as typed.
    e.key(Editor::kEnter);
    EXPECT_FALSE(e.app().inline_text.has_value());
    EXPECT_EQ(text_of(e, "t"), "First line\nSecond linx");
  }

  // Fast typing stays fast: a run of characters shows whole in the first frame.
  Editor e(texts());
  e.app().start_inline_text(*e.h(), "t");
  e.frames(2);
  e.queue_text("Quick brown fox");
  e.queued_frame();
  EXPECT_EQ(text_of(e, "t"), "Quick brown fox");
  EXPECT_LE(e.drain(), 3) << "the keys that only type need no frame each";
}

TEST(InlineText, NoEditOfLockedTextsOrWhilePreviewing) {
  Editor e(texts());
  e.app().start_inline_text(*e.h(), "locked");
  EXPECT_FALSE(e.app().inline_text.has_value());
  e.app().preview = "U3";
  e.app().start_inline_text(*e.h(), "t");
  EXPECT_FALSE(e.app().inline_text.has_value());
  Editor viewer(texts(), "U2");
  viewer.app().start_inline_text(*viewer.h(), "t");
  EXPECT_FALSE(viewer.app().inline_text.has_value());
}

}  // namespace
