/*
 * Turns two 16 × 16 character pictures into RGBA images, enlarging each character to a square of
 * scale × scale pixels. cursor_image limits the scale and picks the picture, then draw fills a
 * zeroed buffer, writing only outline and fill pixels so that the rest stays transparent. Nothing
 * is cached: each call builds a new image.
 */
#include "platform/cursors.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace platform {
namespace {

using Art = std::array<std::string_view, 16>;

// '#' outline, 'o' fill, anything else clear; 16 × 16 points.
constexpr Art kOpenHand = {
    "      ##        ",
    "   ## #o###     ",
    "  #oo##oo#o#    ",
    "  #oo##oo#oo#   ",
    "   #oo#oo#oo# # ",
    "   #oo#oo#oo##o#",
    " ## #ooooooo#oo#",
    "#oo##oooooooooo#",
    "#ooo#ooooooooo# ",
    " #oooooooooooo# ",
    "  #ooooooooooo# ",
    "  #oooooooooo#  ",
    "   #ooooooooo#  ",
    "    #oooooooo#  ",
    "     #oooooo#   ",
    "     #oooooo#   ",
};

constexpr Art kClosedHand = {
    "                ",
    "                ",
    "                ",
    "    ## ## ##    ",
    "   #oo#oo#oo##  ",
    "   #oooooooo#o# ",
    "    #ooooooooo# ",
    "   ##ooooooooo# ",
    "  #o#ooooooooo# ",
    "  #oooooooooo#  ",
    "   #ooooooooo#  ",
    "    #oooooooo#  ",
    "     #ooooooo#  ",
    "     #oooooo#   ",
    "     #oooooo#   ",
    "                ",
};

CursorImage draw(const Art& art, int scale) {
  const int n = static_cast<int>(art.size());
  CursorImage out;
  out.image.width = out.image.height = static_cast<uint32_t>(n * scale);
  out.image.rgba.assign(static_cast<size_t>(n * scale) * static_cast<size_t>(n * scale) * 4, 0);
  for (int y = 0; y < n * scale; ++y)
    for (int x = 0; x < n * scale; ++x) {
      // Integer division repeats characters: at scale 2, pixels 6 and 7 both read column 3.
      const std::string_view row = art[static_cast<size_t>(y / scale)];
      const size_t col = static_cast<size_t>(x / scale);
      // A row shorter than 16 characters counts as clear beyond its end.
      const char c = col < row.size() ? row[col] : ' ';
      if (c != '#' && c != 'o') continue;
      // At scale 2 a row has 32 pixels, so x 5, y 1 starts at byte (32 + 5) * 4 = 148.
      uint8_t* px = &out.image.rgba[(static_cast<size_t>(y) * static_cast<size_t>(n * scale) + static_cast<size_t>(x)) * 4];
      const uint8_t v = c == '#' ? 0 : 255;
      px[0] = px[1] = px[2] = v;
      px[3] = 255;
    }
  // The middle of the picture for both hands, 24 at scale 3, so switching between them keeps the
  // same hot spot.
  out.hot_x = out.hot_y = n * scale / 2;
  return out;
}

}  // namespace

std::optional<CursorImage> cursor_image(Cursor cursor, int scale) {
  // Zero or less becomes 1, which keeps draw from dividing by zero; 8 caps the picture at 128 ×
  // 128 pixels.
  scale = std::clamp(scale, 1, 8);
  switch (cursor) {
    case Cursor::Grab: return draw(kOpenHand, scale);
    case Cursor::Grabbing: return draw(kClosedHand, scale);
    default: return std::nullopt;
  }
}

}  // namespace platform
