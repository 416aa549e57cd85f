// The dialog window of the home screen and its bodies: Team (members, roles, invitations and
// the team's name), New team space, New project, New file, and Connect AI agents. What shows
// and what is submitted comes from dashboard/dialogs.h; this file lays it out and carries out
// the clicks. Escape closes a dialog (a drop-down open in it closes first); Enter does what the
// dialog is for: create, invite, rename, or close one that only informs. A change the
// workspace refuses leaves the dialog as it was, with what was typed.
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>

#include "app/app.h"
#include "app/live.h"
#include "app/paint.h"
#include "app/widgets.h"
#include "dashboard/dialogs.h"
#include "dashboard/home.h"
#include "theme/theme.h"
#include "util/ids.h"
#include "util/text.h"

namespace dialogs {

void code_box(std::string_view text) {
  const float W = ImGui::GetContentRegionAvail().x;
  constexpr float kPad = 8.0f;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  dl->ChannelsSplit(2);
  dl->ChannelsSetCurrent(1);
  ImGui::SetCursorScreenPos(ImVec2(at.x + kPad, at.y + kPad));
  ImGui::BeginGroup();
  ImGui::PushFont(theme::font(theme::FontId{theme::Family::Mono, 11.0f}));
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + W - 2.0f * kPad);
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopTextWrapPos();
  ImGui::PopFont();
  ImGui::EndGroup();
  const float bottom = ImGui::GetItemRectMax().y + kPad;
  dl->ChannelsSetCurrent(0);
  dl->AddRectFilled(at, ImVec2(at.x + W, bottom), theme::pick(theme::rgb(0xf1f2f1), theme::rgb(0x0f1110)), 6.0f);
  dl->ChannelsMerge();
  ImGui::SetCursorScreenPos(at);
  ImGui::Dummy(ImVec2(W, bottom - at.y));
}

}  // namespace dialogs

namespace app {
namespace {

ImU32 muted() { return theme::pick(theme::rgb(0x6b716e), theme::rgb(0x8a908d)); }

// A text in the muted colour at `size`, wrapped to the window.
void note(std::string_view text, float size) {
  ImGui::PushFont(theme::font(theme::FontId{theme::Family::Ui, size}));
  ImGui::PushStyleColor(ImGuiCol_Text, muted());
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
  ImGui::PopFont();
}

void wrapped(std::string_view text, ImU32 color = 0) {
  if (color) ImGui::PushStyleColor(ImGuiCol_Text, color);
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopTextWrapPos();
  if (color) ImGui::PopStyleColor();
}

void space(float h) { ImGui::Dummy(ImVec2(0.0f, h)); }

// A role drop-down `width` wide; true when a role was chosen into `role`.
bool role_box(const char* id, model::Role& role, bool enabled) {
  ImGui::BeginDisabled(!enabled);
  ImGui::SetNextItemWidth(96.0f);
  bool chosen = false;
  if (ImGui::BeginCombo(id, std::string(dialogs::role_name(role)).c_str())) {
    for (size_t i = 0; i < std::size(dialogs::kRoles); ++i) {
      if (ImGui::Selectable(std::string(dialogs::kRoleNames[i]).c_str(), role == dialogs::kRoles[i])) {
        role = dialogs::kRoles[i];
        chosen = true;
      }
    }
    ImGui::EndCombo();
  }
  ImGui::EndDisabled();
  return chosen;
}

// The keys of this frame as the dialog reads them.
struct Keys {
  bool escape = false;
  bool enter = false;  // pressed while no text field had the keys
};

// A name field `width` wide over `buffer` with `hint`; true when Enter was pressed in it.
bool name_field(const char* id, const char* hint, std::string& buffer, float width, bool focus) {
  if (focus) app::focus_fresh_field(id);
  ImGui::SetNextItemWidth(width);
  return app::input_text_hint(id, hint, buffer, ImGuiInputTextFlags_EnterReturnsTrue);
}

// The "Create" button, enabled while the name is present; true when it, or Enter, asks to
// create.
bool create_button(bool present, bool enter) {
  ImGui::BeginDisabled(!present);
  const bool clicked = ImGui::Button("Create");
  ImGui::EndDisabled();
  return present && (clicked || enter);
}

void team_body(App& a, hub::Hub& h, const Keys& keys) {
  model::Workspace& ws = h.workspace;
  const dialogs::TeamView view = dialogs::team_view(ws, a.me, a.preview, a.team);
  if (!view.shown) return;
  std::vector<ops::Op> queued;
  std::optional<model::User> person;  // the person an invitation in this frame adds

  ImGui::PushFont(theme::font(theme::FontId{theme::Family::W600, theme::kSizes.heading}));
  wrapped(view.team_name);
  ImGui::PopFont();
  note("Owners manage people and see every project. Editors design. Commenters (good for clients) see shared work and "
       "comment. Viewers only look.",
       11.5f);
  space(6.0f);
  section("MEMBERS");

  const ImGuiStyle& st = ImGui::GetStyle();
  const ImFont* strong = theme::font(theme::FontId{theme::Family::W600, theme::kSizes.body});
  for (const dialogs::MemberRow& row : view.rows) {
    ImGui::PushID(row.user_id.c_str());
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float W = ImGui::GetContentRegionAvail().x;
    const float name_h = text_size(theme::kSizes.body, row.name, theme::Family::W600).y;
    const float mail_h = text_size(11.0f, row.email).y;
    const float height = std::max(24.0f, name_h + mail_h);
    const float m = at.y + height * 0.5f;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddCircleFilled(ImVec2(at.x + 12.0f, m), 11.0f, theme::color(row.color));
    dashboard::txt(dl, dashboard::kCenter, row.initials, theme::rgb(0xffffff), at.x + 12.0f, m, 9.35f);

    // The controls from the right edge leftwards: "Remove", "Preview", the role box.
    const float small_h = ImGui::GetFontSize();
    float right = at.x + W;
    auto small_width = [&](const char* label) { return ImGui::CalcTextSize(label).x + st.FramePadding.x * 2.0f; };
    if (row.remove) {
      right -= small_width("Remove");
      ImGui::SetCursorScreenPos(ImVec2(right, m - small_h * 0.5f));
      if (ImGui::SmallButton("Remove")) queued.push_back(ops::RemoveMember{view.team_id, row.user_id});
      right -= st.ItemSpacing.x;
    }
    right -= small_width("Preview");
    ImGui::SetCursorScreenPos(ImVec2(right, m - small_h * 0.5f));
    if (ImGui::SmallButton("Preview")) {
      a.preview = row.user_id == a.me ? std::nullopt : std::optional<std::string>(row.user_id);
      a.dialog.reset();
    }
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("See the app the way this person sees it");
    right -= st.ItemSpacing.x + 96.0f;
    ImGui::SetCursorScreenPos(ImVec2(right, m - ImGui::GetFrameHeight() * 0.5f));
    model::Role role = row.role;
    role_box(("##role" + row.user_id).c_str(), role, row.role_enabled);
    if (role != row.role) queued.push_back(ops::SetRole{view.team_id, row.user_id, role});

    const float column = std::max(right - (at.x + 32.0f) - 8.0f, 20.0f);
    dl->AddText(strong, theme::draw_size(theme::FontId{theme::Family::W600, theme::kSizes.body}),
                ImVec2(at.x + 32.0f, m - (name_h + mail_h) * 0.5f), colors::text(),
                dashboard::fit(row.name, theme::kSizes.body, column).c_str());
    text_at(dl, ImVec2(at.x + 32.0f, m - (name_h + mail_h) * 0.5f + name_h), 11.0f, muted(),
            dashboard::fit(row.email, 11.0f, column));
    ImGui::SetCursorScreenPos(at);
    ImGui::Dummy(ImVec2(W, height));
    ImGui::PopID();
  }

  if (view.managing) {
    space(8.0f);
    section("INVITE SOMEONE");
    const bool enter_name = name_field("##invite-name", "Name", a.name_buffer, 120.0f, false);
    ImGui::SameLine();
    const bool enter_mail = name_field("##invite-email", "Email", a.email_buffer, 150.0f, false);
    ImGui::SameLine();
    role_box("##invite-role", a.invite_role, true);
    const bool may = dialogs::can_invite(a.name_buffer, a.email_buffer);
    ImGui::BeginDisabled(!may);
    const bool clicked = ImGui::Button("Invite");
    ImGui::EndDisabled();
    // Enter outside the fields invites too while they hold someone; with both empty it closes.
    const bool typed = !util::trim(a.name_buffer).empty() || !util::trim(a.email_buffer).empty();
    if (!typed && keys.enter) a.dialog.reset();
    if (may && (clicked || enter_name || enter_mail || keys.enter)) {
      model::User u = h.make_user(std::string(util::trim(a.name_buffer)), std::string(util::trim(a.email_buffer)));
      u.color = dialogs::invite_color(ws.users.size());
      person = u;
      queued.push_back(ops::InviteUser{view.team_id, std::move(u), a.invite_role});
    }
    if (a.invited) {
      ImDrawList* dl = ImGui::GetWindowDrawList();
      const float W = ImGui::GetContentRegionAvail().x;
      const ImVec2 at = ImGui::GetCursorScreenPos();
      dl->ChannelsSplit(2);
      dl->ChannelsSetCurrent(1);
      ImGui::SetCursorScreenPos(ImVec2(at.x + 8.0f, at.y + 8.0f));
      ImGui::BeginGroup();
      ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + W - 16.0f);
      const std::string line = a.invited->first +
                               " is invited. Send them this personal key privately – they paste it in the app under "
                               "“Team server”:";
      ImGui::TextUnformatted(line.c_str());
      ImGui::PushFont(theme::font(theme::FontId{theme::Family::Mono, 11.0f}));
      ImGui::TextUnformatted(a.invited->second.c_str());
      ImGui::PopFont();
      ImGui::PopTextWrapPos();
      if (ImGui::Button("Copy key") && a.platform) a.platform->set_clipboard(a.invited->second);
      ImGui::EndGroup();
      const float bottom = ImGui::GetItemRectMax().y + 8.0f;
      dl->ChannelsSetCurrent(0);
      dl->AddRectFilled(at, ImVec2(at.x + W, bottom), theme::pick(theme::rgb(0xeceeed), theme::rgb(0x1f2321)), 6.0f);
      dl->ChannelsMerge();
      ImGui::SetCursorScreenPos(at);
      ImGui::Dummy(ImVec2(W, bottom - at.y));
    }
    space(6.0f);
    ImGui::AlignTextToFramePadding();
    ImGui::PushStyleColor(ImGuiCol_Text, muted());
    ImGui::TextUnformatted("Team name");
    ImGui::PopStyleColor();
    ImGui::SameLine();
    // The field shows the team's name; what is typed is held in App.team_name_edit while the
    // field has the keys, and goes out when it loses them (Enter, a click elsewhere).
    const ImGuiID field = ImGui::GetID("##team-name");
    if (ImGui::GetActiveID() != field || !a.team_name_edit || a.team_name_edit->first != view.team_id)
      a.team_name_edit = std::make_pair(view.team_id, view.team_name);
    ImGui::SetNextItemWidth(200.0f);
    app::input_text("##team-name", a.team_name_edit->second);
    if (ImGui::IsItemDeactivated() && dialogs::rename_wanted(a.team_name_edit->second, view.team_name))
      queued.push_back(ops::RenameTeam{view.team_id, a.team_name_edit->second});
  } else if (keys.enter) {
    a.dialog.reset();
  }

  for (ops::Op& op : queued) a.submit_merging(h, std::move(op), std::nullopt);
  // The invitation is shown, and its fields emptied, only once the person is really here.
  if (person && ws.user(person->id)) {
    a.invited = std::make_pair(person->name, person->token);
    a.name_buffer.clear();
    a.email_buffer.clear();
  }
}

void new_team_body(App& a, hub::Hub& h, const Keys& keys, bool appearing) {
  note("A team space is a separate company workspace with its own people and projects – for example one for each "
       "client company.",
       11.5f);
  const bool entered = name_field("##new-team", "Company or team name", a.name_buffer, 300.0f, appearing);
  if (!create_button(dialogs::name_present(a.name_buffer), entered || keys.enter)) return;
  const std::string id = util::new_id();
  a.submit_merging(h, ops::CreateTeam{id, std::string(util::trim(a.name_buffer))}, std::nullopt);
  if (!h.workspace.team(id)) return;  // refused: the dialog stays with the name typed
  a.team = id;
  a.project.reset();
  a.dialog.reset();
}

void new_project_body(App& a, hub::Hub& h, const Keys& keys, bool appearing) {
  if (!a.team) return;
  const bool entered = name_field("##new-project", "Project name", a.name_buffer, 300.0f, appearing);
  ImGui::Checkbox("Private – only people I pick can see it", &a.new_project_private);
  if (!create_button(dialogs::name_present(a.name_buffer), entered || keys.enter)) return;
  const std::string id = util::new_id();
  a.submit_merging(h, ops::CreateProject{id, *a.team, std::string(util::trim(a.name_buffer)), a.new_project_private},
                   std::nullopt);
  if (h.workspace.project(id)) a.dialog.reset();
}

void new_file_body(App& a, hub::Hub& h, const Keys& keys, bool appearing) {
  const auto offered = dialogs::offered_projects(h.workspace, a.preview.value_or(a.me), a.team);
  a.new_file_project = dialogs::repair_choice(offered, a.new_file_project, a.new_file_carried);
  if (offered.empty()) {
    ImGui::PushStyleColor(ImGuiCol_Text, muted());
    ImGui::TextUnformatted("Make a project first.");
    ImGui::PopStyleColor();
    if (keys.enter) a.dialog.reset();
    return;
  }
  const bool entered = name_field("##new-file", "File name", a.name_buffer, 300.0f, appearing);
  std::string shown;
  for (const auto& [id, name] : offered)
    if (id == a.new_file_project) shown = name;
  ImGui::SetNextItemWidth(180.0f);
  if (ImGui::BeginCombo("##nf-project", shown.c_str())) {
    for (const auto& [id, name] : offered) {
      ImGui::PushID(id.c_str());
      if (ImGui::Selectable(name.c_str(), id == a.new_file_project)) a.new_file_project = id;
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  for (const auto kind : {model::FileKind::Design, model::FileKind::Prototype}) {
    ImGui::SameLine();
    const char* label = kind == model::FileKind::Design ? "Design" : "Prototype";
    // A selectable on the row of a framed item already stands on that row's text line; moving
    // it down as well put Design below the drop-down's text, and Prototype, which takes its
    // height from Design, lower again.
    if (ImGui::Selectable(label, a.new_file_kind == kind, 0, ImGui::CalcTextSize(label))) a.new_file_kind = kind;
  }
  if (!create_button(dialogs::name_present(a.name_buffer), entered || keys.enter)) return;
  const std::string id = util::new_id();
  a.submit_merging(h,
                   ops::CreateFile{id, a.new_file_project, std::string(util::trim(a.name_buffer)),
                                   {dialogs::first_artboard()}, {}, {}},
                   std::nullopt);
  if (!h.workspace.file(id)) return;  // refused: nothing to open, the dialog stays
  if (a.new_file_kind == model::FileKind::Prototype)
    a.submit_merging(h, ops::SetFileKind{id, model::FileKind::Prototype}, std::nullopt);
  a.open_file(h, id);
  a.dialog.reset();
}

void connect_body(App& a, const Keys& keys) {
  const dialogs::ConnectTexts t = dialogs::connect_texts(a.mcp_status, dialogs::exe_path(), a.team_server);
  // A titled box of text to paste elsewhere, with its copy button.
  auto to_copy = [&](const char* title, const std::string& text, const char* button) {
    section(title);
    dialogs::code_box(text);
    if (!ImGui::Button(button)) return;
    if (a.platform) a.platform->set_clipboard(text);
    a.toast("Copied");
  };
  wrapped("AI agents like Claude Code can read and change your designs, write new screens as HTML, and read client "
          "comments to fix them.");
  space(4.0f);
  wrapped(t.status, t.running ? colors::agent : theme::rgb(0xff6a3d));
  space(6.0f);
  to_copy("CLAUDE CODE – RUN THIS ONCE IN A TERMINAL", t.http_command, "Copy command");
  note("Works while this app is open and signed in: fast, with your rights, and it knows which file is open and what "
       "you selected. Changes reach the server within a second.",
       11.0f);
  to_copy("AGENTS THAT START A COMMAND (stdio)", t.stdio_config, "Copy config");
  to_copy("WHEN THE APP IS CLOSED", t.fallback, "Copy");
  note("The team server's MCP, a fallback. The first time Claude Code uses it, it opens your browser so you can sign in "
       "with your email and password.",
       11.0f);
  space(6.0f);
  section("TRY ASKING");
  for (const char* ask : {"“Read the open comments in Tarvo Canvas and fix the design.”",
                          "“Create a mobile artboard for the pricing page.”",
                          "“Give me the Desktop – Home artboard as HTML for our Laravel view.”"}) {
    ImGui::PushStyleColor(ImGuiCol_Text, muted());
    wrapped(ask);
    ImGui::PopStyleColor();
  }
  space(4.0f);
  note("Agents act with your rights: they see only what you can see, so private projects stay private.", 11.0f);
  if (keys.enter) a.dialog.reset();
}

}  // namespace

void App::dialogs(hub::Hub& h) {
  if (!dialog) return;
  const Dialog kind = *dialog;
  // What the keys ask for is read before the body: a field that had the keys takes Enter for
  // itself, and an open drop-down takes Escape.
  const bool popup = ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId);
  const bool typing = ImGui::GetActiveID() != 0 && ImGui::GetActiveID() == ImGui::GetCurrentContext()->InputTextState.ID;
  Keys keys;
  keys.escape = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);
  keys.enter = !typing && !popup &&
               (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
                ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false));
  if (keys.escape && popup) {
    ImGui::ClosePopupToLevel(0, true);
    keys.escape = false;
  }

  bool open = !keys.escape;
  ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSizeConstraints(ImVec2(420.0f, 0.0f), ImVec2(420.0f, FLT_MAX));
  // Each kind is its own window, so a dialog opened in place of another starts afresh.
  const std::string title = std::string(dialog_title(kind)) + "###dialog-" + std::to_string(static_cast<int>(kind));
  constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize |
                                      ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                                      ImGuiWindowFlags_AlwaysAutoResize;
  if (open && ImGui::Begin(title.c_str(), &open, kFlags)) {
    app::dialog_window();
    const bool appearing = ImGui::IsWindowAppearing();
    switch (kind) {
      case Dialog::Team: team_body(*this, h, keys); break;
      case Dialog::Connect: connect_body(*this, keys); break;
      case Dialog::NewProject: new_project_body(*this, h, keys, appearing); break;
      case Dialog::NewTeam: new_team_body(*this, h, keys, appearing); break;
      case Dialog::NewFile: new_file_body(*this, h, keys, appearing); break;
    }
    ImGui::End();
  } else if (open) {
    ImGui::End();
  }
  if (!open) {
    dialog.reset();
    invited.reset();
  }
}

}  // namespace app
