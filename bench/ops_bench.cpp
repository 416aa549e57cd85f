// The editor's cost per keystroke: one upsert_nodes of a single node, applied with the
// bookkeeping, to a file of 10,000 nodes. Each operation repairs and lays out the whole file.
// Reports operations per second.
#include <benchmark/benchmark.h>

#include <string>

#include "model/records.h"
#include "ops/op.h"

namespace {

constexpr size_t kNodes = 10000;
constexpr int64_t kOps = 10000;

model::Node make(std::string id, std::optional<std::string> parent, model::NodeKind kind, float w, float h) {
  model::Node n;
  n.id = std::move(id);
  n.parent = std::move(parent);
  n.kind = kind;
  n.name = n.id;
  n.w = w;
  n.h = h;
  n.page = n.parent ? "" : "P1";
  n.style.opacity = 1.0f;
  n.style.color = "#111111";
  n.style.font_size = 14.0f;
  n.style.font_weight = 400;
  return n;
}

// Boards (columns) of cards (hugging columns of a title, a wrapped body and a rectangle).
model::Workspace workspace() {
  model::Workspace ws;
  ws.users = {{"U1", "Mirte", "mirte@example.com", "#ef4444", ""}};
  ws.teams = {{"T1", "Studio", {{"U1", model::Role::Owner}}}};
  ws.projects = {{"PR1", "T1", "Site", false, "U1", {}}};
  model::File f;
  f.id = "F1";
  f.project_id = "PR1";
  f.name = "Bench";
  f.pages = {{"P1", "Home", "", false}};
  f.nodes.reserve(kNodes);
  std::string board;
  std::string card;
  while (f.nodes.size() < kNodes) {
    const size_t i = f.nodes.size();
    const std::string id = "n" + std::to_string(i);
    if (i % 400 == 0) {
      model::Node b = make(id, std::nullopt, model::NodeKind::Artboard, 1440.0f, 900.0f);
      b.x = static_cast<float>(i) * 4.0f;
      b.style.layout = model::Layout::Column;
      b.style.padding = 32.0f;
      b.style.gap = 24.0f;
      b.style.hug_height = true;
      board = id;
      f.nodes.push_back(std::move(b));
    } else if (i % 4 == 1) {
      model::Node c = make(id, board, model::NodeKind::Frame, 240.0f, 100.0f);
      c.style.layout = model::Layout::Column;
      c.style.padding = 12.0f;
      c.style.gap = 8.0f;
      c.style.hug_height = true;
      card = id;
      f.nodes.push_back(std::move(c));
    } else if (i % 4 == 2) {
      model::Node t = make(id, card, model::NodeKind::Text, 0.0f, 0.0f);
      t.text = "Card " + id;
      t.style.hug_width = true;
      t.style.hug_height = true;
      f.nodes.push_back(std::move(t));
    } else if (i % 4 == 3) {
      model::Node t = make(id, card, model::NodeKind::Text, 200.0f, 0.0f);
      t.text = "A body text long enough to wrap over a few lines of the card's width.";
      t.style.fill_width = true;
      t.style.hug_height = true;
      f.nodes.push_back(std::move(t));
    } else {
      f.nodes.push_back(make(id, card, model::NodeKind::Rect, 80.0f, 32.0f));
    }
  }
  ws.files.push_back(std::move(f));
  return ws;
}

void UpsertOneNodeIn10kFile(benchmark::State& state) {
  model::Workspace ws = workspace();
  const model::Actor actor = model::Actor::member("U1");
  size_t i = 0;
  for (auto _ : state) {
    // A different node each time, as an edit moves across the design.
    model::Node n = ws.files[0].nodes[(i * 7919) % kNodes];
    n.name = "edit " + std::to_string(i);
    n.style.radius = static_cast<float>(i % 16);
    ++i;
    if (auto s = ws.apply_tracked(actor, ops::UpsertNodes{"F1", {std::move(n)}}); !s) {
      state.SkipWithError(s.error().c_str());
      break;
    }
  }
  state.counters["ops_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  benchmark::DoNotOptimize(ws.rev);
}

BENCHMARK(UpsertOneNodeIn10kFile)->Iterations(kOps)->Unit(benchmark::kMillisecond);

}  // namespace
