// The bar across the top of the main window: the dashboard button, a tab per open file and
// the "+" button on the left, the controls on the right.
#include "app/tabs.h"

#include <algorithm>
#include <cmath>

#include "ai/ai.h"
#include "app/app.h"
#include "app/paint.h"
#include "app/widgets.h"
#include "theme/theme.h"
#include "util/text.h"

namespace tabs {

// Counts characters, not bytes, so a multi-byte letter is not cut in half. With n = 6, "Dashboard"
// becomes "Dashb…": five characters and the ellipsis. An n of 0 or less counts as 4, so the result
// can be wider than the room and top_bar clips it.
std::string elide(std::string_view title, int n) {
  const size_t m = static_cast<size_t>(std::max(n, 4));
  if (util::utf8_count(title) <= m) return std::string(title);
  return util::utf8_take(title, m - 1) + "…";
}

// Works out one width for all tabs. From left 128 to right 800 the room is 672 - 32 = 640: two
// tabs would get 320 each and are held to 196, four get 160 each.
Strip strip(float left, float right, size_t n) {
  constexpr float kWidest = 196.0f, kNarrowest = 110.0f;
  const float room = std::max(0.0f, right - left - kPlusRoom);
  // Returns before the divisions by n below.
  if (n == 0) return Strip{kWidest, 0, false};
  if (room / static_cast<float>(n) >= kNarrowest) return Strip{std::min(kWidest, room / static_cast<float>(n)), n, false};
  // Not all fit: as many as fit at the narrowest, sharing what is left beside the overflow
  // button; at least the active one, however narrow the window.
  const float rest = std::max(0.0f, room - kOverflowRoom);
  const size_t shown = std::clamp<size_t>(static_cast<size_t>(rest / kNarrowest), 1, n - 1);
  return Strip{std::min(kWidest, rest / static_cast<float>(shown)), shown, true};
}

std::vector<size_t> shown_tabs(size_t n, size_t shown, std::optional<size_t> active) {
  std::vector<size_t> out;
  for (size_t i = 0; i < std::min(n, shown); ++i) out.push_back(i);
  // With n = 8, shown = 5 and tab 6 active, the result is 0, 1, 2, 3, 6, and tab 4 moves to the
  // overflow menu. The indices stay in ascending order, since the active one is beyond all those
  // it joins.
  if (active && *active < n && *active >= out.size() && !out.empty()) out.back() = *active;
  return out;
}

int title_chars(float r, float tx, bool agents) {
  // The room kept at the right: 26 for the close button, 46 when the three dots stand before it.
  const float pad = agents ? 46.0f : 26.0f;
  // Takes 7 units as the width of a character, an estimate. From tx = 156 to r = 254 this gives 72
  // / 7, so 10 characters, or 7 with the dots.
  return std::max(0, static_cast<int>((r - tx - pad) / 7.0f));
}

Dot dot(int k, double time) {
  // One pulse lasts 1.2 seconds, and each dot runs an eighth of it, 0.15 seconds, behind the one
  // before.
  const double u = time / 1.2 - 0.125 * k;
  const double f = u - std::floor(u);
  // Rises from 0 to 1 over the first 0.3 of the pulse, falls back by 0.6 and rests until the end.
  // At the peak the radius is 2.3 and the opacity 1; at rest they are 1.7 and 0.25.
  const double p = std::clamp(1.0 - std::abs(f - 0.3) / 0.3, 0.0, 1.0);
  const float opacity = static_cast<float>(0.25 + 0.75 * p);
  return Dot{static_cast<float>(2.0 * (0.85 + 0.3 * p)), theme::fade(theme::rgb(0x4c8dff), opacity)};
}

}  // namespace tabs

namespace app {

void remove_deleted_tab(std::vector<std::string>& list, const std::string& file_id) {
  std::erase(list, file_id);
}

namespace {

namespace col {
// These are functions, not constants, so that theme::pick chooses between the two colours at each
// use.
inline ImU32 bar() { return theme::pick(theme::rgb(0xe9eae9), theme::rgb(0x0e1211)); }
inline ImU32 border() { return theme::pick(theme::rgb(0xe3e5e4), theme::rgb(0x232625)); }
inline ImU32 chip() { return theme::pick(theme::rgb(0xeceeed), theme::rgb(0x1f2321)); }
inline ImU32 chip_border() { return theme::pick(theme::rgb(0xd6d9d7), theme::rgb(0x2c312f)); }
inline ImU32 pressed() { return theme::pick(theme::rgb(0xdcdfdd), theme::rgb(0x2a2f2d)); }
inline ImU32 selected() { return theme::pick(theme::rgb(0x0e1211), theme::rgb(0xf1f3f2)); }
inline ImU32 muted() { return theme::pick(theme::rgb(0x6b716e), theme::rgb(0x8a908d)); }
inline ImU32 strong() { return theme::pick(theme::rgb(0x1c1e1d), theme::rgb(0xe6e8e7)); }
}  // namespace col

void chip(ImDrawList* dl, ImVec2 a, ImVec2 b, float radius, bool framed) {
  dl->AddRectFilled(a, b, col::chip(), radius);
  if (framed) dl->AddRect(a, b, col::chip_border(), radius, 0, 1.0f);
}

// Text whose left edge is at x and whose middle is on m.
void text_mid(ImDrawList* dl, float x, float m, float size, ImU32 color, std::string_view text) {
  const ImVec2 s = text_size(size, text);
  text_at(dl, ImVec2(x, m - s.y * 0.5f), size, color, text);
}

void tooltip(std::string_view text) {
  // Tests the item submitted last, so the call belongs right after its widget. The text is passed
  // with its length because a view need not end in a null, and as an argument so that a % in a
  // name is not read as a format.
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%.*s", static_cast<int>(text.size()), text.data());
}

}  // namespace

// Draws the bar from left to right, except that the controls come before the tabs to fix the room
// these get. Clicks on tabs are only noted while drawing and carried out at the end.
void App::top_bar(hub::Hub& h, const Rect& area) {
  begin_area("##topbar", area, col::bar(), v2(8.0f, 0.0f));
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const float x0 = area.x0 + 8.0f;
  const float x1 = area.x1 - 8.0f;
  const float m = (area.y0 + area.y1) * 0.5f;
  border_line(dl, v2(area.x0, area.y1 - 1.0f), v2(area.x1, area.y1));

  // Shared by the dashboard button and the "+". A press on the first takes effect before the tabs
  // are drawn, so none of them shows as active in that same frame.
  auto to_dashboard = [&] {
    remember_view(h);
    home = true;
    comment_draft.reset();
  };

  // The dashboard button.
  ImGui::SetCursorScreenPos(v2(x0, m - 14.0f));
  if (ImGui::InvisibleButton("##dashboard", v2(112.0f, 28.0f))) to_dashboard();
  tooltip("All projects and files");
  if (home)
    chip(dl, v2(x0, m - 14.0f), v2(x0 + 112.0f, m + 14.0f), 7.0f, true);
  else if (ImGui::IsItemHovered())
    chip(dl, v2(x0, m - 14.0f), v2(x0 + 112.0f, m + 14.0f), 7.0f, false);
  paint_icon(dl, Rect{x0 + 7.5f, m - 7.5f, x0 + 22.5f, m + 7.5f}, "dash", col::muted());
  text_mid(dl, x0 + 30.0f, m, 13.0f, home ? col::selected() : col::muted(), "Dashboards");

  // The controls first: the tabs take the room they leave.
  const float controls = bar_controls(h, x1 - 470.0f, x1, m);

  // The file tabs: those of files that exist, as many as fit, the others in the overflow menu.
  std::vector<const model::File*> files;
  std::optional<size_t> active_at;
  for (const std::string& id : tabs)
    if (const model::File* f = h.workspace.file(id)) {
      // An index into files, not into the list of tabs, as ids without a file are skipped: with
      // tabs A, B, C, where B has no file and C is open, it is 1.
      if (!home && h.open_file == id) active_at = files.size();
      files.push_back(f);
    }
  // Before ::, only namespaces and types are looked up, so this finds the namespace although a
  // list named tabs is in scope.
  const tabs::Strip strip = tabs::strip(x0 + 120.0f, controls - 10.0f, files.size());
  const std::vector<size_t> shown = tabs::shown_tabs(files.size(), strip.shown, active_at);
  const float w = strip.width;
  float x = x0 + 120.0f;
  std::optional<std::string> to_open, to_close;
  bool dots = false;
  for (size_t at : shown) {
    const model::File* f = files[at];
    const std::string id = f->id;
    const bool active = !home && h.open_file == id;
    const float r = x + w - 6.0f;
    const std::vector<std::string> agents = ai::busy(h.workspace.presence, id);
    // Every tab uses the labels "##tab" and "##close"; the file's id keeps them apart.
    ImGui::PushID(id.c_str());
    ImGui::SetCursorScreenPos(v2(x, m - 14.0f));
    // w includes the gap of 6 to the next tab, so in a very narrow window r - x can reach zero, a
    // size the toolkit asserts against.
    const bool opened = ImGui::InvisibleButton("##tab", v2(std::max(1.0f, r - x), 28.0f));
    const bool tab_hovered = ImGui::IsItemHovered();
    const bool middle = tab_hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Middle);
    // The close button is laid over this one and needs this to receive the hover and the press.
    ImGui::SetItemAllowOverlap();
    if (!agents.empty()) {
      std::string names;
      for (const std::string& n : agents) names += (names.empty() ? "" : ", ") + n;
      tooltip(names + " is working here");
    }
    if (active)
      chip(dl, v2(x, m - 14.0f), v2(r, m + 14.0f), 7.0f, true);
    else if (tab_hovered)
      chip(dl, v2(x, m - 14.0f), v2(r, m + 14.0f), 7.0f, false);
    float tx = x + 9.0f;
    if (!active) {
      paint_icon(dl, Rect{x + 8.0f, m - 7.0f, x + 22.0f, m + 7.0f}, "file", col::muted());
      tx = x + 28.0f;
    }
    const std::string title = tabs::elide(f->name, tabs::title_chars(r, tx, !agents.empty()));
    // Stops short of the close button; a title keeps at least 4 characters even where fewer fit.
    ImGui::PushClipRect(v2(x, m - 14.0f), v2(std::max(x, r - 22.0f), m + 14.0f), true);
    text_mid(dl, tx, m, 13.0f, active ? col::selected() : col::muted(), title);
    ImGui::PopClipRect();
    if (!agents.empty()) {
      dots = true;
      for (int k = 0; k < 3; ++k) {
        const tabs::Dot d = tabs::dot(k, time);
        dl->AddCircleFilled(v2(r - 40.0f + 7.0f * static_cast<float>(k), m), d.radius, d.color);
      }
    }
    const float c = r - 12.0f;
    ImGui::SetCursorScreenPos(v2(c - 8.0f, m - 8.0f));
    const bool close = ImGui::InvisibleButton("##close", v2(16.0f, 16.0f));
    const bool close_hovered = ImGui::IsItemHovered();
    tooltip("Close tab");
    if (close_hovered) dl->AddRectFilled(v2(c - 8.0f, m - 8.0f), v2(c + 8.0f, m + 8.0f), col::pressed(), 4.0f);
    const ImU32 cross = close_hovered ? col::strong() : col::muted();
    dl->AddLine(v2(c - 3.0f, m - 3.0f), v2(c + 3.0f, m + 3.0f), cross, 1.2f);
    dl->AddLine(v2(c - 3.0f, m + 3.0f), v2(c + 3.0f, m - 3.0f), cross, 1.2f);
    ImGui::PopID();
    // One action per tab and frame: closing wins over opening.
    if (close || middle)
      to_close = id;
    else if (opened)
      to_open = id;
    x += w;
  }
  // The pulse needs new frames even without input: one every 50 ms gives about 24 per pulse.
  // Without dots none are asked for.
  if (dots && platform) platform->repaint_after(std::chrono::milliseconds(50));

  // The overflow button and its menu: every tab that does not show, in tab order.
  if (strip.overflow) {
    const ImVec2 a(x + 2.0f, m - 11.0f), b(x + 30.0f, m + 11.0f);
    ImGui::SetCursorScreenPos(a);
    // The button is submitted while the arguments are evaluated, so it is the last item when
    // toggle_popup asks whether it was activated.
    toggle_popup(ImGui::InvisibleButton("##overflow", v2(28.0f, 22.0f)), "##tab-overflow");
    const bool hovered = ImGui::IsItemHovered();
    tooltip("More tabs");
    if (hovered) dl->AddRectFilled(a, b, col::chip(), 5.0f);
    const std::string more = std::to_string(files.size() - shown.size());
    const ImVec2 ms = text_size(11.0f, more);
    text_at(dl, v2(a.x + 5.0f, m - ms.y * 0.5f), 11.0f, hovered ? col::strong() : col::muted(), more);
    paint_icon(dl, Rect{b.x - 15.0f, m - 5.0f, b.x - 5.0f, m + 5.0f}, "chev", hovered ? col::strong() : col::muted());
    if (begin_popup_at("##tab-overflow", v2(a.x, b.y + 4.0f), 200.0f)) {
      for (size_t i = 0; i < files.size(); ++i) {
        // The hidden tabs are not simply those after the shown ones, because the active tab may
        // have taken the last place.
        if (std::find(shown.begin(), shown.end(), i) != shown.end()) continue;
        ImGui::PushID(files[i]->id.c_str());
        if (ImGui::Selectable(files[i]->name.c_str())) {
          to_open = files[i]->id;
          ImGui::CloseCurrentPopup();
        }
        ImGui::PopID();
      }
      ImGui::EndPopup();
    }
    x += tabs::kOverflowRoom;
  }

  // The "+" button.
  ImGui::SetCursorScreenPos(v2(x + 10.0f - 11.0f, m - 11.0f));
  if (ImGui::InvisibleButton("##more", v2(22.0f, 22.0f))) to_dashboard();
  const bool plus_hovered = ImGui::IsItemHovered();
  tooltip("Open another file");
  if (plus_hovered) dl->AddRectFilled(v2(x - 1.0f, m - 11.0f), v2(x + 21.0f, m + 11.0f), col::chip(), 5.0f);
  const ImVec2 ps = text_size(16.0f, "+");
  text_at(dl, v2(x + 10.0f - ps.x * 0.5f, m - ps.y * 0.5f), 16.0f, plus_hovered ? col::strong() : col::muted(), "+");

  // Done after the drawing, because files holds pointers into the workspace and both calls receive
  // the hub to work on. A close goes before an open.
  if (to_close)
    close_tab(h, *to_close);
  else if (to_open)
    open_file(h, *to_open);
  end_area();
}

}  // namespace app
