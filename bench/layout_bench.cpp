// Automatic layout over generated files of nested rows and columns with text: boards (columns)
// of sections (rows that fill) of cards (hugging columns with a title, a wrapped body and a row
// of two labelled buttons). Reports the time per node, which should stay flat as files grow.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fonts.h"
#include "layout.h"
#include "model/records.h"

namespace {

class Generator {
 public:
  model::File file(size_t target) {
    model::File f;
    f.id = "bench";
    out_ = &f.nodes;
    target_ = target;
    out_->reserve(target + 64);
    while (!full()) board();
    return f;
  }

 private:
  model::Node& add(std::optional<std::string> parent, model::NodeKind kind, float w, float h) {
    model::Node n;
    n.id = "n" + std::to_string(out_->size());
    n.parent = std::move(parent);
    n.kind = kind;
    n.w = w;
    n.h = h;
    n.page = "p";
    n.style.font_size = 14.0f;
    n.style.font_weight = 400;
    n.style.opacity = 1.0f;
    out_->push_back(std::move(n));
    return out_->back();
  }

  model::Node& text(const std::string& parent, std::string s, float w, bool hug) {
    model::Node& t = add(parent, model::NodeKind::Text, w, 0.0f);
    t.text = std::move(s);
    t.style.hug_width = hug;
    t.style.hug_height = true;
    return t;
  }

  void board() {
    model::Node& b = add(std::nullopt, model::NodeKind::Artboard, 1440.0f, 900.0f);
    b.style.layout = model::Layout::Column;
    b.style.padding = 32.0f;
    b.style.gap = 24.0f;
    b.style.hug_height = true;
    const std::string board_id = b.id;
    for (int s = 0; s < 10 && !full(); ++s) section(board_id);
  }

  void section(const std::string& board_id) {
    model::Node& r = add(board_id, model::NodeKind::Frame, 100.0f, 100.0f);
    r.style.layout = model::Layout::Row;
    r.style.fill_width = true;
    r.style.hug_height = true;
    r.style.gap = 16.0f;
    r.style.align_items = model::Align::Center;
    const std::string row_id = r.id;
    for (int c = 0; c < 10 && !full(); ++c) card(row_id);
  }

  void card(const std::string& row_id) {
    const size_t k = out_->size();
    model::Node& c = add(row_id, model::NodeKind::Frame, 200.0f, 100.0f);
    c.style.layout = model::Layout::Column;
    c.style.padding = 12.0f;
    c.style.gap = 8.0f;
    c.style.hug_width = true;
    c.style.hug_height = true;
    const std::string card_id = c.id;
    text(card_id, "Card " + digits(k) + " title", 0.0f, true);
    text(card_id,
         "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor "
         "incididunt ut labore " + digits(k),
         180.0f, false);
    model::Node& buttons = add(card_id, model::NodeKind::Frame, 10.0f, 10.0f);
    buttons.style.layout = model::Layout::Row;
    buttons.style.gap = 8.0f;
    buttons.style.hug_width = true;
    buttons.style.hug_height = true;
    const std::string buttons_id = buttons.id;
    for (const char* label : {"Open", "Share"}) {
      model::Node& b = add(buttons_id, model::NodeKind::Frame, 10.0f, 10.0f);
      b.style.layout = model::Layout::Row;
      b.style.padding = 6.0f;
      b.style.hug_width = true;
      b.style.hug_height = true;
      const std::string button_id = b.id;
      text(button_id, label, 0.0f, true);
    }
  }

  bool full() const { return out_->size() >= target_; }

  // Numbers in texts have the same width in files of every size, so that each node costs the
  // same to measure whatever the size of its file.
  static std::string digits(size_t k) {
    std::string s = std::to_string(k);
    return std::string(s.size() < 6 ? 6 - s.size() : 0, '0') + s;
  }

  std::vector<model::Node>* out_ = nullptr;
  size_t target_ = 0;
};

// Reports the time per node of a file of `nodes` nodes laid out once per iteration.
void count_nodes(benchmark::State& state, size_t nodes) {
  state.counters["nodes"] = static_cast<double>(nodes);
  state.counters["per_node"] =
      benchmark::Counter(static_cast<double>(nodes),
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Files of 1,000, 10,000 and 100,000 nodes. Other work on a shared machine only ever adds
// time, so the fastest of several runs is the steadiest figure to compare between sizes; the
// median is shown beside it.
void by_size(benchmark::internal::Benchmark* b) {
  b->Arg(1000)
      ->Arg(10000)
      ->Arg(100000)
      ->Unit(benchmark::kMillisecond)
      ->Repetitions(7)
      ->ReportAggregatesOnly(true)
      ->ComputeStatistics("min", [](const std::vector<double>& v) {
        return *std::min_element(v.begin(), v.end());
      });
}

void BM_LayoutFile(benchmark::State& state) {
  model::File file = Generator().file(static_cast<size_t>(state.range(0)));
  fonts::faces();  // parse the faces outside the timed loop
  for (auto _ : state) {
    layout::layout_file(file);
    benchmark::ClobberMemory();
  }
  count_nodes(state, file.nodes.size());
}
BENCHMARK(BM_LayoutFile)->Apply(by_size);

// The same over several files laid out in turn, 400,000 nodes in all, so that each layout
// finds its file gone from the caches whatever its size. Between one layout of a small file
// and the next the machine does other work too; this figure shows how the work grows with
// the file apart from how much of it the caches happen to keep.
void BM_LayoutFileCold(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  // Made once per size: the benchmark is entered once per run.
  static size_t made_for = 0;
  static std::vector<model::File> files;
  if (made_for != size) {
    files.assign(std::max<size_t>(1, 400000 / size), model::File{});
    for (model::File& f : files) {
      f = Generator().file(size);
      layout::layout_file(f);  // every later pass finds it settled, as in the warm figure
    }
    made_for = size;
  }
  size_t next = 0;
  for (auto _ : state) {
    layout::layout_file(files[next]);
    next = (next + 1) % files.size();
    benchmark::ClobberMemory();
  }
  count_nodes(state, files[0].nodes.size());
}
BENCHMARK(BM_LayoutFileCold)->Apply(by_size);

}  // namespace
