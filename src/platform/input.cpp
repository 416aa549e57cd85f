#include "platform/input.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <imgui.h>

#include <cfloat>
#include <cstdint>

#include "util/field_text.h"
#include "util/text.h"

namespace platform {
namespace {

bool command_key(int key) {
  return key == GLFW_KEY_LEFT_CONTROL || key == GLFW_KEY_RIGHT_CONTROL || key == GLFW_KEY_LEFT_SUPER ||
         key == GLFW_KEY_RIGHT_SUPER;
}

bool modifier_key(int key) {
  return command_key(key) || key == GLFW_KEY_LEFT_SHIFT || key == GLFW_KEY_RIGHT_SHIFT ||
         key == GLFW_KEY_LEFT_ALT || key == GLFW_KEY_RIGHT_ALT;
}

// Keys that change the text or move in it without typing: Escape, Enter, Tab, Backspace,
// Insert, Delete, the arrows, Page Up and Down, Home, End, and the keypad's Enter.
bool editing_key(int key) {
  return (key >= GLFW_KEY_ESCAPE && key <= GLFW_KEY_END) || key == GLFW_KEY_KP_ENTER;
}

}  // namespace

void InputQueue::moved(float x, float y) {
  // Moves in a row need no frame each: only the last place counts.
  if (!events_.empty() && events_.back().kind == Kind::Move) {
    events_.back().x = x;
    events_.back().y = y;
    return;
  }
  events_.push_back({Kind::Move, x, y, 0, false, false});
}

void InputQueue::button(int button, bool down) {
  if (button < 0 || static_cast<size_t>(button) >= InputState::kButtons) return;
  // A click places the caret or takes the keyboard: text typed after it goes there.
  events_.push_back({Kind::Button, 0.0f, 0.0f, button, down, true});
}

void InputQueue::key(int key, bool down) {
  if (key < 0 || static_cast<size_t>(key) >= InputState::kKeys) return;
  const bool command = queued_[GLFW_KEY_LEFT_CONTROL] || queued_[GLFW_KEY_RIGHT_CONTROL] ||
                       queued_[GLFW_KEY_LEFT_SUPER] || queued_[GLFW_KEY_RIGHT_SUPER];
  const bool edits = command_key(key) || (down && (editing_key(key) || command));
  events_.push_back({Kind::Key, 0.0f, 0.0f, key, down, edits});
  queued_[static_cast<size_t>(key)] = down;
}

void InputQueue::typed(char32_t c) {
  if (c == 0 || c > 0x10FFFF) return;
  events_.push_back({Kind::Char, 0.0f, 0.0f, static_cast<int>(c), false, false});
}

void InputQueue::keys_released() {
  std::erase_if(events_, [](const Event& e) { return e.kind == Kind::Key; });
  state_.keys.fill(false);
  queued_.fill(false);
}

bool InputQueue::next(bool typing) {
  state_.text.clear();
  enum class Change : uint8_t { None, Typed, Shown };
  std::array<bool, InputState::kButtons> button_changed{};
  std::array<Change, InputState::kKeys> key_changed{};
  bool any_button = false;
  bool moved = false;
  bool pressed = false;     // a key was pressed that reads the modifiers
  bool held = false;        // an event waits for another frame: every later key, button and move too
  bool edit_held = false;   // one that the text may not pass waits
  bool edit_given = false;  // one that the text may not share the frame with was given
  for (auto it = events_.begin(); it != events_.end();) {
    const Event& e = *it;
    if (e.kind == Kind::Char) {
      if (edit_held || edit_given) break;
      util::utf8_append(state_.text, static_cast<char32_t>(e.code));
      it = events_.erase(it);
      continue;
    }
    const auto code = static_cast<size_t>(e.code);
    bool wait = held;
    if (!wait) {
      switch (e.kind) {
        case Kind::Move:
          if (any_button) {
            wait = true;
            break;
          }
          state_.x = e.x;
          state_.y = e.y;
          state_.placed = true;
          moved = true;
          break;
        case Kind::Button:
          if (state_.buttons[code] == e.down) break;  // nothing changes
          // A press or release where the pointer has just come waits a frame: the toolkit gives
          // the press to what was under the pointer in the frame before (a tap on a touch
          // screen jumps the pointer and presses at once), and a drag's last place is seen held.
          if (button_changed[code] || moved || !state_.text.empty()) {
            wait = true;
            break;
          }
          state_.buttons[code] = e.down;
          button_changed[code] = true;
          any_button = true;
          edit_given = true;
          break;
        case Kind::Key: {
          if (state_.keys[code] == e.down) break;
          const bool modifier = modifier_key(e.code);
          // While a field takes the text, a key that only types may change twice in a frame (the
          // characters carry it), and so may a modifier before a key reads it; a key that edits,
          // or is pressed as a shortcut, is still seen pressed.
          const bool only_types = typing && !modifier && !editing_key(e.code) && !e.edits;
          bool again = false;
          if (modifier)
            again = pressed || (key_changed[code] != Change::None && !typing);
          else
            again = key_changed[code] == Change::Shown || (key_changed[code] == Change::Typed && !only_types);
          if (again || (e.edits && !state_.text.empty())) {
            wait = true;
            break;
          }
          state_.keys[code] = e.down;
          key_changed[code] = only_types ? Change::Typed : Change::Shown;
          if (e.down && !only_types && !modifier) pressed = true;
          if (e.edits) edit_given = true;
          break;
        }
        case Kind::Char: break;
      }
    }
    if (wait) {
      held = true;
      if (e.edits) edit_held = true;
      ++it;
      continue;
    }
    it = events_.erase(it);
  }
  return !events_.empty();
}

void give_input(const InputState& in, InputState& given, ImGuiIO& io) {
  for (size_t i = 0; i < InputState::kButtons; ++i) io.MouseDown[i] = in.buttons[i];
  if (in.placed && io.MousePos.x != -FLT_MAX) io.MousePos = ImVec2(in.x, in.y);
  static_assert(InputState::kKeys <= IM_ARRAYSIZE(io.KeysDown));
  for (size_t k = 0; k < InputState::kKeys; ++k)
    if (in.keys[k] != given.keys[k]) io.KeysDown[k] = in.keys[k];
  given = in;
  io.KeyCtrl = io.KeysDown[GLFW_KEY_LEFT_CONTROL] || io.KeysDown[GLFW_KEY_RIGHT_CONTROL];
  io.KeyShift = io.KeysDown[GLFW_KEY_LEFT_SHIFT] || io.KeysDown[GLFW_KEY_RIGHT_SHIFT];
  io.KeyAlt = io.KeysDown[GLFW_KEY_LEFT_ALT] || io.KeysDown[GLFW_KEY_RIGHT_ALT];
  io.KeySuper = io.KeysDown[GLFW_KEY_LEFT_SUPER] || io.KeysDown[GLFW_KEY_RIGHT_SUPER];
  size_t i = 0;
  // The toolkit's fields hold 16-bit characters: one above U+FFFF comes as its stand-in, which
  // the field turns back when it hands its text over.
  while (i < in.text.size())
    io.AddInputCharacter(static_cast<unsigned int>(util::field_char(util::utf8_next(in.text, i))));
}

}  // namespace platform
