// Times the team server's start on one data file beside a RapidJSON DOM load of the same
// file, in one run on one machine, for scripts/bench-mcp. RapidJSON is the peer only: the
// product reads its files with its own JSON module.
//
// Usage: startup_probe SERVER DATA_FILE ROUNDS
// Prints the median of each (milliseconds) and their ratio.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <rapidjson/document.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The whole file, read as any program would before parsing it.
std::string read_all(const char* path) {
  std::string out;
  const int fd = open(path, O_RDONLY);
  if (fd < 0) return out;
  struct stat st {};
  if (fstat(fd, &st) == 0) out.resize(static_cast<size_t>(st.st_size));
  size_t at = 0;
  while (at < out.size()) {
    const ssize_t n = read(fd, out.data() + at, out.size() - at);
    if (n <= 0) break;
    at += static_cast<size_t>(n);
  }
  out.resize(at);
  close(fd);
  return out;
}

// Reading the file and building RapidJSON's document of it; false when it does not parse.
bool rapidjson_load(const char* path, size_t& values) {
  const std::string text = read_all(path);
  rapidjson::Document doc;
  doc.Parse(text.data(), text.size());
  if (doc.HasParseError() || !doc.IsObject()) return false;
  values = doc.MemberCount();
  return true;
}

// From starting the server to its "listening on" line; negative when it printed none.
double server_start(const char* server, const char* data) {
  int out[2];
  if (pipe(out) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> args{server, "--data", data, "--listen", "127.0.0.1:0", "--workers", "8"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const Clock::time_point start = Clock::now();
  const int spawned = posix_spawn(&pid, server, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  double took = -1;
  if (spawned == 0) {
    std::string seen;
    char buf[256];
    while (seen.find('\n') == std::string::npos) {
      const ssize_t n = read(out[0], buf, sizeof buf);
      if (n <= 0) break;
      seen.append(buf, static_cast<size_t>(n));
    }
    if (seen.rfind("listening on ", 0) == 0) took = ms_since(start);
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
  }
  close(out[0]);
  return took;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: startup_probe SERVER DATA_FILE ROUNDS\n");
    return 2;
  }
  const int rounds = std::max(1, std::atoi(argv[3]));
  std::vector<double> server_ms, peer_ms;
  for (int i = 0; i < rounds; ++i) {
    const double s = server_start(argv[1], argv[2]);
    if (s < 0) {
      std::fprintf(stderr, "startup_probe: the server did not start on %s\n", argv[2]);
      return 1;
    }
    server_ms.push_back(s);
    size_t values = 0;
    const Clock::time_point start = Clock::now();
    if (!rapidjson_load(argv[2], values)) {
      std::fprintf(stderr, "startup_probe: RapidJSON could not read %s\n", argv[2]);
      return 1;
    }
    peer_ms.push_back(ms_since(start));
  }
  const double server = median(server_ms), peer = median(peer_ms);
  std::printf("   tarvo-server start to \"listening on\": %.0f ms (median of %d)\n", server, rounds);
  std::printf("   RapidJSON DOM load of the same file (the peer): %.0f ms\n", peer);
  std::printf("   ratio: %.2fx (target at most 1.0x)\n", server / peer);
  return 0;
}
