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
