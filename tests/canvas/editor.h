#pragma once
// The editor in a headless window: a small team workspace, an App showing its file at zoom 1,
// and a simulated pointer and keyboard that drive whole frames of the frame loop.
#include <imgui.h>

#include <initializer_list>
#include <memory>
#include <utility>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/headless.h"
#include "app/support.h"
#include "canvas/view.h"
#include "hub/hub.h"
#include "layout.h"
#include "model/records.h"
#include "ops/op.h"
#include "platform/input.h"
#include "scene.h"

namespace editor {

inline model::Node node(std::string id, model::NodeKind kind, std::optional<std::string> parent, float x, float y,
                        float w, float h) {
  model::Node n = scene::node(std::move(id), kind, std::move(parent), x, y, w, h);
  n.style.color = "#111111";
  n.style.font_size = 16.0f;
  n.style.font_weight = 400;
  return n;
}

inline model::Node text(std::string id, std::optional<std::string> parent, float x, float y) {
  model::Node n = node(std::move(id), model::NodeKind::Text, std::move(parent), x, y, 1, 1);
  n.text = "Hello";
  n.style.hug_width = n.style.hug_height = true;
  return n;
}

// Ann (U1) owns team T1; Ben (U2) may only view, Cleo (U3) edits. File F1 has the pages A
// (shown) and B, and the nodes a test gives it.
inline model::Workspace team(std::vector<model::Node> nodes, std::vector<model::Node> on_b = {}) {
  model::Workspace ws;
  ws.users = {{"U1", "Ann", "ann@example.com", "#e5484d", ""},
              {"U2", "Ben", "ben@example.com", "#3e63dd", ""},
              {"U3", "Cleo", "cleo@example.com", "#30a46c", ""}};
  ws.teams = {{"T1", "Studio", {{"U1", model::Role::Owner}, {"U2", model::Role::Viewer}, {"U3", model::Role::Editor}}}};
  ws.projects = {{"PR1", "T1", "Site", false, "U1", {}}};
  model::File f;
  f.id = "F1";
  f.project_id = "PR1";
  f.name = "Landing";
  f.created_by = "U1";
  f.pages = {{"PA", "A", "", false}, {"PB", "B", "", false}};
  for (model::Node& n : nodes) {
    if (!n.parent) n.page = "PA";
    f.nodes.push_back(std::move(n));
  }
  for (model::Node& n : on_b) {
    if (!n.parent) n.page = "PB";
    f.nodes.push_back(std::move(n));
  }
  ws.files.push_back(std::move(f));
  return ws;
}

// The canvas's top-left corner in the 1440 × 900 window: right of the left panel and the
// tool rail, below the top bar.
inline const ImVec2 kCorner{256.0f + 48.0f, 44.0f};

// The modifiers a key press is made with.
struct Mods {
  bool ctrl = false, shift = false, super = false, alt = false;
};

class Editor {
 public:
  explicit Editor(model::Workspace ws, std::string me = "U1")
      : built_(support::screenshot_app(std::move(ws), me, {"--zoom", "1"}, &ui.fake)) {
    ImGuiIO& io = ImGui::GetIO();
    // The window's key numbers (GLFW's), as the window's key map gives them.
    const std::pair<ImGuiKey_, int> map[] = {
        {ImGuiKey_Space, kSpace}, {ImGuiKey_Enter, kEnter},   {ImGuiKey_KeyPadEnter, 335},  {ImGuiKey_Escape, kEscape},
        {ImGuiKey_Delete, kDelete}, {ImGuiKey_Backspace, kBackspace}, {ImGuiKey_LeftArrow, kLeft},
        {ImGuiKey_RightArrow, kRight}, {ImGuiKey_UpArrow, kUp}, {ImGuiKey_DownArrow, kDown},
        {ImGuiKey_Home, kHome}, {ImGuiKey_End, kEnd}, {ImGuiKey_Tab, 258}, {ImGuiKey_PageUp, 266},
        {ImGuiKey_PageDown, 267}, {ImGuiKey_Insert, 260}, {ImGuiKey_A, 'A'}, {ImGuiKey_C, 'C'},
        {ImGuiKey_V, 'V'}, {ImGuiKey_X, 'X'}, {ImGuiKey_Y, 'Y'}, {ImGuiKey_Z, 'Z'}};
    for (const auto& [k, v] : map) io.KeyMap[k] = v;
    {
      hub::Locked h = built_.h();
      // Laid out as a stored file is.
      for (model::File& f : h->workspace.files) layout::layout_file(f);
      // The sign of being signed in to a team server: every applied operation is queued.
      h->remote = hub::Remote{"http://127.0.0.1:1", "token"};
    }
    frame();
  }

  headless::Context ui;

  app::App& app() { return *built_.app; }
  hub::Locked h() { return built_.h(); }
  const hub::SharedHub& shared() const { return built_.hub; }

  // The screen point of page point (x, y) in the current view.
  ImVec2 at(float x, float y) { return canvas::to_screen(app(), kCorner, x, y); }

  void frame() { ui.frame(app()); }
  void frames(int n) {
    for (int i = 0; i < n; ++i) frame();
  }
  void hover(ImVec2 s) {
    ImGui::GetIO().MousePos = s;
    frame();
  }
  void press(ImVec2 s, int button = 0) {
    hover(s);
    ImGui::GetIO().MouseDown[button] = true;
    frame();
  }
  void release(int button = 0) {
    ImGui::GetIO().MouseDown[button] = false;
    frame();
  }
  // Press at `from`, move to `to` in `steps` frames, hold there one frame, let go.
  void drag(ImVec2 from, ImVec2 to, int button = 0, int steps = 4) {
    press(from, button);
    for (int i = 1; i <= steps; ++i) {
      const float t = static_cast<float>(i) / static_cast<float>(steps);
      hover(ImVec2(from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t));
    }
    release(button);
  }
  // A click, then enough frames that the next one is not taken for a double click.
  void click(ImVec2 s) {
    press(s);
    release();
    frames(20);
  }
  void double_click(ImVec2 s) {
    press(s);
    release();
    press(s);
    release();
  }
  void shift(bool down) { ImGui::GetIO().KeyShift = down; }

  using Mods = editor::Mods;
  static constexpr Mods kCtrl{true, false, false, false};
  static constexpr Mods kShift{false, true, false, false};
  static constexpr Mods kCtrlShift{true, true, false, false};
  static constexpr Mods kSuper{false, false, true, false};
  // Presses the keys together for one frame, then lets go of them for one.
  void keys(std::initializer_list<int> ks, Mods m = {}) {
    ImGuiIO& io = ImGui::GetIO();
    io.KeyCtrl = m.ctrl;
    io.KeyShift = m.shift;
    io.KeySuper = m.super;
    io.KeyAlt = m.alt;
    for (int k : ks) io.KeysDown[k] = true;
    frame();
    for (int k : ks) io.KeysDown[k] = false;
    frame();
    io.KeyCtrl = io.KeyShift = io.KeySuper = io.KeyAlt = false;
  }
  void key(int k, Mods m = {}) { keys({k}, m); }
  // Text typed in one frame, as the window hands it over.
  void type(const std::string& text) {
    ui.fake.typed = text;
    ImGui::GetIO().AddInputCharactersUTF8(text.c_str());
    frame();
    ui.fake.typed.clear();
  }
  // The window's keyboard: keys and characters queued as the window receives them, handed to
  // the toolkit a frame at a time as the window's frame loop does.
  static constexpr int kShiftKey = 340;
  // Typed key by key: a letter's key goes down, the character comes, the key goes up (a
  // capital with Shift held around it).
  void queue_text(const std::string& text) {
    for (char c : text) {
      const bool upper = c >= 'A' && c <= 'Z';
      const int k = c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
      if (upper) input.key(kShiftKey, true);
      input.key(k, true);
      input.typed(static_cast<char32_t>(static_cast<unsigned char>(c)));
      input.key(k, false);
      if (upper) input.key(kShiftKey, false);
    }
  }
  void queue_key(int k, Mods m = {}) {
    if (m.shift) input.key(kShiftKey, true);
    input.key(k, true);
    input.key(k, false);
    if (m.shift) input.key(kShiftKey, false);
  }
  // One frame of the queue; true when another is owed.
  bool queued_frame() {
    ImGuiIO& io = ImGui::GetIO();
    const bool more = input.next(io.WantTextInput);
    platform::give_input(input.state(), given_, io);
    ui.fake.typed = input.state().text;
    frame();
    ui.fake.typed.clear();
    return more;
  }
  // Frames until the queue is empty; how many ran.
  int drain() {
    int n = 1;
    while (queued_frame() && n < 1000) ++n;
    return n;
  }
  platform::InputQueue input;

  std::string toast() { return app().current_toast ? app().current_toast->first : std::string(); }

  // The window's key numbers of the keys the tests press.
  static constexpr int kEnter = 257, kEscape = 256, kBackspace = 259, kDelete = 261, kRight = 262, kLeft = 263,
                       kDown = 264, kUp = 265, kHome = 268, kEnd = 269;
  void space(bool down) { ImGui::GetIO().KeysDown[kSpace] = down; }

  // The node as the hub holds it.
  model::Node node(const std::string& id) {
    hub::Locked held = h();
    const model::Node* n = held->workspace.file("F1")->node(id);
    return n ? *n : model::Node{};
  }
  bool has(const std::string& id) {
    hub::Locked held = h();
    return held->workspace.file("F1")->node(id) != nullptr;
  }
  std::vector<std::string> selection() { return h()->selection; }
  size_t outbox() { return h()->outbox.size(); }
  // The nodes of the newest queued operation, an upsert.
  std::vector<model::Node> sent() {
    hub::Locked held = h();
    if (held->outbox.empty()) return {};
    const auto* up = held->outbox.back().get_if<ops::UpsertNodes>();
    return up ? up->nodes : std::vector<model::Node>{};
  }

 private:
  static constexpr int kSpace = 32;
  support::Built built_;
  platform::InputState given_;
};

}  // namespace editor
