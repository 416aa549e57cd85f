// The window's input between frames: a press and a release that arrive before one frame each
// get a frame of their own, seen where they happened after a frame of the pointer there, and a
// frame is owed while events wait.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/input.h"

namespace {

using platform::InputQueue;

// What one frame shows: "x,y" of the pointer, then "D" or "u" for the primary button and
// "K" or "k" for the key 65, and "+" when another frame is owed.
std::string frame_of(InputQueue& q) {
  const bool more = q.next();
  const platform::InputState& s = q.state();
  std::string out = std::to_string(static_cast<int>(s.x)) + "," + std::to_string(static_cast<int>(s.y));
  out += s.buttons[0] ? " D" : " u";
  out += s.keys[65] ? "K" : "k";
  if (more) out += "+";
  return out;
}

struct Case {
  const char* name;
  std::vector<std::string> events;  // "m x y", "press", "release", "key", "unkey", "frame"
  std::vector<std::string> frames;  // what each frame shows, one per "frame" and then until none is owed
};

TEST(Input, EveryPressAndReleaseGetsAFrameWhereItHappened) {
  const std::vector<Case> cases = {
      {"a tap where the pointer rests", {"m 10 20", "frame", "press", "release"}, {"10,20 uk", "10,20 Dk+", "10,20 uk"}},
      {"a tap where the pointer has just come", {"m 10 20", "press", "release"}, {"10,20 uk+", "10,20 Dk+", "10,20 uk"}},
      {"a click and a move away before the frame",
       {"m 10 20", "press", "release", "m 300 40"},
       {"10,20 uk+", "10,20 Dk+", "10,20 uk+", "300,40 uk"}},
      {"a drag read in one go",
       {"m 5 5", "press", "m 50 5", "m 60 6", "release"},
       {"5,5 uk+", "5,5 Dk+", "60,6 Dk+", "60,6 uk"}},
      {"two clicks in one go",
       {"m 1 1", "press", "release", "m 9 9", "press", "release"},
       {"1,1 uk+", "1,1 Dk+", "1,1 uk+", "9,9 uk+", "9,9 Dk+", "9,9 uk"}},
      {"events across frames", {"m 3 4", "frame", "press", "frame", "release"}, {"3,4 uk", "3,4 Dk", "3,4 uk"}},
      {"a key tapped between two frames", {"key", "unkey"}, {"0,0 uK+", "0,0 uk"}},
      {"a key and a click", {"m 7 7", "key", "press", "unkey", "release"}, {"7,7 uK+", "7,7 Dk+", "7,7 uk"}},
      {"moves alone", {"m 1 2", "m 3 4", "m 5 6"}, {"5,6 uk"}},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InputQueue q;
    std::vector<std::string> seen;
    for (const std::string& e : c.events) {
      if (e[0] == 'm') {
        int x = 0, y = 0;
        std::sscanf(e.c_str(), "m %d %d", &x, &y);
        q.moved(static_cast<float>(x), static_cast<float>(y));
      } else if (e == "press" || e == "release") {
        q.button(0, e == "press");
      } else if (e == "key" || e == "unkey") {
        q.key(65, e == "key");
      } else if (e == "frame") {
        seen.push_back(frame_of(q));
      }
    }
    do seen.push_back(frame_of(q));
    while (q.pending());
    EXPECT_EQ(seen, c.frames);
  }
}

TEST(Input, LosingTheKeyboardLetsGoOfEveryKey) {
  InputQueue q;
  q.key(65, true);
  q.next();
  q.key(66, true);
  q.keys_released();
  EXPECT_FALSE(q.next());
  EXPECT_FALSE(q.state().keys[65]);
  EXPECT_FALSE(q.state().keys[66]);
  // Codes the toolkit has no room for are left out.
  q.key(-1, true);
  q.key(100000, true);
  q.button(7, true);
  EXPECT_FALSE(q.pending());
}

}  // namespace

// ---- typed characters among the keys ----

namespace typing {

constexpr int kSpace = 32, kEnter = 257, kBackspace = 259, kLeft = 263, kShift = 340, kCtrl = 341;

// Feeds what a keyboard sends for `script`, all before a frame: plain text is typed key by key
// (a capital with Shift), "<Enter>", "<BS>", "<Left>", "<A>" are taps, "<Shift"/"Shift>",
// "<Ctrl"/"Ctrl>" and "<Enter"/"Enter>" hold and let go.
void feed(InputQueue& q, const std::vector<std::string>& script) {
  for (const std::string& s : script) {
    if (s == "<Enter>" || s == "<BS>" || s == "<Left>") {
      const int k = s == "<Enter>" ? kEnter : s == "<BS>" ? kBackspace : kLeft;
      q.key(k, true);
      q.key(k, false);
    } else if (s == "<Enter" || s == "Enter>") {
      q.key(kEnter, s == "<Enter");
    } else if (s == "<Shift" || s == "Shift>") {
      q.key(kShift, s == "<Shift");
    } else if (s == "<Ctrl" || s == "Ctrl>") {
      q.key(kCtrl, s == "<Ctrl");
    } else if (s == "<A>") {
      q.key('A', true);
      q.key('A', false);
    } else {
      for (char c : s) {
        const bool upper = c >= 'A' && c <= 'Z';
        const int k = c == ' ' ? kSpace : (c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        if (upper) q.key(kShift, true);
        q.key(k, true);
        q.typed(static_cast<char32_t>(c));
        q.key(k, false);
        if (upper) q.key(kShift, false);
      }
    }
  }
}

// A text field as the toolkit's and the editor's read a frame: the keys pressed in it and its
// characters, the keys first or the characters first. Shift+Enter breaks the line, Enter alone
// ends the edit ("⏎"), Backspace deletes, Left steps back, Ctrl+A selects everything (the next
// typing replaces it); the field drops characters while Ctrl is held.
struct Field {
  std::string text;
  size_t caret = 0;
  bool all = false;
  void insert(const std::string& s) {
    if (s.empty()) return;
    if (all) text.clear(), caret = 0, all = false;
    text.insert(caret, s);
    caret += s.size();
  }
  void frame(const platform::InputState& now, const platform::InputState& before, bool keys_first) {
    auto pressed = [&](int k) { return now.keys[static_cast<size_t>(k)] && !before.keys[static_cast<size_t>(k)]; };
    const bool shift = now.keys[kShift], ctrl = now.keys[kCtrl];
    auto keys = [&] {
      if (pressed(kEnter)) shift ? insert("\n") : insert("⏎");
      if (pressed(kBackspace) && caret > 0) text.erase(--caret, 1);
      if (pressed(kLeft) && caret > 0) --caret;
      if (ctrl && pressed('A')) all = true;
    };
    if (keys_first) keys();
    if (!ctrl) insert(now.text);
    if (!keys_first) keys();
  }
};

struct Run {
  std::string keys_first, text_first;
  std::vector<std::string> texts;  // the text of each frame
};

Run run(const std::vector<std::string>& script, bool typing) {
  InputQueue q;
  feed(q, script);
  Run out;
  Field a, b;
  platform::InputState before;
  for (int frames = 0; frames < 200; ++frames) {
    const bool more = q.next(typing);
    a.frame(q.state(), before, true);
    b.frame(q.state(), before, false);
    out.texts.push_back(q.state().text);
    before = q.state();
    if (!more) break;
  }
  out.keys_first = a.text;
  out.text_first = b.text;
  return out;
}

}  // namespace typing

TEST(Input, CharactersKeepTheirOrderWithTheKeysThatEditText) {
  struct TypingCase {
    const char* name;
    std::vector<std::string> script;
    std::string result;
  };
  const std::vector<TypingCase> cases = {
      {"a new line in the middle", {"First line", "<Shift", "<Enter>", "Shift>", "Second line", "<BS>", "x"},
       "First line\nSecond linx"},
      {"Shift let go before Enter", {"ab", "<Shift", "<Enter", "Shift>", "Enter>", "c"}, "ab\nc"},
      {"Enter alone after text", {"Hello", "<Enter>", "more"}, "Hello⏎more"},
      {"deleting and typing again", {"abc", "<BS>", "<BS>", "xy", "<Left>", "z"}, "axzy"},
      {"a shortcut between runs", {"one", "<Ctrl", "<A>", "Ctrl>", "two"}, "two"},
      {"capitals and spaces", {"Hello World", "<BS>", "D"}, "Hello WorlD"},
  };
  for (const TypingCase& c : cases) {
    for (const bool field : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (field ? ", a field has the keyboard" : ""));
      const typing::Run r = typing::run(c.script, field);
      EXPECT_EQ(r.keys_first, c.result);
      EXPECT_EQ(r.text_first, c.result);
    }
  }
}

TEST(Input, ARunOfCharactersArrivesInOneFrame) {
  // Fast typing into a field: each run between the keys that edit comes whole.
  typing::Run r = typing::run({"Hello World, again", "<BS>", "n and again"}, true);
  std::vector<std::string> runs;
  for (const std::string& t : r.texts)
    if (!t.empty()) runs.push_back(t);
  EXPECT_EQ(runs, (std::vector<std::string>{"Hello World, again", "n and again"}));
  EXPECT_LE(r.texts.size(), 4u) << "the keys that only type need no frame each while a field has the keyboard";
  EXPECT_EQ(r.keys_first, "Hello World, agai" "n and again");

  // A character typed with a key held from an earlier frame, and a key tap around it.
  InputQueue q;
  q.key(typing::kShift, true);
  q.next();
  q.key('Q', true);
  q.typed(U'Q');
  q.key('Q', false);
  q.typed(U'\U0001F600');
  EXPECT_TRUE(q.next());
  EXPECT_EQ(q.state().text, "Q\U0001F600");
  EXPECT_TRUE(q.state().keys['Q']);
  EXPECT_FALSE(q.next());
  EXPECT_EQ(q.state().text, "") << "the characters are given once";
  EXPECT_FALSE(q.state().keys['Q']);

  // A click moves the caret: text typed before it comes before it, text typed after it after.
  InputQueue c;
  c.moved(5, 5);
  c.next();
  c.typed(U'a');
  c.button(0, true);
  c.typed(U'b');
  c.button(0, false);
  EXPECT_TRUE(c.next());
  EXPECT_EQ(c.state().text, "a");
  EXPECT_FALSE(c.state().buttons[0]);
  EXPECT_TRUE(c.next());
  EXPECT_TRUE(c.state().buttons[0]);
  EXPECT_EQ(c.state().text, "");
  EXPECT_TRUE(c.next());
  EXPECT_EQ(c.state().text, "b");
  c.next();
  EXPECT_FALSE(c.state().buttons[0]);
}
