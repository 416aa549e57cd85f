#pragma once
// The canvas's view and painting, shared by the canvas frame and its tests.
#include <imgui.h>

#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/app.h"
#include "app/geometry.h"

namespace app {

// The rectangles painted in one frame: nodes (parent before children) and artboard titles.
struct Hits {
  std::vector<std::pair<std::string, Rect>> nodes;
  std::vector<std::pair<std::string, Rect>> titles;
};

// The children of every node of a file, in the file's order, built once per frame so that
// painting a page costs what its nodes cost (File::children scans the whole file).
struct Children {
  std::unordered_map<std::string_view, std::vector<const model::Node*>> of;
  explicit Children(const model::File& file);
  const std::vector<const model::Node*>& operator()(std::string_view id) const;
};

// Fits the view to the roots of the page shown on a canvas of `area`'s size: at most 100 %,
// 60 points free left and right, 70 above and below, content 10 points down.
void fit_view(App& a, const model::File& file, const Rect& area);
// Zooms by `factor` (clamped to 0.05…8) keeping the page point under (qx, qy) — canvas
// coordinates — in place.
void zoom_about(App& a, float factor, float qx, float qy);
// Paints a node and its subtree. `path` holds the ids above it (a child already on it is
// skipped); `h` is the hub for the canvas (titles drawn), none for thumbnails.
void draw_tree(App& a, ImDrawList* dl, const Children& children, const model::Node& node, const Rect& clip,
               std::vector<std::string>& path, const hub::Hub* h, ImVec2 origin, float opacity, Hits& hits);

}  // namespace app
