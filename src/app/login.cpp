// The sign-in and connecting screens.
#include "app/login.h"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cmath>

#include "app/app.h"
#include "app/paint.h"
#include "app/widgets.h"
#include "sync/sync.h"
#include "theme/theme.h"
#include "util/text.h"

namespace login {
namespace {

// All content in the card is laid out to this width: wrapped labels, fields and the sign-in
// button. With kMargin on both sides the card itself is 340 + 2 × 28 = 396 wide.
constexpr float kContent = 340.0f;
constexpr float kMargin = 28.0f;

namespace col {
inline ImU32 background() { return theme::pick(theme::rgb(0xe9eae9), theme::rgb(0x0e1211)); }
inline ImU32 fill() { return theme::pick(theme::rgb(0xffffff), theme::rgb(0x161817)); }
inline ImU32 border() { return theme::pick(theme::rgb(0xe3e5e4), theme::rgb(0x232625)); }
inline ImU32 muted() { return theme::pick(theme::rgb(0x6b716e), theme::rgb(0x8a908d)); }
inline constexpr ImU32 button = theme::rgb(0x4c8dff);
inline constexpr ImU32 button_text = theme::rgb(0x0e100f);
inline constexpr ImU32 error = theme::rgb(0xe5484d);
}  // namespace col

// A label in the interface family at `size`, in `color` (0: the theme's text colour).
void label(std::string_view text, float size = theme::kSizes.body, ImU32 color = 0,
           theme::Family family = theme::Family::Ui) {
  // Each push has its pop in reverse order below. A colour of 0 means none was pushed, so the pop
  // makes the same test to keep ImGui's colour stack balanced.
  ImGui::PushFont(theme::font(theme::FontId{family, size}));
  if (color) ImGui::PushStyleColor(ImGuiCol_Text, color);
  // The wrap position is local to the window, so it is counted from where the cursor stands when
  // the label starts.
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + kContent);
  // The end pointer is passed because a string_view need not end in a null character; unformatted
  // output also keeps a "%" in a message literal.
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopTextWrapPos();
  if (color) ImGui::PopStyleColor();
  ImGui::PopFont();
}

void space(float h) { ImGui::Dummy(ImVec2(0.0f, h)); }

bool enter_pressed() {
  // Repeat is off, so holding the key down counts once, in the frame where it goes down.
  return ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
         ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false);
}

// A ring with a gap that turns once a second.
void spinner(float size) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // The draw list does not move the layout cursor, so this empty item reserves the square the arc
  // is drawn over.
  ImGui::Dummy(ImVec2(size, size));
  // The inset leaves room for the stroke: at size 16 the radius is 6.5, and half of the 2-wide
  // line takes it to 7.5, inside the half size of 8.
  const float r = size * 0.5f - 1.5f;
  const ImVec2 c(at.x + size * 0.5f, at.y + size * 0.5f);
  const float start = static_cast<float>(ImGui::GetTime()) * 2.0f * 3.14159265f;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->PathArcTo(c, r, start, start + 4.5f, 24);
  dl->PathStroke(col::muted(), ImDrawFlags_None, 2.0f);
}

}  // namespace

// Covers the main viewport with one borderless window, lets `body` lay out its widgets, and then
// paints the card at the height they turned out to need. `body` runs before this returns, so it
// may capture the caller's locals by reference. It must not split this window's draw list itself,
// because an ImDrawList's channels do not nest.
void card(const std::function<void()>& body) {
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(vp->Pos);
  ImGui::SetNextWindowSize(vp->Size);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, col::background());
  ImGui::Begin("##login", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoBringToFrontOnFocus);
  // Begin() has already read these styles, so they are popped here and do not reach the widgets of
  // `body`.
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(3);

  // A window 800 high puts the card's top at 400 - 190 = 210; one 400 high would give 10, so the
  // floor of 24 applies.
  const float top = std::max(ImGui::GetContentRegionAvail().y * 0.5f - 190.0f, 24.0f);
  const float outer = kContent + 2.0f * kMargin;
  // Rounding down keeps the left edge on a whole offset from the viewport: at width 1280, (1280 -
  // 396) / 2 = 442.
  const ImVec2 corner(vp->Pos.x + std::floor((vp->Size.x - outer) * 0.5f), vp->Pos.y + top);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // The body is drawn first on the upper channel; the card under it once its height is known.
  dl->ChannelsSplit(2);
  dl->ChannelsSetCurrent(1);
  ImGui::SetCursorScreenPos(ImVec2(corner.x + kMargin, corner.y + kMargin));
  // The group turns everything `body` draws into one item, whose rectangle gives the card's bottom
  // edge below.
  ImGui::BeginGroup();
  ImGui::PushItemWidth(kContent);
  ImGui::Dummy(ImVec2(kContent, 0.0f));
  body();
  ImGui::PopItemWidth();
  ImGui::EndGroup();
  const float bottom = ImGui::GetItemRectMax().y + kMargin;
  dl->ChannelsSetCurrent(0);
  dl->AddRectFilled(corner, ImVec2(corner.x + outer, bottom), col::fill(), 12.0f);
  dl->AddRect(corner, ImVec2(corner.x + outer, bottom), col::border(), 12.0f, 0, 1.0f);
  dl->ChannelsMerge();
  ImGui::End();
}

std::string host(std::string_view server) {
  std::string_view rest = server;
  if (const size_t at = rest.find("://"); at != std::string_view::npos) {
    rest.remove_prefix(at + 3);
    rest = rest.substr(0, rest.find("://"));
  }
  while (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  return std::string(rest);
}

bool ready(std::string_view email, std::string_view password, bool busy) {
  return email.find('@') != std::string_view::npos && !password.empty() && !busy;
}

std::string connecting_label(std::string_view note, std::string_view status, std::string_view server) {
  // A note alone is enough for this line, whatever the sync status says.
  if (!note.empty() || status == sync_client::kReconnecting) return "Can't reach the server – retrying…";
  return "Connecting to " + host(server) + "…";
}

}  // namespace login

namespace app {

void App::sign_in_card() {
  // A job in progress holds back both the focus requests and the sending of the form.
  const bool busy = job.has_value();
  login::card([&] {
    login::label("Tarvo Canvas", 22.0f, 0, theme::Family::W700);
    login::space(2.0f);
    login::label("Sign in to " + login::host(team_server), theme::kSizes.body, login::col::muted());
    login::space(16.0f);
    // The cursor starts in the e-mail field, or in the password field once the address is
    // filled in; a field or another widget that has the keyboard keeps it.
    const bool focus_free = !ImGui::IsAnyItemActive() && !busy;
    login::label("Email");
    // The request goes to the next widget, so it must stand right before the field. An address of
    // blanks counts as empty. This test and the one at the password are opposites, so one of them
    // at most asks for focus; while the address is being typed its field is active and neither
    // does.
    if (focus_free && util::trim(email).empty()) ImGui::SetKeyboardFocusHere();
    // ImGui draws a field's hint in the disabled text colour.
    ImGui::PushStyleColor(ImGuiCol_TextDisabled, login::col::muted());
    input_text_hint("##email", "name@company.com", email);
    ImGui::PopStyleColor();
    // Enter ends editing in a single-line field, so a field left in the same frame as the key
    // press was submitted; leaving by Tab or a click does not count. The check refers to the last
    // item, so it has to come before another widget is added.
    bool enter = ImGui::IsItemDeactivated() && login::enter_pressed();
    login::space(6.0f);
    login::label("Password");
    if (focus_free && !util::trim(email).empty()) ImGui::SetKeyboardFocusHere();
    input_text("##password", password, ImGuiInputTextFlags_Password);
    enter = enter || (ImGui::IsItemDeactivated() && login::enter_pressed());
    login::space(12.0f);

    // Worked out after both fields, so text typed in this frame already counts.
    const bool can_send = login::ready(email, password, busy);
    ImGui::BeginDisabled(!can_send);
    ImGui::PushStyleColor(ImGuiCol_Button, login::col::button);
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, login::col::button);
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, login::col::button);
    ImGui::PushStyleColor(ImGuiCol_Text, login::col::button_text);
    ImGui::PushFont(theme::font(theme::FontId{theme::Family::W700, theme::kSizes.body}));
    // ImGui takes the widget's identity from "###" onwards, so the button stays the same one while
    // its caption changes.
    const bool clicked = ImGui::Button(busy ? "Signing in…###signin" : "Sign in###signin", ImVec2(login::kContent, 32.0f));
    ImGui::PopFont();
    ImGui::PopStyleColor(4);
    ImGui::EndDisabled();
    // Enter does not pass through the disabled button, so `can_send` is tested again here.
    if (can_send && (clicked || enter)) start_login();

    if (!login_message.empty()) {
      login::space(8.0f);
      login::label(login_message, theme::kSizes.body, login::col::error);
    }
    login::space(10.0f);
    const std::string forgot = team_server + "/forgot";
    login::label("Forgot password?", theme::kSizes.body, theme::extra().hyperlink);
    if (ImGui::IsItemHovered()) {
      ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
      // The address goes in as an argument, so a "%" in it is not read as a format.
      ImGui::SetTooltip("%s", forgot.c_str());
    }
    if (ImGui::IsItemClicked() && platform) (void)platform->open_url(forgot);
    login::space(6.0f);
    login::label("No account yet? Ask your team owner for an invitation.", 11.0f, login::col::muted());
  });
}

bool App::connecting_card() {
  // The status is copied in one statement, so the temporary from lock() is gone before any drawing
  // starts.
  const std::string status = hub->lock()->status;
  bool other = false;
  login::card([&] {
    login::label("Tarvo Canvas", 22.0f, 0, theme::Family::W700);
    login::space(2.0f);
    login::space(14.0f);
    login::spinner(16.0f);
    ImGui::SameLine();
    login::label(login::connecting_label(connect_note, status, team_server));
    // The line above names the trouble in general terms, and the note adds its detail. When just
    // the sync status reports trouble there is no second line.
    if (!connect_note.empty()) {
      login::space(4.0f);
      login::label(connect_note, 11.0f, login::col::muted());
    }
    login::space(16.0f);
    // `card` runs the body before it returns, so `other` is settled when it is returned below.
    other = ImGui::Button("Sign in with another account");
  });
  return other;
}

}  // namespace app
