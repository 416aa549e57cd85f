#pragma once
// The desktop program's start-up: the command line, the hub, the settings, the HTTP server
// and the window, in that order.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "hub/hub.h"
#include "platform/window.h"
#include "model/records.h"
#include "settings/settings.h"
#include "util/result.h"

namespace app {

enum class Mode : uint8_t { Relay, Screenshot, Normal, Help };

// What the command line asks for. An option is an argument exactly equal to it; its value is
// the argument right after its first occurrence.
struct CommandLine {
  Mode mode = Mode::Normal;
  std::optional<std::string> screenshot;  // the output path of screenshot mode
  std::optional<std::string> workspace;   // --workspace's value (screenshot mode only)
  std::vector<std::string> args;          // all arguments, the program path first
};

// "mcp" as argument 1 is the relay; then "--help" anywhere prints the usage; the first
// "--screenshot" with a value after it is screenshot mode; anything else the normal desktop
// application.
CommandLine read_command_line(std::vector<std::string> args);

// What `tarvo-canvas --help` prints.
extern const char* const kUsage;

// The theme mode and appearance at start: "--light" wins, then "--dark", then the saved
// theme ("light" → 0, "system" → 2 keeping the appearance dark until the first frame, any
// other text → 1).
struct ThemeChoice {
  uint8_t mode = 1;
  bool dark = true;
  bool operator==(const ThemeChoice&) const = default;
};
ThemeChoice choose_theme(const std::vector<std::string>& args, const settings::Settings& s);

// The built-in team-server address, or TARVO_TEAM_SERVER when set (tests point the window
// at a team server of their own).
std::string team_server();

// The workspace a screenshot shows and the user it is seen as: the --workspace file seen as
// its first person, or the starter workspace when no file is named or the file has no people.
// A named file that does not read is an error: a picture of another workspace would pass for it.
util::Result<std::pair<model::Workspace, std::string>> screenshot_workspace(const std::optional<std::string>& path);

// Serves the hub, with the agent endpoint, over HTTP on 127.0.0.1:`port` with 4 workers for the rest of the process
// and returns the MCP status text: the endpoint's address, or "not running: " and why.
std::string serve_hub(const hub::SharedHub& hub, uint16_t port);

// How the window learns characters its atlas lacks: the running window grows the atlas in place
// and keeps drawing; a picture taken at a fixed frame rebuilds it whole, so every glyph is baked
// before that frame.
void learn_fonts(platform::WindowHooks& hooks, bool in_place);

// The whole program; returns the exit status.
int run(int argc, char** argv);

}  // namespace app
