#pragma once
// What the home screen shows and allows, decided apart from drawing: the sidebar's rows and
// counts, the main area's title and subtitle and empty texts, the file menu's entries, the
// grid's columns, the thumbnail's scale and the summary text for an agent. Pure functions
// over the workspace and the dashboard's fields; the ImGui code lays out what they give.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/live.h"
#include "dashboard/list.h"
#include "model/records.h"

namespace dashboard {

// The dashboard's fields of the App that these decisions read.
struct Seen {
  std::string me;
  std::optional<std::string> preview;
  std::optional<std::string> team;
  std::optional<std::string> project;
  uint8_t nav = kRecent;
  // The member whose eyes the dashboard uses.
  const std::string& viewer() const { return preview ? *preview : me; }
};

// ---- the sidebar ----

// One section or project row.
struct NavRow {
  std::string icon;
  std::string label;
  std::string count;  // "" when nothing is shown
  std::string badge;  // an agent's name, or ""
  bool selected = false;
  std::string tooltip;
  std::string id;  // the project's id ("" for a section)
  bool operator==(const NavRow&) const = default;
};

struct Sidebar {
  std::string team_label;                                   // "No team" without one
  std::vector<std::pair<std::string, std::string>> teams;  // (id, name) the viewer belongs to
  bool has_team = false;                                    // false: "Create a team space to start."
  std::vector<NavRow> sections;                             // Recent, Shared with me, Archive
  std::vector<NavRow> projects;
  bool can_add_project = false;  // the "+" of the projects header
  bool can_invite = false;       // "+ Invite members"
};

Sidebar sidebar(const model::Workspace& ws, const Seen& s, const std::vector<Live>& live);

// ---- the main area ----

// Who may create files in the team on show: Owner or Editor there, not previewing.
bool can_create(const model::Workspace& ws, const Seen& s);
// The project selected, when it exists and the viewer may see it.
const model::Project* selected_project(const model::Workspace& ws, const Seen& s);
// "{n} file" or "{n} files".
std::string count_of(size_t n, std::string_view noun);

struct Heading {
  std::string title;
  std::string subtitle;
  bool operator==(const Heading&) const = default;
};
// The title and subtitle; `count` is the list's count before the kind filter.
Heading heading(const model::Workspace& ws, const Seen& s, size_t count);

// The header's row in a main area `width` wide whose title and subtitle want `text` points:
// the search box's width (240, down to 160 when the texts need the room) and the room left of
// it for the texts, which are shortened to it.
struct Header {
  float search = 240.0f;
  float text_room = 0.0f;
  bool operator==(const Header&) const = default;
};
Header header(float width, float text);

// The text shown for an empty list.
std::string empty_text(const Seen& s, std::string_view search, uint8_t filter, bool project_selected);

// The dashboard summary for an agent: the first line, then two lines per file of the first 30.
std::string summary(const model::Workspace& ws, const Seen& s, const std::vector<const model::File*>& files);

// ---- the file menu ----

enum class Action : uint8_t { Open, Rename, ToggleKind, ToggleArchive, Copy, Delete };
struct Entry {
  Action action;
  std::string label;
  bool operator==(const Entry&) const = default;
};
// The entries of a file's menu, in order, for what the viewer may do.
std::vector<Entry> menu_entries(const model::Workspace& ws, const Seen& s, const model::File& file);

// ---- cards, rows and thumbnails ----

struct Grid {
  int columns = 1;
  float card = 0.0f;  // card width
  bool operator==(const Grid&) const = default;
};
// The grid in an area `width` wide.
Grid grid(float width);

// Where a thumbnail puts the design: zoom and pan in the canvas's terms, from the rectangle's
// top-left corner.
struct ThumbView {
  float zoom = 1.0f;
  float pan_x = 0.0f;
  float pan_y = 0.0f;
  bool operator==(const ThumbView&) const = default;
};
// The view of the file's first page in a w × h rectangle less `inset`; none when there is
// nothing to draw: no content page, no roots, roots spanning no area, or a rectangle no larger
// than its inset.
std::optional<ThumbView> thumb_view(const model::File& file, float w, float h, float inset);

// `text` shortened with "…" until `width(text)` fits `max`.
std::string fit(std::string_view text, float max, const std::function<float(std::string_view)>& width);

}  // namespace dashboard
