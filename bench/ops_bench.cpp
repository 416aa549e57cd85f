// The editor's cost per edit: node operations applied with the bookkeeping to generated files of
// boards (columns) of cards (hugging columns of a title, a wrapped body and a rectangle). Each
// figure is measured twice in the same run: with the file's index, where an edit repairs and
// lays out only what it touched (/1), and with full passes over the whole file after every
// edit (/0), as every edit did before. Reports operations per second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <map>
#include <string>

#include "boards.h"
#include "model/records.h"
#include "ops/op.h"

namespace {

using boards::add_boards;
using boards::empty_workspace;
using boards::make;

const model::Actor& actor() {
  static const model::Actor a = model::Actor::member("U1");
  return a;
}

bool apply(benchmark::State& state, model::Workspace& ws, ops::Op op) {
  if (auto s = ws.apply_tracked(actor(), std::move(op)); !s) {
    state.SkipWithError(s.error().c_str());
    return false;
  }
  return true;
}

// Edits that change nothing, until the file's index is built and its layout settled, as in a
// hub that has been running for a while.
void warm_up(model::Workspace& ws) {
  for (int k = 0; k < 3; ++k) {
    if (!ws.apply_tracked(actor(), ops::UpsertNodes{"F1", {}})) std::abort();
  }
}

model::Workspace edited(std::vector<model::Node> nodes, bool incremental) {
  model::Workspace ws = empty_workspace();
  ws.files[0].nodes = std::move(nodes);
  ws.files[0].index.incremental = incremental;
  warm_up(ws);
  return ws;
}

// The time this thread has run: a shared machine that lets other work in between does not
// count, as in the benchmark's own CPU figure.
double thread_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void per_second(benchmark::State& state) {
  state.counters["ops_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// One node's position, a different node each time, as an edit moves across the design.
// Arguments: nodes in the file, with the index or not. Larger files also report their cost per
// edit as a multiple of the 1,000-node file's in the same run (`times_1k`), the figure that
// should stay small.
void UpsertOneNodePosition(benchmark::State& state) {
  static std::map<int64_t, double> per_edit_in_1k;  // by the index argument
  const size_t count = static_cast<size_t>(state.range(0));
  std::vector<model::Node> nodes;
  add_boards(nodes, count, 400);
  model::Workspace ws = edited(std::move(nodes), state.range(1) != 0);
  size_t i = 0;
  const double start = thread_seconds();
  for (auto _ : state) {
    model::Node n = ws.files[0].nodes[(i * 7919) % count];
    n.x += 1.0f;
    n.y += 1.0f;
    ++i;
    if (!apply(state, ws, ops::UpsertNodes{"F1", {std::move(n)}})) break;
  }
  const double per_edit = (thread_seconds() - start) / static_cast<double>(std::max<size_t>(i, 1));
  if (count == 1000)
    per_edit_in_1k[state.range(1)] = per_edit;
  else if (auto it = per_edit_in_1k.find(state.range(1)); it != per_edit_in_1k.end())
    state.counters["times_1k"] = per_edit / it->second;
  per_second(state);
}

// One node's name and corner radius, which the layout does not read, in a file of 10,000.
void UpsertOneNodeNameIn10kFile(benchmark::State& state) {
  constexpr size_t kNodes = 10000;
  std::vector<model::Node> nodes;
  add_boards(nodes, kNodes, 400);
  model::Workspace ws = edited(std::move(nodes), state.range(0) != 0);
  size_t i = 0;
  for (auto _ : state) {
    model::Node n = ws.files[0].nodes[(i * 7919) % kNodes];
    n.name = "edit " + std::to_string(i);
    n.style.radius = static_cast<float>(i % 16);
    ++i;
    if (!apply(state, ws, ops::UpsertNodes{"F1", {std::move(n)}})) break;
  }
  per_second(state);
}

// Deleting one board of 22,000 nodes from a file of 50,000. Each deletion works on a fresh copy
// of the file, edited once, made while the clock is stopped.
void DeleteBranchOf22kIn50kFile(benchmark::State& state) {
  std::vector<model::Node> nodes;
  add_boards(nodes, 14000, 400);
  const std::string branch = "n" + std::to_string(nodes.size());
  add_boards(nodes, 22000, 22000);
  add_boards(nodes, 14000, 400);
  const model::Workspace start = edited(std::move(nodes), state.range(0) != 0);
  for (auto _ : state) {
    state.PauseTiming();
    model::Workspace ws = start;
    warm_up(ws);
    state.ResumeTiming();
    if (!apply(state, ws, ops::DeleteNodes{"F1", {branch}})) break;
    state.PauseTiming();
    benchmark::DoNotOptimize(ws.files[0].nodes.size());
    ws = model::Workspace();
    state.ResumeTiming();
  }
  per_second(state);
}

// A text change inside a column of 200 children that hug their text, in a file of 10,000.
void TextInColumnOf200HuggingChildren(benchmark::State& state) {
  std::vector<model::Node> nodes;
  model::Node column = make("column", std::nullopt, model::NodeKind::Artboard, 400.0f, 100.0f);
  column.style.layout = model::Layout::Column;
  column.style.padding = 16.0f;
  column.style.gap = 8.0f;
  column.style.hug_width = true;
  column.style.hug_height = true;
  nodes.push_back(std::move(column));
  for (int k = 0; k < 200; ++k) {
    model::Node t = make("item" + std::to_string(k), "column", model::NodeKind::Text, 0.0f, 0.0f);
    t.text = "Item " + std::to_string(k);
    t.style.hug_width = true;
    t.style.hug_height = true;
    nodes.push_back(std::move(t));
  }
  add_boards(nodes, 10000 - nodes.size(), 400);
  model::Workspace ws = edited(std::move(nodes), state.range(0) != 0);
  size_t i = 0;
  for (auto _ : state) {
    model::Node n = *ws.files[0].node("item" + std::to_string((i * 37) % 200));
    n.text = "Item edited " + std::to_string(i);
    ++i;
    if (!apply(state, ws, ops::UpsertNodes{"F1", {std::move(n)}})) break;
  }
  per_second(state);
}

// The full passes take long on large files: they run fewer times.
BENCHMARK(UpsertOneNodePosition)->ArgNames({"nodes", "index"})->Args({1000, 1})->Iterations(20000)->Unit(benchmark::kMicrosecond);
BENCHMARK(UpsertOneNodePosition)->ArgNames({"nodes", "index"})->Args({1000, 0})->Iterations(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(UpsertOneNodePosition)->ArgNames({"nodes", "index"})->Args({10000, 1})->Iterations(20000)->Unit(benchmark::kMicrosecond);
BENCHMARK(UpsertOneNodePosition)->ArgNames({"nodes", "index"})->Args({10000, 0})->Iterations(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(UpsertOneNodePosition)->ArgNames({"nodes", "index"})->Args({100000, 1})->Iterations(20000)->Unit(benchmark::kMicrosecond);
BENCHMARK(UpsertOneNodePosition)->ArgNames({"nodes", "index"})->Args({100000, 0})->Iterations(10)->Unit(benchmark::kMicrosecond);
BENCHMARK(UpsertOneNodeNameIn10kFile)->ArgName("index")->Arg(1)->Iterations(20000)->Unit(benchmark::kMicrosecond);
BENCHMARK(UpsertOneNodeNameIn10kFile)->ArgName("index")->Arg(0)->Iterations(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(DeleteBranchOf22kIn50kFile)->ArgName("index")->Arg(1)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(DeleteBranchOf22kIn50kFile)->ArgName("index")->Arg(0)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(TextInColumnOf200HuggingChildren)->ArgName("index")->Arg(1)->Iterations(20000)->Unit(benchmark::kMicrosecond);
BENCHMARK(TextInColumnOf200HuggingChildren)->ArgName("index")->Arg(0)->Iterations(200)->Unit(benchmark::kMicrosecond);

}  // namespace
