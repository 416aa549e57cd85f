// Starting and ending the in-place edit of a text node, and the comment draft's editor and
// its posting.
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>

#include "app/app.h"
#include "app/widgets.h"
#include "canvas/glyphs.h"
#include "canvas/keys.h"
#include "canvas/overlays.h"
#include "canvas/paint.h"
#include "canvas/text_edit.h"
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
  // The text alone: what others changed in the node's other fields while it was typed stays.
  const std::string id = restored.id;
  submit_merging(h, ops::UpsertNodes{edit.file, {std::move(restored)}, {{id, {"text"}}}}, std::nullopt);
}

namespace {

int key_index(ImGuiKey_ k) { return ImGui::GetKeyIndex(k); }
bool pressed(ImGuiKey_ k) { return canvas::shortcut_pressed(key_index(k)); }

// The keys of the editor while it has the keyboard: moving the caret (Shift selects, Command
// or Alt goes by words), deleting, the clipboard, and typed text.
void edit_keys(InlineText& e, const canvas::TextLayout& t, platform::Platform* platform) {
  const ImGuiIO& io = ImGui::GetIO();
  const bool command = canvas::command_held();
  const bool word = command || io.KeyAlt;
  const bool shift = io.KeyShift;
  if (command && canvas::shortcut_pressed('A')) canvas::select_all(e);
  if (command && (canvas::shortcut_pressed('C') || canvas::shortcut_pressed('X'))) {
    const std::string sel = canvas::selected(e);
    if (!sel.empty() && platform) platform->set_clipboard(sel);
    if (canvas::shortcut_pressed('X')) canvas::erase(e, false, false);
  }
  if (command && canvas::shortcut_pressed('V') && platform) canvas::insert(e, platform->clipboard());
  if (pressed(ImGuiKey_LeftArrow)) canvas::step(e, false, word, shift);
  if (pressed(ImGuiKey_RightArrow)) canvas::step(e, true, word, shift);
  const bool up = pressed(ImGuiKey_UpArrow), down = pressed(ImGuiKey_DownArrow);
  if (up || down) {
    const size_t line = canvas::line_of(t, e.text, e.caret);
    if (up && line == 0)
      canvas::place(e, 0, shift);
    else if (down && line + 1 >= t.lines.size())
      canvas::place(e, e.text.size(), shift);
    else
      canvas::place(e, canvas::offset_in_line(t, up ? line - 1 : line + 1, canvas::caret_x(t, line, e.caret)), shift);
  }
  if (pressed(ImGuiKey_Home) || pressed(ImGuiKey_End)) {
    const bool end = pressed(ImGuiKey_End);
    const canvas::TextLine& l = t.lines[canvas::line_of(t, e.text, e.caret)];
    const size_t to = command ? (end ? e.text.size() : 0) : (end ? l.start + l.text.size() : l.start);
    canvas::place(e, to, shift);
  }
  if (pressed(ImGuiKey_Backspace)) canvas::erase(e, false, word);
  if (pressed(ImGuiKey_Delete)) canvas::erase(e, true, word);
  // Enter without Shift ended the edit before the field ran.
  if (shift && (canvas::take_key(key_index(ImGuiKey_Enter)) || canvas::take_key(key_index(ImGuiKey_KeyPadEnter))))
    canvas::insert(e, "\n");
  if (platform && !command) canvas::insert(e, platform->typed_text());
}

// The editor's lines, selection and caret over the node's screen rectangle.
void draw_edit(ImDrawList* dl, const InlineText& e, const canvas::TextLayout& t, const Rect& r, ImU32 ink, float scale,
               bool caret) {
  dl->PushClipRectFullScreen();
  const ImU32 outline = theme::pick(theme::rgb(0x1c1e1d), theme::rgb(0xe6e8e7));
  dl->AddRect(ImVec2(r.x0 - 1.0f, r.y0 - 1.0f), ImVec2(r.x1 + 1.0f, r.y1 + 1.0f), outline, 0.0f, 0, 1.0f);
  const size_t a = std::min(e.caret, e.anchor), b = std::max(e.caret, e.anchor);
  if (a != b) {
    const ImU32 fill = ImGui::GetColorU32(ImGuiCol_TextSelectedBg);
    for (size_t k = 0; k < t.lines.size(); ++k) {
      const canvas::TextLine& l = t.lines[k];
      const size_t end = l.start + l.text.size();
      if (b < l.start || a > end) continue;
      float x0 = canvas::caret_x(t, k, std::max(a, l.start)), x1 = canvas::caret_x(t, k, std::min(b, end));
      // A selection that goes on past the line's end shows the break as a little room.
      if (b > end && k + 1 < t.lines.size()) x1 += t.size * 0.25f;
      if (x1 > x0) dl->AddRectFilled(ImVec2(x0, l.top), ImVec2(x1, l.top + t.line_height), fill);
    }
  }
  for (const canvas::TextLine& l : t.lines)
    canvas::glyphs().draw(dl, l.text, t.weight, t.size, scale, l.x, l.top + t.baseline, ink);
  if (caret) {
    const size_t line = canvas::line_of(t, e.text, e.caret);
    const float x = std::floor(canvas::caret_x(t, line, e.caret));
    const float top = t.lines[line].top;
    dl->AddRectFilled(ImVec2(x, top), ImVec2(x + 1.0f, top + t.line_height), ink);
  }
  dl->PopClipRect();
}

}  // namespace

void App::inline_text_ui(hub::Hub& h, const Rect& area) {
  if (!inline_text) return;
  const model::File* file = h.workspace.file(inline_text->file);
  if (h.open_file != inline_text->file ||
      (file && file->node(inline_text->node) && file->page_of(inline_text->node).value_or("") != page.value_or(""))) {
    finish_inline_text(h, true);
    return;
  }
  const ImVec2 corner(area.x0, area.y0);
  const std::optional<Rect> at = file ? canvas::node_rect(*this, *file, inline_text->node, corner) : std::nullopt;
  if (!at) {
    inline_text.reset();
    return;
  }
  ImGuiContext& g = *ImGui::GetCurrentContext();
  // The field's id inside its area, known before the area is open.
  const ImGuiID field = ImHashStr("inline-text", 0, ImHashStr("inline-text-area"));
  // Enter ends the edit, Escape drops it; either way the keys go no further.
  const bool enter = !ImGui::GetIO().KeyShift && (canvas::take_key(key_index(ImGuiKey_Enter)) ||
                                                  canvas::take_key(key_index(ImGuiKey_KeyPadEnter)));
  if (enter || canvas::take_key(key_index(ImGuiKey_Escape))) {
    if (g.ActiveId == field) ImGui::ClearActiveID();
    finish_inline_text(h, enter);
    return;
  }

  model::File& f = *h.workspace.file_mut(inline_text->file);
  InlineText& e = *inline_text;
  const float scale = platform ? platform->content_scale() : 1.0f;
  const model::Node* n = f.node(e.node);
  canvas::TextLayout t = canvas::edit_layout(*n, *at, zoom);
  const float height = std::max({t.line_height * static_cast<float>(t.lines.size()), at->h(), 1.0f});
  const Rect box{at->x0, at->y0, at->x0 + std::max(at->w(), 4.0f), at->y0 + height};

  ImGui::SetNextWindowPos(ImVec2(box.x0, box.y0), ImGuiCond_Always);
  ImGui::SetNextWindowSize(ImVec2(box.w(), box.h()), ImGuiCond_Always);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1.0f, 1.0f));
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                                 ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollWithMouse;
  ImGui::Begin("inline-text-area", nullptr, flags);
  ImGui::PopStyleVar(3);
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  ImGui::BringWindowToDisplayFront(window);
  const ImRect bb(ImVec2(box.x0, box.y0), ImVec2(box.x1, box.y1));
  ImGui::ItemSize(bb);
  ImGui::ItemAdd(bb, field);
  const bool hovered = ImGui::ItemHoverable(bb, field);
  if (hovered && platform) platform->set_cursor(platform::Cursor::Text);
  const bool first = e.first_frame;
  if (first) {
    // Typing replaces the whole text.
    ImGui::SetActiveID(field, window);
    ImGui::FocusWindow(window);
    canvas::select_all(e);
    e.first_frame = false;
  } else if (hovered && ImGui::IsMouseClicked(0)) {
    ImGui::SetActiveID(field, window);
    ImGui::FocusWindow(window);
    const ImVec2 m = ImGui::GetIO().MousePos;
    if (ImGui::IsMouseDoubleClicked(0))
      canvas::select_word(e, canvas::offset_at(t, m.x, m.y));
    else
      canvas::place(e, canvas::offset_at(t, m.x, m.y), ImGui::GetIO().KeyShift);
    e.dragging = !ImGui::IsMouseDoubleClicked(0);
  } else if (e.dragging && ImGui::IsMouseDown(0) && g.ActiveId == field) {
    const ImVec2 m = ImGui::GetIO().MousePos;
    canvas::place(e, canvas::offset_at(t, m.x, m.y), true);
  }
  if (!ImGui::IsMouseDown(0)) e.dragging = false;
  // While the field has the keyboard no other item can be pressed: a press anywhere else
  // takes the keyboard from it, as the toolkit's own fields do.
  if (!first && g.ActiveId == field && !hovered &&
      (ImGui::IsMouseClicked(0) || ImGui::IsMouseClicked(1) || ImGui::IsMouseClicked(2)))
    ImGui::ClearActiveID();
  if (!first && g.ActiveId != field) {
    // The keyboard went elsewhere (a click beside the text, for one): the edit ends.
    ImGui::End();
    finish_inline_text(h, true);
    return;
  }
  ImGui::KeepAliveID(field);
  g.WantTextInputNextFrame = 1;
  edit_keys(e, t, platform);
  if (e.text != n->text) {
    model::Node changed = *n;
    changed.text = e.text;
    f.put_node(std::move(changed));
    layout::layout_changes(f);
    if (platform) platform->repaint_after(std::chrono::milliseconds(0));
    n = f.node(e.node);
  }
  // Drawn as the text now stands, laid out again.
  const Rect now = canvas::node_rect(*this, f, e.node, corner).value_or(*at);
  t = canvas::edit_layout(*n, now, zoom);
  draw_edit(ImGui::GetWindowDrawList(), e, t, now, theme::color(n->style.color), scale, true);
  ImGui::End();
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
    // Escape drops the draft: the editor's own Escape is off while the draft has the keys.
    if (ImGui::GetActiveID() == field && canvas::take_key(key_index(ImGuiKey_Escape))) {
      ImGui::ClearActiveID();
      action = DraftAction::Cancel;
    }
    if (ImGui::GetActiveID() != field && !ImGui::IsAnyMouseDown()) ImGui::SetKeyboardFocusHere();
    const float rows = ImGui::GetTextLineHeight() * 3.0f + ImGui::GetStyle().FramePadding.y * 2.0f;
    const ImVec2 at = ImGui::GetCursorScreenPos();
    theme::want_glyphs(comment_draft->text);
    app::input_text_multiline("##draft-text", comment_draft->text, ImVec2(240.0f, rows));
    if (comment_draft->text.empty())
      ImGui::GetWindowDrawList()->AddText(
          ImVec2(at.x + ImGui::GetStyle().FramePadding.x, at.y + ImGui::GetStyle().FramePadding.y),
          ImGui::GetColorU32(ImGuiCol_TextDisabled), "Add a comment…");
    if (ImGui::Button("Cancel")) action = DraftAction::Cancel;
    ImGui::SameLine();
    const bool ready = !util::trim(comment_draft->text).empty();
    ImGui::BeginDisabled(!ready);
    // The button is inked the other way round from the window, like the canvas's size badge:
    // white on near-black in the light appearance, near-black on near-white in the dark one
    // (white there could not be read).
    const canvas::Colors ink = canvas::colors();
    ImGui::PushStyleColor(ImGuiCol_Button, ink.size_fill);
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ink.size_fill);
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, ink.size_fill);
    ImGui::PushStyleColor(ImGuiCol_Text, ink.size_text);
    if (ImGui::Button("Comment") && ready) action = DraftAction::Post;
    ImGui::PopStyleColor(4);
    ImGui::EndDisabled();
  }
  ImGui::End();
  return action;
}

void App::post_comment(hub::Hub& h) {
  if (!comment_draft || !h.open_file) return;
  const std::string file_id = *h.open_file;
  model::Comment c = ops::new_comment(comment_draft->node, h.workspace.user_name(me),
                                      std::string(util::trim(comment_draft->text)), comment_draft->offset.x,
                                      comment_draft->offset.y);
  const std::string id = c.id;
  submit_merging(h, ops::AddComment{file_id, std::move(c)}, std::nullopt);
  // The draft goes only once the comment is in: a refused one (its toast says why) stays open
  // with what was typed, for another try.
  const model::File* f = h.workspace.file(file_id);
  const bool posted =
      f && std::any_of(f->comments.begin(), f->comments.end(), [&](const model::Comment& k) { return k.id == id; });
  if (!posted) return;
  comment_draft.reset();
  panel_tab = PanelTab::Comments;
  tool = Tool::Select;
}

}  // namespace app
