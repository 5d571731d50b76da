// Response-head scanning of the direct HTTP path: 10,000 response heads of the kinds relays
// and download servers send (downloads with their lengths, chunked answers, redirects,
// challenges, proxy answers, relay header families), made here from a fixed seed, each fed
// to the scanner in the direct path's 4,096-byte blocks, in bytes per second. A plain
// search for the empty line that ends each head is the floor to compare with.

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "net/http/direct_response_head.h"

namespace {

constexpr std::size_t kHeads = 10000;
constexpr std::size_t kBlock = 4096;

std::string Word(std::mt19937& random, std::size_t length) {
  std::string s;
  for (std::size_t i = 0; i < length; ++i)
    s += static_cast<char>('a' + random() % 26);
  return s;
}

const std::vector<std::string>& Heads() {
  static const std::vector<std::string> heads = [] {
    std::mt19937 random(11);
    std::vector<std::string> out;
    out.reserve(kHeads);
    const char* statuses[] = {"200 OK", "200 OK", "200 OK", "206 Partial Content", "302 Found",
                              "401 Unauthorized", "407 Proxy Authentication Required",
                              "404 Not Found"};
    for (std::size_t i = 0; i < kHeads; ++i) {
      const std::string status = statuses[random() % 8];
      std::string h = (random() % 2 ? "HTTP/1.0 " : "HTTP/1.1 ") + status + "\r\n";
      h += "Date: Sun, 27 Dec 2026 21:" + std::to_string(10 + random() % 50) + ":00 GMT\r\n";
      h += "Server: Relay" + std::to_string(random() % 100) + "." + Word(random, 6) + "\r\n";
      if (status[0] == '2')
        h += random() % 4 ? "Content-Length: " + std::to_string(random() % 100000000) + "\r\n"
                          : std::string("Transfer-Encoding: chunked\r\n");
      if (status[0] == '3')
        h += "Location: https://Relay." + Word(random, 5) + ":52311/" + Word(random, 12) + "/" +
             Word(random, 20) + "\r\n";
      if (status[0] == '4' && status[2] == '1')
        h += "WWW-Authenticate: Negotiate\r\nWWW-Authenticate: Basic realm=\"" + Word(random, 8) +
             "\"\r\n";
      if (status[2] == '7')
        h += "Proxy-Authenticate: Basic realm=\"proxy\"\r\nProxy-Connection: Keep-Alive\r\n";
      const std::size_t extra = random() % 12;
      for (std::size_t k = 0; k < extra; ++k)
        h += "x-orv-" + Word(random, 4 + random() % 12) + ": " + Word(random, random() % 60) + "\r\n";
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
