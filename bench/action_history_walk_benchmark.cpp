// The action engine's first pass (DoWork) over relevant items whose notation knows of no run,
// as after a first gather or a site made anew: the walk asks the action history which runs
// each had. Processor time per item of the pass with a real history file (holding the runs
// of 100 of the items) beside the same pass with no history at all, interleaved, at 1,000,
// 20,000 and 200,000 items: "ours_to_no_history_median" is what the history's reads add to
// the walk, and "ours_us_per_item" should stay flat from the smallest size to the largest.

#include <benchmark/benchmark.h>
#include <time.h>

#include <memory>
#include <string>

#include "actions/engine/action_manager.h"
#include "bench/bench_support.h"
#include "bench/interleaved.h"
#include "testing/actions/fake_action_engine_host.h"

using namespace orv::action_engine;
using namespace orv::base;
using namespace orv::settings;

namespace {

constexpr int kRan = 100;  // items the history holds a run of

double ProcessorSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

const orv::files::FileLocation& History() {
  static const orv::files::FileLocation file = [] {
    const orv::files::FileLocation at =
        bench::At(bench::FreshFolder("orv-history-walk-bench") + "/ActionHistory.db");
    FakeActionEngineHost host;
    ActionHistoryIO seed(at, host.historyLog);
    for (int i = 0; i < kRan; ++i) {
      ActionRun run;
      run.runCount = run.tryCount = 1;
      run.start = host.now;
      run.ended = true;
      run.end = host.now;
      seed.RecordRun(1000 + i, run, host.now, 2, U8("Completed"));
    }
    return at;
  }();
  return file;
}

// One first pass over items fresh notations; its processor seconds.
double FirstPass(int items, bool withHistory) {
  FakeActionEngineHost host;
  host.recordCalls = false;
  auto engine = std::make_unique<ActionManager>(host);
  for (int i = 0; i < items; ++i)
    host.Add(FakeActionEngineHost::Action(1000 + i));
  // Added from the highest id down, so that each goes in at the list's head (the list is
  // kept in id order, found from its head).
  for (int i = items - 1; i >= 0; --i)
    engine->AddRelevantAction(i, 1000 + i, false);
  if (withHistory) {
    engine->InitializeActionHistory(History());
    if (engine->History() == nullptr)
      return -1;
  }
  ActionBusyState busy;
  const double start = ProcessorSeconds();
  engine->DoWork(0, TimeInterval::Hour(), busy);
  const double seconds = ProcessorSeconds() - start;
  if (host.taken.size() < static_cast<std::size_t>(items - kRan))
    return -1;  // the pass did not reach every item
  return seconds;
}

void BM_FirstPassWithTheHistoryRead(benchmark::State& state) {
  const int items = static_cast<int>(state.range(0));
  const bench::Pair pair = bench::Interleave(
      state, "no_history", [&] { return FirstPass(items, true); },
      [&] { return FirstPass(items, false); });
  if (pair.failed)
    return;
  state.counters["ours_us_per_item"] = pair.ours * 1e6 / items;
  state.counters["no_history_us_per_item"] = pair.peer * 1e6 / items;
}
BENCHMARK(BM_FirstPassWithTheHistoryRead)
    ->Arg(1000)
    ->Arg(20000)
    ->Arg(200000)
    ->Iterations(12)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
