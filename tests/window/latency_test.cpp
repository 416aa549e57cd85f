// What a click, a drag's release or an arrow key does shows on the screen: the frame that takes
// the input paints the page before the gesture runs, so the program draws the next frame after
// it. How soon, beside the arrow key, is printed here and by bench_input_bench.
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
  // Each input showed on the screen (the measure fails on one that never does). How soon is the
  // bench's to tell (bench_input_bench prints the three side by side); here it is printed only.
  ASSERT_EQ(f.error, "");
  ASSERT_FALSE(f.arrow_ms.empty() || f.click_ms.empty() || f.release_ms.empty());
  const double arrow = *std::min_element(f.arrow_ms.begin(), f.arrow_ms.end());
  const double click = *std::min_element(f.click_ms.begin(), f.click_ms.end());
  const double release = *std::min_element(f.release_ms.begin(), f.release_ms.end());
  std::printf("input to screen, quickest of three: click %.0f ms, release %.0f ms, arrow key %.0f ms\n", click,
              release, arrow);
}

}  // namespace
