// Idle agent: CPU per hour and resident memory after one hour. ORVClient over a data folder
// that has registered, gathered the example site and reported, with the test relay on
// loopback, left alone for ORV_IDLE_AGENT_SECONDS of wall time (3600 unless set; a shorter
// run's figures are scaled to the hour):
//
//   cpu_ms_per_hour      user plus system time of the process (/proc/PID/stat) over the
//                        span, scaled to one hour (the footprint benchmark's goal for the idle
//                        loop, under 600 ms per minute, is 36,000 ms per hour)
//   cpu_ms_per_minute    the same per minute, beside the footprint benchmark's figure
//   rss_mb_start/_end    VmRSS when the span starts (after start-up has settled) and ends
//   pss_mb_end           Pss (/proc/PID/smaps_rollup) when the span ends
//   span_s               the span measured
//
// The relay is kept up for the span and ten minutes more.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "bench/orvclient_world.h"

namespace {

using orvbench::ReadyFolder;

long IdleSeconds() {
  const char* text = std::getenv("ORV_IDLE_AGENT_SECONDS");
  const long seconds = text != nullptr ? std::strtol(text, nullptr, 10) : 0;
  return seconds > 0 ? seconds : 3600;
}

void BM_IdleAgentCpuPerHour(benchmark::State& state) {
  const long seconds = IdleSeconds();
  setenv("ORV_WORLD_RELAY_LIFETIME", std::to_string(seconds + 900).c_str(), 1);
  ReadyFolder f;
  for (auto _ : state) {
    const pid_t pid = f.StartSettled();
    if (pid < 0) {
      state.SkipWithError("the agent never entered its service loop");
      return;
    }
    const double rssStart = orvbench::ProcessStatusMb(pid, "VmRSS");
    const double cpuBefore = orvbench::ProcessCpuMs(pid);
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));  // the span measured
    const double cpuAfter = orvbench::ProcessCpuMs(pid);
    const double rssEnd = orvbench::ProcessStatusMb(pid, "VmRSS");
    const double pssEnd = orvbench::ProcessPssMb(pid);
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ReadyFolder::Stop(pid);
    if (cpuBefore < 0 || cpuAfter < 0 || rssEnd < 0) {
      state.SkipWithError("the agent ended during the span");
      return;
    }
    state.counters["cpu_ms_per_hour"] = (cpuAfter - cpuBefore) / wall * 3600.0;
    state.counters["cpu_ms_per_minute"] = (cpuAfter - cpuBefore) / wall * 60.0;
    state.counters["rss_mb_start"] = rssStart;
    state.counters["rss_mb_end"] = rssEnd;
    state.counters["pss_mb_end"] = pssEnd;
    state.counters["span_s"] = wall;
  }
}
BENCHMARK(BM_IdleAgentCpuPerHour)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
