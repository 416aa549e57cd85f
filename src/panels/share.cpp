// The Share tab: who can open the open file and why, the project's privacy, sharing this one
// file with teammates who cannot see the project, and the file's client review links. Every
// change is collected while drawing and goes out once the tab is drawn.
#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cmath>

#include "app/app.h"
#include "app/paint.h"
#include "app/widgets.h"
#include "panels/slots.h"
#include "panels/widgets.h"
#include "theme/theme.h"
#include "util/clock.h"
#include "util/ids.h"
#include "util/text.h"

namespace panels {
namespace {

using app::v2;

// A function rather than a constant, so each call picks the colour for the theme in use.
ImU32 muted() { return theme::pick(theme::rgb(0x6b716e), theme::rgb(0x8a908d)); }
ImU32 strong() { return theme::pick(theme::rgb(0x1c1e1d), theme::rgb(0xe6e8e7)); }

// Wrap position 0 wraps at the right edge of the content area. The text is passed as a begin and
// end pair because a string_view need not end in a null character.
void note(std::string_view s) {
  ImGui::PushFont(theme::font(theme::FontId{theme::Family::Ui, 11.5f}));
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(muted()));
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextUnformatted(s.data(), s.data() + s.size());
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
  ImGui::PopFont();
}

// The room `note` takes for the text, left empty.
void note_room(std::string_view s) {
  // The font, its size and the wrap width must match those in `note`, or the rows below would
  // shift when the text gives way to the empty room.
  ImGui::PushFont(theme::font(theme::FontId{theme::Family::Ui, 11.5f}));
  const ImVec2 size = ImGui::CalcTextSize(s.data(), s.data() + s.size(), false, ImGui::GetContentRegionAvail().x);
  ImGui::PopFont();
  ImGui::Dummy(v2(0.0f, size.y));
}

bool contains(const std::vector<std::string>& list, const std::string& id) {
  return std::find(list.begin(), list.end(), id) != list.end();
}

}  // namespace

std::string_view role_name(model::Role role) {
  switch (role) {
    case model::Role::Owner: return "Owner";
    case model::Role::Editor: return "Editor";
    case model::Role::Commenter: return "Commenter";
    case model::Role::Viewer: return "Viewer";
  }
  // Reached only by a value outside the enumerators, which is shown as the role listed last.
  return "Viewer";
}

// Adding does not look for a duplicate, so callers pass `on` only for an id that is not yet in the
// list; the checkboxes ensure it, as they start ticked for a listed id. Removing drops every
// occurrence: "b" taken from a, b, c leaves a, c.
std::vector<std::string> with_member(const std::vector<std::string>& list, const std::string& id, bool on) {
  std::vector<std::string> out;
  if (on) {
    out = list;
    out.push_back(id);
    return out;
  }
  for (const std::string& x : list)
    if (x != id) out.push_back(x);
  return out;
}

// Draws from copies of the file and project and gathers edits in `pending`, so a ticked box shows
// its new state from the workspace in a later frame. With no open file, or when the file or its
// project is not in the workspace, it draws nothing.
void share_tab(app::App& a, hub::Hub& h) {
  if (!h.open_file) return;
  const model::File* live = h.workspace.file(*h.open_file);
  if (!live) return;
  const model::Project* live_project = h.workspace.project(live->project_id);
  if (!live_project) return;
  const model::File file = *live;
  const model::Project project = *live_project;
  std::optional<model::Team> team;
  if (const model::Team* t = h.workspace.team(project.team_id)) team = *t;

  const std::string actor = a.preview ? *a.preview : a.me;
  // While a preview is set, both rights are false and the editing controls are greyed. "Copy link"
  // and "Open" sit outside those disabled blocks and keep working.
  const bool can_edit = !a.preview && h.workspace.can_edit_file(actor, file);
  // Managing privacy is narrower than editing: it takes the project's owner or an owner of its
  // team.
  const bool can_manage = !a.preview && (project.owner_id == a.me ||
                                         h.workspace.role(a.me, project.team_id) == model::Role::Owner);
  const float width = ImGui::GetContentRegionAvail().x;
  std::vector<ops::Op> pending;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  ImGui::PushFont(theme::font(theme::FontId{theme::Family::Ui, 12.0f}));

  app::section("WHO CAN OPEN THIS FILE");
  for (const model::AudienceEntry& e : h.workspace.file_audience(file)) {
    const model::User* u = h.workspace.user(e.user_id);
    const std::string name = h.workspace.user_name(e.user_id);
    const ImVec2 p = ImGui::GetCursorScreenPos();
    // Reserves the row in the layout. The circle and texts go straight to the draw list, which
    // does not move the cursor, so without this the rows would be painted over each other.
    ImGui::Dummy(v2(22.0f, 22.0f));
    // The user may be missing from the workspace, so the pointer is checked before its colour is
    // read.
    dl->AddCircleFilled(v2(p.x + 11.0f, p.y + 11.0f), 10.0f, theme::color(u ? u->color : ""), 24);
    const std::string ini = util::initials(name);
    const ImVec2 is = app::text_size(8.5f, ini);
    // Centred on the circle by taking off half the text size, then rounded to whole pixels so the
    // small letters stay sharp.
    app::text_at(dl, v2(std::round(p.x + 11.0f - is.x * 0.5f), std::round(p.y + 11.0f - is.y * 0.5f)), 8.5f,
                 IM_COL32(255, 255, 255, 255), ini);
    const std::string shown = e.user_id == a.me ? name + " (you)" : name;
    const ImVec2 ns = app::text_size(12.0f, shown);
    app::text_at(dl, v2(p.x + 30.0f, std::round(p.y + (22.0f - ns.y) * 0.5f)), 12.0f, strong(), shown);
    const std::string why = std::string(role_name(e.role)) + " · " + e.reason;
    const ImVec2 ws = app::text_size(11.0f, why);
    // Right-aligned by its measured width: in a 300 point tab, an 80 point text starts at 220.
    app::text_at(dl, v2(p.x + width - ws.x, std::round(p.y + (22.0f - ws.y) * 0.5f)), 11.0f, muted(), why);
    app::log_item("audience:" + shown);
  }
  // The list holds at most the team's members: their rows stay reserved, so a tick below that
  // lets someone in or out never moves the rows under the pointer.
  const size_t audience = h.workspace.file_audience(file).size();
  // The comparison also keeps the unsigned subtraction below from wrapping round when the audience
  // is as large as the team or larger.
  if (team && team->members.size() > audience) {
    const float row = 22.0f + ImGui::GetStyle().ItemSpacing.y;
    // The layout adds one spacing after the Dummy by itself, so one is taken off. Five members
    // with two in the audience and a spacing of 4 reserve 3 * 26 - 4 = 74 points.
    ImGui::Dummy(v2(0.0f, row * static_cast<float>(team->members.size() - audience) - ImGui::GetStyle().ItemSpacing.y));
  }

  ImGui::Dummy(v2(0.0f, 8.0f));
  app::section("PROJECT PRIVACY");
  ImGui::BeginDisabled(!can_manage);
  {
    // The checkbox flips this local copy, and the flipped value goes into the operation.
    bool priv = project.private_;
    if (ImGui::Checkbox(("“" + project.name + "” is private").c_str(), &priv) && can_manage)
      pending.push_back(ops::UpdateProject{project.id, std::nullopt, priv, std::nullopt});
    app::log_item("private");
    // The list stands whether or not the project is private (greyed, everyone ticked, while it
    // is public), so ticking "private" shows no new rows that push the ones below away.
    ImGui::BeginDisabled(!project.private_);
    note("Only these people (and team owners) see the private project:");
    if (team)
      for (const model::Member& m : team->members) {
        const bool owner = m.role == model::Role::Owner;
        // Team owners and the project's owner see the project whatever the access list says, so
        // their boxes stay ticked and locked.
        const bool fixed = owner || m.user_id == project.owner_id;
        bool on = !project.private_ || contains(project.access, m.user_id) || fixed;
        const std::string label = h.workspace.user_name(m.user_id) + (owner ? " (team owner)" : "");
        // Two members can have the same name, so the id comes from the user id. The prefix keeps
        // this row apart from the same member's "share:" row further down.
        ImGui::PushID(("access:" + m.user_id).c_str());
        ImGui::BeginDisabled(fixed);
        // Repeats the conditions that grey the box, so an operation depends on the rights
        // themselves and not only on how the control is drawn. A public project shows everyone
        // ticked without that being its access list, so no list may be built from it.
        if (ImGui::Checkbox(label.c_str(), &on) && can_manage && !fixed && project.private_)
          pending.push_back(
              ops::UpdateProject{project.id, std::nullopt, std::nullopt, with_member(project.access, m.user_id, on)});
        app::log_item("access:" + m.user_id);
        ImGui::EndDisabled();
        ImGui::PopID();
      }
    ImGui::EndDisabled();
  }
  ImGui::EndDisabled();

  ImGui::Dummy(v2(0.0f, 8.0f));
  app::section("SHARE ONLY THIS FILE");
  note("Give a teammate this one file without the rest of the project.");
  ImGui::BeginDisabled(!can_edit);
  if (team) {
    // Every member a private project could leave out has a row, greyed and ticked while they
    // see the project anyway, so the rows stay where they are as the privacy ticks change.
    bool listed = false;
    for (const model::Member& m : team->members) {
      // Owners can open every file of the project anyway, so sharing a single file with them would
      // mean nothing.
      if (m.role == model::Role::Owner || m.user_id == project.owner_id) continue;
      const bool sees = h.workspace.can_see_project(m.user_id, project);
      // Becomes true once one member cannot see the project, which decides below between the
      // sentence and its empty room.
      listed = listed || !sees;
      // Ticked for either reason, but only the share can be changed here: a member who sees the
      // project has a locked box, and unticking it could not take that access away.
      bool on = sees || contains(file.shared_with, m.user_id);
      const std::string label = h.workspace.user_name(m.user_id) + " (" + std::string(role_name(m.role)) + ")";
      ImGui::PushID(("share:" + m.user_id).c_str());
      ImGui::BeginDisabled(sees);
      if (ImGui::Checkbox(label.c_str(), &on) && can_edit && !sees)
        pending.push_back(ops::ShareFile{file.id, with_member(file.shared_with, m.user_id, on)});
      app::log_item("share:" + m.user_id);
      ImGui::EndDisabled();
      ImGui::PopID();
    }
    // The line's room is kept, empty, while someone can be given the file.
    constexpr std::string_view everyone = "Everyone in the team already sees this project.";
    if (listed) {
      note_room(everyone);
    } else {
      note(everyone);
      app::log_item("everyone-sees");
    }
  }
  ImGui::EndDisabled();

  ImGui::Dummy(v2(0.0f, 8.0f));
  app::section("CLIENT REVIEW LINKS");
  note("Anyone with the link sees this file in a browser and can pin comments. No account needed.");
  const ImU32 outline = theme::pick(theme::rgb(0xe3e5e4), theme::rgb(0x232625));
  for (const model::ShareLink& l : file.links) {
    // A link that was turned off stays in the file's list with its flag set, so it is passed over
    // here.
    if (l.revoked) continue;
    // Each card has the same button labels, so the token keeps their ids apart.
    ImGui::PushID(l.token.c_str());
    const std::string url = h.link_url(l.token);
    const ImVec2 top = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(v2(top.x + 6.0f, top.y + 6.0f));
    // Grouping makes the card one item whose rectangle can be read after EndGroup. The border
    // needs that, as the height depends on how many lines the address takes.
    ImGui::BeginGroup();
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, v2(6.0f, 4.0f));
    ImGui::PushFont(theme::font(theme::FontId{theme::Family::W600, 12.0f}));
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(l.label.c_str());
    ImGui::PopFont();
    ImGui::SameLine();
    app::badge_beside(l.can_comment ? "can comment" : "view only", muted(),
                      theme::pick(theme::rgb(0xeceeed), theme::rgb(0x1f2321)));
    ImGui::PushFont(theme::font(theme::FontId{theme::Family::Mono, 10.0f}));
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(strong()));
    // Twelve points leave the 6 point inset on both sides. The lines are measured with the font in
    // force, so this must run while the mono font is pushed.
    for (const std::string& line : app::address_lines(url, width - 12.0f, [](std::string_view s) {
           return ImGui::CalcTextSize(s.data(), s.data() + s.size()).x;
         }))
      ImGui::TextUnformatted(line.c_str());
    ImGui::PopStyleColor();
    ImGui::PopFont();
    if (ImGui::Button("Copy link")) {
      a.platform->set_clipboard(url);
      a.toast("Link copied");
    }
    app::log_item("Copy link:" + l.token);
    ImGui::SameLine();
    if (ImGui::Button("Open"))
      if (util::Status s = a.platform->open_url(url); !s) a.toast(s.error());
    app::log_item("Open:" + l.token);
    ImGui::SameLine();
    ImGui::BeginDisabled(!can_edit);
    if (ImGui::Button("Turn off") && can_edit) pending.push_back(ops::RevokeLink{file.id, l.token});
    app::log_item("Turn off:" + l.token);
    ImGui::EndDisabled();
    ImGui::PopStyleVar();
    ImGui::EndGroup();
    // GetItemRectMax refers to the last item, here the group, so nothing may be submitted between
    // EndGroup and this line.
    const float bottom = ImGui::GetItemRectMax().y + 6.0f;
    dl->AddRect(top, v2(top.x + width, bottom), outline, 6.0f, 0, 1.0f);
    ImGui::SetCursorScreenPos(v2(top.x, bottom));
    // Moving the cursor alone does not extend the content area. This empty item does, and it adds
    // the usual spacing before the next card.
    ImGui::Dummy(v2(width, 0.0f));
    ImGui::PopID();
  }

  ImGui::BeginDisabled(!can_edit);
  ImGui::SetNextItemWidth(120.0f);
  // The label and the "Comments" tick live in the App, so they last between frames and stay filled
  // in after a link is created.
  app::input_text("##link-label", a.link_label);
  app::log_item("link-label");
  ImGui::SameLine();
  ImGui::Checkbox("Comments", &a.link_comments);
  app::log_item("link-comments");
  if (ImGui::Button("+ Create review link") && can_edit) {
    model::ShareLink link;
    // The token is made at the click and travels in the operation. It is also the key by which the
    // card, its address and RevokeLink later refer to this link.
    link.token = util::new_token(16);
    link.label = a.link_label;
    link.can_comment = a.link_comments;
    link.created = util::now();
    pending.push_back(ops::CreateLink{file.id, std::move(link)});
  }
  app::log_item("+ Create review link");
  ImGui::EndDisabled();
  ImGui::PopFont();

  // Sent in the order they were gathered, after the last read of the workspace, so all sections of
  // one frame show the same state.
  for (ops::Op& op : pending) a.submit_merging(h, std::move(op), std::nullopt);
}

}  // namespace panels
