#pragma once
// Runs the window's frames without a window: an ImGui context whose fonts are built on the
// CPU, the fake platform, and frames driven by the test.
#include <imgui.h>

#include <memory>

#include "app/app.h"
#include "platform/platform.h"
#include "theme/theme.h"

namespace headless {

// One atlas for the whole test program: fonts are baked once, not per test.
inline ImFontAtlas& shared_atlas() {
  static ImFontAtlas* atlas = [] {
    auto* a = new ImFontAtlas();
    ImGuiContext* ctx = ImGui::CreateContext(a);
    theme::install_fonts(*a, 1.0f);
    ImGui::DestroyContext(ctx);
    return a;
  }();
  return *atlas;
}

class Context {
 public:
  Context() {
    ImFontAtlas& atlas = shared_atlas();
    ctx_ = ImGui::CreateContext(&atlas);
    ImGui::SetCurrentContext(ctx_);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1440.0f, 900.0f);
    io.DeltaTime = 1.0f / 60.0f;
    io.FontDefault = theme::font(theme::FontId{theme::Family::Ui, theme::kSizes.body});
    theme::MODE = 1;
    theme::DARK = true;
    theme::set_dark(true);
  }
  ~Context() { ImGui::DestroyContext(ctx_); }
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  // One frame of `app` at the fake platform's time and size.
  void frame(app::App& app) {
    if (theme::rebuild_fonts()) ImGui::GetIO().FontDefault = theme::font(theme::FontId{theme::Family::Ui, theme::kSizes.body});
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(fake.size.first, fake.size.second);
    ImGui::NewFrame();
    app.update();
    ImGui::Render();
  }

  platform::Fake fake;

 private:
  ImGuiContext* ctx_ = nullptr;
};

}  // namespace headless
