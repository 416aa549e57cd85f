#include "platform/window.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <GL/gl.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>
#include <stb/stb_image.h>

#include <algorithm>
#include <chrono>
#include <cfloat>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/cursors.h"
#include "platform/input.h"
#include "util/field_text.h"

namespace platform {
namespace {

std::string g_glfw_error;

void on_glfw_error(int, const char* text) { g_glfw_error = text ? text : "unknown error"; }

class GlfwPlatform : public Platform {
 public:
  explicit GlfwPlatform(GLFWwindow* w) : window_(w) {}

  std::string clipboard() override {
    const char* t = glfwGetClipboardString(window_);
    return t ? t : "";
  }
  void set_clipboard(std::string_view text) override { glfwSetClipboardString(window_, std::string(text).c_str()); }
  util::Status open_url(std::string_view url) override { return open_with_system(url); }
  void set_cursor(Cursor c) override {
    ImGuiMouseCursor m = ImGuiMouseCursor_Arrow;
    own_.reset();
    switch (c) {
      case Cursor::Arrow: m = ImGuiMouseCursor_Arrow; break;
      case Cursor::Text: m = ImGuiMouseCursor_TextInput; break;
      case Cursor::PointingHand: m = ImGuiMouseCursor_Hand; break;
      case Cursor::ResizeEW: m = ImGuiMouseCursor_ResizeEW; break;
      case Cursor::ResizeNS: m = ImGuiMouseCursor_ResizeNS; break;
      case Cursor::ResizeNWSE: m = ImGuiMouseCursor_ResizeNWSE; break;
      case Cursor::ResizeNESW: m = ImGuiMouseCursor_ResizeNESW; break;
      case Cursor::Move: m = ImGuiMouseCursor_ResizeAll; break;
      case Cursor::NotAllowed: m = ImGuiMouseCursor_NotAllowed; break;
      // Shapes the toolkit has no name for: shown at the end of the frame unless a widget
      // asks for another shape after this.
      case Cursor::Grab: case Cursor::Grabbing: case Cursor::Crosshair: own_ = c; break;
    }
    ImGui::SetMouseCursor(m);
  }
  std::optional<bool> system_dark() override {
    // The first answer is asked for at once, so that the first frame already has the desktop's
    // appearance. Then a watcher asks again twice a second (running a program would hold up a
    // frame) and wakes the window when the answer changes, so the window follows within a
    // second even while it is idle.
    std::unique_lock<std::mutex> lock(appearance_->mutex);
    if (!appearance_->watching) {
      appearance_->watching = true;
      lock.unlock();
      const std::optional<bool> first = freedesktop_dark();
      lock.lock();
      appearance_->dark = first;
      std::thread([state = appearance_] {
        while (true) {
          {
            std::unique_lock<std::mutex> l(state->mutex);
            if (state->stop.wait_for(l, kAppearancePoll, [&] { return state->closed; })) return;
          }
          const std::optional<bool> dark = freedesktop_dark();
          std::lock_guard<std::mutex> l(state->mutex);
          if (state->closed) return;
          if (dark != state->dark) {
            state->dark = dark;
            glfwPostEmptyEvent();
          }
        }
      }).detach();
    }
    return appearance_->dark;
  }
  // Before the window goes: the watcher no longer wakes it.
  void stop_watching() {
    std::lock_guard<std::mutex> lock(appearance_->mutex);
    appearance_->closed = true;
    appearance_->stop.notify_all();
  }
  util::Result<std::optional<std::string>> save_dialog(std::string_view title, std::string_view file_name) override {
    return system_save_dialog(title, file_name);
  }
  std::string typed_text() override { return typed_; }
  double time() override { return glfwGetTime(); }
  std::pair<float, float> window_size() override {
    int w = 0, h = 0;
    glfwGetWindowSize(window_, &w, &h);
    return {static_cast<float>(w) / density_, static_cast<float>(h) / density_};
  }
  float content_scale() override {
    float x = 1.0f, y = 1.0f;
    glfwGetWindowContentScale(window_, &x, &y);
    return x > 0.0f ? x : 1.0f;
  }
  void repaint_after(std::chrono::milliseconds delay) override {
    const double at = glfwGetTime() + static_cast<double>(delay.count()) / 1000.0;
    next_frame_ = std::min(next_frame_, at);
  }
  void request_capture() override { capture_wanted_ = true; }
  std::optional<Image> take_capture() override {
    auto out = std::move(captured_);
    captured_.reset();
    return out;
  }
  void close() override { glfwSetWindowShouldClose(window_, GLFW_TRUE); }
  uint64_t make_texture(uint32_t width, uint32_t height) override {
    GLuint tex = 0;
    glGenTextures(1, &tex);
    if (!tex) return 0;
    const std::vector<uint8_t> clear(static_cast<size_t>(width) * height * 4, 0);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, static_cast<GLsizei>(width), static_cast<GLsizei>(height), 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, clear.data());
    widths_.push_back({tex, width});
    return tex;
  }
  void update_texture(uint64_t id, uint32_t y, uint32_t rows, const uint8_t* pixels) override {
    for (const auto& [tex, width] : widths_) {
      if (tex != id) continue;
      glBindTexture(GL_TEXTURE_2D, tex);
      glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
      glTexSubImage2D(GL_TEXTURE_2D, 0, 0, static_cast<GLint>(y), static_cast<GLsizei>(width),
                      static_cast<GLsizei>(rows), GL_RGBA, GL_UNSIGNED_BYTE, pixels);
      return;
    }
  }

  // ---- for the loop ----
  // Window units per point. Where the system sizes windows in points and gives them a larger
  // framebuffer (a Retina screen), a point is already the window's unit and this is 1. Where
  // the window and its framebuffer have the same size in pixels although the screen asks for
  // a content scale above 1 (X11 with Xft.dpi set), the window is that many pixels per point:
  // the program works in points all the same, and the window is drawn as densely as on a
  // Retina screen, its text baked at the device size and drawn 1:1.
  float density() const { return density_; }
  void measure_density() {
    int w = 0, h = 0, fb_w = 0, fb_h = 0;
    glfwGetWindowSize(window_, &w, &h);
    glfwGetFramebufferSize(window_, &fb_w, &fb_h);
    const float scale = content_scale();
    density_ = w > 0 && fb_w == w && fb_h == h && std::isfinite(scale) && scale > 1.0f ? scale : 1.0f;
  }
  // At the end of a frame: shows the pointer shape the frame asked for last. The window sets
  // every shape itself (the toolkit's backend is told to leave the pointer alone), so that the
  // hands and the crosshair are not turned back into the toolkit's nearest shape.
  void apply_cursor() {
    const ImGuiMouseCursor m = ImGui::GetMouseCursor();
    const bool hidden = m == ImGuiMouseCursor_None || ImGui::GetIO().MouseDrawCursor;
    GLFWcursor* want = nullptr;
    if (own_ && m == ImGuiMouseCursor_Arrow)
      want = own_cursor(*own_);
    else if (!hidden)
      want = toolkit_cursor(m);
    own_.reset();
    if (hidden != hidden_) {
      glfwSetInputMode(window_, GLFW_CURSOR, hidden ? GLFW_CURSOR_HIDDEN : GLFW_CURSOR_NORMAL);
      hidden_ = hidden;
    }
    if (!hidden && want != shown_) {
      glfwSetCursor(window_, want);
      shown_ = want;
    }
  }
  void destroy_cursors() {
    for (auto& [key, cursor] : cursors_)
      if (cursor) glfwDestroyCursor(cursor);
    cursors_.clear();
  }
  // The characters the input queue gives this frame.
  void set_typed(std::string text) { typed_ = std::move(text); }
  // Seconds to wait for input before the next frame.
  double wait() {
    const double left = next_frame_ - glfwGetTime();
    next_frame_ = 1e300;
    return left;
  }
  // After a frame was drawn into the back buffer.
  void after_draw(int fb_w, int fb_h) {
    if (!capture_wanted_ || fb_w <= 0 || fb_h <= 0) return;
    capture_wanted_ = false;
    Image img;
    img.width = static_cast<uint32_t>(fb_w);
    img.height = static_cast<uint32_t>(fb_h);
    img.rgba.resize(static_cast<size_t>(fb_w) * static_cast<size_t>(fb_h) * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, fb_w, fb_h, GL_RGBA, GL_UNSIGNED_BYTE, img.rgba.data());
    // OpenGL's rows start at the bottom; the window's are read from the top. The window is
    // opaque: alpha is 255 everywhere.
    const size_t row = static_cast<size_t>(fb_w) * 4;
    std::vector<uint8_t> tmp(row);
    for (int y = 0; y < fb_h / 2; ++y) {
      uint8_t* a = img.rgba.data() + static_cast<size_t>(y) * row;
      uint8_t* b = img.rgba.data() + static_cast<size_t>(fb_h - 1 - y) * row;
      std::copy(a, a + row, tmp.data());
      std::copy(b, b + row, a);
      std::copy(tmp.begin(), tmp.end(), b);
    }
    for (size_t i = 3; i < img.rgba.size(); i += 4) img.rgba[i] = 255;
    captured_ = std::move(img);
  }

 private:
  static constexpr std::chrono::milliseconds kAppearancePoll{400};
  struct Appearance {
    std::mutex mutex;
    std::condition_variable stop;
    std::optional<bool> dark;
    bool watching = false;
    bool closed = false;
  };
  // The cursor for a shape, made on first use and kept (nullptr: the system's default arrow).
  GLFWcursor* cached(int key, const std::function<GLFWcursor*()>& make) {
    auto it = cursors_.find(key);
    if (it == cursors_.end()) it = cursors_.emplace(key, make()).first;
    return it->second;
  }
  GLFWcursor* standard(int shape) {
    return cached(shape, [shape] { return glfwCreateStandardCursor(shape); });
  }
  GLFWcursor* toolkit_cursor(ImGuiMouseCursor m) {
    switch (m) {
      case ImGuiMouseCursor_TextInput: return standard(GLFW_IBEAM_CURSOR);
      case ImGuiMouseCursor_Hand: return standard(GLFW_HAND_CURSOR);
      case ImGuiMouseCursor_ResizeEW: return standard(GLFW_HRESIZE_CURSOR);
      case ImGuiMouseCursor_ResizeNS: return standard(GLFW_VRESIZE_CURSOR);
      // GLFW 3.3 has no diagonal, four-way or not-allowed shape: the arrow stands in.
      default: return nullptr;
    }
  }
  GLFWcursor* own_cursor(Cursor c) {
    if (c == Cursor::Crosshair) return standard(GLFW_CROSSHAIR_CURSOR);
    const int scale = std::max(1, static_cast<int>(content_scale() + 0.5f));
    return cached(-1 - static_cast<int>(c) * 16 - scale, [c, scale]() -> GLFWcursor* {
      std::optional<CursorImage> art = cursor_image(c, scale);
      if (!art) return nullptr;
      GLFWimage img{static_cast<int>(art->image.width), static_cast<int>(art->image.height), art->image.rgba.data()};
      return glfwCreateCursor(&img, art->hot_x, art->hot_y);
    });
  }

  GLFWwindow* window_;
  std::optional<Cursor> own_;
  std::map<int, GLFWcursor*> cursors_;
  GLFWcursor* shown_ = nullptr;
  bool hidden_ = false;
  double next_frame_ = 0.0;
  bool capture_wanted_ = false;
  std::optional<Image> captured_;
  std::string typed_;
  std::vector<std::pair<GLuint, uint32_t>> widths_;  // the textures made, with their widths
  float density_ = 1.0f;
  std::shared_ptr<Appearance> appearance_ = std::make_shared<Appearance>();
};

void set_icon(GLFWwindow* window, std::string_view png) {
  if (png.empty()) return;
  int w = 0, h = 0, n = 0;
  unsigned char* pixels = stbi_load_from_memory(reinterpret_cast<const unsigned char*>(png.data()),
                                                static_cast<int>(png.size()), &w, &h, &n, 4);
  if (!pixels) return;
  GLFWimage image{w, h, pixels};
  glfwSetWindowIcon(window, 1, &image);
  stbi_image_free(pixels);
}

// Moves each glyph of the interface's text onto whole pixels. The toolkit places text on whole
// points; at a density that is not a whole number (1.5 pixels a point) a point often ends
// between two pixels, and a glyph baked at the device size and drawn there would be filtered
// soft. A glyph is a quad of its own four corners cut from the font atlas (a plain fill takes
// one texel at each corner); it is moved as a whole, so it keeps its size in pixels.
void snap_glyphs(ImDrawData* data, ImTextureID atlas) {
  const ImVec2 scale = data->FramebufferScale;
  const ImVec2 origin = data->DisplayPos;
  if (!(scale.x > 0.0f) || !(scale.y > 0.0f)) return;
  auto snap = [](float v, float o, float s) { return (std::round((v - o) * s) / s + o) - v; };
  for (int n = 0; n < data->CmdListsCount; ++n) {
    ImDrawList* list = data->CmdLists[n];
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      if (cmd.UserCallback || cmd.TextureId != atlas) continue;
      const ImDrawIdx* idx = list->IdxBuffer.Data + cmd.IdxOffset;
      ImDrawVert* vtx = list->VtxBuffer.Data + cmd.VtxOffset;
      for (unsigned i = 0; i + 6 <= cmd.ElemCount;) {
        const ImDrawIdx b = idx[i];
        const bool quad = idx[i + 1] == b + 1 && idx[i + 2] == b + 2 && idx[i + 3] == b && idx[i + 4] == b + 2 &&
                          idx[i + 5] == b + 3;
        if (!quad) {
          i += 3;
          continue;
        }
        i += 6;
        ImDrawVert* q = vtx + b;
        const bool glyph = q[0].uv.x != q[2].uv.x && q[0].uv.y != q[2].uv.y && q[0].pos.y == q[1].pos.y &&
                           q[1].pos.x == q[2].pos.x && q[2].pos.y == q[3].pos.y && q[3].pos.x == q[0].pos.x;
        if (!glyph) continue;
        const float dx = snap(q[0].pos.x, origin.x, scale.x), dy = snap(q[0].pos.y, origin.y, scale.y);
        for (int k = 0; k < 4; ++k) {
          q[k].pos.x += dx;
          q[k].pos.y += dy;
        }
      }
    }
  }
}

// What the last frame drew, to tell whether a frame shows something new. A frame that handles
// a click or a release paints the page before the gesture runs; what the gesture changed shows
// only in a later frame, and an idle window draws the next one only after a while. A frame that
// took input or drew something new is followed by another at once, until the picture settles.
class ShownFrame {
 public:
  // Whether `d` differs from the frame kept; keeps `d`. Compares the bytes themselves: a drag
  // moves vertices without changing how many there are.
  bool changed(const ImDrawData* d) {
    used_ = 0;
    differs_ = false;
    const float screen[4] = {d->DisplaySize.x, d->DisplaySize.y, d->FramebufferScale.x, d->FramebufferScale.y};
    take(screen, sizeof screen);
    for (int n = 0; n < d->CmdListsCount; ++n) {
      const ImDrawList* list = d->CmdLists[n];
      const int sizes[3] = {list->VtxBuffer.Size, list->IdxBuffer.Size, list->CmdBuffer.Size};
      take(sizes, sizeof sizes);
      take(list->VtxBuffer.Data, sizeof(ImDrawVert) * static_cast<size_t>(list->VtxBuffer.Size));
      take(list->IdxBuffer.Data, sizeof(ImDrawIdx) * static_cast<size_t>(list->IdxBuffer.Size));
      for (const ImDrawCmd& cmd : list->CmdBuffer) {
        const float clip[4] = {cmd.ClipRect.x, cmd.ClipRect.y, cmd.ClipRect.z, cmd.ClipRect.w};
        const uint64_t rest[4] = {reinterpret_cast<uintptr_t>(cmd.TextureId), cmd.VtxOffset, cmd.IdxOffset, cmd.ElemCount};
        take(clip, sizeof clip);
        take(rest, sizeof rest);
      }
    }
    const bool out = differs_ || used_ != kept_;
    kept_ = used_;
    return out;
  }

 private:
  void take(const void* p, size_t n) {
    if (n == 0) return;
    if (!differs_) differs_ = used_ + n > kept_ || std::memcmp(bytes_.data() + used_, p, n) != 0;
    if (differs_) {
      if (bytes_.size() < used_ + n) bytes_.resize(std::max(used_ + n, bytes_.size() * 2));
      std::memcpy(bytes_.data() + used_, p, n);
    }
    used_ += n;
  }

  std::vector<unsigned char> bytes_;
  size_t kept_ = 0;  // bytes of the kept frame
  size_t used_ = 0;
  bool differs_ = false;
};

}  // namespace

util::Status run_window(const WindowOptions& options, const WindowHooks& hooks) {
  glfwSetErrorCallback(on_glfw_error);
  if (!glfwInit()) return util::err("Can't open a window: " + g_glfw_error);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  if (options.screenshot) {
    glfwWindowHint(GLFW_FOCUSED, GLFW_FALSE);
    glfwWindowHint(GLFW_FOCUS_ON_SHOW, GLFW_FALSE);
  }
  // Where windows are sized in pixels (X11), the window opens at its size in points times the
  // screen's content scale; where they are sized in points this asks nothing more.
  glfwWindowHint(GLFW_SCALE_TO_MONITOR, GLFW_TRUE);
  GLFWwindow* window = glfwCreateWindow(options.width, options.height, options.title.c_str(), nullptr, nullptr);
  if (!window) {
    std::string why = g_glfw_error;
    glfwTerminate();
    return util::err("Can't open a window: " + why);
  }
  set_icon(window, options.icon_png);
  glfwMakeContextCurrent(window);
  glfwSwapInterval(options.screenshot ? 0 : 1);

  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;  // the window stores nothing between runs
  ImGui_ImplGlfw_InitForOpenGL(window, true);
  // The toolkit's fields copy and paste with the stand-ins for what their 16-bit characters
  // cannot hold (util/field_text.h): a pasted character above U+FFFF arrives whole, and a
  // copied one leaves as itself.
  io.ClipboardUserData = window;
  io.GetClipboardTextFn = [](void* user) -> const char* {
    static std::string held;
    const char* t = glfwGetClipboardString(static_cast<GLFWwindow*>(user));
    held = util::to_field(t ? t : "");
    return held.c_str();
  };
  io.SetClipboardTextFn = [](void* user, const char* text) {
    glfwSetClipboardString(static_cast<GLFWwindow*>(user), util::from_field(text ? text : "").c_str());
  };
  // The window shows the pointer shapes itself (GlfwPlatform::apply_cursor).
  io.ConfigFlags |= ImGuiConfigFlags_NoMouseCursorChange;
  ImGui_ImplOpenGL3_Init("#version 330");

  GlfwPlatform platform(window);
  platform.measure_density();
  const float density = platform.density();
  glfwSetWindowSizeLimits(window, static_cast<int>(std::lround(static_cast<float>(options.min_width) * density)),
                          static_cast<int>(std::lround(static_cast<float>(options.min_height) * density)),
                          GLFW_DONT_CARE, GLFW_DONT_CARE);
  // The pointer's buttons, the keys and the typed characters go through a queue that gives
  // each press and release a frame of its own, where it happened, and keeps the characters in
  // order with the keys; the toolkit's handlers for them are left out (the queue hands the
  // characters to the toolkit and to the platform's text), its handler for the focus is kept.
  static InputQueue* g_input = nullptr;
  static GLFWwindowfocusfun g_toolkit_focus = nullptr;
  static GLFWcursorposfun g_toolkit_moves = nullptr;
  static float g_density = 1.0f;
  InputQueue input;
  InputState given;
  g_input = &input;
  g_density = density;
  g_toolkit_moves = glfwSetCursorPosCallback(window, [](GLFWwindow* w, double x, double y) {
    if (g_toolkit_moves) g_toolkit_moves(w, x, y);
    // In points, as the toolkit's pointer is.
    if (g_input) g_input->moved(static_cast<float>(x) / g_density, static_cast<float>(y) / g_density);
  });
  glfwSetMouseButtonCallback(window, [](GLFWwindow*, int button, int action, int) {
    if (g_input && action != GLFW_REPEAT) g_input->button(button, action == GLFW_PRESS);
  });
  glfwSetKeyCallback(window, [](GLFWwindow*, int key, int, int action, int) {
    if (g_input && action != GLFW_REPEAT) g_input->key(key, action == GLFW_PRESS);
  });
  // Whether the pointer is over the window: once it has left, nothing stays hovered (a tooltip
  // would stay on at the last place the pointer was seen), unless a button is held.
  static bool g_pointer_inside = true;
  static GLFWcursorenterfun g_toolkit_enter = nullptr;
  g_pointer_inside = true;
  g_toolkit_enter = glfwSetCursorEnterCallback(window, [](GLFWwindow* w, int entered) {
    if (g_toolkit_enter) g_toolkit_enter(w, entered);
    g_pointer_inside = entered == GLFW_TRUE;
  });
  static GLFWcharfun g_toolkit_chars = nullptr;
  g_toolkit_chars = glfwSetCharCallback(window, [](GLFWwindow*, unsigned int c) {
    if (g_input) g_input->typed(static_cast<char32_t>(c));
  });
  g_toolkit_focus = glfwSetWindowFocusCallback(window, [](GLFWwindow* w, int focused) {
    if (g_toolkit_focus) g_toolkit_focus(w, focused);
    if (g_input && !focused) g_input->keys_released();
  });
  if (hooks.setup) hooks.setup(platform);

  // TARVO_FRAME_STATS: report the frame rate at the end (the benchmarks read it). The first
  // frames build fonts and caches and are left out.
  const bool stats = std::getenv("TARVO_FRAME_STATS") != nullptr;
  constexpr int kWarmFrames = 10;
  int frames = 0;
  double warm_at = 0.0;
  // Where the measured frames' time went: building the draw lists, handing them to GL, and
  // the swap, which waits for the rasteriser; and what one frame sends.
  double t_build = 0.0, t_submit = 0.0, t_swap = 0.0;
  double vertices = 0.0, indices = 0.0, commands = 0.0;
  ShownFrame shown;
  while (!glfwWindowShouldClose(window)) {
    const bool measured = ++frames > kWarmFrames;
    if (frames == kWarmFrames + 1) warm_at = glfwGetTime();
    const double wait = platform.wait();
    if (wait > 0.0)
      glfwWaitEventsTimeout(wait);
    else
      glfwPollEvents();
    // A close asked for among these events ends the loop before another frame is drawn.
    if (glfwWindowShouldClose(window)) break;
    if (hooks.fonts_changed && hooks.fonts_changed()) {
      ImGui_ImplOpenGL3_DestroyFontsTexture();
      ImGui_ImplOpenGL3_CreateFontsTexture();
    } else if (hooks.atlas_patches && io.Fonts->TexID) {
      const auto texture = static_cast<GLuint>(reinterpret_cast<intptr_t>(io.Fonts->TexID));
      bool bound = false;
      hooks.atlas_patches([&](int x, int y, int w, int h, const uint32_t* rgba) {
        if (!bound) {
          glBindTexture(GL_TEXTURE_2D, texture);
          glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
          bound = true;
        }
        glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
      });
    }
    const double t0 = stats ? glfwGetTime() : 0.0;
    ImGui_ImplOpenGL3_NewFrame();
    // Once the glyphs are on the GPU the atlas's own pixels (an alpha and an RGBA copy, tens of
    // megabytes with every size baked) serve nothing: a rebuild makes them again.
    if (io.Fonts->TexPixelsAlpha8 || io.Fonts->TexPixelsRGBA32) io.Fonts->ClearTexData();
    ImGui_ImplGlfw_NewFrame();
    if (density != 1.0f) {
      // The backend measured the window in its own units: the program works in points.
      io.DisplaySize = ImVec2(io.DisplaySize.x / density, io.DisplaySize.y / density);
      io.DisplayFramebufferScale =
          ImVec2(io.DisplayFramebufferScale.x * density, io.DisplayFramebufferScale.y * density);
      if (io.MousePos.x != -FLT_MAX) io.MousePos = ImVec2(io.MousePos.x / density, io.MousePos.y / density);
    }
    const bool took_input = input.pending();
    // A text field that had the keyboard in the last frame takes the typing keys as text.
    if (input.next(io.WantTextInput)) platform.repaint_after(std::chrono::milliseconds(0));
    give_input(input.state(), given, io);
    if (!g_pointer_inside && !input.state().buttons[0] && !input.state().buttons[1] && !input.state().buttons[2])
      io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    platform.set_typed(input.state().text);
    ImGui::NewFrame();
    if (hooks.frame) hooks.frame();
    platform.apply_cursor();
    ImGui::Render();
    if (density != 1.0f) snap_glyphs(ImGui::GetDrawData(), io.Fonts->TexID);
    if (!options.screenshot && (shown.changed(ImGui::GetDrawData()) || took_input))
      platform.repaint_after(std::chrono::milliseconds(0));
    const double t1 = stats ? glfwGetTime() : 0.0;
    int fb_w = 0, fb_h = 0;
    glfwGetFramebufferSize(window, &fb_w, &fb_h);
    glViewport(0, 0, fb_w, fb_h);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    const double t2 = stats ? glfwGetTime() : 0.0;
    platform.after_draw(fb_w, fb_h);
    glfwSwapBuffers(window);
    if (stats && measured) {
      const double t3 = glfwGetTime();
      t_build += t1 - t0;
      t_submit += t2 - t1;
      t_swap += t3 - t2;
      const ImDrawData* d = ImGui::GetDrawData();
      vertices += d->TotalVtxCount;
      indices += d->TotalIdxCount;
      for (int i = 0; i < d->CmdListsCount; ++i) commands += d->CmdLists[i]->CmdBuffer.Size;
    }
  }

  if (stats && frames > kWarmFrames + 1) {
    const double seconds = glfwGetTime() - warm_at;
    const int n = frames - kWarmFrames - 1;
    const double per = 1000.0 / static_cast<double>(frames - kWarmFrames);
    std::fprintf(stderr, "frames per second: %.1f (%d frames)\n", static_cast<double>(n) / seconds, n);
    std::fprintf(stderr, "frame split, ms: build %.2f, submit %.2f, swap %.2f\n", t_build * per, t_submit * per,
                 t_swap * per);
    std::fprintf(stderr, "per frame: %.0f vertices, %.0f indices, %.0f draw commands\n", vertices * per / 1000.0,
                 indices * per / 1000.0, commands * per / 1000.0);
  }
  if (hooks.closed) hooks.closed();
  platform.stop_watching();
  glfwSetCharCallback(window, g_toolkit_chars);
  glfwSetCursorEnterCallback(window, g_toolkit_enter);
  glfwSetCursorPosCallback(window, g_toolkit_moves);
  glfwSetWindowFocusCallback(window, g_toolkit_focus);
  g_input = nullptr;
  platform.destroy_cursors();
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplGlfw_Shutdown();
  ImGui::DestroyContext();
  glfwDestroyWindow(window);
  glfwTerminate();
  return {};
}

}  // namespace platform
