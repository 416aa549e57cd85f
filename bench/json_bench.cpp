// Reading and printing a workspace-shaped JSON text of about 5 MB, against nlohmann::json's
// parse and dump of the same text, and reading it against RapidJSON's and simdjson's DOM
// (here only, as yardsticks; the product reads with its own module). Each read builds the
// tree and frees it again. Prints MB/s for each and the ratios side by side.
#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <simdjson.h>

#include <nlohmann/json.hpp>
#include <string>

#include "json/parse.h"
#include "json/print.h"
#include "rates.h"

namespace {

using json::Value;

Value style(int i) {
  Value s;
  s["absolute"] = i % 7 == 0;
  s["align_items"] = "Center";
  s["color"] = "#1F2937";
  s["fill"] = i % 3 ? Value("#FFFFFF") : Value();
  s["fill_width"] = i % 2 == 0;
  s["font_size"] = static_cast<float>(12 + i % 9) * 1.1f;
  s["font_weight"] = 400 + 100 * (i % 4);
  s["gap"] = static_cast<float>(i % 5) * 0.3f;
  s["hug_height"] = true;
  s["hug_width"] = false;
  s["layout"] = i % 2 ? "Row" : "Column";
  s["opacity"] = 0.9f;
  s["padding"] = 16.0f;
  s["radius"] = static_cast<float>(i % 12) / 3.0f;
  s["stroke"] = Value();
  s["stroke_width"] = 1.0f;
  s["text_align"] = "Start";
  return s;
}

Value node(int file, int i) {
  Value n;
  n["h"] = 20.0f + static_cast<float>(i % 50) * 0.7f;
  n["id"] = "01HZX" + std::to_string(file * 100000 + i) + "QWERTYUIOPASDF";
  n["kind"] = i % 5 == 0 ? "Frame" : "Text";
  n["locked"] = false;
  n["name"] = "Button label " + std::to_string(i);
  n["page"] = "page-" + std::to_string(i % 4);
  n["parent"] = i % 10 == 0 ? Value() : Value("01HZX" + std::to_string(file * 100000 + i / 10 * 10) + "QWERTYUIOPASDF");
  n["style"] = style(i);
  n["tag"] = i % 5 == 0 ? "div" : "p";
  n["text"] = i % 5 == 0 ? "" : "Sign in to continue — “quoted” text\nwith a line break and é";
  n["updated_by"] = "user-" + std::to_string(i % 17);
  n["visible"] = true;
  n["w"] = 120.0f + static_cast<float>(i % 30) * 0.1f;
  n["x"] = static_cast<float>(i % 40) * 12.5f + 0.1f;
  n["y"] = static_cast<float>(i % 70) * 7.25f;
  return n;
}

Value file(int f) {
  Value v;
  v["archived"] = false;
  v["created_by"] = "user-1";
  v["id"] = "file-" + std::to_string(f);
  v["kind"] = "Design";
  v["name"] = "Checkout flow " + std::to_string(f);
  v["project_id"] = "project-" + std::to_string(f % 40);
  v["updated"] = int64_t{1760000000} + f;
  v["version"] = uint64_t(100 + f);
  v["pages"] = Value(json::Array{});
  for (int p = 0; p < 4; ++p) {
    Value page;
    page["divider"] = false;
    page["icon"] = "📄";
    page["id"] = "page-" + std::to_string(p);
    page["name"] = "Page " + std::to_string(p + 1);
    v["pages"].push_back(page);
  }
  v["nodes"] = Value(json::Array{});
  for (int i = 0; i < 150; ++i) v["nodes"].push_back(node(f, i));
  v["comments"] = Value(json::Array{});
  for (int c = 0; c < 5; ++c) {
    Value com;
    com["author"] = "user-2";
    com["author_kind"] = "Member";
    com["created"] = int64_t{1760000000} + c;
    com["id"] = "comment-" + std::to_string(c);
    com["node_id"] = Value();
    com["replies"] = Value(json::Array{});
    com["resolved"] = c % 2 == 0;
    com["text"] = "Can we make this \"bolder\"?";
    com["x"] = 10.5f;
    com["y"] = -3.0f;
    v["comments"].push_back(com);
  }
  v["editors"] = Value(json::Array{});
  v["links"] = Value(json::Array{});
  v["shared_with"] = Value(json::Array{Value("a@example.com")});
  return v;
}

const std::string& workspace_text() {
  static const std::string text = [] {
    Value w;
    w["rev"] = uint64_t{123456};
    w["users"] = Value(json::Array{});
    for (int u = 0; u < 200; ++u) {
      Value user;
      user["color"] = "#4F46E5";
      user["email"] = "person" + std::to_string(u) + "@example.com";
      user["id"] = "user-" + std::to_string(u);
      user["name"] = "Person Number " + std::to_string(u);
      w["users"].push_back(user);
    }
    w["teams"] = Value(json::Array{});
    w["projects"] = Value(json::Array{});
    w["presence"] = Value(json::Array{});
    w["activity"] = Value(json::Array{});
    for (int a = 0; a < 1000; ++a) {
      Value act;
      act["agent"] = "";
      act["at"] = int64_t{1760000000} + a;
      act["file_id"] = "file-" + std::to_string(a % 50);
      act["id"] = "act-" + std::to_string(a);
      act["kind"] = "edit";
      act["team_id"] = "team-1";
      act["text"] = "moved 3 layers";
      act["user_id"] = "user-" + std::to_string(a % 200);
      w["activity"].push_back(act);
    }
    w["files"] = Value(json::Array{});
    std::string out;
    for (int f = 0; out.size() < 5'000'000; ++f) {
      w["files"].push_back(file(f));
      if (f % 4 == 3) out = json::print(w);
    }
    return json::print(w);
  }();
  return text;
}

void read_ours(benchmark::State& state) {
  const std::string& text = workspace_text();
  for (auto _ : state) {
    auto v = json::parse(text);
    if (!v.ok()) state.SkipWithError(v.error().c_str());
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void read_rapidjson(benchmark::State& state) {
  const std::string& text = workspace_text();
  for (auto _ : state) {
    rapidjson::Document doc;
    doc.Parse(text.data(), text.size());
    if (doc.HasParseError()) state.SkipWithError("RapidJSON could not parse the text");
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// simdjson's DOM parser as it is meant to be used: one parser kept from document to document
// (its buffers are reused), the text padded once.
void read_simdjson(benchmark::State& state) {
  const std::string& text = workspace_text();
  const simdjson::padded_string padded(text);
  simdjson::dom::parser parser;
  for (auto _ : state) {
    simdjson::dom::element doc;
    if (parser.parse(padded).get(doc) != simdjson::SUCCESS) state.SkipWithError("simdjson could not parse the text");
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void print_ours(benchmark::State& state) {
  const std::string& text = workspace_text();
  Value tree = json::parse(text).value();
  for (auto _ : state) {
    std::string out = json::print(tree);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void round_trip_ours(benchmark::State& state) {
  const std::string& text = workspace_text();
  for (auto _ : state) {
    std::string out = json::print(json::parse(text).value());
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void read_nlohmann(benchmark::State& state) {
  const std::string& text = workspace_text();
  for (auto _ : state) {
    auto v = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void print_nlohmann(benchmark::State& state) {
  const std::string& text = workspace_text();
  auto tree = nlohmann::json::parse(text);
  for (auto _ : state) {
    std::string out = tree.dump();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void round_trip_nlohmann(benchmark::State& state) {
  const std::string& text = workspace_text();
  for (auto _ : state) {
    std::string out = nlohmann::json::parse(text).dump();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

BENCHMARK(read_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(read_nlohmann)->Unit(benchmark::kMillisecond);
BENCHMARK(read_rapidjson)->Unit(benchmark::kMillisecond);
BENCHMARK(read_simdjson)->Unit(benchmark::kMillisecond);
BENCHMARK(print_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(print_nlohmann)->Unit(benchmark::kMillisecond);
BENCHMARK(round_trip_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(round_trip_nlohmann)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return run_peers(argc, argv, workspace_text().size(),
                   {{"read (parse + free)", "read_ours",
                     {{"RapidJSON", "read_rapidjson"}, {"simdjson", "read_simdjson"}, {"nlohmann", "read_nlohmann"}}},
                    {"print", "print_ours", {{"nlohmann", "print_nlohmann"}}},
                    {"round_trip", "round_trip_ours", {{"nlohmann", "round_trip_nlohmann"}}}});
}
