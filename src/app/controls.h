#pragma once
// The right side of the tab bar: what its controls show, worked out apart from the drawing.
#include <imgui.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hub/hub.h"

namespace app::controls {

// Someone else in the open file, as the people-here popup lists them.
struct Here {
  std::string name;
  bool agent = false;
  std::string id;    // the presence's user id
  std::string page;  // the page they look at ("" when none)
  std::optional<model::Cursor> cursor;
  bool operator==(const Here&) const = default;
};

// The presence records in the open file from other clients than this process, in presence
// order; empty when no file is shown.
std::vector<Here> people_here(const hub::Hub& h, bool file_shown);

// The status pill's text: "Online" (with "· n here" in a file, this window counted) while the
// sync is online or in screenshot mode, otherwise the status or "Connecting…".
std::string pill_text(std::string_view status, bool screenshot, bool file_shown, size_t others);
// The pill's dot and the account menu's status line are in order only while online.
bool online(std::string_view status);
// The account menu's status line colour: the warning colour for a refused session and for a
// failed exchange, the accent otherwise.
ImU32 status_color(std::string_view status);

// The account button's label: the first word of the user's name, or "Account".
std::string account_label(const model::Workspace& ws, std::string_view me);

// The browser client's address: the team server's when signed in, else the hub's public
// address, with exactly one "/" at the end.
std::string web_url(const hub::Hub& h);

// The pan that puts a page point (px, py) near the middle of a W × H window.
std::pair<float, float> pan_to(float w, float h, float px, float py, float zoom);

}  // namespace app::controls
