#pragma once
// Building an App over a hub for a test.
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "hub/hub.h"
#include "seed.h"

namespace support {

// A team server address where nothing listens: jobs fail fast.
inline constexpr const char* kNowhere = "http://127.0.0.1:1";

struct Built {
  hub::SharedHub hub;
  std::unique_ptr<app::App> app;
  // The hub, locked until the handle goes.
  hub::Locked h() { return hub->lock(); }
};

// An App in screenshot mode over `ws` seen as `me`, with the given extra arguments.
inline Built screenshot_app(model::Workspace ws, const std::string& me, std::vector<std::string> extra,
                            platform::Platform* platform) {
  Built b;
  b.hub = hub::share(hub::Hub(std::move(ws), me, 0, "http://127.0.0.1:0"));
  app::Start s;
  s.hub = b.hub;
  s.me = me;
  s.screenshot = "out.png";
  s.mcp_status = "off in screenshot mode";
  s.args = {"tarvo-canvas", "--screenshot", "out.png"};
  s.args.insert(s.args.end(), extra.begin(), extra.end());
  s.team_server = kNowhere;
  s.platform = platform;
  b.app = app::App::create(std::move(s));
  return b;
}

// An App in normal mode (nobody signed in) with `saved` settings.
inline Built normal_app(settings::Settings saved, platform::Platform* platform) {
  Built b;
  b.hub = hub::share(hub::Hub(model::Workspace{}, std::string(), 0, kNowhere));
  app::Start s;
  s.hub = b.hub;
  s.settings = std::move(saved);
  s.mcp_status = "http://127.0.0.1:0/mcp";
  s.args = {"tarvo-canvas"};
  s.team_server = kNowhere;
  s.platform = platform;
  b.app = app::App::create(std::move(s));
  return b;
}

// Points the settings file at a fresh temporary folder for the life of the object.
struct TempConfig {
  TempConfig() {
    std::string t = (std::filesystem::temp_directory_path() / "tc-config-XXXXXX").string();
    path = ::mkdtemp(t.data());
    ::setenv("XDG_CONFIG_HOME", path.c_str(), 1);
  }
  ~TempConfig() {
    ::unsetenv("XDG_CONFIG_HOME");
    std::filesystem::remove_all(path);
  }
  std::filesystem::path path;
};

}  // namespace support
