// zlib inflation through the stream stages against zlib called directly on the same data.
//
// The chain is what a compressed-file reader builds: a reader handing 2,048-byte pieces to a
// ZlibDataMaker, which inflates in 1,024-byte rounds into the next receiver. The direct forms
// call inflate() themselves, once with the same 1,024-byte output rounds and once with the
// whole output as one buffer (zlib at its best). Goal: the chain within 2% of direct zlib
// with the same rounds, stated by BM_ChainBesideDirect, which runs both in alternate rounds.
// BM_ChainBesideWholeBuffer states, as information, the chain against zlib into the whole
// buffer beside what zlib's own 1,024-byte rounds cost it: the rounds are the chain's own
// way of working, so no goal is set against a whole buffer.
// The one-shot Decompress() is measured against zlib's uncompress() into a fresh buffer of
// the known size, both counting the buffer's allocation and release.

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/interleaved.h"
#include "foundation/base/bytes/stream.h"
#include "foundation/base/bytes/zlib_filters.h"

using namespace orv::base;

namespace {

// Counts what it receives and keeps one byte live, so nothing is optimised away.
class CountingReceiver : public DataReceiver {
 public:
  using DataReceiver::Receive;
  void Start() override { count = 0; }
  void Receive(ConstData d) override {
    count += d.Length();
    if (!d.IsEmpty())
      last = d[0];
  }
  void ReceiveEnd() override {}
  std::uint64_t count = 0;
  unsigned char last = 0;
};

// Text-like data that deflates about 4:1, and data that hardly deflates at all.
const std::string& Plain(bool text) {
  static const std::string textual = [] {
    static const char* words[] = {"relevance ", "analysis ", "action ",     "site ", "gather ",
                                  "report ",    "\n",        "2024-05-17 ", "zlib ", "version "};
    std::mt19937 rng(1);
    std::string s;
    while (s.size() < (16u << 20)) {
      s += words[rng() % 10];
      if (rng() % 8 == 0)
        s += std::to_string(rng() % 100000);
    }
    return s;
  }();
  static const std::string random = [] {
    std::mt19937 rng(2);
    std::string s(8u << 20, '\0');
    for (char& c : s)
      c = static_cast<char>(rng() % 64 + 32);
    return s;
  }();
  return text ? textual : random;
}

const std::string& Packed(bool text) {
  static const std::string textual = Compress(ConstData(Plain(true).data(), Plain(true).size()));
  static const std::string random = Compress(ConstData(Plain(false).data(), Plain(false).size()));
  return text ? textual : random;
}

void Throughput(benchmark::State& state, bool text) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(Plain(text).size()));
}

// One inflation through the chain; false when it gave the wrong size.
bool ThroughChain(bool text) {
  const std::string& packed = Packed(text);
  CountingReceiver sink;
  ZlibDecompressingDataMaker maker(1u << 30);
  ConstDataReader reader(ConstData(packed.data(), packed.size()));
  ReadReader(reader, maker(sink));
  benchmark::DoNotOptimize(sink.last);
  return sink.count == Plain(text).size();
}

void BM_InflateThroughChain(benchmark::State& state) {
  const bool text = state.range(0) != 0;
  for (auto _ : state)
    if (!ThroughChain(text))
      state.SkipWithError("wrong size");
  Throughput(state, text);
}

// One inflation by zlib directly into `out`, output in rounds of its size; false when it
// failed or gave the wrong size.
bool Direct(bool text, std::vector<unsigned char>& out) {
  const std::string& packed = Packed(text);
  z_stream z;
  std::memset(&z, 0, sizeof z);
  if (inflateInit(&z) != Z_OK)
    return false;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  z.avail_in = static_cast<uInt>(packed.size());
  std::uint64_t count = 0;
  int result = Z_OK;
  while (result == Z_OK) {
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    result = inflate(&z, Z_NO_FLUSH);
    count += out.size() - z.avail_out;
    benchmark::DoNotOptimize(out[0]);
  }
  inflateEnd(&z);
  return result == Z_STREAM_END && count == Plain(text).size();
}

// zlib directly, output in rounds of `round` bytes (0: the whole output at once).
void InflateDirect(benchmark::State& state, std::size_t round) {
  const bool text = state.range(0) != 0;
  std::vector<unsigned char> out(round == 0 ? Plain(text).size() : round);
  for (auto _ : state)
    if (!Direct(text, out))
      state.SkipWithError("inflate failed");
  Throughput(state, text);
}

void BM_InflateDirectRounds(benchmark::State& state) {
  InflateDirect(state, 1024);
}
void BM_InflateDirectWhole(benchmark::State& state) {
  InflateDirect(state, 0);
}

// zlib at its best for a one-shot result: the size known, one fresh buffer, one call.
void BM_InflateIntoFreshBuffer(benchmark::State& state) {
  const bool text = state.range(0) != 0;
  const std::string& packed = Packed(text);
  const std::size_t size = Plain(text).size();
  for (auto _ : state) {
    std::unique_ptr<unsigned char[]> fresh(new unsigned char[size]);
    uLongf length = size;
    if (uncompress(fresh.get(), &length, reinterpret_cast<const Bytef*>(packed.data()),
                   packed.size()) != Z_OK ||
        length != size)
      state.SkipWithError("uncompress failed");
    benchmark::DoNotOptimize(fresh[0]);
    fresh.reset();
  }
  Throughput(state, text);
}

// Decompress() into one string; BM_DecompressInterleaved states it against the fresh buffer.
void BM_DecompressOneShot(benchmark::State& state) {
  const bool text = state.range(0) != 0;
  const std::string& packed = Packed(text);
  for (auto _ : state) {
    std::string out = Decompress(ConstData(packed.data(), packed.size()), 1u << 30);
    if (out.size() != Plain(text).size())
      state.SkipWithError("wrong size");
    benchmark::DoNotOptimize(out[0]);
    out = std::string();
  }
  Throughput(state, text);
}

template <class F>
double SecondsOf(F f) {
  const auto start = std::chrono::steady_clock::now();
  const bool ok = f();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return ok ? seconds : -1;
}

// The chain and zlib directly with the same 1,024-byte rounds, in alternate rounds:
// ours_to_direct_median (goal: at most 1.02, printed with whether it is met).
void BM_ChainBesideDirect(benchmark::State& state) {
  const bool text = state.range(0) != 0;
  std::vector<unsigned char> out(1024);
  const bench::Pair pair = bench::Interleave(
      state, "direct", [text] { return SecondsOf([text] { return ThroughChain(text); }); },
      [text, &out] { return SecondsOf([text, &out] { return Direct(text, out); }); });
  Throughput(state, text);
  if (!pair.failed)
    bench::PrintGoal(text ? "inflation chain over direct zlib, text-like data"
                          : "inflation chain over direct zlib, poorly compressible data",
                     pair.ratio, 1.02);
}

// The chain against zlib inflating the whole output into one buffer, and zlib itself in the
// chain's 1,024-byte rounds, the three in turn in each round (the first of a round taking
// the next place each time): the median of the per-round ratios of the chain over the
// whole buffer, printed as information. The maker passes on each 1,024-byte round as zlib
// fills it, and zlib alone pays for such rounds (a call and a copy into its window each):
// the row prints that floor, zlib's rounds over its whole buffer in the same rounds, beside
// it.
void BM_ChainBesideWholeBuffer(benchmark::State& state) {
  const bool text = state.range(0) != 0;
  std::vector<unsigned char> rounds(1024), whole(Plain(text).size());
  std::vector<double> chainToWhole, roundsToWhole;
  int first = 0;
  for (auto _ : state) {
    double seconds[3] = {0, 0, 0};  // chain, zlib in rounds, zlib whole
    for (int k = 0; k < 3; ++k) {
      const int side = (first + k) % 3;
      seconds[side] = side == 0   ? SecondsOf([text] { return ThroughChain(text); })
                      : side == 1 ? SecondsOf([&] { return Direct(text, rounds); })
                                  : SecondsOf([&] { return Direct(text, whole); });
    }
    first = (first + 1) % 3;
    if (seconds[0] < 0 || seconds[1] < 0 || seconds[2] <= 0) {
      state.SkipWithError("an inflation failed");
      return;
    }
    state.SetIterationTime(seconds[0]);
    chainToWhole.push_back(seconds[0] / seconds[2]);
    roundsToWhole.push_back(seconds[1] / seconds[2]);
  }
  const double ratio = bench::Median(chainToWhole), floor = bench::Median(roundsToWhole);
  state.counters["ours_to_whole_median"] = ratio;
  state.counters["zlib_rounds_to_whole_median"] = floor;
  Throughput(state, text);
  // Information, no goal: the 1,024-byte rounds the chain works in cost zlib itself the
  // floor printed beside it; the goal stands on BM_ChainBesideDirect.
  std::fprintf(
      stderr,
      "%s: %.3f of whole-buffer zlib (information; zlib itself in 1,024-byte rounds "
      "takes %.3f, the chain %.3f of zlib's rounds)\n",
      text ? "inflation chain, text-like data" : "inflation chain, poorly compressible data", ratio,
      floor, ratio / floor);
}

// Both in alternate rounds, the first of a round alternating, so that a busy machine slows
// them alike and neither always meets the caches as the other left them: the median of the
// per-round ratios (Decompress over the fresh buffer; goal: at most 1.1, printed with whether
// it is met).
void BM_DecompressInterleaved(benchmark::State& state) {
  const bool text = state.range(0) != 0;
  const std::string& packed = Packed(text);
  const std::size_t size = Plain(text).size();
  const auto fresh = [&] {
    return SecondsOf([&] {
      std::unique_ptr<unsigned char[]> buffer(new unsigned char[size]);
      uLongf length = size;
      const bool ok =
          uncompress(buffer.get(), &length, reinterpret_cast<const Bytef*>(packed.data()),
                     packed.size()) == Z_OK;
      benchmark::DoNotOptimize(buffer[0]);
      return ok;
    });
  };
  const auto oneShot = [&] {
    return SecondsOf([&] {
      std::string out = Decompress(ConstData(packed.data(), packed.size()), 1u << 30);
      benchmark::DoNotOptimize(out[0]);
      return out.size() == size;
    });
  };
  std::vector<double> ratios;
  bool oursFirst = false;
  for (auto _ : state) {
    double theirs = 0, ours = 0;
    if (oursFirst) {
      ours = oneShot();
      theirs = fresh();
    } else {
      theirs = fresh();
      ours = oneShot();
    }
    oursFirst = !oursFirst;
    if (ours < 0 || theirs <= 0) {
      state.SkipWithError(ours < 0 ? "Decompress failed" : "uncompress failed");
      return;
    }
    state.SetIterationTime(ours);
    ratios.push_back(ours / theirs);
  }
  const double median = bench::Median(ratios);
  state.counters["ours_to_fresh_median"] = median;
  bench::PrintGoal(text ? "one-shot Decompress over a fresh buffer, text-like data"
                        : "one-shot Decompress over a fresh buffer, poorly compressible data",
                   median, 1.1);
  Throughput(state, text);
}

}  // namespace

// Argument 1: text-like data; 0: poorly compressible data.
BENCHMARK(BM_InflateThroughChain)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InflateDirectRounds)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InflateDirectWhole)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChainBesideDirect)
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(31);
BENCHMARK(BM_ChainBesideWholeBuffer)
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(31);
BENCHMARK(BM_InflateIntoFreshBuffer)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecompressOneShot)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecompressInterleaved)
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(31);
