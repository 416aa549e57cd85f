// Times the team server's start on one data file beside a RapidJSON DOM load of the same
// file, in one run on one machine, for scripts/bench-mcp. RapidJSON is the peer only: the
// product reads its files with its own JSON module.
//
// Usage: startup_probe SERVER DATA_FILE ROUNDS
// Prints the median of each (milliseconds) and their ratio, and the server's resident memory
// once it listens (VmRSS) beside the data file's size, and what it comes to a node.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "../whole_file.h"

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

// Reading the file and building RapidJSON's document of it; false when it does not parse.
// `nodes`: how many nodes its files hold.
bool rapidjson_load(const char* path, size_t& nodes) {
  const std::string text = read_whole_file(path);
  rapidjson::Document doc;
  doc.Parse(text.data(), text.size());
  if (doc.HasParseError() || !doc.IsObject()) return false;
  nodes = 0;
  const auto files = doc.FindMember("files");
  if (files != doc.MemberEnd() && files->value.IsArray())
    for (const auto& f : files->value.GetArray()) {
      const auto n = f.IsObject() ? f.FindMember("nodes") : f.MemberEnd();
      if (f.IsObject() && n != f.MemberEnd() && n->value.IsArray()) nodes += n->value.Size();
    }
  return true;
}

// The resident memory of process `pid` in bytes (VmRSS), or 0.
double resident(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) * 1024;
  return 0;
}

// From starting the server to its "listening on" line; negative when it printed none.
// `rss`: the server's resident memory then.
double server_start(const char* server, const char* data, double& rss) {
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
    rss = resident(pid);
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
  std::vector<double> server_ms, peer_ms, rss;
  size_t nodes = 0;
  for (int i = 0; i < rounds; ++i) {
    rss.push_back(0);
    const double s = server_start(argv[1], argv[2], rss.back());
    if (s < 0) {
      std::fprintf(stderr, "startup_probe: the server did not start on %s\n", argv[2]);
      return 1;
    }
    server_ms.push_back(s);
    const Clock::time_point start = Clock::now();
    if (!rapidjson_load(argv[2], nodes)) {
      std::fprintf(stderr, "startup_probe: RapidJSON could not read %s\n", argv[2]);
      return 1;
    }
    peer_ms.push_back(ms_since(start));
  }
  const double server = median(server_ms), peer = median(peer_ms);
  std::printf("   tarvo-server start to \"listening on\": %.0f ms (median of %d)\n", server, rounds);
  std::printf("   RapidJSON DOM load of the same file (the peer): %.0f ms\n", peer);
  std::printf("   ratio: %.2fx (target at most 1.0x)\n", server / peer);
  struct stat st {};
  const double bytes = stat(argv[2], &st) == 0 ? static_cast<double>(st.st_size) : 0;
  const double held = median(rss);
  std::printf("   resident memory once listening (VmRSS): %.1f MB beside the data file's %.1f MB: %.2fx"
              " (target at most 1.5x); %.0f bytes a node of %zu\n",
              held / 1e6, bytes / 1e6, bytes > 0 ? held / bytes : 0, nodes ? held / static_cast<double>(nodes) : 0,
              nodes);
  return 0;
}
