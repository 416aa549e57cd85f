#pragma once
// A test's hands and eyes on a virtual X display: the pointer, the keyboard (through the
// XTEST extension, as if a person used them) and pictures of the screen.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cstdint>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace x11 {

// A picture of the top-left w × h of the screen: 0xRRGGBB per pixel, rows from the top.
struct Shot {
  int w = 0, h = 0;
  std::vector<uint32_t> px;
  uint32_t at(int x, int y) const { return px[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)]; }
  // Unmultiplied RGBA bytes, as the image writer takes them.
  std::vector<uint8_t> rgba() const {
    std::vector<uint8_t> out;
    out.reserve(px.size() * 4);
    for (uint32_t c : px) {
      out.push_back(static_cast<uint8_t>(c >> 16));
      out.push_back(static_cast<uint8_t>(c >> 8));
      out.push_back(static_cast<uint8_t>(c));
      out.push_back(255);
    }
    return out;
  }
};

class Session {
 public:
  explicit Session(const std::string& display) : dpy_(XOpenDisplay(display.c_str())) {}
  ~Session() {
    if (dpy_) XCloseDisplay(dpy_);
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  bool ok() const { return dpy_ != nullptr; }

  Shot shot(int w, int h) {
    Shot s{w, h, std::vector<uint32_t>(static_cast<size_t>(w) * static_cast<size_t>(h))};
    XImage* img = XGetImage(dpy_, DefaultRootWindow(dpy_), 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h),
                            AllPlanes, ZPixmap);
    if (!img) return s;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        s.px[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] =
            static_cast<uint32_t>(XGetPixel(img, x, y) & 0xffffff);
    XDestroyImage(img);
    return s;
  }

  void move(int x, int y) {
    XTestFakeMotionEvent(dpy_, -1, x, y, 0);
    XFlush(dpy_);
  }
  // Gives the keyboard to the top-level window under (x, y), as a window manager does when
  // a person clicks into a window (there is none on the virtual display).
  void focus_at(int x, int y) {
    move(x, y);
    Window root = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    XQueryPointer(dpy_, DefaultRootWindow(dpy_), &root, &child, &rx, &ry, &wx, &wy, &mask);
    if (child) XSetInputFocus(dpy_, child, RevertToParent, CurrentTime);
    XFlush(dpy_);
  }
  // Presses and lets go of a pointer button (1 primary, 2 middle) where the pointer is.
  void click(int button = 1) {
    XTestFakeButtonEvent(dpy_, static_cast<unsigned>(button), True, 0);
    XTestFakeButtonEvent(dpy_, static_cast<unsigned>(button), False, 0);
    XFlush(dpy_);
  }
  // Holds a pointer button down, or lets it go, where the pointer is.
  void button(bool down, int button = 1) {
    XTestFakeButtonEvent(dpy_, static_cast<unsigned>(button), down ? True : False, 0);
    XFlush(dpy_);
  }
  // One pixel of the screen, 0xRRGGBB: cheaper than a whole picture when a test looks often.
  uint32_t pixel(int x, int y) {
    XImage* img = XGetImage(dpy_, DefaultRootWindow(dpy_), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!img) return 0;
    const auto c = static_cast<uint32_t>(XGetPixel(img, 0, 0) & 0xffffff);
    XDestroyImage(img);
    return c;
  }
  // The top-level window named `title`, or 0.
  Window find(const std::string& title) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    Window found = 0;
    if (!XQueryTree(dpy_, DefaultRootWindow(dpy_), &root, &parent, &children, &n)) return 0;
    for (unsigned i = 0; i < n && !found; ++i) {
      char* name = nullptr;
      if (XFetchName(dpy_, children[i], &name) && name) {
        if (title == name) found = children[i];
        XFree(name);
      }
    }
    if (children) XFree(children);
    return found;
  }
  // Gives a window a new inner size, as a window manager does when a person drags its corner.
  void resize(Window w, int width, int height) {
    XResizeWindow(dpy_, w, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XFlush(dpy_);
  }
  // Asks a window to close, as a window manager does when a person clicks its close button.
  void close(Window w) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(dpy_, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy_, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy_, w, False, NoEventMask, &e);
    XFlush(dpy_);
  }
  // Types printable ASCII text, with Shift where the keyboard map needs it.
  void type(const std::string& text) {
    const KeyCode shift = XKeysymToKeycode(dpy_, XK_Shift_L);
    for (char ch : text) {
      const KeySym sym = static_cast<KeySym>(static_cast<unsigned char>(ch));
      const KeyCode code = XKeysymToKeycode(dpy_, sym);
      if (code == 0) continue;
      const bool shifted = XkbKeycodeToKeysym(dpy_, code, 0, 0) != sym;
      if (shifted) XTestFakeKeyEvent(dpy_, shift, True, 0);
      XTestFakeKeyEvent(dpy_, code, True, 0);
      XTestFakeKeyEvent(dpy_, code, False, 0);
      if (shifted) XTestFakeKeyEvent(dpy_, shift, False, 0);
    }
    XFlush(dpy_);
  }
  // Types one character of any plane (an emoji), as an input method hands it over: a key with
  // no symbols of its own is given the character's keysym for the keystroke.
  void type_character(char32_t c) {
    int low = 0, high = 0, per = 0;
    XDisplayKeycodes(dpy_, &low, &high);
    KeySym* map = XGetKeyboardMapping(dpy_, static_cast<KeyCode>(low), high - low + 1, &per);
    KeyCode spare = 0;
    for (int k = high; map && k >= low && spare == 0; --k) {
      bool empty = true;
      for (int i = 0; i < per; ++i) empty = empty && map[(k - low) * per + i] == NoSymbol;
      if (empty) spare = static_cast<KeyCode>(k);
    }
    if (map) XFree(map);
    if (spare == 0) return;
    KeySym syms[2] = {0x01000000ul | c, 0x01000000ul | c};
    XChangeKeyboardMapping(dpy_, spare, 2, syms, 1);
    XSync(dpy_, False);
    XTestFakeKeyEvent(dpy_, spare, True, 0);
    XTestFakeKeyEvent(dpy_, spare, False, 0);
    XFlush(dpy_);
  }
  // Taps `sym` with `modifier` (XK_Shift_L, XK_Control_L) held.
  void chord(KeySym modifier, KeySym sym) {
    const KeyCode mod = XKeysymToKeycode(dpy_, modifier), code = XKeysymToKeycode(dpy_, sym);
    if (mod == 0 || code == 0) return;
    XTestFakeKeyEvent(dpy_, mod, True, 0);
    XTestFakeKeyEvent(dpy_, code, True, 0);
    XTestFakeKeyEvent(dpy_, code, False, 0);
    XTestFakeKeyEvent(dpy_, mod, False, 0);
    XFlush(dpy_);
  }
  // Presses a key (an X keysym such as XK_Return), holds it for `held` so that a frame sees it
  // down, and lets go.
  void key(KeySym sym, std::chrono::milliseconds held = std::chrono::milliseconds(100)) {
    const KeyCode code = XKeysymToKeycode(dpy_, sym);
    if (code == 0) return;
    XTestFakeKeyEvent(dpy_, code, True, 0);
    XFlush(dpy_);
    std::this_thread::sleep_for(held);
    XTestFakeKeyEvent(dpy_, code, False, 0);
    XFlush(dpy_);
  }

 private:
  Display* dpy_ = nullptr;
};

}  // namespace x11
