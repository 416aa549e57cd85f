// The main window's areas around the canvas: the editor's side panels and tool rail, and the
// dashboard. Each fills its area with the program's colours and shows the state it is given.
#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "app/app.h"
#include "app/tree.h"
#include "app/paint.h"
#include "app/tabs.h"
#include "theme/theme.h"
#include "util/text.h"

namespace app {
namespace {

// A 1-px border line from `a` to `b` (horizontal or vertical), covering the pixel row or
// column that starts at a's coordinate, in the border colour.
void edge(ImDrawList* dl, ImVec2 a, ImVec2 b) {
  // An equal coordinate marks the line's direction and gets a thickness of one: from (255, 0) to
  // (255, 600) the fill covers x 255 to 256. The comparison is exact, so callers pass the same
  // expression for both ends.
  const float x0 = std::floor(a.x), y0 = std::floor(a.y);
  const float x1 = a.x == b.x ? x0 + 1.0f : std::floor(b.x);
  const float y1 = a.y == b.y ? y0 + 1.0f : std::floor(b.y);
  dl->AddRectFilled(v2(x0, y0), v2(x1, y1), colors::border());
}

}  // namespace

// Draws the sidebar, the activity panel when asked for, and the file cards in what is left between
// them. With an area 1200 wide and the panel shown, the centre gets 1200 - 256 - 280 = 664.
void App::dashboard(hub::Hub& h, const Rect& area, bool activity) {
  // While a preview is set, activity and files are filtered by what that person may see, not by
  // the signed-in user.
  const std::string viewer = preview.value_or(me);
  const Rect side{area.x0, area.y0, area.x0 + kSidebarWidth, area.y1};
  begin_area("##sidebar", side, colors::panel(), v2(12.0f, 12.0f));
  ImDrawList* dl = ImGui::GetWindowDrawList();
  edge(dl, v2(side.x1 - 1.0f, side.y0), v2(side.x1 - 1.0f, side.y1));
  const model::Team* t = team ? h.workspace.team(*team) : nullptr;
  text_at(dl, v2(side.x0 + 12.0f, side.y0 + 14.0f), 15.0f, colors::text(), t ? t->name : "No team", theme::Family::W600);
  const char* navs[] = {"Recent", "Shared with me", "Archive", "Claude activity"};
  for (int i = 0; i < 4; ++i) {
    const float y = side.y0 + 52.0f + 32.0f * static_cast<float>(i);
    // The highlight runs from 6 above the text's top to 22 below it, 28 high in a row step of 32,
    // so neighbouring rows keep a gap of 4.
    if (nav == i) dl->AddRectFilled(v2(side.x0 + 8.0f, y - 6.0f), v2(side.x1 - 12.0f, y + 22.0f), theme::extra().faint_bg, 6.0f);
    text_at(dl, v2(side.x0 + 16.0f, y), 12.5f, nav == i ? colors::text() : colors::muted(), navs[i]);
  }
  end_area();

  Rect centre{side.x1, area.y0, area.x1, area.y1};
  if (activity) {
    const Rect act{area.x1 - kActivityWidth, area.y0, area.x1, area.y1};
    centre.x1 = act.x0;
    begin_area("##activity", act, colors::panel(), v2(14.0f, 14.0f));
    ImDrawList* adl = ImGui::GetWindowDrawList();
    edge(adl, v2(act.x0, act.y0), v2(act.x0, act.y1));
    text_at(adl, v2(act.x0 + 14.0f, act.y0 + 14.0f), 15.0f, colors::text(), "Agent activity", theme::Family::W600);
    float y = act.y0 + 50.0f;
    // Runs from the end of the list backwards. Entries whose file is gone or hidden from the
    // viewer take no row. In a panel 600 high rows start at 50, 94 and so on up to 534, which
    // makes at most 12.
    for (auto it = h.workspace.activity.rbegin(); it != h.workspace.activity.rend() && y < act.y1 - 40.0f; ++it) {
      const model::File* f = h.workspace.file(it->file_id);
      if (!f || !h.workspace.can_see_file(viewer, *f)) continue;
      text_at(adl, v2(act.x0 + 14.0f, y), 12.5f, colors::text(), it->text);
      text_at(adl, v2(act.x0 + 14.0f, y + 18.0f), 11.0f, colors::faint(), f->name);
      y += 44.0f;
    }
    end_area();
  }

  begin_area("##centre", centre, colors::bar(), v2(32.0f, 32.0f));
  ImDrawList* cdl = ImGui::GetWindowDrawList();
  // The cap keeps the index within the four titles.
  text_at(cdl, v2(centre.x0 + 32.0f, centre.y0 + 32.0f), 15.0f, colors::text(), navs[std::min<uint8_t>(nav, 3)],
          theme::Family::W600);
  const float card_w = 220.0f, card_h = 168.0f, gap = 16.0f;
  float x = centre.x0 + 32.0f, y = centre.y0 + 72.0f;
  // A click is just remembered here; the file is opened after the loop over the workspace's files
  // and after the area is closed, so open_file cannot disturb either.
  std::optional<std::string> to_open;
  for (const model::File& f : h.workspace.files) {
    if (!h.workspace.can_see_file(viewer, f) || f.archived) continue;
    // With a centre 664 wide, cards start at 32 and 268; a third at 504 would end at 724, past the
    // limit of 632, and moves to the next row.
    if (x + card_w > centre.x1 - 32.0f) {
      x = centre.x0 + 32.0f;
      y += card_h + gap;
    }
    // The buttons share one label, so the file's id is what tells them apart for ImGui.
    ImGui::PushID(f.id.c_str());
    ImGui::SetCursorScreenPos(v2(x, y));
    if (ImGui::InvisibleButton("##card", v2(card_w, card_h))) to_open = f.id;
    ImGui::PopID();
    cdl->AddRectFilled(v2(x, y), v2(x + card_w, y + card_h), colors::panel(), 10.0f);
    cdl->AddRect(v2(x, y), v2(x + card_w, y + card_h), colors::border(), 10.0f);
    // Set in by 1 so the border stays visible, with the radius reduced by the same 1 to follow the
    // card's corners.
    cdl->AddRectFilled(v2(x + 1.0f, y + 1.0f), v2(x + card_w - 1.0f, y + 118.0f), theme::extra().faint_bg, 9.0f,
                       ImDrawFlags_RoundCornersTop);
    text_at(cdl, v2(x + 12.0f, y + 128.0f), 12.5f, colors::text(), tabs::elide(f.name, 26), theme::Family::W500);
    text_at(cdl, v2(x + 12.0f, y + 146.0f), 11.0f, colors::faint(),
            f.kind == model::FileKind::Prototype ? "Prototype" : "Design");
    x += card_w + gap;
  }
  end_area();
  if (to_open) open_file(h, *to_open);
}

}  // namespace app
