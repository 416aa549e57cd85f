// Export from the real program on a machine without a system save dialog (none on PATH, no
// session bus): the window shows a save dialog of its own, with the home folder and the
// suggested name, and Enter writes the PNG there. While a dialog is open, system or own, the
// hub still answers its agent. The pictures stay in the build tree under
// window-shots/export-dialog/.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "harness.h"
#include "window/x11.h"

namespace {

using namespace harness;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const fs::path kShots = fs::path(TARVO_BINARY_DIR) / "window-shots" / "export-dialog";

class ExportDialog : public WindowTest {
 public:
  ExportDialog() : WindowTest("tc-export-dialog", kShots) {}

  // A click whose press and release reach the window in different frames.
  static void press(x11::Session& x, int px, int py) {
    x.move(px, py);
    x.button(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    x.button(false);
  }
  // Clicks at (px, py) until `shown` holds, again every two seconds.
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
  // The PNG files in `folder`.
  static std::vector<fs::path> pngs(const fs::path& folder) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
      if (e.path().extension() == ".png") out.push_back(e.path());
    return out;
  }
  static bool is_png(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::string head(8, '\0');
    in.read(head.data(), 8);
    return in && head == "\x89PNG\r\n\x1a\n";
  }
};

// Where the Design tab's "Export Home" button stands with the sample's Landing page shown and
// nothing selected, at the window's default size.
constexpr int kExportX = 1309, kExportY = 430;

TEST_F(ExportDialog, WithoutASystemDialogTheWindowsOwnSavesThePng) {
  // Nothing on PATH: no zenity, no kdialog; the environment names no session bus.
  const fs::path bin = home / "bin";
  fs::create_directories(bin);
  path = bin.string();
  TeamServer server;
  Agent agent;
  ASSERT_NO_FATAL_FAILURE(start_on_landing_page(server, agent));
  x11::Session x(display.name());
  ASSERT_TRUE(x.ok());
  x.focus_at(720, 450);
  // At rest: the same picture for half a second, looked at every 50 ms.
  x11::Shot shot, before = x.shot(1440, 900);
  int same = 0;
  ASSERT_TRUE(eventually([&] {
    x11::Shot now = x.shot(1440, 900);
    same = now.px == before.px ? same + 1 : 0;
    before = std::move(now);
    return same >= 10;
  })) << "the window never came to rest";
  // The dialog's title bar: a band of one colour across the middle of the window, above the
  // artboards, unlike the empty canvas on both sides of the dialog. Looked for in what is shown
  // now rather than against the picture at rest, which a late redraw of the page can outdate.
  auto dialog_in = [](const std::function<uint32_t(int, int)>& pixel) {
    const uint32_t bar = pixel(720, 265);
    if (pixel(400, 265) != pixel(1040, 265) || bar == pixel(400, 265)) return false;
    for (int xx = 560; xx <= 900; xx += 10)
      if (pixel(xx, 265) != bar) return false;
    return true;
  };
  auto dialog_shown = [&] { return dialog_in([&](int px, int py) { return x.pixel(px, py); }); };
  const bool opened = click_until(x, kExportX, kExportY, dialog_shown);
  // The kept picture is one that shows the dialog: a whole shot can still hold the frame before.
  eventually([&] {
    shot = x.shot(1440, 900);
    return dialog_in([&](int px, int py) { return shot.at(px, py); });
  }, std::chrono::seconds(5));
  save(shot, "own-dialog.png");
  ASSERT_TRUE(opened) << "Export showed no dialog";
  // While it is open, the hub answers its agent.
  std::string info;
  EXPECT_TRUE(eventually([&] {
    info = agent.tool("get_basic_info");
    return info.find("Landing page") != std::string::npos;
  }, std::chrono::seconds(20))) << info;
  // Enter saves under the suggested name in the home folder; given again while nothing is
  // written, since on a loaded machine the first can reach the window before the dialog has it.
  std::vector<fs::path> written;
  auto pressed_at = Clock::now() - std::chrono::seconds(10);
  EXPECT_TRUE(eventually([&] {
    written = pngs(home);
    if (written.empty() && Clock::now() - pressed_at > std::chrono::seconds(3)) {
      x.key(XK_Return);
      pressed_at = Clock::now();
    }
    return written.size() == 1 && is_png(written[0]);
  })) << "no PNG in " << home;
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0].filename().string(), "Landing page – Home@2x.png");
  save(x.shot(1440, 900), "after-export.png");
  fs::copy_file(written[0], kShots / "exported.png", fs::copy_options::overwrite_existing);
}

// A system dialog (here a zenity that waits for the test's answer) blocks only its own thread:
// the hub answers its agent meanwhile, and the answer's path gets the picture.
TEST_F(ExportDialog, ASystemDialogLetsTheHubWorkWhileItIsOpen) {
  const fs::path bin = home / "bin";
  fs::create_directories(bin);
  {
    std::ofstream zenity(bin / "zenity");
    zenity << "#!/bin/sh\n"
              "while [ ! -e \"$HOME/answer\" ]; do /bin/sleep 0.05; done\n"
              "/bin/cat \"$HOME/answer\"\n";
  }
  fs::permissions(bin / "zenity", fs::perms::owner_all);
  path = bin.string();
  TeamServer server;
  Agent agent;
  ASSERT_NO_FATAL_FAILURE(start_on_landing_page(server, agent));
  x11::Session x(display.name());
  ASSERT_TRUE(x.ok());
  x.focus_at(720, 450);
  // The dialog is up once the agent's tool calls go on while it waits; the first click may
  // land before the panel is drawn, so the click is given again until zenity runs.
  auto zenity_running = [&] {
    for (const auto& e : fs::directory_iterator("/proc")) {
      std::ifstream cmd(e.path() / "cmdline");
      std::string line;
      std::getline(cmd, line, '\0');
      std::string second;
      std::getline(cmd, second, '\0');
      if (second == (bin / "zenity").string()) return true;
    }
    return false;
  };
  ASSERT_TRUE(click_until(x, kExportX, kExportY, zenity_running)) << "Export started no zenity";
  std::string info;
  EXPECT_TRUE(eventually([&] {
    info = agent.tool("get_basic_info");
    return info.find("Landing page") != std::string::npos;
  }, std::chrono::seconds(20))) << "the hub did not answer while the dialog was open: " << info;
  const fs::path target = home / "picked.png";
  std::ofstream(home / "answer") << target.string() << "\n";
  EXPECT_TRUE(eventually([&] { return is_png(target); })) << "nothing written to " << target;
}

}  // namespace
