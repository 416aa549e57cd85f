#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/platform.h"
#include "util/text.h"

extern char** environ;

namespace platform {
namespace {

struct Spawned {
  pid_t pid = -1;
  int out = -1;  // the child's standard output, or -1
};

// Starts `program` (looked up on PATH) without a shell; standard input and error go to
// /dev/null, standard output to a pipe when `capture` is set.
std::optional<Spawned> spawn(const std::string& program, const std::vector<std::string>& args, bool capture) {
  int fds[2] = {-1, -1};
  if (capture && ::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  if (capture)
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  else
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> owned;
  owned.push_back(program);
  owned.insert(owned.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : owned) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, program.c_str(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (capture) ::close(fds[1]);
  if (rc != 0) {
    if (capture) ::close(fds[0]);
    errno = rc;
    return std::nullopt;
  }
  return Spawned{pid, capture ? fds[0] : -1};
}

int wait_exit(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

std::optional<std::string> run_output(const std::string& program, const std::vector<std::string>& args) {
  auto child = spawn(program, args, true);
  if (!child) return std::nullopt;
  std::string out;
  char buf[4096];
  while (true) {
    ssize_t n = ::read(child->out, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(child->out);
  if (wait_exit(child->pid) != 0) return std::nullopt;
  return out;
}

util::Status open_with_system(std::string_view url) {
  const bool allowed = url.starts_with("http://") || url.starts_with("https://") || url.starts_with("mailto:");
  if (!allowed) return util::err("Only web and mail addresses can be opened");
  auto child = spawn("xdg-open", {std::string(url)}, false);
  if (!child) return util::err(std::string("Can't open the browser: ") + std::strerror(errno));
  // xdg-open hands the address on and ends; reap it without holding up the window.
  std::thread([pid = child->pid] { wait_exit(pid); }).detach();
  return {};
}

std::optional<bool> freedesktop_dark() {
  auto out = run_output("gsettings", {"get", "org.gnome.desktop.interface", "color-scheme"});
  if (!out) return std::nullopt;
  std::string_view v = util::trim(*out);
  if (v == "'prefer-dark'") return true;
  if (v == "'prefer-light'") return false;
  return std::nullopt;
}

}  // namespace platform
