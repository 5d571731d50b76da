// The general value types of the relevance language:
//   - version comparison, in ns per pair (dotted pairs compare by components, others by
//     their text order);
//   - one floating point addition with its threshold and IEEE flags, against a plain
//     double addition (built with -frounding-math, as the value code is);
//   - "matches" of a regular expression over a 1 MB string, in MB/s, with the rate of
//     grep -E -c over the same text as a counter (grep_MB_per_s) when grep is there;
//   - "bytes of" a 1 MB and a 4 MB binary string: time, and the peak heap above the
//     string itself (peak_extra_heap), which stays flat: the bytes share their parent.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <chrono>
#include <cstdint>
#include <new>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "inspectors/values/regular_expression_match.h"
#include "relevance/engine/as_inspector_string.h"
#include "foundation/base/errors/no_such_object.h"
#include "relevance/types/binary_substring.h"
#include "relevance/types/floating_point.h"
#include "relevance/engine/inspector_string.h"
#include "relevance/types/inspector_version.h"
#include "relevance/types/regular_expression.h"

using namespace orv::values;
using namespace orv::relevance_engine;
using namespace orv::types;
using namespace orv::base;

namespace {

UStringRef<UTF8> Text(const std::string& s) {
  auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  return UStringRef<UTF8>(p, p + s.size());
}

inspector_version Version(const char* text) {
  return orv::types::UnixPlatform::AsVersion(AsInspectorString(Text(text)));
}

void BM_VersionComparePair(benchmark::State& state) {
  const std::vector<std::pair<inspector_version, inspector_version>> pairs = {
      {Version("10.0.14.63"), Version("10.0.14.64")}, {Version("1.2"), Version("1.2.7")},
      {Version("5.11"), Version("5.11-0.175")},       {Version("1.10a"), Version("1.9a")},
      {Version("2.38"), Version("2.38.0.1")},         {Version("1.0~rc1"), Version("1.0")},
  };
  std::size_t i = 0;
  for (auto _ : state) {
    const auto& p = pairs[i++ % pairs.size()];
    bool r = bool(p.first < p.second) ^ bool(p.first == p.second);
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_VersionComparePair);

void BM_VersionTotalOrderPair(benchmark::State& state) {
  const std::vector<std::pair<inspector_version, inspector_version>> pairs = {
      {Version("10.0.14.63"), Version("10.0.14.64")},
      {Version("1.2"), Version("1.2.7")},
      {Version("5.11"), Version("5.11-0.175")},
      {Version("1.10a"), Version("1.9a")},
  };
  std::size_t i = 0;
  for (auto _ : state) {
    const auto& p = pairs[i++ % pairs.size()];
    benchmark::DoNotOptimize(VersionTotalOrderLess(p.first, p.second));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_VersionTotalOrderPair);

void BM_FloatingPointAddWithFlags(benchmark::State& state) {
  floating_point x(1.25, 0.01, 0), y(3.0e-7, 1e-9, 0);
  for (auto _ : state) {
    floating_point r = x + y;
    benchmark::DoNotOptimize(r);
    x = floating_point(r.Number() - 3.0e-7, 0.01, 0);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FloatingPointAddWithFlags);

void BM_PlainDoubleAdd(benchmark::State& state) {
  double x = 1.25, y = 3.0e-7;
  for (auto _ : state) {
    double r = x + y;
    benchmark::DoNotOptimize(r);
    x = r - 3.0e-7;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainDoubleAdd);

// 1 MB of lines of words, with a match of the pattern now and then.
const std::string& MegabyteText() {
  static const std::string text = [] {
    std::string t;
    unsigned seed = 1;
    while (t.size() < (1u << 20)) {
      seed = seed * 1103515245u + 12345u;
      t += (seed >> 16) % 50 == 0 ? "version 10.0.14.63 installed\n" : "nothing to see here\n";
    }
    t.resize(1u << 20);
    return t;
  }();
  return text;
}

const char* const kPattern = "[0-9]+\\.[0-9]+\\.[0-9]+";

double GrepMegabytesPerSecond() {
  if (std::system("command -v grep >/dev/null 2>&1") != 0)
    return 0;
  char name[] = "/tmp/orvbench.XXXXXX";
  int fd = mkstemp(name);
  if (fd < 0)
    return 0;
  FILE* f = fdopen(fd, "w");
  std::fwrite(MegabyteText().data(), 1, MegabyteText().size(), f);
  std::fclose(f);
  std::string command =
      std::string("LC_ALL=C grep -E -c '") + kPattern + "' " + name + " >/dev/null";
  const int runs = 10;
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < runs; ++i)
    std::system(command.c_str());
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::remove(name);
  return runs * 1.0 / seconds;  // the process start-up is included
}

void BM_RegexMatchesOfMegabyte(benchmark::State& state) {
  inspector_string text = AsInspectorString(Text(MegabyteText()));
  regular_expression r = CompileRegex(Text(kPattern), REG_EXTENDED);
  std::int64_t found = 0;
  for (auto _ : state) {
    regular_expression_match_iterator matches;
    using Result = regular_expression_match_iterator::Result;
    alignas(regular_expression_match) unsigned char place[sizeof(regular_expression_match)];
    found = 0;
    for (bool more = matches.First(Result(place), r, text); more;
         more = matches.Next(Result(place), r, text)) {
      ++found;
      std::launder(reinterpret_cast<regular_expression_match*>(place))->~regular_expression_match();
    }
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(MegabyteText().size()));
  state.counters["matches"] = double(found);
  state.counters["grep_MB_per_s"] = GrepMegabytesPerSecond();
}
BENCHMARK(BM_RegexMatchesOfMegabyte)->Unit(benchmark::kMillisecond);

std::uint64_t HeapInUse() {
  struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

void BM_AllBytesOfBinaryString(benchmark::State& state) {
  const std::size_t size = std::size_t(state.range(0)) << 20;
  std::vector<std::uint8_t> raw(size);
  for (std::size_t i = 0; i < size; ++i)
    raw[i] = std::uint8_t(i * 31);
  binary_string s{UStringRef<Binary8Bit>(raw.data(), raw.data() + size)};
  std::uint64_t peakExtra = 0;
  for (auto _ : state) {
    const std::uint64_t base = HeapInUse();
    byte_iterator bytes;
    std::uint64_t count = 0;
    try {
      for (binary_substring b = bytes.First(s);; b = bytes.Next(s)) {
        if ((++count & 0xFFFF) == 0) {
          std::uint64_t now = HeapInUse();
          if (now > base && now - base > peakExtra)
            peakExtra = now - base;
        }
      }
    } catch (const NoSuchObject&) {
    }
    benchmark::DoNotOptimize(count);
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(size));
  state.counters["peak_extra_heap"] = double(peakExtra);
  state.counters["ns_per_byte"] =
      benchmark::Counter(double(size) * double(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_AllBytesOfBinaryString)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace
