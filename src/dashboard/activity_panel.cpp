// The dashboard's agent-activity panel: the agents at work now with their cards, the list of
// live items and the newest log entries, the copy button and the way to the full activity
// view. What shows and what a click leads to comes from dashboard/activity.h.
#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "ai/ai.h"
#include "app/app.h"
#include "app/live.h"
#include "app/paint.h"
#include "app/tabs.h"
#include "dashboard/activity.h"
#include "dashboard/home.h"
#include "dashboard/list.h"
#include "dashboard/model.h"
#include "theme/theme.h"
#include "util/clock.h"

namespace dashboard {

namespace {

namespace col {
// These are functions because theme::pick chooses between the two values when called; the accent
// below has a single value.
ImU32 hover() { return theme::pick(theme::rgb(0xeceeed), theme::rgb(0x1f2321)); }
ImU32 line() { return theme::pick(theme::rgb(0xd6d9d7), theme::rgb(0x2c312f)); }
ImU32 strong() { return theme::pick(theme::rgb(0x0e1211), theme::rgb(0xf1f3f2)); }
ImU32 text() { return theme::pick(theme::rgb(0x1c1e1d), theme::rgb(0xe6e8e7)); }
ImU32 badge() { return theme::pick(theme::rgb(0xdcdfdd), theme::rgb(0x2a2f2d)); }
ImU32 muted() { return theme::pick(theme::rgb(0x6b716e), theme::rgb(0x8a908d)); }
ImU32 pill_text() { return theme::pick(theme::rgb(0x3a403d), theme::rgb(0xc9cdcb)); }
ImU32 card_text() { return theme::pick(theme::rgb(0x5b625e), theme::rgb(0x9ba49f)); }
ImU32 button() { return theme::pick(theme::rgb(0xe3e5e4), theme::rgb(0x252928)); }
ImU32 divider() { return theme::pick(theme::rgb(0xe3e5e4), theme::rgb(0x232625)); }
constexpr ImU32 kAccent = theme::rgb(0x4c8dff);
}  // namespace col

constexpr float kGap = 14.0f;

// The badge square with the sparkle at its centre, top-left at `at`.
void spark_badge(ImDrawList* dl, ImVec2 at) {
  dl->AddRectFilled(at, ImVec2(at.x + 18.0f, at.y + 18.0f), col::badge(), 5.0f);
  ai::spark(dl, col::strong(), at.x + 9.0f, at.y + 9.0f, 0.27f * 18.0f);
}

// The small arrow after a clickable text whose right edge is `x`, at the middle height `m`.
void arrow(ImDrawList* dl, float x, float m, ImU32 color) {
  // The arrow ends 14 points after the text, inside the 16 points that link adds to its button.
  dl->AddLine(ImVec2(x + 5.0f, m), ImVec2(x + 14.0f, m), color, 1.4f);
  dl->AddLine(ImVec2(x + 10.0f, m - 3.5f), ImVec2(x + 14.0f, m), color, 1.4f);
  dl->AddLine(ImVec2(x + 10.0f, m + 3.5f), ImVec2(x + 14.0f, m), color, 1.4f);
}

// A clickable text at 12 points in the strong weight followed by the arrow; true on a click.
bool link(const char* id, std::string_view label, ImU32 color) {
  // Read before the button is submitted, because that moves the cursor on.
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const ImVec2 s = app::text_size(12.0f, label, theme::Family::W600);
  const bool clicked = ImGui::InvisibleButton(id, ImVec2(s.x + 16.0f, s.y));
  // What follows goes to the draw list and submits no item, so a caller can still ask
  // IsItemHovered about the button.
  ImDrawList* dl = ImGui::GetWindowDrawList();
  app::text_at(dl, at, 12.0f, color, label, theme::Family::W600);
  arrow(dl, at.x + s.x, at.y + s.y * 0.5f, color);
  return clicked;
}

// The height of `text` at `size` wrapped to `width`.
float wrapped_height(std::string_view text, float size, float width) {
  // Measures with the same font and draw size as wrapped_text, so both break the text at the same
  // places. FLT_MAX leaves the line length unlimited, so it is the wrap width alone that breaks
  // lines.
  const theme::FontId id{theme::Family::Ui, size};
  return theme::font(id)
      ->CalcTextSizeA(theme::draw_size(id), FLT_MAX, width, text.data(), text.data() + text.size())
      .y;
}

// Does not move the cursor; the caller reserves the space, using wrapped_height.
void wrapped_text(ImDrawList* dl, ImVec2 at, std::string_view text, float size, float width, ImU32 color) {
  const theme::FontId id{theme::Family::Ui, size};
  dl->AddText(theme::font(id), theme::draw_size(id), at, color, text.data(), text.data() + text.size(), width);
}

}  // namespace

// The whole row is one button with its contents painted over it. The button's id is fixed, so a
// caller showing several rows has to push an id of its own around each.
bool activity_row(std::string_view text, std::string_view sub, float width, bool live) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // ImGui does not accept an invisible button of zero width, hence the minimum of one point.
  const bool clicked = ImGui::InvisibleButton("##activity-row", ImVec2(std::max(width, 1.0f), 45.0f));
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // Painted before the badge and the texts so that it lies beneath them.
  if (ImGui::IsItemHovered()) dl->AddRectFilled(at, ImVec2(at.x + width, at.y + 45.0f), col::hover(), 6.0f);
  const ImVec2 b(at.x + 6.0f, at.y + 6.0f);
  if (live) {
    dl->AddRectFilled(b, ImVec2(b.x + 18.0f, b.y + 18.0f), col::hover(), 5.0f);
    dl->AddCircleFilled(ImVec2(b.x + 9.0f, b.y + 9.0f), 3.0f, col::kAccent);
  } else {
    spark_badge(dl, b);
  }
  // The text starts 34 points in and gets width - 46, which leaves 12 points free on the right:
  // 254 points in a row 300 wide.
  txt(dl, Anchor{}, fit(text, 12.0f, width - 46.0f), col::text(), at.x + 34.0f, at.y + 6.0f, 12.0f);
  txt(dl, Anchor{}, fit(sub, 11.0f, width - 46.0f), live ? col::kAccent : col::muted(), at.x + 34.0f, at.y + 24.0f,
      11.0f);
  return clicked;
}

}  // namespace dashboard

namespace app {

// Draws the panel from top to bottom. Clicks on cards and rows are only noted in `target` and
// `open` and acted on at the end, when the drawing is done and the pushed style is popped.
void App::claude_panel(hub::Hub& h, const std::vector<dashboard::Live>& live) {
  using dashboard::txt;
  const model::Workspace& ws = h.workspace;
  // During a preview the entries are chosen for the previewed viewer instead of `me`.
  const dashboard::ActivityPanel panel = dashboard::activity_panel(ws, preview.value_or(me), live, util::now());
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const float W = ImGui::GetContentRegionAvail().x;
  // This spacing makes the gap between the sections; it stays pushed until the matching pop near
  // the end.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8.0f, dashboard::kGap));
  std::optional<dashboard::FollowTarget> target;
  std::optional<std::string> open;

  // 1. The header.
  {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // Reserves the header's space in the layout, since drawing through the draw list does not move
    // the cursor.
    ImGui::Dummy(ImVec2(W, 24.0f));
    const float m = at.y + 12.0f;
    dashboard::spark_badge(dl, ImVec2(at.x, m - 9.0f));
    txt(dl, dashboard::kLeftCenter, "Claude activity", dashboard::col::strong(), at.x + 26.0f, m, 14.0f);
    if (panel.live > 0) {
      const std::string label = std::to_string(panel.live) + " live";
      const float w = text_size(11.0f, label).x;
      // The pill grows leftwards from the right edge: its 22 extra points are 16 before the label,
      // where the dot sits, and 6 after it.
      const float x0 = at.x + W - (w + 22.0f), x1 = at.x + W;
      dl->AddRectFilled(ImVec2(x0, m - 10.0f), ImVec2(x1, m + 10.0f), dashboard::col::hover(), 6.0f);
      dl->AddRect(ImVec2(x0 + 0.5f, m - 9.5f), ImVec2(x1 - 0.5f, m + 9.5f), dashboard::col::line(), 6.0f, 0, 1.0f);
      dl->AddCircleFilled(ImVec2(x0 + 8.0f, m), 3.0f, dashboard::col::kAccent);
      txt(dl, dashboard::kLeftCenter, label, dashboard::col::pill_text(), x0 + 16.0f, m, 11.0f);
    }
  }

  // 2. One card per agent at work.
  const double t = ImGui::GetTime();
  for (size_t i = 0; i < panel.cards.size(); ++i) {
    const dashboard::AgentCard& card = panel.cards[i];
    constexpr float kPad = 14.0f, kInner = 6.0f;
    const float inner = W - 2.0f * kPad;
    // The heights are measured before anything is drawn, because the background needs the full
    // height and has to be painted first to lie under the text.
    const float body = dashboard::wrapped_height(card.text, 12.0f, inner);
    const float link_h = text_size(12.0f, "Follow", theme::Family::W600).y;
    // With a body of 28 and a link of 14 points this is 14 + 17 + 6 + 28 + 6 + 14 + 14 = 99.
    const float height = kPad + 17.0f + kInner + body + kInner + link_h + kPad;
    const ImVec2 at = ImGui::GetCursorScreenPos();
    dl->AddRectFilled(at, ImVec2(at.x + W, at.y + height), dashboard::col::hover(), 10.0f);
    dl->AddRect(ImVec2(at.x + 0.5f, at.y + 0.5f), ImVec2(at.x + W - 0.5f, at.y + height - 0.5f), dashboard::col::line(),
                10.0f, 0, 1.0f);
    const float x = at.x + kPad;
    float y = at.y + kPad;
    // The dots sit 2, 9 and 16 points in, clear of the title at 26; the time `t` drives their
    // radius and colour.
    for (int k = 0; k < 3; ++k) {
      const tabs::Dot d = tabs::dot(k, t);
      dl->AddCircleFilled(ImVec2(x + 2.0f + 7.0f * static_cast<float>(k), y + 8.5f), d.radius, d.color);
    }
    txt(dl, dashboard::kLeftCenter, dashboard::fit(card.title, 13.0f, inner - 26.0f), dashboard::col::text(), x + 26.0f,
        y + 8.5f, 13.0f);
    y += 17.0f + kInner;
    dashboard::wrapped_text(dl, ImVec2(x, y), card.text, 12.0f, inner, dashboard::col::card_text());
    y += body + kInner;
    // The link is a real ImGui item, so the cursor has to be moved to its place inside the card.
    ImGui::SetCursorScreenPos(ImVec2(x, y));
    // The links of all cards share the id "##follow"; the card's index tells them apart.
    ImGui::PushID(static_cast<int>(i));
    if (dashboard::link("##follow", "Follow", dashboard::col::strong())) target = card.follow;
    // Asks about the link's button, so no other item may be submitted between the two.
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Open the file and follow what the agent is changing");
    ImGui::PopID();
    // Back to the card's corner to reserve it as a whole, so that the next section starts below
    // the card wherever the link left the cursor.
    ImGui::SetCursorScreenPos(at);
    ImGui::Dummy(ImVec2(W, height));
    // The dots move with time and not with input, so another frame is asked for while a card
    // shows, about 20 a second.
    platform->repaint_after(std::chrono::milliseconds(50));
  }

  // 3. "RECENT ACTIVITY" and "Today".
  {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(W, 16.0f));
    txt(dl, dashboard::kLeftCenter, "RECENT ACTIVITY", dashboard::col::muted(), at.x, at.y + 8.0f, 11.0f);
    if (panel.today)
      txt(dl, dashboard::Anchor{1.0f, 0.5f}, "Today", dashboard::col::muted(), at.x + W, at.y + 8.0f, 11.0f);
  }

  // 4. The list.
  {
    // Rows stand closer together than sections, so the spacing is narrowed for the list alone.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8.0f, 2.0f));
    ImGui::BeginGroup();
    for (size_t i = 0; i < panel.rows.size(); ++i) {
      const dashboard::ActivityRow& row = panel.rows[i];
      ImGui::PushID(static_cast<int>(i));
      if (dashboard::activity_row(row.text, row.sub, W, row.live)) {
        // A live row carries a follow target, a log entry the id of a file to open.
        if (row.follow)
          target = row.follow;
        else
          open = row.open;
      }
      if (row.live && ImGui::IsItemHovered()) ImGui::SetTooltip("Follow");
      ImGui::PopID();
    }
    if (panel.nothing) {
      ImGui::PushFont(theme::font(theme::FontId{theme::Family::Ui, 12.0f}));
      ImGui::PushStyleColor(ImGuiCol_Text, dashboard::col::muted());
      // The wrap position is in window coordinates, so the width is added to the cursor's own x.
      ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + W);
      ImGui::TextUnformatted(dashboard::kNothingYet.data(), dashboard::kNothingYet.data() + dashboard::kNothingYet.size());
      ImGui::PopTextWrapPos();
      ImGui::PopStyleColor();
      ImGui::PopFont();
    }
    // The gap after the list is the panel's own.
    ImGui::PopStyleVar();
    ImGui::EndGroup();
  }

  // 5. The divider.
  {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    dl->AddRectFilled(at, ImVec2(at.x + W, at.y + 1.0f), dashboard::col::divider());
    ImGui::Dummy(ImVec2(W, 1.0f));
  }

  // 6. "Copy dashboard for Claude".
  {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const bool clicked = ImGui::InvisibleButton("##copy-dashboard", ImVec2(W, 32.0f));
    // Read after the button is submitted and before the fill, whose colour depends on it.
    const bool hovered = ImGui::IsItemHovered();
    dl->AddRectFilled(at, ImVec2(at.x + W, at.y + 32.0f), hovered ? dashboard::col::badge() : dashboard::col::button(),
                      7.0f);
    const char* label = "Copy dashboard for Claude";
    const float w = text_size(12.0f, label).x;
    const float cx = at.x + W * 0.5f, cy = at.y + 16.0f;
    // The label moves 6 points right to make room for the sparkle, whose centre lies 10 points
    // left of the label's edge, so the two look centred together.
    txt(dl, dashboard::kCenter, label, dashboard::col::text(), cx + 6.0f, cy, 12.0f);
    ai::spark(dl, dashboard::col::text(), cx - w * 0.5f - 4.0f, cy, 4.5f);
    if (hovered) ImGui::SetTooltip("A short list of these files with their ids, for Claude to read over MCP");
    if (clicked) {
      // The list is built on the click and not on every frame, from the navigation, search, filter
      // and sort in force at that moment, so the summary covers the files these select.
      const dashboard::Seen s{me, preview, team, project, nav};
      const dashboard::Query q{nav, project, search, filter, sort};
      const dashboard::Listing listing = dashboard::list_files(ws, s.viewer(), team.value_or(""), q);
      if (platform) platform->set_clipboard(dashboard::summary(ws, s, listing.files));
      toast("Copied – paste it to Claude");
    }
  }

  // 7. "View all activity".
  if (dashboard::link("##all-activity", "View all activity", dashboard::col::muted())) {
    // The project is cleared along with the change of view, so none stays chosen there.
    nav = dashboard::kActivity;
    project.reset();
  }
  ImGui::PopStyleVar();

  // 8. What was chosen: the editor follows the agent's presence in its file on its next frame.
  if (target) {
    open_file(h, target->file_id);
    // Set after open_file so that this is the value that stands when the function ends.
    follow = target->presence_id;
    // canvas::follow skips its jump while the key is unchanged. Its own keys have at least the two
    // brackets, so an empty one differs from them all and the view jumps even if this agent's node
    // list was the last one followed.
    follow_key.clear();
  } else if (open) {
    open_file(h, *open);
  }
}

}  // namespace app
