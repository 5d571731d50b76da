// One pass of the action engine's walk (DoWork) over 5,000 relevant actions whose blocking
// constraints have not changed (each is held by an action lock that is still on):
// microseconds per action ("per_action"). Nothing is taken; the pass is the list walk, the
// per-item checks and the cheap re-test.

#include <benchmark/benchmark.h>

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

}  // namespace
