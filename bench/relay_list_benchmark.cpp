// Reading a relay list file of 10,000 relays (10,000 SRV records and their A records, the
// form the agent writes) into candidates and ordering them by priority and weight, against
// dnspython's from_wire of the same bytes (timed inside python; manual time).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "foundation/base/text/named_encoding.h"
#include "bench/bench_support.h"
#include "exchange/relay/dns_service_list.h"

using namespace orv::relay;
using namespace orv::http;
using namespace orv::base;

namespace {

struct Fixture {
  std::vector<unsigned char> reply;
  std::string dir, file;
};

Fixture& TheFixture() {
  static Fixture* fixture = [] {
    auto* f = new Fixture;
    std::vector<std::string> urls;
    std::mt19937 random(7);
    for (int i = 0; i < 10000; ++i)
      urls.push_back("https://10." + std::to_string(i / 256 / 256) + "." +
                     std::to_string(i / 256 % 256) + "." + std::to_string(i % 256) + ":52311/");
    std::vector<ServiceURL> services;
    for (const std::string& u : urls) {
      const auto* p = reinterpret_cast<const std::uint8_t*>(u.data());
      services.push_back(ServiceURL{UStringRef<UTF8>(p, p + u.size()),
                                    static_cast<std::uint16_t>(1 + random() % 5),
                                    static_cast<std::uint16_t>(random() % 100),
                                    {},
                                    255});
    }
    std::vector<unsigned char> area(4 << 20);
    Buffer out(Data(area.data(), area.size()));
    MakeDNSReplyFromServiceURLs(out, U8("relays.example"), services, 52311, U8("invented.example"),
                                GetUTF8Encoding());
    f->reply.assign(area.data(), out.Position());
    f->dir = bench::FreshFolder("orv-relay-list-bench");
    f->file = f->dir + "/Relays.dat";
    FILE* file = std::fopen(f->file.c_str(), "wb");
    if (file == nullptr)
      std::abort();
    std::fwrite(f->reply.data(), 1, f->reply.size(), file);
    std::fclose(file);
    return f;
  }();
  return *fixture;
}

void BM_ReadAndOrderRelayList(benchmark::State& state) {
  Fixture& f = TheFixture();
  const ConstData reply(f.reply.data(), f.reply.size());
  std::size_t count = 0;
  for (auto _ : state) {
    std::vector<HostSelectorEntry> hosts = MakeHostListFromServiceReply(
        ConstData("relays.example"), ConstData("invented.example"), reply, Instant::Now(),
        ResolveHostAddressesOrderingMode::Ipv4ThenIpv6);
    std::stable_sort(
        hosts.begin(), hosts.end(), [](const HostSelectorEntry& a, const HostSelectorEntry& b) {
          return a.priority != b.priority ? a.priority < b.priority : a.weight > b.weight;
        });
    count = hosts.size();
    benchmark::DoNotOptimize(hosts.data());
  }
  state.counters["candidates"] = double(count);
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(f.reply.size()));
}

const char kPythonScript[] =
    "import sys, time, dns.message\n"
    "wire = open(sys.argv[1], 'rb').read()\n"
    "start = time.perf_counter()\n"
    "m = dns.message.from_wire(wire)\n"
    "elapsed = time.perf_counter() - start\n"
    "print(elapsed, sum(len(r) for r in m.answer))\n";

void BM_DnspythonFromWire(benchmark::State& state) {
  Fixture& f = TheFixture();
  std::string python;
  for (const char* candidate : {"python3", "/usr/bin/python3"})
    if (std::system((std::string(candidate) + " -c 'import dns.message' 2>/dev/null").c_str()) ==
        0) {
      python = candidate;
      break;
    }
  if (python.empty()) {
    state.SkipWithError("python3 with dnspython is not installed");
    return;
  }
  const std::string script = f.dir + "/from_wire.py";
  FILE* s = std::fopen(script.c_str(), "w");
  if (s == nullptr)
    std::abort();
  std::fputs(kPythonScript, s);
  std::fclose(s);
  const std::string command = python + " " + script + " " + f.file;
  double services = 0;
  for (auto _ : state) {
    FILE* p = popen(command.c_str(), "r");
    double seconds = 0;
    if (p == nullptr || std::fscanf(p, "%lf %lf", &seconds, &services) != 2) {
      state.SkipWithError("python3 did not run");
      if (p)
        pclose(p);
      break;
    }
    pclose(p);
    state.SetIterationTime(seconds);
  }
  state.counters["services"] = services;
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(f.reply.size()));
}

}  // namespace

BENCHMARK(BM_ReadAndOrderRelayList)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_DnspythonFromWire)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
