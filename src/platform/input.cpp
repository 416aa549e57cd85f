#include "platform/input.h"

namespace platform {

void InputQueue::moved(float x, float y) {
  // Moves in a row need no frame each: only the last place counts.
  if (!events_.empty() && events_.back().kind == Kind::Move) {
    events_.back().x = x;
    events_.back().y = y;
    return;
  }
  events_.push_back({Kind::Move, x, y, 0, false});
}

void InputQueue::button(int button, bool down) {
  if (button < 0 || static_cast<size_t>(button) >= InputState::kButtons) return;
  events_.push_back({Kind::Button, 0.0f, 0.0f, button, down});
}

void InputQueue::key(int key, bool down) {
  if (key < 0 || static_cast<size_t>(key) >= InputState::kKeys) return;
  events_.push_back({Kind::Key, 0.0f, 0.0f, key, down});
}

void InputQueue::keys_released() {
  std::erase_if(events_, [](const Event& e) { return e.kind == Kind::Key; });
  state_.keys.fill(false);
}

bool InputQueue::next() {
  std::array<bool, InputState::kButtons> button_changed{};
  std::array<bool, InputState::kKeys> key_changed{};
  bool any_button = false;
  bool moved = false;
  while (!events_.empty()) {
    const Event& e = events_.front();
    const auto code = static_cast<size_t>(e.code);
    switch (e.kind) {
      case Kind::Move:
        if (any_button) return true;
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
        if (button_changed[code] || moved) return true;
        state_.buttons[code] = e.down;
        button_changed[code] = true;
        any_button = true;
        break;
      case Kind::Key:
        if (state_.keys[code] == e.down) break;
        if (key_changed[code]) return true;
        state_.keys[code] = e.down;
        key_changed[code] = true;
        break;
    }
    events_.pop_front();
  }
  return false;
}

}  // namespace platform
