// The tab bar's controls: theme, right panel, account, "MCP", "Web" and the status pill.
#include "app/controls.h"

#include <algorithm>
#include <cmath>

#include "app/app.h"
#include "app/paint.h"
#include "app/widgets.h"
#include "net/http_client.h"
#include "sync/sync.h"
#include "theme/theme.h"
#include "util/text.h"

namespace app::controls {

// Works out the texts, colours and positions behind the tab bar's right end, then draws it and
// acts on its clicks. The functions in controls compute from their arguments and, for colours, the
// theme helpers; App::bar_controls calls them each frame while placing controls from right to
// left, x being the right edge left for the next one. Clicks change App state directly or go
// through choose_theme and go_to. The list built here leaves out the user's own client, feeds both
// the pill's count and its popup, and is empty when no file is shown.
std::vector<Here> people_here(const hub::Hub& h, bool file_shown) {
  std::vector<Here> out;
  if (!file_shown || !h.open_file) return out;
  for (const model::Presence& p : h.workspace.presence)
    if (p.file_id == *h.open_file && p.client != h.client_id)
      out.push_back(Here{p.name, p.is_agent, p.user_id, p.page, p.cursor});
  return out;
}

// A prefix test, so a status that continues after the online text still counts as online.
bool online(std::string_view status) { return status.starts_with(sync_client::kOnline); }

std::string pill_text(std::string_view status, bool screenshot, bool file_shown, size_t others) {
  if (online(status) || screenshot) {
    if (!file_shown) return "Online";
    // The list of others leaves out this client, so one is added: two others read as "3 here".
    return "Online · " + std::to_string(others + 1) + " here";
  }
  return status.empty() ? std::string(kConnecting) : std::string(status);
}

ImU32 status_color(std::string_view status) {
  // These are whole-string comparisons. Any other status, the empty one included, gets the blue.
  if (status == sync_client::kSignedOut || status == sync_client::kReconnecting) return theme::rgb(0xff6a3d);
  return theme::rgb(0x4c8dff);
}

std::string account_label(const model::Workspace& ws, std::string_view me) {
  const model::User* u = ws.user(me);
  if (!u) return "Account";
  // The first word: up to the first white space after any leading white space.
  std::string_view name = util::trim(u->name);
  std::string word;
  for (size_t i = 0; i < name.size();) {
    // utf8_next moves i past one character, so at marks where that character began and a
    // multi-byte letter is copied whole. "Mary Ann" yields "Mary".
    const size_t at = i;
    if (util::is_white_space(util::utf8_next(name, i))) break;
    word.append(name.substr(at, i - at));
  }
  // A name that is empty or only white space leaves no word and gets the same label as an unknown
  // user.
  return word.empty() ? "Account" : word;
}

std::string web_url(const hub::Hub& h) {
  const std::string& base = h.remote ? h.remote->server : h.public_url;
  // Stripping before adding gives exactly one slash at the end, whether the configured base had
  // none, one or several.
  return std::string(net::strip_trailing_slashes(base)) + "/";
}

std::pair<float, float> pan_to(float w, float h, float px, float py, float zoom) {
  // Puts the page point at canvas position (w / 2 - 300, h / 2 - 44) at any zoom. For a 1440 × 900
  // window, point (100, 50) and zoom 2, the pan is (220, 306), and the point is drawn at (220 +
  // 200, 306 + 100) = (420, 406).
  return {w / 2.0f - px * zoom - 300.0f, h / 2.0f - py * zoom - 44.0f};
}

}  // namespace app::controls

namespace app {
namespace {

namespace col {
// These are functions because the choice depends on the theme in force when they are called; a
// stored value would go stale after a switch. The two constants at the end are the same in every
// theme.
inline ImU32 chip() { return theme::pick(theme::rgb(0xeceeed), theme::rgb(0x1f2321)); }
inline ImU32 chip_border() { return theme::pick(theme::rgb(0xd6d9d7), theme::rgb(0x2c312f)); }
inline ImU32 pressed() { return theme::pick(theme::rgb(0xdcdfdd), theme::rgb(0x2a2f2d)); }
inline ImU32 muted() { return theme::pick(theme::rgb(0x6b716e), theme::rgb(0x8a908d)); }
inline ImU32 strong() { return theme::pick(theme::rgb(0x1c1e1d), theme::rgb(0xe6e8e7)); }
inline ImU32 soft() { return theme::pick(theme::rgb(0x3a403d), theme::rgb(0xc9cdcb)); }
inline constexpr ImU32 accent = theme::rgb(0x4c8dff);
inline constexpr ImU32 warning = theme::rgb(0xff6a3d);
}  // namespace col

// The three arrays are indexed by the theme mode, 0 to 2, so their entries must stay in the same
// order.
constexpr const char* kThemeNames[] = {"Light", "Dark", "System"};
constexpr const char* kThemeIcons[] = {"sun", "moon", "system"};
constexpr const char* kThemeSaved[] = {"light", "dark", "system"};

void tooltip(const std::string& text) {
  // Refers to the last item submitted, so call it right after the control it describes. The "%s"
  // keeps a percent sign in the text from being read as a format.
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text.c_str());
}

// A label at `size` in `family` and `color`, as a frameless button whose hovered fill is the
// chip colour; true when clicked.
bool frameless(const char* id, std::string_view text, float size, theme::Family family, ImU32 color, ImVec2 at,
               float height) {
  const ImVec2 s = text_size(size, text, family);
  const float pad = ImGui::GetStyle().FramePadding.x;
  const ImVec2 box(s.x + 2.0f * pad, height);
  ImGui::SetCursorScreenPos(at);
  const bool clicked = ImGui::InvisibleButton(id, box);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // Hover is known only once the button has been submitted, and the fill has to go down before the
  // text to lie behind it.
  if (ImGui::IsItemHovered()) dl->AddRectFilled(at, ImVec2(at.x + box.x, at.y + box.y), col::chip(), 6.0f);
  // Labels of different sizes side by side share one baseline, on the whole pixel that centres
  // a capital letter (Inter's capitals stand 0.727 em) in the box.
  const ImFont* font = theme::font(theme::FontId{family, size});
  const float ascent = font->FontSize > 0.0f ? font->Ascent / font->FontSize * size : 0.8f * size;
  // 0.3635 is half the capital height of 0.727. With the box at y = 100, height 24 and size 12
  // this is 100 + 12 + 4.362, rounded to 116. Text is placed by its top, so the ascent is
  // subtracted below.
  const float baseline = std::round(at.y + height * 0.5f + 0.3635f * size);
  text_at(dl, ImVec2(at.x + pad, baseline - ascent), size, color, text, family);
  return clicked;
}

float frameless_width(std::string_view text, float size, theme::Family family) {
  // Must match the box width in frameless: callers subtract it from the right edge to find where
  // the button starts.
  return text_size(size, text, family).x + 2.0f * ImGui::GetStyle().FramePadding.x;
}

}  // namespace

void App::choose_theme(uint8_t mode) {
  theme::MODE = mode;
  // Modes 0 and 1 fix DARK directly. Mode 2 leaves it as it was and hands resolve the platform's
  // setting, or nothing when there is no platform.
  if (mode < 2) theme::DARK = mode == 1;
  theme::resolve(mode == 2 && platform ? platform->system_dark() : std::nullopt);
  theme::set_dark(theme::DARK);
  settings.theme = kThemeSaved[std::min<uint8_t>(mode, 2)];
  // Read after resolve and set_dark, so the setting records the value they leave in DARK. In a
  // screenshot run the choice applies but is not written out.
  settings.dark = theme::DARK;
  if (!screenshot) settings.save();
}

void App::go_to(hub::Hub& h, const controls::Here& who) {
  if (who.agent) {
    // For an agent only the follow target is set; the view does not move in this call. Clearing
    // the key drops what was kept for the previous target.
    follow = who.id;
    follow_key.clear();
    return;
  }
  if (!who.page.empty()) {
    show_page(h, who.page);
    // A fit still pending would run in the next canvas frame and overwrite the pan set below.
    fit_pending = false;
  }
  if (who.cursor) {
    // Without a platform window a size of 1440 × 900 is assumed. The zoom stays as it is, and
    // without a cursor the pan does too.
    const auto [w, hgt] = platform ? platform->window_size() : std::pair<float, float>{1440.0f, 900.0f};
    pan = controls::pan_to(w, hgt, who.cursor->first, who.cursor->second, zoom);
  }
}

float App::bar_controls(hub::Hub& h, float left, float right, float m) {
  (void)left;  // the controls fill the bar's last 470 points from the right
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const bool file_shown = !home && h.open_file.has_value();
  const std::vector<controls::Here> here = controls::people_here(h, file_shown);
  // Each block ends by moving x to its own left edge, less a gap of 10 for all but the pill.
  // Reordering the blocks therefore reorders the bar, and m is the vertical middle they all share.
  float x = right;

  // 1. The theme button and its menu.
  {
    const ImVec2 a(x - 38.0f, m - 12.0f), b(x, m + 12.0f);
    ImGui::SetCursorScreenPos(a);
    toggle_popup(ImGui::InvisibleButton("##theme", ImVec2(38.0f, 24.0f)), "##theme-menu");
    tooltip(std::string("Theme: ") + kThemeNames[std::min<uint8_t>(theme::MODE, 2)]);
    dl->AddRectFilled(a, b, col::chip(), 6.0f);
    dl->AddRect(a, b, col::chip_border(), 6.0f, 0, 1.0f);
    paint_icon(dl, Rect{a.x + 12.0f - 6.5f, m - 6.5f, a.x + 12.0f + 6.5f, m + 6.5f}, theme::DARK ? "moon" : "sun",
               col::soft());
    paint_icon(dl, Rect{b.x - 10.0f - 5.0f, m - 5.0f, b.x - 10.0f + 5.0f, m + 5.0f}, "chev", col::soft());
    if (begin_popup_at("##theme-menu", ImVec2(a.x, b.y + 4.0f), std::max(112.0f, 38.0f))) {
      for (uint8_t c = 0; c < 3; ++c) {
        // The popup is a window of its own, so its rows need its draw list; dl belongs to the bar.
        ImDrawList* pdl = ImGui::GetWindowDrawList();
        const ImVec2 ra = ImGui::GetCursorScreenPos();
        // The rows share one label, so the pushed index is what gives each its own ID.
        ImGui::PushID(c);
        const bool chosen = ImGui::InvisibleButton("##row", ImVec2(112.0f, 28.0f));
        const bool current = theme::MODE == c;
        if (current)
          pdl->AddRectFilled(ra, ImVec2(ra.x + 112.0f, ra.y + 28.0f), col::pressed(), 5.0f);
        else if (ImGui::IsItemHovered())
          pdl->AddRectFilled(ra, ImVec2(ra.x + 112.0f, ra.y + 28.0f), col::chip(), 5.0f);
        const ImU32 ink = current ? col::strong() : col::muted();
        const float rm = ra.y + 14.0f;
        paint_icon(pdl, Rect{ra.x + 7.0f, rm - 7.0f, ra.x + 21.0f, rm + 7.0f}, kThemeIcons[c], ink);
        const ImVec2 ts = text_size(12.0f, kThemeNames[c]);
        text_at(pdl, ImVec2(ra.x + 30.0f, rm - ts.y * 0.5f), 12.0f, ink, kThemeNames[c]);
        ImGui::PopID();
        if (chosen) {
          choose_theme(c);
          ImGui::CloseCurrentPopup();
        }
      }
      ImGui::EndPopup();
    }
    x = a.x - 10.0f;
  }

  // 2. The right panel's switch, in a file only.
  if (!home) {
    const ImVec2 a(x - 24.0f, m - 12.0f);
    ImGui::SetCursorScreenPos(a);
    // Toggled before the tooltip and icon are made, so both show the new state in the frame of the
    // click.
    if (ImGui::InvisibleButton("##right-panel", ImVec2(24.0f, 24.0f))) right_hidden = !right_hidden;
    tooltip(right_hidden ? "Show the right panel" : "Hide the right panel");
    if (ImGui::IsItemHovered()) dl->AddRectFilled(a, ImVec2(x, m + 12.0f), col::chip(), 6.0f);
    paint_icon(dl, Rect{a.x, a.y, x, m + 12.0f}, "sideR", right_hidden ? col::muted() : col::strong());
    x = a.x - 10.0f;
  }

  // 3. The account menu.
  {
    // The trailing spaces widen the button to make room for the arrow painted over its right end.
    // They are part of the label, so the measured width and the clickable box both include them.
    const std::string label = controls::account_label(h.workspace, me) + "    ";
    const float w = frameless_width(label, theme::kSizes.body, theme::Family::W700);
    const ImVec2 a(x - w, m - 12.0f);
    toggle_popup(frameless("##account", label, theme::kSizes.body, theme::Family::W700, col::soft(), a, 24.0f),
                 "##account-menu");
    paint_icon(dl, Rect{x - 9.0f - 5.0f, m - 5.0f, x - 9.0f + 5.0f, m + 5.0f}, "chev", col::soft());
    if (begin_popup_at("##account-menu", ImVec2(a.x, m + 16.0f), 220.0f)) {
      // The user may not be in the workspace; the name and email are then left out, while the
      // server, status and sign-out button still appear.
      if (const model::User* u = h.workspace.user(me)) {
        ImGui::PushFont(theme::font(theme::FontId{theme::Family::W700, theme::kSizes.body}));
        ImGui::TextUnformatted(u->name.c_str());
        ImGui::PopFont();
        ImGui::PushFont(theme::font(theme::FontId{theme::Family::Ui, 11.0f}));
        ImGui::TextColored(ImColor(col::muted()), "%s", u->email.c_str());
        ImGui::PopFont();
      }
      ImGui::PushFont(theme::font(theme::FontId{theme::Family::Ui, 11.0f}));
      ImGui::TextColored(ImColor(col::muted()), "%s", team_server.c_str());
      ImGui::PopFont();
      ImGui::Dummy(ImVec2(0.0f, 4.0f));
      // An empty status shows the same connecting text as the pill. The colour is taken from the
      // raw status, which gives blue for an empty one.
      const std::string line = h.status.empty() ? std::string(kConnecting) : h.status;
      ImGui::TextColored(ImColor(controls::status_color(h.status)), "%s", line.c_str());
      if (!h.outbox.empty()) {
        ImGui::PushFont(theme::font(theme::FontId{theme::Family::Ui, 11.0f}));
        ImGui::TextColored(ImColor(col::muted()), "%zu change(s) waiting to send", h.outbox.size());
        ImGui::PopFont();
      }
      ImGui::Dummy(ImVec2(0.0f, 6.0f));
      ImGui::Separator();
      ImGui::Dummy(ImVec2(0.0f, 6.0f));
      if (ImGui::Button("Sign out")) {
        // Only a request is recorded here, so the rest of the frame still draws with the current
        // account.
        sign_out_requested = true;
        ImGui::CloseCurrentPopup();
      }
      ImGui::EndPopup();
    }
    x = a.x - 10.0f;
  }

  // 4. "MCP".
  {
    const float w = frameless_width("MCP", 12.0f, theme::Family::W700);
    const ImU32 ink = mcp_status.starts_with("http") ? col::soft() : col::muted();
    if (frameless("##mcp", "MCP", 12.0f, theme::Family::W700, ink, ImVec2(x - w, m - 12.0f), 24.0f)) dialog = Dialog::Connect;
    tooltip("AI agents (Claude Code…) connect here: " + mcp_status);
    x -= w + 10.0f;
  }

  // 5. "Web".
  {
    const float w = frameless_width("Web", 12.0f, theme::Family::W700);
    // The platform test comes second on purpose: the button is drawn either way, and a click
    // without a platform does nothing. Swapped, the button would vanish.
    if (frameless("##web", "Web", 12.0f, theme::Family::W700, col::soft(), ImVec2(x - w, m - 12.0f), 24.0f) && platform)
      (void)platform->open_url(controls::web_url(h));
    tooltip("Open this workspace in the browser – the web version");
    x -= w + 10.0f;
  }

  // 6. The status pill and the people here.
  {
    const std::string text = controls::pill_text(h.status, screenshot.has_value(), file_shown, here.size());
    // The 26 points are 18 before the text, which hold the dot, and 8 after it. The pill grows to
    // the left as its text gets longer.
    const float w = text_size(12.0f, text).x + 26.0f;
    const ImVec2 a(x - w, m - 12.0f), b(x, m + 12.0f);
    x = a.x;
    ImGui::SetCursorScreenPos(a);
    // The button is submitted first so that the pill exists without a file too; its click then
    // counts only when a file is shown.
    toggle_popup(ImGui::InvisibleButton("##pill", ImVec2(w, 24.0f)) && file_shown, "##people");
    dl->AddRectFilled(a, b, col::chip(), 6.0f);
    dl->AddRect(a, b, col::chip_border(), 6.0f, 0, 1.0f);
    dl->AddCircleFilled(ImVec2(a.x + 10.0f, m), 3.0f, controls::online(h.status) ? col::accent : col::warning);
    const ImVec2 ts = text_size(12.0f, text);
    text_at(dl, ImVec2(a.x + 18.0f, m - ts.y * 0.5f), 12.0f, col::soft(), text);
    if (begin_popup_at("##people", ImVec2(a.x, b.y + 4.0f), std::max(w, 200.0f))) {
      ImGui::PushFont(theme::font(theme::FontId{theme::Family::W700, 11.0f}));
      ImGui::TextColored(ImColor(col::muted()), "IN THIS FILE");
      ImGui::PopFont();
      const model::User* u = h.workspace.user(me);
      // The empty string stands in for an unknown user, since "%s" must not receive a null
      // pointer.
      ImGui::TextColored(ImColor(col::soft()), "%s (you)", u ? u->name.c_str() : "");
      // The choice is kept until the loop is over, so go_to runs after each row's ID and colours
      // have been popped.
      std::optional<controls::Here> chosen;
      for (size_t i = 0; i < here.size(); ++i) {
        const controls::Here& p = here[i];
        const std::string name = p.agent ? p.name + "  ·  AI agent" : p.name;
        // A button's ID comes from its label, so two people with the same name would collide
        // without the index.
        ImGui::PushID(static_cast<int>(i));
        ImGui::PushStyleColor(ImGuiCol_Button, IM_COL32(0, 0, 0, 0));
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, col::chip());
        ImGui::PushStyleColor(ImGuiCol_ButtonActive, col::pressed());
        ImGui::PushStyleColor(ImGuiCol_Text, p.agent ? col::accent : col::soft());
        // The name starts under "{} (you)": the button's own padding stands out to the left.
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() - ImGui::GetStyle().FramePadding.x);
        if (ImGui::Button(name.c_str())) chosen = p;
        // Must equal the number of colours pushed above, or the popup's style stack is left
        // unbalanced.
        ImGui::PopStyleColor(4);
        tooltip("Go to them");
        ImGui::PopID();
      }
      if (chosen) {
        go_to(h, *chosen);
        ImGui::CloseCurrentPopup();
      }
      ImGui::EndPopup();
    }
  }
  // The pill's left edge, with no gap taken off: the point where the space used by the controls
  // begins.
  return x;
}

}  // namespace app
