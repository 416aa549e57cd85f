// The shared icons, labels and relative times.
#include "app/widgets.h"

#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <numbers>
#include <tuple>
#include <vector>

#include <cairo.h>

#include "ai/ai.h"
#include "app/app.h"
#include "app/live.h"
#include "app/paint.h"
#include "theme/theme.h"
#include "util/clock.h"
#include "util/field_text.h"
#include "util/text.h"

namespace app {
namespace {

constexpr float kStroke = 1.4f;

// Draws in units of s around the centre c, into a coverage mask in device pixels (cairo
// anti-aliases every edge by its exact coverage); lengths given in points are multiplied by
// `scale`, the device pixels of a point.
struct Pen {
  cairo_t* cr;
  ImVec2 c;
  float s;
  float scale;

  ImVec2 p(float x, float y) const { return ImVec2(c.x + x * s, c.y + y * s); }
  void to(float x, float y, bool first) const {
    const ImVec2 q = p(x, y);
    if (first)
      cairo_move_to(cr, q.x, q.y);
    else
      cairo_line_to(cr, q.x, q.y);
  }
  void stroke(float width) const {
    cairo_set_line_width(cr, width * scale);
    cairo_stroke(cr);
  }
  // A rounded rectangle from a to b in pixels, its corner radius in pixels.
  void rounded(ImVec2 a, ImVec2 b, float radius) const {
    radius = std::max(0.0f, std::min({radius, (b.x - a.x) * 0.5f, (b.y - a.y) * 0.5f}));
    const double pi = std::numbers::pi;
    cairo_new_sub_path(cr);
    cairo_arc(cr, b.x - radius, a.y + radius, radius, -pi / 2, 0);
    cairo_arc(cr, b.x - radius, b.y - radius, radius, 0, pi / 2);
    cairo_arc(cr, a.x + radius, b.y - radius, radius, pi / 2, pi);
    cairo_arc(cr, a.x + radius, a.y + radius, radius, pi, 3 * pi / 2);
    cairo_close_path(cr);
  }
  // A rectangle outline w × h (units) centred at (x, y), corner radius in points; the line
  // runs half a point inside the rectangle, as the toolkit's own outlines do.
  void box(float x, float y, float w, float h, float radius) const {
    const float in = 0.5f * scale;
    const ImVec2 a = p(x - w / 2, y - h / 2), b = p(x + w / 2, y + h / 2);
    rounded(ImVec2(a.x + in, a.y + in), ImVec2(b.x - in, b.y - in), radius * scale);
    stroke(kStroke);
  }
  void fill_box(float x, float y, float w, float h, float radius) const {
    rounded(p(x - w / 2, y - h / 2), p(x + w / 2, y + h / 2), radius * scale);
    cairo_fill(cr);
  }
  void circle(float x, float y, float r, float width = kStroke) const {
    const ImVec2 q = p(x, y);
    cairo_new_sub_path(cr);
    cairo_arc(cr, q.x, q.y, r * s, 0, 2 * std::numbers::pi);
    stroke(width);
  }
  void dot(float x, float y, float r) const {
    const ImVec2 q = p(x, y);
    cairo_new_sub_path(cr);
    cairo_arc(cr, q.x, q.y, r * s, 0, 2 * std::numbers::pi);
    cairo_fill(cr);
  }
  // An arc of radius r (units) around (x, y) from angle a0 to a1, stroked or filled as a
  // half disc closed by its chord.
  void arc(float x, float y, float r, float a0, float a1, bool filled) const {
    const ImVec2 q = p(x, y);
    cairo_new_sub_path(cr);
    cairo_arc(cr, q.x, q.y, r * s, a0, a1);
    if (filled) {
      cairo_close_path(cr);
      cairo_fill(cr);
    } else {
      stroke(kStroke);
    }
  }
  void line(float x0, float y0, float x1, float y1) const {
    to(x0, y0, true);
    to(x1, y1, false);
    stroke(kStroke);
  }
  void path(std::initializer_list<std::array<float, 2>> pts, bool closed = false, float width = kStroke) const {
    bool first = true;
    for (const auto& q : pts) {
      to(q[0], q[1], first);
      first = false;
    }
    if (closed) cairo_close_path(cr);
    stroke(width);
  }
  void fill(std::initializer_list<std::array<float, 2>> pts) const {
    bool first = true;
    for (const auto& q : pts) {
      to(q[0], q[1], first);
      first = false;
    }
    cairo_close_path(cr);
    cairo_fill(cr);
  }
  // A screen 2.4 × 1.6 on a stand.
  void screen() const {
    box(0.0f, -0.25f, 2.4f, 1.6f, 2.0f);
    line(0.0f, 0.55f, 0.0f, 0.95f);
    line(-0.55f, 0.95f, 0.55f, 0.95f);
  }
  // A window 2.6 × 2.2 with a divider a third of the way in from the left or the right.
  void side(bool left) const {
    box(0.0f, 0.0f, 2.6f, 2.2f, 3.0f);
    const float x = left ? -1.3f + 2.6f / 3.0f : 1.3f - 2.6f / 3.0f;
    line(x, -1.1f, x, 1.1f);
  }
  // A length in pixels moved to the nearest one for which a circle of that radius around the
  // centre starts and ends on whole pixels (the centre sits on a pixel's middle or corner).
  float snapped(float length, float centre) const {
    const float half = centre - std::floor(centre);
    return std::max(half > 0.0f ? half : 1.0f, std::round(length - half) + half);
  }
  // A crescent: the disc of radius r1 at the centre less the disc of radius r2 at (ox, oy),
  // drawn apart from the rest of the icon, with the inner disc cleared out of the outer one.
  // The outer radius is moved so that the rim's top, bottom and side end on pixel edges:
  // otherwise each of them grazes one more row or column, a faint pixel beside the shape.
  void crescent(float r1, float ox, float oy, float r2) const {
    const ImVec2 b = p(ox, oy);
    cairo_push_group(cr);
    cairo_arc(cr, c.x, c.y, snapped(r1 * s, c.x), 0, 2 * std::numbers::pi);
    cairo_fill(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_arc(cr, b.x, b.y, r2 * s, 0, 2 * std::numbers::pi);
    cairo_fill(cr);
    cairo_pop_group_to_source(cr);
    cairo_paint(cr);
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
  }
  // A chevron pointing down, its arms reaching `half` units out and down from the point: a
  // staircase of whole pixels, each row of an arm as many pixels wide as a 45° stroke of the
  // icons' width crosses, so each pixel of it is ink at full strength or none. Diagonals
  // this small drawn with smoothed edges read as a grey smudge.
  void chevron(float half) const {
    const int run = std::max(1, static_cast<int>(std::lround(kStroke * scale * std::numbers::sqrt2_v<float>)));
    const int rows = std::max(2, static_cast<int>(std::lround(half * s + 0.5f * static_cast<float>(run))));
    const int width = 2 * (rows - 1) + run;
    const float left = std::round(c.x - 0.5f * static_cast<float>(width));
    const float top = std::round(c.y - 0.5f * static_cast<float>(rows));
    for (int r = 0; r < rows; ++r) {
      const float y = top + static_cast<float>(r);
      cairo_rectangle(cr, left + static_cast<float>(r), y, static_cast<float>(run), 1.0);
      cairo_rectangle(cr, left + static_cast<float>(width - r - run), y, static_cast<float>(run), 1.0);
    }
    // Where the arms overlap near the point, the nonzero rule fills them once.
    cairo_fill(cr);
  }
  // A four-pointed sparkle reaching `r` with the waist `e`.
  void sparkle(float r, float e) const {
    fill({{0, -r}, {e, -e}, {e, e}, {0, r}, {-e, e}, {-e, -e}});
    fill({{r, 0}, {e, e}, {-e, e}, {-r, 0}, {-e, -e}, {e, -e}});
  }
};

using Draw = void (*)(const Pen&);

const std::map<std::string_view, Draw>& icons() {
  static const std::map<std::string_view, Draw> table = {
      {"select",
       [](const Pen& d) {
         const float P[7][2] = {{-0.75f, -1.15f}, {0.95f, 0.3f}, {0.1f, 0.4f}, {0.55f, 1.2f},
                                {0.2f, 1.35f},    {-0.25f, 0.55f}, {-0.75f, 1.0f}};
         d.fill({{P[0][0], P[0][1]}, {P[1][0], P[1][1]}, {P[2][0], P[2][1]}, {P[5][0], P[5][1]}, {P[6][0], P[6][1]}});
         d.fill({{P[2][0], P[2][1]}, {P[3][0], P[3][1]}, {P[4][0], P[4][1]}, {P[5][0], P[5][1]}});
         d.path({{P[0][0], P[0][1]}, {P[1][0], P[1][1]}, {P[2][0], P[2][1]}, {P[3][0], P[3][1]}, {P[4][0], P[4][1]},
                 {P[5][0], P[5][1]}, {P[6][0], P[6][1]}},
                true, 1.0f);
       }},
      {"rect", [](const Pen& d) { d.box(0, 0, 1.8f, 1.8f, 2.0f); }},
      {"free", [](const Pen& d) { d.box(0, 0, 1.6f, 1.6f, 2.0f); }},
      {"ellipse", [](const Pen& d) { d.circle(0, 0, 0.95f); }},
      {"frame",
       [](const Pen& d) {
         d.box(0, 0, 1.5f, 1.5f, 1.0f);
         d.line(-0.75f - 0.25f, -0.75f, -0.75f, -0.75f);
       }},
      {"grid#",
       [](const Pen& d) {
         for (float v : {-0.4f, 0.4f}) {
           d.line(v, -1.0f, v, 1.0f);
           d.line(-1.0f, v, 1.0f, v);
         }
       }},
      {"artboard",
       [](const Pen& d) {
         // Crop marks: the artboard's corners at 0.45, the marks reaching out to 1.
         for (float sx : {-1.0f, 1.0f})
           for (float sy : {-1.0f, 1.0f}) {
             d.line(sx * 0.45f, sy * 0.45f, sx * 1.0f, sy * 0.45f);
             d.line(sx * 0.45f, sy * 0.45f, sx * 0.45f, sy * 1.0f);
           }
       }},
      {"image",
       [](const Pen& d) {
         d.box(0, 0, 2.0f, 1.6f, 1.0f);
         d.dot(-0.4f, -0.3f, 0.25f);
         d.path({{-1.0f, 0.65f}, {-0.3f, 0.05f}, {0.15f, 0.45f}, {0.45f, 0.2f}, {1.0f, 0.65f}});
       }},
      {"pen",
       [](const Pen& d) {
         d.fill({{0.0f, -1.2f}, {0.75f, -0.1f}, {0.3f, 1.0f}, {-0.3f, 1.0f}, {-0.75f, -0.1f}});
         d.dot(0.0f, 1.25f, 0.22f);
       }},
      {"comment",
       [](const Pen& d) {
         d.box(0, -0.15f, 2.0f, 1.5f, 4.0f);
         d.path({{-0.45f, 0.6f}, {-0.65f, 1.05f}, {0.0f, 0.6f}});
       }},
      {"hand",
       [](const Pen& d) {
         const float L = 1.1f, H = 0.3f;
         d.line(-L, 0, L, 0);
         d.line(0, -L, 0, L);
         d.path({{-L + H, -H}, {-L, 0}, {-L + H, H}});
         d.path({{L - H, -H}, {L, 0}, {L - H, H}});
         d.path({{-H, -L + H}, {0, -L}, {H, -L + H}});
         d.path({{-H, L - H}, {0, L}, {H, L - H}});
       }},
      {"move",
       [](const Pen& d) {
         d.fill({{-0.9f, -0.9f}, {0.9f, -0.2f}, {0.1f, 0.1f}, {-0.2f, 0.9f}});
         d.fill({{0.1f, 0.1f}, {0.9f, 0.75f}, {0.75f, 0.9f}, {0.0f, 0.3f}});
       }},
      {"lock",
       [](const Pen& d) {
         d.box(0, 0.4f, 1.6f, 1.2f, 2.0f);
         d.circle(0, -0.25f, 0.55f);
       }},
      {"file",
       [](const Pen& d) {
         d.box(0, 0, 1.6f, 2.0f, 1.0f);
         for (float y : {-0.4f, 0.0f, 0.4f}) d.line(-0.45f, y, y > 0.2f ? 0.1f : 0.45f, y);
       }},
      {"page",
       [](const Pen& d) {
         d.box(0, 0, 1.6f, 2.1f, 2.0f);
         d.path({{0.25f, -1.05f}, {0.25f, -0.5f}, {0.8f, -0.5f}});
       }},
      {"folder",
       [](const Pen& d) {
         d.box(0, 0.15f, 2.1f, 1.5f, 2.0f);
         d.path({{-1.05f, -0.45f}, {-1.05f, -0.85f}, {-0.3f, -0.85f}, {-0.1f, -0.6f}});
       }},
      {"archive",
       [](const Pen& d) {
         d.box(0, -0.65f, 2.2f, 0.5f, 1.0f);
         d.box(0, 0.35f, 1.9f, 1.3f, 1.0f);
         d.line(-0.35f, 0.05f, 0.35f, 0.05f);
       }},
      {"dash",
       [](const Pen& d) {
         for (float x : {-0.62f, 0.62f})
           for (float y : {-0.62f, 0.62f}) d.box(x, y, 0.95f, 0.95f, 2.0f);
       }},
      {"grid",
       [](const Pen& d) {
         for (float x : {-0.62f, 0.62f})
           for (float y : {-0.62f, 0.62f}) d.box(x, y, 0.95f, 0.95f, 2.0f);
       }},
      {"list",
       [](const Pen& d) {
         for (float y : {-0.7f, 0.0f, 0.7f}) {
           d.fill_box(-0.75f, y, 0.28f, 0.28f, 0.0f);
           d.line(-0.35f, y, 0.55f, y);
         }
       }},
      {"row",
       [](const Pen& d) {
         const float u = 0.55f;
         d.box(-0.5f * u, 0, 0.8f * u, 1.7f * u, 1.0f);
         d.box(0.5f * u, 0, 0.8f * u, 1.7f * u, 1.0f);
       }},
      {"col",
       [](const Pen& d) {
         const float u = 0.55f;
         d.box(0, -0.5f * u, 1.7f * u, 0.8f * u, 1.0f);
         d.box(0, 0.5f * u, 1.7f * u, 0.8f * u, 1.0f);
       }},
      {"chev", [](const Pen& d) { d.chevron(0.95f); }},
      {"down",
       [](const Pen& d) {
         d.line(0, -1.0f, 0, 0.45f);
         d.path({{-0.5f, -0.05f}, {0.0f, 0.45f}, {0.5f, -0.05f}});
         d.line(-0.8f, 0.95f, 0.8f, 0.95f);
       }},
      {"home",
       [](const Pen& d) {
         d.path({{-1.0f, -0.1f}, {0.0f, -1.0f}, {1.0f, -0.1f}});
         d.path({{-0.7f, -0.35f}, {-0.7f, 0.95f}, {0.7f, 0.95f}, {0.7f, -0.35f}});
       }},
      {"star",
       [](const Pen& d) {
         std::vector<ImVec2> ring;
         for (int i = 0; i < 10; ++i) {
           const float a = static_cast<float>(i) * 36.0f * std::numbers::pi_v<float> / 180.0f;
           const float r = i % 2 == 0 ? 1.2f : 0.5f;
           ring.push_back(ImVec2(r * std::sin(a), -r * std::cos(a)));
         }
         // Five convex kites, centre – inner corner – point – inner corner.
         for (size_t i = 0; i < ring.size(); i += 2) {
           const ImVec2 a = ring[(i + 9) % 10], tip = ring[i], b = ring[i + 1];
           d.fill({{0.0f, 0.0f}, {a.x, a.y}, {tip.x, tip.y}, {b.x, b.y}});
         }
       }},
      {"moon", [](const Pen& d) { d.crescent(1.1f, 0.55f, -0.45f, 0.85f); }},
      {"sun",
       [](const Pen& d) {
         d.circle(0, 0, 0.6f);
         for (int i = 0; i < 8; ++i) {
           const float a = static_cast<float>(i) * std::numbers::pi_v<float> / 4.0f;
           d.line(0.9f * std::cos(a), 0.9f * std::sin(a), 1.25f * std::cos(a), 1.25f * std::sin(a));
         }
       }},
      {"system",
       [](const Pen& d) {
         d.screen();
         // Half a sun, half a moon: a circle with its right half filled.
         d.circle(0, -0.25f, 0.42f, 1.0f);
         d.arc(0, -0.25f, 0.42f, -std::numbers::pi_v<float> / 2, std::numbers::pi_v<float> / 2, true);
       }},
      {"desktop", [](const Pen& d) { d.screen(); }},
      {"phone",
       [](const Pen& d) {
         d.box(0, 0, 1.4f, 2.2f, 2.0f);
         d.line(-0.2f, 0.8f, 0.2f, 0.8f);
       }},
      {"clock",
       [](const Pen& d) {
         d.circle(0, 0, 1.25f);
         d.line(0, 0, 0, -0.7f);
         d.line(0, 0, 0.55f, 0);
       }},
      {"search",
       [](const Pen& d) {
         d.circle(-0.25f, -0.25f, 0.8f);
         d.line(0.35f, 0.35f, 1.05f, 1.05f);
       }},
      {"people",
       [](const Pen& d) {
         d.circle(0, -0.5f, 0.45f);
         d.arc(0, 1.0f, 0.9f, std::numbers::pi_v<float>, 2.0f * std::numbers::pi_v<float>, false);
       }},
      {"palette",
       [](const Pen& d) {
         d.circle(0, 0, 1.15f);
         d.dot(-0.45f, -0.35f, 0.17f);
         d.dot(0.15f, -0.6f, 0.17f);
         d.dot(0.55f, -0.05f, 0.17f);
       }},
      {"components",
       [](const Pen& d) {
         const float h = 0.42f;
         for (auto [x, y] : {std::pair{0.0f, -0.62f}, {0.62f, 0.0f}, {0.0f, 0.62f}, {-0.62f, 0.0f}})
           d.fill({{x, y - h}, {x + h, y}, {x, y + h}, {x - h, y}});
       }},
      {"sideL", [](const Pen& d) { d.side(true); }},
      {"sideR", [](const Pen& d) { d.side(false); }},
      {"ai", [](const Pen& d) { d.sparkle(1.2f, 0.28f); }},
  };
  return table;
}

}  // namespace

bool has_icon(std::string_view name) { return name == "text" || icons().contains(name); }

IconMask icon_mask(std::string_view name, int size, float scale) {
  IconMask m;
  const auto it = icons().find(name);
  if (it == icons().end() || size <= 0 || size > 512) return m;
  m.side = size + 2 * IconMask::kMargin;
  m.alpha.assign(static_cast<size_t>(m.side) * static_cast<size_t>(m.side), 0);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, m.side, m.side);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgba(cr, 0, 0, 0, 1);
  const float mid = static_cast<float>(m.side) * 0.5f;
  it->second(Pen{cr, ImVec2(mid, mid), 0.32f * static_cast<float>(size), scale});
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  if (data && cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS)
    for (int y = 0; y < m.side; ++y)
      std::copy_n(data + static_cast<ptrdiff_t>(y) * stride, m.side, m.alpha.begin() + static_cast<ptrdiff_t>(y) * m.side);
  // An edge that only grazes a pixel (the tip of a horn, a curve passing a corner) leaves it
  // a few percent of ink: at these sizes that reads as a speck of dirt beside the shape, not
  // as smoothing, so such pixels are left empty.
  for (uint8_t& a : m.alpha)
    if (a < IconMask::kFaint) a = 0;
  cairo_surface_destroy(surface);
  return m;
}

void paint_icon(ImDrawList* dl, const Rect& r, std::string_view name, ImU32 color) {
  const ImVec2 c((r.x0 + r.x1) * 0.5f, (r.y0 + r.y1) * 0.5f);
  if (name == "text") {
    // A letter: the font's own glyph is already drawn crisp at the device size.
    const float size = 0.832f * std::min(r.w(), r.h());
    const ImVec2 t = text_size(size, "T");
    text_at(dl, ImVec2(std::round(c.x - t.x * 0.5f), std::round(c.y - t.y * 0.5f)), size, color, "T");
    return;
  }
  // The icon is drawn once per device size into a coverage mask and laid on whole device
  // pixels: shapes the toolkit would tessellate at a few pixels (a 4-pixel chevron, a thin
  // crescent) come out ragged, with seams and stray pixels, at a scale of 1.
  const ImVec2 fb = ImGui::GetIO().DisplayFramebufferScale;
  const float scale = std::isfinite(fb.x) && fb.x >= 1.0f ? fb.x : 1.0f;
  const int size = static_cast<int>(std::lround(std::min(r.w(), r.h()) * scale));
  if (size <= 0 || size > 512) return;
  struct Key {
    std::string name;
    int size;
    int scale;
    bool operator<(const Key& o) const { return std::tie(size, scale, name) < std::tie(o.size, o.scale, o.name); }
  };
  static std::map<Key, IconMask> masks;
  Key key{std::string(name), size, static_cast<int>(std::lround(scale * 100.0f))};
  auto found = masks.find(key);
  if (found == masks.end()) {
    IconMask m = icon_mask(name, size, scale);
    if (m.alpha.empty()) return;
    found = masks.emplace(std::move(key), std::move(m)).first;
  }
  const IconMask& m = found->second;
  // The mask's top-left corner on a whole device pixel, its centre as near the box's as that allows.
  const float half = static_cast<float>(m.side) * 0.5f;
  const float x0 = std::round(c.x * scale - half), y0 = std::round(c.y * scale - half);
  const float px = 1.0f / scale;
  const ImU32 rgb = color & ~IM_COL32_A_MASK;
  const uint32_t alpha = (color >> IM_COL32_A_SHIFT) & 0xff;
  for (int y = 0; y < m.side; ++y) {
    const uint8_t* row = m.alpha.data() + static_cast<ptrdiff_t>(y) * m.side;
    for (int x = 0; x < m.side;) {
      const uint8_t a = row[x];
      int end = x + 1;
      if (a == 0) {
        x = end;
        continue;
      }
      // Fully covered pixels in a row go out as one rectangle.
      if (a == 255)
        while (end < m.side && row[end] == 255) ++end;
      const uint32_t out = (alpha * a + 127) / 255;
      if (out > 0)
        dl->AddRectFilled(ImVec2((x0 + static_cast<float>(x)) * px, (y0 + static_cast<float>(y)) * px),
                          ImVec2((x0 + static_cast<float>(end)) * px, (y0 + static_cast<float>(y + 1)) * px),
                          rgb | (out << IM_COL32_A_SHIFT));
      x = end;
    }
  }
}

void section(std::string_view text) {
  ImGui::Dummy(ImVec2(0.0f, 6.0f));
  const theme::FontId id{theme::Family::Ui, 11.0f};
  ImGui::PushFont(theme::font(id));
  ImGui::PushStyleColor(ImGuiCol_Text, theme::pick(theme::rgb(0x8a908d), theme::rgb(0x6b716e)));
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopStyleColor();
  ImGui::PopFont();
}

void badge(std::string_view text, ImU32 text_color, ImU32 fill) {
  constexpr float kSize = 10.5f;
  const ImVec2 t = text_size(kSize, text);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const ImVec2 end(at.x + t.x + 10.0f, at.y + t.y + 2.0f);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(at, end, fill, 4.0f);
  text_at(dl, ImVec2(at.x + 5.0f, at.y + 1.0f), kSize, text_color, text);
  ImGui::Dummy(ImVec2(end.x - at.x, end.y - at.y));
}

namespace {

// The characters typed into the active field this frame, when the toolkit would drop some of
// them: it takes no private-use character from the keyboard, and the stand-ins are such
// characters. The field then takes them all, in order, through its callback.
struct Typed {
  std::string text;
  ImGuiInputTextCallback user = nullptr;
  void* user_data = nullptr;
  ImGuiInputTextFlags user_flags = 0;
};

int take_typed(ImGuiInputTextCallbackData* data) {
  auto* t = static_cast<Typed*>(data->UserData);
  if (data->EventFlag == ImGuiInputTextFlags_CallbackAlways && !t->text.empty()) {
    if (data->HasSelection()) {
      const int from = std::min(data->SelectionStart, data->SelectionEnd);
      data->DeleteChars(from, std::abs(data->SelectionEnd - data->SelectionStart));
    }
    data->InsertChars(data->CursorPos, t->text.data(), t->text.data() + t->text.size());
    t->text.clear();
  }
  if (!t->user || !(t->user_flags & data->EventFlag)) return 0;
  data->UserData = t->user_data;
  const int r = t->user(data);
  data->UserData = t;
  return r;
}

// Takes this frame's typed characters out of the toolkit's queue when one of them is a stand-in
// and the field `id` has the keys; they are filtered as the toolkit filters typing.
std::string typed_for(const char* id, ImGuiInputTextFlags flags, bool multiline) {
  ImGuiIO& io = ImGui::GetIO();
  ImGuiContext& g = *ImGui::GetCurrentContext();
  if (io.InputQueueCharacters.empty() || g.ActiveId == 0 || g.ActiveId != ImGui::GetID(id)) return {};
  if ((flags & ImGuiInputTextFlags_ReadOnly) || (io.KeyCtrl && !io.KeyAlt)) return {};
  bool stand_in = false;
  for (ImWchar c : io.InputQueueCharacters) stand_in = stand_in || (c >= util::kStandInFirst && c <= util::kStandInLast);
  if (!stand_in) return {};
  std::string text;
  for (ImWchar c : io.InputQueueCharacters) {
    const bool control = c < 0x20 && !(c == '\n' && multiline) && !(c == '\t' && (flags & ImGuiInputTextFlags_AllowTabInput));
    if (control || c == 127 || (c == '\t' && io.KeyShift)) continue;
    util::utf8_append(text, c);
  }
  io.InputQueueCharacters.resize(0);
  return text;
}

template <class F>
bool field(const char* id, std::string& value, ImGuiInputTextFlags flags, ImGuiInputTextCallback callback,
           void* user, bool multiline, F&& draw) {
  const std::string held = util::to_field(value);
  std::string buf = held;
  theme::want_glyphs(buf);
  Typed typed{typed_for(id, flags, multiline), callback, user, flags};
  bool result;
  if (typed.text.empty())
    result = draw(&buf, flags, callback, user);
  else
    result = draw(&buf, flags | ImGuiInputTextFlags_CallbackAlways, take_typed, &typed);
  if (buf != held) value = util::from_field(buf);
  return result;
}

}  // namespace

bool input_text(const char* id, std::string& value, ImGuiInputTextFlags flags, ImGuiInputTextCallback callback,
                void* user) {
  return field(id, value, flags, callback, user, false,
               [&](std::string* buf, ImGuiInputTextFlags f, ImGuiInputTextCallback cb, void* u) {
                 return ImGui::InputText(id, buf, f, cb, u);
               });
}

bool input_text_hint(const char* id, const char* hint, std::string& value, ImGuiInputTextFlags flags) {
  return field(id, value, flags, nullptr, nullptr, false,
               [&](std::string* buf, ImGuiInputTextFlags f, ImGuiInputTextCallback cb, void* u) {
                 return ImGui::InputTextWithHint(id, hint, buf, f, cb, u);
               });
}

bool input_text_multiline(const char* id, std::string& value, ImVec2 size, ImGuiInputTextFlags flags,
                          ImGuiInputTextCallback callback, void* user) {
  return field(id, value, flags, callback, user, true,
               [&](std::string* buf, ImGuiInputTextFlags f, ImGuiInputTextCallback cb, void* u) {
                 return ImGui::InputTextMultiline(id, buf, size, f, cb, u);
               });
}

void focus_fresh_field(const char* id) {
  ImGuiContext& g = *ImGui::GetCurrentContext();
  const ImGuiID field = ImGui::GetID(id);
  if (g.InputTextState.ID == field && g.ActiveId != field) g.InputTextState.ID = 0;
  ImGui::SetKeyboardFocusHere();
}

namespace {
std::vector<ImGuiWindow*>& dialogs_of_frame() {
  static std::vector<ImGuiWindow*> windows;
  return windows;
}
}  // namespace

void dialog_window() { dialogs_of_frame().push_back(ImGui::GetCurrentWindow()); }

void hide_tooltips_beside_dialogs() {
  std::vector<ImGuiWindow*>& dialogs = dialogs_of_frame();
  if (dialogs.empty()) return;
  ImGuiContext& g = *ImGui::GetCurrentContext();
  bool over_dialog = false;
  for (ImGuiWindow* d : dialogs)
    over_dialog = over_dialog || (g.HoveredWindow && ImGui::IsWindowChildOf(g.HoveredWindow, d, true));
  dialogs.clear();
  if (over_dialog) return;
  for (ImGuiWindow* w : g.Windows)
    if ((w->Flags & ImGuiWindowFlags_Tooltip) && w->Active) w->Hidden = true;
}

std::string ago(int64_t time) {
  const int64_t now = util::now();
  // Times too far off to subtract are far in the past or the future.
  const int64_t d = util::checked_sub(now, time).value_or(time > now ? -1 : INT64_MAX);
  if (d < 60) return "just now";
  if (d < 3600) return std::to_string(d / 60) + " min ago";
  if (d < 86400) return std::to_string(d / 3600) + "h ago";
  if (d < 172800) return "yesterday";
  if (d < 604800) return std::to_string(d / 86400) + " days ago";
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::time_t t = static_cast<std::time_t>(time);
  std::tm tm{};
  if (!gmtime_r(&t, &tm)) return "long ago";
  return std::string(kMonths[tm.tm_mon]) + " " + std::to_string(tm.tm_mday);
}

}  // namespace app

namespace app {

std::vector<std::string> App::avatar_people(const model::Workspace& ws, const model::File& file, bool busy) {
  std::vector<std::string> people;
  for (const model::Editor& e : file.editors)
    if (e.agent.empty() && ws.user(e.user_id) && std::find(people.begin(), people.end(), e.user_id) == people.end())
      people.push_back(e.user_id);
  if (people.empty() && ws.user(file.created_by)) people.push_back(file.created_by);
  people.resize(std::min<size_t>(people.size(), busy ? 2 : 3));
  return people;
}

float App::avatars(ImDrawList* dl, const hub::Hub& h, const model::File& file, float right, float y) {
  const model::Workspace& ws = h.workspace;
  const bool busy = !ai::busy(ws.presence, file.id).empty();
  const ImU32 outer = theme::pick(theme::rgb(0xffffff), theme::rgb(0x161817));
  const ImU32 inner = theme::pick(theme::rgb(0xdcdfdd), theme::rgb(0x2a2f2d));
  const ImU32 ink = theme::pick(theme::rgb(0x0e1211), theme::rgb(0xf1f3f2));
  float x = right;
  for (const std::string& id : avatar_people(ws, file, busy)) {
    dl->AddCircleFilled(ImVec2(x - 10.0f, y), 10.0f, outer);
    dl->AddCircleFilled(ImVec2(x - 10.0f, y), 9.0f, inner);
    const std::string initials = util::initials(ws.user_name(id));
    size_t i = 0;
    const char32_t first = initials.empty() ? U'?' : util::utf8_next(initials, i);
    dashboard::txt(dl, dashboard::kCenter, first, ink, x - 10.0f, y, 9.0f);
    x -= 24.0f;
  }
  if (busy) {
    dl->AddRectFilled(ImVec2(x - 20.0f, y - 10.0f), ImVec2(x, y + 10.0f), inner, 5.0f);
    ai::spark(dl, ink, x - 10.0f, y, 5.4f);
    x -= 24.0f;
  }
  return right - x - 4.0f;
}

ImVec2 popup_position(ImVec2 at, ImVec2 size, ImVec2 window) {
  return ImVec2(std::max(0.0f, std::min(at.x, window.x - size.x)), std::max(0.0f, std::min(at.y, window.y - size.y)));
}

namespace {
// The popups the press of this frame closed.
std::vector<ImGuiID>& closed_by_press() {
  static std::vector<ImGuiID> ids;
  return ids;
}
// The popups `toggle_popup` opens: their controls know a press that closed them. The toolkit's
// own (a drop-down, a colour picker) would open again on the press that closes them, so they
// keep the toolkit's way.
std::vector<ImGuiID>& toggled() {
  static std::vector<ImGuiID> ids;
  return ids;
}
bool listed(const std::vector<ImGuiID>& ids, ImGuiID id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }
}  // namespace

void close_popups_under_press() {
  ImGuiContext& g = *ImGui::GetCurrentContext();
  std::vector<ImGuiID>& closed = closed_by_press();
  closed.clear();
  if (g.OpenPopupStack.empty() || !ImGui::GetIO().MouseClicked[0] || ImGui::GetTopMostPopupModal()) return;
  for (const ImGuiPopupData& p : g.OpenPopupStack) {
    if (!listed(toggled(), p.PopupId)) return;
    // A press inside a popup (or a popup it opened) belongs to that popup.
    if (g.HoveredWindow && p.Window && ImGui::IsWindowChildOf(g.HoveredWindow, p.Window, true)) return;
  }
  for (const ImGuiPopupData& p : g.OpenPopupStack) closed.push_back(p.PopupId);
  ImGui::ClosePopupToLevel(0, true);
}

void toggle_popup(bool clicked, const char* popup) {
  ImGuiStorage* memory = ImGui::GetStateStorage();
  const ImGuiID id = ImGui::GetID(popup);
  const ImGuiID key = ImGui::GetID((std::string(popup) + "-was-open").c_str());
  const std::vector<ImGuiID>& closed = closed_by_press();
  if (ImGui::IsItemActivated()) memory->SetBool(key, ImGui::IsPopupOpen(id, ImGuiPopupFlags_None) || listed(closed, id));
  if (clicked && !memory->GetBool(key)) {
    ImGui::OpenPopup(popup);
    if (!listed(toggled(), id)) toggled().push_back(id);
  }
}

bool begin_popup_at(const char* id, ImVec2 at, float min_width) {
  // The popup's size in this frame is the one its contents gave it in the last: the toolkit
  // fits it before the contents are drawn again (and hides the first frame of a new popup,
  // while its size is not known yet).
  ImVec2 size(min_width, 0.0f);
  const ImGuiID popup = ImGui::GetID(id);
  if (ImGui::IsPopupOpen(popup, ImGuiPopupFlags_None)) {
    char name[20];
    ImFormatString(name, IM_ARRAYSIZE(name), "##Popup_%08x", popup);
    if (ImGuiWindow* w = ImGui::FindWindowByName(name); w) {
      const ImVec2 fit = ImGui::CalcWindowNextAutoFitSize(w);
      size = ImVec2(std::max(fit.x, min_width), fit.y);
    }
  }
  ImGui::SetNextWindowPos(popup_position(at, size, ImGui::GetIO().DisplaySize));
  ImGui::SetNextWindowSizeConstraints(ImVec2(min_width, 0.0f), ImVec2(FLT_MAX, FLT_MAX));
  return ImGui::BeginPopup(id);
}

}  // namespace app
