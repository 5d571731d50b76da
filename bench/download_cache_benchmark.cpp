// A download from the test relay into the download cache, verified, against `curl -o` plus
// `sha256sum` of the same file from the same relay in the same run.
//
//   BM_CurlAndSha256sum   curl fetches the file to disk, then sha256sum reads it (MB/s;
//                         includes starting both processes)
//   BM_DownloadIntoCache  the agent's whole path: the job fetches the file through the
//                         restartable transfer and checks its digest, the status check
//                         verifies what the job left, the file moves into the action's
//                         folder and is kept in the download cache (MB/s)
//   BM_DownloadBesidePipeline  both in alternate rounds: ours_to_pipeline_median, the
//                         median of the per-round ratios of our time over the pipeline's
//
//   BM_Sha256sumCached    sha256sum of the served file, already on disk (MB/s)
//   BM_VerifyCachedFile   VerifyHash of the same file, as a cache hit is checked before
//                         use (MB/s)
//   BM_VerifyBesideSha256sum  both in alternate rounds: ours_to_sha256sum_median
//
//   download_cache_benchmark [--1gb] [benchmark options]
//
// The file is 256 MB, or 1 GB with --1gb, served by the test relay on loopback (python3);
// everything lives in a fresh folder under $TMPDIR (or /tmp), removed at exit.

#include <benchmark/benchmark.h>
#include <openssl/obj_mac.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "actions/downloads/client_download_manager.h"
#include "actions/downloads/download_configuration.h"
#include "bench/bench_support.h"
#include "bench/download_job.h"
#include "bench/interleaved.h"
#include "trust/crypto/digest_table.h"
#include "trust/crypto/hash_file.h"
#include "trust/crypto/startup.h"
#include "foundation/files/storage_path.h"
#include "testing/relay/test_relay_peer.h"

using namespace orv::downloads;
using namespace orv::commands;
using namespace orv::http;
using namespace orv::crypto;
using namespace orv::base;
using namespace orv::files;

namespace {

std::size_t gFileBytes = std::size_t(256) << 20;

UStringRef<UTF8> Ref(const std::string& text) {
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  return UStringRef<UTF8>(p, p + text.size());
}

struct Fixture {
  std::string dir;
  std::string served;
  std::string digest;
  std::unique_ptr<TestRelay> relay;

  Fixture() {
    InitializeOpenSSL(false);
    dir = bench::AgentRoot("orv-download-cache-bench");
    served = dir + "/served.bin";
    bench::WriteFile(served, gFileBytes);
    digest = HashFile(bench::At(served), EVP_sha256(), 0).AsHexString();
    relay = std::make_unique<TestRelay>(
        R"({"download_files": [{"path": "/mirror/42/1", "file": ")" + served + R"("}]})");
    ClientDownloadManager& manager = ClientDownloadManager::The();
    const FileLocation global = StoragePath::GetGlobalLocation();
    manager.SetStoragePath(global.Child(U8("__Download")));
    manager.SetCacheLoc(global.Child(U8("__Cache")));
  }
  ~Fixture() {
    relay.reset();
    (void)!system(("rm -rf '" + dir + "'").c_str());
  }
  std::string Url() const { return relay->Url("http", "/mirror/42/1"); }
};

Fixture& TheFixture() {
  static Fixture fixture;
  return fixture;
}

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Seconds of curl fetching the file to disk, then sha256sum reading it; negative when either
// failed.
double PipelineSeconds() {
  Fixture& f = TheFixture();
  const std::string out = f.dir + "/curl.out";
  const std::string command =
      "curl -s -o '" + out + "' '" + f.Url() + "' && sha256sum '" + out + "' > /dev/null";
  const auto start = std::chrono::steady_clock::now();
  const bool ok = system(command.c_str()) == 0;
  const double seconds = Seconds(start);
  std::remove(out.c_str());
  return ok ? seconds : -1;
}

// Seconds of the agent's whole path, negative when the download did not verify; what it
// left is removed after, so the next round downloads again.
double DownloadSeconds() {
  Fixture& f = TheFixture();
  ClientDownloadManager& manager = ClientDownloadManager::The();
  DownloadConfiguration configuration;
  configuration.SetMirrorUrl(URL(Ref(f.relay->Url("http", "/mirror"))), 42);
  const std::string actionFolder = f.dir + "/action";
  const std::string cached =
      f.dir + "/storage/__ORVData/__Global/__Cache/Downloads/sha256_" + f.digest;
  DownloadList list;
  list.AddOrdinal(U8("http://vendor.invalid/big.bin"), Ref("size:" + std::to_string(gFileBytes)),
                  Ref("sha256:" + f.digest), U8(""), true, false);
  list.SetComplete(true);
  const auto start = std::chrono::steady_clock::now();
  if (!bench::RunDownloadJob(manager, list, configuration, actionFolder, "big.bin", f.digest))
    return -1;
  const double seconds = Seconds(start);
  (void)!system(("rm -rf '" + actionFolder + "' '" + cached + "'").c_str());
  return seconds;
}

// Seconds of sha256sum of the served file, already on disk; negative when it failed.
double Sha256sumSeconds() {
  const std::string command = "sha256sum '" + TheFixture().served + "' > /dev/null";
  const auto start = std::chrono::steady_clock::now();
  const bool ok = system(command.c_str()) == 0;
  const double seconds = Seconds(start);
  return ok ? seconds : -1;
}

// Seconds of VerifyHash of the same file, negative when it did not verify.
double VerifySeconds() {
  Fixture& f = TheFixture();
  TemporaryCpuKick kick(TemporaryCpuKick::NoAcceleration);
  CopiedUString<UTF8> computed;
  const auto start = std::chrono::steady_clock::now();
  const bool ok =
      VerifyHash(bench::At(f.served), Ref(f.digest), U8("sha256"), computed, kick) == HashMatches;
  const double seconds = Seconds(start);
  return ok ? seconds : -1;
}

// Runs one side alone: MB/s.
void Alone(benchmark::State& state, double (*side)(), const char* failure) {
  double seconds = 0;
  for (auto _ : state) {
    const double s = side();
    if (s < 0) {
      state.SkipWithError(failure);
      break;
    }
    seconds += s;
  }
  state.counters["MBps"] = double(state.iterations()) * double(gFileBytes) / (1 << 20) / seconds;
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(gFileBytes));
}

void BM_CurlAndSha256sum(benchmark::State& state) {
  Alone(state, PipelineSeconds, "curl or sha256sum failed");
}
BENCHMARK(BM_CurlAndSha256sum)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_DownloadIntoCache(benchmark::State& state) {
  Alone(state, DownloadSeconds, "the download did not verify");
}
BENCHMARK(BM_DownloadIntoCache)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_DownloadBesidePipeline(benchmark::State& state) {
  bench::Interleave(state, "pipeline", DownloadSeconds, PipelineSeconds);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(gFileBytes));
}
BENCHMARK(BM_DownloadBesidePipeline)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(6);

void BM_Sha256sumCached(benchmark::State& state) {
  Alone(state, Sha256sumSeconds, "sha256sum failed");
}
BENCHMARK(BM_Sha256sumCached)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_VerifyCachedFile(benchmark::State& state) {
  Alone(state, VerifySeconds, "the file did not verify");
}
BENCHMARK(BM_VerifyCachedFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_VerifyBesideSha256sum(benchmark::State& state) {
  bench::Interleave(state, "sha256sum", VerifySeconds, Sha256sumSeconds);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(gFileBytes));
}
BENCHMARK(BM_VerifyBesideSha256sum)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(6);

}  // namespace

int main(int argc, char** argv) {
  return bench::RunWithSizeOption(argc, argv, gFileBytes);
}
