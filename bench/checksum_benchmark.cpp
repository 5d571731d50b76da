// The system's CRC-32 (CRC-32/BZIP2, not reflected) of 256 MB in memory, against zlib's
// crc32 (the reflected CRC-32) over the same bytes in the same run.
//
//   BM_ZlibCrc32          crc32() over the whole buffer (MB/s)
//   BM_ChecksumReceiver   ChecksumReceiver over the whole buffer; registered last, it states
//                         ours_to_zlib, its time over zlib's (goal: at most 1.2)

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <random>
#include <vector>

#include "foundation/base/bytes/checksum.h"

using namespace orv::base;

namespace {

const std::vector<unsigned char>& Data() {
  static const std::vector<unsigned char> data = [] {
    std::vector<unsigned char> d(size_t(256) << 20);
    std::mt19937_64 rng(3);
    for (size_t i = 0; i + 8 <= d.size(); i += 8) {
      uint64_t v = rng();
      for (int k = 0; k < 8; ++k)
        d[i + size_t(k)] = static_cast<unsigned char>(v >> (8 * k));
    }
    return d;
  }();
  return data;
}

double gZlibSeconds = 0;

template <class F>
double Timed(benchmark::State& state, F f) {
  double total = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(f());
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Data().size()));
  return total / double(state.iterations());
}

void BM_ZlibCrc32(benchmark::State& state) {
  const auto& d = Data();
  gZlibSeconds = Timed(state, [&d] {
    uLong crc = crc32(0, Z_NULL, 0);
    // crc32_z takes the whole length at once.
    return crc32_z(crc, d.data(), d.size());
  });
}

void BM_ChecksumReceiver(benchmark::State& state) {
  const auto& d = Data();
  double seconds = Timed(state, [&d] {
    ChecksumReceiver crc;
    crc.Start();
    crc.Receive(ConstData(d.data(), d.size()));
    return crc.Checksum();
  });
  if (gZlibSeconds > 0)
    state.counters["ours_to_zlib"] = seconds / gZlibSeconds;
}

}  // namespace

BENCHMARK(BM_ZlibCrc32)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ChecksumReceiver)->Unit(benchmark::kMillisecond)->MinTime(2.0);
