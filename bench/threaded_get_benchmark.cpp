// A 200 MB GET over loopback into a file by the threaded client, against curl -o of the
// same URL from the same peer in the same run.
//
//   BM_CurlGet       curl -s -o of the body (MB/s; includes starting curl)
//   BM_ThreadedGet   GetHttpWithProgress of the same body into a file (MB/s)
//   BM_ThreadedGetBesideCurl  both in alternate rounds: ours_to_curl_median, the median of
//                    the per-round ratios of our time over curl's (goal: at most 1.11, a
//                    throughput of at least 0.9 of curl's, printed with whether it is met)
//
// The peer is the scripted HTTP peer of the tests (testing/net/scripted_http_peer.py), one
// connection per GET; the file goes to a fresh folder under $TMPDIR (or /tmp).

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "bench/bench_support.h"
#include "bench/interleaved.h"
#include "trust/crypto/startup.h"
#include "foundation/files/url.h"
#include "net/http/authentication_handler.h"
#include "net/http/header_handler.h"
#include "net/http/request_entry_points.h"
#include "net/http/stop_test.h"
#include "testing/net/loopback_peers.h"

using namespace orv::http;
using namespace orv::crypto;
using namespace orv::base;
using namespace orv::files;

namespace {

constexpr long long kBodySize = 200LL * 1000 * 1000;
constexpr int kConnections = 24;  // enough for the iterations of every row

struct Setting {
  Setting() {
    std::string script = R"({"lifetime": 1200, "connections": [)";
    for (int i = 0; i < kConnections; ++i)
      script += std::string(i ? "," : "") + R"({"exchanges": [{"headers": [["Content-Length", ")" +
                std::to_string(kBodySize) + R"("]], "body_size": )" + std::to_string(kBodySize) +
                "}]}";
    peer = std::make_unique<ScriptedHttpPeer>(script + "]}");
    folder = bench::FreshFolder("orv-threaded-get");
    InitializeOpenSSL(false);
  }
  std::unique_ptr<ScriptedHttpPeer> peer;
  std::string folder;
};

Setting& The() {
  static Setting setting;
  return setting;
}

// Seconds of one GET by curl, negative when it failed.
double CurlSeconds() {
  Setting& s = The();
  const std::string command =
      "curl -s -o " + ShellQuote(s.folder + "/curl.out") + " " + ShellQuote(s.peer->Url("/c"));
  const auto start = std::chrono::steady_clock::now();
  const bool ok = RunCommand(command) == 0;
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return ok ? seconds : -1;
}

// Seconds of one GET by the threaded client, negative when it failed.
double ThreadedSeconds() {
  Setting& s = The();
  AuthenticationHandler auth;
  ReplaceRequestHeaderHandler handler;
  GetStopFunctor stop;
  const URL target(TextRef(s.peer->Url("/t")));
  int status = 0;
  const auto start = std::chrono::steady_clock::now();
  const HttpResult result =
      GetHttpWithProgress(target, auth, bench::At(s.folder + "/threaded.out"), handler, &status,
                          TimeInterval::Second() * 60, nullptr, stop);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return result == HttpResult::Completed && status == 200 ? seconds : -1;
}

void BM_CurlGet(benchmark::State& state) {
  for (auto _ : state)
    if (CurlSeconds() < 0)
      state.SkipWithError("curl failed");
  state.SetBytesProcessed(state.iterations() * kBodySize);
}
BENCHMARK(BM_CurlGet)->Iterations(4)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ThreadedGet(benchmark::State& state) {
  for (auto _ : state)
    if (ThreadedSeconds() < 0)
      state.SkipWithError("the GET failed");
  state.SetBytesProcessed(state.iterations() * kBodySize);
}
BENCHMARK(BM_ThreadedGet)->Iterations(4)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ThreadedGetBesideCurl(benchmark::State& state) {
  const bench::Pair pair = bench::Interleave(state, "curl", ThreadedSeconds, CurlSeconds);
  state.SetBytesProcessed(state.iterations() * kBodySize);
  if (!pair.failed)
    bench::PrintGoal("threaded GET time over curl's", pair.ratio, 1 / 0.9);
}
BENCHMARK(BM_ThreadedGetBesideCurl)->Iterations(6)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
