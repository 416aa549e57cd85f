// Frames per second of the desktop program's screenshot renderer (Mesa under Xvfb): an empty
// page as the baseline, the starter workspace fitted, and a 10,000-node page fitted, at zoom 1
// and at zoom 4 (with the frame time in milliseconds beside each rate, and each page's rate as
// a multiple of the empty page's, x_empty_page); and the dashboard
// with 2,000 files beside the dashboard of a team space without files. Each
// figure is one run of `tarvo-canvas --screenshot` (120 frames back to back) reporting its
// own rate through TARVO_FRAME_STATS, with where a frame's time went: building the draw lists,
// handing them to GL, and the swap that waits for the rasteriser. The goal for the
// 10,000-node page is 60 frames/s.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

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
// The file is removed when the benchmark ends.
struct TempFile {
  fs::path path;
  ~TempFile() {
    std::error_code ec;
    fs::remove(path, ec);
  }
};

const fs::path& workspace_file() {
  static const TempFile file{[] {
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
  }()};
  return file.path;
}

// A team space whose one project holds `files` files, each with an artboard of a dozen
// layers on its first page, for the dashboard. The file is removed when the benchmark ends.
fs::path dashboard_file(size_t files) {
  model::Workspace ws;
  ws.users = {{"u1", "Dana Designer", "dana@example.com", "#e5484d", ""}};
  ws.teams = {{"t1", "Studio", {{"u1", model::Role::Owner}}}};
  ws.projects = {{"p1", "t1", "Website", false, "u1", {}}};
  for (size_t i = 0; i < files; ++i) {
    model::File f;
    f.id = "file" + std::to_string(i);
    f.project_id = "p1";
    f.name = "Screen " + std::to_string(i);
    f.created_by = "u1";
    f.updated = 1'700'000'000 + static_cast<int64_t>(i);
    model::Page page = model::Page::make("Page 1", "");
    f.pages = {page};
    model::Node board = node(f.id + "-a", model::NodeKind::Artboard, std::nullopt, 0, 0, 1440, 900);
    board.page = page.id;
    board.name = "Desktop";
    board.style.fill = "#ffffff";
    f.nodes.push_back(board);
    for (int k = 0; k < 12; ++k) {
      model::Node r = node(f.id + "-" + std::to_string(k), k % 3 == 2 ? model::NodeKind::Text : model::NodeKind::Rect,
                           board.id, 40.0f + 110.0f * float(k % 4), 40.0f + 260.0f * float(k / 4), 100, 200);
      if (r.kind == model::NodeKind::Text) {
        r.text = "Headline";
        r.style.font_size = 24;
        r.style.color = "#1c1e1d";
      } else {
        r.style.fill = k % 2 ? "#4c8dff" : "#e9eae9";
      }
      f.nodes.push_back(r);
    }
    ws.files.push_back(std::move(f));
  }
  const fs::path p =
      fs::temp_directory_path() / ("tc-dash-bench-" + std::to_string(::getpid()) + "-" + std::to_string(files) + ".json");
  std::ofstream(p) << json::print(model::write_workspace_value(ws));
  return p;
}

display::VirtualDisplay& screen() {
  static display::VirtualDisplay d;
  return d;
}

// What one run of the renderer reported; frames_per_s is 0 when it failed.
struct Figures {
  double frames_per_s = 0.0;
  double build_ms = 0.0, submit_ms = 0.0, swap_ms = 0.0;
  double vertices = 0.0;
};

double number_after(const std::string& text, const std::string& label) {
  const auto at = text.find(label);
  return at == std::string::npos ? 0.0 : std::strtod(text.c_str() + at + label.size(), nullptr);
}

// Runs the renderer and reads the figures it reports.
Figures measure(const std::vector<std::string>& args) {
  // The display is started before the renderer, never while its output pipe is open.
  const std::string name = screen().name();
  const fs::path out = fs::temp_directory_path() / ("tc-window-bench-" + std::to_string(::getpid()) + ".png");
  std::vector<std::string> argv{std::string(TARVO_BENCH_CANVAS), "--screenshot", out.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  const auto run = display::run_capturing_stderr(
      argv, {"DISPLAY=" + name, "HOME=/nonexistent", "TARVO_FRAME_STATS=1"}, std::chrono::seconds(300));
  fs::remove(out);
  Figures f;
  if (!run || run->status != 0) {
    std::fprintf(stderr, "renderer failed (%s): %s\n", run ? "exit" : "no exit", run ? run->err.c_str() : "");
    return f;
  }
  f.frames_per_s = number_after(run->err, "frames per second: ");
  f.build_ms = number_after(run->err, "build ");
  f.submit_ms = number_after(run->err, "submit ");
  f.swap_ms = number_after(run->err, "swap ");
  f.vertices = number_after(run->err, "per frame: ");
  return f;
}

// The empty page's rate in this run: the other pages' rates are given beside it as a ratio.
double empty_page_rate = 0.0;

// What a run is to the empty page's rate: that rate itself, compared with it, or neither.
enum class Beside { EmptyPage, Compared, None };

void report(benchmark::State& state, const Figures& f, Beside beside) {
  if (f.frames_per_s <= 0.0) state.SkipWithError("the renderer did not report its frame rate");
  state.counters["frames_per_s"] = f.frames_per_s;
  state.counters["frame_ms"] = f.frames_per_s > 0.0 ? 1000.0 / f.frames_per_s : 0.0;
  state.counters["build_ms"] = f.build_ms;
  state.counters["submit_ms"] = f.submit_ms;
  state.counters["swap_ms"] = f.swap_ms;
  state.counters["vertices"] = f.vertices;
  if (beside == Beside::EmptyPage)
    empty_page_rate = f.frames_per_s;
  else if (beside == Beside::Compared && empty_page_rate > 0.0 && f.frames_per_s > 0.0)
    state.counters["x_empty_page"] = f.frames_per_s / empty_page_rate;
}

void run(benchmark::State& state, const std::vector<std::string>& args, Beside beside = Beside::Compared) {
  Figures f;
  for (auto _ : state) {
    f = measure(args);
    state.SetIterationTime(f.frames_per_s > 0.0 ? 1.0 / f.frames_per_s : 0.0);
  }
  report(state, f, beside);
}

// The run of median rate among `runs`.
Figures median(std::vector<Figures> runs) {
  std::sort(runs.begin(), runs.end(), [](const Figures& a, const Figures& b) { return a.frames_per_s < b.frames_per_s; });
  return runs[runs.size() / 2];
}

void BM_EmptyPage_Baseline(benchmark::State& state) {
  run(state, {"--workspace", workspace_file().string(), "--page", "Empty", "--zoom", "1"}, Beside::EmptyPage);
}
void BM_StarterWorkspace(benchmark::State& state) { run(state, {"--workspace", workspace_file().string()}); }
void BM_TenThousandNodes_Zoom1(benchmark::State& state) {
  run(state, {"--workspace", workspace_file().string(), "--page", "Big", "--zoom", "1"});
}

// The goal: at least 0.6 times the empty page's rate. On a shared machine one run of each
// drifts with the load, so the two pages take turns five times and each gives its median
// run; the ratio is that of the medians.
void BM_TenThousandNodes_Fit(benchmark::State& state) {
  const std::vector<std::string> empty{"--workspace", workspace_file().string(), "--page", "Empty", "--zoom", "1"};
  const std::vector<std::string> big{"--workspace", workspace_file().string(), "--page", "Big"};
  Figures f, e;
  for (auto _ : state) {
    std::vector<Figures> empties, bigs;
    for (int i = 0; i < 5; ++i) {
      empties.push_back(measure(empty));
      bigs.push_back(measure(big));
    }
    e = median(empties);
    f = median(bigs);
    state.SetIterationTime(f.frames_per_s > 0.0 ? 1.0 / f.frames_per_s : 0.0);
  }
  report(state, f, Beside::None);
  state.counters["empty_page_frames_per_s"] = e.frames_per_s;
  if (e.frames_per_s > 0.0 && f.frames_per_s > 0.0) {
    state.counters["x_empty_page"] = f.frames_per_s / e.frames_per_s;
    std::printf("10,000 nodes at fit: %.1f frames/s, the empty page %.1f frames/s (medians of 5 runs taking turns): "
                "%.2fx the empty page (goal 0.6x)\n",
                f.frames_per_s, e.frames_per_s, f.frames_per_s / e.frames_per_s);
  }
}
void BM_TenThousandNodes_Zoom4(benchmark::State& state) {
  run(state, {"--workspace", workspace_file().string(), "--page", "Big", "--zoom", "4"});
}

// The dashboard: a team space without files (the baseline), and one with 2,000 files.
void BM_Dashboard_Empty_Baseline(benchmark::State& state) {
  static const TempFile file{dashboard_file(0)};
  run(state, {"--workspace", file.path.string(), "--home", "--light"}, Beside::None);
}
void BM_Dashboard_2000Files(benchmark::State& state) {
  static const TempFile file{dashboard_file(2000)};
  run(state, {"--workspace", file.path.string(), "--home", "--light"}, Beside::None);
}

BENCHMARK(BM_EmptyPage_Baseline)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StarterWorkspace)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TenThousandNodes_Zoom1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TenThousandNodes_Fit)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TenThousandNodes_Zoom4)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK(BM_Dashboard_Empty_Baseline)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dashboard_2000Files)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
