// The home screen's dialogs in the real program, signed in to a real team server and serving
// its own hub on a free port: the tab bar's "MCP" opens "Connect AI agents (MCP)", whose
// "Copy command" puts the command with this hub's address on the clipboard (read back as
// another X client reads it); Escape closes it; the Team and New file dialogs open from the
// sidebar and the main area. The pictures stay in the build tree under window-shots/dialogs/.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/screenshot.h"
#include "harness.h"
#include "model/read.h"
#include "server/process.h"
#include "settings/settings.h"
#include "support/display.h"
#include "window/x11.h"

namespace {

using namespace harness;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kPassword = "a long and private password";
const fs::path kShots = fs::path(TARVO_BINARY_DIR) / "window-shots" / "dialogs";

// Light appearance: the centre of the home screen, a code box's fill, a dialog's title bar.
constexpr uint32_t kCentre = 0xe9eae9;
constexpr uint32_t kCodeBox = 0xf1f2f1;

// The text on the display's clipboard, as another client asks for it: none when nobody owns it
// or no answer comes before the deadline.
std::optional<std::string> clipboard(const std::string& display) {
  Display* d = XOpenDisplay(display.c_str());
  if (!d) return std::nullopt;
  const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  const Atom selection = XInternAtom(d, "CLIPBOARD", False);
  const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  const Atom into = XInternAtom(d, "TC_CLIPBOARD", False);
  XConvertSelection(d, selection, utf8, into, w, CurrentTime);
  XFlush(d);
  std::optional<std::string> out;
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  bool answered = false;
  while (!answered && Clock::now() < deadline) {
    while (XPending(d) > 0) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.type != SelectionNotify) continue;
      answered = true;
      if (e.xselection.property == None) break;
      Atom type = 0;
      int format = 0;
      unsigned long items = 0, left = 0;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(d, w, into, 0, LONG_MAX / 4, False, AnyPropertyType, &type, &format, &items, &left, &data) ==
              Success &&
          data) {
        out = std::string(reinterpret_cast<char*>(data), items);
        XFree(data);
      }
    }
    if (!answered) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  XDestroyWindow(d, w);
  XCloseDisplay(d);
  return out;
}

class DialogsWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
    std::string t = (fs::temp_directory_path() / "tc-dialogs-XXXXXX").string();
    home = ::mkdtemp(t.data());
    data = home / "team.json";
    fs::create_directories(kShots);
  }
  void TearDown() override {
    if (canvas > 0) {
      ::kill(canvas, SIGKILL);
      ::waitpid(canvas, nullptr, 0);
    }
    fs::remove_all(home);
  }
  void save(const x11::Shot& s, const std::string& name) {
    platform::Image img{static_cast<uint32_t>(s.w), static_cast<uint32_t>(s.h), s.rgba()};
    app::write_image((kShots / name).string(), img);
  }
  // A click whose press and release reach the window in different frames: the button is held
  // while the window draws a frame or two.
  static void press(x11::Session& x, int px, int py) {
    x.move(px, py);
    x.button(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    x.button(false);
  }
  // Clicks at (px, py) until `shown` holds, giving the click again every two seconds.
  static bool click_until(x11::Session& x, int px, int py, const std::function<bool()>& shown) {
    auto clicked_at = Clock::now() - std::chrono::seconds(10);
    return eventually([&] {
      if (shown()) return true;
      if (Clock::now() - clicked_at > std::chrono::seconds(2)) {
        press(x, px, py);
        clicked_at = Clock::now();
      }
      return false;
    });
  }

  // Presses `key` until `done` holds, again every two seconds: a press and release that both
  // fall between two frames of a loaded machine are never seen.
  static bool key_until(x11::Session& x, KeySym key, const std::function<bool()>& done) {
    auto pressed_at = Clock::now() - std::chrono::seconds(10);
    return eventually([&] {
      if (done()) return true;
      if (Clock::now() - pressed_at > std::chrono::seconds(2)) {
        x.key(key, std::chrono::milliseconds(250));
        pressed_at = Clock::now();
      }
      return false;
    });
  }

  display::VirtualDisplay display;
  fs::path home, data;
  pid_t canvas = -1;
};

TEST_F(DialogsWindow, McpShowsThisHubsAddressAndTheOtherDialogsOpen) {
  // The owner is called "You", so the tab bar's controls stand where the sample's do.
  {
    proc::Process owner({"add-owner", "--data", data.string(), "--team", "Studio", "--name", "You", "--email",
                         "you@example.com"},
                        {std::string(kPassword) + "\n", true, std::nullopt, {}});
    ASSERT_EQ(owner.wait(std::chrono::seconds(60)), 0);
  }
  proc::Process server({"--data", data.string(), "--listen", "127.0.0.1:0"});
  const auto port = static_cast<uint16_t>(server.port());
  json::Value login;
  login["email"] = "you@example.com";
  login["password"] = kPassword;
  login["kind"] = "app";
  login["label"] = "window test";
  const std::string token = text_of(call(port, "/api/login", login), "token");
  ASSERT_FALSE(token.empty());

  settings::Settings saved{token, false, "light", "you@example.com"};
  saved.save_to(home / "config" / "TarvoCanvas");
  const uint16_t hub_port = free_port();
  std::vector<std::string> env{"DISPLAY=" + display.name(), "HOME=" + home.string(),
                               "XDG_CONFIG_HOME=" + (home / "config").string(), "PATH=/usr/bin:/bin",
                               "ASAN_OPTIONS=detect_leaks=0", "TARVO_HUB_PORT=" + std::to_string(hub_port),
                               "TARVO_TEAM_SERVER=http://127.0.0.1:" + std::to_string(port)};
  canvas = display::spawn({std::string(TARVO_BINARY_DIR) + "/tarvo-canvas"}, env);
  ASSERT_GT(canvas, 0);
  x11::Session x(display.name());
  ASSERT_TRUE(x.ok());

  // The home screen: the centre's fill beside the sidebar.
  ASSERT_TRUE(eventually([&] { return x.pixel(700, 600) == kCentre; })) << "no home screen";
  x.focus_at(700, 600);

  // "MCP" in the tab bar opens the dialog: a code box across the window's middle column.
  x11::Shot shot;
  auto code_rows = [&] {
    shot = x.shot(1440, 900);
    int n = 0;
    for (int y = 100; y < 860; ++y) n += shot.at(700, y) == kCodeBox;
    return n;
  };
  ASSERT_TRUE(click_until(x, 1312, 22, [&] { return code_rows() > 40; })) << "the MCP button opened no dialog";
  save(shot, "connect-light.png");

  // "Copy command" sits below the first code box.
  int top = 0, bottom = 0;
  // Looked for at the box's right end, where no text runs.
  for (int y = 100; y < 860 && !bottom; ++y) {
    if (!top && shot.at(905, y) == kCodeBox) top = y;
    if (top && shot.at(905, y) != kCodeBox) bottom = y;
  }
  ASSERT_GT(bottom, top);
  const std::string want = "claude mcp add --scope user --transport http tarvo-canvas http://127.0.0.1:" +
                           std::to_string(hub_port) + "/mcp";
  std::optional<std::string> copied;
  EXPECT_TRUE(click_until(x, 560, bottom + 4 + 10, [&] {
    copied = clipboard(display.name());
    return copied == want;
  })) << "the clipboard holds " << copied.value_or("nothing") << ", not " << want << " (the box from " << top
                                     << " to " << bottom << ")";

  // Escape closes it.
  EXPECT_TRUE(key_until(x, XK_Escape, [&] { return code_rows() == 0; })) << "Escape left the dialog open";

  // "+ Invite members" at the sidebar's foot opens the Team dialog over the centre.
  auto dialog_shown = [&] {
    shot = x.shot(1440, 900);
    return shot.at(720, 450) != kCentre;
  };
  EXPECT_TRUE(click_until(x, 127, 871, dialog_shown)) << "no Team dialog";
  save(shot, "team-light.png");
  EXPECT_TRUE(key_until(x, XK_Escape, [&] { return !dialog_shown(); }));

  // "+ New file": with no project yet the dialog asks for one first.
  EXPECT_TRUE(click_until(x, 1075, 100, dialog_shown)) << "no New file dialog";
  save(shot, "new-file-light.png");
  EXPECT_TRUE(key_until(x, XK_Escape, [&] { return !dialog_shown(); }));
}

}  // namespace
