// What a click or a drag does shows as soon as an arrow key's nudge does: the frame that takes
// the input paints the page before the gesture runs, so the program must draw the next frame
// at once rather than wait for its idle repaint (a third of a second later).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "harness.h"
#include "window/input_latency.h"

namespace {

const std::filesystem::path kShots = std::filesystem::path(TARVO_BINARY_DIR) / "window-shots";

class Latency : public harness::WindowTest {
 public:
  Latency() : WindowTest("tc-latency", kShots) {}
};

TEST_F(Latency, ClicksAndReleasesShowAsSoonAsArrowKeys) {
  const input_latency::Figures f =
      input_latency::measure(display.name(), home, std::string(TARVO_BINARY_DIR) + "/tarvo-canvas", 3);
  ASSERT_EQ(f.error, "");
  // The quickest of three of each, so that a busy machine's stall in one round does not count.
  // A click takes a frame more than the key (its press and release have a frame each, and the
  // selection shows in the next); the margin leaves room for a slow frame, well under what
  // waiting for the idle repaint adds (a click showed some 450 ms after it, the key 80 ms).
  const double arrow = *std::min_element(f.arrow_ms.begin(), f.arrow_ms.end());
  const double click = *std::min_element(f.click_ms.begin(), f.click_ms.end());
  const double release = *std::min_element(f.release_ms.begin(), f.release_ms.end());
  std::printf("input to screen, quickest of three: click %.0f ms, release %.0f ms, arrow key %.0f ms\n", click,
              release, arrow);
  EXPECT_LT(click, arrow + 200.0) << "click " << click << " ms, arrow key " << arrow << " ms";
  EXPECT_LT(release, arrow + 200.0) << "release " << release << " ms, arrow key " << arrow << " ms";
}

}  // namespace
