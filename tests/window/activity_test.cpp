// The dashboard's agent-activity panel in a real window: `tarvo-canvas --screenshot --home
// --agent` shows the sample agent at work in the right column, with the live pill in the
// header, its card, and its live row first in the list. The pictures stay in the build tree
// under window-shots/.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/display.h"
#include "window/picture.h"

namespace {

namespace fs = std::filesystem;

const fs::path kShots = fs::path(TARVO_BINARY_DIR) / "window-shots";
constexpr uint32_t kAccent = 0x4c8dff;

// Pixels of the rectangle [x0, x1) × [y0, y1) within `tolerance` of `color` on every channel.
int count(const picture::Picture& pic, int x0, int y0, int x1, int y1, uint32_t color, int tolerance = 0) {
  auto channel = [](uint32_t c, int shift) { return static_cast<int>((c >> shift) & 0xff); };
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const uint32_t c = pic.at(x, y);
      bool near = true;
      for (int shift : {0, 8, 16}) near = near && std::abs(channel(c, shift) - channel(color, shift)) <= tolerance;
      n += near;
    }
  return n;
}

// Pixels of the rectangle that lean to the accent's blue: anti-aliased accent text on either
// fill, where grey text and fills have about as much red as blue.
int bluish(const picture::Picture& pic, int x0, int y0, int x1, int y1) {
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const uint32_t c = pic.at(x, y);
      n += static_cast<int>(c & 0xff) - static_cast<int>((c >> 16) & 0xff) > 50;
    }
  return n;
}

class AgentActivityWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
    std::string t = (fs::temp_directory_path() / "tc-activity-XXXXXX").string();
    home = ::mkdtemp(t.data());
    fs::create_directories(kShots);
  }
  void TearDown() override { fs::remove_all(home); }

  picture::Picture shot(const std::string& name, const std::vector<std::string>& extra) {
    const fs::path out = kShots / (name + ".png");
    fs::remove(out);
    std::vector<std::string> argv{std::string(TARVO_BINARY_DIR) + "/tarvo-canvas", "--screenshot", out.string()};
    argv.insert(argv.end(), extra.begin(), extra.end());
    const std::vector<std::string> env{"DISPLAY=" + display.name(), "HOME=" + home.string(),
                                       "XDG_CONFIG_HOME=" + (home / "config").string(), "PATH=/usr/bin:/bin",
                                       "ASAN_OPTIONS=detect_leaks=0", "TARVO_HUB_PORT=0"};
    const pid_t pid = display::spawn(argv, env);
    EXPECT_GT(pid, 0);
    EXPECT_EQ(display::wait_for(pid, std::chrono::seconds(280)), 0) << name;
    auto pic = picture::load(out);
    EXPECT_TRUE(pic.has_value()) << name << ": no picture at " << out;
    return pic.value_or(picture::Picture{});
  }

  display::VirtualDisplay display;
  fs::path home;
};

TEST_F(AgentActivityWindow, TheLiveAgentShowsInTheRightColumn) {
  for (const bool dark : {true, false}) {
    const std::string name = dark ? "activity-agent-dark" : "activity-agent-light";
    const picture::Picture pic = shot(name, {"--home", "--agent", dark ? "--dark" : "--light"});
    ASSERT_EQ(pic.w, 1440) << name;
    const uint32_t panel = dark ? 0x161817 : 0xffffff;
    const uint32_t card = dark ? 0x1f2321 : 0xeceeed;
    // The panel's content runs from x = 1174 to 1426, from y = 58: the header 24 high with the
    // pill "1 live" at its right end, whose accent dot is the only one there.
    EXPECT_GT(count(pic, 1360, 62, 1426, 78, kAccent), 8) << name << ": no live pill";
    EXPECT_EQ(count(pic, 1174, 62, 1340, 78, kAccent), 0) << name << ": accent left of the pill";
    // The agent's card 14 below the header, on the panel's fill.
    EXPECT_EQ(pic.at(1300, 90), panel) << name;
    EXPECT_EQ(pic.at(1300, 101), card) << name << ": no agent card";
    // Below the card and the list's title, the live row: its badge's blue dot and its sub-line
    // ("Landing page · now") in the accent colour.
    EXPECT_GT(count(pic, 1174, 200, 1200, 320, kAccent), 8) << name << ": no live badge";
    EXPECT_GT(bluish(pic, 1205, 200, 1420, 320), 40) << name << ": no live sub-line";
  }
}

}  // namespace
