#pragma once
// Keeps MB/s of one text per benchmark while the console shows the usual table, for the
// summary that a benchmark prints beside its yardstick.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdio>
#include <map>
#include <string>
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
