// Characters above U+FFFF in the interface's text fields of a real window (OpenGL under a
// virtual X display, the keyboard and pointer through XTEST): a name, a text and a file name
// with emoji and a mathematical letter, as an agent set them, survive a click into their field
// and out again, and an edit of another character in them; an emoji typed into a reply (through
// the window's own character input) is sent as typed. The pictures of the layer list stay in the
// build tree under window-shots/fields/.
//
// The window runs in a child process of this program, as in edit_test.cpp: the child notes where
// the fields are drawn and what the hub holds, the test works the window as a person would.
#include <imgui.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/screenshot.h"
#include "app/run.h"
#include "app/support.h"
#include "panels/widgets.h"
#include "platform/window.h"
#include "seed.h"
#include "support/display.h"
#include "support/window_harness.h"
#include "theme/theme.h"
#include "window/x11.h"
// Xlib names a type by a macro that the program's own Status would meet.
#undef Status

namespace {

namespace fs = std::filesystem;

const fs::path kShots = fs::path(TARVO_BINARY_DIR) / "window-shots" / "fields";
constexpr const char* kChildVar = "TARVO_FIELDS_WINDOW_CHILD";

const std::string kName = "Only \U0001F3AF look \U0001D401";
const std::string kText = "Go \U0001F680 now";
const std::string kFile = "Hero \U0001F3AF variants";

// A white artboard holding the text node "t", named and written by an agent, and one comment.
seed::Starter design() {
  seed::Starter s = seed::starter();
  model::File& f = s.workspace.files.front();
  f.name = kFile;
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
  t.name = kName;
  t.kind = model::NodeKind::Text;
  t.parent = "board";
  t.x = 20;
  t.y = 20;
  t.w = 200;
  t.h = 20;
  t.text = kText;
  t.style.font_size = 16;
  t.style.color = "#111111";
  t.style.opacity = 1.0f;
  f.nodes = {board, t};
  model::Comment c;
  c.id = "c1";
  c.author = "Ben";
  c.text = "Ship it?";
  f.comments = {c};
  return s;
}

// The child: the window, noting each frame where the fields are and what the hub holds, until
// the test leaves a file named "quit".
void run_child(const fs::path& out) {
  std::unique_ptr<support::WindowHarness> harness;
  std::optional<support::Built> built;
  app::WidgetLog log;
  int frame = 0;
  platform::WindowHooks hooks;
  hooks.setup = [&](platform::Platform& p) {
    support::dark_window(p);
    harness = std::make_unique<support::WindowHarness>(p);
    seed::Starter s = design();
    built.emplace(support::screenshot_app(std::move(s.workspace), s.you, {}, harness.get()));
    built->h()->selection = {"t"};
    app::widget_log = &log;
  };
  app::learn_fonts(hooks, true);
  hooks.frame = [&] {
    ++frame;
    log.clear();
    built->app->update();
    std::ostringstream state;
    state << "frame\t" << frame << '\n';
    for (const auto& [name, r] : log)
      state << "rect\t" << name << '\t' << r.x0 << ' ' << r.y0 << ' ' << r.x1 << ' ' << r.y1 << '\n';
    {
      hub::Locked h = built->h();
      const model::File& f = h->workspace.files.front();
      const model::Node* t = f.node("t");
      state << "name\t" << (t ? t->name : "") << '\n' << "text\t" << (t ? t->text : "") << '\n';
      state << "file\t" << f.name << '\n';
      const model::Comment* c = f.comments.empty() ? nullptr : &f.comments.front();
      state << "reply\t" << (c && !c->replies.empty() ? c->replies.front().text : "") << '\n';
    }
    {
      std::ofstream(out / "state.tmp") << state.str();
      fs::rename(out / "state.tmp", out / "state.txt");
    }
    if (fs::exists(out / "select")) {
      fs::remove(out / "select");
      built->h()->selection = {"t"};
    }
    if (fs::exists(out / "page")) {
      fs::remove(out / "page");
      built->h()->workspace.files.front().pages.push_back(model::Page::make("\u6625\u590f\u79cb\u51ac \u8a2d\u8a08", ""));
    }
    if (fs::exists(out / "quit")) harness->real().close();
    harness->real().repaint_after(std::chrono::milliseconds(0));
  };
  platform::WindowOptions options;
  const util::Status s = platform::run_window(options, hooks);
  app::widget_log = nullptr;
  built.reset();
  std::ofstream(out / "status.txt") << (s ? "ok" : s.error());
}

TEST(FieldsWindowChild, Run) {
  const char* out = std::getenv(kChildVar);
  if (!out) GTEST_SKIP() << "runs as the window of FieldsWindow tests";
  run_child(out);
}

// What the child noted last.
struct State {
  int frame = 0;
  std::map<std::string, std::string> values;
  std::map<std::string, std::array<float, 4>> rects;
};

std::optional<State> read_state(const fs::path& out) {
  std::ifstream in(out / "state.txt");
  if (!in) return std::nullopt;
  State s;
  std::string line;
  while (std::getline(in, line)) {
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    const std::string key = line.substr(0, tab), rest = line.substr(tab + 1);
    if (key == "frame") {
      s.frame = std::atoi(rest.c_str());
    } else if (key == "rect") {
      const size_t t2 = rest.find('\t');
      std::array<float, 4> r{};
      std::istringstream(rest.substr(t2 + 1)) >> r[0] >> r[1] >> r[2] >> r[3];
      s.rects[rest.substr(0, t2)] = r;
    } else {
      s.values[key] = rest;
    }
  }
  if (s.frame == 0) return std::nullopt;
  return s;
}

class FieldsWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(screen.name().empty()) << "Xvfb did not start";
    fs::remove_all(kShots);
    fs::create_directories(kShots);
    std::string t = (fs::temp_directory_path() / "tc-fields-window-XXXXXX").string();
    ASSERT_NE(::mkdtemp(t.data()), nullptr);
    home = t;
    const std::vector<std::string> env{"DISPLAY=" + screen.name(), "HOME=" + home.string(), "PATH=/usr/bin:/bin",
                                       "ASAN_OPTIONS=detect_leaks=0", std::string(kChildVar) + "=" + home.string()};
    pid = display::spawn({"/proc/self/exe", "--gtest_filter=FieldsWindowChild.Run"}, env);
    ASSERT_GT(pid, 0);
  }
  void TearDown() override {
    std::ofstream(home / "quit") << "";
    if (pid > 0) {
      EXPECT_EQ(display::wait_for(pid, std::chrono::seconds(60)), 0);
    }
    fs::remove_all(home);
  }

  // The child's state once `done` holds for it, within a generous limit.
  std::optional<State> until(const std::function<bool(const State&)>& done) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (std::chrono::steady_clock::now() < limit) {
      if (auto s = read_state(home); s && done(*s)) return s;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
  }
  // Waits until the window drew `frames` more frames: what was sent before has been taken in.
  State settle(int frames = 10) {
    const auto now = read_state(home);
    const int from = now ? now->frame : 0;
    return until([&](const State& s) { return s.frame >= from + frames; }).value_or(State{});
  }
  void click_on(x11::Session& x, const State& s, const std::string& widget) {
    // The widget of that name, or the first whose name starts with it ("seg:Comments 1").
    auto it = s.rects.find(widget);
    if (it == s.rects.end()) it = s.rects.lower_bound(widget);
    ASSERT_TRUE(it != s.rects.end() && it->first.starts_with(widget)) << widget << " is not drawn";
    const auto& r = it->second;
    x.move(static_cast<int>((r[0] + r[2]) / 2), static_cast<int>((r[1] + r[3]) / 2));
    settle(3);
    x.click();
    settle();
  }
  // A click on blank space at the foot of the inspector.
  void click_blank(x11::Session& x) {
    x.move(1440 - 140, 890);
    settle(3);
    x.click();
    settle();
  }
  // Escape on the canvas leaves nothing selected.
  void deselect(x11::Session& x) {
    x.key(XK_Escape);
    until([](const State& st) { return st.rects.count("file-name") > 0; });
  }
  // The node selected again, as a click on its layer would.
  void select_node() {
    std::ofstream(home / "select") << "";
    until([](const State& st) { return st.rects.count("name") > 0; });
  }
  void save(x11::Session& x, const std::string& name) {
    const x11::Shot shot = x.shot(1440, 900);
    app::write_image((kShots / name).string(), platform::Image{1440, 900, shot.rgba()});
  }

  display::VirtualDisplay screen;
  fs::path home;
  pid_t pid = -1;
};

TEST_F(FieldsWindow, CharactersAboveTheFirstPlaneSurviveTheFieldsAndTypingInAReply) {
  x11::Session x(screen.name());
  ASSERT_TRUE(x.ok());
  std::optional<State> s = until([](const State& st) { return st.rects.count("name") && st.rects.count("text"); });
  ASSERT_TRUE(s) << "the inspector did not show the node";
  x.focus_at(720, 450);
  settle();
  save(x, "layer-list-before.png");

  // A look into each field changes nothing. The file's name shows with nothing selected.
  for (const char* field : {"name", "text", "file-name"}) {
    if (std::string(field) == "file-name") deselect(x);
    ASSERT_NO_FATAL_FAILURE(click_on(x, settle(), field));
    click_blank(x);
  }
  State now = settle();
  EXPECT_EQ(now.values["name"], kName);
  EXPECT_EQ(now.values["text"], kText);
  EXPECT_EQ(now.values["file"], kFile);
  save(x, "layer-list-after-a-look.png");

  // One character taken off the end of each: the rest stays as it was.
  for (const char* field : {"name", "text", "file-name"}) {
    if (std::string(field) == "file-name")
      deselect(x);
    else
      select_node();
    ASSERT_NO_FATAL_FAILURE(click_on(x, settle(), field));
    x.key(XK_End);
    x.key(XK_BackSpace);
    settle();
    click_blank(x);
  }
  const auto edited = until([](const State& st) {
    return st.values.at("name") == kName.substr(0, kName.size() - 4) &&
           st.values.at("text") == kText.substr(0, kText.size() - 1) &&
           st.values.at("file") == kFile.substr(0, kFile.size() - 1);
  });
  now = settle();
  EXPECT_TRUE(edited) << "name: " << now.values["name"] << "\ntext: " << now.values["text"]
                      << "\nfile: " << now.values["file"];
  save(x, "layer-list-after-an-edit.png");

  // A page named in characters the window has not met arrives while it runs: the picture shows
  // them in the page list once the atlas has grown.
  std::ofstream(home / "page") << "";
  settle(30);
  save(x, "cjk-page-name.png");

  // An emoji typed into a reply arrives as typed.
  ASSERT_NO_FATAL_FAILURE(click_on(x, settle(), "seg:Comments"));
  ASSERT_NO_FATAL_FAILURE(click_on(x, settle(), "reply:c1"));
  x.type("Yes ");
  x.type_character(U'\U0001F680');
  x.type("!");
  settle();
  ASSERT_NO_FATAL_FAILURE(click_on(x, settle(), "Reply:c1"));
  const auto replied = until([](const State& st) { return !st.values.at("reply").empty(); });
  ASSERT_TRUE(replied);
  EXPECT_EQ(replied->values.at("reply"), "Yes \U0001F680!");
}

}  // namespace
