// Line splitting: 100 MB of text lines pushed through a LineMaker in
// 1,024-byte pieces (the round size of the stream filters), against a plain
// memchr loop that only finds the line feeds. Goal: the maker within 2x.

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>

#include "foundation/base/bytes/lines.h"

using namespace orv::base;

namespace {

constexpr std::size_t totalSize = 100 * 1024 * 1024;
constexpr std::size_t pieceSize = 1024;

// Lines of 0 to 120 bytes (60 on average), as in lists and message headers.
const std::string& Text() {
  static const std::string text = [] {
    std::string s;
    s.reserve(totalSize);
    std::mt19937 random(1);
    while (s.size() < totalSize) {
      std::size_t length = random() % 121;
      for (std::size_t i = 0; i < length; ++i)
        s += static_cast<char>('a' + random() % 26);
      s += '\n';
    }
    s.resize(totalSize);
    return s;
  }();
  return text;
}

class CountingLineReceiver : public LineReceiver {
 public:
  void Start(std::uint64_t) override { lines = textBytes = 0; }
  void Receive(ConstData text) override { textBytes += text.Length(); }
  void ReceiveLineBreak(Range<unsigned long long>) override { ++lines; }
  void ReceiveEnd(std::uint64_t) override {}

  std::uint64_t lines = 0;
  std::uint64_t textBytes = 0;
};

void BM_LineMaker(benchmark::State& state) {
  const std::string& text = Text();
  CountingLineReceiver counter;
  LineMaker maker(counter);
  for (auto _ : state) {
    maker.Start();
    for (std::size_t at = 0; at < text.size(); at += pieceSize)
      maker.Receive(ConstData(text.data() + at, std::min(pieceSize, text.size() - at)));
    maker.ReceiveEnd();
    benchmark::DoNotOptimize(counter.lines);
    benchmark::DoNotOptimize(counter.textBytes);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["lines"] = static_cast<double>(counter.lines);
}
BENCHMARK(BM_LineMaker)->Unit(benchmark::kMillisecond);

void BM_MemchrLoop(benchmark::State& state) {
  const std::string& text = Text();
  std::uint64_t lines = 0;
  for (auto _ : state) {
    lines = 0;
    const char* p = text.data();
    const char* end = p + text.size();
    while (const void* found = std::memchr(p, '\n', static_cast<std::size_t>(end - p))) {
      ++lines;
      p = static_cast<const char*>(found) + 1;
    }
    benchmark::DoNotOptimize(lines);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["lines"] = static_cast<double>(lines);
}
BENCHMARK(BM_MemchrLoop)->Unit(benchmark::kMillisecond);

}  // namespace
