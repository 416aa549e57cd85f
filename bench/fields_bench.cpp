// Four writers, each through its own sync client, change random different fields of 20 shared
// layers of one team-server file for a minute: how many fields end put back by another
// writer's change to a different field. Each change names the field it made, beside the same
// run with whole layers sent (as before changes could name their fields).
#include <benchmark/benchmark.h>

#include "support/field_writers.h"

namespace {

void BM_FourWritersForAMinute(benchmark::State& state) {
  const bool named = state.range(0) == 1;
  field_writers::Tally t;
  for (auto _ : state) t = field_writers::run(std::chrono::seconds(60), named);
  state.SetLabel(named ? "fields named" : "whole layers (baseline)");
  state.counters["changes"] = static_cast<double>(t.writes);
  state.counters["fields"] = static_cast<double>(t.fields);
  state.counters["put_back"] = static_cast<double>(t.put_back);
}
BENCHMARK(BM_FourWritersForAMinute)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
