// The Comments tab: the open file's threads as cards, open ones numbered, resolved ones on
// request; members who may comment answer, resolve and reopen them here. What a press asks
// for is collected while drawing and goes out after the list, so the cards drawn in one
// frame never see a half-applied change.
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <cmath>

#include "app/app.h"
#include "app/paint.h"
#include "app/widgets.h"
#include "panels/slots.h"
#include "panels/widgets.h"
#include "theme/theme.h"
#include "util/text.h"

namespace panels {
namespace {

using app::v2;

ImU32 muted() { return theme::pick(theme::rgb(0x6b716e), theme::rgb(0x8a908d)); }
ImU32 strong() { return theme::pick(theme::rgb(0x1c1e1d), theme::rgb(0xe6e8e7)); }

// Glyphs are requested before drawing because comments and names can hold any characters.
void text(std::string_view s, theme::Family family, float size, ImU32 color, bool wrap = true) {
  theme::want_glyphs(s);
  ImGui::PushFont(theme::font(theme::FontId{family, size}));
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(color));
  if (wrap) ImGui::PushTextWrapPos(0.0f);
  // Passing the end pointer matters because a string_view need not end in a zero byte. The
  // unformatted call also prints a % typed by a user as it is.
  ImGui::TextUnformatted(s.data(), s.data() + s.size());
  if (wrap) ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
  ImGui::PopFont();
}

void kind_badge(model::AuthorKind kind) {
  const ImU32 c = kind_color(kind);
  // Keeps the three colour channels and replaces the alpha byte at the top with 38 of 255, so the
  // badge's background is a tint of about 15% of its text colour.
  app::badge_beside(kind_label(kind), c, (c & 0x00ffffffu) | (38u << 24));
}

struct Pending {
  ops::Op op;
};

}  // namespace

std::string_view kind_label(model::AuthorKind kind) {
  switch (kind) {
    case model::AuthorKind::Client: return "Client";
    case model::AuthorKind::Agent: return "AI agent";
    case model::AuthorKind::Member: break;
  }
  // Members land here through the break, as would a value outside the enum. Leaving out a default
  // case lets the compiler warn when a new kind is added.
  return "Team";
}

ImU32 kind_color(model::AuthorKind kind) {
  switch (kind) {
    case model::AuthorKind::Client: return theme::rgb(0xff6a3d);
    case model::AuthorKind::Agent: return theme::rgb(0x4c8dff);
    case model::AuthorKind::Member: break;
  }
  return theme::rgb(0x3e63dd);
}

// Open comments come first, numbered from 1 in file order; resolved ones follow with 0, meaning no
// number. With A open, B resolved and C open the result is A 1, C 2, B 0, so resolving A turns C
// into 1. The entries point into file.comments, so the file must outlive the list and stay
// unchanged meanwhile.
std::vector<Listed> comment_list(const model::File& file, bool show_resolved) {
  std::vector<Listed> out;
  uint32_t n = 0;
  for (const model::Comment& c : file.comments)
    if (!c.resolved) out.push_back({&c, ++n});
  if (show_resolved)
    for (const model::Comment& c : file.comments)
      if (c.resolved) out.push_back({&c, 0});
  return out;
}

void send_reply(app::App& a, hub::Hub& h, const std::string& file_id, const std::string& comment_id,
                const std::string& text) {
  // Looks the comment up afresh on each call, since submitting may change the workspace and an
  // older pointer could be stale. An empty result means the file or comment was not found, which
  // is different from having zero replies.
  auto replies = [&]() -> std::optional<size_t> {
    if (const model::File* f = h.workspace.file(file_id))
      for (const model::Comment& c : f->comments)
        if (c.id == comment_id) return c.replies.size();
    return std::nullopt;
  };
  const std::optional<size_t> before = replies();
  a.submit_merging(h, ops::ReplyComment{file_id, comment_id, ops::new_reply(h.workspace.user_name(a.me), text)},
                   std::nullopt);
  // The typed text goes only once the reply is in: a refused one keeps it for another try.
  const std::optional<size_t> after = replies();
  // Success is judged by the count alone: 2 replies before and 3 after erase the draft. If the
  // comment could not be found on either side, the draft stays.
  if (before && after && *after > *before) a.reply_drafts.erase(comment_id);
}

void comments_tab(app::App& a, hub::Hub& h) {
  if (!h.open_file) return;
  const model::File* live = h.workspace.file(*h.open_file);
  if (!live) return;
  // A copy on purpose: the list below holds pointers into it, and they must survive the operations
  // sent at the end, which may change the live file.
  const model::File file = *live;
  const std::string& actor = a.preview ? *a.preview : a.me;
  // A preview turns commenting off whatever the rights are, which hides the reply field and the
  // resolve button on every card.
  const bool can_comment = !a.preview && h.workspace.can_comment_file(actor, file);
  const float width = ImGui::GetContentRegionAvail().x;

  {
    ImGui::PushFont(theme::font(theme::FontId{theme::Family::Ui, 12.0f}));
    ImGui::Checkbox("Show resolved", &a.show_resolved);
    app::log_item("Show resolved");
    const char* add = "+ Comment";
    // Works out the button's width in advance, as text plus padding on both sides, so that
    // SameLine can place it against the right edge. The floor of 0 there covers a panel narrower
    // than the button.
    const float bw = ImGui::CalcTextSize(add).x + ImGui::GetStyle().FramePadding.x * 2.0f;
    ImGui::SameLine(std::max(0.0f, width - bw));
    ImGui::BeginDisabled(!can_comment);
    if (ImGui::Button(add) && can_comment) a.tool = app::Tool::Comment;
    app::log_item("+ Comment");
    ImGui::EndDisabled();
    if (can_comment && ImGui::IsItemHovered()) ImGui::SetTooltip("Pick the comment tool (C) and click on the design");
    ImGui::PopFont();
  }

  const std::vector<Listed> list = comment_list(file, a.show_resolved);
  // Also reached when resolved comments exist but "Show resolved" is off.
  if (list.empty()) {
    ImGui::Dummy(v2(0.0f, 20.0f));
    text("No open comments. Clients can comment through a review link (Share tab).", theme::Family::Ui,
         theme::kSizes.body, muted());
    app::log_item("no-comments");
    return;
  }

  std::vector<Pending> pending;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  for (const Listed& item : list) {
    const model::Comment& c = *item.comment;
    // Every card uses the same labels, such as "Reply" and "##reply". Scoping them by comment id
    // keeps the widgets of different cards from sharing one identity.
    ImGui::PushID(c.id.c_str());
    const ImVec2 top = ImGui::GetCursorScreenPos();
    const float inner = std::max(1.0f, width - 16.0f);
    ImGui::SetCursorScreenPos(v2(top.x + 8.0f, top.y + 8.0f));
    ImGui::BeginGroup();
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, v2(6.0f, 4.0f));
    // The number (or the tick) on the author kind's colour, the author and the badge.
    {
      const ImVec2 p = ImGui::GetCursorScreenPos();
      ImGui::Dummy(v2(20.0f, 20.0f));
      const ImVec2 centre(p.x + 10.0f, p.y + 10.0f);
      dl->AddCircleFilled(centre, 10.0f, c.resolved ? muted() : kind_color(c.author_kind), 24);
      // A resolved comment carries the number 0, so a tick is shown in its place.
      const std::string mark = c.resolved ? "✔" : std::to_string(item.number);
      const ImVec2 ts = app::text_size(10.5f, mark);
      app::text_at(dl, v2(std::round(centre.x - ts.x * 0.5f), std::round(centre.y - ts.y * 0.5f)), 10.5f,
                   IM_COL32(255, 255, 255, 255), mark);
      ImGui::SameLine();
      ImGui::AlignTextToFramePadding();
      text(c.author, theme::Family::W600, 12.5f, strong(), false);
      ImGui::SameLine();
      kind_badge(c.author_kind);
    }
    text(app::ago(c.created), theme::Family::Ui, 10.5f, muted(), false);
    if (c.node_id)
      if (const model::Node* n = file.node(*c.node_id)) {
        const std::string on = "on “" + n->name + "”";
        ImGui::PushFont(theme::font(theme::FontId{theme::Family::Ui, 11.0f}));
        ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(strong()));
        // The clickable area is as wide as the text, limited to the card's inner width, so the
        // empty rest of the line does not select anything. A press replaces the whole selection
        // with this one node.
        if (ImGui::Selectable(on.c_str(), false, 0, v2(std::min(inner, ImGui::CalcTextSize(on.c_str()).x), 0.0f)))
          h.selection = {n->id};
        app::log_item("on:" + c.id);
        ImGui::PopStyleColor();
        ImGui::PopFont();
      }
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + inner);
    text(c.text, theme::Family::Ui, theme::kSizes.body, strong());
    ImGui::PopTextWrapPos();
    for (const model::Reply& r : c.replies) {
      ImGui::Indent(10.0f);
      text(r.author, theme::Family::W600, 11.5f, strong(), false);
      ImGui::SameLine();
      kind_badge(r.author_kind);
      ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + inner - 10.0f);
      text(r.text, theme::Family::Ui, theme::kSizes.body, strong());
      ImGui::PopTextWrapPos();
      ImGui::Unindent(10.0f);
    }
    if (can_comment) {
      // Keyed by comment id, so each card keeps its own unfinished text between frames. The first
      // drawing creates an empty entry.
      std::string& draft = a.reply_drafts[c.id];
      ImGui::PushFont(theme::font(theme::FontId{theme::Family::Ui, 12.0f}));
      ImGui::SetNextItemWidth(inner);
      theme::want_glyphs(draft);
      app::input_text_hint("##reply", "Reply…", draft);
      app::log_item("reply:" + c.id);
      // The trimmed text decides whether the button is enabled and is also what gets sent, so a
      // draft of only spaces cannot go out. The draft itself is left as typed.
      const std::string trimmed(util::trim(draft));
      ImGui::BeginDisabled(trimmed.empty());
      if (ImGui::Button("Reply") && !trimmed.empty())
        pending.push_back({ops::ReplyComment{file.id, c.id, ops::new_reply(h.workspace.user_name(a.me), trimmed)}});
      app::log_item("Reply:" + c.id);
      ImGui::EndDisabled();
      ImGui::SameLine();
      // The new state is the opposite of the one drawn, so the operation does what the label said
      // at the time of the press.
      if (ImGui::Button(c.resolved ? "Reopen" : "Resolve"))
        pending.push_back({ops::ResolveComment{file.id, c.id, !c.resolved}});
      app::log_item((c.resolved ? "Reopen:" : "Resolve:") + c.id);
      ImGui::PopFont();
    }
    ImGui::PopStyleVar();
    ImGui::EndGroup();
    // Notes whether the mouse is already on a widget or holding one, so that pressing a button or
    // the reply field does not also focus the card.
    const bool inside_taken = ImGui::IsAnyItemHovered() || ImGui::IsAnyItemActive();
    // Read before any further item is submitted, because GetItemRectMax refers to the last one,
    // here the group.
    const float bottom = ImGui::GetItemRectMax().y + 8.0f;
    // Goes back to the top and lays one item over the whole card, so the layout includes the
    // padding and the logged item covers the full card.
    ImGui::SetCursorScreenPos(top);
    ImGui::Dummy(v2(width, bottom - top.y));
    app::log_item("card:" + c.id);
    const bool focused = a.focused_comment == c.id;
    dl->AddRect(top, v2(top.x + width, bottom),
                focused ? strong() : theme::pick(theme::rgb(0xe3e5e4), theme::rgb(0x232625)), 8.0f, 0,
                focused ? 1.5f : 1.0f);
    // The card is not a button, so the click is tested by hand against its rectangle. The window
    // check keeps a click on a popup lying over the list from reaching the card beneath.
    if (!inside_taken && ImGui::IsMouseClicked(ImGuiMouseButton_Left) &&
        ImGui::IsMouseHoveringRect(top, v2(top.x + width, bottom)) &&
        ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem))
      a.focused_comment = c.id;
    ImGui::Dummy(v2(0.0f, 4.0f - ImGui::GetStyle().ItemSpacing.y));
    ImGui::PopID();
  }

  for (Pending& p : pending) {
    // Replies take their own path because send_reply also clears the draft once the reply has
    // arrived. Only the text of the queued reply is passed on, and send_reply builds a new reply
    // from it. Other operations are moved out, since the list is not used again.
    if (const auto* r = p.op.get_if<ops::ReplyComment>())
      send_reply(a, h, r->file_id, r->comment_id, r->reply.text);
    else
      a.submit_merging(h, std::move(p.op), std::nullopt);
  }
}

}  // namespace panels
