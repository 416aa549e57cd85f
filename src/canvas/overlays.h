#pragma once
// What the canvas draws over the nodes: the artboards agents are changing and the pill that
// follows them, the hover and selection marks with the resize handles and the size badge,
// other people's pointers and selections, the comment pins, and the zoom and read-only
// badges. The geometry and texts come from the functions below, so that they can be checked
// without drawing.
#include <imgui.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ai/ai.h"
#include "app/app.h"
#include "app/geometry.h"
#include "canvas/paint.h"
#include "model/records.h"

namespace canvas {

// The overlays' colours for the appearance in use.
struct Colors {
  ImU32 strong, muted, bar, pill_border, zoom_border, size_text, size_fill, agent, read_only_border, halo;
};
Colors colors();
// A comment pin's colour by its author's kind.
ImU32 pin_color(model::AuthorKind kind);

// "73%": the zoom in per cent, rounded half away from zero.
std::string zoom_text(float zoom);
// "240 × 160": a size in page units rounded half away from zero.
std::string size_text(float w, float h);
// Why the canvas cannot be edited.
std::string_view read_only_text(bool previewing, bool commentable);

// One comment pin: its comment, number (1 for the file's first open comment), the pinned
// point on screen, colour, and whether it is the focused one.
struct Pin {
  std::string comment;
  int number = 0;
  ImVec2 at;
  ImU32 color = 0;
  bool focused = false;
};
// The pins of the page shown whose point lies inside `area`. Numbering counts every open
// comment of the file, on any page.
std::vector<Pin> pins(const app::App& a, const model::File& file, const app::Rect& area);
// The square a pin answers clicks in (28 × 28 around its head).
app::Rect pin_area(ImVec2 at);

// The four resize handles of a node's screen rectangle, top-left, top-right, bottom-right,
// bottom-left: (index, the 14 × 14 square around the corner).
std::vector<std::pair<int, app::Rect>> handles(const app::Rect& r);

// Another person in the open file: their name and colour, the smoothed page position of
// their pointer, and their selection.
struct Person {
  std::string name;
  ImU32 color = 0;
  std::optional<ImVec2> pointer;
  std::vector<std::string> selection;
};
struct People {
  std::vector<Person> list;
  bool moving = false;    // a pointer still moves by more than half a screen point
  bool pointers = false;  // at least one pointer is shown
};
// The people of the file (not agents, not this program's own presence) on the page shown,
// in presence order; moves each pointer 30 % of the way from its last smoothed position
// and forgets the pointers of people who are no longer there.
People track_people(app::App& a, const hub::Hub& h, const model::File& file);

// The follow pill's texts: the first agent's name and what it is editing.
struct Pill {
  std::string agent;  // presence id of the first work
  std::string name;
  std::string activity;
};
std::optional<Pill> follow_pill(const app::App& a, const model::File& file, const ai::State& state);
// The pill's rectangle on a canvas of `area` for texts of the given widths.
app::Rect pill_rect(const app::Rect& area, float name_width, float activity_width);

// Draws the overlays in their order (agents' artboards, follow pill, hover, selection with
// handles and size badge, people, pins) and returns the handle list; the pins go into
// `hits`. Asks for the repaints that moving pointers need. Hub lock held.
std::vector<std::pair<int, app::Rect>> draw_overlays(app::App& a, hub::Hub& h, const model::File& file,
                                                     const ai::State& state, const app::Rect& area, ImDrawList* dl,
                                                     Hits& hits);
// The zoom badge (a click fits the page) and, when the canvas is not editable, the
// read-only badge.
void draw_badges(app::App& a, const app::Rect& area, bool editable, bool commentable, ImDrawList* dl);

}  // namespace canvas
