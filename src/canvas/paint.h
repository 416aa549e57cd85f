#pragma once
// Painting a page's node tree in screen space: shadows, fills, outlines, corner radii,
// opacity, clipping to artboards, text at its real size (grey bars when it would be too
// small to read), image placeholders, and the artboards' titles with the marks of agents at
// work. Painting fills the frame's hit lists and never changes the workspace.
#include <imgui.h>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/app.h"
#include "app/geometry.h"
#include "app/tree.h"
#include "model/records.h"

namespace canvas {

// The rectangles of one frame, each (id, screen rectangle), in painting order. Hit tests
// scan a list from its end, so what was painted last wins.
struct Hits {
  std::vector<std::pair<std::string, app::Rect>> nodes;   // painted nodes, clipped
  std::vector<std::pair<std::string, app::Rect>> titles;  // artboard titles (canvas only)
  std::vector<std::pair<std::string, app::Rect>> pins;    // comment pins
};

// A view of its own for a painting without the canvas (a thumbnail): the zoom, and the pan
// from the origin given to draw_tree, in place of the App's.
struct OwnView {
  float zoom = 1.0f;
  float pan_x = 0.0f;
  float pan_y = 0.0f;
};

// What the pictures of a page's small groups depend on besides where each group stands on
// screen: the canvas names it, so that a group painted as a picture in an earlier frame at the
// same place is painted again from what was kept (the picture's key, place and the children's
// hits) without working out its pieces anew. A change of any of these forgets everything kept.
struct Kept {
  std::string file;
  uint64_t version = 0;
  uint64_t serial = 0;  // hub::Hub::serial
  std::string page;
  float zoom = 1.0f;
  float scale = 1.0f;
  bool dark = true;
  bool operator==(const Kept&) const = default;
};

// What stays the same for every node of one painting.
struct Painter {
  app::App& app;
  ImDrawList* dl;
  const app::Children& children;
  const hub::Hub* hub;  // the canvas's hub; none for thumbnails (no titles, no marks)
  float scale = 1.0f;   // pixels per point, for text drawn at its real pixel size
  Hits& hits;

  // Text is gathered on a layer of its own above the shapes, so that the glyphs of many
  // texts share one draw call instead of switching textures at every text; a shape that
  // would cover gathered text puts that text down first, so the result is painted in order.
  // Small rounded fills, and plain fills and grey bars painted while text is gathered, join
  // that layer drawn with the glyphs' texture.
  ImDrawListSplitter layers{};
  bool gathering = false;
  std::vector<app::Rect> gathered{};  // where gathered text may have ink
  app::Rect gathered_bounds{};        // and the box around all of it
  // The colours read last (text, colour), most recent first to be replaced.
  std::array<std::pair<std::string, ImU32>, 8> colors{};
  size_t next_color = 0;
  // Set for a thumbnail: its view instead of the canvas's (the hub is then none as well).
  std::optional<OwnView> view{};
  // Set by the canvas: pictures of groups are kept between frames under it.
  std::optional<Kept> kept{};
};

// Groups whose pictures were found again from what was kept, and groups worked out afresh
// (and kept), since the start.
struct KeptCounts {
  uint64_t found = 0;
  uint64_t made = 0;
};
KeptCounts kept_counts();

// Paints `node` and its subtree. `origin` is the screen position of the parent's top-left
// corner (for a root, the canvas's corner, to which the view's pan is added); `clip` the
// screen rectangle in force; `opacity` the inherited opacity. Hidden subtrees paint nothing;
// ids already on the path and levels past 200 are skipped.
void draw_tree(Painter& p, const model::Node& node, const app::Rect& clip, ImVec2 origin, float opacity);

// Of the page's roots (`corner` being the canvas's corner), the one painted as an opaque
// rectangle with square corners that hides the most of `area`, with its screen rectangle:
// the canvas's background need not be painted under it.
std::optional<app::Rect> opaque_root(const app::App& a, const std::vector<const model::Node*>& roots, ImVec2 corner,
                                     const app::Rect& area);

// Fills `area` with the canvas's `color`, but for `hole` (a rectangle an opaque root paints over
// whole).
void paint_background(ImDrawList* dl, const app::Rect& area, ImU32 color, const std::optional<app::Rect>& hole);

// The screen rectangle of a node of the page shown: none when it is missing or on another
// page.
std::optional<app::Rect> node_rect(const app::App& a, const model::File& file, std::string_view id, ImVec2 origin);

// ---- the pieces of painting a node, for its tests ----

// The corner radius on screen: half the shorter side for an ellipse, else the style's radius
// up to half the shorter side; times zoom, clamped to 0…255 and truncated.
float corner_radius(const model::Node& n, float zoom);

// The grey bars that stand for text of screen size `s` below 3 in rectangle `r`.
std::vector<app::Rect> grey_bars(const app::Rect& r, float s);

// A text node's lines as they are drawn at screen size s (3 or more): each line's text, its
// left edge and its top.
struct TextLine {
  std::string text;
  float x = 0.0f;
  float top = 0.0f;
  float width = 0.0f;
  size_t start = 0;  // where the line's text begins in the node's text, bytes
};
struct TextLayout {
  float size = 0.0f;         // s, points
  float line_height = 0.0f;  // 1.3 s
  float baseline = 0.0f;     // from a line's top to its baseline
  uint16_t weight = 400;
  std::vector<TextLine> lines;
};
TextLayout lay_out_text(const model::Node& n, const app::Rect& r, float zoom);

// An artboard title that fits `available` points: cut by two characters and "…" at a time
// while too wide and longer than two characters.
std::string fit_title(std::string_view name, float available, const std::function<float(std::string_view)>& width);

// The pulse of an agent's dot at `phase` (any real): 1 at 0.3 of the cycle, 0 beyond 0.3 either side.
float pulse(float phase);

}  // namespace canvas
