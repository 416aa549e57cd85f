// Frames per second of the desktop program's screenshot renderer (Mesa under Xvfb): an empty
// page as the baseline, the starter workspace fitted, and a 10,000-node page fitted, at zoom 1
// and at zoom 4 (with the frame time in milliseconds beside each rate). Each
// figure is one run of `tarvo-canvas --screenshot` (120 frames back to back) reporting its
// own rate through TARVO_FRAME_STATS. The goal for the 10,000-node page is 60 frames/s.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "json/print.h"
#include "model/write.h"
#include "seed.h"
#include "support/display.h"

namespace {

namespace fs = std::filesystem;

model::Node node(std::string id, model::NodeKind kind, std::optional<std::string> parent, float x, float y, float w,
                 float h) {
  model::Node n;
  n.id = std::move(id);
  n.kind = kind;
  n.parent = std::move(parent);
  n.x = x;
  n.y = y;
  n.w = w;
  n.h = h;
  n.style.opacity = 1.0f;
  return n;
}

// The starter workspace with two more pages in its first file: "Empty" and "Big", an
// artboard of 100 cards of 100 nodes each (frames, rectangles, ellipses and texts).
const fs::path& workspace_file() {
  static const fs::path path = [] {
    seed::Starter s = seed::starter();
    model::File& file = s.workspace.files.front();
    model::Page empty = model::Page::make("Empty", "");
    model::Page big = model::Page::make("Big", "");
    file.pages.push_back(empty);
    file.pages.push_back(big);
    model::Node board = node("big", model::NodeKind::Artboard, std::nullopt, 0, 0, 2400, 2400);
    board.page = big.id;
    board.name = "10,000 nodes";
    board.style.fill = "#ffffff";
    file.nodes.push_back(board);
    size_t count = 1;
    for (int card = 0; card < 100; ++card) {
      const std::string cid = "card" + std::to_string(card);
      model::Node c = node(cid, model::NodeKind::Frame, "big", 20.0f + 236.0f * float(card % 10), 20.0f + 236.0f * float(card / 10), 220, 220);
      c.style.fill = "#f4f5f7";
      c.style.radius = 8;
      c.style.stroke = "#d0d4da";
      c.style.stroke_width = 1;
      file.nodes.push_back(c);
      ++count;
      for (int i = 0; count < 10000 && i < 99; ++i, ++count) {
        const float x = 6.0f + 21.0f * float(i % 10), y = 6.0f + 21.0f * float(i / 10);
        const std::string id = cid + "-" + std::to_string(i);
        switch (i % 3) {
          case 0: {
            model::Node r = node(id, model::NodeKind::Rect, cid, x, y, 18, 18);
            r.style.fill = "#4c8dff";
            file.nodes.push_back(r);
            break;
          }
          case 1: {
            model::Node e = node(id, model::NodeKind::Ellipse, cid, x, y, 18, 18);
            e.style.fill = "#e5484d";
            file.nodes.push_back(e);
            break;
          }
          default: {
            model::Node t = node(id, model::NodeKind::Text, cid, x, y, 18, 18);
            t.text = "Aa";
            t.style.font_size = 9;
            t.style.font_weight = 400;
            t.style.color = "#1c1e1d";
            file.nodes.push_back(t);
          }
        }
      }
    }
    const fs::path p = fs::temp_directory_path() / ("tc-window-bench-" + std::to_string(::getpid()) + ".json");
    std::ofstream(p) << json::print(model::write_workspace_value(s.workspace));
    return p;
  }();
  return path;
}

display::VirtualDisplay& screen() {
  static display::VirtualDisplay d;
  return d;
}

// Runs the renderer and reads the frame rate it reports; 0 when it failed.
double frames_per_second(const std::vector<std::string>& args) {
  const fs::path out = fs::temp_directory_path() / ("tc-window-bench-" + std::to_string(::getpid()) + ".png");
  std::vector<std::string> argv{std::string(TARVO_BENCH_CANVAS), "--screenshot", out.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  int fds[2];
  if (::pipe(fds) != 0) return 0.0;
  const pid_t pid = display::spawn(argv, {"DISPLAY=" + screen().name(), "HOME=/nonexistent", "TARVO_FRAME_STATS=1"},
                                   -1, fds[1]);
  ::close(fds[1]);
  std::string err;
  char buf[512];
  ssize_t n;
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0) err.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  const auto status = pid > 0 ? display::wait_for(pid, std::chrono::seconds(300)) : std::nullopt;
  fs::remove(out);
  double fps = 0.0;
  const auto at = err.find("frames per second: ");
  if (status == 0 && at != std::string::npos) fps = std::strtod(err.c_str() + at + 19, nullptr);
  return fps;
}

void run(benchmark::State& state, const std::vector<std::string>& args) {
  double fps = 0.0;
  for (auto _ : state) {
    fps = frames_per_second(args);
    state.SetIterationTime(fps > 0.0 ? 1.0 / fps : 0.0);
  }
  if (fps <= 0.0) state.SkipWithError("the renderer did not report its frame rate");
  state.counters["frames_per_s"] = fps;
  state.counters["frame_ms"] = fps > 0.0 ? 1000.0 / fps : 0.0;
}

void BM_EmptyPage_Baseline(benchmark::State& state) {
  run(state, {"--workspace", workspace_file().string(), "--page", "Empty", "--zoom", "1"});
}
void BM_StarterWorkspace(benchmark::State& state) { run(state, {"--workspace", workspace_file().string()}); }
void BM_TenThousandNodes_Zoom1(benchmark::State& state) {
  run(state, {"--workspace", workspace_file().string(), "--page", "Big", "--zoom", "1"});
}

void BM_TenThousandNodes_Fit(benchmark::State& state) {
  run(state, {"--workspace", workspace_file().string(), "--page", "Big"});
}
void BM_TenThousandNodes_Zoom4(benchmark::State& state) {
  run(state, {"--workspace", workspace_file().string(), "--page", "Big", "--zoom", "4"});
}

BENCHMARK(BM_EmptyPage_Baseline)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StarterWorkspace)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TenThousandNodes_Zoom1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TenThousandNodes_Fit)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TenThousandNodes_Zoom4)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
