#pragma once
// The pointer's and the keyboard's events as the window received them, handed to the toolkit a
// frame at a time. The toolkit reads one state per frame: a button pressed and let go between
// two frames (a touchpad tap, or any click while a frame is slow) would show as one state, the
// pointer's place read when the frame starts rather than where the press happened, and a key
// tapped as quickly would not show at all. The queue gives every press and release a frame of
// its own, at the place where it happened, and says when a frame is still owed.
#include <array>
#include <cstddef>
#include <deque>

namespace platform {

struct InputState {
  static constexpr size_t kButtons = 5;
  static constexpr size_t kKeys = 512;
  float x = 0.0f, y = 0.0f;  // where the pointer was at the last event given, in window points
  bool placed = false;       // whether any pointer event was given yet
  std::array<bool, kButtons> buttons{};
  std::array<bool, kKeys> keys{};
};

class InputQueue {
 public:
  void moved(float x, float y);
  // A press or release of pointer button `button` (0 primary), where the pointer was last moved.
  void button(int button, bool down);
  // A press or release of key `key` (the window's key code); repeats are not events here.
  void key(int key, bool down);
  // The window lost the keyboard: no key is held any more (the releases go elsewhere).
  void keys_released();

  // Gives the events of the next frame: in order, stopping before one the frame could not show
  // apart from an earlier one: a second change of the same button or key, a move after a
  // button changed (the press is seen where it happened), a button's change after a move (the
  // pointer is over the pressed item a frame before the press, as the toolkit needs, and a
  // drag's last place is seen held). True when events are left for another frame.
  bool next();
  const InputState& state() const { return state_; }
  bool pending() const { return !events_.empty(); }

 private:
  enum class Kind { Move, Button, Key };
  struct Event {
    Kind kind;
    float x = 0.0f, y = 0.0f;
    int code = 0;
    bool down = false;
  };
  std::deque<Event> events_;
  InputState state_;
};

}  // namespace platform
