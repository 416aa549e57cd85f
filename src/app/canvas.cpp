// The canvas: the open page's artboards and nodes drawn through the view transform (a page
// point p is drawn at the canvas's top-left corner + pan + p × zoom), fitted on demand, zoomed
// about the pointer and scrolled.
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/app.h"
#include "app/canvas.h"
#include "app/paint.h"
#include "fonts.h"
#include "theme/theme.h"
#include "util/text.h"

namespace app {
namespace {

// Turns the open page into draw calls and pointer input into view changes. App::canvas runs once a
// frame: it applies a pending fit, then wheel zoom or scroll, then records the pointer in page
// units, and only then paints, so the frame shows the view just set. draw_tree recurses from each
// root through a Children index, carrying down screen origin, clip and opacity. The pan and zoom
// in App are the shared state; fit_view, zoom_about and the scroll code write them here.
constexpr float kMinZoom = 0.05f;
constexpr float kMaxZoom = 8.0f;
constexpr int kMaxDepth = 200;

ImVec2 iv(float x, float y) { return ImVec2(x, y); }

// The text body of a Text node: grey bars below 3 px, else its lines at their real size.
void paint_text(ImDrawList* dl, const model::Node& n, const Rect& r, float zoom, float opacity) {
  // s is the font size in screen pixels and picks between the two ways of drawing. Both tests on
  // it are written as negations so that a NaN size falls into them and returns without painting.
  if (n.text.empty()) return;
  const float s = n.style.font_size * zoom;
  const ImU32 ink = theme::fade(theme::color(n.style.color), opacity);
  if (!(s >= 3.0f)) {
    if (!(s > 0.0f)) return;
    // Halves each colour channel and keeps alpha, so white 0xffffff becomes 0x7f7f7f. The mask
    // drops the bit that the shift carries from one channel into the next.
    const ImU32 bar = (ink & IM_COL32_A_MASK) | ((ink & ~IM_COL32_A_MASK) >> 1 & 0x007f7f7f);
    // The row count is estimated from the box height, without wrapping the text: a box 26 px high
    // at s = 2 gives 26 / 2.6 = 10 bars. At least one is drawn and at most 40, which bounds the
    // cost of a tall node.
    const int lines = std::max(1, static_cast<int>(std::lround(r.h() / (1.3f * s))));
    const float bh = std::max(0.7f * s, 1.0f);
    for (int i = 0; i < lines && i < 40; ++i) {
      const float cy = r.y0 + (static_cast<float>(i) + 0.5f) * 1.3f * s;
      const float w = i == lines - 1 ? r.w() * 0.6f : r.w();
      dl->AddRectFilled(iv(r.x0, cy - bh * 0.5f), iv(r.x0 + w, cy + bh * 0.5f), bar);
    }
    return;
  }
  const theme::FontId fid = theme::design_font(n.style.font_weight, s);
  ImFont* font = theme::font(fid);
  const bool no_wrap = n.style.hug_width && !n.style.fill_width;
  float wrap = std::numeric_limits<float>::infinity();
  // The width never goes below the longest word plus 1 px, so no word has to be split, and the 2
  // px of slack keep a line that just fits from wrapping on a rounding difference.
  if (!no_wrap)
    wrap = std::max({r.w() + 2.0f, fonts::longest_word(n.text, n.style.font_weight, s) + 1.0f, 1.0f});
  // Lines align within the node's own width unless a long word widened the wrap. With a 40 px box
  // and a 60 px word, wrap is 61, and centred or end-aligned lines are placed within 61 px from
  // the left edge.
  const float align_w = (no_wrap || wrap <= r.w() + 2.0f) ? r.w() : wrap;
  // Lines as the layout measures them, so the drawn text agrees with the node's size.
  const std::vector<std::string> lines = no_wrap ? fonts::wrap_lines(n.text, std::numeric_limits<float>::infinity(),
                                                                     n.style.font_weight, s)
                                                 : fonts::wrap_lines(n.text, wrap, n.style.font_weight, s);
  const float line_h = 1.3f * s;
  float y = r.y0;
  for (const std::string& line : lines) {
    const float lw = fonts::text_width(line, n.style.font_weight, s);
    float x = r.x0;
    if (n.style.text_align == model::Align::Center) x = r.x0 + (align_w - lw) * 0.5f;
    if (n.style.text_align == model::Align::End) x = r.x0 + align_w - lw;
    // Centre the glyph box of the font in the line box.
    const float top = y + (line_h - s * 1.21f) * 0.5f;
    dl->AddText(font, s, iv(x, top), ink, line.data(), line.data() + line.size());
    y += line_h;
  }
}

}  // namespace

// The map's keys are views of the nodes' parent ids and its values point at the nodes themselves,
// so the file must outlive this index and its nodes must not be changed while it is in use.
Children::Children(const model::File& file) {
  for (const model::Node& n : file.nodes)
    if (n.parent) of[*n.parent].push_back(&n);
}

const std::vector<const model::Node*>& Children::operator()(std::string_view id) const {
  // The result is a reference, so a node without children needs an empty list that outlives the
  // call.
  static const std::vector<const model::Node*> none;
  auto it = of.find(id);
  return it == of.end() ? none : it->second;
}

void fit_view(App& a, const model::File& file, const Rect& area) {
  // fmin and fmax ignore a NaN operand, so the first root replaces these starting values. With no
  // roots they stay NaN, the size test below fails, and the default view is used.
  float min_x = NAN, min_y = NAN, max_x = NAN, max_y = NAN;
  for (const model::Node* n : file.roots_on(a.page.value_or(""))) {
    min_x = std::fmin(min_x, n->x);
    min_y = std::fmin(min_y, n->y);
    max_x = std::fmax(max_x, n->x + n->w);
    max_y = std::fmax(max_y, n->y + n->h);
  }
  const float bw = max_x - min_x, bh = max_y - min_y;
  if (bw > 0.0f && bh > 0.0f) {
    // Example: content 2000 × 1000 at the page origin in an area of 1120 × 940 gives min(1000 /
    // 2000, 800 / 1000) = 0.5, and the pan becomes (560 - 500, 470 - 250 + 10) = (60, 230). An
    // area smaller than its margins gives a negative ratio, which the clamp raises to kMinZoom.
    const float z = std::clamp(std::min((area.w() - 120.0f) / bw, (area.h() - 140.0f) / bh), kMinZoom, 1.0f);
    a.zoom = z;
    a.pan = {area.w() / 2.0f - z * (min_x + bw / 2.0f), area.h() / 2.0f - z * (min_y + bh / 2.0f) + 10.0f};
  } else {
    a.pan = {60.0f, 60.0f};
    a.zoom = 1.0f;
  }
  a.fit_pending = false;
}

void zoom_about(App& a, float factor, float qx, float qy) {
  const float old = a.zoom;
  const float z = std::clamp(old * factor, kMinZoom, kMaxZoom);
  // (q - pan) / old is the page point under the pointer, and the new pan puts it back there. With
  // pan 100, zoom 1, q 300 and factor 2, the point is 200 and the pan becomes 300 - 400 = -100.
  // Using the clamped zoom keeps the view still once a limit is reached. The old zoom must not be
  // zero.
  a.pan = {qx - z * (qx - a.pan.first) / old, qy - z * (qy - a.pan.second) / old};
  a.zoom = z;
  a.follow.reset();
}

void draw_tree(App& a, ImDrawList* dl, const Children& children, const model::Node& node, const Rect& clip,
               std::vector<std::string>& path, const hub::Hub* h, ImVec2 origin, float opacity, Hits& hits) {
  if (!node.visible || static_cast<int>(path.size()) > kMaxDepth) return;
  // A parent chain that loops would recurse without end, so a node already on the path is skipped.
  // The depth limit above also bounds the stack for long chains without a loop.
  if (std::find(path.begin(), path.end(), node.id) != path.end()) return;
  const bool root = !node.parent;
  // Pan is added once, at the root. Descendants receive their parent's drawn corner as origin,
  // which already contains it, and their x and y are offsets from that corner.
  if (root) origin = iv(origin.x + a.pan.first, origin.y + a.pan.second);
  const float z = a.zoom;
  const Rect r{origin.x + node.x * z, origin.y + node.y * z, origin.x + node.x * z + node.w * z,
               origin.y + node.y * z + node.h * z};
  // A root paints under the canvas's clip and sets its own rectangle as its descendants'
  // clip; below the roots the clip in force is already the artboard's.
  if (root) dl->PushClipRect(iv(clip.x0, clip.y0), iv(clip.x1, clip.y1), true);
  if (root && h) {
    const bool selected = std::find(h->selection.begin(), h->selection.end(), node.id) != h->selection.end();
    const bool agent = a.agent_artboards.count(node.id) > 0;
    const ImU32 ink = agent ? colors::agent : selected ? colors::text() : colors::muted();
    std::string title = node.name;
    float avail = r.w();
    // An agent's artboard gives up part of its title width: at 400 px wide 210 remain, at 200 px
    // wide 140. The floor of 30 below keeps narrow artboards from losing the title entirely.
    if (agent) avail -= r.w() > 300.0f ? 190.0f : 60.0f;
    avail = std::max(avail, 30.0f);
    ImVec2 ts = text_size(12.0f, title);
    while (ts.x > avail && util::utf8_count(title) > 2) {
      // Each pass drops two characters and adds the ellipsis, so the title gets one shorter: from
      // the second pass on, the two dropped are the old ellipsis and one letter. The loop ends at
      // two characters even if they are still too wide.
      title = util::utf8_take(title, util::utf8_count(title) - 2) + "…";
      ts = text_size(12.0f, title);
    }
    text_at(dl, iv(r.x0, r.y0 - 6.0f - ts.y), 12.0f, ink, title);
    hits.titles.push_back({node.id, Rect{r.x0, r.y0 - 6.0f - ts.y, r.x0 + ts.x, r.y0 - 6.0f}});
  }
  if (root) dl->AddRectFilled(iv(r.x0 - 0.5f, r.y0 + 0.5f), iv(r.x1 + 0.5f, r.y1 + 1.5f), IM_COL32(0, 0, 0, 18));
  // Opacity multiplies down the tree: a child at 0.5 inside a parent at 0.5 paints at 0.25.
  const float eff = opacity * std::clamp(node.style.opacity, 0.0f, 1.0f);
  const float short_side = std::min(node.w, node.h);
  float radius = node.kind == model::NodeKind::Ellipse ? short_side * 0.5f * z
                                                       : std::min(node.style.radius, short_side * 0.5f) * z;
  // The finite test comes first because clamp would pass a NaN through.
  radius = std::trunc(std::clamp(std::isfinite(radius) ? radius : 0.0f, 0.0f, 255.0f));
  switch (node.kind) {
    case model::NodeKind::Artboard:
    case model::NodeKind::Frame:
    case model::NodeKind::Rect:
    case model::NodeKind::Ellipse:
      if (node.style.fill)
        dl->AddRectFilled(iv(r.x0, r.y0), iv(r.x1, r.y1), theme::fade(theme::color(*node.style.fill), eff), radius);
      break;
    case model::NodeKind::Text:
      paint_text(dl, node, r, z, eff);
      break;
    case model::NodeKind::Image: {
      const ImU32 fill = node.style.fill ? theme::color(*node.style.fill) : theme::rgb(0xe4e4e7);
      dl->AddRectFilled(iv(r.x0, r.y0), iv(r.x1, r.y1), theme::fade(fill, eff), radius);
      const ImU32 line = theme::fade(theme::rgb(0xc4c4c8), eff);
      dl->AddLine(iv(r.x0, r.y0), iv(r.x1, r.y1), line);
      dl->AddLine(iv(r.x0, r.y1), iv(r.x1, r.y0), line);
      if (r.h() > 11.0f * std::max(z, 0.6f) && !node.text.empty()) {
        const float size = std::max(11.0f * z, 8.0f);
        const ImVec2 ts = text_size(size, node.text);
        text_at(dl, iv((r.x0 + r.x1 - ts.x) * 0.5f, (r.y0 + r.y1 - ts.y) * 0.5f), size, colors::muted(), node.text);
      }
      break;
    }
  }
  if (node.style.stroke_width > 0.0f && node.style.stroke) {
    const float sw = std::max(node.style.stroke_width * z, 0.5f);
    // AddRect centres its line on the given path, so moving the path in by half the width keeps
    // the border inside the node. The corner radius shrinks by the same amount to stay concentric
    // with the fill.
    const float inset = sw * 0.5f;
    dl->AddRect(iv(r.x0 + inset, r.y0 + inset), iv(r.x1 - inset, r.y1 - inset),
                theme::fade(theme::color(*node.style.stroke), eff), std::max(0.0f, radius - inset), 0, sw);
  }
  if (root) dl->PopClipRect();
  const Rect hit = r.intersect(clip);
  // Only the part inside the clip is recorded, and before the children, so a later entry lies
  // above an earlier one.
  hits.nodes.push_back({node.id, hit});
  const Rect child_clip = root ? hit : clip;
  if (root) dl->PushClipRect(iv(child_clip.x0, child_clip.y0), iv(child_clip.x1, child_clip.y1), true);
  path.push_back(node.id);
  for (const model::Node* child : children(node.id))
    draw_tree(a, dl, children, *child, child_clip, path, h, iv(r.x0, r.y0), eff, hits);
  path.pop_back();
  if (root) dl->PopClipRect();
}

void App::canvas(hub::Hub& h, const Rect& area) {
  begin_area("##canvas", area, colors::canvas(), v2(0.0f, 0.0f));
  ImDrawList* dl = ImGui::GetWindowDrawList();
  ImGui::SetCursorScreenPos(v2(area.x0, area.y0));
  // ImGui asserts on an invisible button of zero size, hence the minimum of 1. IsItemHovered below
  // refers to the last item submitted, so nothing may come between the two.
  ImGui::InvisibleButton("##canvas-area", v2(std::max(area.w(), 1.0f), std::max(area.h(), 1.0f)),
                         ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight |
                             ImGuiButtonFlags_MouseButtonMiddle);
  const bool hovered = ImGui::IsItemHovered();
  auto centred = [&](std::initializer_list<std::string_view> lines) {
    float total = 0.0f;
    for (std::string_view l : lines) total += text_size(14.0f, l).y;
    float y = (area.y0 + area.y1 - total) * 0.5f;
    for (std::string_view l : lines) {
      const ImVec2 s = text_size(14.0f, l);
      text_at(dl, v2((area.x0 + area.x1 - s.x) * 0.5f, y), 14.0f, colors::muted(), l);
      y += s.y;
    }
  };
  if (!h.open_file) {
    centred({"No file open. Pick or create one on the left."});
    end_area();
    return;
  }
  const model::File* live = h.workspace.file(*h.open_file);
  if (!live) {
    end_area();
    return;
  }
  // Painting reads the hub's own file: the frame holds the hub's mutex and nothing changes
  // the file until the painting is done.
  const model::File& file = *live;
  if (fit_pending) fit_view(*this, file, area);

  const ImGuiIO& io = ImGui::GetIO();
  const bool pointer = ImGui::IsMousePosValid();
  if (hovered && pointer) {
    const float qx = io.MousePos.x - area.x0, qy = io.MousePos.y - area.y0;
    const bool zoom_key = io.KeyCtrl || io.KeySuper;
    if (zoom_key && io.MouseWheel != 0.0f) {
      // The exponential makes equal steps cancel: one step up multiplies by about 1.105, and one
      // step down divides by the same, unless a limit cuts in.
      zoom_about(*this, std::exp(io.MouseWheel * 0.1f), qx, qy);
    } else if (io.MouseWheel != 0.0f || io.MouseWheelH != 0.0f) {
      pan.first += io.MouseWheelH * 30.0f;
      pan.second += io.MouseWheel * 30.0f;
      follow.reset();
    }
  }
  // Worked out after the view has changed, so it matches what is painted. With pan 60 and zoom
  // 0.5, a pointer 160 px from the left edge is at page x = 200.
  if (pointer && area.contains(io.MousePos.x, io.MousePos.y))
    h.cursor = model::Cursor{(io.MousePos.x - area.x0 - pan.first) / zoom, (io.MousePos.y - area.y0 - pan.second) / zoom};
  else
    h.cursor.reset();

  Hits hits;
  const Children children(file);
  std::vector<std::string> path;
  const auto roots = file.roots_on(page.value_or(""));
  for (const model::Node* root : roots) draw_tree(*this, dl, children, *root, area, path, &h, v2(area.x0, area.y0), 1.0f, hits);
  if (roots.empty())
    centred({"Empty file – press A and drag to add an artboard,", "or ask an AI agent over MCP to write_html."});

  // Selection outlines.
  for (const std::string& id : h.selection) {
    const model::Node* n = file.node(id);
    // The selection may name nodes that are gone or lie on another page; those get no outline.
    if (!n || file.page_of(id).value_or("") != page.value_or("")) continue;
    const auto [ax, ay] = file.abs_pos(id);
    const float x0 = area.x0 + pan.first + ax * zoom, y0 = area.y0 + pan.second + ay * zoom;
    // The trees have popped their clips by now, so an outline shows the node's full rectangle even
    // where its artboard cuts it off. Its thickness does not scale with zoom.
    dl->AddRect(v2(x0, y0), v2(x0 + n->w * zoom, y0 + n->h * zoom), colors::agent, 0.0f, 0, 1.5f);
  }

  // The zoom badge.
  char zoom_text[16];
  std::snprintf(zoom_text, sizeof zoom_text, "%d%%", static_cast<int>(std::lround(zoom * 100.0f)));
  const ImVec2 zs = text_size(12.0f, zoom_text);
  const ImVec2 b1 = v2(area.x1 - 12.0f, area.y1 - 12.0f);
  const ImVec2 b0 = v2(b1.x - zs.x - 20.0f, b1.y - 26.0f);
  dl->AddRectFilled(b0, b1, colors::panel(), 6.0f);
  dl->AddRect(b0, b1, colors::border(), 6.0f);
  text_at(dl, v2(b0.x + 10.0f, b0.y + (26.0f - zs.y) * 0.5f), 12.0f, colors::text(), zoom_text);
  end_area();
}

}  // namespace app
