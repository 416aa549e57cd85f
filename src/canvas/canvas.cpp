// One canvas frame of the open file: the view (fit, zoom about the pointer, scroll, follow an
// agent), the page's nodes painted root by root, the node under the pointer, the overlays and
// the badges.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "ai/ai.h"
#include "app/app.h"
#include "app/paint.h"
#include "app/tree.h"
#include "canvas/gestures.h"
#include "canvas/glyphs.h"
#include "canvas/overlays.h"
#include "canvas/paint.h"
#include "canvas/view.h"
#include "theme/theme.h"

namespace app {
namespace {

// A Ctrl+wheel notch zooms by this factor (pinching is not available).
constexpr float kWheelZoom = 1.1f;
// A wheel notch scrolls this many points.
constexpr float kWheelStep = 30.0f;

}  // namespace

void App::canvas(hub::Hub& h, const Rect& area) {
  // The area paints its own background, around what covers it.
  begin_area("##canvas", area, IM_COL32(0, 0, 0, 0), v2(0.0f, 0.0f));
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->PushClipRect(v2(area.x0, area.y0), v2(area.x1, area.y1), true);

  ImGui::SetCursorScreenPos(v2(area.x0, area.y0));
  // A press on the canvas ends typing in a field (the comment draft holds on to the keyboard)
  // before the canvas looks at it, so that the canvas takes the press in the same frame.
  if ((ImGui::IsMouseClicked(0) || ImGui::IsMouseClicked(2)) && ImGui::IsWindowHovered() && ImGui::GetActiveID() != 0)
    ImGui::ClearActiveID();
  // Other items over the canvas (the follow pill, the badges) take the pointer first.
  const bool pressed = ImGui::InvisibleButton("##canvas-area", v2(std::max(area.w(), 1.0f), std::max(area.h(), 1.0f)),
                         ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight |
                             ImGuiButtonFlags_MouseButtonMiddle | ImGuiButtonFlags_AllowItemOverlap);
  ImGui::SetItemAllowOverlap();
  const canvas::Pointer in = canvas::read_pointer(pressed);
  const bool hovered = in.hovered;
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
  auto done = [&] {
    dl->PopClipRect();
    end_area();
  };
  // A gesture whose file went away still ends, and changes nothing.
  if (in.drag_stopped && (!h.open_file || !h.workspace.file(*h.open_file))) canvas::release(*this, h, area, in);
  if (!h.open_file) {
    canvas::paint_background(dl, area, colors::canvas(), std::nullopt);
    centred({"No file open. Pick or create one on the left."});
    done();
    return;
  }
  const model::File* live = h.workspace.file(*h.open_file);
  if (!live) {
    canvas::paint_background(dl, area, colors::canvas(), std::nullopt);
    done();
    return;
  }
  // The frame holds the hub's lock: nothing else changes the file while it is painted.
  const model::File& file = *live;
  const std::string viewer = preview.value_or(me);
  const bool editable = !preview && h.workspace.can_edit_file(viewer, file);
  const bool commentable = !preview && h.workspace.can_comment_file(viewer, file);
  const ImVec2 corner = v2(area.x0, area.y0);

  if (fit_pending) canvas::fit(*this, file, area.w(), area.h());

  const ImGuiIO& io = ImGui::GetIO();
  const bool pointer = ImGui::IsMousePosValid();
  if (hovered && pointer) {
    const bool zoom_key = io.KeyCtrl || io.KeySuper;
    const float factor = zoom_key && io.MouseWheel != 0.0f ? std::pow(kWheelZoom, io.MouseWheel) : 1.0f;
    const ImVec2 scroll = zoom_key ? v2(0.0f, 0.0f) : v2(io.MouseWheelH * kWheelStep, io.MouseWheel * kWheelStep);
    canvas::zoom_or_scroll(*this, factor, scroll, v2(io.MousePos.x - area.x0, io.MousePos.y - area.y0));
  }
  if (pointer && area.contains(io.MousePos.x, io.MousePos.y)) {
    const ImVec2 p = canvas::to_page(*this, corner, io.MousePos);
    h.cursor = model::Cursor{p.x, p.y};
  } else {
    h.cursor.reset();
  }

  const ai::State agents = ai::state(h, file);
  agent_artboards = agents.artboards;
  if (!agents.works.empty() && platform) platform->repaint_after(std::chrono::milliseconds(50));
  canvas::follow(*this, h, file, agents, area.w(), area.h());

  canvas::Hits hits;
  canvas::glyphs().begin_frame(platform);
  const std::shared_ptr<const Children> children = children_of(h, file);
  canvas::Painter painter{*this, dl, *children, &h, platform ? platform->content_scale() : 1.0f, hits};
  painter.kept = canvas::Kept{file.id, file.version, h.serial, page.value_or(""), zoom, painter.scale, theme::DARK};
  const auto roots = file.roots_on(page.value_or(""));
  canvas::paint_background(dl, area, colors::canvas(), canvas::opaque_root(*this, roots, corner, area));
  for (const model::Node* root : roots) canvas::draw_tree(painter, *root, area, corner, 1.0f);
  if (roots.empty())
    centred({"Empty file – press A and drag to add an artboard,", "or ask an AI agent over MCP to write_html."});

  if (pointer && hovered && area.contains(io.MousePos.x, io.MousePos.y))
    hover_node = canvas::top_hit(hits, io.MousePos);
  else
    hover_node.reset();

  const auto handles = canvas::draw_overlays(*this, h, file, agents, area, dl, hits);
  if (hovered && platform) platform->set_cursor(canvas::cursor_for(*this, in.space));
  // From here on the gestures may change the file: `file` is not read again.
  const canvas::Scene scene{area, hits, handles, editable, commentable};
  canvas::gestures(*this, h, scene, in, dl);
  inline_text_ui(h, area);
  canvas::comment_draft(*this, h, area, dl);
  canvas::draw_badges(*this, area, editable, commentable, dl);
  canvas::glyphs().flush();
  done();
}

}  // namespace app
