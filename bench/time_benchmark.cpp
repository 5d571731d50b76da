// Cost of reading the clock and of reading time texts, in ns per call.
#include <benchmark/benchmark.h>

#include "foundation/base/time/clock.h"
#include "foundation/base/time/instant.h"
#include "foundation/base/time/interval_text.h"
#include "foundation/base/time/time_text.h"

using namespace orv::base;

namespace {

void BM_InstantNow(benchmark::State& state) {
  // DoNotOptimize makes the result count as used; without it the compiler could drop a call whose
  // value nobody reads, and the loop would time nothing.
  for (auto _ : state)
    benchmark::DoNotOptimize(Instant::Now());
}
BENCHMARK(BM_InstantNow);

void BM_TimeMarkNow(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(TimeMark::Now());
}
BENCHMARK(BM_TimeMarkNow);

void BM_TextToTime(benchmark::State& state) {
  // The text is built before the loop, so the row times the parsing alone.
  UStringRef<UTF8> text = U8("Sun, 06 Nov 1994 08:49:37 GMT");
  for (auto _ : state)
    benchmark::DoNotOptimize(TextToTime(text));
}
BENCHMARK(BM_TextToTime);

void BM_TextToTimeNumericZone(benchmark::State& state) {
  // The zone is a numeric offset here instead of a name, and a default TimeZone goes in as second
  // argument, built anew in each iteration.
  UStringRef<UTF8> text = U8("Wed, 04 Mar 2009 07:05:09 +0100");
  for (auto _ : state)
    benchmark::DoNotOptimize(TextToTime(text, TimeZone()));
}
BENCHMARK(BM_TextToTimeNumericZone);

void BM_TimeToText(benchmark::State& state) {
  // Built once outside the loop, so the iterations time the formatting and not the making of the
  // time object.
  TimeObject t(Instant(1236150309000000LL), TimeZone(3600));
  for (auto _ : state)
    benchmark::DoNotOptimize(TimeToText(t));
}
BENCHMARK(BM_TimeToText);

void BM_TextToInterval(benchmark::State& state) {
  ConstData text("2 days, 01:02:03.500");
  for (auto _ : state)
    benchmark::DoNotOptimize(TextToInterval(text));
}
BENCHMARK(BM_TextToInterval);

}  // namespace
