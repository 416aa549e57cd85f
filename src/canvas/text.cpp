// Starting and ending the in-place edit of a text node, and the comment draft's editor and
// its posting.
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include "app/app.h"
#include "layout.h"
#include "ops/op.h"
#include "theme/theme.h"
#include "util/text.h"

namespace app {

void App::start_inline_text(hub::Hub& h, const std::string& node_id) {
  if (!h.open_file || preview) return;
  const model::File* file = h.workspace.file(*h.open_file);
  if (!file || !h.workspace.can_edit_file(me, *file)) return;
  const model::Node* n = file->node(node_id);
  if (!n || n->kind != model::NodeKind::Text || n->locked) return;
  const std::string text = n->text;
  if (inline_text) finish_inline_text(h, true);
  inline_text = InlineText{*h.open_file, node_id, text, text, true};
}

void App::finish_inline_text(hub::Hub& h, bool commit) {
  if (!inline_text) return;
  InlineText edit = std::move(*inline_text);
  inline_text.reset();
  model::File* file = h.workspace.file_mut(edit.file);
  const model::Node* n = file ? file->node(edit.node) : nullptr;
  if (!n) return;
  // The node shows the typed text while the edit runs; the operation below is what changes it.
  model::Node restored = *n;
  restored.text = edit.old_text;
  file->put_node(restored);
  layout::layout_changes(*file);
  if (!commit || edit.text == edit.old_text) return;
  restored.text = std::move(edit.text);
  submit_merging(h, ops::UpsertNodes{edit.file, {std::move(restored)}}, std::nullopt);
}

DraftAction App::comment_draft_ui(float x, float y) {
  DraftAction action = DraftAction::None;
  ImGui::SetNextWindowPos(ImVec2(x, y), ImGuiCond_Always);
  ImGui::SetNextWindowSize(ImVec2(240.0f + ImGui::GetStyle().WindowPadding.x * 2.0f, 0.0f), ImGuiCond_Always);
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                 ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_AlwaysAutoResize;
  if (ImGui::Begin("##comment-draft", nullptr, flags)) {
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    // The draft takes the keyboard back whenever no button is held, so the editor's
    // shortcuts stay off while it is open; a press elsewhere goes where it was meant to.
    const ImGuiID field = ImGui::GetID("##draft-text");
    if (ImGui::GetActiveID() != field && !ImGui::IsAnyMouseDown()) ImGui::SetKeyboardFocusHere();
    const float rows = ImGui::GetTextLineHeight() * 3.0f + ImGui::GetStyle().FramePadding.y * 2.0f;
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::InputTextMultiline("##draft-text", &comment_draft->text, ImVec2(240.0f, rows));
    if (comment_draft->text.empty())
      ImGui::GetWindowDrawList()->AddText(
          ImVec2(at.x + ImGui::GetStyle().FramePadding.x, at.y + ImGui::GetStyle().FramePadding.y),
          ImGui::GetColorU32(ImGuiCol_TextDisabled), "Add a comment…");
    if (ImGui::Button("Cancel")) action = DraftAction::Cancel;
    ImGui::SameLine();
    const bool ready = !util::trim(comment_draft->text).empty();
    ImGui::BeginDisabled(!ready);
    const ImU32 fill = theme::pick(theme::rgb(0x1c1e1d), theme::rgb(0xe6e8e7));
    ImGui::PushStyleColor(ImGuiCol_Button, fill);
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, fill);
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, fill);
    ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32_WHITE);
    if (ImGui::Button("Comment") && ready) action = DraftAction::Post;
    ImGui::PopStyleColor(4);
    ImGui::EndDisabled();
  }
  ImGui::End();
  return action;
}

void App::post_comment(hub::Hub& h) {
  if (!comment_draft || !h.open_file) return;
  CommentDraft draft = std::move(*comment_draft);
  comment_draft.reset();
  model::Comment c = ops::new_comment(draft.node, h.workspace.user_name(me), std::string(util::trim(draft.text)),
                                      draft.offset.x, draft.offset.y);
  submit_merging(h, ops::AddComment{*h.open_file, std::move(c)}, std::nullopt);
  panel_tab = PanelTab::Comments;
  tool = Tool::Select;
}

}  // namespace app
