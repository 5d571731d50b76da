// Cost of reading multi-part versions from text and of comparing them, in ns per pair:
// file lists carry a version per site, and gathering compares each against the stored one.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "foundation/base/numbers/version.h"

using namespace orv::base;

namespace {

const std::vector<std::pair<std::string, std::string>>& Pairs() {
  static const std::vector<std::pair<std::string, std::string>> pairs = {
      {"12,4,0,7", "12,4,0,8"},
      {"1,2", "1,2,0"},
      {"9,8,7,6,5,4,3,2,1", "9,8,7,6,5,4,3,2,2"},
      {"4294967295,1", "4294967294,7"},
      {"1033,16,0,4", "1033,15,3,99"},
      {"3", "3,0,0,0,1"},
      {"20,1,0,1,2", "20,1,0,1,2"},
      {"7,7", "6,8"},
  };
  return pairs;
}

// Parse both texts of a pair, then compare them as gathering does.
void BM_ParseAndComparePair(benchmark::State& state) {
  const auto& pairs = Pairs();
  std::size_t i = 0;
  for (auto _ : state) {
    const auto& p = pairs[i++ % pairs.size()];
    ManyVersionOfSize<128> a = TextToManyVersion(ConstData(p.first.data(), p.first.size()));
    ManyVersionOfSize<128> b = TextToManyVersion(ConstData(p.second.data(), p.second.size()));
    bool r = (a <= b) ^ Dominates(a, b) ^ (a == b);
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseAndComparePair);

// Comparison alone, on parsed versions.
void BM_ComparePair(benchmark::State& state) {
  std::vector<std::pair<ManyVersionOfSize<128>, ManyVersionOfSize<128>>> parsed;
  for (const auto& p : Pairs())
    parsed.emplace_back(TextToManyVersion(ConstData(p.first.data(), p.first.size())),
                        TextToManyVersion(ConstData(p.second.data(), p.second.size())));
  std::size_t i = 0;
  for (auto _ : state) {
    const auto& p = parsed[i++ % parsed.size()];
    bool r = (p.first <= p.second) ^ Dominates(p.first, p.second) ^ (p.first == p.second);
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ComparePair);

}  // namespace
