// Response-head scanning of the threaded HTTP client: 10,000 response heads of the kinds the
// relays send (registration answers with their x-orv and x-velkor lines, downloads, redirects,
// challenges), made here from a fixed seed, each fed to the reader in 1,460-byte pieces (one
// TCP segment) and then read by a header handler, in bytes per second. A plain search for
// the empty line that ends each head is the floor to compare with.

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/bytes/data.h"
#include "base/text/encoding_cast.h"
#include "net/http/header_handler.h"
#include "net/http/response_head_reader.h"

namespace {

constexpr std::size_t kHeads = 10000;
constexpr std::size_t kSegment = 1460;

std::string Word(std::mt19937& random, std::size_t length) {
  std::string s;
  for (std::size_t i = 0; i < length; ++i)
    s += static_cast<char>('a' + random() % 26);
  return s;
}

const std::vector<std::string>& Heads() {
  static const std::vector<std::string> heads = [] {
    std::mt19937 random(7);
    std::vector<std::string> out;
    out.reserve(kHeads);
    const char* statuses[] = {"200 OK",           "200 OK",
                              "200 OK",           "302 Found",
                              "401 Unauthorized", "407 Proxy Authentication Required",
                              "404 Not Found",    "304 Not Modified"};
    for (std::size_t i = 0; i < kHeads; ++i) {
      const std::string status = statuses[random() % 8];
      std::string h = (random() % 2 ? "HTTP/1.0 " : "HTTP/1.1 ") + status + "\r\n";
      h += "Date: Sun, 27 Dec 2026 21:" + std::to_string(10 + random() % 50) + ":00 GMT\r\n";
      h += "Server: Relay" + std::to_string(random() % 100) + ".Corp." + Word(random, 6) + "\r\n";
      if (status[0] == '2')
        h += (random() % 4 ? "Content-Length: " + std::to_string(random() % 10000000)
                           : "Transfer-Encoding: chunked") +
             std::string("\r\n");
      if (status[0] == '3' && status[2] == '2')
        h += "Location: https://Relay.Corp:52311/" + Word(random, 12) + "/" + Word(random, 20) +
             "\r\n";
      if (status[0] == '4' && status[2] == '1')
        h += "WWW-Authenticate: Negotiate\r\nWWW-Authenticate: Basic realm=\"" + Word(random, 8) +
             "\"\r\n";
      if (status[2] == '7')
        h += "Proxy-Authenticate: Basic realm=\"proxy\"\r\nProxy-Connection: Keep-Alive\r\n";
      const std::size_t extra = random() % 12;
      for (std::size_t k = 0; k < extra; ++k)
        h += "x-orv-" + Word(random, 4 + random() % 12) + ": " + Word(random, random() % 60) +
             "\r\n";
      h += "\r\n";
      out.push_back(h);
    }
    return out;
  }();
  return heads;
}

std::size_t TotalBytes() {
  std::size_t n = 0;
  for (const std::string& h : Heads())
    n += h.size();
  return n;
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
