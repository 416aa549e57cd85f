/*
 * Checks how arguments, saved settings and the environment decide the way the program starts: its
 * mode, its theme, the workspace and image path of a screenshot, and the hub's port. Most tests
 * are tables run through one function, with the rejected or ignored inputs beside the accepted
 * ones. The last test starts a real server on a loopback port, talks to it over a raw connection
 * and then tries to serve a second hub on the same port. Some tests change process-wide state,
 * namely the theme flag and an environment variable.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/run.h"
#include "app/screenshot.h"
#include "hub/router.h"
#include "json/print.h"
#include "model/write.h"
#include "seed.h"
#include "support/raw_http.h"
#include "theme/theme.h"

namespace {

using app::Mode;

// The rows fix an order of precedence: "mcp" counts only directly after the program name and then
// beats the rest, "--help" beats a screenshot request, and "--screenshot" counts only when a value
// follows it. Anything else opens the window.
TEST(CommandLine, Modes) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    Mode mode;
    std::optional<std::string> screenshot;
    std::optional<std::string> workspace;
  };
  const std::vector<Case> cases = {
      {"no arguments", {"tc"}, Mode::Normal, {}, {}},
      {"mcp as argument 1", {"tc", "mcp", "--screenshot", "x.png"}, Mode::Relay, {}, {}},
      {"mcp later starts the window", {"tc", "--dark", "mcp"}, Mode::Normal, {}, {}},
      {"screenshot with a path", {"tc", "--screenshot", "out.png"}, Mode::Screenshot, "out.png", {}},
      {"screenshot as the last argument", {"tc", "--light", "--screenshot"}, Mode::Normal, {}, {}},
      {"the first of two screenshots", {"tc", "--screenshot", "a.png", "--screenshot", "b.png"}, Mode::Screenshot, "a.png", {}},
      {"the value may look like an option", {"tc", "--screenshot", "--dark"}, Mode::Screenshot, "--dark", {}},
      {"workspace in screenshot mode", {"tc", "--workspace", "w.json", "--screenshot", "a.png"}, Mode::Screenshot, "a.png", "w.json"},
      {"workspace without a value", {"tc", "--screenshot", "a.png", "--workspace"}, Mode::Screenshot, "a.png", {}},
      {"workspace is not read in normal mode", {"tc", "--workspace", "w.json"}, Mode::Normal, {}, {}},
      {"help", {"tc", "--help"}, Mode::Help, {}, {}},
      {"help wins over a screenshot", {"tc", "--screenshot", "a.png", "--help"}, Mode::Help, {}, {}},
      {"help after mcp is the relay's", {"tc", "mcp", "--help"}, Mode::Relay, {}, {}},
  };
  for (const Case& c : cases) {
    const app::CommandLine cl = app::read_command_line(c.args);
    EXPECT_EQ(cl.mode, c.mode) << c.name;
    EXPECT_EQ(cl.screenshot, c.screenshot) << c.name;
    EXPECT_EQ(cl.workspace, c.workspace) << c.name;
    // The arguments are kept whole, program name included, even where an option had no effect.
    EXPECT_EQ(cl.args, c.args) << c.name;
  }
}

TEST(CommandLine, ThemeAtStart) {
  struct Case {
    std::vector<std::string> args;
    std::string saved;
    // The mode (0 light, 1 dark, 2 system) and whether to start dark. Saved text has to match
    // exactly: "Light" and "sepia" both fall back to dark.
    app::ThemeChoice want;
  };
  const std::vector<Case> cases = {
      {{"tc", "--light", "--dark"}, "dark", {0, false}},  // --light wins over --dark
      {{"tc", "--dark", "--light"}, "", {0, false}},
      {{"tc", "--dark"}, "light", {1, true}},  // --dark wins over the settings
      {{"tc"}, "light", {0, false}},
      {{"tc"}, "dark", {1, true}},
      {{"tc"}, "", {1, true}},
      {{"tc"}, "sepia", {1, true}},
      {{"tc"}, "Light", {1, true}},
      {{"tc"}, "system", {2, true}},  // dark until the first frame resolves it
  };
  for (const Case& c : cases) {
    // The flag is global, so each row sets it to keep an earlier test's theme from leaking in.
    theme::DARK = true;
    settings::Settings s;
    s.theme = c.saved;
    // The opposite of what the dark rows expect, so reading this field would make them fail.
    s.dark = false;  // never consulted
    EXPECT_EQ(app::choose_theme(c.args, s), c.want) << c.saved << " " << c.args.size();
  }
}

// Owns a uniquely named file holding the given text and deletes it when it goes out of scope.
struct TempFile {
  explicit TempFile(const std::string& text) {
    std::string t = (std::filesystem::temp_directory_path() / "tc-ws-XXXXXX").string();
    // mkstemp fills in the X's within the buffer itself, so t holds the real name only after this
    // call.
    int fd = ::mkstemp(t.data());
    ::close(fd);
    path = t;
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before anyone reads it.
    std::ofstream(path, std::ios::binary) << text;
  }
  ~TempFile() { std::filesystem::remove(path); }
  std::string path;
};

TEST(CommandLine, ScreenshotWorkspace) {
  seed::Starter starter = seed::starter();
  // A workspace file of its own: seen as its first person.
  model::Workspace own = starter.workspace;
  // Moves the first person to the end, so [a, b, c] becomes [b, c, a]. The result then shows that
  // the viewer is the file's first person and not the starter's usual one. It needs at least one
  // user.
  std::rotate(own.users.begin(), own.users.begin() + 1, own.users.end());
  TempFile good(json::print(model::write_workspace_value(own)));
  auto loaded = app::screenshot_workspace(good.path);
  ASSERT_TRUE(loaded) << loaded.error();
  auto& [ws, me] = loaded.value();
  EXPECT_EQ(me, own.users.front().id);
  EXPECT_EQ(ws.users, own.users);

  // A named file that does not read is an error that names it, never a picture of the sample.
  TempFile broken("{\"users\": [");
  const std::string missing = "/nonexistent/ws.json";
  for (const std::string& path : {broken.path, missing}) {
    auto failed = app::screenshot_workspace(path);
    ASSERT_FALSE(failed) << path;
    // The prefix must carry the path for a file cut off in the middle of its JSON as well as for
    // one that does not exist.
    EXPECT_NE(failed.error().find("cannot read the workspace " + path + ": "), std::string::npos) << failed.error();
  }
  EXPECT_NE(app::screenshot_workspace(missing).error().find("no such file"), std::string::npos);

  // Without people, or with no file named: the starter workspace, seen as "You".
  model::Workspace empty = own;
  empty.users.clear();
  TempFile nobody(json::print(model::write_workspace_value(empty)));
  // The first path names a readable file without users, the second is no path at all; both must
  // end in the same fallback.
  for (std::optional<std::string> path : {std::optional<std::string>(nobody.path), std::optional<std::string>()}) {
    auto starter_shown = app::screenshot_workspace(path);
    ASSERT_TRUE(starter_shown) << starter_shown.error();
    auto& [sws, sme] = starter_shown.value();
    ASSERT_FALSE(sws.users.empty());
    EXPECT_EQ(sws.user(sme)->name, starter.workspace.user(starter.you)->name) << path.value_or("(none)");
    EXPECT_EQ(sws.files.size(), starter.workspace.files.size());
  }
}

TEST(CommandLine, ScreenshotPathsWithoutAFormatAreRefusedBeforeDrawing) {
  // Case does not matter, and only the last path component is looked at: "dir.gif/x.png" passes,
  // while "out.png/shot" below does not.
  for (const char* ok : {"a.png", "out/A.PNG", "x.jpg", "x.jpeg", "x.bmp", "x.tga", "dir.gif/x.png"})
    EXPECT_EQ(app::image_path_problem(ok), std::nullopt) << ok;
  // ".png" is a name with a leading dot and no extension, and "shot.png." ends in an empty one.
  for (const char* bad : {"shot.gif", "shot", "out.png/shot", "shot.png.", ".png"}) {
    const auto problem = app::image_path_problem(bad);
    ASSERT_TRUE(problem.has_value()) << bad;
    EXPECT_TRUE(problem->starts_with(std::string("cannot write ") + bad + ": ")) << *problem;
    EXPECT_NE(problem->find(".png, .jpg, .jpeg, .bmp and .tga"), std::string::npos) << *problem;
  }
}

TEST(CommandLine, HubPortOverride) {
  struct Case {
    const char* value;
    uint16_t want;
  };
  // Zero is a valid value and is passed on, as is 65535, the largest a uint16_t holds. Unset,
  // negative, fractional, too large or non-numeric values give the default 29980.
  const Case cases[] = {{nullptr, 29980}, {"0", 0}, {"31000", 31000}, {"65535", 65535},
                        {"65536", 29980}, {"-1", 29980}, {"12.5", 29980}, {"x", 29980}};
  for (const Case& c : cases) {
    if (c.value)
      ::setenv("TARVO_HUB_PORT", c.value, 1);
    else
      ::unsetenv("TARVO_HUB_PORT");
    // A null pointer must not be streamed as text, hence the substitute in the message.
    EXPECT_EQ(hub::desktop_port(), c.want) << (c.value ? c.value : "(unset)");
  }
  ::unsetenv("TARVO_HUB_PORT");
}

TEST(CommandLine, McpStatusWhenTheHubServesOrNot) {
  auto shared = hub::share(hub::Hub(model::Workspace{}, std::string(), 0, "http://127.0.0.1:0"));
  // Port 0 lets the system pick a free port, so the test cannot clash with a running hub.
  const std::string up = app::serve_hub(shared, 0);
  ASSERT_TRUE(up.starts_with("http://127.0.0.1:")) << up;
  ASSERT_TRUE(up.ends_with("/mcp")) << up;
  const std::string port = up.substr(17, up.size() - 17 - 4);
  // The hub has to learn the port really bound, not the 0 that was asked for.
  EXPECT_EQ(std::to_string(shared->lock()->port), port);
  // The address answers local agents.
  const std::string ping = R"({"jsonrpc":"2.0","id":7,"method":"ping"})";
  raw_http::Connection c(static_cast<uint16_t>(std::stoi(port)));
  const auto pong = c.exchange("POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\nContent-Length: " +
                               std::to_string(ping.size()) + "\r\n\r\n" + ping);
  ASSERT_TRUE(pong);
  EXPECT_EQ(pong->status, 200);
  // The id comes back as the number 7, and the text is compared whole, so the order of the keys
  // matters too.
  EXPECT_EQ(pong->body, R"({"id":7,"jsonrpc":"2.0","result":{}})");
  // A second server on the same port: the window still opens, the status tells why.
  auto other = hub::share(hub::Hub(model::Workspace{}, std::string(), 0, "http://127.0.0.1:0"));
  const std::string down = app::serve_hub(other, static_cast<uint16_t>(std::stoi(port)));
  EXPECT_TRUE(down.starts_with("not running: ")) << down;
  // Some reason must follow the prefix.
  EXPECT_GT(down.size(), std::string("not running: ").size());
}

}  // namespace
