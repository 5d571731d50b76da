// ORVClient as a whole process over a ready data folder (registered, the example action site
// gathered, one report posted), with the test relay on loopback:
//
//   BM_StartUpToServiceLoop   from the spawn to the client log's "Entering Service Loop."
//                             line (ms per start); each iteration then stops the agent with
//                             SIGTERM and waits for it, outside the timing
//
// The idle loop's CPU and the peak memory are in orvclient_footprint_benchmark.cpp.

#include <benchmark/benchmark.h>

#include <chrono>

#include "bench/orvclient_world.h"

namespace {

using orvbench::ReadyFolder;

ReadyFolder& Folder() {
  static ReadyFolder folder;
  return folder;
}

void BM_StartUpToServiceLoop(benchmark::State& state) {
  ReadyFolder& f = Folder();
  for (auto _ : state) {
    const int before = f.Count("Entering Service Loop.");
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = f.Start();
    const bool reached = f.WaitFor("Entering Service Loop.", before + 1);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
    state.PauseTiming();
    ReadyFolder::Stop(pid);
    state.ResumeTiming();
    if (!reached) {
      state.SkipWithError("the agent never entered its service loop");
      return;
    }
  }
}
BENCHMARK(BM_StartUpToServiceLoop)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
