#pragma once
// The pointer shapes the system's standard set lacks: an open hand over something that can be
// grabbed and a closed hand while dragging it. Drawn here as small pictures, so they look the
// same on every desktop.
#include <cstdint>
#include <optional>

#include "platform/platform.h"

namespace platform {

// A pointer picture and the point of it that points.
struct CursorImage {
  Image image;
  int hot_x = 0;
  int hot_y = 0;
};

// The picture of Grab or Grabbing at `scale` pixels per picture point (at least 1), black
// outlines around a white hand on a clear ground; none for the shapes the system draws.
std::optional<CursorImage> cursor_image(Cursor cursor, int scale = 1);

}  // namespace platform
