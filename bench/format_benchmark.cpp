// Expanding a message: MakeUString of a three-argument format (bind, sort, expand).

#include <benchmark/benchmark.h>

#include "foundation/base/format/format.h"

using namespace orv::base;

namespace {

void BM_MakeUStringThreeArguments(benchmark::State& state) {
  // The format reorders the arguments, as a translation would.
  UStringRef<UTF8> key = U8("{date} {time} {time_zone}: update finished");
  UStringRef<UTF8> format = U8("{time_zone} {date} {time}: update finished");
  for (auto _ : state) {
    AutoUString<UTF8> s = MakeUString(FormatPlusArguments(key, format) + U8("2024-05-01") +
                                      U8("12:34:56") + U8("+0200"));
    benchmark::DoNotOptimize(s.begin());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MakeUStringThreeArguments);

}  // namespace
