#pragma once
// Ours and a peer measured side by side: in alternate rounds of one loop, the first of a
// round alternating, so that a machine shared with other work slows both alike and neither
// always meets the caches as the other left them. Only such a pair states a ratio.
//
//   const bench::Pair pair = bench::Interleave(state, "zlib", [&] { return OursSeconds(); },
//                                              [&] { return ZlibSeconds(); });
//   bench::PrintGoal("crc-32 over zlib's", pair.ratio, 1.2);
//
// Each side runs one round and returns its seconds, a negative number when it failed: the
// row then ends with an error. With UseManualTime the row's time is ours. The counters are
// ours_ms_median, <peer>_ms_median and ours_to_<peer>_median.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace bench {

inline double Median(std::vector<double> values) {
  if (values.empty())
    return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The medians of ours, of the peer and of the per-round ratio (ours over the peer's).
struct Pair {
  double ours = 0, peer = 0, ratio = 0;
  bool failed = false;
};

template <class Ours, class Peer>
Pair Interleave(benchmark::State& state, const std::string& name, Ours ours, Peer peer) {
  std::vector<double> oursSeconds, peerSeconds, ratios;
  bool oursFirst = true;
  for (auto _ : state) {
    double o = 0, p = 0;
    if (oursFirst) {
      o = ours();
      p = o < 0 ? 0 : peer();
    } else {
      p = peer();
      o = p < 0 ? 0 : ours();
    }
    oursFirst = !oursFirst;
    if (o < 0 || p <= 0) {
      state.SkipWithError(o < 0 ? "ours failed" : (name + " failed").c_str());
      return Pair{.failed = true};
    }
    state.SetIterationTime(o);
    oursSeconds.push_back(o);
    peerSeconds.push_back(p);
    ratios.push_back(o / p);
  }
  const Pair pair{
      .ours = Median(oursSeconds), .peer = Median(peerSeconds), .ratio = Median(ratios)};
  state.counters["ours_ms_median"] = pair.ours * 1000;
  state.counters[name + "_ms_median"] = pair.peer * 1000;
  state.counters["ours_to_" + name + "_median"] = pair.ratio;
  return pair;
}

// One line for the reader: the ratio against its goal ("at most"), met or missed.
inline void PrintGoal(const char* what, double ratio, double goal) {
  std::fprintf(stderr, "%s: %.3f (goal: at most %.2f, %s)\n", what, ratio, goal,
               ratio <= goal ? "met" : "missed");
}

}  // namespace bench
