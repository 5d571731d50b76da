// One pass of the action engine's walk (DoWork) over 5,000 relevant actions whose blocking
// constraints have not changed (each is held by an action lock that is still on):
// microseconds per action ("per_action"). Nothing is taken; the pass is the list walk, the
// per-item checks and the cheap re-test.
//
// BM_FirstPassAddRelevant/N/order: a first pass hands the engine N relevant actions, one
// AddRelevantAction each, into an empty list: in the list's own order (0, as a pass over a
// site sorted by id mostly is) or shuffled (1); processor microseconds per action
// ("us_per_action", the thread's CPU time). Goal: the same from 1,000 to 200,000. When
// each insert walked the list from its head, in order: 0.87, 6.1, 55 and 293 us at 1,000,
// 10,000, 50,000 and 200,000; shuffled 0.66, 11.9, 237 and 2,131. Found through an
// ordered index beside the list (the tail looked at first): 0.26-0.30, 0.26-0.31, 0.26-0.27
// and 0.26-0.28 in order; shuffled 0.12, 0.36-0.39, 0.48-0.57 and 0.86-1.09, a search of
// the index whose steps miss the caches more as it grows, no walk (before: load 35 on 15
// processors, one run each; after: load 67, two runs).

#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <random>
#include <vector>

#include "actions/engine/action_manager.h"
#include "testing/actions/fake_action_engine_host.h"

using namespace orv::action_engine;
using namespace orv::base;

namespace {

constexpr int kActions = 5000;

void BM_EnginePassUnchangedConstraints(benchmark::State& state) {
  FakeActionEngineHost host;
  host.recordCalls = false;
  host.constraints.actionLock = true;
  ActionManager engine(host);
  for (int i = 0; i < kActions; ++i)
    host.Add(FakeActionEngineHost::Action(1000 + i));
  for (int i = 0; i < kActions; ++i) {
    engine.AddRelevantAction(i, 1000 + i, false);
    engine.FindRelevantActionInSet(i, 1000 + i)
        .constraint.SetConstraint(1000 + i, TestConstraint::actionLock, U8(""), U8(""));
  }
  ActionBusyState busy;
  const TimeInterval slice = TimeInterval::Hour();
  for (auto _ : state) {
    engine.DoWork(0, slice, busy);
    if (!host.taken.empty())
      state.SkipWithError("an unchanged constraint was evaluated again");
  }
  state.counters["per_action"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kActions,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.SetItemsProcessed(state.iterations() * kActions);
}
BENCHMARK(BM_EnginePassUnchangedConstraints)->Unit(benchmark::kMicrosecond);

double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void BM_FirstPassAddRelevant(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  FakeActionEngineHost host;
  host.recordCalls = false;
  for (int i = 0; i < n; ++i)
    host.Add(FakeActionEngineHost::Action(1000 + i));
  std::vector<std::uint32_t> order(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i)
    order[static_cast<std::size_t>(i)] = static_cast<std::uint32_t>(i);
  if (state.range(1) != 0)
    std::shuffle(order.begin(), order.end(), std::mt19937(128));
  double seconds = 0;
  for (auto _ : state) {
    ActionManager engine(host);
    const double start = ThreadSeconds();
    for (std::uint32_t i : order)
      engine.AddRelevantAction(i, 1000 + i, false);
    seconds += ThreadSeconds() - start;
    if (engine.Size() != static_cast<std::size_t>(n))
      state.SkipWithError("an action went missing");
  }
  state.counters["us_per_action"] = seconds * 1e6 / (static_cast<double>(state.iterations()) * n);
}
BENCHMARK(BM_FirstPassAddRelevant)
    ->ArgsProduct({{1000, 10000, 50000, 200000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
