/*
 * Computes the pan and zoom through which a page is shown. fit and follow take a box from bounds
 * and scale it into the canvas less fixed margins, while zoom_or_scroll alters the current values
 * from input. They share the pan, zoom and follow state in App: input that moves the view resets
 * follow, after which the follow function returns at once.
 */
#include "canvas/view.h"

#include <algorithm>
#include <cmath>

namespace canvas {

std::optional<app::Rect> bounds(const std::vector<const model::Node*>& nodes) {
  // fmin and fmax keep the other value when one is NaN.
  float x0 = NAN, y0 = NAN, x1 = NAN, y1 = NAN;
  for (const model::Node* n : nodes) {
    x0 = std::fmin(x0, n->x);
    y0 = std::fmin(y0, n->y);
    x1 = std::fmax(x1, n->x + n->w);
    y1 = std::fmax(y1, n->y + n->h);
  }
  if (std::isnan(x0) || std::isnan(y0) || std::isnan(x1) || std::isnan(y1)) return std::nullopt;
  return app::Rect{x0, y0, x1, y1};
}

void fit(app::App& a, const model::File& file, float w, float h) {
  a.fit_pending = false;
  const auto box = bounds(file.roots_on(a.page.value_or("")));
  // Written as negated comparisons so that a NaN size also ends up here.
  if (!box || !(box->w() > 0.0f) || !(box->h() > 0.0f)) {
    a.pan = {60.0f, 60.0f};
    a.zoom = 1.0f;
    return;
  }
  // A box of 1200 × 600 on a canvas of 1000 × 800 gives min(880 / 1200, 660 / 600), about 0.73.
  const float z = std::clamp(std::min((w - 120.0f) / box->w(), (h - 140.0f) / box->h()), kMinZoom, 1.0f);
  const float cx = box->x0 + box->w() / 2.0f, cy = box->y0 + box->h() / 2.0f;
  a.zoom = z;
  a.pan = {w / 2.0f - z * cx, h / 2.0f - z * cy + 10.0f};
}

void zoom_or_scroll(app::App& a, float factor, ImVec2 scroll, ImVec2 q) {
  if (factor != 1.0f) {
    const float old = a.zoom;
    const float z = std::clamp(old * factor, kMinZoom, kMaxZoom);
    // (q - pan) / old is the page point under q, and the new pan puts it back at q. With pan 0,
    // zoom 1 to 2 and q = 100, pan becomes -100, and page point 100 is drawn at -100 + 200 = 100.
    // Using the clamped z keeps the view still at the zoom limits.
    a.pan = {q.x - z * (q.x - a.pan.first) / old, q.y - z * (q.y - a.pan.second) / old};
    a.zoom = z;
    a.follow.reset();
  } else if (scroll.x != 0.0f || scroll.y != 0.0f) {
    a.pan.first += scroll.x;
    a.pan.second += scroll.y;
    a.follow.reset();
  }
}

void follow(app::App& a, hub::Hub& h, const model::File& file, const ai::State& state, float w, float h_) {
  if (!a.follow) return;
  auto it = std::find_if(state.works.begin(), state.works.end(), [&](const ai::Work& x) { return x.id == *a.follow; });
  if (it == state.works.end()) {
    a.follow.reset();
    return;
  }
  std::string key = "[";
  for (size_t i = 0; i < it->nodes.size(); ++i) key += (i ? ",\"" : "\"") + it->nodes[i] + "\"";
  key += "]";
  if (key == a.follow_key) return;
  // Stored before the artboards are looked up, so when none is found the jump is not tried again
  // until the node list changes.
  a.follow_key = std::move(key);
  if (!it->pages.empty() && it->pages.front() != a.page.value_or("")) {
    a.page = it->pages.front();
    h.open_page = it->pages.front();
    h.selection.clear();
  }
  std::vector<const model::Node*> boards;
  for (const std::string& id : it->artboards)
    if (const model::Node* n = file.node(id)) boards.push_back(n);
  const auto box = bounds(boards);
  if (!box) return;
  const float z = std::clamp(std::min((w - 120.0f) / box->w(), (h_ - 160.0f) / box->h()), kMinZoom, 1.0f);
  a.zoom = z;
  a.pan = {(w - box->w() * z) / 2.0f - box->x0 * z, (h_ - box->h() * z) / 2.0f - box->y0 * z};
}

}  // namespace canvas
