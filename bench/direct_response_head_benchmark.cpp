// Response-head scanning of the direct HTTP path: the recorded heads both paths' head
// benchmarks scan (bench/recorded_response_heads.h), each fed to the scanner in the direct
// path's 4,096-byte blocks, in bytes per second. A plain search for the empty line that ends
// each head is the floor to compare with.

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench/recorded_response_heads.h"
#include "net/http/direct_response_head.h"

using namespace orv::http;

namespace {

constexpr std::size_t kBlock = 4096;

const std::vector<std::string>& Heads() {
  return bench::RecordedResponseHeads();
}

std::size_t TotalBytes() {
  return bench::RecordedResponseHeadBytes();
}

void BM_DirectScanner(benchmark::State& state) {
  const auto& heads = Heads();
  DirectResponseHeadScanner scanner;
  for (auto _ : state) {
    for (const std::string& h : heads) {
      scanner.Reset();
      DirectHeadResults results;
      const auto* bytes = reinterpret_cast<const unsigned char*>(h.data());
      const unsigned char* position = nullptr;
      std::size_t rest = 0;
      for (std::size_t at = 0; at < h.size(); at += kBlock) {
        if (scanner.CheckHeaders(results, bytes + at, std::min(kBlock, h.size() - at), position,
                                 rest) == 1)
          break;
      }
      benchmark::DoNotOptimize(results.status);
      benchmark::DoNotOptimize(rest);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * TotalBytes()));
}
BENCHMARK(BM_DirectScanner);

void BM_FindEmptyLineOnly(benchmark::State& state) {
  const auto& heads = Heads();
  for (auto _ : state) {
    for (const std::string& h : heads)
      benchmark::DoNotOptimize(h.find("\r\n\r\n"));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * TotalBytes()));
}
BENCHMARK(BM_FindEmptyLineOnly);

}  // namespace
