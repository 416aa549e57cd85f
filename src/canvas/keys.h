#pragma once
// The keyboard as the editor's commands read it. Keys are the window's key numbers: letters
// and digits are their upper-case ASCII codes, the other keys come from the toolkit's key map.
// Command is Ctrl, or the Super key.
#include <optional>
#include <string>

#include "platform/platform.h"

namespace canvas {

// Ctrl or Super is held.
bool command_held();
// The key was pressed in this frame (or repeats while held), whatever the modifiers.
bool shortcut_pressed(int key);
// Takes this frame's press of `key` out of the input, so no widget sees it; true when there
// was one to take.
bool take_key(int key);
// take_key, only when no modifier is held.
bool consume_shortcut_key(int key);
// The text of this frame's paste (Command+V): the clipboard's text, when it has any.
std::optional<std::string> pasted_text(platform::Platform* platform);

}  // namespace canvas
