// The desktop program in a real window: tarvo-canvas --screenshot under a virtual X server
// (Xvfb, drawn by Mesa), and pixel probes of the picture it writes. The pictures stay in the
// build tree under window-shots/.
#include <unistd.h>

#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "json/print.h"
#include "support/display.h"
#include "model/write.h"
#include "seed.h"

namespace {

namespace fs = std::filesystem;
using display::spawn;
using display::VirtualDisplay;
using display::wait_for;

const fs::path kShots = fs::path(TARVO_BINARY_DIR) / "window-shots";

struct Picture {
  int w = 0, h = 0;
  std::vector<uint8_t> rgba;
  uint32_t at(int x, int y) const {
    const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 4;
    return (uint32_t{rgba[i]} << 16) | (uint32_t{rgba[i + 1]} << 8) | rgba[i + 2];
  }
};

std::optional<Picture> load(const fs::path& p) {
  int w = 0, h = 0, n = 0;
  unsigned char* data = stbi_load(p.c_str(), &w, &h, &n, 4);
  if (!data) return std::nullopt;
  Picture pic{w, h, std::vector<uint8_t>(data, data + static_cast<size_t>(w) * static_cast<size_t>(h) * 4)};
  stbi_image_free(data);
  return pic;
}

std::string hex(uint32_t c) {
  char b[8];
  std::snprintf(b, sizeof b, "%06x", c);
  return b;
}

class Window : public ::testing::Test {
 public:
  void SetUp() override {
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
    std::string t = (fs::temp_directory_path() / "tc-window-XXXXXX").string();
    home = ::mkdtemp(t.data());
    fs::create_directories(kShots);
  }
  void TearDown() override { fs::remove_all(home); }

  // Runs tarvo-canvas with `args`; its exit status.
  std::optional<int> run(const std::vector<std::string>& args) {
    std::vector<std::string> argv{std::string(TARVO_BINARY_DIR) + "/tarvo-canvas"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> env{"DISPLAY=" + display.name(), "HOME=" + home.string(),
                                 "XDG_CONFIG_HOME=" + (home / "config").string(), "PATH=/usr/bin:/bin",
                                 // The app's own leaks are the headless tests' concern; Mesa and
                                 // the X libraries keep memory until the process ends.
                                 "ASAN_OPTIONS=detect_leaks=0", "TARVO_HUB_PORT=0"};
    const pid_t pid = spawn(argv, env);
    if (pid < 0) return std::nullopt;
    return wait_for(pid, std::chrono::seconds(280));
  }

  // A screenshot of `args` into the build tree, loaded.
  Picture shot(const std::string& name, std::vector<std::string> args) {
    const fs::path out = kShots / (name + ".png");
    fs::remove(out);
    args.insert(args.begin(), {"--screenshot", out.string()});
    const auto status = run(args);
    EXPECT_EQ(status, 0) << name;
    auto pic = load(out);
    EXPECT_TRUE(pic.has_value()) << name << ": no picture at " << out;
    return pic.value_or(Picture{});
  }

  VirtualDisplay display;
  fs::path home;
};

struct Probe {
  const char* what;
  int x, y;
  uint32_t dark, light;
};

// Points inside each area, away from its text and borders.
const Probe kAreas[] = {
    {"top bar", 720, 6, 0x0e1211, 0xe9eae9},     {"top bar, right", 1000, 38, 0x0e1211, 0xe9eae9},
    {"left panel", 245, 890, 0x161817, 0xffffff}, {"tool rail", 280, 880, 0x141615, 0xfafafa},
    {"canvas", 330, 120, 0x0e1211, 0xe9eae9},    {"canvas, lower", 700, 860, 0x0e1211, 0xe9eae9},
    {"right panel", 1300, 880, 0x161817, 0xffffff}, {"top bar border", 720, 43, 0x232625, 0xe3e5e4},
};

// The editor's areas of the starter workspace in one appearance. A saved light theme has no
// effect in screenshot mode.
void check_areas(Window& w, bool dark) {
  fs::create_directories(w.home / "config" / "TarvoCanvas");
  std::ofstream(w.home / "config" / "TarvoCanvas" / "settings.json") << R"({"theme":"light"})";
  std::vector<std::string> args;
  if (!dark) args.push_back("--light");
  const Picture pic = w.shot(dark ? "starter-dark" : "starter-light", args);
  ASSERT_EQ(pic.w, 1440);
  ASSERT_EQ(pic.h, 900);
  for (const Probe& p : kAreas)
    EXPECT_EQ(hex(pic.at(p.x, p.y)), hex(dark ? p.dark : p.light)) << p.what << (dark ? " (dark)" : " (light)");
}

TEST_F(Window, StarterWorkspaceDark) { check_areas(*this, true); }
TEST_F(Window, StarterWorkspaceLight) { check_areas(*this, false); }

TEST_F(Window, DashboardAreas) {
  const Picture pic = shot("dashboard-dark", {"--home", "--agent"});
  ASSERT_EQ(pic.w, 1440);
  EXPECT_EQ(hex(pic.at(100, 880)), "161817") << "sidebar";
  EXPECT_EQ(hex(pic.at(1300, 880)), "161817") << "agent activity";
  EXPECT_EQ(hex(pic.at(700, 880)), "0e1211") << "centre";
}

TEST_F(Window, ZoomOneDrawsTheArtboardWhereTheLayoutSays) {
  seed::Starter s = seed::starter();
  model::File& file = s.workspace.files.front();
  model::Page page = model::Page::make("Red", "");
  file.pages.push_back(page);
  model::Node board;
  board.id = "red-board";
  board.kind = model::NodeKind::Artboard;
  board.name = "Red board";
  board.page = page.id;
  board.x = 100;
  board.y = 50;
  board.w = 200;
  board.h = 120;
  board.style.opacity = 1.0f;
  board.style.fill = "#ff0000";
  model::Node child;
  child.id = "blue-box";
  child.kind = model::NodeKind::Rect;
  child.parent = board.id;
  child.x = 20;
  child.y = 20;
  child.w = 40;
  child.h = 40;
  child.style.opacity = 1.0f;
  child.style.fill = "#0000ff";
  file.nodes.push_back(board);
  file.nodes.push_back(child);
  const fs::path ws = home / "red.json";
  std::ofstream(ws) << json::print(model::write_workspace_value(s.workspace));

  const Picture pic = shot("zoom-1-red", {"--workspace", ws.string(), "--page", "Red", "--zoom", "1"});
  ASSERT_EQ(pic.w, 1440);
  // Canvas corner (256 + 48, 44) + pan (40, 60) + (100, 50) × 1: the artboard spans
  // (444, 154) to (644, 274); its child (464, 174) to (504, 214).
  struct Case {
    const char* what;
    int x, y;
    uint32_t want;
  };
  const Case cases[] = {
      {"artboard, top left", 446, 156, 0xff0000},   {"artboard, bottom right", 642, 272, 0xff0000},
      {"child", 480, 190, 0x0000ff},                {"child's right edge", 503, 190, 0x0000ff},
      {"right of the child", 506, 190, 0xff0000},   {"left of the artboard", 440, 200, 0x0e1211},
      {"right of the artboard", 648, 200, 0x0e1211}, {"below the artboard", 540, 280, 0x0e1211},
  };
  for (const Case& c : cases) EXPECT_EQ(hex(pic.at(c.x, c.y)), hex(c.want)) << c.what;
}

TEST_F(Window, MissingFoldersOfTheOutputAreMade) {
  const fs::path nested = kShots / "nested" / "a" / "b" / "out.png";
  fs::remove_all(kShots / "nested");
  ASSERT_EQ(run({"--screenshot", nested.string()}), 0);
  auto pic = load(nested);
  ASSERT_TRUE(pic.has_value());
  EXPECT_EQ(pic->w, 1440);
  EXPECT_EQ(pic->h, 900);
}

TEST_F(Window, AnExtensionThatNamesNoFormatWritesNothing) {
  // The window still closes and the program ends well.
  const fs::path odd = kShots / "odd" / "out.xyz";
  fs::remove_all(kShots / "odd");
  EXPECT_EQ(run({"--screenshot", odd.string()}), 0);
  EXPECT_FALSE(fs::exists(odd));
}

}  // namespace
