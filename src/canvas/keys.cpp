// The editor's keyboard commands: copy and paste of layers through the short reference, undo
// and redo, duplicate, fitting the page, the tool keys, Enter to edit a text, Escape, Delete
// and the arrow keys.
#include "canvas/keys.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <array>

#include "app/app.h"
#include "ops/op.h"
#include "reference.h"

namespace canvas {

bool command_held() {
  const ImGuiIO& io = ImGui::GetIO();
  return io.KeyCtrl || io.KeySuper;
}

bool shortcut_pressed(int key) { return key >= 0 && ImGui::IsKeyPressed(key, true); }

bool take_key(int key) {
  if (!shortcut_pressed(key)) return false;
  // A press is a key whose time held is exactly 0 (or crosses a repeat); a small time held
  // that has crossed nothing reads as neither, in this frame and the next.
  ImGuiIO& io = ImGui::GetIO();
  io.KeysDownDuration[key] = 1e-6f;
  io.KeysDownDurationPrev[key] = 1e-6f;
  return true;
}

bool consume_shortcut_key(int key) {
  const ImGuiIO& io = ImGui::GetIO();
  if (io.KeyCtrl || io.KeyShift || io.KeyAlt || io.KeySuper) return false;
  return take_key(key);
}

std::optional<std::string> pasted_text(platform::Platform* platform) {
  if (!platform || !command_held() || !shortcut_pressed('V')) return std::nullopt;
  std::string text = platform->clipboard();
  if (text.empty()) return std::nullopt;
  return text;
}

}  // namespace canvas

namespace app {
namespace {

constexpr std::array<std::pair<int, Tool>, 8> kToolKeys{{{'V', Tool::Select},
                                                         {'A', Tool::Artboard},
                                                         {'F', Tool::Frame},
                                                         {'R', Tool::Rectangle},
                                                         {'O', Tool::Ellipse},
                                                         {'T', Tool::Text},
                                                         {'C', Tool::Comment},
                                                         {'H', Tool::Hand}}};

int mapped(ImGuiKey_ key) { return ImGui::GetKeyIndex(key); }

bool plain() {
  const ImGuiIO& io = ImGui::GetIO();
  return !io.KeyCtrl && !io.KeyShift && !io.KeyAlt && !io.KeySuper;
}

}  // namespace

bool App::keyboard_taken() const {
  if (inline_text) return true;
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  // The toolkit says so from the frame after a field took the keys; a field that took them in
  // this frame holds the active id already.
  return ImGui::GetIO().WantTextInput || (g.ActiveId != 0 && g.ActiveId == g.InputTextState.ID);
}

void App::shortcuts(hub::Hub& h) {
  if (home || keyboard_taken()) return;
  if (canvas::command_held() && canvas::shortcut_pressed('C')) {
    copy_reference(h, false);
    return;
  }
  if (std::optional<std::string> text = canvas::pasted_text(platform)) {
    paste_layers(h, *text);
    return;
  }
  if (canvas::command_held()) {
    const bool shift = ImGui::GetIO().KeyShift;
    if (canvas::shortcut_pressed('Z')) undo(h, shift);
    if (canvas::shortcut_pressed('Y')) undo(h, true);
    if (canvas::shortcut_pressed('D')) duplicate_selection(h);
    if (canvas::shortcut_pressed('0')) fit_pending = true;
    return;
  }
  for (const auto& [key, t] : kToolKeys)
    if (canvas::shortcut_pressed(key)) tool = t;
  if (plain() && h.selection.size() == 1 && h.open_file) {
    const model::File* file = h.workspace.file(*h.open_file);
    const model::Node* n = file ? file->node(h.selection.front()) : nullptr;
    if (n && n->kind == model::NodeKind::Text &&
        (canvas::consume_shortcut_key(mapped(ImGuiKey_Enter)) || canvas::consume_shortcut_key(mapped(ImGuiKey_KeyPadEnter)))) {
      start_inline_text(h, n->id);
      return;
    }
  }
  if (canvas::shortcut_pressed(mapped(ImGuiKey_Escape))) {
    h.selection.clear();
    comment_draft.reset();
    tool = Tool::Select;
  }
  if (canvas::shortcut_pressed(mapped(ImGuiKey_Delete)) || canvas::shortcut_pressed(mapped(ImGuiKey_Backspace)))
    delete_selection(h);
  const std::array<bool, 4> arrows{canvas::shortcut_pressed(mapped(ImGuiKey_LeftArrow)),
                                   canvas::shortcut_pressed(mapped(ImGuiKey_RightArrow)),
                                   canvas::shortcut_pressed(mapped(ImGuiKey_UpArrow)),
                                   canvas::shortcut_pressed(mapped(ImGuiKey_DownArrow))};
  if (arrows[0] || arrows[1] || arrows[2] || arrows[3]) nudge(h, ImGui::GetIO().KeyShift, arrows);
}

void App::paste_layers(hub::Hub& h, std::string_view text) {
  const std::optional<reference::ShortRef> ref = reference::parse_short(text);
  if (!ref || !h.open_file) return;
  const std::string viewer = preview.value_or(me);
  const model::File* source = h.workspace.file(ref->file_id);
  const model::File* target = h.workspace.file(*h.open_file);
  // A file the viewer may not see is as good as absent: its layers are not theirs to copy.
  if (!source || !target || !h.workspace.can_see_file(viewer, *source)) {
    toast("The copied layers are in a file you can't open");
    return;
  }
  if (preview || !h.workspace.can_edit_file(viewer, *target)) {
    toast("You can only view this file");
    return;
  }
  const model::Page* on = page ? target->page(*page) : nullptr;
  if (!on) on = target->first_page();
  if (!on) return;
  std::optional<std::string_view> selected;
  if (!h.selection.empty()) selected = h.selection.front();
  util::Result<reference::Pasted> pasted = reference::paste(*source, ref->node_ids, *target, on->id, selected);
  if (!pasted) {
    toast(pasted.error());
    return;
  }
  reference::Pasted out = std::move(pasted).value();
  submit_merging(h, ops::UpsertNodes{*h.open_file, std::move(out.nodes)}, std::nullopt);
  h.selection = std::move(out.top_ids);
}

}  // namespace app
