// Address texts read and written, in ns per address, against glibc's inet_pton and
// inet_ntop over the same texts and addresses: the relay selector, the peer cache and the
// file server read and write addresses for every candidate and every peer.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "net/http/ip_address.h"

using namespace orv::http;
using namespace orv::base;

namespace {

// Texts of a mix seen in the agent: dotted quads, compressed IPv6, mapped and full forms.
const std::vector<std::string>& Texts(int family) {
  // Each list is built once, on the first call, and lives to the end of the process, so callers
  // may keep the reference. The fixed seeds give the same texts in every run.
  static const std::vector<std::string> v4 = [] {
    std::vector<std::string> t;
    std::mt19937 rng(7);
    for (int i = 0; i < 256; ++i)
      t.push_back(std::to_string(rng() % 256) + "." + std::to_string(rng() % 256) + "." +
                  std::to_string(rng() % 256) + "." + std::to_string(rng() % 256));
    return t;
  }();
  static const std::vector<std::string> v6 = [] {
    std::vector<std::string> t;
    std::mt19937 rng(11);
    for (int i = 0; i < 256; ++i) {
      in6_addr a;
      for (int g = 0; g < 8; ++g) {
        // About a third of the groups become zero, so that runs of zeros occur for the text form
        // to shorten to "::".
        const unsigned v = rng() % 3 == 0 ? 0 : rng() & 0xffff;
        // High byte first, the network order inet_ntop reads: a group of 0x20a1 is stored as 0x20,
        // 0xa1.
        a.s6_addr[2 * g] = static_cast<unsigned char>(v >> 8);
        a.s6_addr[2 * g + 1] = static_cast<unsigned char>(v);
      }
      // Every eighth address, 32 of the 256, becomes an IPv4-mapped one: ten zero bytes and two of
      // 0xff, while the last four keep their random values.
      if (i % 8 == 0) {
        std::memset(a.s6_addr, 0, 10);
        a.s6_addr[10] = a.s6_addr[11] = 0xff;
      }
      char text[INET6_ADDRSTRLEN];
      inet_ntop(AF_INET6, &a, text, sizeof text);
      t.push_back(text);
    }
    return t;
  }();
  // Any family but AF_INET gets the IPv6 texts.
  return family == AF_INET ? v4 : v6;
}

void BM_TextToIPAddress(benchmark::State& state) {
  const auto& texts = Texts(static_cast<int>(state.range(0)));
  std::size_t i = 0;
  for (auto _ : state) {
    // The index wraps around the 256 texts, so successive iterations read different addresses.
    const std::string& t = texts[i++ % texts.size()];
    IPAddressUnified a = TryTextToIPAddress(ConstData(t.data(), t.size()));
    benchmark::DoNotOptimize(a);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TextToIPAddress)->Arg(AF_INET)->Arg(AF_INET6);

void BM_InetPton(benchmark::State& state) {
  const int family = static_cast<int>(state.range(0));
  const auto& texts = Texts(family);
  std::size_t i = 0;
  // Room for either family: inet_pton writes 4 bytes for AF_INET and 16 for AF_INET6.
  unsigned char bytes[16];
  for (auto _ : state) {
    const std::string& t = texts[i++ % texts.size()];
    int r = inet_pton(family, t.c_str(), bytes);
    benchmark::DoNotOptimize(r);
    benchmark::DoNotOptimize(bytes);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_InetPton)->Arg(AF_INET)->Arg(AF_INET6);

// Parses the texts before the timed loops start, so that both writers below are measured on the
// same addresses and without the cost of reading them.
std::vector<IPAddressUnified> Addresses(int family) {
  std::vector<IPAddressUnified> a;
  for (const std::string& t : Texts(family))
    a.push_back(TextToIPAddress(ConstData(t.data(), t.size())));
  return a;
}

void BM_IPAddressToText(benchmark::State& state) {
  const int family = static_cast<int>(state.range(0));
  const std::vector<IPAddressUnified> addresses = Addresses(family);
  std::size_t i = 0;
  for (auto _ : state) {
    const IPAddressUnified& a = addresses[i++ % addresses.size()];
    auto text = IPAddressToText(a, false, enumIPAddressToTextFormat::CompressedWithIPv4);
    benchmark::DoNotOptimize(text);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_IPAddressToText)->Arg(AF_INET)->Arg(AF_INET6);

void BM_InetNtop(benchmark::State& state) {
  const int family = static_cast<int>(state.range(0));
  const std::vector<IPAddressUnified> addresses = Addresses(family);
  std::size_t i = 0;
  char text[INET6_ADDRSTRLEN];
  for (auto _ : state) {
    const IPAddressUnified& a = addresses[i++ % addresses.size()];
    // An IPv4 address sits in the last four of the 16 bytes, so inet_ntop is pointed at offset 12
    // for AF_INET and at the start for IPv6.
    const char* r =
        inet_ntop(family, family == AF_INET ? a.bytes + 12 : a.bytes, text, sizeof text);
    benchmark::DoNotOptimize(r);
    benchmark::DoNotOptimize(text);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_InetNtop)->Arg(AF_INET)->Arg(AF_INET6);

}  // namespace
