#pragma once
// Runs the tarvo-server program as a child process for a test, reading what it prints.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace proc {

inline std::string server_path() { return std::string(TARVO_BINARY_DIR) + "/tarvo-server"; }

// What a child gets besides its arguments.
struct Io {
  std::optional<std::string> input;  // its standard input (a few KiB at most); none: the test's own
  bool merge_errors = false;         // standard error read along with standard output
  std::optional<std::string> program;  // none: tarvo-server
  std::vector<std::string> env;        // "NAME=value" entries added to the environment
};

class Process {
 public:
  explicit Process(const std::vector<std::string>& args, Io io = {}) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    int in[2] = {-1, -1};
    if (io.input) {
      if (::pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
      // Fits in the pipe's buffer, so it is written before the child runs.
      if (::write(in[1], io.input->data(), io.input->size()) != static_cast<ssize_t>(io.input->size()))
        throw std::runtime_error("write");
      ::close(in[1]);
    }
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
      ::dup2(fds[1], 1);
      if (io.merge_errors) ::dup2(fds[1], 2);
      if (io.input) ::dup2(in[0], 0);
      std::vector<char*> argv;
      std::string path = io.program.value_or(server_path());
      argv.push_back(path.data());
      std::vector<std::string> copy = args;
      for (std::string& a : copy) argv.push_back(a.data());
      argv.push_back(nullptr);
      std::vector<char*> envp;
      for (char** e = environ; *e; ++e) {
        const std::string_view entry(*e);
        bool replaced = false;
        for (const std::string& mine : io.env)
          replaced = replaced || entry.substr(0, entry.find('=') + 1) == mine.substr(0, mine.find('=') + 1);
        if (!replaced) envp.push_back(*e);
      }
      for (std::string& e : io.env) envp.push_back(e.data());
      envp.push_back(nullptr);
      ::execve(path.c_str(), argv.data(), envp.data());
      ::_exit(127);
    }
    ::close(fds[1]);
    if (io.input) ::close(in[0]);
    out_ = fds[0];
  }
  ~Process() {
    if (running()) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(out_);
  }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  // The next line printed, without its newline; none when the program ends or the time runs out.
  std::optional<std::string> line(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
      if (size_t nl = buffered_.find('\n'); nl != std::string::npos) {
        std::string l = buffered_.substr(0, nl);
        buffered_.erase(0, nl + 1);
        return l;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
      char buf[4096];
      ssize_t n = ::read(out_, buf, sizeof buf);
      if (n <= 0) return std::nullopt;
      buffered_.append(buf, static_cast<size_t>(n));
    }
  }

  // The port of the "listening on http://HOST:PORT" line the program prints first.
  int port() {
    std::optional<std::string> first = line();
    const std::string prefix = "listening on http://";
    if (!first || first->rfind(prefix, 0) != 0) throw std::runtime_error("no listening line: " + first.value_or("(none)"));
    return std::stoi(first->substr(first->rfind(':') + 1));
  }

  // Only while the child has not been reaped: after that its number may be another process's.
  void signal(int sig) {
    if (!done_) ::kill(pid_, sig);
  }

  // The exit status (or 128 + the signal that ended it); waits at most `limit`.
  std::optional<int> wait(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      pid_t r = ::waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        done_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      ::usleep(10'000);
    }
    return std::nullopt;
  }

  bool running() const { return !done_; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  bool done_ = false;
  std::string buffered_;
};

}  // namespace proc
