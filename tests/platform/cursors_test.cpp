// The hand pointers drawn by the program: a picture for each of the two, scaled whole, with
// the point in the middle; the system's shapes have none.
#include <gtest/gtest.h>

#include "platform/cursors.h"

namespace {

// How many pixels are opaque, and how many of them white.
std::pair<size_t, size_t> ink(const platform::Image& img) {
  size_t opaque = 0, white = 0;
  for (size_t i = 0; i + 3 < img.rgba.size(); i += 4) {
    if (img.rgba[i + 3] == 0) continue;
    ++opaque;
    if (img.rgba[i] == 255) ++white;
  }
  return {opaque, white};
}

TEST(Cursors, HandsAreDrawnAndScaledWhole) {
  for (platform::Cursor c : {platform::Cursor::Grab, platform::Cursor::Grabbing}) {
    auto one = platform::cursor_image(c, 1);
    auto two = platform::cursor_image(c, 2);
    ASSERT_TRUE(one && two);
    EXPECT_EQ(one->image.width, 16u);
    EXPECT_EQ(one->image.height, 16u);
    EXPECT_EQ(one->image.rgba.size(), 16u * 16u * 4u);
    EXPECT_EQ(two->image.width, 32u);
    EXPECT_EQ(two->hot_x, 16);
    const auto [opaque, white] = ink(one->image);
    EXPECT_GT(white, 40u) << "a hand is mostly its white fill";
    EXPECT_GT(opaque - white, 20u) << "and has a dark outline";
    EXPECT_EQ(ink(two->image).first, opaque * 4);
  }
  // The open and the closed hand differ.
  EXPECT_NE(platform::cursor_image(platform::Cursor::Grab)->image.rgba,
            platform::cursor_image(platform::Cursor::Grabbing)->image.rgba);
  for (platform::Cursor c : {platform::Cursor::Arrow, platform::Cursor::Crosshair, platform::Cursor::PointingHand})
    EXPECT_FALSE(platform::cursor_image(c)) << static_cast<int>(c);
}

}  // namespace
