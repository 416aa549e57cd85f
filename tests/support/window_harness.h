#pragma once
// The services of a real window as the App sees them in a test or bench that drives the window
// itself: the App never takes a picture, it closes the window only where the driver lets it, and
// the driver may give the text typed in a frame.
#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include <imgui.h>

#include "platform/window.h"
#include "theme/theme.h"

namespace support {

class WindowHarness : public platform::Platform {
 public:
  explicit WindowHarness(platform::Platform& real, bool app_may_close = false)
      : real_(real), app_may_close_(app_may_close) {}
  std::string clipboard() override { return real_.clipboard(); }
  void set_clipboard(std::string_view t) override { real_.set_clipboard(t); }
  util::Status open_url(std::string_view u) override { return real_.open_url(u); }
  void set_cursor(platform::Cursor c) override { real_.set_cursor(c); }
  std::optional<bool> system_dark() override { return true; }
  util::Result<std::optional<std::string>> save_dialog(std::string_view t, std::string_view f) override {
    return real_.save_dialog(t, f);
  }
  std::string typed_text() override { return typed.empty() ? real_.typed_text() : typed; }
  double time() override { return real_.time(); }
  std::pair<float, float> window_size() override { return real_.window_size(); }
  float content_scale() override { return real_.content_scale(); }
  void repaint_after(std::chrono::milliseconds d) override { real_.repaint_after(d); }
  void request_capture() override {}
  std::optional<platform::Image> take_capture() override { return std::nullopt; }
  void close() override {
    if (app_may_close_) real_.close();
  }
  uint64_t make_texture(uint32_t w, uint32_t h) override { return real_.make_texture(w, h); }
  void update_texture(uint64_t id, uint32_t y, uint32_t rows, const uint8_t* px) override {
    real_.update_texture(id, y, rows, px);
  }

  platform::Platform& real() { return real_; }
  // When not empty, the text typed in this frame instead of what the window got.
  std::string typed;

 private:
  platform::Platform& real_;
  const bool app_may_close_;
};

// The interface's fonts and dark theme, as a window test shows it.
inline void dark_window(platform::Platform& p) {
  theme::MODE = 1;
  theme::DARK = true;
  theme::install_fonts(*ImGui::GetIO().Fonts, p.content_scale());
  theme::set_dark(true);
}

}  // namespace support
