#pragma once
// The AI agents at work right now in the files a person may see, grouped by agent, for the
// dashboard; and text painted at an anchored point, as the dashboard and the avatars use it.
#include <imgui.h>

#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "app/geometry.h"
#include "hub/hub.h"

namespace dashboard {

// One agent at work.
struct Live {
  std::string name;  // the agent's display name
  std::vector<std::pair<std::string, std::string>> files;  // (file id, file name), each once
  // (file id, file name, the presence's user id, "Editing …"), one per presence at work
  std::vector<std::tuple<std::string, std::string, std::string, std::string>> items;

  bool operator==(const Live&) const = default;
};

// The agents at work in files `user` may see, in the order they first appear in the presence
// list; agents with the same display name share one entry. Hub lock held.
std::vector<Live> live_agents(const hub::Hub& hub, const std::string& user);

// Where a painted text stands relative to its point, on each axis: 0 the start (left or
// top), 0.5 the middle, 1 the end.
struct Anchor {
  float x = 0.0f;
  float y = 0.0f;
};
inline constexpr Anchor kCenter{0.5f, 0.5f};
inline constexpr Anchor kLeftCenter{0.0f, 0.5f};

// Paints `text` in the interface's proportional family at `size` in `color`, placed at
// (x, y) by the anchor; the rectangle it covers.
app::Rect txt(ImDrawList* dl, Anchor anchor, std::string_view text, ImU32 color, float x, float y, float size);
// The same for one character.
app::Rect txt(ImDrawList* dl, Anchor anchor, char32_t ch, ImU32 color, float x, float y, float size);

}  // namespace dashboard
