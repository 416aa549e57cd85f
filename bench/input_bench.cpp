// Input to screen in the desktop program under Xvfb: a click that selects a box, a drag's
// release, and an arrow key that nudges the box, each from the input to the first picture of
// the screen that shows it (tests/window/input_latency.h). The arrow key's frame shows its own
// change, so it is the baseline: the click and the release should be within a frame of it.
// Medians of five rounds, in milliseconds.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "window/input_latency.h"

namespace {

namespace fs = std::filesystem;

void BM_InputToScreen_ClickReleaseBesideArrowKey(benchmark::State& state) {
  static display::VirtualDisplay screen;
  input_latency::Figures f;
  for (auto _ : state) {
    std::string t = (fs::temp_directory_path() / "tc-input-bench-XXXXXX").string();
    const fs::path home = ::mkdtemp(t.data());
    f = input_latency::measure(screen.name(), home, std::string(TARVO_BINARY_DIR) + "/tarvo-canvas", 5);
    std::error_code ec;
    fs::remove_all(home, ec);
    if (!f.error.empty()) {
      state.SkipWithError(f.error.c_str());
      return;
    }
    state.SetIterationTime(input_latency::median(f.click_ms) / 1000.0);
  }
  state.counters["click_ms"] = input_latency::median(f.click_ms);
  state.counters["release_ms"] = input_latency::median(f.release_ms);
  state.counters["arrow_key_ms"] = input_latency::median(f.arrow_ms);
}

}  // namespace

BENCHMARK(BM_InputToScreen_ClickReleaseBesideArrowKey)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
