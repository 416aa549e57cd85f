// The home screen: the sidebar with the team switcher, sections and projects; the main area
// with its header, filters, sort menu and the files as cards or rows with their thumbnails;
// the file menu and the "Rename file" and "Delete forever?" windows. What shows and what a
// click does comes from dashboard/model.h and dashboard/list.h; this file lays it out.
#include "dashboard/home.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cmath>

#include "ai/ai.h"
#include "app/app.h"
#include "app/live.h"
#include "app/paint.h"
#include "app/widgets.h"
#include "canvas/glyphs.h"
#include "canvas/keys.h"
#include "dashboard/list.h"
#include "dashboard/model.h"
#include "dashboard/thumbs.h"
#include "theme/theme.h"
#include "util/text.h"

namespace dashboard {

// Binds the font size into the measuring function, so the shortened text is measured at the size
// it will be drawn in.
std::string fit(std::string_view text, float size, float width) {
  return fit(text, width, [size](std::string_view t) { return app::text_size(size, t).x; });
}

}  // namespace dashboard

namespace app {
namespace {

using dashboard::txt;

namespace col {
// These are functions and not constants because theme::pick has to choose between the two shades
// at the time of drawing. The constants further down are the colours that stay the same whichever
// shade is picked.
ImU32 hover() { return theme::pick(theme::rgb(0xeceeed), theme::rgb(0x1f2321)); }
ImU32 strong() { return theme::pick(theme::rgb(0x0e1211), theme::rgb(0xf1f3f2)); }
ImU32 hover_text() { return theme::pick(theme::rgb(0x1c1e1d), theme::rgb(0xe6e8e7)); }
ImU32 quiet() { return theme::pick(theme::rgb(0x6b716e), theme::rgb(0x8a908d)); }
ImU32 quieter() { return theme::pick(theme::rgb(0x8a908d), theme::rgb(0x6b716e)); }
ImU32 avatar() { return theme::pick(theme::rgb(0xdcdfdd), theme::rgb(0x2a2f2d)); }
ImU32 line() { return theme::pick(theme::rgb(0xd6d9d7), theme::rgb(0x2c312f)); }
ImU32 soft() { return theme::pick(theme::rgb(0x3a403d), theme::rgb(0xc9cdcb)); }
ImU32 field() { return theme::pick(theme::rgb(0xf1f2f1), theme::rgb(0x0f1110)); }
ImU32 chosen() { return theme::pick(theme::rgb(0xe3e5e4), theme::rgb(0x252928)); }
ImU32 card() { return theme::pick(theme::rgb(0xffffff), theme::rgb(0x161817)); }
ImU32 card_border() { return theme::pick(theme::rgb(0xe3e5e4), theme::rgb(0x232625)); }
ImU32 card_hover() { return theme::pick(theme::rgb(0xc3c8c5), theme::rgb(0x3a403d)); }
ImU32 thumb_bg() { return theme::pick(theme::rgb(0xfafafa), theme::rgb(0x141615)); }
constexpr ImU32 kAccent = theme::rgb(0x4c8dff);
constexpr ImU32 kAccentHover = theme::rgb(0x2f6fe8);
// The same colour as kAccent, since 0x4c, 0x8d and 0xff are 76, 141 and 255, at an alpha of 102
// out of 255, which is 40 percent.
constexpr ImU32 kAccentOff = IM_COL32(76, 141, 255, 102);
constexpr ImU32 kRed = theme::rgb(0xe5484d);
constexpr ImU32 kWhite = theme::rgb(0xffffff);
}  // namespace col

// An anchor is the share of the text's own width and height that lies before the point handed to
// txt: 0 starts the text there, 1 ends it there, 0.5 centres it.
constexpr dashboard::Anchor kLeftTop{0.0f, 0.0f};
constexpr dashboard::Anchor kLeftBottom{0.0f, 1.0f};
constexpr dashboard::Anchor kRightCenter{1.0f, 0.5f};

// The index of a name is the value stored in App's sort, so reordering the names changes what each
// menu entry does.
const char* const kSortNames[] = {"Last edited", "Name", "Project"};
// The index is the value stored in App's filter and is compared with constants such as
// dashboard::kPrototypes. Index 3 also gets the dot in the filter row, so the order must be kept.
const char* const kFilterNames[] = {"All files", "Designs", "Prototypes", "Claude working"};

// Built from the App's fields as they are at the moment of the call. Take it again after changing
// one of them in the same frame.
dashboard::Seen seen(const App& a) { return dashboard::Seen{a.me, a.preview, a.team, a.project, a.nav}; }

// Refers to the item submitted last, so it must be called before another ImGui item follows. The
// text goes through "%s" so that a percent sign in a name is not read as a format.
void tip(const std::string& text) {
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text.c_str());
}

// One section or project row of the sidebar, the full width and 30 points high.
bool nav_row(const dashboard::NavRow& row, bool selected) {
  // The position is taken before the button moves the cursor on. The button itself draws nothing;
  // the background, icon and texts are painted over its area afterwards, when the hover state is
  // known.
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float w = ImGui::GetContentRegionAvail().x;
  // A row without an id of its own falls back to its label, so such labels must differ within the
  // list.
  ImGui::PushID(row.id.empty() ? row.label.c_str() : row.id.c_str());
  // ImGui does not accept an invisible button of zero width, hence the minimum of 1 in a very
  // narrow sidebar.
  const bool clicked = ImGui::InvisibleButton("##row", ImVec2(std::max(w, 1.0f), 30.0f));
  ImGui::PopID();
  const bool hovered = ImGui::IsItemHovered();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  if (selected || hovered) dl->AddRectFilled(at, ImVec2(at.x + w, at.y + 30.0f), col::hover(), 6.0f);
  const ImU32 ink = selected ? col::strong() : hovered ? col::hover_text() : col::quiet();
  const float m = at.y + 15.0f;
  paint_icon(dl, Rect{at.x + 8.0f, m - 7.0f, at.x + 22.0f, m + 7.0f}, row.icon, ink);
  // The width taken by the badge or the count, which the label must leave free. A badge wins over
  // a count, and with neither the label gets that room too.
  float right = 0.0f;
  if (!row.badge.empty())
    right = txt(dl, kRightCenter, row.badge, col::kAccent, at.x + w - 8.0f, m, 11.0f).w();
  else if (!row.count.empty())
    right = txt(dl, kRightCenter, row.count, col::quieter(), at.x + w - 8.0f, m, 11.0f).w();
  // The 48 points are 32 before the label, 8 after the count and 8 between them. In a row 200 wide
  // with a count 14 wide, the label is shortened to 138.
  txt(dl, dashboard::kLeftCenter, dashboard::fit(row.label, 13.0f, w - 48.0f - right), ink, at.x + 32.0f, m, 13.0f);
  return clicked;
}

// Works from a model computed once at the top, while clicks write straight into the App. A new
// team, project or preview therefore changes the lists on the next frame, and nothing here has to
// cope with rows changing during the loop.
void sidebar(App& a, hub::Hub& h, const Rect& side, const std::vector<dashboard::Live>& live) {
  const model::Workspace& ws = h.workspace;
  const dashboard::Sidebar model = dashboard::sidebar(ws, seen(a), live);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // The 24 are the 12 points of padding on each side that App::dashboard gives this area; the two
  // must change together.
  const float w = side.w() - 24.0f;
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8.0f, 4.0f));

  // 1. The team switcher and its menu.
  {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // The popup is toggled at the same level of the ID stack as the BeginPopup below. Inside a
    // PushID the same name would be a different popup and the menu would not show.
    toggle_popup(ImGui::InvisibleButton("##team", ImVec2(w, 40.0f)), "##team-menu");
    const bool hovered = ImGui::IsItemHovered();
    tip("Switch team, members and invites");
    if (hovered) dl->AddRectFilled(at, ImVec2(at.x + w, at.y + 40.0f), col::hover(), 7.0f);
    const float m = at.y + 20.0f;
    dl->AddRectFilled(ImVec2(at.x + 6.0f, m - 12.0f), ImVec2(at.x + 30.0f, m + 12.0f), col::avatar(), 6.0f);
    txt(dl, dashboard::kCenter, util::initials(model.team_label), col::strong(), at.x + 18.0f, m, 9.0f);
    // The 70 points are the 40 before the name and 30 for the arrow at the right edge.
    txt(dl, dashboard::kLeftCenter, dashboard::fit(model.team_label, 14.0f, w - 70.0f), col::strong(), at.x + 40.0f, m,
        14.0f);
    paint_icon(dl, Rect{at.x + w - 19.0f, m - 5.0f, at.x + w - 9.0f, m + 5.0f}, "chev", col::quiet());
    // Set on each frame, whether or not the menu is open. When BeginPopup returns false it
    // discards these settings, so they do not fall on the next window.
    ImGui::SetNextWindowPos(ImVec2(at.x, at.y + 42.0f));
    ImGui::SetNextWindowSizeConstraints(ImVec2(std::max(w, 200.0f), 0.0f), ImVec2(FLT_MAX, FLT_MAX));
    if (ImGui::BeginPopup("##team-menu")) {
      for (const auto& [id, name] : model.teams) {
        ImGui::PushID(id.c_str());
        if (ImGui::Selectable(name.c_str(), a.team == id)) {
          a.team = id;
          // The project is cleared together with the team, so a project chosen under the previous
          // team does not stay selected. The section in nav is kept.
          a.project.reset();
        }
        ImGui::PopID();
      }
      ImGui::Dummy(ImVec2(0.0f, 2.0f));
      ImGui::Separator();
      ImGui::Dummy(ImVec2(0.0f, 2.0f));
      if (ImGui::Button("Members and invites")) {
        a.dialog = Dialog::Team;
        // A Selectable closes its popup when clicked but a Button does not, so the two buttons
        // here do it themselves.
        ImGui::CloseCurrentPopup();
      }
      if (ImGui::Button("+ New team space")) {
        // The same buffer serves the dialogs for a new team, project and file. It is emptied first
        // so that text left by another one, such as "Untitled", does not appear here.
        a.name_buffer.clear();
        a.dialog = Dialog::NewTeam;
        ImGui::CloseCurrentPopup();
      }
      ImGui::EndPopup();
    }
  }

  // 2. The preview banner.
  if (a.preview) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const std::string label = "Previewing what " + ws.user_name(*a.preview) + " sees";
    const ImVec2 ts = text_size(11.5f, label);
    const float bh = ImGui::GetFrameHeight();
    // Margin, text, gap, button and margin from top to bottom. The height is needed before the
    // button exists because the background has to be painted beneath it: text 14 high and a button
    // of 20 make 50.
    const float hgt = 6.0f + ts.y + 4.0f + bh + 6.0f;
    dl->AddRectFilled(at, ImVec2(at.x + w, at.y + hgt), IM_COL32(255, 107, 61, 38), 6.0f);
    text_at(dl, ImVec2(at.x + 6.0f, at.y + 6.0f), 11.5f, col::strong(), label);
    ImGui::SetCursorScreenPos(ImVec2(at.x + 6.0f, at.y + 6.0f + ts.y + 4.0f));
    // The label has already been built from the preview, and nothing further down reads through
    // it, so it can be dropped here in mid-frame.
    if (ImGui::SmallButton("Back to me")) a.preview.reset();
    ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + hgt));
    // The button was placed by hand, so the cursor is moved to the banner's lower edge, and this
    // empty item makes the move part of the layout, with the usual spacing after it.
    ImGui::Dummy(ImVec2(w, 0.0f));
  }
  ImGui::Dummy(ImVec2(w, 2.0f));  // with the spacing, 6 points

  // 4. Without a team space.
  if (!model.has_team) {
    ImGui::PushStyleColor(ImGuiCol_Text, col::quiet());
    ImGui::TextUnformatted("Create a team space to start.");
    ImGui::PopStyleColor();
    // This early return must undo the spacing pushed at the top, just as the normal end does;
    // otherwise the style stack stays unbalanced.
    ImGui::PopStyleVar();
    return;
  }

  // 5. The sections.
  for (uint8_t i = 0; i < model.sections.size(); ++i) {
    // The index of a section is its value in nav, so the order of model.sections carries meaning.
    // A section counts as selected only while no project is chosen, which keeps a single row
    // highlighted between the two lists.
    const bool selected = a.nav == i && !a.project;
    if (nav_row(model.sections[i], selected)) {
      a.nav = i;
      a.project.reset();
    }
  }

  // 6. The separator.
  {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    dl->AddRectFilled(ImVec2(at.x, at.y), ImVec2(at.x + w, at.y + 1.0f), colors::border());
    ImGui::Dummy(ImVec2(w, 1.0f));
  }

  // 7. The projects header.
  {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // Reserves the whole header row first; the title and the "+" are then placed on top of it by
    // hand.
    ImGui::Dummy(ImVec2(w, 28.0f));
    txt(dl, dashboard::kLeftCenter, "PROJECTS", col::quieter(), at.x + 8.0f, at.y + 14.0f, 11.0f);
    if (model.can_add_project) {
      const ImVec2 b(at.x + w - 20.0f, at.y + 4.0f);
      ImGui::SetCursorScreenPos(b);
      if (ImGui::InvisibleButton("##new-project", ImVec2(20.0f, 20.0f))) {
        a.name_buffer.clear();
        // Set back with the name so that a choice made in an earlier visit to the dialog does not
        // carry over.
        a.new_project_private = false;
        a.dialog = Dialog::NewProject;
      }
      if (ImGui::IsItemHovered()) dl->AddRectFilled(b, ImVec2(b.x + 20.0f, b.y + 20.0f), col::hover(), 5.0f);
      tip("New project");
      txt(dl, dashboard::kCenter, "+", col::quiet(), b.x + 10.0f, b.y + 10.0f, 15.0f);
      // The "+" has moved the cursor, so it is put back to where the reserved row left it: 28 for
      // the row and 4 for the spacing.
      ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + 28.0f + 4.0f));
    }
  }

  // 8. The projects.
  {
    const float left = side.y1 - 12.0f - ImGui::GetCursorScreenPos().y;
    // Keeps 44 points free for the invite button. With 300 left, the list gets 256; after 4 of
    // spacing 40 remain, step 9 fills 4 and another 4 of spacing follow, so exactly 32 are left
    // for the button. The list does not shrink below 40, even when the sidebar is too low for
    // both.
    const float list_h = std::max(left - (model.can_invite ? 44.0f : 0.0f), 40.0f);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(0, 0, 0, 0));
    ImGui::BeginChild("##projects", ImVec2(w, list_h), false);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8.0f, 4.0f));
    if (model.projects.empty()) {
      ImGui::PushStyleColor(ImGuiCol_Text, col::quiet());
      ImGui::PushFont(theme::font(theme::FontId{theme::Family::Ui, 12.0f}));
      ImGui::TextUnformatted("No projects yet.");
      ImGui::PopFont();
      ImGui::PopStyleColor();
    }
    for (const dashboard::NavRow& row : model.projects) {
      // With no project chosen the comparison of the empty optional with an id is false, so no row
      // is highlighted.
      if (nav_row(row, a.project == row.id)) {
        a.project = row.id;
        // Leaves the activity section. dash_main shows the log before it looks at files, so with
        // nav still on it the chosen project's files would not appear.
        a.nav = dashboard::kRecent;
      }
      // This still refers to the row's button: what nav_row does after it is painting, which
      // submits no further item.
      tip(row.tooltip);
    }
    ImGui::PopStyleVar();
    ImGui::EndChild();
    ImGui::PopStyleColor();
  }

  // 9. The invite button at the bottom.
  if (model.can_invite) {
    const float left = side.y1 - 12.0f - ImGui::GetCursorScreenPos().y;
    // Pushes the button down to the bottom edge. The 36 are its height of 32 and the 4 of spacing
    // that follow this filler; without spare room the filler is left out.
    if (left - 36.0f > 0.0f) ImGui::Dummy(ImVec2(w, left - 36.0f));
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // Opens the same dialog as "Members and invites" in the team menu.
    if (ImGui::InvisibleButton("##invite", ImVec2(w, 32.0f))) a.dialog = Dialog::Team;
    if (ImGui::IsItemHovered()) dl->AddRectFilled(at, ImVec2(at.x + w, at.y + 32.0f), col::hover(), 7.0f);
    dl->AddRect(ImVec2(at.x + 0.5f, at.y + 0.5f), ImVec2(at.x + w - 0.5f, at.y + 31.5f), col::line(), 7.0f, 0, 1.0f);
    txt(dl, dashboard::kCenter, "+ Invite members", col::soft(), at.x + w * 0.5f, at.y + 16.0f, 13.0f);
  }
  ImGui::PopStyleVar();
}

// A 1-point line from (x0, y0) to (x1, y1), horizontal or vertical, in the border colour.
void edge(ImDrawList* dl, float x0, float y0, float x1, float y1) {
  // Works out two corners. Equal x means a vertical line, which is widened to 1 point, and equal y
  // does the same for a horizontal one: (239.5, 0) to (239.5, 600) becomes 239 to 240 across and 0
  // to 600 down. The comparison is made before rounding, so the caller must pass exactly the same
  // value twice.
  border_line(dl, v2(std::floor(x0), std::floor(y0)),
              v2(x0 == x1 ? std::floor(x0) + 1.0f : std::floor(x1), y0 == y1 ? std::floor(y0) + 1.0f : std::floor(y1)));
}

}  // namespace

// Lays out the frame from the outside in: the sidebar, the activity panel if wanted, then the
// centre with what is left. The sidebar comes before the centre, so a section or project clicked
// there already decides what the centre shows in this frame.
void App::dashboard(hub::Hub& h, const Rect& area, bool activity, const std::vector<dashboard::Live>& live) {
  // Thumbnails draw their text through the canvas's glyph cache, whose textures are made and
  // filled around each frame that draws with it.
  canvas::glyphs().begin_frame(platform);
  const Rect side{area.x0, area.y0, area.x0 + kSidebarWidth, area.y1};
  begin_area("##sidebar", side, colors::panel(), v2(12.0f, 12.0f));
  edge(ImGui::GetWindowDrawList(), side.x1 - 1.0f, side.y0, side.x1 - 1.0f, side.y1);
  sidebar(*this, h, side, live);
  end_area();

  Rect centre{side.x1, area.y0, area.x1, area.y1};
  if (activity) {
    const Rect act{area.x1 - kActivityWidth, area.y0, area.x1, area.y1};
    // The panel takes its width from the centre, whose content then adapts to the smaller width.
    centre.x1 = act.x0;
    begin_area("##activity", act, colors::panel(), v2(14.0f, 14.0f));
    edge(ImGui::GetWindowDrawList(), act.x0, act.y0, act.x0, act.y1);
    claude_panel(h, live);
    end_area();
  }

  begin_area("##centre", centre, colors::bar(), v2(32.0f, 32.0f));
  // The rectangle is drawn in from the area by the same 32 points as the padding above, so that
  // things painted at absolute positions line up with ImGui's own layout.
  dash_main(h, Rect{centre.x0 + 32.0f, centre.y0 + 32.0f, centre.x1 - 32.0f, centre.y1 - 32.0f});
  end_area();
  // Comes after the centre area is closed, so these are windows of their own, and after the file
  // menus have run, so choosing "Rename" or "Delete" brings up its window in the same frame.
  dash_windows(h);
  canvas::glyphs().flush();
}

// First puts the selection right, then computes the listing once and draws from it. The search
// box, filter and sort below are changed after that, so their effect on the files shows on the
// next frame. Changes to the workspace wait until the end, since the listing holds pointers into
// it.
void App::dash_main(hub::Hub& h, const Rect& area) {
  model::Workspace& ws = h.workspace;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const float W = area.w();

  // 2. Without a team space.
  if (!team) {
    ImGui::PushFont(theme::font(theme::FontId{theme::Family::W600, 18.0f}));
    ImGui::TextUnformatted("No team space yet");
    ImGui::PopFont();
    if (ImGui::Button("+ New team space")) {
      name_buffer.clear();
      dialog = Dialog::NewTeam;
    }
    return;
  }
  // 3. The selected project, dropped when gone or hidden.
  if (project && !dashboard::selected_project(ws, seen(*this))) project.reset();
  // Taken again, not reused from the check above, because the project may just have been dropped.
  const dashboard::Seen s = seen(*this);
  const dashboard::Query q{nav, project, search, filter, sort};
  const dashboard::Listing listing = dashboard::list_files(ws, s.viewer(), team.value_or(""), q);
  const dashboard::Heading head = dashboard::heading(ws, s, listing.count);

  // 5. The header. In a narrow window the search box gives up width first, then the title
  // and the subtitle are shortened: the box never covers them.
  const float top = area.y0;
  // Title and subtitle share one column, so the wider one decides the room asked for: 180 and 240
  // ask for 240.
  const dashboard::Header header = dashboard::header(
      W, std::max(text_size(22.0f, head.title).x, text_size(12.0f, head.subtitle).x));
  txt(dl, kLeftTop, dashboard::fit(head.title, 22.0f, header.text_room), col::strong(), area.x0, top + 1.0f, 22.0f);
  txt(dl, kLeftTop, dashboard::fit(head.subtitle, 12.0f, header.text_room), col::quiet(), area.x0, top + 32.0f, 12.0f);
  {
    const bool may = dashboard::can_create(ws, s);
    const ImVec2 b(area.x1 - 104.0f, top + 8.0f);
    ImGui::SetCursorScreenPos(b);
    ImGui::BeginDisabled(!may);
    const bool clicked = ImGui::InvisibleButton("##new-file", ImVec2(104.0f, 32.0f));
    // Asked inside the disabled block, where ImGui reports no hover for a disabled item. The faded
    // colour is chosen by hand because an invisible button has no look to fade.
    const bool hovered = ImGui::IsItemHovered();
    ImGui::EndDisabled();
    dl->AddRectFilled(b, ImVec2(b.x + 104.0f, b.y + 32.0f), !may ? col::kAccentOff : hovered ? col::kAccentHover : col::kAccent,
                      7.0f);
    txt(dl, dashboard::kCenter, "+ New file", col::kWhite, b.x + 52.0f, b.y + 16.0f, 13.0f);
    if (clicked && may) {
      name_buffer = "Untitled";
      const model::Project* p = dashboard::selected_project(ws, s);
      // An empty id stands for no project being selected. The name, project and kind are filled in
      // before the dialog shows.
      new_file_project = p ? p->id : "";
      new_file_carried = new_file_project;
      // Someone looking at prototypes gets a prototype as the starting choice; the other filters
      // start with a design.
      new_file_kind = filter == dashboard::kPrototypes ? model::FileKind::Prototype : model::FileKind::Design;
      dialog = Dialog::NewFile;
    }
    // The grid/list switch.
    const ImVec2 sw(b.x - 10.0f - 64.0f, top + 8.0f);
    dl->AddRectFilled(sw, ImVec2(sw.x + 64.0f, sw.y + 32.0f), col::field(), 8.0f);
    for (int i = 0; i < 2; ++i) {
      // Two cells 28 wide, 30 apart, starting 3 in: 3 + 28 + 2 + 28 + 3 fills the 64 of the
      // switch.
      const ImVec2 c(sw.x + 3.0f + 30.0f * static_cast<float>(i), sw.y + 3.0f);
      ImGui::PushID("dash-view");
      // Both cells use the name "##cell", so the index is what keeps their IDs apart.
      ImGui::PushID(i);
      ImGui::SetCursorScreenPos(c);
      if (ImGui::InvisibleButton("##cell", ImVec2(28.0f, 26.0f))) list_view = i == 1;
      tip(i == 0 ? "Grid" : "List");
      ImGui::PopID();
      ImGui::PopID();
      // Read after the button, so the highlight follows a click in the same frame.
      const bool active = list_view == (i == 1);
      if (active) dl->AddRectFilled(c, ImVec2(c.x + 28.0f, c.y + 26.0f), col::chosen(), 6.0f);
      paint_icon(dl, Rect{c.x + 14.0f - 7.5f, c.y + 13.0f - 7.5f, c.x + 14.0f + 7.5f, c.y + 13.0f + 7.5f},
                 i == 0 ? "grid" : "list", active ? col::strong() : col::quiet());
    }
    // The search box.
    const float sbw = header.search;
    // Placed from the right edge inwards: new file button, gap, switch, gap, then the box. A
    // narrower box moves its left edge and frees room for the title.
    const ImVec2 sb(sw.x - 10.0f - sbw, top + 8.0f);
    dl->AddRectFilled(sb, ImVec2(sb.x + sbw, sb.y + 32.0f), col::field(), 7.0f);
    dl->AddRect(ImVec2(sb.x + 0.5f, sb.y + 0.5f), ImVec2(sb.x + sbw - 0.5f, sb.y + 31.5f), col::line(), 7.0f, 0, 1.0f);
    paint_icon(dl, Rect{sb.x + 15.0f - 6.5f, sb.y + 16.0f - 6.5f, sb.x + 15.0f + 6.5f, sb.y + 16.0f + 6.5f}, "search",
               col::quiet());
    const ImVec2 k0(sb.x + sbw - 34.0f, sb.y + 7.0f);
    dl->AddRectFilled(k0, ImVec2(k0.x + 28.0f, k0.y + 18.0f), col::hover(), 4.0f);
    dl->AddRect(ImVec2(k0.x + 0.5f, k0.y + 0.5f), ImVec2(k0.x + 27.5f, k0.y + 17.5f), col::line(), 4.0f, 0, 1.0f);
    txt(dl, dashboard::kCenter, "⌘K", col::quiet(), k0.x + 14.0f, k0.y + 9.0f, 10.0f);
    // 6. Command+K or F puts the cursor in the field; Escape in it empties it.
    ImGui::SetCursorScreenPos(ImVec2(sb.x + 28.0f, sb.y + 6.0f));
    // Must be computed at the same level of the ID stack as the field below, or it would name a
    // different item and Escape would do nothing.
    const ImGuiID field = ImGui::GetID("##search");
    // Noted before the field runs, because the field gives up its active state on Escape and
    // afterwards could no longer be told from one that never had it.
    const bool was_active = ImGui::GetActiveID() == field;
    // The focus request applies to the next item submitted, so no other item may come between this
    // and the field.
    if (canvas::command_held() && (canvas::shortcut_pressed('K') || canvas::shortcut_pressed('F')))
      ImGui::SetKeyboardFocusHere();
    ImGui::PushFont(theme::font(theme::FontId{theme::Family::Ui, 12.0f}));
    ImGui::PushStyleColor(ImGuiCol_FrameBg, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_Text, col::strong());
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
    // Pads the line to a height of 20: a font size of 12 gives 4 above and 4 below. It has to
    // follow PushFont, since it reads the size of the current font.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0.0f, std::max(0.0f, (20.0f - ImGui::GetFontSize()) * 0.5f)));
    // What remains beside the icon (28), the shortcut badge with its margin (34) and a gap of 6: a
    // box 240 wide leaves 172.
    ImGui::SetNextItemWidth(sbw - 28.0f - 6.0f - 34.0f);
    theme::want_glyphs(search);
    app::input_text_hint("##search", "Search files", search);
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor(2);
    ImGui::PopFont();
    // Done after the field, so that nothing the field writes back on Escape can undo it.
    if (was_active && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape))) search.clear();
  }
  float y = top + 48.0f + 20.0f;  // 7.

  // 8. The activity log.
  if (nav == dashboard::kActivity) {
    // Goes through the log from its last entry to its first and leaves out entries whose file no
    // longer exists. That is also why the loop below can use the file without testing for null.
    std::vector<const model::Activity*> entries;
    for (auto it = ws.activity.rbegin(); it != ws.activity.rend(); ++it)
      if (ws.file(it->file_id)) entries.push_back(&*it);
    if (ws.activity.empty()) {
      txt(dl, kLeftTop, "Nothing yet. When Claude or another agent edits a file through MCP, it shows here.", col::quiet(),
          area.x0, y, 13.0f);
      return;
    }
    ImGui::SetCursorScreenPos(ImVec2(area.x0, y));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(0, 0, 0, 0));
    ImGui::BeginChild("##activity-log", ImVec2(W, std::max(area.y1 - y, 40.0f)), false);
    // Only remembered during the loop and opened once the child is closed, when the pointers into
    // the log are no longer needed.
    std::optional<std::string> open;
    for (const model::Activity* e : entries) {
      const model::File* f = ws.file(e->file_id);
      const std::string second = f->name + " · " + ago(e->at) + " · " + e->agent + " for " + ws.user_name(e->user_id);
      ImGui::PushID(e->id.c_str());
      if (dashboard::activity_row(e->text, second, 640.0f, false)) open = e->file_id;
      ImGui::PopID();
    }
    ImGui::EndChild();
    ImGui::PopStyleColor();
    if (open) open_file(h, *open);
    return;
  }

  // 9. The filter row.
  {
    float x = area.x0;
    for (uint8_t i = 0; i < 4; ++i) {
      const float lw = text_size(12.0f, kFilterNames[i]).x;
      // The text with 10 on each side, plus 12 in the last chip for the dot: text 40 wide makes
      // 60, or 72 with the dot. The text there starts 12 further right to match.
      const float cw = lw + 20.0f + (i == 3 ? 12.0f : 0.0f);
      ImGui::PushID("dash-filter");
      ImGui::PushID(i);
      ImGui::SetCursorScreenPos(ImVec2(x, y));
      if (ImGui::InvisibleButton("##chip", ImVec2(cw, 28.0f))) filter = i;
      const bool hovered = ImGui::IsItemHovered();
      ImGui::PopID();
      ImGui::PopID();
      const bool on = filter == i;
      if (on) dl->AddRectFilled(ImVec2(x, y), ImVec2(x + cw, y + 28.0f), col::chosen(), 6.0f);
      const ImU32 ink = on ? col::strong() : hovered ? col::hover_text() : col::quiet();
      float lx = x + 10.0f;
      if (i == 3) {
        dl->AddCircleFilled(ImVec2(x + 13.0f, y + 14.0f), 3.0f, col::kAccent);
        lx = x + 22.0f;
      }
      txt(dl, dashboard::kLeftCenter, kFilterNames[i], ink, lx, y + 14.0f, 12.0f);
      x += cw + 6.0f;
    }
    // The sort control and its menu.
    const std::string label = std::string(kSortNames[std::min<uint8_t>(sort, 2)]) + "   ";
    // The three trailing spaces of the label count in this width and leave the room in which the
    // arrow is painted.
    const float tw = text_size(12.0f, label).x;
    const ImVec2 c(area.x1 - tw - 4.0f, y);
    ImGui::SetCursorScreenPos(c);
    toggle_popup(ImGui::InvisibleButton("##sort", ImVec2(tw + 4.0f, 28.0f)), "##sort-menu");
    txt(dl, dashboard::kLeftCenter, label, col::soft(), c.x, y + 14.0f, 12.0f);
    paint_icon(dl, Rect{area.x1 - 8.5f, y + 9.5f, area.x1 + 0.5f, y + 18.5f}, "chev", col::soft());
    txt(dl, kRightCenter, "Sort by", col::quiet(), c.x - 8.0f, y + 14.0f, 12.0f);
    ImGui::SetNextWindowPos(ImVec2(c.x, y + 30.0f));
    ImGui::SetNextWindowSizeConstraints(ImVec2(std::max(tw + 4.0f, 130.0f), 0.0f), ImVec2(FLT_MAX, FLT_MAX));
    if (ImGui::BeginPopup("##sort-menu")) {
      for (uint8_t i = 0; i < 3; ++i)
        if (ImGui::Selectable(kSortNames[i], sort == i)) sort = i;
      ImGui::EndPopup();
    }
  }
  y += 28.0f + 20.0f;  // 10.

  // 11. The files.
  if (listing.files.empty()) {
    txt(dl, kLeftTop, dashboard::empty_text(s, search, filter, dashboard::selected_project(ws, s) != nullptr), col::quiet(),
        area.x0, y, 13.0f);
    return;
  }
  ImGui::SetCursorScreenPos(ImVec2(area.x0, y));
  ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(0, 0, 0, 0));
  // Reaches 32 points beyond the content rectangle, through the bottom padding of the centre, so
  // the files scroll to the edge of the area and are not cut off above it.
  ImGui::BeginChild("##files", ImVec2(W, std::max(area.y1 + 32.0f - y, 40.0f)), false);
  // Collects what the cards, rows and their menus ask for while they are being drawn. Nothing in
  // it is carried out until the child is closed.
  DashChoice chosen;
  if (list_view)
    file_rows(h, listing.files, chosen);
  else
    file_cards(h, listing.files, chosen);
  ImGui::EndChild();
  ImGui::PopStyleColor();
  // 12. What the menus chose, then the file clicked: the list pointed into the workspace
  // until here.
  for (ops::Op& op : chosen.ops) {
    // Both facts are read before the op is moved away, as it must not be looked at afterwards, and
    // the message needs them.
    const bool archiving = op.get_if<ops::SetFileArchived>() != nullptr;
    const bool archived = archiving && op.get_if<ops::SetFileArchived>()->archived;
    submit_merging(h, std::move(op), std::nullopt);
    if (archiving) toast(archived ? "Moved to the archive" : "Restored");
  }
  if (chosen.open) open_file(h, *chosen.open);
}

// Places the cards by arithmetic, not by ImGui's layout, which lets cards out of view be skipped
// without shifting the others. Clicks and menu choices are only noted in chosen.
void App::file_cards(hub::Hub& h, const std::vector<const model::File*>& files,
                     DashChoice& chosen) {
  const model::Workspace& ws = h.workspace;
  const float W = ImGui::GetContentRegionAvail().x;
  const dashboard::Grid g = dashboard::grid(W);
  const float c = g.card;
  const ImVec2 start = ImGui::GetCursorScreenPos();
  // Division rounded up: 7 files in 3 columns give (7 + 2) / 3 = 3 rows.
  const size_t rows = (files.size() + static_cast<size_t>(g.columns) - 1) / static_cast<size_t>(g.columns);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  for (size_t i = 0; i < files.size(); ++i) {
    const model::File& f = *files[i];
    const size_t row = i / static_cast<size_t>(g.columns), column = i % static_cast<size_t>(g.columns);
    // The steps are the card plus a gap of 16, so 226 + 16 = 242 downwards. In 3 columns the file
    // at index 4 stands in row 1, column 1, at c + 16 across and 242 down.
    const ImVec2 at(start.x + static_cast<float>(column) * (c + 16.0f), start.y + static_cast<float>(row) * 242.0f);
    // Cards out of view are neither drawn nor clickable.
    if (!ImGui::IsRectVisible(at, ImVec2(at.x + c, at.y + 226.0f))) continue;
    ImGui::PushID(f.id.c_str());
    ImGui::SetCursorScreenPos(at);
    // The menu button lies on top of the card, and without permission to overlap the card would
    // take its clicks. The call after this one applies to the last item, so it must follow
    // directly.
    const bool clicked = ImGui::InvisibleButton("##card", ImVec2(c, 226.0f), ImGuiButtonFlags_AllowItemOverlap);
    ImGui::SetItemAllowOverlap();
    // The lenient reading, used for the card's border and for showing the "⋯", so both stay while
    // the pointer is on that button. The stricter reading below serves just the tooltip.
    const bool hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenOverlapped);
    const bool tip_here = ImGui::IsItemHovered();
    const std::vector<std::string> busy = ai::busy(ws.presence, f.id);
    dl->AddRectFilled(at, ImVec2(at.x + c, at.y + 226.0f), col::card(), 10.0f);
    // Work by an agent takes precedence over the pointer: a busy card keeps the accent border even
    // while hovered.
    dl->AddRect(ImVec2(at.x + 0.5f, at.y + 0.5f), ImVec2(at.x + c - 0.5f, at.y + 225.5f),
                !busy.empty() ? col::kAccent : hovered ? col::card_hover() : col::card_border(), 10.0f, 0, 1.0f);
    const Rect thumb{at.x + 8.0f, at.y + 8.0f, at.x + c - 8.0f, at.y + 158.0f};
    dl->AddRectFilled(ImVec2(thumb.x0, thumb.y0), ImVec2(thumb.x1, thumb.y1), col::thumb_bg(), 6.0f);
    // Filled only for a busy file; otherwise the thumbnail gets an empty list and the agents'
    // state is not looked up.
    std::vector<std::string> boards;
    if (!busy.empty())
      for (const auto& [id, agent] : ai::state(h, f).artboards) boards.push_back(id);
    this->thumb(dl, f, thumb, 40.0f, boards);
    if (!busy.empty()) {
      // 18 before the text for the dot and 8 after it: a name 60 wide makes a badge of 86. With
      // several agents at work, the first is named.
      const float bw = text_size(11.0f, busy.front()).x + 26.0f;
      const ImVec2 b0(thumb.x0 + 8.0f, thumb.y0 + 8.0f);
      dl->AddRectFilled(b0, ImVec2(b0.x + bw, b0.y + 22.0f), col::hover(), 6.0f);
      dl->AddRect(ImVec2(b0.x + 0.5f, b0.y + 0.5f), ImVec2(b0.x + bw - 0.5f, b0.y + 21.5f), col::line(), 6.0f, 0, 1.0f);
      dl->AddCircleFilled(ImVec2(b0.x + 9.0f, b0.y + 11.0f), 3.0f, col::kAccent);
      txt(dl, dashboard::kLeftCenter, busy.front(), col::kAccent, b0.x + 18.0f, b0.y + 11.0f, 11.0f);
    }
    if (f.kind == model::FileKind::Prototype) {
      const ImVec2 p1(thumb.x1 - 8.0f, thumb.y1 - 8.0f);
      dl->AddRectFilled(ImVec2(p1.x - 58.0f, p1.y - 16.0f), p1, col::hover(), 4.0f);
      txt(dl, dashboard::kCenter, "Prototype", col::quiet(), p1.x - 29.0f, p1.y - 8.0f, 10.0f);
    }
    const float used = avatars(dl, h, f, at.x + c - 12.0f, at.y + 190.0f);
    const model::Project* p = ws.project(f.project_id);
    // Margins of 12 at both sides and a gap of 8, less what the avatars took: a card 260 wide with
    // 40 of avatars leaves 188 for both lines of text.
    const float tw = c - 32.0f - used;
    txt(dl, kLeftBottom, dashboard::fit(f.name, 13.0f, tw), colors::text(), at.x + 12.0f, at.y + 188.0f, 13.0f);
    // The project can be missing, in which case its name is simply left empty.
    const std::string second = (p ? p->name : std::string()) + " · edited " + ago(f.updated);
    txt(dl, kLeftTop, dashboard::fit(second, 11.0f, tw), col::quiet(), at.x + 12.0f, at.y + 192.0f, 11.0f);
    // Must come after the card's own button so that it lies above it, and within the file's
    // PushID, since "##more" is the same for each card.
    const bool on_more = file_menu_button(
        h, f, Rect{thumb.x1 - 6.0f - 24.0f, thumb.y0 + 6.0f, thumb.x1 - 6.0f, thumb.y0 + 30.0f}, hovered, chosen);
    // On the "⋯" its own "More" is shown, not the card's.
    if (tip_here && !on_more && !ImGui::IsPopupOpen(("##file-menu-" + f.id).c_str()))
      ImGui::SetTooltip("Open %s", f.name.c_str());
    if (clicked) chosen.open = f.id;
    ImGui::PopID();
  }
  ImGui::SetCursorScreenPos(start);
  // The cards were placed by hand and some were skipped, so one empty item stands for the full
  // height and gives the child its scroll range. With the spacing ImGui adds after it, 3 rows come
  // to 726.
  ImGui::Dummy(ImVec2(W, std::max(static_cast<float>(rows) * 242.0f - ImGui::GetStyle().ItemSpacing.y, 0.0f)));
}

// The same scheme as the cards, with one file per line: positions are computed, lines out of view
// are skipped, and choices are noted for later.
void App::file_rows(hub::Hub& h, const std::vector<const model::File*>& files,
                    DashChoice& chosen) {
  const model::Workspace& ws = h.workspace;
  const float W = ImGui::GetContentRegionAvail().x;
  // The base for the columns, which are placed as shares of it. At a width of 1004 it is 800, so
  // from the start of the name the agent comes at 320, the project at 464, the kind at 640 and the
  // time at 736. The minimum of 200 keeps the columns in order in a narrow window.
  const float L = std::max(W - 204.0f, 200.0f);
  const ImVec2 start = ImGui::GetCursorScreenPos();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  for (size_t i = 0; i < files.size(); ++i) {
    const model::File& f = *files[i];
    // 52 for the line and 2 for the gap.
    const ImVec2 at(start.x, start.y + static_cast<float>(i) * 54.0f);
    if (!ImGui::IsRectVisible(at, ImVec2(at.x + W, at.y + 52.0f))) continue;
    ImGui::PushID(f.id.c_str());
    ImGui::SetCursorScreenPos(at);
    const bool clicked = ImGui::InvisibleButton("##row", ImVec2(W, 52.0f), ImGuiButtonFlags_AllowItemOverlap);
    ImGui::SetItemAllowOverlap();
    const bool hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenOverlapped);
    if (hovered) dl->AddRectFilled(at, ImVec2(at.x + W, at.y + 52.0f), col::hover(), 8.0f);
    const Rect thumb{at.x + 8.0f, at.y + 6.0f, at.x + 72.0f, at.y + 46.0f};
    dl->AddRectFilled(ImVec2(thumb.x0, thumb.y0), ImVec2(thumb.x1, thumb.y1), col::thumb_bg(), 4.0f);
    this->thumb(dl, f, thumb, 6.0f, {});
    const float x = at.x + 84.0f, m = at.y + 26.0f;
    txt(dl, dashboard::kLeftCenter, dashboard::fit(f.name, 13.0f, 0.4f * L - 8.0f), colors::text(), x, m, 13.0f);
    const std::vector<std::string> busy = ai::busy(ws.presence, f.id);
    if (!busy.empty()) {
      dl->AddCircleFilled(ImVec2(x + 0.4f * L - 4.0f, m), 3.0f, col::kAccent);
      txt(dl, dashboard::kLeftCenter, busy.front(), col::kAccent, x + 0.4f * L + 4.0f, m, 11.0f);
    }
    const model::Project* p = ws.project(f.project_id);
    // The project starts at 0.58 and may be 0.2 wide, so it ends by 0.78, just before the kind at
    // 0.8.
    txt(dl, dashboard::kLeftCenter, dashboard::fit(p ? p->name : "", 12.0f, 0.2f * L), col::quiet(), x + 0.58f * L, m, 12.0f);
    txt(dl, dashboard::kLeftCenter, f.kind == model::FileKind::Prototype ? "Prototype" : "Design", col::quiet(),
        x + 0.8f * L, m, 12.0f);
    txt(dl, dashboard::kLeftCenter, "edited " + ago(f.updated), col::quiet(), x + 0.92f * L, m, 12.0f);
    // The avatars end 40 from the right edge and the menu button starts 30 from it, so they do not
    // meet.
    avatars(dl, h, f, at.x + W - 40.0f, m);
    file_menu_button(h, f, Rect{at.x + W - 18.0f - 12.0f, m - 12.0f, at.x + W - 18.0f + 12.0f, m + 12.0f}, hovered, chosen);
    if (clicked) chosen.open = f.id;
    ImGui::PopID();
  }
  ImGui::SetCursorScreenPos(start);
  // As in the cards, stands for the whole list so that it scrolls; the 2 taken off are the gap
  // after the last line.
  ImGui::Dummy(ImVec2(W, std::max(static_cast<float>(files.size()) * 54.0f - 2.0f, 0.0f)));
}

// Hands over to the shared thumbnails. The artboards are those agents are working on in a card;
// the list rows pass none.
void App::thumb(ImDrawList* dl, const model::File& file, const Rect& r, float inset,
                const std::vector<std::string>& artboards) {
  dashboard::thumbs().draw(*this, dl, file, r, inset, artboards);
}

// Draws the "⋯" and runs its menu. It returns whether the pointer is on the button, so that the
// card can hold back its own tooltip. The caller must have pushed the file's ID, because the
// button's name does not contain it.
bool App::file_menu_button(hub::Hub& h, const model::File& file, const Rect& r, bool show, DashChoice& chosen) {
  // file_cards builds the same name to ask whether this menu is open, so the two must stay alike.
  const std::string popup = "##file-menu-" + file.id;
  ImGui::SetCursorScreenPos(ImVec2(r.x0, r.y0));
  // The button is submitted even when it is not painted, so its hover and clicks work from the
  // first moment the pointer arrives.
  toggle_popup(ImGui::InvisibleButton("##more", ImVec2(r.w(), r.h())), popup.c_str());
  const bool hovered = ImGui::IsItemHovered();
  tip("More");
  // While the menu is open the dots remain, though the pointer has left the card for the menu.
  if (show || hovered || ImGui::IsPopupOpen(popup.c_str())) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(ImVec2(r.x0, r.y0), ImVec2(r.x1, r.y1),
                      hovered ? theme::pick(theme::rgb(0xe3e5e4), theme::rgb(0x252928)) : col::hover(), 6.0f);
    const float cx = (r.x0 + r.x1) * 0.5f, cy = (r.y0 + r.y1) * 0.5f;
    for (float dx : {-4.0f, 0.0f, 4.0f}) dl->AddCircleFilled(ImVec2(cx + dx, cy), 1.3f, col::soft());
  }
  ImGui::SetNextWindowPos(ImVec2(r.x0, r.y1 + 2.0f));
  ImGui::SetNextWindowSizeConstraints(ImVec2(std::max(r.w(), 170.0f), 0.0f), ImVec2(FLT_MAX, FLT_MAX));
  if (!ImGui::BeginPopup(popup.c_str())) return hovered;
  const model::Workspace& ws = h.workspace;
  ImGui::PushStyleVar(ImGuiStyleVar_ButtonTextAlign, ImVec2(0.0f, 0.5f));
  for (const dashboard::Entry& e : dashboard::menu_entries(ws, seen(*this), file)) {
    // Delete pushes one colour more than the other entries, which is why the pop below counts 2
    // for it. The pop comes before the continue, so the style stack is balanced on either path.
    if (e.action == dashboard::Action::Delete) ImGui::PushStyleColor(ImGuiCol_Text, col::kRed);
    ImGui::PushStyleColor(ImGuiCol_Button, IM_COL32(0, 0, 0, 0));
    // A width of -FLT_MIN stretches the entry to the right edge of the menu, so the whole line can
    // be clicked.
    const bool pressed = ImGui::Button(e.label.c_str(), ImVec2(-FLT_MIN, 0.0f));
    ImGui::PopStyleColor(e.action == dashboard::Action::Delete ? 2 : 1);
    if (!pressed) continue;
    ImGui::CloseCurrentPopup();
    // Opening and the two toggles go into chosen for dash_main to carry out after the list is
    // drawn. Rename and Delete only set what dash_windows then shows. Copy leaves the workspace
    // alone, so it happens at once.
    switch (e.action) {
      case dashboard::Action::Open:
        chosen.open = file.id;
        break;
      case dashboard::Action::Rename:
        // Holds the file's id and the text being edited, which starts as the current name.
        rename = std::make_pair(file.id, file.name);
        break;
      case dashboard::Action::ToggleKind:
        chosen.ops.push_back(ops::SetFileKind{
            file.id, file.kind == model::FileKind::Design ? model::FileKind::Prototype : model::FileKind::Design});
        break;
      case dashboard::Action::ToggleArchive:
        chosen.ops.push_back(ops::SetFileArchived{file.id, !file.archived});
        break;
      case dashboard::Action::Copy:
        if (platform) platform->set_clipboard("File: " + file.id + "\n");
        toast("Copied – paste it to Claude");
        break;
      case dashboard::Action::Delete:
        // Nothing is deleted yet; this asks for the window that has to be confirmed.
        delete_ = file.id;
        break;
    }
  }
  ImGui::PopStyleVar();
  ImGui::EndPopup();
  return hovered;
}

// Each window is open for as long as its optional holds a value, and resetting the optional is
// what closes it.
void App::dash_windows(hub::Hub& h) {
  const ImVec2 centre = ImGui::GetMainViewport()->GetCenter();
  constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse |
                                      ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_AlwaysAutoResize;
  if (rename) {
    bool open = true;
    // The pivot of 0.5 puts the window's middle on the centre, and setting it on each frame keeps
    // it there when the size changes.
    ImGui::SetNextWindowPos(centre, ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    if (ImGui::Begin("Rename file", &open, kFlags)) {
      app::dialog_window();
      // A working copy of the draft. It is written back at the end of the frame if the window
      // stays open, which is how typed text survives to the next frame.
      std::string text = rename->second;
      // The field has the keys while the window is open, so the user can type at once.
      if (!ImGui::IsAnyItemActive()) ImGui::SetKeyboardFocusHere();
      ImGui::SetNextItemWidth(280.0f);
      // The name comes selected, so typing replaces it.
      theme::want_glyphs(text);
      const bool entered =
          app::input_text("##name", text, ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_AutoSelectAll);
      // The button stands first on purpose: with the operands swapped, Enter would short-circuit
      // the expression and the button would not be submitted in that frame.
      const bool saved = ImGui::Button("Save") || entered;
      // A view into the working copy, so a new string is made from it for the op. "  Logo  " is
      // saved as "Logo".
      const std::string_view name = util::trim(text);
      // A blank name is not submitted: pressing Save with one leaves the window open for another
      // try.
      if (saved && !name.empty()) {
        submit_merging(h, ops::RenameFile{rename->first, std::string(name)}, std::nullopt);
        rename.reset();
      } else if (!open) {
        rename.reset();
      } else {
        rename->second = text;
      }
    } else if (!open) {
      rename.reset();
    }
    // ImGui wants End after each Begin, also when Begin returned false, so it stands outside the
    // condition.
    ImGui::End();
  }
  if (delete_) {
    bool open = true;
    ImGui::SetNextWindowPos(centre, ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    // The width is fixed so that the wrapped text has something to wrap to, while a height of 0
    // lets ImGui fit it to the content. Automatic resizing is taken out of the flags below for the
    // same reason.
    ImGui::SetNextWindowSize(ImVec2(340.0f, 0.0f));
    if (ImGui::Begin("Delete forever?", &open, kFlags & ~ImGuiWindowFlags_AlwaysAutoResize)) {
      app::dialog_window();
      // Looked up on each frame and not kept, since the file can disappear while the window is
      // open; the name is then left empty.
      const model::File* f = h.workspace.file(*delete_);
      const std::string label = "“" + (f ? f->name : std::string()) +
                                "” with its pages, comments and review links. This can’t be undone.";
      ImGui::TextWrapped("%s", label.c_str());
      ImGui::PushStyleColor(ImGuiCol_Text, col::kRed);
      const bool gone = ImGui::Button("Delete");
      ImGui::PopStyleColor();
      ImGui::SameLine();
      const bool cancel = ImGui::Button("Cancel");
      if (gone) {
        // Copied out first, because the id is still needed for the tabs after the op is submitted.
        const std::string id = *delete_;
        submit_merging(h, ops::DeleteFile{id}, std::nullopt);
        // The file's tab goes along with it, so no tab keeps the id of a deleted file.
        std::erase(tabs, id);
        delete_.reset();
      } else if (cancel || !open) {
        delete_.reset();
      }
    } else if (!open) {
      delete_.reset();
    }
    ImGui::End();
  }
}

}  // namespace app
