// New characters reaching the desktop program's window while it runs: 50 Chinese characters
// none of its faces carry arrive one by one as page names (as an agent adds pages), one every
// few frames, while the window draws the starter workspace under Xvfb. The window must keep its
// frames flowing while it learns them: the longest frame of the run is printed beside the
// median frame of the same run (goal: the longest within three median frames), with how many
// frames passed until the last character showed, beside the same run where the whole atlas is
// built again for each new character.
#include <benchmark/benchmark.h>
#include <imgui.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/run.h"
#include "app/support.h"
#include "platform/window.h"
#include "seed.h"
#include "support/display.h"
#include "support/window_harness.h"
#include "theme/theme.h"
#include "util/text.h"

namespace {

struct Run {
  double median_ms = 0.0, longest_ms = 0.0;
  int frames_until_shown = -1;
  std::string error;
};

// 50 characters of the CJK block from `first` on, none of which the interface has met before
// (each run of the process takes characters of its own).
std::vector<char32_t> new_characters(char32_t first) {
  std::vector<char32_t> out;
  for (char32_t c = first; out.size() < 50; c += 97) out.push_back(c);
  return out;
}

Run run(bool in_place) {
  Run r;
  std::unique_ptr<support::WindowHarness> harness;
  std::optional<support::Built> built;
  const std::vector<char32_t> chars = new_characters(in_place ? 0x5000 : 0x6400);
  constexpr int kWarm = 30, kEvery = 4;
  const int last_arrival = kWarm + kEvery * static_cast<int>(chars.size());
  int frame = 0;
  double last = 0.0;
  std::vector<double> times;
  platform::WindowHooks hooks;
  hooks.setup = [&](platform::Platform& p) {
    support::dark_window(p);
    harness = std::make_unique<support::WindowHarness>(p, true);
    seed::Starter s = seed::starter();
    built.emplace(support::screenshot_app(std::move(s.workspace), s.you, {}, harness.get()));
  };
  app::learn_fonts(hooks, in_place);
  hooks.frame = [&] {
    ++frame;
    const double now = harness->time();
    if (frame > kWarm) times.push_back((now - last) * 1000.0);
    last = now;
    const int k = frame - kWarm;
    if (k > 0 && k % kEvery == 0 && k / kEvery <= static_cast<int>(chars.size())) {
      std::string name = "Page ";
      util::utf8_append(name, chars[static_cast<size_t>(k / kEvery - 1)]);
      hub::Locked h = built->h();
      h->workspace.files.front().pages.push_back(model::Page::make(name, ""));
    }
    if (frame > last_arrival && r.frames_until_shown < 0) {
      ImFont* ui = theme::font(theme::FontId{theme::Family::Ui, theme::kSizes.body});
      if (ui && ui->FindGlyphNoFallback(static_cast<ImWchar>(chars.back())))
        r.frames_until_shown = frame - last_arrival;
    }
    if (frame > last_arrival + 600 || (r.frames_until_shown >= 0 && frame > last_arrival + 10)) harness->close();
    built->app->update();
  };
  platform::WindowOptions options;
  options.screenshot = true;
  const util::Status s = platform::run_window(options, hooks);
  built.reset();
  if (!s) r.error = s.error();
  if (times.empty()) {
    if (r.error.empty()) r.error = "no frames";
    return r;
  }
  std::vector<double> sorted = times;
  std::sort(sorted.begin(), sorted.end());
  r.median_ms = sorted[sorted.size() / 2];
  r.longest_ms = sorted.back();
  return r;
}

void measure(benchmark::State& state, bool in_place) {
  static display::VirtualDisplay screen;
  ::setenv("DISPLAY", screen.name().c_str(), 1);
  Run r;
  for (auto _ : state) {
    r = run(in_place);
    if (!r.error.empty()) {
      state.SkipWithError(r.error.c_str());
      return;
    }
    state.SetIterationTime(r.longest_ms / 1000.0);
  }
  state.counters["median_frame_ms"] = r.median_ms;
  state.counters["longest_frame_ms"] = r.longest_ms;
  state.counters["longest_x_median"] = r.median_ms > 0.0 ? r.longest_ms / r.median_ms : 0.0;
  state.counters["frames_until_shown"] = r.frames_until_shown;
}

void BM_NewCharactersArrive_LongestFrameBesideTheMedian(benchmark::State& state) { measure(state, true); }
// The peer: the same run with the whole atlas built again for each new character, as the window
// did before it grew its atlas in place.
void BM_NewCharactersArrive_WholeAtlasRebuilt(benchmark::State& state) { measure(state, false); }

}  // namespace

BENCHMARK(BM_NewCharactersArrive_LongestFrameBesideTheMedian)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NewCharactersArrive_WholeAtlasRebuilt)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
