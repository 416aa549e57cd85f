#pragma once
// Keeps MB/s of one text per benchmark while the console shows the usual table, for the
// summary that a benchmark prints beside its yardstick.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

class RateReporter : public benchmark::ConsoleReporter {
 public:
  // `bytes`: the size of the text every benchmark goes through once per iteration.
  explicit RateReporter(size_t bytes) : bytes_(bytes) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.iterations == 0 || r.real_accumulated_time <= 0) continue;
      double seconds = r.real_accumulated_time / static_cast<double>(r.iterations);
      rates[r.benchmark_name()] = static_cast<double>(bytes_) / seconds / 1e6;
    }
    ConsoleReporter::ReportRuns(runs);
  }

  std::map<std::string, double> rates;

 private:
  size_t bytes_;
};

// One row of the summary: a benchmark beside its yardstick (none: the figure alone).
struct RateRow {
  std::string label;
  std::string ours;
  std::string base;
};

// Runs the benchmarks over a text of `bytes`, then prints MB/s for each row, the yardstick's
// beside it and their ratio.
inline int run_rated(int argc, char** argv, size_t bytes, const char* ours_title, const char* base_title,
                     const std::vector<RateRow>& rows) {
  benchmark::Initialize(&argc, argv);
  std::printf("workspace text: %.2f MB\n", static_cast<double>(bytes) / 1e6);
  RateReporter reporter(bytes);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n%-12s %12s %14s %8s\n", "MB/s", ours_title, base_title, "ratio");
  for (const RateRow& row : rows) {
    auto ours = reporter.rates.find(row.ours);
    if (ours == reporter.rates.end()) continue;
    auto base = reporter.rates.find(row.base);
    if (base == reporter.rates.end()) {
      std::printf("%-12s %12.1f\n", row.label.c_str(), ours->second);
      continue;
    }
    std::printf("%-12s %12.1f %14.1f %7.2fx\n", row.label.c_str(), ours->second, base->second,
                ours->second / base->second);
  }
  benchmark::Shutdown();
  return 0;
}

// One row of a summary with several yardsticks: a benchmark beside each peer of the same run.
struct PeerRow {
  std::string label;
  std::string ours;
  std::vector<std::pair<std::string, std::string>> peers;  // title, benchmark
};

// Runs the benchmarks over a text of `bytes`, then prints MB/s for each row and, beside it,
// each peer's MB/s and the ratio ours / peer (above 1: ours is faster).
inline int run_peers(int argc, char** argv, size_t bytes, const std::vector<PeerRow>& rows) {
  benchmark::Initialize(&argc, argv);
  std::printf("workspace text: %.2f MB\n", static_cast<double>(bytes) / 1e6);
  RateReporter reporter(bytes);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nMB/s of the same text, ours beside each peer of this run (ratio ours / peer)\n");
  for (const PeerRow& row : rows) {
    auto ours = reporter.rates.find(row.ours);
    if (ours == reporter.rates.end()) continue;
    std::printf("%-24s %8.1f", row.label.c_str(), ours->second);
    for (const auto& [title, name] : row.peers) {
      auto peer = reporter.rates.find(name);
      if (peer == reporter.rates.end()) continue;
      std::printf("   %s %.1f (%.2fx)", title.c_str(), peer->second, ours->second / peer->second);
    }
    std::printf("\n");
  }
  benchmark::Shutdown();
  return 0;
}
