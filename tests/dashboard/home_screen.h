#pragma once
// The home screen drawn headless in a 1440 × 900 window over the dashboard's team space,
// signed in as Ann, and the simulated pointer and keys a test drives it with.
#include <gtest/gtest.h>
#include <imgui.h>

#include <string>

#include "app/app.h"
#include "app/headless.h"
#include "app/support.h"
#include "dashboard/fixture.h"

namespace fixture {

constexpr int kEnter = 13;
constexpr int kEscape = 27;

class HomeScreen : public ::testing::Test {
 protected:
  headless::Context ui;
  support::Built b = support::screenshot_app(workspace(), "ann", {"--home"}, &ui.fake);

  void SetUp() override {
    ImGuiIO& io = ImGui::GetIO();
    io.KeyMap[ImGuiKey_Enter] = kEnter;
    io.KeyMap[ImGuiKey_Escape] = kEscape;
    frame();
  }
  app::App& a() { return *b.app; }
  void frame() { ui.frame(a()); }
  // A press and a release at `p`, each in a frame of its own after the pointer got there.
  void click(ImVec2 p) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = p;
    frame();
    io.MouseDown[0] = true;
    frame();
    io.MouseDown[0] = false;
    frame();
  }
  void key(int k, bool ctrl = false) {
    ImGuiIO& io = ImGui::GetIO();
    io.KeyCtrl = ctrl;
    io.KeysDown[k] = true;
    frame();
    io.KeysDown[k] = false;
    io.KeyCtrl = false;
    frame();
  }
  void type(const char* text) {
    ImGui::GetIO().AddInputCharactersUTF8(text);
    frame();
  }
  std::string toast() { return a().current_toast ? a().current_toast->first : ""; }
};

}  // namespace fixture
