#pragma once
// What the desktop program asks of the machine it runs on, behind one interface: the
// clipboard, opening an address in the browser, pointer shapes, the system's appearance, a
// save dialog, and the window services of the frame loop (repaint timing, capturing the
// window as an image, closing it). The window implementation sits on GLFW; tests use Fake.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace platform {

enum class Cursor : uint8_t {
  Arrow, Text, PointingHand, ResizeEW, ResizeNS, ResizeNWSE, ResizeNESW, Move, Crosshair, Grab, Grabbing, NotAllowed
};

// A picture of the window: `width` × `height` pixels, rows from the top, unmultiplied RGBA
// with 8 bits per channel.
struct Image {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgba;
};

class Platform {
 public:
  virtual ~Platform() = default;

  // ---- the system ----
  virtual std::string clipboard() = 0;
  virtual void set_clipboard(std::string_view text) = 0;
  // Opens an http(s) or mailto address in the user's browser (xdg-open, started without a
  // shell). The error tells why it could not be started.
  virtual util::Status open_url(std::string_view url) = 0;
  virtual void set_cursor(Cursor cursor) = 0;
  // The system's appearance: true dark, false light, none when it does not say.
  virtual std::optional<bool> system_dark() = 0;
  // Asks where to save a file; none when the user cancels. The error tells why no dialog
  // could be shown (kNoSaveDialog: the system has none). Blocks until the person answers:
  // called on a thread of its own, never the frame loop's.
  virtual util::Result<std::optional<std::string>> save_dialog(std::string_view title,
                                                               std::string_view file_name) = 0;

  // ---- the window's frame loop ----
  // The text typed since the last frame, in UTF-8, whole characters (the toolkit's own queue
  // holds only the first 65536 code points, which leaves out emoji).
  virtual std::string typed_text() = 0;
  // Seconds since the window opened, as the frame's input time.
  virtual double time() = 0;
  // The window's inner size in points.
  virtual std::pair<float, float> window_size() = 0;
  // The monitor's content scale (pixels per point) the window is on.
  virtual float content_scale() = 0;
  // Run the next frame no later than `delay` from now (input runs one sooner).
  virtual void repaint_after(std::chrono::milliseconds delay) = 0;
  // Capture the window after the next frame is drawn; the image arrives through
  // take_capture in a later frame.
  virtual void request_capture() = 0;
  virtual std::optional<Image> take_capture() = 0;
  // Close the window once this frame is done.
  virtual void close() = 0;

  // ---- textures the painter draws from (the canvas's glyph cache) ----
  // A new texture of `width` × `height` RGBA pixels, all clear; its id as the painter's
  // texture id, 0 when this platform draws no textures of its own.
  virtual uint64_t make_texture(uint32_t width, uint32_t height) = 0;
  // Replaces the rows [y, y + rows) of texture `id` with `pixels` (whole rows, RGBA).
  virtual void update_texture(uint64_t id, uint32_t y, uint32_t rows, const uint8_t* pixels) = 0;
};

// Opens `url` with xdg-open through posix_spawnp (no shell sees the address). Only http,
// https and mailto addresses are opened.
util::Status open_with_system(std::string_view url);

// The system's save dialog: the desktop portal's, else zenity's, else kdialog's; the error
// kNoSaveDialog when there is none. Blocks until the person answers.
inline constexpr std::string_view kNoSaveDialog = "No file dialog is available";
util::Result<std::optional<std::string>> system_save_dialog(std::string_view title, std::string_view file_name);

// Runs `program` with `args` (no shell) and returns its standard output when it ends with
// status 0; none when it cannot be started or fails.
std::optional<std::string> run_output(const std::string& program, const std::vector<std::string>& args);

// The freedesktop appearance setting (org.freedesktop.appearance color-scheme through
// gsettings or the desktop portal's answer), when the system has one.
std::optional<bool> freedesktop_dark();

// A test double: records what the program asked for and answers what the test set.
class Fake : public Platform {
 public:
  std::string clipboard() override { return clipboard_text; }
  void set_clipboard(std::string_view text) override { clipboard_text = std::string(text); }
  util::Status open_url(std::string_view url) override {
    opened.emplace_back(url);
    return {};
  }
  void set_cursor(Cursor c) override { cursor = c; }
  std::optional<bool> system_dark() override { return dark; }
  util::Result<std::optional<std::string>> save_dialog(std::string_view, std::string_view) override {
    if (save_error) return util::err(*save_error);
    return save_answer;
  }
  std::string typed_text() override { return typed; }
  double time() override { return now; }
  std::pair<float, float> window_size() override { return size; }
  float content_scale() override { return 1.0f; }
  void repaint_after(std::chrono::milliseconds delay) override { repaint = delay; }
  void request_capture() override { ++capture_requests; }
  std::optional<Image> take_capture() override {
    auto out = std::move(capture);
    capture.reset();
    return out;
  }
  void close() override { closed = true; }
  uint64_t make_texture(uint32_t width, uint32_t height) override {
    textures.push_back({width, height});
    return textures.size();
  }
  void update_texture(uint64_t id, uint32_t, uint32_t rows, const uint8_t*) override {
    if (id >= 1 && id <= textures.size()) uploaded_rows += rows;
  }

  std::string clipboard_text;
  std::string typed;  // what typed_text answers
  std::vector<std::string> opened;
  Cursor cursor = Cursor::Arrow;
  std::optional<bool> dark;
  std::optional<std::string> save_answer;
  std::optional<std::string> save_error;  // answered instead of save_answer when set
  double now = 0.0;
  std::pair<float, float> size{1440.0f, 900.0f};
  std::optional<std::chrono::milliseconds> repaint;
  int capture_requests = 0;
  std::optional<Image> capture;  // handed out by the next take_capture
  bool closed = false;
  std::vector<std::pair<uint32_t, uint32_t>> textures;  // sizes of the textures made, id - 1
  uint64_t uploaded_rows = 0;
};

}  // namespace platform
