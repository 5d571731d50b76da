// ORVClient's footprint as a whole process, with the test relay on loopback:
//
//   BM_PeakResidentMemory50000Items  a new data folder whose action site holds 50,000 items
//                             more than the example's: the agent registers, gathers,
//                             evaluates and posts its first full report; peak_rss_mb is the
//                             process's peak resident set (VmHWM) read then
//   BM_IdleLoopCpuPerMinute   a data folder that registered and gathered a site of 1,000
//                             items more: after start-up has settled, the process's CPU time
//                             (/proc/PID/stat) over a fixed span of wall time, per minute
//                             (cpu_ms_per_minute; goal: at most the idle pace the
//                             agent's day banner states, plus 0.1 point of a core: 1,284 ms
//                             at the default 10 ms of work for every 480 ms of sleep)
//
// Each takes about a minute; the folders are made by testing/agent/orvclient_world.py.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "bench/orvclient_world.h"

namespace {

using orvbench::ReadyFolder;

void BM_PeakResidentMemory50000Items(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    ReadyFolder f(50000, true);
    state.ResumeTiming();
    const pid_t pid = f.Start();
    const bool posted = f.WaitFor("Full Report posted successfully", 1, std::chrono::seconds(600));
    const double peak = orvbench::ProcessStatusMb(pid, "VmHWM");
    ReadyFolder::Stop(pid);
    if (!posted || peak < 0) {
      state.SkipWithError("the agent never posted its first report");
      return;
    }
    state.counters["peak_rss_mb"] = peak;
  }
}
BENCHMARK(BM_PeakResidentMemory50000Items)->Iterations(1)->Unit(benchmark::kSecond);

void BM_IdleLoopCpuPerMinute(benchmark::State& state) {
  ReadyFolder f(1000);
  constexpr auto kSpan = std::chrono::seconds(40);
  for (auto _ : state) {
    // Start-up's own work (the first passes of the loop) is left out of the span.
    const pid_t pid = f.StartSettled();
    if (pid < 0) {
      state.SkipWithError("the agent never entered its service loop");
      return;
    }
    const double cpuBefore = orvbench::ProcessCpuMs(pid);
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(kSpan);  // the span measured
    const double cpuAfter = orvbench::ProcessCpuMs(pid);
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ReadyFolder::Stop(pid);
    if (cpuBefore < 0 || cpuAfter < 0) {
      state.SkipWithError("the agent ended during the span");
      return;
    }
    const double perMinute = (cpuAfter - cpuBefore) / wall * 60.0;
    const double pacePct = f.IdlePacePct();
    state.counters["cpu_ms_per_minute"] = perMinute;
    if (pacePct < 0) {
      state.SkipWithError("the agent's log states no idle pace");
      return;
    }
    // A percent of a core is 600 ms of processor time a minute.
    const double goal = (pacePct + 0.1) * 600.0;
    state.counters["goal_ms_per_minute"] = goal;
    std::fprintf(stderr, "idle loop: %.0f ms of processor time a minute (goal at most %.0f: %s)\n",
                 perMinute, goal, perMinute <= goal ? "met" : "missed");
  }
}
BENCHMARK(BM_IdleLoopCpuPerMinute)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
