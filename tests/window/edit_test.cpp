// Editing a text in place in a real window: a centred text that wraps, at zoom 2, drawn by
// OpenGL (Mesa) on a virtual X display. The editor must show the same glyph pixels as the
// canvas paints for the node, before anything is typed and after the edit, the caret aside.
//
// The window runs in a child process of this program (the test below starts it on its own
// display): the graphics libraries keep memory until the process ends, which the leak check
// of the test process would report. The pictures stay in the build tree under window-shots/.
#include <imgui.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/screenshot.h"
#include "app/run.h"
#include "app/support.h"
#include "canvas/paint.h"
#include "layout.h"
#include "platform/window.h"
#include "seed.h"
#include "support/display.h"
#include "support/window_harness.h"
#include "theme/theme.h"
#include "window/picture.h"

namespace {

namespace fs = std::filesystem;

const fs::path kShots = fs::path(TARVO_BINARY_DIR) / "window-shots" / "inline-text";
constexpr const char* kChildVar = "TARVO_EDIT_WINDOW_CHILD";
constexpr int kGlfwEnter = 257, kGlfwRight = 262;

// A white artboard with a centred text of fixed width that wraps to two lines.
seed::Starter design() {
  seed::Starter s = seed::starter();
  model::File& f = s.workspace.files.front();
  f.nodes.clear();
  f.comments.clear();
  model::Node board;
  board.id = "board";
  board.name = "Board";
  board.kind = model::NodeKind::Artboard;
  board.page = f.first_page()->id;
  board.w = 300;
  board.h = 200;
  board.style.fill = "#ffffff";
  board.style.opacity = 1.0f;
  model::Node t;
  t.id = "t";
  t.name = "Text";
  t.kind = model::NodeKind::Text;
  t.parent = "board";
  t.x = 20;
  t.y = 20;
  t.w = 200;
  t.h = 20;
  t.text = "The quick brown fox jumps over";
  t.style.font_size = 16;
  t.style.font_weight = 400;
  t.style.color = "#111111";
  t.style.text_align = model::Align::Center;
  t.style.hug_height = true;
  t.style.opacity = 1.0f;
  f.nodes = {board, t};
  return s;
}

// The child: the frames of the window, each step at a fixed frame.
void run_child(const fs::path& out) {
  std::unique_ptr<support::WindowHarness> harness;
  std::optional<support::Built> built;
  std::ofstream rects(out / "rects.txt");
  int frame = 0;
  std::optional<std::string> pending;  // the picture asked for in the last frame
  auto note_rect = [&](const std::string& name) {
    hub::Locked h = built->h();
    const model::File& f = h->workspace.files.front();
    const app::Rect r = canvas::node_rect(*built->app, f, "t", ImVec2(304.0f, 44.0f)).value_or(app::Rect{});
    rects << name << ' ' << r.x0 << ' ' << r.y0 << ' ' << r.x1 << ' ' << r.y1 << '\n';
  };
  auto key = [](int k, bool down) { ImGui::GetIO().KeysDown[k] = down; };
  platform::WindowHooks hooks;
  hooks.setup = [&](platform::Platform& p) {
    support::dark_window(p);
    harness = std::make_unique<support::WindowHarness>(p);
    seed::Starter s = design();
    built.emplace(support::screenshot_app(std::move(s.workspace), s.you, {"--zoom", "2"}, harness.get()));
    hub::Locked h = built->h();
    for (model::File& f : h->workspace.files) layout::layout_file(f);
  };
  app::learn_fonts(hooks, false);
  hooks.frame = [&] {
    ++frame;
    if (pending) {
      if (auto img = harness->real().take_capture()) app::write_image((out / (*pending + ".png")).string(), *img);
      pending.reset();
    }
    auto shoot = [&](const std::string& name) {
      harness->real().request_capture();
      pending = name;
      note_rect(name);
    };
    harness->typed.clear();
    switch (frame) {
      case 30: shoot("painted-before"); break;
      case 32: built->app->start_inline_text(*built->h(), "t"); break;
      // The whole text is selected at first; Right leaves the caret at its end.
      case 34: key(kGlfwRight, true); break;
      case 35: key(kGlfwRight, false); break;
      case 40: shoot("editing-before"); break;
      case 42: harness->typed = " the lazy dog, then sleeps all day long"; break;
      case 50: shoot("editing-after"); break;
      case 52: key(kGlfwEnter, true); break;
      case 53: key(kGlfwEnter, false); break;
      case 60: shoot("painted-after"); break;
      case 62: harness->real().close(); break;
      default: break;
    }
    built->app->update();
  };
  platform::WindowOptions options;
  options.screenshot = true;
  const util::Status s = platform::run_window(options, hooks);
  rects << "status " << (s ? "ok" : s.error()) << '\n';
  rects.close();
  built.reset();
}

TEST(EditWindowChild, Run) {
  const char* out = std::getenv(kChildVar);
  if (!out) GTEST_SKIP() << "runs as the window of EditWindow.GlyphsMatchThePaintedNode";
  run_child(out);
}

using picture::load;
using picture::Picture;

struct Box {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// The pixels of `box` that differ between two pictures.
std::vector<std::pair<int, int>> differences(const Picture& a, const Picture& b, const Box& box) {
  std::vector<std::pair<int, int>> out;
  for (int y = box.y0; y < box.y1; ++y)
    for (int x = box.x0; x < box.x1; ++x)
      if (a.at(x, y) != b.at(x, y)) out.emplace_back(x, y);
  return out;
}

// Dark pixels (ink on the white artboard) in `box`.
int ink(const Picture& p, const Box& box) {
  int n = 0;
  for (int y = box.y0; y < box.y1; ++y)
    for (int x = box.x0; x < box.x1; ++x) n += (p.at(x, y) & 0xff) < 0x80;
  return n;
}

// The editor's picture differs from the painted one at most by the caret: one upright line,
// at most two pixels wide and one line of text high.
void expect_only_the_caret(const Picture& painted, const Picture& editing, const Box& box, const char* when) {
  const auto diff = differences(painted, editing, box);
  if (diff.empty()) return;
  int x0 = box.x1, x1 = box.x0, y0 = box.y1, y1 = box.y0;
  for (const auto& [x, y] : diff) {
    x0 = std::min(x0, x);
    x1 = std::max(x1, x);
    y0 = std::min(y0, y);
    y1 = std::max(y1, y);
  }
  EXPECT_LE(x1 - x0 + 1, 2) << when << ": differences from x " << x0 << " to " << x1 << " (" << diff.size() << " pixels)";
  EXPECT_LE(y1 - y0 + 1, static_cast<int>(16 * 2 * 1.3f) + 2) << when;
}

TEST(EditWindow, GlyphsMatchThePaintedNode) {
  display::VirtualDisplay screen;
  ASSERT_FALSE(screen.name().empty()) << "Xvfb did not start";
  const fs::path out = kShots;
  fs::remove_all(out);
  fs::create_directories(out);
  std::string home = (fs::temp_directory_path() / "tc-edit-window-XXXXXX").string();
  ASSERT_NE(::mkdtemp(home.data()), nullptr);
  const std::vector<std::string> env{"DISPLAY=" + screen.name(), "HOME=" + home, "PATH=/usr/bin:/bin",
                                     "ASAN_OPTIONS=detect_leaks=0", std::string(kChildVar) + "=" + out.string()};
  const pid_t pid = display::spawn({"/proc/self/exe", "--gtest_filter=EditWindowChild.Run"}, env);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(display::wait_for(pid, std::chrono::seconds(240)), 0);
  fs::remove_all(home);

  std::map<std::string, Box> rects;
  std::ifstream in(out / "rects.txt");
  std::string name;
  float x0, y0, x1, y1;
  while (in >> name) {
    if (name == "status") {
      std::string rest;
      std::getline(in, rest);
      EXPECT_EQ(rest, " ok");
      continue;
    }
    in >> x0 >> y0 >> x1 >> y1;
    rects[name] = Box{static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1), static_cast<int>(y1)};
  }
  std::map<std::string, Picture> shots;
  for (const char* n : {"painted-before", "editing-before", "editing-after", "painted-after"}) {
    auto pic = load(out / (std::string(n) + ".png"));
    ASSERT_TRUE(pic.has_value()) << n;
    ASSERT_TRUE(rects.count(n)) << n;
    shots[n] = std::move(*pic);
  }
  // At zoom 2 the text's box is 400 points wide; the text wraps, so the box grew when the
  // words were added.
  const Box before = rects["painted-before"], after = rects["painted-after"];
  EXPECT_EQ(before.x1 - before.x0, 400);
  EXPECT_EQ(rects["editing-after"].y1, after.y1);
  EXPECT_GT(after.y1 - after.y0, before.y1 - before.y0);
  EXPECT_GT(ink(shots["painted-before"], before), 300) << "the painted text has glyphs";
  EXPECT_GT(ink(shots["painted-after"], after), ink(shots["painted-before"], before));
  expect_only_the_caret(shots["painted-before"], shots["editing-before"], before, "before typing");
  expect_only_the_caret(shots["painted-after"], shots["editing-after"], after, "after typing");
  EXPECT_FALSE(differences(shots["painted-before"], shots["painted-after"], before).empty());
}

}  // namespace
