// `make run` on a fresh data folder, as a newcomer meets it: scripts/run-app starts a team
// server, shows its first password on the terminal at once, keeps the server's log filling and
// opens the app, all on a virtual X display.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "support/display.h"

// Last: its macros (None, Bool, …) would break the headers above.
#include <X11/Xlib.h>

namespace {

namespace fs = std::filesystem;
using display::Clock;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Whether a top-level window of that title is on the display.
bool window_named(const std::string& display_name, const std::string& title) {
  Display* dpy = XOpenDisplay(display_name.c_str());
  if (!dpy) return false;
  bool found = false;
  Window root = 0, parent = 0, *children = nullptr;
  unsigned n = 0;
  if (XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &n)) {
    for (unsigned i = 0; i < n && !found; ++i) {
      char* name = nullptr;
      if (XFetchName(dpy, children[i], &name) && name) {
        found = title == name;
        XFree(name);
      }
    }
    if (children) XFree(children);
  }
  XCloseDisplay(dpy);
  return found;
}

// The lines a child writes into a pipe, read as they come.
class Lines {
 public:
  explicit Lines(int fd) : fd_(fd) {}
  ~Lines() { ::close(fd_); }
  // The first line (from here on) that starts with `prefix`, waiting at most until `deadline`.
  std::optional<std::string> find(const std::string& prefix, Clock::time_point deadline) {
    while (true) {
      for (size_t nl; (nl = buffered_.find('\n')) != std::string::npos;) {
        std::string line = buffered_.substr(0, nl);
        buffered_.erase(0, nl + 1);
        seen_ += line + "\n";
        if (line.starts_with(prefix)) return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return std::nullopt;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left)) <= 0) return std::nullopt;
      char buf[4096];
      const ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n <= 0) return std::nullopt;
      buffered_.append(buf, static_cast<size_t>(n));
    }
  }
  const std::string& seen() const { return seen_; }

 private:
  int fd_;
  std::string buffered_, seen_;
};

TEST(RunApp, AFreshStartShowsThePasswordWhileTheAppIsOpen) {
  display::VirtualDisplay display;
  ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
  std::string t = (fs::temp_directory_path() / "tc-run-app-XXXXXX").string();
  const fs::path home = ::mkdtemp(t.data());
  const fs::path data = home / "data";

  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  // The team server on a free port and the app's hub on another: nothing of this test takes
  // the ports a person's own `make run` uses.
  const std::vector<std::string> env{"DISPLAY=" + display.name(), "HOME=" + home.string(),
                                     "XDG_CONFIG_HOME=" + (home / "config").string(), "PATH=/usr/bin:/bin",
                                     "ASAN_OPTIONS=detect_leaks=0", "TARVO_HUB_PORT=0"};
  const pid_t script = display::spawn({std::string(TARVO_SOURCE_DIR) + "/scripts/run-app", TARVO_BINARY_DIR,
                                       "127.0.0.1:0", data.string()},
                                      env, -1, fds[1], -1, fds[1]);
  ::close(fds[1]);
  ASSERT_GT(script, 0);
  Lines out(fds[0]);

  const auto deadline = Clock::now() + std::chrono::seconds(60);
  const std::optional<std::string> password = out.find("make run: sign in as ", deadline);
  ASSERT_TRUE(password) << "no password line; the script wrote:\n" << out.seen();
  EXPECT_TRUE(password->ends_with(" (shown only now)")) << *password;
  const std::optional<std::string> started = out.find("make run: started a team server at http://127.0.0.1:", deadline);
  ASSERT_TRUE(started) << out.seen();
  EXPECT_EQ(started->find("127.0.0.1:0 "), std::string::npos) << "the address the server chose: " << *started;

  // The app opens with the server still running; the password was on the terminal before.
  bool open = false;
  while (!open && Clock::now() < deadline) {
    open = window_named(display.name(), "Tarvo Canvas");
    if (!open) ::poll(nullptr, 0, 50);
  }
  int status = 0;
  const pid_t ended = ::waitpid(script, &status, WNOHANG);
  if (!open || ended != 0) out.find("\x01", Clock::now() + std::chrono::seconds(5));  // the rest, to show
  EXPECT_TRUE(open) << "no app window (the X server " << display.state() << "); the script wrote:\n" << out.seen();
  ASSERT_EQ(ended, 0) << "run-app ended; it wrote:\n" << out.seen();

  // The log fills while the server runs, and never holds the password.
  const std::string log = slurp(data / "server.log");
  EXPECT_NE(log.find("listening on http://127.0.0.1:"), std::string::npos) << log;
  EXPECT_NE(log.find("does not exist yet; starting with the sample workspace"), std::string::npos) << log;
  const size_t from = password->find(" with the password ") + 19;
  const std::string secret = password->substr(from, password->find(" (shown only now)") - from);
  ASSERT_GE(secret.size(), 12u) << *password;
  EXPECT_EQ(log.find(secret), std::string::npos) << log;

  // Stopping the script closes the app and stops the server, which lets go of its data file.
  ::kill(script, SIGTERM);
  EXPECT_EQ(display::wait_for(script, std::chrono::seconds(60)), 143);
  const int lock = ::open((data / "workspace.json.lock").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(lock, 0);
  EXPECT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0) << "the team server still runs";
  ::close(lock);
  EXPECT_TRUE(fs::exists(data / "workspace.json"));
  fs::remove_all(home);
}

}  // namespace
