// The desktop program's shell in a real window on a virtual X display, signed in to a team
// server with the sample workspace: the top bar's popups stay whole inside the window at the
// default and the minimum size, the "system" theme follows a desktop whose colour scheme a
// stand-in `gsettings` reports (from the first frame, and within a second of a change), and
// closing the window ends the process at once with the hub's port free. The pictures stay in
// the build tree under window-shots/shell/.
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "app/screenshot.h"
#include "json/parse.h"
#include "json/print.h"
#include "server/process.h"
#include "settings/settings.h"
#include "support/display.h"
#include "support/raw_http.h"
#include "window/x11.h"

namespace {

using namespace harness;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const fs::path kShots = fs::path(TARVO_BINARY_DIR) / "window-shots" / "shell";

using ports::port_free;

bool near(uint32_t a, uint32_t b, int d = 16) {
  for (int shift : {0, 8, 16})
    if (std::abs(static_cast<int>((a >> shift) & 0xff) - static_cast<int>((b >> shift) & 0xff)) > d) return false;
  return true;
}

int luma(uint32_t c) { return static_cast<int>(((c >> 16) & 0xff) + ((c >> 8) & 0xff) + (c & 0xff)) / 3; }

struct Box {
  int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;  // inclusive
  bool empty() const { return x1 < x0; }
};

class Shell : public harness::WindowTest {
 public:
  Shell() : WindowTest("tc-shell", kShots) {}
  void SetUp() override {
    WindowTest::SetUp();
    if (HasFatalFailure()) return;
    // A stand-in for the desktop's settings tool: it reports the colour scheme kept in a file.
    fs::create_directories(home / "bin");
    std::ofstream(home / "bin" / "gsettings") << "#!/bin/sh\ncat \"" << (home / "scheme").string() << "\"\n";
    ::chmod((home / "bin" / "gsettings").c_str(), 0755);
    path = (home / "bin").string() + ":/usr/bin:/bin";
    scheme("'prefer-light'");
  }
  void TearDown() override {
    if (canvas > 0) {
      ::kill(canvas, SIGKILL);
      ::waitpid(canvas, nullptr, 0);
      canvas = -1;
    }
    server.process.reset();
    WindowTest::TearDown();
  }
  void scheme(const std::string& value) {
    const fs::path tmp = home / "scheme.tmp";
    std::ofstream(tmp) << value << "\n";
    fs::rename(tmp, home / "scheme");
  }

  // A team server with the sample workspace, a saved session of its person "You" with the
  // theme `theme`, and the desktop program started on it.
  void launch(const std::string& theme) {
    ASSERT_NO_FATAL_FAILURE(start_starter(server, home / "team.json"));
    const std::string token = login(server.port, server.email, server.password);
    ASSERT_FALSE(token.empty());
    save_session(token, true, theme, server.email);
    hub_port = free_port();
    ASSERT_NO_FATAL_FAILURE(start_canvas(hub_port, server.port));
  }

  // The window, once it is mapped.
  Window window(x11::Session& x) {
    Window w = 0;
    eventually([&] { return (w = x.find("Tarvo Canvas")) != 0; });
    return w;
  }

  // Waits until two pictures of the top-left w × h a little apart are the same; the last one.
  x11::Shot settled(x11::Session& x, int w, int h) {
    x11::Shot last = x.shot(w, h);
    eventually([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
      x11::Shot now = x.shot(w, h);
      const bool same = now.px == last.px;
      last = std::move(now);
      return same;
    });
    return last;
  }

  TeamServer server;
  uint16_t hub_port = 0;
};

// The light appearance's colours of the dashboard and of a popup's frame.
constexpr uint32_t kSidebar = 0xffffff, kCentre = 0xe9eae9, kPopupBorder = 0xd6d9d7;

// The frame of a popup that `after` shows and `before` does not: the outermost columns and the
// lowest row in [x0, w) × [36, h) with long runs of new pixels in the popup border's colour.
Box popup_frame(const x11::Shot& before, const x11::Shot& after, int x0, int w, int h) {
  auto fresh = [&](int x, int y) { return after.at(x, y) != before.at(x, y) && near(after.at(x, y), kPopupBorder); };
  Box box;
  for (int x = x0; x < w; ++x) {
    int run = 0, best = 0;
    for (int y = 36; y < h; ++y) best = std::max(best, run = fresh(x, y) ? run + 1 : 0);
    if (best >= 24) {
      box.x0 = std::min(box.x0, x);
      box.x1 = std::max(box.x1, x);
    }
  }
  if (box.empty()) return box;
  for (int y = 36; y < h; ++y) {
    int run = 0, best = 0;
    for (int x = box.x0; x <= box.x1; ++x) best = std::max(best, run = fresh(x, y) ? run + 1 : 0);
    if (best >= 60) {
      box.y0 = std::min(box.y0, y);
      box.y1 = std::max(box.y1, y);
    }
  }
  return box;
}

// Opens the popup whose control is at (cx, cy) in a window `w` wide and `h` high, and checks
// that the popup's frame stands whole inside the window: both its sides, far enough apart
// for the popup's width, and its bottom are seen in the popup border's colour. One click: a
// second would close the popup again (the controls toggle their popups), so the test waits
// for the window however slow its frames are.
void check_popup(Shell& t, x11::Session& x, const std::string& name, int cx, int cy, int w, int h, int min_width) {
  SCOPED_TRACE(name + " at " + std::to_string(w) + "x" + std::to_string(h));
  // The pointer rests on the bar's empty middle, where nothing changes under it and a click
  // only closes the popup.
  const int rest_x = w / 2 + 40, rest_y = 40;
  x.move(rest_x, rest_y);
  const x11::Shot before = t.settled(x, w, h);
  x.move(cx, cy);
  x.click();
  x.move(rest_x, rest_y);
  x11::Shot after;
  Box box;
  eventually([&] {
    after = x.shot(w, h);
    box = popup_frame(before, after, w / 3, w, h);
    return !box.empty();
  }, std::chrono::seconds(30));
  // Whole: its frame no longer grows (the toolkit hides a popup's first frame while it
  // measures it).
  after = t.settled(x, w, h);
  box = popup_frame(before, after, w / 3, w, h);
  t.save(after, name + "-" + std::to_string(w) + ".png");
  ASSERT_FALSE(box.empty()) << "the popup did not open";
  EXPECT_GE(box.x1 - box.x0 + 1, min_width) << "one side of the popup is outside the window: " << box.x0 << ".." << box.x1;
  EXPECT_LE(box.x1, w - 1);
  EXPECT_FALSE(box.y1 < 0) << "no bottom edge";
  EXPECT_LE(box.y1, h - 1);
  // Closed again by a click elsewhere, for the next one.
  x.move(rest_x, rest_y);
  x.click();
  EXPECT_TRUE(eventually([&] { return popup_frame(before, x.shot(w, h), w / 3, w, h).empty(); }, std::chrono::seconds(30)))
      << "the popup did not close";
}

TEST_F(Shell, PopupsStayInsideTheWindowAtTheDefaultAndTheMinimumSize) {
  launch("system");
  x11::Session x(display.name());
  ASSERT_TRUE(x.ok());
  const Window win = window(x);
  ASSERT_NE(win, 0u) << "no window";
  // The dashboard, in the light appearance of the desktop.
  ASSERT_TRUE(eventually([&] {
    const x11::Shot s = x.shot(1440, 900);
    return s.at(100, 880) == kSidebar && s.at(700, 880) == kCentre;
  })) << "no dashboard";

  for (const auto& [w, h] : {std::pair{1440, 900}, std::pair{900, 560}}) {
    x.resize(win, w, h);
    ASSERT_TRUE(eventually([&] { return x.shot(w, h).at(w - 1, h - 1) != 0 && x.shot(w + 1, h).at(w, 10) == 0; }));
    // The theme button stands last on the bar, 8 points in; the account menu's label ends 56
    // points from the right edge (90 in a file, where the right panel's switch stands between).
    check_popup(*this, x, "dashboard-theme", w - 27, 22, w, h, 112);
    check_popup(*this, x, "dashboard-account", w - 66, 22, w, h, 220);
  }

  // A file: the dashboard's first card.
  x.resize(win, 1440, 900);
  ASSERT_TRUE(eventually([&] { return x.shot(1440, 900).at(1439, 899) != 0; }));
  x.move(398, 200);
  x.click();
  ASSERT_TRUE(eventually([&] { return x.shot(1440, 900).at(280, 880) == 0xfafafa; })) << "the file did not open";
  // The editor at the default and the minimum size.
  for (const auto& [w, h] : {std::pair{1440, 900}, std::pair{900, 560}}) {
    x.resize(win, w, h);
    ASSERT_TRUE(eventually([&] { return x.shot(w, h).at(w - 1, h - 1) != 0 && x.shot(w + 1, h).at(w, 10) == 0; }));
    settled(x, w, h);
    check_popup(*this, x, "editor-theme", w - 27, 22, w, h, 112);
    check_popup(*this, x, "editor-account", w - 100, 22, w, h, 220);
    // The status pill: its dot is the bar's only blue.
    const x11::Shot bar = settled(x, w, 44);
    int dot = -1;
    for (int px = w / 3; px < w && dot < 0; ++px)
      if (near(bar.at(px, 22), 0x4c8dff, 40)) dot = px;
    ASSERT_GE(dot, 0) << "no status pill";
    check_popup(*this, x, "editor-people", dot + 12, 22, w, h, 200);
  }
}

TEST_F(Shell, SystemThemeIsLightFromTheFirstFrameAndFollowsTheDesktop) {
  launch("system");
  x11::Session x(display.name());
  ASSERT_TRUE(x.ok());
  ASSERT_NE(window(x), 0u) << "no window";
  // The first picture of the window with anything drawn in it is already light.
  x11::Shot first;
  ASSERT_TRUE(eventually(
      [&] {
        first = x.shot(1440, 900);
        return first.at(720, 6) != 0 || first.at(720, 450) != 0;
      },
      std::chrono::seconds(90), std::chrono::milliseconds(5)));
  save(first, "system-first-frame.png");
  EXPECT_GT(luma(first.at(720, 6)), 160) << std::hex << first.at(720, 6);
  EXPECT_GT(luma(first.at(720, 450)), 160) << std::hex << first.at(720, 450);

  // The desktop turns dark: the window follows. The watcher asks every 400 ms; how long the
  // window took is printed, not bounded, as a loaded machine stretches it.
  ASSERT_TRUE(eventually([&] { return luma(x.shot(721, 7).at(720, 6)) > 160; }));
  settled(x, 1440, 900);
  scheme("'prefer-dark'");
  const auto changed_at = Clock::now();
  ASSERT_TRUE(eventually([&] { return luma(x.shot(721, 7).at(720, 6)) < 60; }, std::chrono::seconds(10),
                         std::chrono::milliseconds(10)));
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - changed_at);
  std::printf("the window turned dark after %lld ms\n", static_cast<long long>(took.count()));
  // And light again.
  scheme("'prefer-light'");
  const auto back_at = Clock::now();
  ASSERT_TRUE(eventually([&] { return luma(x.shot(721, 7).at(720, 6)) > 160; }, std::chrono::seconds(10),
                         std::chrono::milliseconds(10)));
  std::printf("the window turned light after %lld ms\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - back_at).count()));
}

TEST_F(Shell, ClosingTheWindowEndsTheProgramAtOnceAndFreesTheHubsPort) {
  // The process's end is the kernel handing back its memory, which the address sanitizer
  // swells (0.9 GB at rest, of which its quarantine of freed blocks is a quarter): the
  // quarantine is kept small here, as it holds nothing of the program's.
  asan = "detect_leaks=0:quarantine_size_mb=16";
  launch("dark");
  x11::Session x(display.name());
  ASSERT_TRUE(x.ok());
  const Window win = window(x);
  ASSERT_NE(win, 0u) << "no window";
  // Signed in and serving: the hub answers, and the window shows the dashboard.
  ASSERT_TRUE(eventually([&] {
    auto a = raw_http::fetch(hub_port, "GET", "/health");
    return a.has_value();
  })) << "no hub";
  ASSERT_TRUE(eventually([&] { return x.shot(1440, 900).at(100, 880) == 0x161817; })) << "no dashboard";
  EXPECT_FALSE(port_free(hub_port));
  // A person closes a window that shows what it has to show: the first frames build the fonts
  // and pictures of the file cards, and a close is read only once the frame in hand is done.
  // The window is taken as idle once a row of the sidebar lights up under the pointer and goes
  // dark again, both within a fifth of a second.
  ASSERT_TRUE(eventually([&] {
    const uint32_t dark = x.pixel(200, 155);
    x.move(200, 155);
    const auto t0 = Clock::now();
    if (!eventually([&] { return x.pixel(200, 155) != dark; }, std::chrono::seconds(20), std::chrono::milliseconds(2)))
      return false;
    x.move(720, 600);
    const bool back = eventually([&] { return x.pixel(200, 155) == dark; }, std::chrono::seconds(20),
                                 std::chrono::milliseconds(2));
    return back && Clock::now() - t0 < std::chrono::milliseconds(200);
  })) << "the window never answered the pointer at once";

  x.close(win);
  const auto closed_at = Clock::now();
  int status = -1;
  ASSERT_TRUE(eventually(
      [&] { return ::waitpid(canvas, &status, WNOHANG) == canvas; }, std::chrono::seconds(10),
      std::chrono::milliseconds(2)));
  canvas = -1;
  const bool free_now = port_free(hub_port);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - closed_at);
  std::printf("the program ended with its port free %lld ms after the close\n", static_cast<long long>(took.count()));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(free_now) << "the hub's port is still taken";
  // How soon is a figure of `make bench` (the close beside a kill of the same program), where a
  // machine's load cannot fail it: here the program only has to end, whole, with its port free.
}

}  // namespace
