#pragma once
// What the pointer does on the canvas: hit tests, the cursor shape, and the gestures of one
// frame (a drag starting, going on and ending, a click, a double click) that select, move,
// resize, create nodes, pan the view, draw a marquee and place comment drafts.
//
// The toolkit's input is read once per frame into a Pointer; everything after that works on
// the Pointer alone, so that a test can feed gestures without a window.
#include <imgui.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/app.h"
#include "app/geometry.h"
#include "canvas/paint.h"
#include "model/records.h"
#include "platform/platform.h"

namespace canvas {

// One frame of pointer input on the canvas, in screen points.
struct Pointer {
  std::optional<ImVec2> pos;    // the pointer, when its position is known
  bool hovered = false;         // the canvas area is under the pointer
  bool drag_started = false;    // a press on the canvas has moved far enough to be a drag
  bool dragging = false;        // the drag goes on in this frame (also its first frame)
  bool drag_stopped = false;    // its button went up
  std::optional<ImVec2> press;  // where the dragging button went down
  ImVec2 delta{0.0f, 0.0f};     // the pointer's movement in this frame
  bool clicked = false;         // primary press and release on the canvas without a drag
  bool double_clicked = false;  // that click ended a double click
  bool space = false;
  bool shift = false;
  bool middle = false;  // the middle button is down
};

// Reads this frame's pointer for the item just submitted (the canvas's interactive area);
// `pressed` is what the item answered (a button let go over it). Which drag is under way is
// kept in the toolkit's storage under the item's id.
Pointer read_pointer(bool pressed);

// What the gestures of one frame need besides the App, the hub and the pointer.
struct Scene {
  app::Rect area;  // the canvas
  const Hits& hits;
  const std::vector<std::pair<int, app::Rect>>& handles;
  bool editable = false;
  bool commentable = false;
};

// ---- hit tests (edges included) ----
// The artboard titles from the last to the first, then the node rectangles likewise.
std::optional<std::string> top_hit(const Hits& hits, ImVec2 p);
// The first handle, in index order, whose square holds the point.
std::optional<int> handle_at(const std::vector<std::pair<int, app::Rect>>& handles, ImVec2 p);
// The first pin whose square holds the point.
std::optional<std::string> pin_at(const Hits& hits, ImVec2 p);

// The node's geometry after dragging corner `handle` of `start` by (dx, dy): the opposite
// corner stays, the size never falls below 1 and never turns inside out, everything is rounded
// to whole units, and the node no longer fills or hugs.
model::Node resized(const model::Node& start, int handle, float dx, float dy);

// The nodes of `page` whose whole rectangle lies inside r (page units), hidden ones too,
// without those that have an ancestor among them; in the file's order.
std::vector<std::string> marquee_pick(const model::File& file, std::string_view page, const app::Rect& r);

// The pointer's shape over the canvas.
platform::Cursor cursor_for(const app::App& a, bool space);

// The gestures of one frame, in their order: drag start, drag update with the live edit, the
// preview of a creation or marquee, release, click, double click. Hub lock held.
void gestures(app::App& a, hub::Hub& h, const Scene& s, const Pointer& in, ImDrawList* dl);

void drag_start(app::App& a, hub::Hub& h, const Scene& s, const Pointer& in);
void drag_update(app::App& a, hub::Hub& h, const app::Rect& area, const Pointer& in);
// The nodes of a move or resize as the gesture shows them: the newest version of each node
// in `file` with the geometry that the gesture's own start state and pointer give; nodes
// that are gone are skipped. Empty for the other gestures.
std::vector<model::Node> shown_nodes(const app::Drag& drag, const model::File& file);
// Puts the shown nodes into `file` where they differ, and lays it out; true when any did.
bool hold(const app::Drag& drag, model::File& file);
void draw_preview(const app::App& a, const app::Rect& area, const Pointer& in, ImDrawList* dl);
void release(app::App& a, hub::Hub& h, const app::Rect& area, const Pointer& in);
void click(app::App& a, hub::Hub& h, const Scene& s, const Pointer& in);
void double_click(app::App& a, hub::Hub& h, const Scene& s, const Pointer& in);

// The comment draft of this frame (its marker and editor); nothing while its point is off the
// canvas. Hub lock held.
void comment_draft(app::App& a, hub::Hub& h, const app::Rect& area, ImDrawList* dl);

}  // namespace canvas
