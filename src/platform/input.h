#pragma once
// The pointer's and the keyboard's events as the window received them, handed to the toolkit a
// frame at a time. The toolkit reads one state per frame: a button pressed and let go between
// two frames (a touchpad tap, or any click while a frame is slow) would show as one state, the
// pointer's place read when the frame starts rather than where the press happened, and a key
// tapped as quickly would not show at all. The queue gives every press and release a frame of
// its own, at the place where it happened, and says when a frame is still owed.
//
// Typed characters go through the same queue. A text field reads a frame's keys and its
// characters in an order of its own, so a character never shares a frame with a key that
// edits or moves in the text (Enter, Backspace, the arrows, a shortcut, a click) and never
// overtakes one: "ab", Backspace, "c" gives "ab", then Backspace, then "c", whatever the frame
// rate. A run of characters between such keys arrives in one frame.
#include <array>
#include <cstddef>
#include <deque>
#include <string>

struct ImGuiIO;

namespace platform {

struct InputState {
  static constexpr size_t kButtons = 5;
  static constexpr size_t kKeys = 512;
  float x = 0.0f, y = 0.0f;  // where the pointer was at the last event given, in window points
  bool placed = false;       // whether any pointer event was given yet
  std::array<bool, kButtons> buttons{};
  std::array<bool, kKeys> keys{};
  std::string text;  // the characters of this frame, in UTF-8, in the order typed
};

class InputQueue {
 public:
  void moved(float x, float y);
  // A press or release of pointer button `button` (0 primary), where the pointer was last moved.
  void button(int button, bool down);
  // A press or release of key `key` (the window's key code); repeats are not events here.
  void key(int key, bool down);
  // A character typed (a code point), after the key events that made it.
  void typed(char32_t c);
  // The window lost the keyboard: no key is held any more (the releases go elsewhere).
  void keys_released();

  // Gives the events of the next frame: in order, stopping before one the frame could not show
  // apart from an earlier one: a second change of the same button or key, a move after a
  // button changed (the press is seen where it happened), a button's change after a move (the
  // pointer is over the pressed item a frame before the press, as the toolkit needs, and a
  // drag's last place is seen held), a modifier's change after a key was pressed (the press is
  // seen with the modifiers it was made with). Characters may pass keys that wait, but not a
  // key that edits the text, nor share a frame with one. `typing`: a text field has the
  // keyboard, so the keys that only type (letters, digits, space) need no frame each: the
  // characters carry them. True when events are left for another frame.
  bool next(bool typing = false);
  const InputState& state() const { return state_; }
  bool pending() const { return !events_.empty(); }

 private:
  enum class Kind { Move, Button, Key, Char };
  struct Event {
    Kind kind;
    float x = 0.0f, y = 0.0f;
    int code = 0;  // the button, the key or the code point
    bool down = false;
    // A press or release the text must keep its order with: a key that edits or moves in the
    // text, Ctrl or Super (the toolkit's fields drop characters while either is held), a key
    // pressed with them, a pointer button.
    bool edits = false;
  };
  std::deque<Event> events_;
  InputState state_;
  std::array<bool, InputState::kKeys> queued_{};  // the keys held after every event queued
};

// Hands a frame of the queue to the toolkit, over what its backend read for this frame: the
// buttons and keys that changed since the last frame (what else wrote the toolkit's key states
// stands), the modifiers from the keys held, the frame's characters, and the pointer where the
// queue's events left it while the backend sees the pointer in the window at all. `given` is
// what was handed before.
void give_input(const InputState& in, InputState& given, ImGuiIO& io);

}  // namespace platform
