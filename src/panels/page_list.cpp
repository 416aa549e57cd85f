// The pages section of the left panel: the "PAGES" header with its "+" menu, and the page
// list with its rows, menus, rename field, icon grid and drag and drop. Every decision comes
// from panels/pages.h; this file lays the rows out and reports the frame's one PageAction.
#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cmath>

#include "ai/ai.h"
#include "app/app.h"
#include "app/paint.h"
#include "app/widgets.h"
#include "model/page_icons.h"
#include "panels/left_colors.h"
#include "panels/pages.h"
#include "theme/theme.h"

namespace pages {

// Each move hands over the complete reordered list, not a pair of indices. MenuItem returns false
// while disabled, so index - 1 and index + 1 are worked out only when the matching check allows
// the move.
void order_buttons(const std::vector<model::Page>& list, size_t index, std::optional<PageAction>& action) {
  if (ImGui::MenuItem("Move up", nullptr, false, can_move_up(index)))
    if (auto out = swapped(list, index, index - 1)) action = PageAction{PageAction::SetPages{std::move(*out)}};
  if (ImGui::MenuItem("Move down", nullptr, false, can_move_down(list, index)))
    if (auto out = swapped(list, index, index + 1)) action = PageAction{PageAction::SetPages{std::move(*out)}};
}

}  // namespace pages

namespace app {
namespace {

namespace c = left_colors;

pages::PageAction set_pages(std::vector<model::Page> list) {
  return pages::PageAction{pages::PageAction::SetPages{std::move(list)}};
}

// The icon grid of a page's menu: the 14 icons, 7 to a row.
void icon_grid(const std::vector<model::Page>& list, size_t index, std::optional<pages::PageAction>& action) {
  const std::string_view chosen = model::page_icon_name(list[index].icon);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  ImGui::PushID(list[index].id.c_str());
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, v2(2.0f, 2.0f));
  for (size_t k = 0; k < model::kPageIcons.size(); ++k) {
    const model::PageIcon& icon = model::kPageIcons[k];
    if (k % 7 != 0) ImGui::SameLine();
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImGui::PushID(static_cast<int>(k));
    const bool clicked = ImGui::InvisibleButton("##icon", v2(26.0f, 26.0f));
    ImGui::PopID();
    const bool lit = icon.key == chosen || ImGui::IsItemHovered();
    if (lit) dl->AddRectFilled(p, v2(p.x + 26.0f, p.y + 26.0f), c::highlight(), 5.0f);
    paint_icon(dl, Rect{p.x + 5.5f, p.y + 5.5f, p.x + 20.5f, p.y + 20.5f}, icon.key, lit ? c::strong() : c::muted());
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%.*s", static_cast<int>(icon.name.size()), icon.name.data());
    if (clicked) {
      if (auto out = pages::with_icon(list, index, icon.emoji)) action = set_pages(std::move(*out));
      ImGui::CloseCurrentPopup();
    }
  }
  ImGui::PopStyleVar();
  ImGui::PopID();
}

// Where the list's drags and renames start and what the rows measured, for the drop step.
float row_height(const model::Page& p, const std::optional<std::pair<std::string, std::string>>& rename) {
  // These heights must agree with the ones the list loop lays out, because their sum sizes the
  // scrolling child: a difference would leave a gap or a needless scroll. Dividers are settled
  // first, as they have no rename field.
  if (p.divider) return pages::kDividerRow;
  return rename && rename->first == p.id ? pages::kRenameRow : pages::kPageRow;
}

}  // namespace

// Draws from file.pages without changing it and leaves the request in action, which left_panel
// passes to page_action once the panel is closed; a later request in the same frame replaces an
// earlier one. page_rename and page_drag carry an open rename and a running drag from frame to
// frame, so a rename begun in a menu shows its field when the row is next laid out.
void App::pages_section(const model::File& file, bool editable, const ai::State& agents, double t, float max_list,
                        std::optional<pages::PageAction>& action) {
  const std::vector<model::Page>& list = file.pages;
  const float w = ImGui::GetContentRegionAvail().x;

  // ---- header: "PAGES" and the "+" menu ----
  const ImVec2 top = ImGui::GetCursorScreenPos();
  // Without spacing, the cursor read below sits directly under the label. With top.y 100 and after
  // 124, label_mid is 115, the button spans 104 to 126 and the list starts at 130.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, v2(0.0f, 0.0f));
  section("PAGES");
  ImGui::PopStyleVar();
  const float after = ImGui::GetCursorScreenPos().y;
  const float label_mid = (top.y + 6.0f + after) * 0.5f;
  ImGui::SetCursorScreenPos(v2(top.x + w - 22.0f, label_mid - 11.0f));
  ImGui::BeginDisabled(!editable);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, v2(0.0f, 0.0f));
  if (ImGui::Button("+##add", v2(22.0f, 22.0f))) ImGui::OpenPopup("##add-menu");
  ImGui::PopStyleVar();
  if (editable && ImGui::IsItemHovered()) ImGui::SetTooltip("Add a page or a divider");
  ImGui::EndDisabled();
  if (ImGui::BeginPopup("##add-menu")) {
    if (ImGui::MenuItem("Add page")) {
      // The rename is set up by id before the page is in the file. No row matches until the
      // operation has been applied, and page_rename_focus stays set until the field is drawn.
      auto [out, made] = pages::with_new_page(list);
      action = set_pages(std::move(out));
      page_rename = std::pair{made.id, made.name};
      page_rename_focus = true;
    }
    if (ImGui::MenuItem("Add divider")) action = set_pages(pages::with_divider(list));
    ImGui::EndPopup();
  }
  ImGui::SetCursorScreenPos(v2(top.x, std::max(after, label_mid + 11.0f) + 4.0f));

  // ---- the list ----
  float content = 0.0f;
  for (const model::Page& p : list) content += row_height(p, page_rename);
  const float height = std::min(content, std::max(max_list, 64.0f));
  const ImVec2 list_at = ImGui::GetCursorScreenPos();
  // A child height of zero would make ImGui fill the rest of the panel, so an empty list still
  // asks for one point.
  ImGui::BeginChild("##pages", v2(w, std::max(height, 1.0f)), false);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const float lw = ImGui::GetContentRegionAvail().x;
  // One rectangle per entry, in list order, dividers and the rename field included: the drop step
  // reads positions in rows as positions in list, so each branch must add its own before it
  // continues.
  std::vector<Rect> rows;
  rows.reserve(list.size());
  for (size_t i = 0; i < list.size(); ++i) {
    const model::Page& p = list[i];
    ImGui::PushID(static_cast<int>(i));
    const ImVec2 at = ImGui::GetCursorScreenPos();

    if (!p.divider && page_rename && page_rename->first == p.id) {
      // ---- the rename field in place of the row ----
      rows.push_back(Rect{at.x, at.y, at.x + lw, at.y + pages::kRenameRow});
      // The focus request applies to the next widget, so it has to come before the field. Clearing
      // the flag makes it happen once; otherwise the field would take the focus back each frame.
      if (page_rename_focus) {
        ImGui::SetKeyboardFocusHere();
        page_rename_focus = false;
      }
      ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, v2(6.0f, 5.0f));
      ImGui::SetNextItemWidth(std::max(lw - 40.0f, 40.0f));
      theme::want_glyphs(page_rename->second);
      app::input_text_hint("##name", "Page name", page_rename->second);
      // Both questions refer to the last widget drawn, so they must be asked before the OK button
      // is added.
      const bool focused = ImGui::IsItemActive();
      const bool lost = ImGui::IsItemDeactivated();
      ImGui::SameLine(0.0f, 4.0f);
      const bool ok = ImGui::Button("OK", v2(std::max(34.0f, ImGui::GetContentRegionAvail().x), 0.0f));
      ImGui::PopStyleVar();
      const bool escape = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);
      switch (pages::rename_step(escape, focused, lost, ok)) {
        case pages::RenameStep::Cancel: page_rename.reset(); break;
        case pages::RenameStep::Commit:
          if (auto out = pages::renamed(list, p.id, page_rename->second)) action = set_pages(std::move(*out));
          page_rename.reset();
          break;
        case pages::RenameStep::GoOn: break;
      }
      ImGui::SetCursorScreenPos(v2(at.x, at.y + pages::kRenameRow));
      ImGui::PopID();
      continue;
    }

    const float rh = p.divider ? pages::kDividerRow : pages::kPageRow;
    const bool pressed = ImGui::InvisibleButton("##row", v2(lw, rh));
    const bool hovered = ImGui::IsItemHovered();
    rows.push_back(Rect{at.x, at.y, at.x + lw, at.y + rh});
    bool starts_here = false;
    // IsItemActive ties the drag to the row that was pressed, even when the pointer has left it,
    // and the check on page_drag keeps the index from the start of the drag. Dividers pass through
    // here too, so they can be dragged like pages.
    if (editable && !page_drag && ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left)) {
      page_drag = i;
      starts_here = true;
    }
    const float mid = at.y + rh * 0.5f;

    if (p.divider) {
      dl->AddRectFilled(v2(at.x + 8.0f, std::floor(mid)), v2(at.x + lw - 8.0f, std::floor(mid) + 1.0f), c::border());
      if (editable && hovered && platform) platform->set_cursor(platform::Cursor::Grab);
      // The menu belongs to the last widget, here the row's button; another widget added in
      // between would take over the right click.
      if (editable && ImGui::BeginPopupContextItem("##divider-menu")) {
        pages::order_buttons(list, i, action);
        if (ImGui::MenuItem("Delete divider")) action = pages::PageAction{pages::PageAction::Delete{p.id}};
        ImGui::EndPopup();
      }
      ImGui::SetCursorScreenPos(v2(at.x, at.y + rh));
      ImGui::PopID();
      continue;
    }

    const bool current = page == p.id;
    if (pages::highlighted(starts_here, page_drag.has_value(), page_drag == i, current))
      dl->AddRectFilled(at, v2(at.x + lw, at.y + rh), c::highlight(), 6.0f);
    else if (hovered)
      dl->AddRectFilled(at, v2(at.x + lw, at.y + rh), theme::fade(c::highlight(), 0.6f), 6.0f);

    const ImVec2 marker(at.x + 14.0f, mid);
    // This leaves 30 points before the name and 10 after it. With lw 216 the name gets 176; an
    // agent label 50 wide cuts that to 116, so the name's room ends at 146 and the label starts at
    // 158.
    float budget = lw - 40.0f;
    if (auto agent = agents.pages.find(p.id); agent != agents.pages.end()) {
      ai::quad(dl, marker.x, marker.y, t);
      const ImVec2 s = text_size(11.0f, agent->second);
      text_at(dl, v2(at.x + lw - 8.0f - s.x, mid - s.y * 0.5f), 11.0f, c::kAgent, agent->second);
      budget -= s.x + 10.0f;
    } else {
      paint_icon(dl, Rect{marker.x - 6.5f, marker.y - 6.5f, marker.x + 6.5f, marker.y + 6.5f},
                 model::page_icon_name(p.icon), current ? c::strong() : c::muted());
    }
    const std::string name = pages::shown_name(p.name, budget);
    const ImVec2 ns = text_size(13.0f, name);
    text_at(dl, v2(at.x + 30.0f, mid - ns.y * 0.5f), 13.0f, current ? c::strong() : c::layer(), name);

    if (hovered && editable && !page_drag && platform) platform->set_cursor(platform::Cursor::PointingHand);
    // Tested before the plain press, so the second press of a double click starts a rename; the
    // first click has already opened the page on release. From the next frame the field stands in
    // for the row, so the second release opens nothing.
    if (hovered && editable && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
      page_rename = std::pair{p.id, p.name};
      page_rename_focus = true;
    } else if (pressed && !page_drag) {
      action = pages::PageAction{pages::PageAction::Open{p.id}};
    }

    if (editable && ImGui::BeginPopupContextItem("##page-menu")) {
      if (ImGui::MenuItem("Rename")) {
        page_rename = std::pair{p.id, p.name};
        page_rename_focus = true;
      }
      if (ImGui::BeginMenu("Icon")) {
        icon_grid(list, i, action);
        ImGui::EndMenu();
      }
      pages::order_buttons(list, i, action);
      if (ImGui::MenuItem("Add divider below")) action = set_pages(pages::with_divider(list, i));
      ImGui::Separator();
      // Depends on the list, not on the chosen page; deleting a divider has no such test.
      const bool deletable = pages::can_delete_page(list);
      if (ImGui::MenuItem("Delete page", nullptr, false, deletable))
        action = pages::PageAction{pages::PageAction::Delete{p.id}};
      if (deletable && ImGui::IsItemHovered()) ImGui::SetTooltip("Removes the page and its artboards");
      ImGui::EndPopup();
    }
    ImGui::SetCursorScreenPos(v2(at.x, at.y + rh));
    ImGui::PopID();
  }

  // ---- drag and drop ----
  if (page_drag) {
    if (platform) platform->set_cursor(platform::Cursor::Grabbing);
    const size_t from = *page_drag;
    const ImGuiIO& io = ImGui::GetIO();
    const bool released = !ImGui::IsMouseDown(ImGuiMouseButton_Left);
    // rows[0] is read below, so an empty list must turn aside here. Releasing with no valid
    // pointer position ends the drag and leaves the order alone.
    if (rows.empty() || !ImGui::IsMousePosValid(&io.MousePos)) {
      if (released) page_drag.reset();
    } else {
      const size_t to = pages::insertion_point(rows, io.MousePos.y);
      const float y = pages::drop_line(rows, to);
      if (pages::moves(from, to)) {
        const ImU32 ink = c::selected();
        dl->AddLine(v2(rows[0].x0 + 4.0f, y), v2(rows[0].x1 - 4.0f, y), ink, 2.0f);
        dl->AddCircleFilled(v2(rows[0].x0 + 4.0f, y), 3.0f, ink);
      }
      if (released) {
        if (auto out = pages::reorder(list, from, to)) action = set_pages(std::move(*out));
        // The drag is cleared after all rows are drawn: in the release frame the row's button may
        // report a press, and page_drag still being set keeps that from opening the page.
        page_drag.reset();
      }
    }
  }
  ImGui::EndChild();
  // Puts the cursor at the child's exact bottom edge, dropping the item spacing that EndChild
  // adds, since left_panel places its separator from there.
  ImGui::SetCursorScreenPos(v2(list_at.x, list_at.y + std::max(height, 1.0f)));
}

}  // namespace app
