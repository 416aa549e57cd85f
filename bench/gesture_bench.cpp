// The canvas's edit pipeline in a 10,000-node file (boards of cards laid out in columns): one
// frame of dragging an artboard of 100 nodes (the live move and its layout), the release that
// turns the drag into one operation and one undo step, and an arrow-key move through
// `submit_merging`. Each is reported per second beside the yardstick of the same run: the
// same node operation handed to the hub alone, without before-image or undo step. A drag
// keeps up with the screen while a frame stays well above 60 per second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "app/app.h"
#include "boards.h"
#include "canvas/gestures.h"
#include "hub/hub.h"
#include "ops/op.h"

namespace {

constexpr size_t kNodes = 10'000;
constexpr size_t kPerBoard = 100;

// Boards of 100 nodes side by side, so that a press on one board finds no other.
model::Workspace workspace() {
  model::Workspace ws = boards::empty_workspace();
  std::vector<model::Node>& nodes = ws.files[0].nodes;
  boards::add_boards(nodes, kNodes, kPerBoard);
  for (size_t i = 0; i < nodes.size(); i += kPerBoard) nodes[i].x = static_cast<float>(i / kPerBoard) * 1600.0f;
  return ws;
}

// The board in the middle of the file, the one every benchmark moves.
const std::string kBoard = "n" + std::to_string((kNodes / kPerBoard / 2) * kPerBoard);

struct Editor {
  hub::Hub hub{workspace(), std::string("U1"), 0, "http://127.0.0.1:0"};
  app::App app;
  app::Rect area{0.0f, 0.0f, 1000.0f, 800.0f};
  Editor() {
    app.me = "U1";
    app.page = "P1";
    app.zoom = 1.0f;
    app.pan = {0.0f, 0.0f};
    hub.open_file = "F1";
    hub.selection = {kBoard};
  }
  float board_x() { return hub.workspace.file("F1")->node(kBoard)->x; }
};

// One drag frame: the pointer one page unit further than in the last frame.
void BM_DragFrame(benchmark::State& state) {
  Editor e;
  e.app.snapshot(e.hub, "F1");
  e.app.drag = app::Drag{app::Drag::Move{{{kBoard, e.board_x(), 0.0f}}, app::Point{0.0f, 0.0f}}};
  canvas::Pointer in;
  in.dragging = true;
  float x = 0.0f;
  for (auto _ : state) {
    x += 1.0f;
    in.pos = ImVec2(x, 10.0f);
    canvas::drag_update(e.app, e.hub, e.area, in);
  }
  benchmark::DoNotOptimize(e.board_x());
}
BENCHMARK(BM_DragFrame);

// The release of a drag of the board: one upsert_nodes and one undo step against the
// before-image taken when the drag began.
void BM_DragRelease(benchmark::State& state) {
  Editor e;
  float x = e.board_x();
  for (auto _ : state) {
    state.PauseTiming();
    e.app.snapshot(e.hub, "F1");
    model::Node n = *e.hub.workspace.file("F1")->node(kBoard);
    n.x = (x += 7.0f);
    e.hub.workspace.file_mut("F1")->put_node(std::move(n));
    state.ResumeTiming();
    e.app.commit_nodes(e.hub, "F1", {kBoard});
  }
  if (e.app.history.undo.empty()) state.SkipWithError("no undo step");
}
BENCHMARK(BM_DragRelease);

// An arrow-key move of the board through submit_merging (steps of one key merge).
void BM_Nudge(benchmark::State& state) {
  Editor e;
  for (auto _ : state) e.app.nudge(e.hub, false, {false, true, false, false});
  if (e.app.history.undo.empty()) state.SkipWithError("no undo step");
}
BENCHMARK(BM_Nudge);

// The yardstick: the same move as one operation handed to the hub alone.
void BM_HubAlone(benchmark::State& state) {
  Editor e;
  float x = e.board_x();
  for (auto _ : state) {
    model::Node n = *e.hub.workspace.file("F1")->node(kBoard);
    n.x = (x += 1.0f);
    if (!e.hub.submit(model::Actor{model::Actor::Member{"U1"}}, ops::UpsertNodes{"F1", {std::move(n)}}))
      state.SkipWithError("refused");
  }
}
BENCHMARK(BM_HubAlone);

class Rates : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.iterations > 0 && r.real_accumulated_time > 0)
        per_second[r.benchmark_name()] = static_cast<double>(r.iterations) / r.real_accumulated_time;
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> per_second;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Rates rates;
  benchmark::RunSpecifiedBenchmarks(&rates);
  const double base = rates.per_second["BM_HubAlone"];
  std::printf("\n%zu-node file, an artboard of %zu nodes moved (per second; goal: a drag frame ≥ 60)\n", kNodes,
              kPerBoard);
  std::printf("%-34s %12s %16s %8s\n", "", "per second", "hub alone", "ratio");
  for (const auto& [label, name] : std::vector<std::pair<std::string, std::string>>{
           {"drag frame (live move + layout)", "BM_DragFrame"},
           {"release (operation + undo step)", "BM_DragRelease"},
           {"arrow key (submit_merging)", "BM_Nudge"}}) {
    const double ours = rates.per_second[name];
    std::printf("%-34s %12.0f %16.0f %7.2fx\n", label.c_str(), ours, base, base > 0 ? ours / base : 0.0);
  }
  benchmark::Shutdown();
  return 0;
}
