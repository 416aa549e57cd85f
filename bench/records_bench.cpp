// Writing, reading and debug-printing the workspace records through their field tables, on a
// workspace of about 2.7 MB of JSON. The yardstick of the same run is the value tree alone:
// printing a ready tree of the same text, and parsing the text into a tree. Prints MB/s of
// that JSON text for each (for the debug text of every node too) and the ratio of records to
// tree. The data file's reader is also put beside RapidJSON's and simdjson's DOM parse of the
// same bytes (peers here only: the product reads with its own module).
#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <simdjson.h>

#include <string>

#include "json/parse.h"
#include "json/print.h"
#include "model/debug.h"
#include "model/read.h"
#include "model/records.h"
#include "model/write.h"
#include "ops/op.h"
#include "rates.h"

namespace {

// The result depends on the two numbers alone, so every run measures the same text. The values are
// mixed on purpose for the printers and parsers: fractions, flags that come and go, and fields set
// on some nodes only.
model::Node node(int file, int i) {
  model::Node n;
  // Numbers stay distinct across files as long as i is below 100000: node 37 of file 2 gets
  // 200037.
  n.id = "01HZX" + std::to_string(file * 100000 + i) + "QWERTYUIOPASDF";
  // Nodes come in tens, the first of each ten being the parent of the other nine: 37 / 10 * 10 is
  // 30, so node 37 hangs under node 30. Multiples of ten get no parent, and the next line makes
  // them frames.
  if (i % 10) n.parent = "01HZX" + std::to_string(file * 100000 + i / 10 * 10) + "QWERTYUIOPASDF";
  n.kind = i % 5 == 0 ? model::NodeKind::Frame : model::NodeKind::Text;
  n.name = "Button label " + std::to_string(i);
  n.x = static_cast<float>(i % 40) * 12.5f + 0.1f;
  n.y = static_cast<float>(i % 70) * 7.25f;
  n.w = 120.0f + static_cast<float>(i % 30) * 0.1f;
  n.h = 20.0f + static_cast<float>(i % 50) * 0.7f;
  model::Style& s = n.style;
  s.absolute = i % 7 == 0;
  s.align_items = model::Align::Center;
  s.color = "#1F2937";
  if (i % 3) s.fill = "#FFFFFF";
  s.fill_width = i % 2 == 0;
  s.font_size = static_cast<float>(12 + i % 9) * 1.1f;
  s.font_weight = static_cast<uint16_t>(400 + 100 * (i % 4));
  s.gap = static_cast<float>(i % 5) * 0.3f;
  s.hug_height = true;
  s.layout = i % 2 ? model::Layout::Row : model::Layout::Column;
  s.opacity = 0.9f;
  s.padding = 16.0f;
  // Thirds such as 1/3 have no short decimal form, so printing them takes more digits than the
  // round sizes do.
  s.radius = static_cast<float>(i % 12) / 3.0f;
  s.stroke_width = 1.0f;
  // The line break has to be escaped in JSON, while the dash, curly quotes and accented letter are
  // multi-byte UTF-8, so string handling leaves its plain ASCII path.
  n.text = i % 5 == 0 ? "" : "Sign in to continue — “quoted” text\nwith a line break and é";
  n.tag = i % 5 == 0 ? "div" : "p";
  n.updated_by = "user-" + std::to_string(i % 17);
  n.page = "page-" + std::to_string(i % 4);
  return n;
}

model::File file(int f) {
  model::File v;
  v.id = "file-" + std::to_string(f);
  v.project_id = "project-" + std::to_string(f % 40);
  v.name = "Checkout flow " + std::to_string(f);
  v.created_by = "user-1";
  for (int p = 0; p < 4; ++p)
    v.pages.push_back({"page-" + std::to_string(p), "Page " + std::to_string(p + 1), "📄", false});
  // Ascending order puts each parent before its children. The page ids that node() gives, page-0
  // to page-3, are those of the four pages above.
  for (int i = 0; i < 150; ++i) v.nodes.push_back(node(f, i));
  for (int c = 0; c < 5; ++c)
    v.comments.push_back({"comment-" + std::to_string(c), std::nullopt, 10.5f, -3.0f, "user-2",
                          model::AuthorKind::Member, "Can we make this \"bolder\"?", 1760000000 + c, c % 2 == 0,
                          {}});
  v.shared_with = {"a@example.com"};
  v.version = static_cast<uint64_t>(100 + f);
  v.updated = 1760000000 + f;
  return v;
}

// Built on the first call and then shared read-only by the benchmarks: 25 files of 150 nodes, 3750
// in all.
const model::Workspace& workspace() {
  static const model::Workspace ws = [] {
    model::Workspace w;
    w.rev = 123456;
    for (int u = 0; u < 200; ++u)
      w.users.push_back({"user-" + std::to_string(u), "Person Number " + std::to_string(u),
                         "person" + std::to_string(u) + "@example.com", "#4F46E5", ""});
    for (int a = 0; a < 1000; ++a)
      w.activity.push_back({"act-" + std::to_string(a), "file-" + std::to_string(a % 50),
                            "user-" + std::to_string(a % 200), "", "moved 3 layers", "edit", 1760000000 + a,
                            "team-1"});
    for (int f = 0; f < 25; ++f) w.files.push_back(file(f));
    return w;
  }();
  return ws;
}

// The common input of the readers, whose size is also the byte count behind every rate. It is
// printed once and kept.
const std::string& workspace_text() {
  static const std::string text = json::print(model::write_workspace_value(workspace()));
  return text;
}

// Times both steps, building the value tree from the records and printing it. print_tree times the
// second step alone, so the ratio of the two shows what the first one costs.
void write_records(benchmark::State& state) {
  for (auto _ : state) {
    std::string out = json::print(model::write_workspace_value(workspace()));
    benchmark::DoNotOptimize(out);
  }
}

void print_tree(benchmark::State& state) {
  // Parsed ahead of the loop, so that only printing is timed.
  const json::Value tree = json::parse(workspace_text()).value();
  for (auto _ : state) {
    std::string out = json::print(tree);
    benchmark::DoNotOptimize(out);
  }
}

// Goes from text to finished records, and frees them within each timed iteration, as parse_tree
// does with its tree.
void read_records(benchmark::State& state) {
  for (auto _ : state) {
    auto ws = model::read_workspace_text(workspace_text());
    if (!ws) state.SkipWithError(ws.error().c_str());
    benchmark::DoNotOptimize(ws);
  }
}

void parse_tree(benchmark::State& state) {
  for (auto _ : state) {
    auto v = json::parse(workspace_text());
    if (!v.ok()) state.SkipWithError(v.error().c_str());
    benchmark::DoNotOptimize(v);
  }
}

void parse_rapidjson(benchmark::State& state) {
  const std::string& text = workspace_text();
  for (auto _ : state) {
    // A new document each time, so its allocations and their release count in the figure. Parse
    // leaves the source text unchanged for the next iteration.
    rapidjson::Document doc;
    doc.Parse(text.data(), text.size());
    if (doc.HasParseError()) state.SkipWithError("RapidJSON could not parse the text");
    benchmark::DoNotOptimize(doc);
  }
}

void parse_simdjson(benchmark::State& state) {
  // simdjson needs spare bytes after the text, and this padded copy is made outside the timing.
  // The parser is also reused, so its buffers are kept between iterations, unlike the RapidJSON
  // document above.
  const simdjson::padded_string padded(workspace_text());
  simdjson::dom::parser parser;
  for (auto _ : state) {
    simdjson::dom::element doc;
    if (parser.parse(padded).get(doc) != simdjson::SUCCESS) state.SkipWithError("simdjson could not parse the text");
    benchmark::DoNotOptimize(doc);
  }
}

// The debug text of an operation carrying every node of the workspace.
void debug_records(benchmark::State& state) {
  // Gathering the nodes is setup and is not timed. The rate still divides the size of the whole
  // JSON text by the time, not the length of the debug text.
  ops::UpsertNodes all;
  for (const model::File& f : workspace().files) all.nodes.insert(all.nodes.end(), f.nodes.begin(), f.nodes.end());
  const ops::Op op(std::move(all));
  for (auto _ : state) {
    std::string out = op.fmt();
    benchmark::DoNotOptimize(out);
  }
}

// The function's name becomes the benchmark's name, which main looks up. The unit changes the
// console table only, as the rates are worked out from seconds.
BENCHMARK(write_records)->Unit(benchmark::kMillisecond);
BENCHMARK(print_tree)->Unit(benchmark::kMillisecond);
BENCHMARK(read_records)->Unit(benchmark::kMillisecond);
BENCHMARK(parse_tree)->Unit(benchmark::kMillisecond);
BENCHMARK(parse_rapidjson)->Unit(benchmark::kMillisecond);
BENCHMARK(parse_simdjson)->Unit(benchmark::kMillisecond);
BENCHMARK(debug_records)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Asking for the size here builds the workspace and its text before any benchmark starts, so no
  // first iteration pays for it. The second string of each row and of each peer must match a
  // registered name exactly: a row or peer without a rate is left out of the summary silently.
  return run_peers(argc, argv, workspace_text().size(),
                   {{"write", "write_records", {{"tree", "print_tree"}}},
                    {"read (data file reader)", "read_records",
                     {{"RapidJSON", "parse_rapidjson"}, {"simdjson", "parse_simdjson"}, {"tree", "parse_tree"}}},
                    {"debug", "debug_records", {}}});
}
