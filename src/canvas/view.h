#pragma once
// The canvas's view of a page: a page point p is drawn at the canvas's top-left corner +
// App.pan + p × App.zoom. Every painting, hit test and gesture uses this one transform.
// Fitting, zooming about the pointer, scrolling and following an agent change it.
#include <imgui.h>

#include <optional>
#include <vector>

#include "ai/ai.h"
#include "app/app.h"
#include "app/geometry.h"
#include "model/records.h"

namespace canvas {

inline constexpr float kMinZoom = 0.05f;
inline constexpr float kMaxZoom = 8.0f;

// The screen point of page point (x, y) on a canvas whose top-left corner is `origin`.
inline ImVec2 to_screen(const app::App& a, ImVec2 origin, float x, float y) {
  return ImVec2(origin.x + a.pan.first + x * a.zoom, origin.y + a.pan.second + y * a.zoom);
}
// The page point under screen point `s`.
inline ImVec2 to_page(const app::App& a, ImVec2 origin, ImVec2 s) {
  return ImVec2((s.x - origin.x - a.pan.first) / a.zoom, (s.y - origin.y - a.pan.second) / a.zoom);
}

// The smallest box around the nodes' own x, y, w, h (page units); a NaN value takes no part.
// None for no nodes, or when nothing but NaN was seen.
std::optional<app::Rect> bounds(const std::vector<const model::Node*>& nodes);

// Fits the view to the roots of the page shown (hidden ones too) on a canvas of `w` × `h`:
// at most 100 %, at least 5 %, 60 points free left and right and 70 above and below, the
// content 10 points down; pan (60, 60) and zoom 1 when there is nothing of positive size.
// Clears App.fit_pending.
void fit(app::App& a, const model::File& file, float w, float h);

// One frame's zoom and scroll input with the pointer at `q` (canvas coordinates): a zoom
// factor other than exactly 1 zooms about q (clamped to 5 %…800 %, the page point under q
// stays there); otherwise a scroll delta other than (0, 0) pans. Either stops following.
void zoom_or_scroll(app::App& a, float factor, ImVec2 scroll, ImVec2 q);

// Follows App.follow's agent: when its node list changed since the last jump, shows its
// first page (emptying the selection) and fits its artboards on a canvas of `w` × `h`.
// Stops following when the agent's work is gone. Hub lock held.
void follow(app::App& a, hub::Hub& h, const model::File& file, const ai::State& state, float w, float h_);

}  // namespace canvas
