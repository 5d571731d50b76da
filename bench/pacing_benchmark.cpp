// Processor share of a paced busy evaluation at the idle setting (work 10 ms, sleep
// 480 ms): the loop spins and asks the port TooSoon() as an inspector's check point would;
// the port sleeps for real. Reported: the measured share of one processor (getrusage over
// wall time) and the configured share, 10 / (10 + 480) = 2.04 %.
//
// Each run takes about 4 s (eight periods of 490 ms).

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdint>

#include "foundation/base/time/clock.h"
#include "relevance/engine/evaluation_pacing.h"

using namespace orv::relevance_engine;
using namespace orv::base;

namespace {

struct SleepingControl : TimingInspectorInterrupterPortHelper {
  void DoSleep(std::uint32_t ms) override { MilliSecondSleep(ms); }
  bool GetStopRequest() const override { return false; }
  void ThrowIfMessage() override {}
  void ThrowControlAction() override {}
};

int64_t ProcessCpuMicroseconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return (int64_t{usage.ru_utime.tv_sec} + usage.ru_stime.tv_sec) * 1000000 +
         usage.ru_utime.tv_usec + usage.ru_stime.tv_usec;
}

void BM_PacedBusyEvaluationIdleSetting(benchmark::State& state) {
  constexpr std::uint32_t sleepMs = 480;
  constexpr std::uint32_t workMs = 10;
  constexpr int periods = 8;
  double share = 0;
  for (auto _ : state) {
    SleepingControl control;
    TimingInspectorInterrupterPort port(true, sleepMs, workMs, 5000, &control);
    port.SetInterruptSleepTimes(sleepMs, workMs, 5000, 0, true);
    port.ResetInterruptionTimer();
    port.TooSoon();  // the first check takes the start time
    int64_t cpuBefore = ProcessCpuMicroseconds();
    TimeMark wallBefore = TimeMark::Now();
    volatile std::uint64_t sink = 0;
    while (port.SleepTime() < TimeInterval::Millisecond() * (int64_t{sleepMs} * periods)) {
      for (int i = 0; i < 1000; ++i)
        sink = sink + i;
      port.TooSoon();
    }
    int64_t cpu = ProcessCpuMicroseconds() - cpuBefore;
    int64_t wall = (TimeMark::Now() - wallBefore).Microseconds();
    share = wall > 0 ? 100.0 * static_cast<double>(cpu) / static_cast<double>(wall) : 0;
  }
  state.counters["cpu_share_percent"] = share;
  state.counters["configured_percent"] = 100.0 * workMs / (workMs + sleepMs);
}
BENCHMARK(BM_PacedBusyEvaluationIdleSetting)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
