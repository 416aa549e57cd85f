// How soon the desktop program is gone once its window is closed, beside the same program at
// rest killed outright (SIGKILL): the kill is the floor, the kernel taking back the process's
// threads and memory, so the close's figure over it is what the program itself adds. Each run
// starts the program on a virtual X display, waits until it is at rest (no CPU time spent for
// a quarter of a second), then closes it (or kills it) and times until it is reaped and the
// hub's port is free. Medians of five runs each, alternating. The goal is under 200 ms.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/display.h"
#include "support/ports.h"
#include "window/x11.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

display::VirtualDisplay& screen() {
  static display::VirtualDisplay d;
  return d;
}

using ports::free_port;
using ports::port_free;

// The CPU time a process has spent so far, in clock ticks; none once it is gone.
std::optional<long long> cpu_ticks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t close_paren = all.rfind(')');
  if (close_paren == std::string::npos) return std::nullopt;
  std::istringstream rest(all.substr(close_paren + 2));
  std::string field;
  long long utime = 0, stime = 0;
  // Fields after the name: state is the 3rd field of the line, utime the 14th, stime the 15th.
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stoll(field);
    if (i == 15) stime = std::stoll(field);
  }
  return utime + stime;
}

template <class Check>
bool eventually(Check check, std::chrono::milliseconds limit, std::chrono::milliseconds every) {
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    if (check()) return true;
    std::this_thread::sleep_for(every);
  }
  return check();
}

// One start of the program, ended by closing its window or by SIGKILL: the milliseconds from
// then until it was reaped with its port free, or a negative figure when a step failed.
double once(bool close_window) {
  const std::string name = screen().name();
  std::string t = (fs::temp_directory_path() / "tc-close-bench-XXXXXX").string();
  const fs::path home = ::mkdtemp(t.data());
  const uint16_t port = free_port();
  const pid_t pid = display::spawn({std::string(TARVO_BENCH_CANVAS)},
                                   {"DISPLAY=" + name, "HOME=" + home.string(),
                                    "XDG_CONFIG_HOME=" + (home / "config").string(), "PATH=/usr/bin:/bin",
                                    "TARVO_HUB_PORT=" + std::to_string(port)});
  double took = -1.0;
  x11::Session x(name);
  Window win = 0;
  const bool up = pid > 0 && x.ok() &&
                  eventually([&] { return (win = x.find("Tarvo Canvas")) != 0 && !port_free(port); },
                             std::chrono::seconds(60), std::chrono::milliseconds(10));
  // At rest: a quarter of a second without a tick of CPU time (the first frames bake fonts).
  std::optional<long long> last = up ? cpu_ticks(pid) : std::nullopt;
  const bool rest = up && eventually(
                              [&] {
                                std::this_thread::sleep_for(std::chrono::milliseconds(250));
                                const std::optional<long long> now = cpu_ticks(pid);
                                const bool same = now && last && *now == *last;
                                last = now;
                                return same;
                              },
                              std::chrono::seconds(60), std::chrono::milliseconds(0));
  if (rest) {
    const auto at = Clock::now();
    if (close_window)
      x.close(win);
    else
      ::kill(pid, SIGKILL);
    int status = 0;
    const bool gone = eventually([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, std::chrono::seconds(10),
                                 std::chrono::milliseconds(1)) &&
                      eventually([&] { return port_free(port); }, std::chrono::seconds(10), std::chrono::milliseconds(1));
    if (gone) took = std::chrono::duration<double, std::milli>(Clock::now() - at).count();
  } else {
    std::fprintf(stderr, "the program did not come to rest\n");
  }
  if (pid > 0 && took < 0.0) (void)display::wait_for(pid, std::chrono::seconds(0));
  std::error_code ec;
  fs::remove_all(home, ec);
  return took;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void BM_CloseTheWindow_BesideAKill(benchmark::State& state) {
  std::vector<double> closes, kills;
  for (auto _ : state) {
    for (int i = 0; i < 5; ++i) {
      closes.push_back(once(true));
      kills.push_back(once(false));
    }
    if (std::count_if(closes.begin(), closes.end(), [](double d) { return d < 0.0; }) ||
        std::count_if(kills.begin(), kills.end(), [](double d) { return d < 0.0; })) {
      state.SkipWithError("a start, rest or end of the program failed");
      return;
    }
    state.SetIterationTime(median(closes) / 1000.0);
  }
  state.counters["close_ms"] = median(closes);
  state.counters["kill_ms"] = median(kills);
  state.counters["x_kill"] = median(kills) > 0.0 ? median(closes) / median(kills) : 0.0;
  state.counters["close_max_ms"] = *std::max_element(closes.begin(), closes.end());
}

}  // namespace

BENCHMARK(BM_CloseTheWindow_BesideAKill)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
