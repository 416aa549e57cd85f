// The desktop program on an X display whose content scale is 1.5 (Xft.dpi 144), as a person
// with a dense screen sets it: the window is 1.5 times larger in pixels, interface text 1.5
// times taller and sharp, the canvas at 100 % shows a design 1.5 times larger, and a click lands
// on what is drawn under the pointer. Each test runs on a virtual display of its own, which it
// gives the resource setting before the program starts. The pictures stay in the build tree
// under window-shots/scale/.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "harness.h"
#include "window/picture.h"
#include "window/x11.h"

namespace {

using namespace harness;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const fs::path kShots = fs::path(TARVO_BINARY_DIR) / "window-shots" / "scale";

// Whether two colours differ by more than `d` in some channel.
bool far(uint32_t a, uint32_t b, int d) {
  for (int shift : {0, 8, 16})
    if (std::abs(static_cast<int>((a >> shift) & 0xff) - static_cast<int>((b >> shift) & 0xff)) > d) return true;
  return false;
}

int brightness(uint32_t c) { return static_cast<int>((c >> 16) & 0xff) + static_cast<int>((c >> 8) & 0xff) + static_cast<int>(c & 0xff); }

// What a block of interface text looks like: how many rows hold ink, how many pixels are the
// text's full colour, and the longest column of full-colour pixels (a stem drawn sharp).
struct Ink {
  int rows = 0;
  int full = 0;
  int stem = 0;
  uint32_t colour = 0;
};

// The text inside the box [x0, x1) × [y0, y1), on the colour at its top-left corner. `colour`
// is the text's full colour; none takes the brightest pixel of the box.
Ink ink_of(const picture::Picture& p, int x0, int x1, int y0, int y1, std::optional<uint32_t> colour = std::nullopt) {
  Ink out;
  const uint32_t ground = p.at(x0, y0);
  out.colour = ground;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      if (brightness(p.at(x, y)) > brightness(out.colour)) out.colour = p.at(x, y);
  if (colour) out.colour = *colour;
  for (int y = y0; y < y1; ++y) {
    bool any = false;
    for (int x = x0; x < x1; ++x) any = any || far(p.at(x, y), ground, 40);
    out.rows += any;
  }
  for (int x = x0; x < x1; ++x) {
    int run = 0;
    for (int y = y0; y < y1; ++y) {
      const bool full = !far(p.at(x, y), out.colour, 16);
      out.full += full;
      run = full ? run + 1 : 0;
      out.stem = std::max(out.stem, run);
    }
  }
  return out;
}

class ScaleWindow : public harness::WindowTest {
 public:
  ScaleWindow() : WindowTest("tc-scale", kShots) {}

  // Sets the display's Xft.dpi, as a desktop does for a dense screen; programs started after
  // this see it (the virtual display never resets, so the setting stays).
  void set_dpi(int dpi) {
    const pid_t pid = display::spawn(
        {"xprop", "-root", "-f", "RESOURCE_MANAGER", "8s", "-set", "RESOURCE_MANAGER", "Xft.dpi:\t" + std::to_string(dpi)},
        {"DISPLAY=" + display.name(), "PATH=" + path});
    ASSERT_GT(pid, 0);
    ASSERT_EQ(display::wait_for(pid, std::chrono::seconds(30)), 0);
  }

  // The screenshot renderer's picture of `args`, kept as `name`.png.
  picture::Picture shot(const std::string& name, std::vector<std::string> args) {
    const fs::path out = shots / (name + ".png");
    fs::remove(out);
    std::vector<std::string> argv{std::string(TARVO_BINARY_DIR) + "/tarvo-canvas", "--screenshot", out.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    const pid_t pid = display::spawn(argv, env(0));
    EXPECT_GT(pid, 0);
    EXPECT_EQ(display::wait_for(pid, std::chrono::seconds(280)), 0) << name;
    auto pic = picture::load(out);
    EXPECT_TRUE(pic.has_value()) << name << ": no picture at " << out;
    return pic.value_or(picture::Picture{});
  }
};

TEST_F(ScaleWindow, AtOnePointFiveTheInterfaceIsLargerAndSharpAndTheCanvasShowsTheDesignLarger) {
  const fs::path ws = home / "red.json";
  write_one_artboard_page(ws, "Red", "red-board", "Red board", "#ff0000",
                          box_node("blue-box", model::NodeKind::Rect, "#0000ff"));
  const std::vector<std::string> args{"--workspace", ws.string(), "--page", "Red", "--zoom", "1", "--dark"};
  const picture::Picture one = shot("dpi-96", args);
  ASSERT_NO_FATAL_FAILURE(set_dpi(144));
  const picture::Picture dense = shot("dpi-144", args);

  // The window opens at its size in points, 1.5 pixels each.
  ASSERT_EQ(one.w, 1440);
  ASSERT_EQ(one.h, 900);
  ASSERT_EQ(dense.w, 2160);
  ASSERT_EQ(dense.h, 1350);

  // The file's name heading the left panel ("Landing page"), at (10, 52) to (140, 84) in points.
  const Ink small = ink_of(one, 10, 140, 52, 84);
  const Ink large = ink_of(dense, 15, 210, 78, 126, small.colour);
  ASSERT_GT(small.rows, 6);
  ASSERT_GT(small.full, 10) << "no text found at 96 dpi";
  // 1.5 times taller, give or take the rows of a glyph's soft edge.
  EXPECT_GE(large.rows * 100, small.rows * 130) << large.rows << " rows of text at 144 dpi, " << small.rows << " at 96";
  EXPECT_LE(large.rows * 100, small.rows * 175) << large.rows << " rows of text at 144 dpi, " << small.rows << " at 96";
  // Sharp: the stems are pixels of the text's full colour, 1.5 times as long, and there are at
  // least as many such pixels for the area (text shrunk from a larger bake keeps hardly any).
  EXPECT_GE(large.stem * 2 + 2, small.stem * 3) << "longest full-ink stem " << large.stem << ", at 96 dpi " << small.stem;
  EXPECT_GE(large.full * 4, small.full * 6) << large.full << " full-ink pixels, at 96 dpi " << small.full;

  // The canvas at 100 %: the 200 × 120 artboard at canvas point (444, 154) and its 40 × 40
  // child at (464, 174) are 1.5 times as many pixels, their edges on whole pixels (the canvas
  // is probed a few pixels away from the artboard, past its shadow).
  struct Pixel {
    const char* what;
    int x, y;
    uint32_t want;
  };
  const Pixel cases[] = {
      {"artboard, top left", 666, 231, 0xff0000},      {"artboard, bottom right", 965, 410, 0xff0000},
      {"left of the artboard", 660, 300, 0x0e1211},    {"right of the artboard", 972, 300, 0x0e1211},
      {"below the artboard", 810, 420, 0x0e1211},      {"child, top left", 696, 261, 0x0000ff},
      {"child, bottom right", 755, 320, 0x0000ff},     {"right of the child", 756, 290, 0xff0000},
      {"below the child", 720, 321, 0xff0000},         {"left of the child", 695, 290, 0xff0000},
  };
  for (const Pixel& c : cases)
    EXPECT_EQ(dense.at(c.x, c.y), c.want) << c.what << " at (" << c.x << ", " << c.y << ")";
}

TEST_F(ScaleWindow, AClickAtOnePointFiveLandsOnTheRowDrawnUnderThePointer) {
  ASSERT_NO_FATAL_FAILURE(set_dpi(144));
  TeamServer server;
  Agent agent{0, ""};
  ASSERT_NO_FATAL_FAILURE(start_on_landing_page(server, agent));
  x11::Session x(display.name());
  ASSERT_TRUE(x.ok());
  std::string info;

  // The page list's rows are 30 points tall from 152 points down: the second row, "Services",
  // is drawn from pixel 273 to 318. The first row is lit.
  constexpr uint32_t kPanel = 0x161817, kHighlight = 0x1f2321;
  x11::Shot before;
  ASSERT_TRUE(eventually([&] {
    before = x.shot(1920, 1080);
    return before.at(300, 250) == kHighlight && before.at(300, 295) == kPanel;
  })) << "no page list at 1.5 pixels a point";
  save(before, "before-click.png");

  x.move(150, 295);
  x.click();
  ASSERT_TRUE(eventually([&] {
    info = agent.tool("get_basic_info");
    return !first_match(info, "Services \\(([^)]+)\\) \\(open\\)").empty();
  })) << info;
  x11::Shot after;
  EXPECT_TRUE(eventually([&] {
    after = x.shot(1920, 1080);
    return after.at(300, 295) == kHighlight && after.at(300, 250) == kPanel;
  })) << "the clicked row is not lit";
  save(after, "after-click.png");
}

}  // namespace
