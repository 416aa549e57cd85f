// The left panel in a real window on a virtual X display: the screenshot renderer's picture
// of the page list's icons and the indented layer tree, and the desktop program signed in to
// a team server with the sample workspace, where a click on the second page of the page list
// changes the canvas and the page the hub reports open to agents. The pictures stay in the
// build tree under window-shots/left-panel/.
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "app/screenshot.h"
#include "json/parse.h"
#include "json/print.h"
#include "mcp/wire.h"
#include "server/process.h"
#include "settings/settings.h"
#include "support/display.h"
#include "support/raw_http.h"
#include "window/picture.h"
#include "window/x11.h"

namespace {

using namespace harness;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const fs::path kShots = fs::path(TARVO_BINARY_DIR) / "window-shots" / "left-panel";

// The left panel's geometry in a 1440 × 900 window: the page list starts 152 points down,
// its rows 30 points tall; the layer rows are 26 points tall.
constexpr int kPageListTop = 152;
constexpr int kPageRow = 30;
constexpr uint32_t kPanel = 0x161817;
constexpr uint32_t kHighlight = 0x1f2321;

// Whether two colours differ by more than `d` in some channel.
bool far(uint32_t a, uint32_t b, int d) {
  for (int shift : {0, 8, 16})
    if (std::abs(static_cast<int>((a >> shift) & 0xff) - static_cast<int>((b >> shift) & 0xff)) > d) return true;
  return false;
}

// The leftmost pixel of row band [y0, y1) between x0 and x1 whose colour is neither `ground`
// nor the highlight (nor a blend of the two, as at a highlight's rounded corner).
std::optional<int> first_ink(const picture::Picture& p, int x0, int x1, int y0, int y1, uint32_t ground) {
  for (int x = x0; x < x1; ++x)
    for (int y = y0; y < y1; ++y)
      if (far(p.at(x, y), ground, 20) && far(p.at(x, y), kHighlight, 20)) return x;
  return std::nullopt;
}

class LeftPanelWindow : public harness::WindowTest {
 public:
  LeftPanelWindow() : WindowTest("tc-left", kShots) {}
};

TEST_F(LeftPanelWindow, ScreenshotShowsPageIconsAndAnIndentedLayerTree) {
  const fs::path out = kShots / "left-panel-dark.png";
  fs::remove(out);
  const pid_t pid = display::spawn({std::string(TARVO_BINARY_DIR) + "/tarvo-canvas", "--screenshot", out.string()},
                                   env(0));
  ASSERT_GT(pid, 0);
  ASSERT_EQ(display::wait_for(pid, std::chrono::seconds(280)), 0);
  const auto pic = picture::load(out);
  ASSERT_TRUE(pic);
  ASSERT_EQ(pic->w, 1440);

  // The sample file's pages: Home (current, highlighted), Services, Mobile, a divider, Archive.
  // Each content page row holds its icon in the 13-point square left of its name.
  EXPECT_EQ(pic->at(200, kPageListTop + 4), kHighlight) << "the current page's row";
  EXPECT_EQ(pic->at(200, kPageListTop + kPageRow + 4), kPanel);
  for (int row : {0, 1, 2}) {
    const int y = kPageListTop + kPageRow * row;
    EXPECT_TRUE(first_ink(*pic, 18, 34, y + 8, y + 22, kPanel)) << "no icon in page row " << row;
  }
  // Icons differ by page: the home icon is not the phone's.
  auto icon = [&](int row) {
    std::vector<uint32_t> px;
    const int y = kPageListTop + kPageRow * row;
    for (int yy = y + 8; yy < y + 22; ++yy)
      for (int x = 19; x < 33; ++x) px.push_back(pic->at(x, yy) == kPanel || pic->at(x, yy) == kHighlight ? 0 : 1);
    return px;
  };
  EXPECT_NE(icon(0), icon(2));

  // The layer rows below: their kind marks stand at indents 14 points apart, at least three
  // levels deep.
  std::vector<int> marks;
  for (int y = 320; y + 26 < 880; y += 26)
    if (auto x = first_ink(*pic, 17, 120, y + 3, y + 23, kPanel)) marks.push_back(*x);
  ASSERT_FALSE(marks.empty());
  const int base = *std::min_element(marks.begin(), marks.end());
  std::set<int> levels;
  for (int x : marks) {
    const int level = (x - base + 7) / 14;
    EXPECT_LE(std::abs(x - base - 14 * level), 4) << "a mark at " << x << " stands between two indents; base " << base;
    levels.insert(level);
  }
  EXPECT_GE(levels.size(), 3u) << "fewer than three indents";
}

TEST_F(LeftPanelWindow, ClickingTheSecondPageShowsItAndTheHubReportsItOpen) {
  // A team server with the sample workspace, the program signed in as its person "You".
  TeamServer server;
  Agent agent{0, ""};
  ASSERT_NO_FATAL_FAILURE(start_on_landing_page(server, agent));
  x11::Session x(display.name());
  ASSERT_TRUE(x.ok());
  std::string info;

  // The editor with the page list: the first page's row lit, the second's not.
  const int row0 = kPageListTop + kPageRow / 2, row1 = row0 + kPageRow;
  x11::Shot before;
  ASSERT_TRUE(eventually([&] {
    before = x.shot(1440, 900);
    return before.at(200, row0) == kHighlight && before.at(200, row1) == kPanel;
  })) << "no page list";
  platform::Image img{1440, 900, before.rgba()};
  app::write_image((kShots / "before-click.png").string(), img);

  // Click "Services", the second page.
  x.move(100, row1);
  x.click();
  const bool shown = eventually([&] {
    info = agent.tool("get_basic_info");
    return !first_match(info, "Services \\(([^)]+)\\) \\(open\\)").empty();
  });
  ASSERT_TRUE(shown) << info;
  EXPECT_TRUE(first_match(info, "Home \\(([^)]+)\\) \\(open\\)").empty());

  // The row is lit and the canvas shows another page.
  // Once the picture settles (the window repaints on its own within a third of a second).
  x11::Shot after;
  auto since = Clock::now();
  EXPECT_TRUE(eventually([&] {
    x11::Shot now = x.shot(1440, 900);
    if (now.px != after.px) since = Clock::now();
    after = std::move(now);
    return Clock::now() - since > std::chrono::milliseconds(800) && after.at(200, row1) == kHighlight &&
           after.at(200, row0) == kPanel;
  }));
  // The layer list of the new page is short: no scroll bar beside it.
  for (int y = 330; y < 880; y += 10) EXPECT_EQ(after.at(236, y), kPanel) << "at " << y;
  img.rgba = after.rgba();
  app::write_image((kShots / "after-click.png").string(), img);
  size_t changed = 0;
  for (int y = 100; y < 850; y += 4)
    for (int x0 = 320; x0 < 1100; x0 += 4) changed += before.at(x0, y) != after.at(x0, y);
  EXPECT_GT(changed, 500u) << "the canvas did not change";
}

}  // namespace
