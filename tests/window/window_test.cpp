// The desktop program in a real window: tarvo-canvas --screenshot under a virtual X server
// (Xvfb, drawn by Mesa), and pixel probes of the picture it writes. The pictures stay in the
// build tree under window-shots/.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "harness.h"
#include "export.h"
#include "fonts.h"
#include "json/print.h"
#include "layout.h"
#include "model/read.h"
#include "panels/export_render.h"
#include "support/display.h"
#include "model/write.h"
#include "seed.h"
#include "window/picture.h"

// fontconfig keeps the export fonts' configuration for the life of the process, in a form the
// leak checker cannot follow.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

namespace fs = std::filesystem;
using display::spawn;
using display::VirtualDisplay;
using display::wait_for;

const fs::path kShots = fs::path(TARVO_BINARY_DIR) / "window-shots";

using picture::load;
using picture::Picture;

std::string hex(uint32_t c) {
  char b[16];
  std::snprintf(b, sizeof b, "%06x", c);
  return b;
}

// A pixel the test expects in a colour (0xRRGGBB), with what it shows.
struct Pixel {
  const char* what;
  int x, y;
  uint32_t want;
};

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
    // Each panel's 1-px border on its inner edge, between the fills on either side: the left
    // panel's last column, the tool rail's last column, the right panel's first column.
    {"left panel border", 255, 880, 0x232625, 0xe3e5e4}, {"left panel, inside its border", 254, 880, 0x161817, 0xffffff},
    {"tool rail border", 303, 880, 0x232625, 0xe3e5e4},  {"tool rail, inside its border", 302, 880, 0x141615, 0xfafafa},
    {"canvas beside the rail", 304, 880, 0x0e1211, 0xe9eae9}, {"canvas beside the right panel", 1159, 880, 0x0e1211, 0xe9eae9},
    {"right panel border", 1160, 880, 0x232625, 0xe3e5e4}, {"right panel, inside its border", 1161, 880, 0x161817, 0xffffff},
    {"top bar border over the right panel", 1300, 43, 0x232625, 0xe3e5e4},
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

// The inspector of the starter workspace, whose first file opens with a node selected: the
// tab row, the chosen Design segment and the property fields filling the panel.
void check_inspector(Window& w, bool dark) {
  std::vector<std::string> args;
  if (!dark) args.push_back("--light");
  const Picture pic = w.shot(dark ? "inspector-dark" : "inspector-light", args);
  ASSERT_EQ(pic.w, 1440);
  const uint32_t field = dark ? 0x0f1110 : 0xf1f2f1;
  const uint32_t chosen = dark ? 0x252928 : 0xe3e5e4;
  // The tab row: field colour at its left end, the chosen Design segment inside it.
  EXPECT_EQ(hex(pic.at(1175, 74)), hex(field)) << "tab row";
  EXPECT_EQ(hex(pic.at(1180, 74)), hex(chosen)) << "Design chosen";
  EXPECT_EQ(hex(pic.at(1420, 74)), hex(field)) << "Share not chosen";
  // Rows of fields down the panel: count the rows of the body that cross a field.
  int rows = 0, lowest = 0;
  for (int y = 110; y < 880; ++y)
    if (pic.at(1180, y) == field) {
      ++rows;
      lowest = y;
    }
  EXPECT_GT(rows, 200) << "the sections' fields fill the panel";
  EXPECT_GT(lowest, 500);
  EXPECT_EQ(hex(pic.at(1300, 880)), hex(dark ? 0x161817 : 0xffffff)) << "panel below the body";
}

TEST_F(Window, InspectorDark) { check_inspector(*this, true); }
TEST_F(Window, InspectorLight) { check_inspector(*this, false); }

// --tab shows another tab of the inspector: its segment is the chosen one.
TEST_F(Window, TheTabOptionChoosesTheInspectorTab) {
  const Picture pic = shot("inspector-share", {"--tab", "Share", "--agent"});
  ASSERT_EQ(pic.w, 1440);
  EXPECT_EQ(hex(pic.at(1180, 74)), hex(0x0f1110)) << "Design not chosen";
  EXPECT_EQ(hex(pic.at(1400, 74)), hex(0x252928)) << "Share chosen";
}

TEST_F(Window, DashboardAreas) {
  const Picture pic = shot("dashboard-dark", {"--home", "--agent"});
  ASSERT_EQ(pic.w, 1440);
  EXPECT_EQ(hex(pic.at(100, 880)), "161817") << "sidebar";
  EXPECT_EQ(hex(pic.at(1300, 880)), "161817") << "agent activity";
  EXPECT_EQ(hex(pic.at(700, 880)), "0e1211") << "centre";
  EXPECT_EQ(hex(pic.at(255, 880)), "232625") << "sidebar border";
  EXPECT_EQ(hex(pic.at(254, 880)), "161817") << "sidebar, inside its border";
  EXPECT_EQ(hex(pic.at(1160, 880)), "232625") << "agent activity border";
  EXPECT_EQ(hex(pic.at(1161, 880)), "161817") << "agent activity, inside its border";
}

// Small icons at a scale of 1, probed where the top bar and the dashboard draw them. Each
// area holds one icon and is bordered by its background. Chevrons are a staircase of whole
// pixels, every inked pixel at the ink's full strength; the moon is one crescent; no icon
// has faint specks (a pixel with a tenth of the ink or less) or weak pixels that touch no
// pixel of at least half the ink.
enum class IconKind { Chevron, Crescent, Shape };
struct IconArea {
  const char* what;
  int x0, y0, x1, y1;  // x1 and y1 outside
  IconKind kind;
};

std::vector<std::string> icon_faults(const Picture& pic, const IconArea& a) {
  std::vector<std::string> faults;
  const auto say = [&](const std::string& why, int x, int y) {
    faults.push_back(std::string(a.what) + ": " + why + " at " + std::to_string(x) + "," + std::to_string(y) + " (" +
                     hex(pic.at(x, y)) + ")");
  };
  const uint32_t bg = pic.at(a.x0, a.y0);
  for (int x = a.x0; x < a.x1; ++x)
    for (int y : {a.y0, a.y1 - 1})
      if (pic.at(x, y) != bg) say("the area's border is not background", x, y);
  for (int y = a.y0; y < a.y1; ++y)
    for (int x : {a.x0, a.x1 - 1})
      if (pic.at(x, y) != bg) say("the area's border is not background", x, y);
  const auto off = [&](uint32_t c) {
    int d = 0;
    for (int shift : {0, 8, 16})
      d = std::max(d, std::abs(static_cast<int>((c >> shift) & 0xff) - static_cast<int>((bg >> shift) & 0xff)));
    return d;
  };
  int full = 0;
  for (int y = a.y0; y < a.y1; ++y)
    for (int x = a.x0; x < a.x1; ++x) full = std::max(full, off(pic.at(x, y)));
  if (full < 60) {
    faults.push_back(std::string(a.what) + ": no icon");
    return faults;
  }
  const int w = a.x1 - a.x0, h = a.y1 - a.y0;
  // The share of the ink in each pixel of the area, 0 outside it.
  std::vector<float> share(static_cast<size_t>(w * h));
  const auto at = [&](int x, int y) {
    return x < a.x0 || y < a.y0 || x >= a.x1 || y >= a.y1 ? 0.0f : share[static_cast<size_t>((y - a.y0) * w + x - a.x0)];
  };
  for (int y = a.y0; y < a.y1; ++y)
    for (int x = a.x0; x < a.x1; ++x)
      share[static_cast<size_t>((y - a.y0) * w + x - a.x0)] = static_cast<float>(off(pic.at(x, y))) / static_cast<float>(full);

  if (a.kind == IconKind::Chevron) {
    // Each row of ink: its first and last column.
    std::vector<std::pair<int, int>> rows;
    for (int y = a.y0; y < a.y1; ++y) {
      int first = -1, last = -1, count = 0;
      for (int x = a.x0; x < a.x1; ++x)
        if (at(x, y) > 0.0f) {
          if (at(x, y) < 0.97f) say("a pixel of part strength", x, y);
          if (first < 0) first = x;
          last = x;
          ++count;
        }
      if (count == 0) {
        if (!rows.empty() && rows.back().first >= 0) rows.push_back({-1, -1});
        continue;
      }
      if (!rows.empty() && rows.back().first < 0) say("ink in two bands of rows", first, y);
      // The two arms, mirrored: as many pixels on each side of the middle.
      const int mid2 = first + last;
      for (int x = first; x <= last; ++x)
        if ((at(x, y) > 0.0f) != (at(mid2 - x, y) > 0.0f)) say("the arms are not mirrored", x, y);
      if (!rows.empty() && (first != rows.back().first + 1 || last != rows.back().second - 1))
        say("the row is not one pixel in from the row above", first, y);
      rows.push_back({first, last});
    }
    if (!rows.empty() && rows.back().first < 0) rows.pop_back();
    if (rows.size() < 3 || rows.front().second - rows.front().first + 1 < 6)
      faults.push_back(std::string(a.what) + ": smaller than 6 × 3 pixels");
    return faults;
  }
  int inked = 0, first_x = 0, first_y = 0;
  for (int y = a.y0; y < a.y1; ++y)
    for (int x = a.x0; x < a.x1; ++x) {
      const float s = at(x, y);
      if (s <= 0.0f) continue;
      if (inked++ == 0) first_x = x, first_y = y;
      if (s <= 0.1f)
        say("a faint speck", x, y);
      else if (s < 0.5f && at(x - 1, y) < 0.5f && at(x + 1, y) < 0.5f && at(x, y - 1) < 0.5f && at(x, y + 1) < 0.5f)
        say("a weak pixel beside no strong one", x, y);
    }
  if (a.kind == IconKind::Crescent) {
    // One shape: every inked pixel reached from the first through inked neighbours.
    std::vector<bool> seen(share.size());
    std::vector<std::pair<int, int>> todo{{first_x, first_y}};
    seen[static_cast<size_t>((first_y - a.y0) * w + first_x - a.x0)] = true;
    int reached = 0;
    while (!todo.empty()) {
      const auto [x, y] = todo.back();
      todo.pop_back();
      ++reached;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          const int nx = x + dx, ny = y + dy;
          if (at(nx, ny) <= 0.0f || seen[static_cast<size_t>((ny - a.y0) * w + nx - a.x0)]) continue;
          seen[static_cast<size_t>((ny - a.y0) * w + nx - a.x0)] = true;
          todo.push_back({nx, ny});
        }
    }
    if (reached != inked) faults.push_back(std::string(a.what) + ": in more than one piece");
  }
  return faults;
}

void check_icons(Window& w, bool dark) {
  // The top bar's right end: the account's chevron, then the theme button (its icon and its
  // chevron). The dashboard has no right panel switch, so its account label sits further right.
  const IconArea theme_icon{"theme icon", 1398, 13, 1414, 31, dark ? IconKind::Crescent : IconKind::Shape};
  const IconArea theme_chevron{"theme chevron", 1414, 14, 1430, 30, IconKind::Chevron};
  const std::vector<std::pair<const char*, std::vector<IconArea>>> screens = {
      {"editor", {{"account chevron", 1334, 14, 1350, 30, IconKind::Chevron}, theme_icon, theme_chevron}},
      {"dashboard",
       {{"account chevron", 1368, 14, 1384, 30, IconKind::Chevron},
        theme_icon,
        theme_chevron,
        {"team chevron", 220, 66, 240, 86, IconKind::Chevron},
        {"sort chevron", 1115, 150, 1135, 168, IconKind::Chevron}}},
  };
  for (const auto& [screen, areas] : screens) {
    const std::string name = std::string("icons-") + screen + (dark ? "-dark" : "-light");
    std::vector<std::string> args{dark ? "--dark" : "--light"};
    if (std::string_view(screen) == "dashboard") args.push_back("--home");
    const Picture pic = w.shot(name, args);
    ASSERT_EQ(pic.w, 1440) << name;
    for (const IconArea& a : areas) {
      const std::vector<std::string> faults = icon_faults(pic, a);
      for (size_t i = 0; i < std::min<size_t>(faults.size(), 8); ++i) ADD_FAILURE() << name << ": " << faults[i];
    }
  }
}

TEST_F(Window, SmallIconsAreCrispDark) { check_icons(*this, true); }
TEST_F(Window, SmallIconsAreCrispLight) { check_icons(*this, false); }

// The home screen in both appearances: every card's thumbnail shows the artboards of its
// first page (not an empty grey box), and the sidebar shows its sections and projects.
TEST_F(Window, DashboardThumbnailsAndSidebar) {
  for (const bool dark : {false, true}) {
    const Picture pic = shot(dark ? "home-dark" : "home-light", {"--home", dark ? "--dark" : "--light"});
    ASSERT_EQ(pic.w, 1440);
    const uint32_t thumb_bg = dark ? 0x141615 : 0xfafafa;
    const uint32_t card = dark ? 0x161817 : 0xffffff;
    // Three cards of 269 points from x = 288, 16 apart, from y = 192; thumbnails 8 inside.
    for (int i = 0; i < 3; ++i) {
      const int x0 = 288 + i * 285;
      EXPECT_EQ(hex(pic.at(x0 + 4, 392)), hex(card)) << "card " << i;
      int drawn = 0;
      for (int y = 210; y < 340; ++y)
        for (int x = x0 + 20; x < x0 + 249; ++x) drawn += pic.at(x, y) != thumb_bg;
      EXPECT_GT(drawn, 2000) << "the thumbnail of card " << i << " is empty";
    }
    // The sidebar: the selected "Recent" row is filled, and the labels of the rows below are
    // drawn (pixels other than the panel's in the label column).
    const uint32_t panel = dark ? 0x161817 : 0xffffff;
    EXPECT_EQ(hex(pic.at(200, 121)), dark ? "1f2321" : "eceeed") << "Recent selected";
    for (const int y : {155, 189, 260, 294}) {
      int ink = 0;
      for (int x = 44; x < 140; ++x)
        for (int dy = -5; dy <= 5; ++dy) ink += pic.at(x, y + dy) != panel;
      EXPECT_GT(ink, 20) << "sidebar row at " << y;
    }
  }
}

TEST_F(Window, ZoomOneDrawsTheArtboardWhereTheLayoutSays) {
  const fs::path ws = home / "red.json";
  harness::write_one_artboard_page(ws, "Red", "red-board", "Red board", "#ff0000",
                                   harness::box_node("blue-box", model::NodeKind::Rect, "#0000ff"));

  const Picture pic = shot("zoom-1-red", {"--workspace", ws.string(), "--page", "Red", "--zoom", "1"});
  ASSERT_EQ(pic.w, 1440);
  // Canvas corner (256 + 48, 44) + pan (40, 60) + (100, 50) × 1: the artboard spans
  // (444, 154) to (644, 274); its child (464, 174) to (504, 214).
  const Pixel cases[] = {
      {"artboard, top left", 446, 156, 0xff0000},   {"artboard, bottom right", 642, 272, 0xff0000},
      {"child", 480, 190, 0x0000ff},                {"child's right edge", 503, 190, 0x0000ff},
      {"right of the child", 506, 190, 0xff0000},   {"left of the artboard", 440, 200, 0x0e1211},
      {"right of the artboard", 648, 200, 0x0e1211}, {"below the artboard", 540, 280, 0x0e1211},
  };
  for (const Pixel& c : cases) EXPECT_EQ(hex(pic.at(c.x, c.y)), hex(c.want)) << c.what;
  // The shadow: (443.5, 154.5) to (644.5, 275.5), faint black under the artboard. Where the
  // artboard leaves it uncovered (its last column on the left, its last row below), the canvas
  // is a shade darker; the artboard's own edge pixels stay red.
  const Pixel shadow[] = {
      {"shadow left of the artboard", 443, 200, 0}, {"shadow below the artboard", 540, 274, 0},
      {"shadow below the bottom right corner", 643, 274, 0}, {"no shadow above the artboard", 540, 153, 0x0e1211},
      {"no shadow right of the artboard", 644, 200, 0x0e1211}, {"artboard's left column", 444, 200, 0xff0000},
      {"artboard's bottom row", 540, 273, 0xff0000}, {"artboard's right column", 643, 200, 0xff0000},
  };
  for (const Pixel& c : shadow) {
    const uint32_t got = pic.at(c.x, c.y);
    if (c.want != 0) {
      EXPECT_EQ(hex(got), hex(c.want)) << c.what;
      continue;
    }
    int darker = 0;
    for (int shift : {16, 8, 0}) {
      const int canvas = static_cast<int>(0x0e1211u >> shift & 0xff), px = static_cast<int>(got >> shift & 0xff);
      EXPECT_LE(px, canvas) << c.what << " " << hex(got);
      EXPECT_GE(px, canvas - 3) << c.what << " " << hex(got);
      darker += px < canvas;
    }
    EXPECT_GT(darker, 0) << c.what << " " << hex(got);
  }
}

model::Node design_node(std::string id, model::NodeKind kind, std::optional<std::string> parent, float x, float y,
                        float w, float h, std::optional<std::string> fill) {
  model::Node n;
  n.id = id;
  n.name = std::move(id);
  n.kind = kind;
  n.parent = std::move(parent);
  n.x = x;
  n.y = y;
  n.w = w;
  n.h = h;
  n.style.opacity = 1.0f;
  n.style.fill = std::move(fill);
  return n;
}

// The starter workspace with two more pages in its first file: "Shapes" (rounded corners, a
// stroke, opacity, a clipped child) and "Text" (one line of text on a white artboard).
fs::path canvas_workspace(const fs::path& folder) {
  using model::NodeKind;
  seed::Starter s = seed::starter();
  model::File& file = s.workspace.files.front();
  model::Page shapes = model::Page::make("Shapes", ""), text = model::Page::make("Text", ""),
              small = model::Page::make("Small", "");
  file.pages.push_back(shapes);
  file.pages.push_back(text);
  file.pages.push_back(small);
  auto root = [&](model::Node n, const model::Page& p) {
    n.page = p.id;
    file.nodes.push_back(std::move(n));
  };
  root(design_node("red", NodeKind::Artboard, {}, 0, 0, 200, 120, "#ff0000"), shapes);
  model::Node round = design_node("round", NodeKind::Artboard, {}, 250, 0, 200, 120, "#00ff00");
  round.style.radius = 40;
  root(round, shapes);
  model::Node stroked = design_node("stroked", NodeKind::Artboard, {}, 500, 0, 200, 120, "#ffffff");
  stroked.style.stroke = "#0000ff";
  stroked.style.stroke_width = 4;
  root(stroked, shapes);
  root(design_node("faded-board", NodeKind::Artboard, {}, 0, 200, 200, 120, "#ffffff"), shapes);
  model::Node faded = design_node("faded", NodeKind::Rect, "faded-board", 50, 20, 100, 80, "#000000");
  faded.style.opacity = 0.5f;
  file.nodes.push_back(faded);
  root(design_node("clip-board", NodeKind::Artboard, {}, 250, 200, 200, 120, "#ffffff"), shapes);
  file.nodes.push_back(design_node("clipped", NodeKind::Rect, "clip-board", 150, 20, 100, 40, "#ff00ff"));
  root(design_node("paper", NodeKind::Artboard, {}, 0, 0, 300, 200, "#ffffff"), text);
  model::Node line = design_node("line", NodeKind::Text, "paper", 20, 20, 0, 0, std::nullopt);
  line.text = "Hello, Quartz";
  line.style.font_size = 16;
  line.style.font_weight = 400;
  line.style.color = "#000000";
  line.style.hug_width = true;
  line.style.hug_height = true;
  file.nodes.push_back(line);
  // "Small": dots a few pixels large, one across the artboard's right edge, and a text with a
  // plain rectangle painted over it.
  root(design_node("small-board", NodeKind::Artboard, {}, 0, 0, 200, 120, "#ffffff"), small);
  file.nodes.push_back(design_node("edge-dot", NodeKind::Ellipse, "small-board", 194, 50, 12, 12, "#ff0000"));
  file.nodes.push_back(design_node("inner-dot", NodeKind::Ellipse, "small-board", 50, 80, 12, 12, "#0000ff"));
  model::Node under = design_node("under", NodeKind::Text, "small-board", 20, 20, 0, 0, std::nullopt);
  under.text = "Hidden";
  under.style.font_size = 16;
  under.style.font_weight = 400;
  under.style.color = "#000000";
  under.style.hug_width = true;
  under.style.hug_height = true;
  file.nodes.push_back(under);
  file.nodes.push_back(design_node("lid", NodeKind::Rect, "small-board", 10, 10, 100, 40, "#00ff00"));
  const fs::path path = folder / "canvas.json";
  std::ofstream(path) << json::print(model::write_workspace_value(s.workspace));
  return path;
}

// Pixels in [x0, x1) × [y0, y1) that differ from white by more than a quarter in a channel.
int ink(const Picture& pic, int x0, int y0, int x1, int y1) {
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const uint32_t c = pic.at(x, y);
      if ((c >> 16 & 0xff) < 192 || (c >> 8 & 0xff) < 192 || (c & 0xff) < 192) ++n;
    }
  return n;
}

TEST_F(Window, AHairlineBorderCoversOnePixelRowAtZoomOne) {
  model::Node box = harness::box_node("framed", model::NodeKind::Rect, "#ffffff");
  box.style.stroke = "#0000ff";
  box.style.stroke_width = 1.0f;
  const fs::path ws = home / "lines.json";
  harness::write_one_artboard_page(ws, "Lines", "white-board", "White board", "#ffffff", box);

  const Picture pic = shot("hairline", {"--workspace", ws.string(), "--page", "Lines", "--zoom", "1"});
  ASSERT_EQ(pic.w, 1440);
  // The box spans (464, 174) to (504, 214): its border is its own outermost pixels, pure
  // blue, with white on both sides, not two rows of half-covered pixels.
  const Pixel cases[] = {
      {"above the top edge", 484, 173, 0xffffff}, {"top edge", 484, 174, 0x0000ff},
      {"below the top edge", 484, 175, 0xffffff}, {"inside the bottom edge", 484, 212, 0xffffff},
      {"bottom edge", 484, 213, 0x0000ff},        {"below the bottom edge", 484, 214, 0xffffff},
      {"left of the left edge", 463, 194, 0xffffff}, {"left edge", 464, 194, 0x0000ff},
      {"right of the left edge", 465, 194, 0xffffff}, {"inside the right edge", 502, 194, 0xffffff},
      {"right edge", 503, 194, 0x0000ff},         {"right of the right edge", 504, 194, 0xffffff},
  };
  for (const Pixel& c : cases) EXPECT_EQ(hex(pic.at(c.x, c.y)), hex(c.want)) << c.what;
}

TEST_F(Window, TheSelectionOutlineLeavesASelectedNodesBorderItsColour) {
  // The screenshot renderer selects the sample's "Primary button" on the page shown.
  model::Node box = harness::box_node("framed", model::NodeKind::Rect, "#ffffff");
  box.name = "Primary button";
  box.style.stroke = "#000000";
  box.style.stroke_width = 1.0f;
  const fs::path ws = home / "selected.json";
  harness::write_one_artboard_page(ws, "Selected", "white-board", "White board", "#ffffff", box);
  {
    // The sample's own button (first in the file) goes by another name, so this one is chosen.
    auto stored = model::read_workspace_text(harness::slurp(ws));
    ASSERT_TRUE(stored) << stored.error();
    for (model::Node& n : stored->files.front().nodes)
      if (n.name == "Primary button" && n.id != "framed") n.name = "Sample button";
    std::ofstream(ws) << json::print(model::write_workspace_value(*stored));
  }

  const Picture pic = shot("selected-border", {"--workspace", ws.string(), "--page", "Selected", "--zoom", "1"});
  ASSERT_EQ(pic.w, 1440);
  // The box spans (464, 174) to (504, 214); its border is its outermost pixels, black, and the
  // selection's light outline (dark appearance) lies outside them.
  const Pixel cases[] = {
      {"top edge", 484, 174, 0x000000},    {"bottom edge", 484, 213, 0x000000},
      {"left edge", 464, 194, 0x000000},   {"right edge", 503, 194, 0x000000},
      {"inside the top edge", 484, 175, 0xffffff}, {"inside the left edge", 465, 194, 0xffffff},
      {"outline above", 484, 173, 0xe6e8e7}, {"outline below", 484, 214, 0xe6e8e7},
      {"outline left", 463, 194, 0xe6e8e7},  {"outline right", 504, 194, 0xe6e8e7},
  };
  for (const Pixel& c : cases) EXPECT_EQ(hex(pic.at(c.x, c.y)), hex(c.want)) << c.what;
}

TEST_F(Window, NodesArePaintedAsDesigned) {
  const Picture pic = shot("canvas-shapes", {"--workspace", canvas_workspace(home).string(), "--page", "Shapes", "--zoom", "1"});
  ASSERT_EQ(pic.w, 1440);
  // The canvas's corner (304, 44) + pan (40, 60): page (x, y) is at (344 + x, 104 + y).
  const Pixel cases[] = {
      {"red artboard", 444, 164, 0xff0000},
      {"red artboard's square corner", 344, 104, 0xff0000},
      {"rounded artboard's middle", 694, 164, 0x00ff00},
      {"rounded artboard's corner is cut", 595, 105, 0},
      {"rounded artboard's edge below the corner", 594, 164, 0x00ff00},
      {"stroke", 845, 164, 0x0000ff},
      {"stroke, inner pixel", 846, 164, 0x0000ff},
      {"inside the stroke", 850, 164, 0xffffff},
      {"half-transparent black on white", 444, 364, 0x808080},
      {"clipped child inside its artboard", 790, 340, 0xff00ff},
      {"clipped child past the artboard's edge", 800, 340, 0x0e1211},
  };
  for (const Pixel& c : cases) {
    const uint32_t got = pic.at(c.x, c.y);
    if (c.want == 0) {
      // The canvas, perhaps under the artboard's faint shadow: dark, not green.
      EXPECT_LT(got >> 8 & 0xff, 0x20u) << c.what << " " << hex(got);
    } else if (c.want == 0x808080) {
      // Blending may round either way.
      for (int shift : {16, 8, 0}) EXPECT_NEAR(static_cast<int>(got >> shift & 0xff), 0x80, 2) << c.what << " " << hex(got);
    } else {
      EXPECT_EQ(hex(got), hex(c.want)) << c.what;
    }
  }
}

TEST_F(Window, SmallShapesAreClippedAndPaintedInOrder) {
  const Picture pic = shot("canvas-small", {"--workspace", canvas_workspace(home).string(), "--page", "Small", "--zoom", "1"});
  ASSERT_EQ(pic.w, 1440);
  // Page (x, y) is at (344 + x, 104 + y); the artboard ends at x = 544.
  const Pixel cases[] = {
      {"dot across the edge, inside", 541, 160, 0xff0000},
      {"dot across the edge, its last column inside", 543, 160, 0xff0000},
      {"dot across the edge, past the artboard", 545, 160, 0x0e1211},
      {"dot across the edge, further past", 549, 160, 0x0e1211},
      {"inner dot's middle", 400, 190, 0x0000ff},
      {"inner dot's left edge", 394, 190, 0x0000ff},
      {"inner dot's corner is cut", 394, 184, 0xffffff},
      {"white around the inner dot", 392, 190, 0xffffff},
  };
  for (const Pixel& c : cases) EXPECT_EQ(hex(pic.at(c.x, c.y)), hex(c.want)) << c.what;
  // The rectangle painted after the text hides it whole.
  int shown = 0;
  for (int y = 104 + 12; y < 104 + 48; ++y)
    for (int x = 344 + 12; x < 344 + 108; ++x) shown += pic.at(x, y) != 0x00ff00;
  EXPECT_EQ(shown, 0);
}

TEST_F(Window, TextInkStaysInsideItsBox) {
  const fs::path ws = canvas_workspace(home);
  // The laid-out size of the text, as the program lays it out.
  const float w = std::ceil(fonts::text_width("Hello, Quartz", 400, 16)), h = std::ceil(16 * 1.3f);
  for (int zoom : {1, 4}) {
    const Picture pic = shot("canvas-text-" + std::to_string(zoom), {"--workspace", ws.string(), "--page", "Text", "--zoom", std::to_string(zoom)});
    ASSERT_EQ(pic.w, 1440);
    // Artboard at page (0, 0), text at (20, 20) inside it.
    const int x0 = 344 + 20 * zoom, y0 = 104 + 20 * zoom;
    const int x1 = x0 + static_cast<int>(std::ceil(w * static_cast<float>(zoom)));
    const int y1 = y0 + static_cast<int>(std::ceil(h * static_cast<float>(zoom)));
    const int inside = ink(pic, x0, y0, x1, y1);
    EXPECT_GT(inside, 40 * zoom * zoom) << "zoom " << zoom;
    // A band of white paper around the box holds no ink (one pixel of slack for the glyphs'
    // own anti-aliasing at the box's edge).
    const int m = 12 * zoom;
    const int around = ink(pic, x0 - m, y0 - m, x1 + m, y1 + m) - ink(pic, x0 - 1, y0 - 1, x1 + 1, y1 + 1);
    EXPECT_EQ(around, 0) << "zoom " << zoom;
  }
}

// How dark a pixel is against white paper, 0 to 255.
int darkness(const Picture& pic, int x, int y) {
  const uint32_t c = pic.at(x, y);
  return 255 - static_cast<int>(std::min({c >> 16 & 0xff, c >> 8 & 0xff, c & 0xff}));
}

// The text of a region: where its ink lies and how much of it there is.
struct Ink {
  int left = 1 << 20, top = 1 << 20, right = -1, bottom = -1;
  double total = 0;
};

// The ink of the region of `w` × `h` pixels whose corner is (x, y).
Ink ink_of(const Picture& pic, int x, int y, int w, int h) {
  Ink out;
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) {
      const int d = darkness(pic, x + i, y + j);
      out.total += d;
      if (d < 96) continue;
      out.left = std::min(out.left, i);
      out.right = std::max(out.right, i);
      out.top = std::min(out.top, j);
      out.bottom = std::max(out.bottom, j);
    }
  return out;
}

// The largest distance between the two inks' edges, in pixels, and the share by which their
// amounts differ.
std::pair<int, double> ink_apart(const Ink& a, const Ink& b) {
  const int edges = std::max({std::abs(a.left - b.left), std::abs(a.right - b.right), std::abs(a.top - b.top),
                              std::abs(a.bottom - b.bottom)});
  return {edges, std::abs(a.total - b.total) / std::max(1.0, a.total)};
}

// The mean difference in darkness between two regions of `w` × `h` pixels, in levels of 255, and
// the share of their pixels more than 96 levels apart.
std::pair<double, double> pixels_apart(const Picture& a, int ax, int ay, const Picture& b, int bx, int by, int w, int h) {
  double total = 0, far = 0;
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) {
      const int d = std::abs(darkness(a, ax + i, ay + j) - darkness(b, bx + i, by + j));
      total += d;
      far += d > 96;
    }
  const double n = static_cast<double>(w) * static_cast<double>(h);
  return {total / n, far / n};
}

TEST_F(Window, ExportedTextUsesTheCanvasFace) {
  const fs::path ws_path = canvas_workspace(home);
  const Picture canvas = shot("canvas-text-export", {"--workspace", ws_path.string(), "--page", "Text", "--zoom", "1"});
  ASSERT_EQ(canvas.w, 1440);
  std::ifstream in(ws_path);
  const std::string json_text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto ws = model::read_workspace_text(json_text);
  ASSERT_TRUE(ws) << ws.error();
  // The file as the program shows it: laid out, the text's box as wide as its line.
  model::File file = ws->files.front();
  layout::layout_file(file);
  const auto svg = export_::node_svg(file, "paper");
  ASSERT_TRUE(svg.has_value());

  auto exported = [&](const std::string& text, const std::string& name) {
    auto png = export_ui::render(text, svg->width, svg->height, export_ui::Format::Png, 1);
    EXPECT_TRUE(png) << png.error();
    const fs::path out = kShots / (name + ".png");
    std::ofstream(out, std::ios::binary).write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
    return load(out).value_or(Picture{});
  };
  const Picture mine = exported(svg->text, "export-text");
  // The same text in another face the database holds: what a fallback would look like.
  std::string other_text = svg->text;
  const std::string family = "font-family=\"Inter, 'Noto Sans Symbols 2', Noto Sans Math, Helvetica, Arial, sans-serif\"";
  const size_t at = other_text.find(family);
  ASSERT_NE(at, std::string::npos);
  other_text.replace(at, family.size(), "font-family=\"Noto Sans Math\"");
  const Picture other = exported(other_text, "export-text-other-face");
  ASSERT_EQ(mine.w, 300);
  ASSERT_EQ(other.w, 300);

  // The text's box at page (20, 20) with a margin: on the canvas page (x, y) is at
  // (344 + x, 104 + y), in the export at (x, y).
  const int w = static_cast<int>(std::ceil(fonts::text_width("Hello, Quartz", 400, 16))) + 24, h = 21 + 24;
  const Ink on_canvas = ink_of(canvas, 344 + 8, 104 + 8, w, h);
  const Ink in_export = ink_of(mine, 8, 8, w, h);
  const Ink in_other = ink_of(other, 8, 8, w, h);
  ASSERT_GT(on_canvas.total, 0);
  const auto [edges, amount] = ink_apart(on_canvas, in_export);
  const auto [other_edges, other_amount] = ink_apart(on_canvas, in_other);
  const auto [mean, far] = pixels_apart(canvas, 344 + 8, 104 + 8, mine, 8, 8, w, h);
  const auto [other_mean, other_far] = pixels_apart(canvas, 344 + 8, 104 + 8, other, 8, 8, w, h);
  std::printf("export vs canvas: edges %d px apart, ink %.1f %% apart, pixels %.2f levels apart, %.2f %% far; "
              "another face: %d px, %.1f %%, %.2f levels, %.2f %% far\n",
              edges, amount * 100, mean, far * 100, other_edges, other_amount * 100, other_mean, other_far * 100);
  // The two renderers smooth glyph edges a little differently: the ink's edges agree within a
  // pixel, and the pixels differ by a few levels on average, with few far apart. Another face
  // misses, and so shows that the bounds tell faces apart.
  auto close = [](int e, double a, double m, double f) { return e <= 1 && a < 0.08 && m < 8.0 && f < 0.03; };
  EXPECT_TRUE(close(edges, amount, mean, far));
  EXPECT_FALSE(close(other_edges, other_amount, other_mean, other_far)) << "the comparison cannot tell faces apart";
}

// A white page holding two lines of 日本語 at 16 px, a script none of the carried faces has:
// "jp" at (20, 20), and below it at (20, 120) a second one, named as the sample's button so
// that the screenshot renderer selects it and the inspector shows its text. `text` is what
// both say.
fs::path japanese_workspace(const fs::path& folder, const std::string& text) {
  seed::Starter s = seed::starter();
  model::File& file = s.workspace.files.front();
  // The sample's own button goes by another name, so that the one here is chosen.
  for (model::Node& n : file.nodes)
    if (n.name == "Primary button") n.name = "Sample button";
  model::Page page = model::Page::make("Japanese", "");
  file.pages.push_back(page);
  model::Node paper = design_node("paper", model::NodeKind::Artboard, {}, 0, 0, 300, 200, "#ffffff");
  paper.page = page.id;
  file.nodes.push_back(paper);
  for (auto [id, y] : {std::pair{"jp", 20.0f}, std::pair{"jp-selected", 120.0f}}) {
    model::Node line = design_node(id, model::NodeKind::Text, "paper", 20, y, 0, 0, std::nullopt);
    line.text = text;
    line.style.font_size = 16;
    line.style.font_weight = 400;
    line.style.color = "#000000";
    line.style.hug_width = true;
    line.style.hug_height = true;
    if (line.id == "jp-selected") line.name = "Primary button";
    file.nodes.push_back(line);
  }
  // Sized as the program lays them out.
  layout::layout_file(file);
  const fs::path path = folder / ("japanese-" + std::to_string(text.size()) + ".json");
  std::ofstream(path) << json::print(model::write_workspace_value(s.workspace));
  return path;
}

// Where the inspector shows the first line of the selected text's Text field.
constexpr int kTextFieldY0 = 384, kTextFieldY1 = 408;

constexpr char kJapanese[] = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E";  // 日本語

// Each character of "jp" where the layout puts it: three cells of 0.6 em (9.6 px at 16 px) from
// the text's corner (x, y), `zoom` pixels a point. The ink of each cell, and the ink in a band
// of `band` pixels around the text's box (none belongs there).
struct CellInk {
  std::vector<int> cells;
  int around = 0;
};
CellInk cell_ink(const Picture& pic, int x, int y, float zoom, int band) {
  CellInk out;
  const float cell = 9.6f * zoom;
  const int bottom = y + static_cast<int>(std::ceil(16 * 1.3f * zoom));
  for (int i = 0; i < 3; ++i)
    out.cells.push_back(ink(pic, x + static_cast<int>(std::floor(cell * static_cast<float>(i))), y,
                            x + static_cast<int>(std::ceil(cell * static_cast<float>(i + 1))), bottom));
  const int right = x + static_cast<int>(std::ceil(cell * 3));
  out.around = ink(pic, x - band, y - band, right + band, bottom + band) - ink(pic, x - 1, y - 1, right + 1, bottom + 1);
  return out;
}

TEST_F(Window, JapaneseIsDrawnOnTheCanvasAndInTheInspectorWhereTheLayoutPlacesIt) {
  const fs::path ws = japanese_workspace(home, kJapanese);
  // The layout gives each character the 0.6 em of a character no carried face has, on every
  // machine.
  ASSERT_FLOAT_EQ(fonts::text_width(kJapanese, 400, 16), 3 * 9.6f);
  for (int zoom : {1, 4}) {
    const Picture pic = shot("japanese-zoom-" + std::to_string(zoom),
                             {"--workspace", ws.string(), "--page", "Japanese", "--zoom", std::to_string(zoom)});
    ASSERT_EQ(pic.w, 1440);
    // Page (x, y) is at (344 + x × zoom, 104 + y × zoom); "jp" stands at (20, 20).
    const CellInk got = cell_ink(pic, 344 + 20 * zoom, 104 + 20 * zoom, static_cast<float>(zoom), 8 * zoom);
    for (size_t i = 0; i < got.cells.size(); ++i)
      EXPECT_GT(got.cells[i], 12 * zoom * zoom) << "character " << i << " at zoom " << zoom;
    EXPECT_EQ(got.around, 0) << "ink outside the text's box at zoom " << zoom;
  }
  // The inspector's Text field of the selected line: the characters themselves, not the
  // toolkit's "?" for a glyph its atlas lacks. The field is drawn as "???" would be drawn when
  // they are missing.
  const Picture mine = shot("japanese-inspector", {"--workspace", ws.string(), "--page", "Japanese", "--zoom", "1"});
  const Picture marks = shot("japanese-inspector-marks",
                             {"--workspace", japanese_workspace(home, "???").string(), "--page", "Japanese", "--zoom", "1"});
  ASSERT_EQ(mine.w, 1440);
  ASSERT_EQ(marks.w, 1440);
  // The Text field's first line: the panel from its left margin, at the Text section.
  int differ = 0, lit = 0;
  for (int y = kTextFieldY0; y < kTextFieldY1; ++y)
    for (int x = 1172; x < 1300; ++x) {
      differ += mine.at(x, y) != marks.at(x, y);
      lit += (mine.at(x, y) >> 8 & 0xff) > 0x80;
    }
  EXPECT_GT(lit, 30) << "the field shows the text";
  EXPECT_GT(differ, 30) << "the field shows question marks";
}

TEST_F(Window, JapaneseIsDrawnInAPngExportWhereTheLayoutPlacesIt) {
  auto ws = model::read_workspace_text(harness::slurp(japanese_workspace(home, kJapanese)));
  ASSERT_TRUE(ws) << ws.error();
  model::File file = ws->files.front();
  layout::layout_file(file);
  const auto svg = export_::node_svg(file, "paper");
  ASSERT_TRUE(svg.has_value());
  for (int scale : {1, 4}) {
    auto png = export_ui::render(svg->text, svg->width, svg->height, export_ui::Format::Png, static_cast<float>(scale));
    ASSERT_TRUE(png) << png.error();
    const fs::path out = kShots / ("japanese-export-" + std::to_string(scale) + ".png");
    std::ofstream(out, std::ios::binary).write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
    const Picture pic = load(out).value_or(Picture{});
    ASSERT_EQ(pic.w, 300 * scale);
    // "jp" at (20, 20) of the artboard.
    const CellInk got = cell_ink(pic, 20 * scale, 20 * scale, static_cast<float>(scale), 8 * scale);
    for (size_t i = 0; i < got.cells.size(); ++i)
      EXPECT_GT(got.cells[i], 12 * scale * scale) << "character " << i << " at scale " << scale;
    EXPECT_EQ(got.around, 0) << "ink outside the text's box at scale " << scale;
  }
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

// A screenshot that is not written, and a workspace file that does not read, are errors with a
// message; --help prints the usage instead of opening the window.
TEST_F(Window, FailuresAreReportedAndHelpPrintsTheUsage) {
  fs::remove_all(kShots / "odd");
  std::ofstream(kShots / "a-file") << "in the way";
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int status;
    std::string err;  // a part of standard error
    std::optional<fs::path> never;  // a file that must not appear
  };
  const std::string odd = (kShots / "odd" / "out.xyz").string();
  const std::string gif = (kShots / "odd" / "shot.gif").string();
  const std::string bare = (kShots / "odd" / "shot").string();
  const std::string blocked = (kShots / "a-file" / "out.png").string();
  const std::string missing = (home / "missing.json").string();
  const std::string broken = (home / "broken.json").string();
  std::ofstream(broken) << "{\"users\": [";
  const std::vector<Case> cases = {
      {"an extension that names no format", {"--screenshot", odd}, 1, "tarvo-canvas: cannot write " + odd + ": ", odd},
      {"a gif", {"--screenshot", gif}, 1, ".png, .jpg, .jpeg, .bmp and .tga", gif},
      {"no extension", {"--screenshot", bare}, 1, "cannot write " + bare + ": ", bare},
      {"a folder that cannot be made", {"--screenshot", blocked}, 1,
       "tarvo-canvas: the picture could not be written to " + blocked, std::nullopt},
      {"a missing workspace", {"--screenshot", (kShots / "odd" / "m.png").string(), "--workspace", missing}, 1,
       "tarvo-canvas: cannot read the workspace " + missing + ": there is no such file", kShots / "odd" / "m.png"},
      {"a broken workspace", {"--screenshot", (kShots / "odd" / "b.png").string(), "--workspace", broken}, 1,
       "tarvo-canvas: cannot read the workspace " + broken + ": ", kShots / "odd" / "b.png"},
  };
  std::vector<std::string> env{"DISPLAY=" + display.name(), "HOME=" + home.string(),
                               "XDG_CONFIG_HOME=" + (home / "config").string(), "PATH=/usr/bin:/bin",
                               "ASAN_OPTIONS=detect_leaks=0", "TARVO_HUB_PORT=0"};
  const std::string program = std::string(TARVO_BINARY_DIR) + "/tarvo-canvas";
  for (const Case& c : cases) {
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const auto done = display::run_capturing_stderr(argv, env, std::chrono::seconds(280));
    ASSERT_TRUE(done.has_value()) << c.what;
    EXPECT_EQ(done->status, c.status) << c.what << ": " << done->err;
    EXPECT_NE(done->err.find(c.err), std::string::npos) << c.what << ": " << done->err;
    if (c.never) {
      EXPECT_FALSE(fs::exists(*c.never)) << c.what;
    }
  }

  // --help needs no display and opens no window.
  std::vector<std::string> no_display = env;
  no_display.erase(no_display.begin());
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  const pid_t help = spawn({program, "--help"}, no_display, -1, -1, -1, fds[1]);
  ::close(fds[1]);
  ASSERT_GT(help, 0);
  std::string usage;
  char buf[4096];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) usage.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  EXPECT_EQ(wait_for(help, std::chrono::seconds(60)), 0);
  EXPECT_TRUE(usage.starts_with("usage: tarvo-canvas")) << usage;
  for (const char* option : {"--screenshot FILE", "--workspace FILE", "--page NAME", "--zoom FACTOR", "--tab NAME", "--home",
                             "--agent", "--light", "--dark", "tarvo-canvas mcp", "TARVO_HUB_PORT", "TARVO_TEAM_SERVER"})
    EXPECT_NE(usage.find(option), std::string::npos) << option;
}

// The brightest green channel in [x0, x1) × [y0, y1).
int brightest(const Picture& pic, int x0, int y0, int x1, int y1) {
  int most = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) most = std::max(most, static_cast<int>(pic.at(x, y) >> 8 & 0xff));
  return most;
}

TEST_F(Window, ToolRailDimsTheCreationToolsOfAFileThatCannotBeEdited) {
  // The starter workspace as its commenting client sees it: the window's user is the first.
  seed::Starter s = seed::starter();
  const model::Team& team = s.workspace.teams.front();
  auto client = std::find_if(team.members.begin(), team.members.end(),
                             [](const model::Member& m) { return m.role == model::Role::Commenter; });
  ASSERT_NE(client, team.members.end());
  std::stable_partition(s.workspace.users.begin(), s.workspace.users.end(),
                        [&](const model::User& u) { return u.id == client->user_id; });
  const fs::path ws = home / "client.json";
  std::ofstream(ws) << json::print(model::write_workspace_value(s.workspace));
  const Picture editing = shot("rail-editing", {});
  const Picture viewing = shot("rail-viewing", {"--workspace", ws.string()});
  for (const Picture* pic : {&editing, &viewing}) {
    ASSERT_EQ(pic->w, 1440);
    // The rail's entries are 32 × 32 squares from y = 52, 36 apart, centred at x = 280.
    EXPECT_EQ(hex(pic->at(266, 68)), "2a2f2d") << "the current tool, Select";
    EXPECT_EQ(hex(pic->at(266, 104)), "141615") << "the Frame tool's square";
  }
  // The Frame tool's icon: muted while it can be picked, faded to 45 % while it cannot (where
  // its strokes cross, the faded ink lies twice).
  const int bright = brightest(editing, 270, 94, 291, 115), faded = brightest(viewing, 270, 94, 291, 115);
  EXPECT_GT(bright, 120);
  EXPECT_LT(faded + 25, bright);
  // Select, Comment and Hand stay enabled: the Comment icon (ninth entry) is as bright in both.
  EXPECT_EQ(brightest(editing, 270, 346, 291, 367), brightest(viewing, 270, 346, 291, 367));
}

}  // namespace
