// The system's CRC-32 (CRC-32/BZIP2, not reflected) of 256 MB in memory, against zlib's
// crc32 (the reflected CRC-32) over the same bytes in the same run.
//
//   BM_ZlibCrc32          crc32() over the whole buffer (MB/s)
//   BM_ChecksumReceiver   ChecksumReceiver over the whole buffer (MB/s)
//   BM_BesideZlib         both in alternate rounds: ours_to_zlib_median, the median of the
//                         per-round ratios of ours over zlib's time (goal: at most 1.2,
//                         printed with whether it is met)

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <random>
#include <vector>

#include "bench/interleaved.h"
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

uLong Zlib() {
  const auto& d = Data();
  // crc32_z takes the whole length at once.
  return crc32_z(crc32(0, Z_NULL, 0), d.data(), d.size());
}

std::uint32_t Ours() {
  const auto& d = Data();
  ChecksumReceiver crc;
  crc.Start();
  crc.Receive(ConstData(d.data(), d.size()));
  return crc.Checksum();
}

template <class F>
double SecondsOf(F f) {
  const auto start = std::chrono::steady_clock::now();
  benchmark::DoNotOptimize(f());
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_ZlibCrc32(benchmark::State& state) {
  Timed(state, Zlib);
}

void BM_ChecksumReceiver(benchmark::State& state) {
  Timed(state, Ours);
}

void BM_BesideZlib(benchmark::State& state) {
  const bench::Pair pair = bench::Interleave(
      state, "zlib", [] { return SecondsOf(Ours); }, [] { return SecondsOf(Zlib); });
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Data().size()));
  if (!pair.failed)
    bench::PrintGoal("CRC-32 time over zlib's", pair.ratio, 1.2);
}

}  // namespace

BENCHMARK(BM_ZlibCrc32)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ChecksumReceiver)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_BesideZlib)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);
