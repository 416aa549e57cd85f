// New nodes from the creation tools, the container a new node goes into, and the tool rail
// that picks the tool.
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string_view>

#include "app/app.h"
#include "app/paint.h"
#include "nodes.h"
#include "ops/op.h"
#include "theme/theme.h"

namespace app {
namespace {

// The size a click gives, the name and the look of a new node of each kind.
struct Kind {
  model::NodeKind kind;
  float w, h;
  const char* name;  // followed by " {n}" unless it is "Text"
};
constexpr Kind kKinds[] = {
    {model::NodeKind::Artboard, 1440.0f, 900.0f, "Artboard"}, {model::NodeKind::Frame, 240.0f, 160.0f, "Frame"},
    {model::NodeKind::Text, 0.0f, 0.0f, "Text"},              {model::NodeKind::Rect, 120.0f, 120.0f, "Rectangle"},
    {model::NodeKind::Ellipse, 120.0f, 120.0f, "Ellipse"},    {model::NodeKind::Image, 120.0f, 120.0f, "Image"},
};

// The rail's entries, top to bottom; no tool: never enabled.
struct Entry {
  const char* icon;
  const char* tip;
  std::optional<Tool> tool;
};
constexpr Entry kRail[] = {
    {"select", "Select  (V)", Tool::Select},
    {"grid#", "Frame  (F)", Tool::Frame},
    {"frame", "Artboard  (A)", Tool::Artboard},
    {"rect", "Rectangle  (R)", Tool::Rectangle},
    {"ellipse", "Ellipse  (O)", Tool::Ellipse},
    {"pen", "Pen  (P) – coming soon", std::nullopt},
    {"text", "Text  (T)", Tool::Text},
    {"image", "Image  (I) – coming soon", std::nullopt},
    {"comment", "Comment  (C)", Tool::Comment},
    {nullptr, nullptr, std::nullopt},  // separator
    {"hand", "Hand  (H, or hold Space)", Tool::Hand},
};

ImU32 muted() { return theme::pick(theme::rgb(0x6b716e), theme::rgb(0x8a908d)); }
ImU32 hover_fill() { return theme::pick(theme::rgb(0xeceeed), theme::rgb(0x1f2321)); }

// A 20-long line of the separator colour centred at (cx, y).
void separator(ImDrawList* dl, float cx, float y) {
  dl->AddLine(ImVec2(cx - 10.0f, y + 0.5f), ImVec2(cx + 10.0f, y + 0.5f),
              theme::pick(theme::rgb(0xd6d9d7), theme::rgb(0x2c312f)), 1.0f);
}

// The rail's icons, drawn in a 20 × 20 square `r` with strokes of 1.5.
void rail_icon(ImDrawList* dl, std::string_view name, const Rect& r, ImU32 c) {
  const float x = r.x0, y = r.y0;
  auto p = [&](float dx, float dy) { return ImVec2(x + dx, y + dy); };
  const float t = 1.5f;
  if (name == "select") {
    const ImVec2 pts[] = {p(5, 3), p(5, 16), p(8.5f, 12.5f), p(11, 17.5f), p(13, 16.5f), p(10.5f, 11.5f), p(15, 11)};
    dl->AddPolyline(pts, 7, c, ImDrawFlags_Closed, t);
  } else if (name == "grid#") {
    dl->AddLine(p(7, 3), p(7, 17), c, t);
    dl->AddLine(p(13, 3), p(13, 17), c, t);
    dl->AddLine(p(3, 7), p(17, 7), c, t);
    dl->AddLine(p(3, 13), p(17, 13), c, t);
  } else if (name == "frame") {
    dl->AddRect(p(4, 6), p(16, 16), c, 1.5f, 0, t);
    dl->AddLine(p(4, 3), p(9, 3), c, t);
  } else if (name == "rect") {
    dl->AddRect(p(3.5f, 5), p(16.5f, 15), c, 1.0f, 0, t);
  } else if (name == "ellipse") {
    dl->AddCircle(p(10, 10), 6.5f, c, 0, t);
  } else if (name == "pen") {
    dl->AddLine(p(4, 16), p(14, 6), c, t);
    dl->AddTriangle(p(14, 6), p(16, 4), p(16, 8), c, t);
  } else if (name == "text") {
    dl->AddLine(p(4, 4.5f), p(16, 4.5f), c, t);
    dl->AddLine(p(10, 4.5f), p(10, 16), c, t);
  } else if (name == "image") {
    dl->AddRect(p(3, 4), p(17, 16), c, 2.0f, 0, t);
    dl->AddCircle(p(7.5f, 8.5f), 1.5f, c, 0, t);
    dl->AddLine(p(4, 15), p(10, 10), c, t);
    dl->AddLine(p(10, 10), p(16, 15), c, t);
  } else if (name == "comment") {
    dl->AddRect(p(3, 4), p(17, 14), c, 3.0f, 0, t);
    dl->AddLine(p(7, 14), p(6, 17.5f), c, t);
  } else if (name == "hand") {
    for (int i = 0; i < 4; ++i) dl->AddLine(p(6.0f + 2.7f * i, 5.0f + (i % 3 ? 0.0f : 1.5f)), p(6.0f + 2.7f * i, 11), c, t);
    dl->AddRect(p(5, 10), p(15, 17), c, 3.0f, 0, t);
  } else if (name == "sideL") {
    dl->AddRect(p(3, 4), p(17, 16), c, 2.0f, 0, t);
    dl->AddLine(p(8, 4), p(8, 16), c, t);
  }
}

const Kind& kind_of(model::NodeKind k) {
  for (const Kind& x : kKinds)
    if (x.kind == k) return x;
  return kKinds[3];
}

}  // namespace

void App::create_node(hub::Hub& h, const model::File& file, model::NodeKind kind, Point start, Point end,
                      std::optional<std::string> parent) {
  const Kind& k = kind_of(kind);
  float x0 = std::min(start.x, end.x), y0 = std::min(start.y, end.y);
  float x1 = std::max(start.x, end.x), y1 = std::max(start.y, end.y);
  if (x1 - x0 < 4.0f && y1 - y0 < 4.0f) {
    x0 = start.x;
    y0 = start.y;
    x1 = x0 + k.w;
    y1 = y0 + k.h;
  }
  float x = x0, y = y0;
  if (parent) {
    const auto [px, py] = file.abs_pos(*parent);
    x -= px;
    y -= py;
  }
  const float w = std::max(std::round(x1 - x0), 1.0f), hgt = std::max(std::round(y1 - y0), 1.0f);
  size_t same = 0;
  for (const model::Node& n : file.nodes) same += n.kind == kind;
  std::string name = kind == model::NodeKind::Text ? std::string(k.name) : std::string(k.name) + " " + std::to_string(same + 1);

  model::Node n = mcp::new_node(kind, parent, std::move(name), std::round(x), std::round(y), w, hgt);
  // A node outside any container stands on the page shown; without a page it would be moved
  // to the file's first page and vanish from the one the user is looking at.
  if (!n.parent) n.page = page.value_or("");
  switch (kind) {
    case model::NodeKind::Artboard: n.style.fill = "#ffffff"; break;
    case model::NodeKind::Frame:
      n.style.fill = "#ffffff";
      n.style.stroke = "#e4e4e7";
      n.style.stroke_width = 1.0f;
      break;
    case model::NodeKind::Text:
      n.text = "Text";
      n.style.font_size = 24.0f;
      n.style.hug_width = n.style.hug_height = true;
      n.tag = "p";
      break;
    case model::NodeKind::Rect:
    case model::NodeKind::Ellipse: n.style.fill = "#d9d9d9"; break;
    case model::NodeKind::Image: break;
  }
  const std::string id = n.id;
  submit_merging(h, ops::UpsertNodes{file.id, {std::move(n)}}, std::nullopt);
  h.selection = {id};
  panel_tab = PanelTab::Design;
  tool = Tool::Select;
  if (kind == model::NodeKind::Text) start_inline_text(h, id);
}

std::optional<std::string> App::container_at(const model::File& file,
                                             const std::vector<std::pair<std::string, Rect>>& nodes, float x,
                                             float y) const {
  for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
    if (!it->second.contains(x, y)) continue;
    const model::Node* n = file.node(it->first);
    if (n && (n->kind == model::NodeKind::Artboard || n->kind == model::NodeKind::Frame)) return n->id;
  }
  return std::nullopt;
}

void App::tool_rail(hub::Hub&, const Rect& area, bool editable) {
  begin_area("##rail", area, colors::rail(), v2(8.0f, 8.0f));
  ImDrawList* dl = ImGui::GetWindowDrawList();
  border_line(dl, v2(std::floor(area.x1) - 1.0f, area.y0), v2(std::floor(area.x1), area.y1));
  const float cx = std::floor((area.x0 + area.x1) * 0.5f);
  float y = area.y0 + 8.0f;
  // One 32 × 32 square with its tooltip; true when it is clicked.
  auto square = [&](const char* id, const char* tip) {
    ImGui::SetCursorScreenPos(v2(cx - 16.0f, y));
    ImGui::PushID(id);
    const bool clicked = ImGui::InvisibleButton("##rail-entry", v2(32.0f, 32.0f));
    ImGui::PopID();
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", tip);
    return clicked;
  };
  auto icon_at = [&](const char* icon, ImU32 color) {
    rail_icon(dl, icon, Rect{cx - 10.0f, y + 6.0f, cx + 10.0f, y + 26.0f}, color);
  };
  if (left_hidden) {
    const bool clicked = square("sideL", "Show the sidebar");
    if (ImGui::IsItemHovered()) dl->AddRectFilled(v2(cx - 16.0f, y), v2(cx + 16.0f, y + 32.0f), hover_fill(), 7.0f);
    icon_at("sideL", muted());
    if (clicked) left_hidden = false;
    y += 36.0f;
    separator(dl, cx, y);
    y += 5.0f;
  }
  for (const Entry& e : kRail) {
    if (!e.icon) {
      separator(dl, cx, y);
      y += 5.0f;
      continue;
    }
    const bool creates = e.tool && *e.tool != Tool::Select && *e.tool != Tool::Comment && *e.tool != Tool::Hand;
    const bool enabled = e.tool && (!creates || editable);
    const bool current = e.tool && tool == *e.tool;
    ImGui::BeginDisabled(!enabled);
    const bool clicked = square(e.icon, e.tip);
    const bool hovered = ImGui::IsItemHovered();
    ImGui::EndDisabled();
    ImU32 ink = muted();
    if (current) {
      dl->AddRectFilled(v2(cx - 16.0f, y), v2(cx + 16.0f, y + 32.0f),
                        theme::pick(theme::rgb(0xdcdfdd), theme::rgb(0x2a2f2d)), 7.0f);
      ink = theme::pick(theme::rgb(0x0e1211), theme::rgb(0xf1f3f2));
    } else if (!enabled) {
      ink = (muted() & ~IM_COL32_A_MASK) | (115u << IM_COL32_A_SHIFT);
    } else if (hovered) {
      dl->AddRectFilled(v2(cx - 16.0f, y), v2(cx + 16.0f, y + 32.0f), hover_fill(), 7.0f);
    }
    icon_at(e.icon, ink);
    if (clicked && enabled) tool = *e.tool;
    y += 36.0f;
  }
  end_area();
}

}  // namespace app
