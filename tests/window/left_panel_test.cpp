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
#include <regex>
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

class LeftPanelWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
    std::string t = (fs::temp_directory_path() / "tc-left-XXXXXX").string();
    home = ::mkdtemp(t.data());
    fs::create_directories(kShots);
  }
  void TearDown() override {
    if (canvas > 0) {
      ::kill(canvas, SIGKILL);
      ::waitpid(canvas, nullptr, 0);
    }
    fs::remove_all(home);
  }
  std::vector<std::string> env(std::vector<std::string> extra = {}) {
    std::vector<std::string> out{"DISPLAY=" + display.name(), "HOME=" + home.string(),
                                 "XDG_CONFIG_HOME=" + (home / "config").string(), "PATH=/usr/bin:/bin",
                                 "ASAN_OPTIONS=detect_leaks=0"};
    out.insert(out.end(), extra.begin(), extra.end());
    return out;
  }

  display::VirtualDisplay display;
  fs::path home;
  pid_t canvas = -1;
};

TEST_F(LeftPanelWindow, ScreenshotShowsPageIconsAndAnIndentedLayerTree) {
  const fs::path out = kShots / "left-panel-dark.png";
  fs::remove(out);
  const pid_t pid = display::spawn({std::string(TARVO_BINARY_DIR) + "/tarvo-canvas", "--screenshot", out.string()},
                                   env({"TARVO_HUB_PORT=0"}));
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

// An agent on the desktop program's hub.
struct Agent {
  uint16_t port;
  std::string session;

  std::optional<wire::Answer> post(const std::string& body) {
    std::vector<std::pair<std::string, std::string>> headers = {
        {"Host", "127.0.0.1:" + std::to_string(port)}, {"Content-Type", "application/json"},
        {"Accept", "application/json, text/event-stream"}};
    if (!session.empty()) headers.push_back({"Mcp-Session-Id", session});
    try {
      return wire::send(port, "POST", "/mcp", headers, body);
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }
  bool start() {
    auto a = post(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-03-26",)"
                  R"("capabilities":{},"clientInfo":{"name":"window test","version":"1"}}})");
    if (!a || a->status != 200) return false;
    session = a->header("Mcp-Session-Id").value_or("");
    return !session.empty();
  }
  std::string tool(const std::string& name, const std::string& arguments = "{}") {
    auto a = post(R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":")" + name +
                  R"(","arguments":)" + arguments + "}}");
    return a ? a->body : "";
  }
};

// The first group of `re` in `text`, or "".
std::string find(const std::string& text, const std::string& re) {
  std::smatch m;
  return std::regex_search(text, m, std::regex(re)) ? m[1].str() : "";
}

TEST_F(LeftPanelWindow, ClickingTheSecondPageShowsItAndTheHubReportsItOpen) {
  // A team server with the sample workspace, and a saved session of its person "You".
  const fs::path data = home / "team.json";
  proc::Process server({"--data", data.string(), "--listen", "127.0.0.1:0", "--starter"},
                       {std::nullopt, true, std::nullopt, {}});
  int port = 0;
  std::string email, password;
  while (port == 0 || password.empty()) {
    std::optional<std::string> line = server.line(std::chrono::seconds(60));
    ASSERT_TRUE(line) << "the team server did not start";
    if (line->rfind("listening on http://", 0) == 0) port = std::stoi(line->substr(line->rfind(':') + 1));
    if (auto at = line->find("sign in as "); at != std::string::npos) {
      std::smatch m;
      ASSERT_TRUE(std::regex_search(*line, m, std::regex("sign in as (\\S+) with the password (\\S+)")));
      email = m[1].str();
      password = m[2].str();
    }
  }
  json::Value login;
  login["email"] = email;
  login["password"] = password;
  login["kind"] = "app";
  login["label"] = "window test";
  const std::string body = json::print(login);
  auto answer = raw_http::fetch(static_cast<uint16_t>(port), "POST", "/api/login",
                                {{"Content-Type", "application/json"}}, std::string_view(body));
  ASSERT_TRUE(answer);
  auto parsed = json::parse(answer->body);
  ASSERT_TRUE(parsed) << answer->body;
  const json::Value* token = parsed->find("token");
  ASSERT_TRUE(token && token->as_string()) << answer->body;
  settings::Settings saved{*token->as_string(), true, "dark", email};
  saved.save_to(home / "config" / "TarvoCanvas");

  const uint16_t hub_port = free_port();
  canvas = display::spawn({std::string(TARVO_BINARY_DIR) + "/tarvo-canvas"},
                          env({"TARVO_HUB_PORT=" + std::to_string(hub_port),
                               "TARVO_TEAM_SERVER=http://127.0.0.1:" + std::to_string(port)}));
  ASSERT_GT(canvas, 0);
  x11::Session x(display.name());
  ASSERT_TRUE(x.ok());

  Agent agent{hub_port, ""};
  ASSERT_TRUE(eventually([&] { return agent.session.empty() ? agent.start() : true; })) << "no hub";
  std::string files;
  ASSERT_TRUE(eventually([&] {
    files = agent.tool("list_files");
    return files.find("Landing page") != std::string::npos;
  })) << files;
  // The first file listed is the sample's "Landing page".
  const std::string file_id = find(files, R"(\\"id\\": \\"([0-9A-Z]+))");
  ASSERT_FALSE(file_id.empty()) << files;
  agent.tool("open_file", R"({"file_id":")" + file_id + R"("})");
  std::string info;
  ASSERT_TRUE(eventually([&] {
    info = agent.tool("get_basic_info");
    return !find(info, "Home \\(([^)]+)\\) \\(open\\)").empty();
  })) << info;

  // The editor with the page list: the first page's row lit, the second's not.
  const int row0 = kPageListTop + kPageRow / 2, row1 = row0 + kPageRow;
  x11::Shot before;
  ASSERT_TRUE(eventually([&] {
    before = x.shot(1440, 900);
    return before.at(200, row0) == kHighlight && before.at(200, row1) == kPanel;
  })) << "no page list";
  platform::Image img{1440, 900, before.rgba()};
  app::write_image((kShots / "before-click.png").string(), img);

  // Click "Services", the second page, until the window takes the click.
  bool shown = false;
  for (int attempt = 0; attempt < 4 && !shown; ++attempt) {
    x.move(100, row1);
    x.click();
    shown = eventually(
        [&] {
          info = agent.tool("get_basic_info");
          return !find(info, "Services \\(([^)]+)\\) \\(open\\)").empty();
        },
        std::chrono::seconds(15));
  }
  ASSERT_TRUE(shown) << info;
  EXPECT_TRUE(find(info, "Home \\(([^)]+)\\) \\(open\\)").empty());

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
