/*
 * Turns the command line into a mode and carries the program from there to its exit status. The
 * relay and the help text return before a hub or window exists. The desktop and screenshot modes
 * share one path: each makes a hub, wraps it for sharing and hands it to the App through the
 * window's hooks. The desktop starts from an empty workspace with the saved settings and serves
 * its hub over HTTP, while a screenshot uses a loaded or starter workspace, default settings and
 * no server. The setup hook creates the App that the frame hook uses, so it has to run first.
 */
#include "app/run.h"

#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "app/app.h"
#include "app/screenshot.h"
#include "hub/hub.h"
#include "hub/router.h"
#include "mcp/endpoint.h"
#include "platform/window.h"
#include "relay/relay.h"
#include "seed.h"
#include "theme/theme.h"
#include "util/assets.h"
#include "net/http_client.h"

namespace app {
namespace {

bool has(const std::vector<std::string>& args, std::string_view a) {
  return std::find(args.begin(), args.end(), a) != args.end();
}

}  // namespace

const char* const kUsage =
    "usage: tarvo-canvas                  the desktop app: the window, with the local hub for agents on\n"
    "                                     127.0.0.1:29980 (TARVO_HUB_PORT picks another port, 0 a free one)\n"
    "       tarvo-canvas mcp              the stdio MCP relay for AI agents, to the running app\n"
    "       tarvo-canvas --screenshot FILE [--light|--dark] [--home] [--agent]\n"
    "                    [--workspace FILE] [--page NAME] [--zoom FACTOR] [--tab NAME]\n"
    "                                     draws the window off screen and writes its picture to FILE\n"
    "                                     (.png, .jpg, .jpeg, .bmp or .tga), then exits\n"
    "       tarvo-canvas --help           this text\n"
    "--light and --dark choose the appearance of both window modes. The app signs in to the team\n"
    "server it was built with, or to TARVO_TEAM_SERVER when that is set.\n";

util::Result<std::pair<model::Workspace, std::string>> screenshot_workspace(const std::optional<std::string>& path) {
  if (path) {
    std::error_code ec;
    // The error code form does not throw; a path that cannot be examined ends in this message too.
    if (!std::filesystem::exists(*path, ec)) return util::err("cannot read the workspace " + *path + ": there is no such file");
    auto ws = hub::Hub::load(*path);
    if (!ws) return util::err("cannot read the workspace " + *path + ": it is not a workspace file this program reads");
    if (!ws->users.empty()) {
      // The id is copied before the workspace is moved from, since front() refers into it.
      std::string me = ws->users.front().id;
      return std::pair{std::move(*ws), std::move(me)};
    }
  }
  seed::Starter s = seed::starter();
  return std::pair{std::move(s.workspace), std::move(s.you)};
}

std::string serve_hub(const hub::SharedHub& shared, uint16_t port) {
  // The agent endpoint is plugged in before the server starts, so it is there for the first
  // request.
  mcp::plug(shared);
  auto started = hub::start(shared, "127.0.0.1:" + std::to_string(port), 4);
  if (!started) return "not running: " + started.error();
  // The port is read back from the server because 0 asks for a free one; the hub and the returned
  // address need the number really bound. When the start fails, the hub keeps the port it was made
  // with.
  const uint16_t bound = started.value()->port();
  shared->lock()->port = bound;
  // Hands the server over for keeping; left in `started`, it would end with this function.
  hub::Server::keep(std::move(started).value());
  return "http://127.0.0.1:" + std::to_string(bound) + "/mcp";
}

CommandLine read_command_line(std::vector<std::string> args) {
  CommandLine c;
  c.args = std::move(args);
  const auto& a = c.args;
  // Tested before the options, so "mcp --help" is still the relay. In another position "mcp" has
  // no such effect.
  if (a.size() >= 2 && a[1] == "mcp") {
    c.mode = Mode::Relay;
    return c;
  }
  // The next argument is taken as the value even when it looks like an option: "--screenshot
  // --light" gives the path "--light", which run() then refuses for its extension. An option that
  // comes last has no value, so a final "--screenshot" leaves the mode normal.
  auto value_of = [&](std::string_view option) -> std::optional<std::string> {
    auto it = std::find(a.begin(), a.end(), option);
    if (it == a.end() || std::next(it) == a.end()) return std::nullopt;
    return *std::next(it);
  };
  if (has(a, "--help")) {
    c.mode = Mode::Help;
    return c;
  }
  c.screenshot = value_of("--screenshot");
  if (c.screenshot) {
    c.mode = Mode::Screenshot;
    c.workspace = value_of("--workspace");
  }
  return c;
}

ThemeChoice choose_theme(const std::vector<std::string>& args, const settings::Settings& s) {
  // The flags are tested in a fixed order, so with both given "--light" wins wherever it stands.
  if (has(args, "--light")) return {0, false};
  if (has(args, "--dark")) return {1, true};
  if (s.theme == "light") return {0, false};
  if (s.theme == "system") return {2, theme::DARK};
  return {1, true};
}

std::string team_server() {
  // A variable set to an empty text counts as not set. Trailing slashes go, so that a path such as
  // "/forgot" can be appended directly.
  if (const char* v = std::getenv("TARVO_TEAM_SERVER"); v && *v) return std::string(net::strip_trailing_slashes(v));
  return std::string(net::strip_trailing_slashes(built_in_team_server()));
}

void learn_fonts(platform::WindowHooks& hooks, bool in_place) {
  if (!in_place) {
    hooks.fonts_changed = [] { return theme::rebuild_fonts(); };
    return;
  }
  hooks.fonts_changed = [] { return theme::update_fonts(); };
  hooks.atlas_patches = [](const platform::WindowHooks::AtlasPut& put) {
    // Taking the patches and putting each into the window's atlas spares a whole rebuild.
    for (const theme::AtlasPatch& p : theme::take_atlas_patches()) put(p.x, p.y, p.w, p.h, p.rgba.data());
  };
}

int run(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  CommandLine cl = read_command_line(std::move(args));
  // Nothing else is read in this mode: no window, hub or settings.
  if (cl.mode == Mode::Relay) return relay::run_stdio();
  if (cl.mode == Mode::Help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  const bool shot = cl.mode == Mode::Screenshot;
  auto fail = [](const std::string& why) {
    std::fprintf(stderr, "tarvo-canvas: %s\n", why.c_str());
    return 1;
  };
  // What makes a screenshot impossible is told before a window opens.
  std::optional<std::pair<model::Workspace, std::string>> shown;
  if (shot) {
    // A bad extension is refused before the workspace file is even read.
    if (auto problem = image_path_problem(*cl.screenshot)) return fail(*problem);
    auto loaded = screenshot_workspace(cl.workspace);
    if (!loaded) return fail(loaded.error());
    shown = std::move(loaded).value();
  }
  net::http_init();
  const uint16_t port = hub::desktop_port();
  const std::string server = team_server();

  std::optional<hub::Hub> made;
  std::string me;
  if (shot) {
    auto& [ws, user] = *shown;
    me = user;
    made.emplace(std::move(ws), std::optional<std::string>(user), port,
                 "http://127.0.0.1:" + std::to_string(port));
  } else {
    // `me` stays empty here, and the hub gets an empty user id to match.
    made.emplace(model::Workspace{}, std::optional<std::string>(std::string()), port, server);
  }
  // Default settings keep the saved theme of whoever runs the program out of the picture; just the
  // flags can change its appearance.
  const settings::Settings saved = shot ? settings::Settings{} : settings::load();
  hub::SharedHub shared = hub::share(std::move(*made));

  std::string mcp_status = "off in screenshot mode";
  // A server that cannot start does not stop the program: the reason travels to the App as status
  // text.
  if (!shot) mcp_status = serve_hub(shared, port);

  platform::WindowOptions options;
  options.screenshot = shot;
  if (auto icon = util::asset("icons/app-icon.png")) options.icon_png = *icon;

  // The hooks capture this and other locals by reference, so these must stay alive until
  // run_window returns.
  std::unique_ptr<App> app;
  platform::WindowHooks hooks;
  hooks.setup = [&](platform::Platform& platform) {
    const ThemeChoice t = choose_theme(cl.args, saved);
    theme::MODE = t.mode;
    // Following the system: ask it now, so that the first frame is already drawn in its
    // appearance rather than flashing dark until a later frame resolves it.
    theme::DARK = t.mode == 2 ? theme::wanted_dark(2, platform.system_dark()) : t.dark;
    theme::install_fonts(*ImGui::GetIO().Fonts, platform.content_scale());
    theme::set_dark(theme::DARK);
    Start start;
    start.hub = shared;
    start.me = me;
    start.settings = saved;
    start.screenshot = cl.screenshot;
    start.mcp_status = mcp_status;
    start.args = cl.args;
    start.team_server = server;
    start.platform = &platform;
    app = App::create(std::move(start));
  };
  learn_fonts(hooks, !shot);
  hooks.frame = [&] {
    app->update();
    // A frame that met text the atlas cannot draw yet is drawn again once it can.
    if (theme::fonts_pending() && app->platform) app->platform->repaint_after(std::chrono::milliseconds(0));
  };
  // Every change is already with the hub or the team server and the settings are written as
  // they change: the desktop program ends as soon as its window closes, without waiting for
  // the HTTP, sync or job threads, so the hub's port is free for the next start at once.
  if (!shot)
    hooks.closed = [] {
      // _Exit runs no destructors or exit handlers and need not flush open streams, so they are
      // flushed first.
      std::fflush(nullptr);
      std::_Exit(0);
    };
  util::Status s = platform::run_window(options, hooks);
  if (!s) return fail(s.error());
  // `app` is still null if setup never ran, hence the test before reading its flag. A picture that
  // was not written gives exit status 1.
  if (shot && !(app && app->screenshot_written)) return fail("the picture could not be written to " + *cl.screenshot);
  return 0;
}

}  // namespace app
