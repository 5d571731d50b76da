// Response-head scanning of the threaded HTTP client: the recorded heads both paths' head
// benchmarks scan (bench/recorded_response_heads.h), each fed to the reader in 1,460-byte
// pieces (one TCP segment) and then read by a header handler, in bytes per second. A plain
// search for the empty line that ends each head is the floor to compare with.

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/base/bytes/data.h"
#include "foundation/base/text/encoding_cast.h"
#include "bench/recorded_response_heads.h"
#include "net/http/header_handler.h"
#include "net/http/response_head_reader.h"

using namespace orv::http;
using namespace orv::base;

namespace {

constexpr std::size_t kSegment = 1460;

const std::vector<std::string>& Heads() {
  return bench::RecordedResponseHeads();
}

std::size_t TotalBytes() {
  return bench::RecordedResponseHeadBytes();
}

void BM_ReaderAndHandler(benchmark::State& state) {
  const auto& heads = Heads();
  for (auto _ : state) {
    for (const std::string& h : heads) {
      ResponseHeadReader reader;
      for (std::size_t at = 0; at < h.size() && reader.WantsMore(); at += kSegment) {
        const std::size_t n = std::min(kSegment, h.size() - at);
        reader.Feed(ConstData(h.data() + at, h.data() + at + n));
      }
      HeaderHandler handler;
      handler.ProcessResponseHeader(reader.Head());
      benchmark::DoNotOptimize(handler.httpStatus);
      benchmark::DoNotOptimize(reader.ContentLength());
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * TotalBytes()));
}
BENCHMARK(BM_ReaderAndHandler);

void BM_ReaderOnly(benchmark::State& state) {
  const auto& heads = Heads();
  for (auto _ : state) {
    for (const std::string& h : heads) {
      ResponseHeadReader reader;
      for (std::size_t at = 0; at < h.size() && reader.WantsMore(); at += kSegment) {
        const std::size_t n = std::min(kSegment, h.size() - at);
        reader.Feed(ConstData(h.data() + at, h.data() + at + n));
      }
      benchmark::DoNotOptimize(reader.Status());
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * TotalBytes()));
}
BENCHMARK(BM_ReaderOnly);

// The floor: find the end of each head and nothing else.
void BM_EndOfHeadSearch(benchmark::State& state) {
  const auto& heads = Heads();
  for (auto _ : state) {
    for (const std::string& h : heads) {
      const void* end = memmem(h.data(), h.size(), "\r\n\r\n", 4);
      benchmark::DoNotOptimize(end);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * TotalBytes()));
}
BENCHMARK(BM_EndOfHeadSearch);

}  // namespace
