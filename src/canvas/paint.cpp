#include "canvas/paint.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>

#include "app/paint.h"
#include "canvas/glyphs.h"
#include "fonts.h"
#include "theme/theme.h"
#include "util/text.h"

namespace canvas {
namespace {

ImVec2 v(float x, float y) { return ImVec2(x, y); }

constexpr ImU32 kAgent = theme::rgb(0x4c8dff);

// A colour as the theme reads it, remembered for the painting: a page repeats a few colours
// thousands of times.
ImU32 color(Painter& p, const std::string& text) {
  for (const auto& [t, c] : p.colors)
    if (t == text) return c;
  const ImU32 c = theme::color(text);
  p.colors[p.next_color++ % p.colors.size()] = {text, c};
  return c;
}

bool overlaps(const app::Rect& a, const app::Rect& b) {
  return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

// At most this many pieces of ink are gathered before they are put down.
constexpr size_t kGathered = 1024;

// Puts gathered text down: the text layer joins the shapes.
void put_down(Painter& p) {
  if (!p.gathering) return;
  p.layers.Merge(p.dl);
  p.gathering = false;
  p.gathered.clear();
  p.gathered_bounds = app::Rect{};
}

// Before a shape at `r`: gathered text it would cover goes down first.
void before_shape(Painter& p, const app::Rect& r) {
  if (!p.gathering || !overlaps(p.gathered_bounds, r)) return;
  for (const app::Rect& t : p.gathered)
    if (overlaps(t, r)) {
      put_down(p);
      return;
    }
}

// Paints with `draw` on the gathered layer, above the shapes; `ink` is where it may leave
// ink. `draw` tells whether it drew anything.
template <class Draw>
bool gather(Painter& p, const app::Rect& ink, Draw draw) {
  if (!p.gathering) {
    p.layers.Split(p.dl, 2);
    p.gathering = true;
  }
  p.layers.SetCurrentChannel(p.dl, 1);
  const bool drawn = draw();
  p.layers.SetCurrentChannel(p.dl, 0);
  if (!drawn) return false;
  p.gathered_bounds = p.gathered.empty() ? ink
                                          : app::Rect{std::min(p.gathered_bounds.x0, ink.x0), std::min(p.gathered_bounds.y0, ink.y0),
                                                      std::max(p.gathered_bounds.x1, ink.x1), std::max(p.gathered_bounds.y1, ink.y1)};
  p.gathered.push_back(ink);
  if (p.gathered.size() >= kGathered) put_down(p);
  return true;
}

// A fill with rounded corners a few pixels large: one quad of the glyph textures, gathered
// like text, instead of a polygon of dozens of triangles. The corners are the toolkit's: its
// radius is at most half a side less a point. False when it is not drawn that way.
bool small_rounded_fill(Painter& p, const app::Rect& r, float radius, ImU32 color) {
  const float rounded = std::min({radius, r.w() * 0.5f - 1.0f, r.h() * 0.5f - 1.0f});
  if (!(rounded >= 0.5f) || r.w() * p.scale > Glyphs::kMaxShapePixels || r.h() * p.scale > Glyphs::kMaxShapePixels)
    return false;
  const app::Rect ink{r.x0 - 1.0f, r.y0 - 1.0f, r.x1 + 1.0f, r.y1 + 1.0f};
  return gather(p, ink, [&] { return glyphs().draw_rounded(p.dl, r.x0, r.y0, r.x1, r.y1, rounded, p.scale, color); });
}

// While ink is gathered, a fill the toolkit would draw as a plain rectangle (no corner of
// half a point or more once it has fitted the radius into the box) joins it, drawn with the
// glyphs' texture: the same pixels, with no change of texture and no putting down.
bool solid_on_top(Painter& p, const app::Rect& r, float radius, ImU32 color) {
  if (!p.gathering || std::min({radius, r.w() * 0.5f - 1.0f, r.h() * 0.5f - 1.0f}) >= 0.5f) return false;
  return gather(p, r, [&] { return glyphs().draw_solid(p.dl, r.x0, r.y0, r.x1, r.y1, color); });
}

bool selected(const hub::Hub& h, std::string_view id) {
  return std::find(h.selection.begin(), h.selection.end(), id) != h.selection.end();
}

// The title of a root and, when an agent works on it, the agent's dots and name.
void title(Painter& p, const model::Node& node, const app::Rect& r) {
  const app::App& a = p.app;
  auto agent = a.agent_artboards.find(node.id);
  const bool working = agent != a.agent_artboards.end();
  const float w = r.w();
  float available = w;
  if (working) available -= w > 300.0f ? 190.0f : 60.0f;
  available = std::max(available, 30.0f);
  const ImU32 ink = working            ? kAgent
                    : selected(*p.hub, node.id) ? theme::pick(theme::rgb(0x1c1e1d), theme::rgb(0xe6e8e7))
                                                : theme::pick(theme::rgb(0x6b716e), theme::rgb(0x8a908d));
  const std::string text = fit_title(node.name, available, [](std::string_view t) { return app::text_size(12.0f, t).x; });
  const ImVec2 ts = app::text_size(12.0f, text);
  const float top = r.y0 - 6.0f - ts.y;
  app::text_at(p.dl, v(r.x0, top), 12.0f, ink, text);
  p.hits.titles.push_back({node.id, app::Rect{r.x0, top, r.x0 + ts.x, top + ts.y}});
  if (!working) return;
  const float cy = top + ts.y * 0.5f;
  const bool wide = w > 300.0f;
  const int dots = wide ? 8 : 4;
  const float first = r.x1 - (wide ? 53.0f : 25.0f) + 2.0f;
  const float t = static_cast<float>(a.time / 1.2);
  for (int i = 0; i < dots; ++i) {
    const float k = pulse(t - 0.125f * static_cast<float>(i));
    p.dl->AddCircleFilled(v(first + 7.0f * static_cast<float>(i), cy), 1.7f + 0.6f * k, theme::fade(kAgent, 0.25f + 0.75f * k));
  }
  if (wide) {
    const ImVec2 ns = app::text_size(11.0f, agent->second);
    app::text_at(p.dl, v(r.x1 - 63.0f - ns.x, cy - ns.y * 0.5f), 11.0f, kAgent, agent->second);
  }
}

void paint_text(Painter& p, const model::Node& n, const app::Rect& r, float zoom, float opacity) {
  const float s = n.style.font_size * zoom;
  const ImU32 ink = theme::fade(color(p, n.style.color), opacity);
  if (!(s >= 3.0f)) {
    const ImU32 bar = theme::fade(ink, 0.5f);
    const auto bars = grey_bars(r, s);
    app::Rect ink_box = r;
    for (const app::Rect& b : bars) ink_box = app::Rect{ink_box.x0, std::min(ink_box.y0, b.y0), ink_box.x1, std::max(ink_box.y1, b.y1)};
    // As one quad when the bars are small; else bar by bar.
    if (gather(p, ink_box, [&] { return glyphs().draw_bars(p.dl, bars, p.scale, bar); })) return;
    if (!p.gathering || !gather(p, ink_box, [&] {
          for (const app::Rect& b : bars)
            if (!glyphs().draw_solid(p.dl, b.x0, b.y0, b.x1, b.y1, bar)) return false;
          return true;
        })) {
      before_shape(p, r);
      for (const app::Rect& b : bars) p.dl->AddRectFilled(v(b.x0, b.y0), v(b.x1, b.y1), bar);
    }
    return;
  }
  const TextLayout t = lay_out_text(n, r, zoom);
  if (t.lines.empty()) return;
  // The text's ink: its lines, which may reach past the box (a long word), a pixel of
  // anti-aliasing around them.
  app::Rect ink_box{r.x0, r.y0, r.x1, r.y0 + t.line_height * static_cast<float>(t.lines.size())};
  for (const TextLine& line : t.lines) {
    ink_box.x0 = std::min(ink_box.x0, line.x);
    ink_box.x1 = std::max(ink_box.x1, line.x + line.width);
  }
  ink_box = app::Rect{ink_box.x0 - 1.0f, ink_box.y0 - 1.0f, ink_box.x1 + 1.0f, std::max(ink_box.y1, r.y1) + 1.0f};
  gather(p, ink_box, [&] {
    for (const TextLine& line : t.lines)
      glyphs().draw(p.dl, line.text, t.weight, t.size, p.scale, line.x, line.top + t.baseline, ink);
    return true;
  });
}

void paint_image(Painter& p, const model::Node& n, const app::Rect& r, float zoom, float radius, float opacity) {
  const ImU32 fill = n.style.fill ? theme::color(*n.style.fill) : theme::rgb(0xe4e4e7);
  p.dl->AddRectFilled(v(r.x0, r.y0), v(r.x1, r.y1), theme::fade(fill, opacity), radius);
  const ImU32 line = theme::fade(theme::rgb(0xc4c4c8), opacity);
  p.dl->AddLine(v(r.x0, r.y0), v(r.x1, r.y1), line);
  p.dl->AddLine(v(r.x0, r.y1), v(r.x1, r.y0), line);
  if (r.h() > 11.0f * std::max(zoom, 0.6f) && !n.text.empty()) {
    const float size = std::max(11.0f * zoom, 8.0f);
    const ImVec2 ts = app::text_size(size, n.text);
    const ImU32 muted = theme::fade(theme::pick(theme::rgb(0x6b716e), theme::rgb(0x8a908d)), opacity);
    app::text_at(p.dl, v((r.x0 + r.x1 - ts.x) * 0.5f, (r.y0 + r.y1 - ts.y) * 0.5f), size, muted, n.text);
  }
}

// Whether the body of `n` is painted as an opaque rectangle with square corners over the
// whole of `r`, hiding everything painted before it there.
bool opaque_body(const model::Node& n, const app::Rect& r, float radius, float opacity) {
  if (radius > 0.0f || opacity < 1.0f || !(r.x1 > r.x0) || !(r.y1 > r.y0)) return false;
  switch (n.kind) {
    case model::NodeKind::Artboard:
    case model::NodeKind::Frame:
    case model::NodeKind::Rect:
      return n.style.fill && (theme::color(*n.style.fill) >> IM_COL32_A_SHIFT & 0xff) == 0xff;
    case model::NodeKind::Image:
      return !n.style.fill || (theme::color(*n.style.fill) >> IM_COL32_A_SHIFT & 0xff) == 0xff;
    default:
      return false;
  }
}

// Where the children of a node with an opaque square body (`r` on screen, its children
// clipped to `inner`) hide it at once: the middles of opaque rectangles, rounded or not, at
// least a pixel inside their corners' and edges' shading and inside the clip. The node's fill
// need not be painted there.
// The zoom of the painting: the thumbnail's own, else the canvas's.
float zoom_of(const Painter& p) { return p.view ? p.view->zoom : p.app.zoom; }

std::vector<app::Rect> hidden_by_children(Painter& p, const model::Node& node, const app::Rect& r, float radius, float opacity,
                                          const app::Rect& inner, const std::vector<std::string_view>& path) {
  // Holes smaller than this (pixels) spare too little to be worth their pieces.
  constexpr float kSmallest = 8.0f;
  constexpr size_t kMostHoles = 256;
  std::vector<app::Rect> holes;
  // A hole stays a pixel inside the body: a small body (a cell among thousands) has none, and
  // its children are not looked up.
  if (path.size() + 1 > static_cast<size_t>(app::kMaxTreeDepth) || r.w() < kSmallest + 2.0f || r.h() < kSmallest + 2.0f ||
      !opaque_body(node, r, radius, opacity))
    return holes;
  const app::Rect within = app::Rect{inner.x0 + 1.0f, inner.y0 + 1.0f, inner.x1 - 1.0f, inner.y1 - 1.0f}.intersect(r);
  const float z = zoom_of(p);
  for (const model::Node* kid : p.children(node.id)) {
    const model::Node& k = *kid;
    if (!k.visible || !k.style.fill || k.style.opacity < 1.0f || k.id == node.id ||
        std::find(path.begin(), path.end(), k.id) != path.end())
      continue;
    if (k.kind != model::NodeKind::Artboard && k.kind != model::NodeKind::Frame && k.kind != model::NodeKind::Rect) continue;
    if ((theme::color(*k.style.fill) >> IM_COL32_A_SHIFT & 0xff) != 0xff) continue;
    // The same arithmetic as the walk's.
    const float x0 = r.x0 + k.x * z, y0 = r.y0 + k.y * z;
    const float in = corner_radius(k, z) + 1.0f;
    const app::Rect hole = app::Rect{x0 + in, y0 + in, x0 + k.w * z - in, y0 + k.h * z - in}.intersect(within);
    if (hole.w() < kSmallest || hole.h() < kSmallest) continue;
    holes.push_back(hole);
    if (holes.size() == kMostHoles) break;
  }
  return holes;
}

// `r` but for `holes`, in rectangles whose edges are the holes' own: bands between the holes'
// top and bottom edges, each cut at the holes across it, alike bands joined.
std::vector<app::Rect> pieces_around(const app::Rect& r, const std::vector<app::Rect>& holes) {
  std::vector<float> ys{r.y0, r.y1};
  for (const app::Rect& h : holes) ys.insert(ys.end(), {h.y0, h.y1});
  std::sort(ys.begin(), ys.end());
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
  std::vector<app::Rect> out;
  std::vector<std::pair<float, float>> spans, last;
  size_t last_from = 0;  // where the last band's pieces start in `out`
  for (size_t i = 0; i + 1 < ys.size(); ++i) {
    const float y0 = ys[i], y1 = ys[i + 1];
    std::vector<std::pair<float, float>> cut;
    for (const app::Rect& h : holes)
      if (h.y0 <= y0 && h.y1 >= y1) cut.emplace_back(h.x0, h.x1);
    std::sort(cut.begin(), cut.end());
    spans.clear();
    float x = r.x0;
    for (const auto& [a, b] : cut) {
      if (a > x) spans.emplace_back(x, a);
      x = std::max(x, b);
    }
    if (r.x1 > x) spans.emplace_back(x, r.x1);
    if (i > 0 && spans == last) {
      for (size_t k = last_from; k < out.size(); ++k) out[k].y1 = y1;
      continue;
    }
    last_from = out.size();
    for (const auto& [a, b] : spans) out.push_back(app::Rect{a, y0, b, y1});
    last = spans;
  }
  return out;
}

// A root's shadow: half a point wider than it on each side and a point and a half lower. Under
// an opaque body only the strips that stay visible are filled: the same pixels as the whole
// rectangle, without shading a page-sized area the body paints over at once.
void shadow(Painter& p, const model::Node& n, const app::Rect& r, const app::Rect& clip, float radius, float opacity) {
  constexpr ImU32 kShadow = IM_COL32(0, 0, 0, 18);
  if (!overlaps(r, clip) || !opaque_body(n, r, radius, opacity)) {
    p.dl->AddRectFilled(v(r.x0 - 0.5f, r.y0 + 0.5f), v(r.x1 + 0.5f, r.y1 + 1.5f), kShadow);
    return;
  }
  p.dl->AddRectFilled(v(r.x0 - 0.5f, r.y0 + 0.5f), v(r.x0, r.y1 + 1.5f), kShadow);
  p.dl->AddRectFilled(v(r.x1, r.y0 + 0.5f), v(r.x1 + 0.5f, r.y1 + 1.5f), kShadow);
  p.dl->AddRectFilled(v(r.x0, r.y1), v(r.x1, r.y1 + 1.5f), kShadow);
}

// Sets `clip` (within the clip in force) unless that is the clip in force already; true when
// it was set, to be popped.
bool push_clip(Painter& p, const app::Rect& clip) {
  const ImVec2 lo = p.dl->GetClipRectMin(), hi = p.dl->GetClipRectMax();
  const ImVec2 nlo(std::max(clip.x0, lo.x), std::max(clip.y0, lo.y));
  const ImVec2 nhi(std::max(std::min(clip.x1, hi.x), nlo.x), std::max(std::min(clip.y1, hi.y), nlo.y));
  if (nlo.x == lo.x && nlo.y == lo.y && nhi.x == hi.x && nhi.y == hi.y) return false;
  p.dl->PushClipRect(v(clip.x0, clip.y0), v(clip.x1, clip.y1), true);
  return true;
}

// One shape of a group painted as a picture, in whole pixels of the picture: a solid
// rectangle [x0, x1) × [y0, y1), or a rounded fill's coverage bitmap placed at (x0, y0).
struct Piece {
  long x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  ImU32 color = 0;
  int rounded = -1;  // the coverage's index in the group's list, or -1 for a solid rectangle
};

// A group painted as a picture, as it was last painted under the store's Kept: where it stood
// (its rectangle, its clip and opacity, compared bit for bit), the picture drawn and where, and
// its children's hits.
struct KeptPicture {
  app::Rect r, clip;
  float opacity = 1.0f;
  uint64_t key = 0;
  uint32_t width = 0, rows = 0;
  long left = 0, top = 0;
  app::Rect ink;
  std::vector<std::pair<std::string, app::Rect>> hits;
};
struct KeptPictures {
  Kept kept;
  std::unordered_map<std::string, KeptPicture> groups;
  KeptCounts counts;
};
KeptPictures& kept_pictures() {
  static KeptPictures store;
  return store;
}

bool same(const app::Rect& a, const app::Rect& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// The kept picture of `node`'s group at `r` within `clip` at `opacity`, when the painting keeps
// pictures and nothing it depends on has changed; none otherwise. The text edited in place is
// painted by its editor, so nothing is found or kept while there is one.
KeptPicture* kept_picture(Painter& p, const model::Node& node, const app::Rect& r, const app::Rect& clip, float opacity) {
  if (!p.kept || p.app.inline_text) return nullptr;
  KeptPictures& store = kept_pictures();
  auto it = store.groups.find(node.id);
  if (it == store.groups.end()) return nullptr;
  KeptPicture& k = it->second;
  if (!same(k.r, r) || !same(k.clip, clip) || std::memcmp(&k.opacity, &opacity, sizeof opacity) != 0) return nullptr;
  return &k;
}

// The children of `node` (on screen at `r`, clipped to `clip`) painted as one picture when
// they are all small leaves drawn with whole-pixel rules: solid rectangles, small rounded
// fills, and the grey bars of text too small to read. Their pixels are blended once into a
// picture that is stored and drawn as one quad, instead of a quad per child each frame; the
// pixels are those the children would paint one by one. The children's hits are recorded.
// False, with nothing painted, when any child is painted another way (or the group is too
// large, or partly clipped).
bool as_picture(Painter& p, const model::Node& node, const std::vector<const model::Node*>& kids, const app::Rect& r,
                const app::Rect& clip, float opacity, const std::vector<std::string_view>& path) {
  constexpr size_t kFewest = 8;  // fewer children gain too little
  const float scale = p.scale;
  if (kids.size() < kFewest || path.size() > static_cast<size_t>(app::kMaxTreeDepth) || !(scale > 0.0f) || !(r.w() * scale <= Glyphs::kMaxPicturePixels - 2) ||
      !(r.h() * scale <= Glyphs::kMaxPicturePixels - 2))
    return false;
  const app::App& a = p.app;
  const float z = zoom_of(p);
  // The picture: the whole pixels under `r`. Every piece must stay inside the clip's whole pixels.
  const long left = static_cast<long>(std::floor(r.x0 * scale)), top = static_cast<long>(std::floor(r.y0 * scale));
  const long right = static_cast<long>(std::ceil(r.x1 * scale)), bottom = static_cast<long>(std::ceil(r.y1 * scale));
  const long cx0 = std::max(left, static_cast<long>(std::ceil(clip.x0 * scale))), cy0 = std::max(top, static_cast<long>(std::ceil(clip.y0 * scale)));
  const long cx1 = std::min(right, static_cast<long>(std::floor(clip.x1 * scale))), cy1 = std::min(bottom, static_cast<long>(std::floor(clip.y1 * scale)));
  if (cx1 <= cx0 || cy1 <= cy0) return false;
  if (KeptPicture* k = kept_picture(p, node, r, clip, opacity)) {
    if (gather(p, k->ink, [&] { return glyphs().draw_picture(p.dl, k->key, k->width, k->rows, k->left, k->top, scale, {}); })) {
      p.hits.nodes.insert(p.hits.nodes.end(), k->hits.begin(), k->hits.end());
      ++kept_pictures().counts.found;
      return true;
    }
  }
  thread_local std::vector<Piece> pieces;
  thread_local std::vector<Glyphs::Coverage> coverages;
  pieces.clear();
  size_t used = 0;  // coverages filled
  const auto inside = [&](long x0, long y0, long x1, long y1) {
    return x1 <= x0 || y1 <= y0 || (x0 >= cx0 && y0 >= cy0 && x1 <= cx1 && y1 <= cy1);
  };
  const auto solid = [&](const app::Rect& b, ImU32 color) {
    const auto [x0, x1] = Glyphs::covered(b.x0 * scale, b.x1 * scale, true);
    const auto [y0, y1] = Glyphs::covered(b.y0 * scale, b.y1 * scale, false);
    if (!inside(x0, y0, x1, y1)) return false;
    if (x1 > x0 && y1 > y0) pieces.push_back(Piece{x0 - left, y0 - top, x1 - left, y1 - top, color, -1});
    return true;
  };
  for (const model::Node* kid : kids) {
    const model::Node& k = *kid;
    if (!k.visible) continue;
    if (k.id == node.id || std::find(path.begin(), path.end(), k.id) != path.end() || !p.children(k.id).empty() ||
        (k.style.stroke_width > 0.0f && k.style.stroke))
      return false;
    const float eff = opacity * std::clamp(k.style.opacity, 0.0f, 1.0f);
    const float x0 = r.x0 + k.x * z, y0 = r.y0 + k.y * z;
    const app::Rect kr{x0, y0, x0 + k.w * z, y0 + k.h * z};
    switch (k.kind) {
      case model::NodeKind::Artboard:
      case model::NodeKind::Frame:
      case model::NodeKind::Rect:
      case model::NodeKind::Ellipse: {
        if (!k.style.fill || !overlaps(kr, clip)) break;
        const ImU32 fill = theme::fade(color(p, *k.style.fill), eff);
        const float radius = corner_radius(k, z);
        if (radius == 0.0f) {
          if (!solid(kr, fill)) return false;
          break;
        }
        const float rounded = std::min({radius, kr.w() * 0.5f - 1.0f, kr.h() * 0.5f - 1.0f});
        if (!(rounded >= 0.5f)) return false;
        if (coverages.size() <= used) coverages.resize(used + 1);
        Glyphs::Coverage& c = coverages[used];
        if (!Glyphs::rounded_coverage(kr.x0, kr.y0, kr.x1, kr.y1, rounded, scale, c)) return false;
        if (!inside(c.left, c.top, c.left + static_cast<long>(c.width), c.top + static_cast<long>(c.rows))) return false;
        pieces.push_back(Piece{c.left - left, c.top - top, c.left - left + static_cast<long>(c.width),
                               c.top - top + static_cast<long>(c.rows), fill, static_cast<int>(used)});
        ++used;
        break;
      }
      case model::NodeKind::Text: {
        if (p.hub && a.inline_text && a.inline_text->node == k.id && p.hub->open_file == a.inline_text->file) return false;
        const float size = k.style.font_size * z;
        if (size >= 3.0f) return false;
        if (!overlaps(kr, clip)) break;
        const ImU32 bar = theme::fade(theme::fade(color(p, k.style.color), eff), 0.5f);
        for (const app::Rect& b : grey_bars(kr, size))
          if (!solid(b, bar)) return false;
        break;
      }
      case model::NodeKind::Image:
        return false;
    }
  }
  // The picture shrinks to the pixels its pieces reach, so that no clear margin is shaded.
  if (pieces.empty()) return false;
  long bx0 = pieces.front().x0, by0 = pieces.front().y0, bx1 = pieces.front().x1, by1 = pieces.front().y1;
  for (const Piece& q : pieces) bx0 = std::min(bx0, q.x0), by0 = std::min(by0, q.y0), bx1 = std::max(bx1, q.x1), by1 = std::max(by1, q.y1);
  for (Piece& q : pieces) q.x0 -= bx0, q.x1 -= bx0, q.y0 -= by0, q.y1 -= by0;
  const long pleft = left + bx0, ptop = top + by0;
  // The picture's key: its place within the first pixel does not matter, only the pieces,
  // their colours and where the rounded ones lie within their pixels.
  std::string key;
  key.reserve(pieces.size() * sizeof(Piece));
  for (const Piece& q : pieces) {
    key.append(reinterpret_cast<const char*>(&q.x0), sizeof q.x0 * 4);
    key.append(reinterpret_cast<const char*>(&q.color), sizeof q.color);
    if (q.rounded >= 0) {
      const auto& place = coverages[static_cast<size_t>(q.rounded)].place;
      key.append(reinterpret_cast<const char*>(place.data()), sizeof place);
    }
  }
  const auto width = static_cast<uint32_t>(bx1 - bx0), rows = static_cast<uint32_t>(by1 - by0);
  const app::Rect ink{static_cast<float>(pleft) / scale, static_cast<float>(ptop) / scale,
                      static_cast<float>(pleft + bx1 - bx0) / scale, static_cast<float>(ptop + by1 - by0) / scale};
  const uint64_t hashed = std::hash<std::string_view>{}(key);
  const bool drawn = gather(p, ink, [&] {
    return glyphs().draw_picture(p.dl, hashed, width, rows, pleft, ptop, scale,
                                 [&](std::vector<uint8_t>& rgba) {
      // Blended in order with premultiplied colours, as the pieces would be blended onto the
      // screen one by one; stored with plain colours.
      std::vector<float> acc(size_t{width} * rows * 4, 0.0f);
      for (size_t i = 0; i < used; ++i) Glyphs::fill_coverage(coverages[i]);
      for (const Piece& q : pieces) {
        const float cr = static_cast<float>(q.color >> IM_COL32_R_SHIFT & 0xff) / 255.0f;
        const float cg = static_cast<float>(q.color >> IM_COL32_G_SHIFT & 0xff) / 255.0f;
        const float cb = static_cast<float>(q.color >> IM_COL32_B_SHIFT & 0xff) / 255.0f;
        const float ca = static_cast<float>(q.color >> IM_COL32_A_SHIFT & 0xff) / 255.0f;
        for (long y = std::max(q.y0, 0L); y < std::min(q.y1, static_cast<long>(rows)); ++y)
          for (long x = std::max(q.x0, 0L); x < std::min(q.x1, static_cast<long>(width)); ++x) {
            float cov = 1.0f;
            if (q.rounded >= 0) {
              const Glyphs::Coverage& c = coverages[static_cast<size_t>(q.rounded)];
              cov = static_cast<float>(c.alpha[static_cast<size_t>(y - q.y0) * c.width + static_cast<size_t>(x - q.x0)]) / 255.0f;
            }
            const float sa = ca * cov;
            if (sa <= 0.0f) continue;
            float* d = &acc[(static_cast<size_t>(y) * width + static_cast<size_t>(x)) * 4];
            d[0] = cr * sa + d[0] * (1.0f - sa);
            d[1] = cg * sa + d[1] * (1.0f - sa);
            d[2] = cb * sa + d[2] * (1.0f - sa);
            d[3] = sa + d[3] * (1.0f - sa);
          }
      }
      for (size_t i = 0; i < size_t{width} * rows; ++i) {
        const float al = acc[i * 4 + 3];
        if (!(al > 0.0f)) continue;
        for (int ch = 0; ch < 3; ++ch)
          rgba[i * 4 + static_cast<size_t>(ch)] = static_cast<uint8_t>(std::lround(std::clamp(acc[i * 4 + static_cast<size_t>(ch)] / al, 0.0f, 1.0f) * 255.0f));
        rgba[i * 4 + 3] = static_cast<uint8_t>(std::lround(std::clamp(al, 0.0f, 1.0f) * 255.0f));
      }
    });
  });
  if (!drawn) return false;
  const size_t first_hit = p.hits.nodes.size();
  for (const model::Node* kid : kids) {
    const model::Node& k = *kid;
    if (!k.visible) continue;
    const float x0 = r.x0 + k.x * z, y0 = r.y0 + k.y * z;
    p.hits.nodes.push_back({k.id, app::Rect{x0, y0, x0 + k.w * z, y0 + k.h * z}.intersect(clip)});
  }
  if (p.kept && !a.inline_text) {
    KeptPictures& store = kept_pictures();
    KeptPicture& k = store.groups[node.id];
    k.r = r;
    k.clip = clip;
    k.opacity = opacity;
    k.key = hashed;
    k.width = width;
    k.rows = rows;
    k.left = pleft;
    k.top = ptop;
    k.ink = ink;
    k.hits.assign(p.hits.nodes.begin() + static_cast<ptrdiff_t>(first_hit), p.hits.nodes.end());
    ++store.counts.made;
  }
  return true;
}

void walk(Painter& p, const model::Node& node, const app::Rect& clip, ImVec2 origin, float opacity,
          std::vector<std::string_view>& path) {
  if (!node.visible || path.size() > static_cast<size_t>(app::kMaxTreeDepth)) return;
  if (std::find(path.begin(), path.end(), node.id) != path.end()) return;
  app::App& a = p.app;
  const bool root = !node.parent;
  if (root) origin = p.view ? v(origin.x + p.view->pan_x, origin.y + p.view->pan_y)
                            : v(origin.x + a.pan.first, origin.y + a.pan.second);
  const float z = zoom_of(p);
  const float x0 = origin.x + node.x * z, y0 = origin.y + node.y * z;
  const app::Rect r{x0, y0, x0 + node.w * z, y0 + node.h * z};
  const app::Rect hit = r.intersect(clip);
  // Off-screen nodes paint nothing that could be seen; they still take part in hits.
  const bool shown = overlaps(r, clip) || (root && p.hub);
  if (shown) {
    // Whatever goes on the shapes' layer first puts down gathered ink it would cover.
    if (root) before_shape(p, r);
    const bool push = push_clip(p, clip);
    if (root && p.hub) title(p, node, r);
    const float eff = opacity * std::clamp(node.style.opacity, 0.0f, 1.0f);
    const float radius = corner_radius(node, z);
    if (root) shadow(p, node, r, clip, radius, eff);
    if (overlaps(r, clip)) {
      switch (node.kind) {
        case model::NodeKind::Artboard:
        case model::NodeKind::Frame:
        case model::NodeKind::Rect:
        case model::NodeKind::Ellipse:
          if (node.style.fill) {
            const ImU32 fill = theme::fade(color(p, *node.style.fill), eff);
            // A stroke goes on top of the fill: with one, the fill stays on the shapes' layer.
            const bool stroked = node.style.stroke_width > 0.0f && node.style.stroke;
            // Where opaque children hide an opaque body, it is left out: the same pixels.
            const std::vector<app::Rect> holes = hidden_by_children(p, node, r, radius, eff, root ? hit : clip, path);
            if (!holes.empty()) {
              before_shape(p, r);
              for (const app::Rect& piece : pieces_around(r, holes))
                p.dl->AddRectFilled(v(piece.x0, piece.y0), v(piece.x1, piece.y1), fill);
            } else if (stroked || !(small_rounded_fill(p, r, radius, fill) || solid_on_top(p, r, radius, fill))) {
              before_shape(p, r);
              p.dl->AddRectFilled(v(r.x0, r.y0), v(r.x1, r.y1), fill, radius);
            }
          }
          break;
        case model::NodeKind::Text:
          // The node being edited in place shows its text in the editor.
          if (!(p.hub && a.inline_text && a.inline_text->node == node.id && p.hub->open_file == a.inline_text->file))
            paint_text(p, node, r, z, eff);
          break;
        case model::NodeKind::Image:
          before_shape(p, r);
          paint_image(p, node, r, z, radius, eff);
          break;
      }
      if (node.style.stroke_width > 0.0f && node.style.stroke) {
        before_shape(p, r);
        // Inside the rectangle: the line's middle runs half its width in from the edge. The
        // painter strokes half a point inside the corners it is given, which is taken off
        // again, so that a 1-pixel border on whole pixels covers exactly one row of pixels.
        const float sw = std::max(node.style.stroke_width * z, 0.5f);
        const float in = sw * 0.5f - 0.5f;
        p.dl->AddRect(v(r.x0 + in, r.y0 + in), v(r.x1 - in, r.y1 - in), theme::fade(theme::color(*node.style.stroke), eff),
                      std::max(0.0f, radius - sw * 0.5f), 0, sw);
      }
    }
    if (push) p.dl->PopClipRect();
  }
  p.hits.nodes.push_back({node.id, hit});
  const auto& kids = p.children(node.id);
  if (kids.empty()) return;
  const float eff = opacity * std::clamp(node.style.opacity, 0.0f, 1.0f);
  // Below a root everything is clipped to the root, not to its own parent.
  const app::Rect& inner = root ? hit : clip;
  path.push_back(node.id);
  // The children share the clip: set once, it spares each of them a change of clip.
  const bool push = push_clip(p, inner);
  if (!as_picture(p, node, kids, r, inner, eff, path))
    for (const model::Node* child : kids) walk(p, *child, inner, v(r.x0, r.y0), eff, path);
  if (push) p.dl->PopClipRect();
  path.pop_back();
}

}  // namespace

float pulse(float phase) {
  const float f = phase - std::floor(phase);
  return std::clamp(1.0f - std::fabs(f - 0.3f) / 0.3f, 0.0f, 1.0f);
}

float corner_radius(const model::Node& n, float zoom) {
  const float half = std::min(n.w, n.h) * 0.5f;
  const float r = (n.kind == model::NodeKind::Ellipse ? half : std::min(n.style.radius, half)) * zoom;
  if (!(r > 0.0f)) return 0.0f;
  return std::trunc(std::min(r, 255.0f));
}

std::vector<app::Rect> grey_bars(const app::Rect& r, float s) {
  std::vector<app::Rect> out;
  const float pitch = 1.3f * s;
  const double ratio = static_cast<double>(r.h()) / static_cast<double>(pitch);
  // At least one line; a count past what is drawn only matters for whether the short last
  // bar is among the drawn ones.
  const long n = std::isfinite(ratio) ? std::max(1L, std::lround(std::min(ratio, 1e6))) : 1000000L;
  const float bh = std::max(0.7f * s, 1.0f);
  for (long i = 0; i < n && i < 40; ++i) {
    const float cy = r.y0 + (static_cast<float>(i) + 0.5f) * pitch;
    const float w = i == n - 1 ? r.w() * 0.6f : r.w();
    out.push_back(app::Rect{r.x0, cy - bh * 0.5f, r.x0 + w, cy + bh * 0.5f});
  }
  return out;
}

TextLayout lay_out_text(const model::Node& n, const app::Rect& r, float zoom) {
  TextLayout t;
  t.size = n.style.font_size * zoom;
  t.line_height = 1.3f * t.size;
  t.weight = n.style.font_weight;
  const fonts::Face& face = fonts::faces().faces[Glyphs::weight_face(t.weight)];
  const float em = static_cast<float>(face.units_per_em());
  const float ascent = em > 0.0f ? static_cast<float>(face.ascender()) / em * t.size : t.size;
  const float descent = em > 0.0f ? static_cast<float>(-face.descender()) / em * t.size : 0.0f;
  // The glyphs' box sits in the middle of the line box.
  t.baseline = (t.line_height - ascent - descent) * 0.5f + ascent;
  if (n.text.empty()) return t;
  const float inf = std::numeric_limits<float>::infinity();
  const bool no_wrap = n.style.hug_width && !n.style.fill_width;
  const float wrap = no_wrap ? inf
                             : std::max({r.w() + 2.0f, fonts::longest_word(n.text, t.weight, t.size) + 1.0f, 1.0f});
  const float align = (no_wrap || wrap <= r.w() + 2.0f) ? r.w() : wrap;
  // The lines break where the layout broke them when it sized the box: at the box's width in
  // design units and the design font size, never at the screen size, whose widths do not
  // scale exactly with the zoom. The box is then filled by exactly its lines at every zoom.
  float design_w = zoom > 0.0f ? r.w() / zoom : n.w;
  if (std::fabs(design_w - n.w) < 1e-3f) design_w = n.w;
  const float breaks = no_wrap ? inf : std::max(design_w, 4.0f);
  float top = r.y0;
  for (const auto& [start, size] : fonts::wrap_spans(n.text, breaks, t.weight, n.style.font_size)) {
    std::string line = n.text.substr(start, size);
    const float w = fonts::text_width(line, t.weight, t.size);
    float x = r.x0;
    if (n.style.text_align == model::Align::Center) x = r.x0 + (align - w) * 0.5f;
    if (n.style.text_align == model::Align::End) x = r.x0 + align - w;
    t.lines.push_back(TextLine{std::move(line), x, top, w, start});
    top += t.line_height;
  }
  return t;
}

std::string fit_title(std::string_view name, float available, const std::function<float(std::string_view)>& width) {
  std::string t(name);
  // The characters of the name still shown: the first cut drops two and adds "…", each
  // further cut drops one more; two are always kept.
  size_t keep = util::utf8_count(name);
  bool cut = false;
  while (keep > 2 && width(t) > available) {
    keep = std::max<size_t>(cut ? keep - 1 : keep - 2, 2);
    cut = true;
    t = util::utf8_take(name, keep) + "…";
  }
  return t;
}

std::optional<app::Rect> opaque_root(const app::App& a, const std::vector<const model::Node*>& roots, ImVec2 corner,
                                     const app::Rect& area) {
  std::optional<app::Rect> best;
  float best_area = 0.0f;
  const float z = a.zoom;
  for (const model::Node* n : roots) {
    if (!n->visible) continue;
    // The same arithmetic as the walk's, so that the edges are the painted ones.
    const ImVec2 origin = v(corner.x + a.pan.first, corner.y + a.pan.second);
    const float x0 = origin.x + n->x * z, y0 = origin.y + n->y * z;
    const app::Rect r{x0, y0, x0 + n->w * z, y0 + n->h * z};
    if (!opaque_body(*n, r, corner_radius(*n, z), std::clamp(n->style.opacity, 0.0f, 1.0f))) continue;
    const app::Rect seen = r.intersect(area);
    const float size = std::max(seen.w(), 0.0f) * std::max(seen.h(), 0.0f);
    if (size > best_area) {
      best = r;
      best_area = size;
    }
  }
  return best;
}

void paint_background(ImDrawList* dl, const app::Rect& area, ImU32 color, const std::optional<app::Rect>& hole) {
  if (!hole || !overlaps(*hole, area)) {
    dl->AddRectFilled(v(area.x0, area.y0), v(area.x1, area.y1), color);
    return;
  }
  // The rest of the area, in strips whose edges are the hole's own: every pixel is painted
  // once, by the strips or by the root.
  const app::Rect h = hole->intersect(area);
  const app::Rect strips[] = {{area.x0, area.y0, area.x1, h.y0},
                              {area.x0, h.y1, area.x1, area.y1},
                              {area.x0, h.y0, h.x0, h.y1},
                              {h.x1, h.y0, area.x1, h.y1}};
  for (const app::Rect& s : strips)
    if (s.x1 > s.x0 && s.y1 > s.y0) dl->AddRectFilled(v(s.x0, s.y0), v(s.x1, s.y1), color);
}

KeptCounts kept_counts() { return kept_pictures().counts; }

void draw_tree(Painter& p, const model::Node& node, const app::Rect& clip, ImVec2 origin, float opacity) {
  if (p.kept) {
    KeptPictures& store = kept_pictures();
    if (!(store.kept == *p.kept)) {
      store.groups.clear();
      store.kept = *p.kept;
    }
  }
  std::vector<std::string_view> path;
  walk(p, node, clip, origin, opacity, path);
  put_down(p);
}

std::optional<app::Rect> node_rect(const app::App& a, const model::File& file, std::string_view id, ImVec2 origin) {
  const model::Node* n = file.node(id);
  if (!n || file.page_of(id).value_or("") != a.page.value_or("")) return std::nullopt;
  const auto [x, y] = file.abs_pos(id);
  const float x0 = origin.x + a.pan.first + x * a.zoom, y0 = origin.y + a.pan.second + y * a.zoom;
  return app::Rect{x0, y0, x0 + n->w * a.zoom, y0 + n->h * a.zoom};
}

}  // namespace canvas
