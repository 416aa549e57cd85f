#pragma once
// Child programs with a deadline, and a virtual X server of a test's own (Xvfb on a free
// display: -displayfd avoids racing other tests for a display number).
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace display {

using Clock = std::chrono::steady_clock;

// Starts argv[0] (looked up on PATH) with exactly `env`; standard input from `in_fd` (when not
// given, /dev/null) and, when given, `fd3` as the child's descriptor 3, `err_fd` as its
// standard error and `out_fd` as its standard output. -1 when it fails.
inline pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, int fd3 = -1,
                   int err_fd = -1, int in_fd = -1, int out_fd = -1) {
  std::vector<std::string> a = argv, e = env;
  std::vector<char*> av, ev;
  for (auto& s : a) av.push_back(s.data());
  av.push_back(nullptr);
  for (auto& s : e) ev.push_back(s.data());
  ev.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (in_fd >= 0)
    posix_spawn_file_actions_adddup2(&fa, in_fd, 0);
  else
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  if (out_fd >= 0) posix_spawn_file_actions_adddup2(&fa, out_fd, 1);
  if (fd3 >= 0) posix_spawn_file_actions_adddup2(&fa, fd3, 3);
  if (err_fd >= 0) posix_spawn_file_actions_adddup2(&fa, err_fd, 2);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, av[0], &fa, nullptr, av.data(), ev.data());
  posix_spawn_file_actions_destroy(&fa);
  return rc == 0 ? pid : -1;
}

// Waits for a child with a deadline; its exit status, or none when it had to be killed.
// A pid that is not (or no longer) this process's child is never signalled: once reaped, its
// number may belong to any other process by now, another test's X server say.
inline std::optional<int> wait_for(pid_t pid, std::chrono::seconds limit) {
  if (pid <= 0) return std::nullopt;
  const auto deadline = Clock::now() + limit;
  int status = 0;
  while (Clock::now() < deadline) {
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (r < 0 && errno == ECHILD) return std::nullopt;
    ::poll(nullptr, 0, 20);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  return std::nullopt;
}

// Runs a child with exactly `env` and collects its standard error, all within `limit`: its exit
// status and what it wrote, or none when it failed to start or had to be killed. The pipe is
// close-on-exec, so no other child started meanwhile (an X server) holds it open and keeps the
// reader waiting after this one has ended.
struct Finished {
  int status = 0;
  std::string err;
};
inline std::optional<Finished> run_capturing_stderr(const std::vector<std::string>& argv,
                                                    const std::vector<std::string>& env, std::chrono::seconds limit) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  const pid_t pid = spawn(argv, env, -1, fds[1]);
  ::close(fds[1]);
  if (pid <= 0) {
    ::close(fds[0]);
    return std::nullopt;
  }
  const auto deadline = Clock::now() + limit;
  Finished out;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    pollfd p{fds[0], POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(std::min<long long>(left, 200))) <= 0) continue;
    char buf[4096];
    const ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n <= 0) break;  // the end: the child closed its side
    out.err.append(buf, static_cast<size_t>(n));
  }
  ::close(fds[0]);
  const auto left = std::chrono::duration_cast<std::chrono::seconds>(deadline - Clock::now());
  const auto status = wait_for(pid, std::max(left, std::chrono::seconds(1)));
  if (!status) return std::nullopt;
  out.status = *status;
  return out;
}

// A virtual X server on a free display, stopped with the object. It never resets: by default
// an X server resets whenever its last client leaves, and a program connecting just then (while
// a test's probe has come and gone) is refused the display.
class VirtualDisplay {
 public:
  VirtualDisplay() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    pid_ = spawn({"Xvfb", "-displayfd", "3", "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-noreset"},
                 std::vector<std::string>(), fds[1]);
    ::close(fds[1]);
    std::string number;
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < deadline && number.find('\n') == std::string::npos) {
      pollfd p{fds[0], POLLIN, 0};
      if (::poll(&p, 1, 200) <= 0) continue;
      char buf[32];
      const ssize_t n = ::read(fds[0], buf, sizeof buf);
      if (n <= 0) break;
      number.append(buf, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    if (number.find('\n') != std::string::npos) display_ = ":" + number.substr(0, number.find('\n'));
  }
  ~VirtualDisplay() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      wait_for(pid_, std::chrono::seconds(10));
    }
  }
  const std::string& name() const { return display_; }
  // Whether the server still runs; when it has ended, how ("exited 1", "killed by signal 9").
  std::string state() {
    if (pid_ <= 0) return "not started";
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return "running";
    pid_ = -1;
    return WIFEXITED(status) ? "exited " + std::to_string(WEXITSTATUS(status))
                             : "killed by signal " + std::to_string(WTERMSIG(status));
  }

 private:
  pid_t pid_ = -1;
  std::string display_;
};


}  // namespace display
