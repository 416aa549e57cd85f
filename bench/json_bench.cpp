// Reading and printing a workspace-shaped JSON text of about 5 MB, against nlohmann::json's
// parse and dump of the same text, and reading it against RapidJSON's and simdjson's DOM
// (here only, as yardsticks; the product reads with its own module). Each read builds the
// tree and frees it again. Prints MB/s for each and the ratios side by side.
//
// A warm loop reuses the pages of the tree it just freed, which no program that reads a text
// now and then does. So the read is also timed beside RapidJSON's, by the median of a number of
// samples, as such a program meets it: in a fresh process (the bench runs itself again for
// each sample, which reads the text from a file and times one parse + free), and alternating
// with other work in one process (each parse follows the other library's parse and the making
// and freeing of an answer's text and many small blocks), with glibc's own heap settings (as
// the desktop program runs) and with the team server's.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <rapidjson/document.h>
#include <simdjson.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/parse.h"
#include "json/print.h"
#include "rates.h"
#include "whole_file.h"

extern char** environ;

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

using Clock = std::chrono::steady_clock;

// One parse + free of `text` by `who` ("ours" or "rapidjson"), in seconds; negative when the
// text does not parse.
double read_once(std::string_view who, const std::string& text) {
  const Clock::time_point start = Clock::now();
  if (who == "ours") {
    auto v = json::parse(text);
    if (!v.ok()) return -1;
    benchmark::DoNotOptimize(v);
  } else {
    rapidjson::Document doc;
    doc.Parse(text.data(), text.size());
    if (doc.HasParseError()) return -1;
    benchmark::DoNotOptimize(doc);
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// What this program prints when run again with `args`; nullopt when that run fails.
std::optional<std::string> run_self(std::vector<std::string> args) {
  int out[2];
  if (pipe(out) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::string self = "/proc/self/exe";
  std::vector<char*> argv{self.data()};
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  std::string seen;
  char buf[256];
  for (ssize_t n; spawned == 0 && (n = read(out[0], buf, sizeof buf)) > 0;) seen.append(buf, static_cast<size_t>(n));
  close(out[0]);
  int status = 1;
  if (spawned == 0) waitpid(pid, &status, 0);
  if (spawned != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return seen;
}

// Work of another kind between two reads: an answer's text of a megabyte or more and many
// small blocks, made, touched and freed.
void other_work(const json::Array& tree) {
  std::vector<std::string> small;
  small.reserve(20000);
  for (size_t i = 0; i < 20000; ++i) small.emplace_back(24 + i % 200, static_cast<char>('a' + i % 26));
  std::string answer = json::print(Value(tree));
  benchmark::DoNotOptimize(small);
  benchmark::DoNotOptimize(answer);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

constexpr int kSamples = 21;

// Run as `--alternate FILE [server]`: reads of the text by ours and by RapidJSON, each after
// other work, and prints the median seconds of each. With "server", blocks of 1 MiB and more
// are mapped afresh and handed back on free, as the team server has its heap do.
int alternate(const char* path, bool server) {
  if (server) mallopt(M_MMAP_THRESHOLD, 1 << 20);
  const std::string text = read_whole_file(path);
  auto other = json::parse(text);
  if (!other.ok()) return 1;
  // The other work's answer: the first files of the workspace, about a quarter of the text.
  const Value* files = other->find("files");
  const json::Array* all = files ? files->as_array() : nullptr;
  json::Array part;
  for (size_t i = 0; all && i < all->size() && i < 8; ++i) part.push_back((*all)[i]);
  std::vector<double> ours, peer;
  for (int i = 0; i < kSamples; ++i) {
    other_work(part);
    ours.push_back(read_once("ours", text));
    other_work(part);
    peer.push_back(read_once("rapidjson", text));
    if (ours.back() < 0 || peer.back() < 0) return 1;
  }
  std::printf("%.9f %.9f\n", median(ours), median(peer));
  return 0;
}

// Prints MB/s of ours beside RapidJSON's in a fresh process and alternating with other work.
// False when a read fails.
bool print_cold_reads() {
  const std::string& text = workspace_text();
  char path[] = "/tmp/tarvo-json-bench-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return false;
  bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  // Samples of the two alternate, so that both meet the machine's load alike.
  std::vector<double> fresh_ours, fresh_peer;
  for (int i = 0; ok && i < kSamples; ++i) {
    auto o = run_self({"--fresh", "ours", path});
    auto p = run_self({"--fresh", "rapidjson", path});
    ok = o && p;
    if (ok) {
      fresh_ours.push_back(std::atof(o->c_str()));
      fresh_peer.push_back(std::atof(p->c_str()));
    }
  }
  std::optional<std::string> alternating, alternating_server;
  if (ok) {
    alternating = run_self({"--alternate", path});
    alternating_server = run_self({"--alternate", path, "server"});
    ok = alternating && alternating_server;
  }
  unlink(path);
  if (!ok) {
    std::fprintf(stderr, "json_bench: a read in a fresh process or between other work failed\n");
    return false;
  }
  const double mb = static_cast<double>(text.size()) / 1e6;
  const auto row = [mb](const char* label, double ours, double peer) {
    std::printf("%-50s %8.1f   RapidJSON %.1f (%.2fx)\n", label, mb / ours, mb / peer, peer / ours);
  };
  std::printf("\nread (parse + free) as a program meets it, MB/s, median of %d reads each, ours beside RapidJSON\n",
              kSamples);
  row("in a fresh process", median(fresh_ours), median(fresh_peer));
  double ours = 0, peer = 0;
  std::sscanf(alternating->c_str(), "%lf %lf", &ours, &peer);
  row("alternating with other work", ours, peer);
  std::sscanf(alternating_server->c_str(), "%lf %lf", &ours, &peer);
  row("alternating, the team server's heap settings", ours, peer);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // One sample in a fresh process: reads the text once and prints the seconds.
  if (argc == 4 && std::string_view(argv[1]) == "--fresh") {
    const std::string text = read_whole_file(argv[3]);
    const double s = text.empty() ? -1 : read_once(argv[2], text);
    if (s < 0) return 1;
    std::printf("%.9f\n", s);
    return 0;
  }
  if (argc >= 3 && std::string_view(argv[1]) == "--alternate")
    return alternate(argv[2], argc == 4 && std::string_view(argv[3]) == "server");
  run_peers(argc, argv, workspace_text().size(),
            {{"read (parse + free)", "read_ours",
              {{"RapidJSON", "read_rapidjson"}, {"simdjson", "read_simdjson"}, {"nlohmann", "read_nlohmann"}}},
             {"print", "print_ours", {{"nlohmann", "print_nlohmann"}}},
             {"round_trip", "round_trip_ours", {{"nlohmann", "round_trip_nlohmann"}}}});
  return print_cold_reads() ? 0 : 1;
}
