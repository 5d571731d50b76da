// A 200 MB GET over loopback into a file by the threaded client, against curl -o of the
// same URL from the same peer in the same run.
//
//   BM_CurlGet       curl -s -o of the body (MB/s; includes starting curl)
//   BM_ThreadedGet   GetHttpWithProgress of the same body into a file (MB/s); it runs after
//                    curl and states to_curl, its throughput over curl's (goal: at least 0.9)
//
// The peer is the scripted HTTP peer of the tests (testing/net/scripted_http_peer.py), one
// connection per GET; the file goes to a fresh folder under $TMPDIR (or /tmp).

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "bench/bench_support.h"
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
constexpr int kConnections = 12;  // enough for the iterations of both benchmarks
double sCurlSecondsPerGet = 0;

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

void BM_CurlGet(benchmark::State& state) {
  Setting& s = The();
  const std::string command =
      "curl -s -o " + ShellQuote(s.folder + "/curl.out") + " " + ShellQuote(s.peer->Url("/c"));
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (RunCommand(command) != 0)
      state.SkipWithError("curl failed");
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  sCurlSecondsPerGet = seconds / static_cast<double>(state.iterations());
  state.SetBytesProcessed(state.iterations() * kBodySize);
}
BENCHMARK(BM_CurlGet)->Iterations(4)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ThreadedGet(benchmark::State& state) {
  Setting& s = The();
  AuthenticationHandler auth;
  ReplaceRequestHeaderHandler handler;
  GetStopFunctor stop;
  const std::string url = s.peer->Url("/t");
  const URL target(TextRef(url));
  double seconds = 0;
  for (auto _ : state) {
    int status = 0;
    const auto start = std::chrono::steady_clock::now();
    const HttpResult result =
        GetHttpWithProgress(target, auth, bench::At(s.folder + "/threaded.out"), handler, &status,
                            TimeInterval::Second() * 60, nullptr, stop);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (result != HttpResult::Completed || status != 200)
      state.SkipWithError("the GET failed");
  }
  state.SetBytesProcessed(state.iterations() * kBodySize);
  if (sCurlSecondsPerGet > 0)
    state.counters["to_curl"] =
        sCurlSecondsPerGet / (seconds / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_ThreadedGet)->Iterations(4)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
