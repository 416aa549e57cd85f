// The shared icons, labels and relative times.
#include "app/widgets.h"

#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <numbers>
#include <vector>

#include "ai/ai.h"
#include "app/app.h"
#include "app/live.h"
#include "app/paint.h"
#include "theme/theme.h"
#include "util/clock.h"
#include "util/text.h"

namespace app {
namespace {

constexpr float kStroke = 1.4f;

// Draws in units of s around the centre c.
struct Pen {
  ImDrawList* dl;
  ImVec2 c;
  float s;
  ImU32 color;

  ImVec2 p(float x, float y) const { return ImVec2(c.x + x * s, c.y + y * s); }
  // A rectangle outline w × h (units) centred at (x, y), corner radius in points.
  void box(float x, float y, float w, float h, float radius) const {
    dl->AddRect(p(x - w / 2, y - h / 2), p(x + w / 2, y + h / 2), color, radius, 0, kStroke);
  }
  void fill_box(float x, float y, float w, float h, float radius) const {
    dl->AddRectFilled(p(x - w / 2, y - h / 2), p(x + w / 2, y + h / 2), color, radius);
  }
  void circle(float x, float y, float r, float width = kStroke) const {
    dl->AddCircle(p(x, y), r * s, color, 0, width);
  }
  void dot(float x, float y, float r) const { dl->AddCircleFilled(p(x, y), r * s, color); }
  void line(float x0, float y0, float x1, float y1) const { dl->AddLine(p(x0, y0), p(x1, y1), color, kStroke); }
  void path(std::initializer_list<std::array<float, 2>> pts, bool closed = false, float width = kStroke) const {
    std::vector<ImVec2> v;
    for (const auto& q : pts) v.push_back(p(q[0], q[1]));
    dl->AddPolyline(v.data(), static_cast<int>(v.size()), color, closed ? ImDrawFlags_Closed : ImDrawFlags_None, width);
  }
  void fill(std::initializer_list<std::array<float, 2>> pts) const {
    std::vector<ImVec2> v;
    for (const auto& q : pts) v.push_back(p(q[0], q[1]));
    dl->AddConvexPolyFilled(v.data(), static_cast<int>(v.size()), color);
  }
  // A filled shape that need not be convex, given as triangles (in units) and its outline:
  // the triangles are filled without anti-aliasing (their fringes would pile up along the
  // inner seams) and the outline smooths the shape's edge.
  void solid(const std::vector<ImVec2>& triangles, const std::vector<ImVec2>& outline) const {
    const ImDrawListFlags flags = dl->Flags;
    dl->Flags &= ~ImDrawListFlags_AntiAliasedFill;
    for (size_t i = 0; i + 2 < triangles.size(); i += 3)
      dl->AddTriangleFilled(p(triangles[i].x, triangles[i].y), p(triangles[i + 1].x, triangles[i + 1].y),
                            p(triangles[i + 2].x, triangles[i + 2].y), color);
    dl->Flags = flags;
    std::vector<ImVec2> edge;
    for (const ImVec2& q : outline) edge.push_back(p(q.x, q.y));
    dl->AddPolyline(edge.data(), static_cast<int>(edge.size()), color, ImDrawFlags_Closed, 1.0f);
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
  // A crescent: the circle of radius 1.1 at the centre less the circle of radius r2 at (ox, oy).
  void crescent(float r1, float ox, float oy, float r2) const {
    const float d = std::hypot(ox, oy);
    const float a = (r1 * r1 - r2 * r2 + d * d) / (2.0f * d);
    const float h = std::sqrt(std::max(r1 * r1 - a * a, 0.0f));
    const float ux = ox / d, uy = oy / d;
    const ImVec2 m(a * ux, a * uy);
    const ImVec2 ends[2] = {ImVec2(m.x - h * uy, m.y + h * ux), ImVec2(m.x + h * uy, m.y - h * ux)};
    // Both arcs run from one meeting point to the other on the side away from (ox, oy).
    auto arc = [&](float cx, float cy, float r) {
      float t0 = std::atan2(ends[0].y - cy, ends[0].x - cx);
      float t1 = std::atan2(ends[1].y - cy, ends[1].x - cx);
      const float away = std::atan2(-uy, -ux);
      // Choose the sweep direction that passes through `away`.
      auto norm = [](float t) {
        while (t < 0.0f) t += 2.0f * std::numbers::pi_v<float>;
        while (t >= 2.0f * std::numbers::pi_v<float>) t -= 2.0f * std::numbers::pi_v<float>;
        return t;
      };
      float sweep = norm(t1 - t0);
      if (norm(away - t0) > sweep) sweep -= 2.0f * std::numbers::pi_v<float>;
      std::vector<ImVec2> out;
      constexpr int kSteps = 24;
      for (int i = 0; i <= kSteps; ++i) {
        const float t = t0 + sweep * static_cast<float>(i) / kSteps;
        out.push_back(ImVec2(cx + r * std::cos(t), cy + r * std::sin(t)));
      }
      return out;
    };
    const std::vector<ImVec2> outer = arc(0.0f, 0.0f, r1);
    const std::vector<ImVec2> inner = arc(ox, oy, r2);
    std::vector<ImVec2> triangles, outline(outer);
    for (size_t i = 0; i + 1 < outer.size(); ++i)
      triangles.insert(triangles.end(), {outer[i], outer[i + 1], inner[i], inner[i], outer[i + 1], inner[i + 1]});
    outline.insert(outline.end(), inner.rbegin(), inner.rend());
    solid(triangles, outline);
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
      {"text",
       [](const Pen& d) {
         const float size = 2.6f * d.s;
         const ImVec2 t = text_size(size, "T");
         text_at(d.dl, ImVec2(d.c.x - t.x * 0.5f, d.c.y - t.y * 0.5f), size, d.color, "T");
       }},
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
      {"chev", [](const Pen& d) { d.path({{-0.6f, -0.3f}, {0.0f, 0.3f}, {0.6f, -0.3f}}); }},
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
         d.dl->PathArcTo(d.p(0, -0.25f), 0.42f * d.s, -std::numbers::pi_v<float> / 2, std::numbers::pi_v<float> / 2);
         d.dl->PathFillConvex(d.color);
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
         d.dl->PathArcTo(d.p(0, 1.0f), 0.9f * d.s, std::numbers::pi_v<float>, 2.0f * std::numbers::pi_v<float>);
         d.dl->PathStroke(d.color, ImDrawFlags_None, kStroke);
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

bool has_icon(std::string_view name) { return icons().contains(name); }

void paint_icon(ImDrawList* dl, const Rect& r, std::string_view name, ImU32 color) {
  const auto it = icons().find(name);
  if (it == icons().end()) return;
  const Pen pen{dl, ImVec2((r.x0 + r.x1) * 0.5f, (r.y0 + r.y1) * 0.5f), 0.32f * std::min(r.w(), r.h()), color};
  it->second(pen);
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
