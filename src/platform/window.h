#pragma once
// The program's one window: GLFW with an OpenGL 3 context and ImGui on top. It runs the
// frame loop until the window closes and offers the Platform services to the program.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "util/result.h"

namespace platform {

struct WindowOptions {
  std::string title = "Tarvo Canvas";
  int width = 1440;   // inner size, points
  int height = 900;
  int min_width = 900;
  int min_height = 560;
  std::string_view icon_png;  // PNG bytes; empty or undecodable: no icon
  // Screenshot mode: the window opens without taking the focus and frames run back to back.
  bool screenshot = false;
};

struct WindowHooks {
  // Once, with the ImGui context made and before the first frame (fonts, theme, state).
  std::function<void(Platform&)> setup;
  // Before each frame: true when the font atlas changed and must be uploaded again.
  std::function<bool()> fonts_changed;
  // Before each frame when the atlas was not uploaded again: its pixels changed in place, as
  // rectangles (x, y, w, h) of RGBA rows, handed over one by one to `put`.
  using AtlasPut = std::function<void(int x, int y, int w, int h, const uint32_t* rgba)>;
  std::function<void(const AtlasPut& put)> atlas_patches;
  // One frame, between ImGui::NewFrame and ImGui::Render.
  std::function<void()> frame;
  // Once the window has been closed, before anything is torn down: a program that keeps
  // nothing in memory worth saving ends here, so the window and the ports it serves go at once.
  std::function<void()> closed;
};

// Opens the window and runs frames until it is closed (by the user or by Platform::close).
// The error is GLFW's text when the window or its drawing surface cannot be made.
util::Status run_window(const WindowOptions& options, const WindowHooks& hooks);

}  // namespace platform
