// Verification of a large cached partial download: the block-by-block check that decides
// where a download resumes (HttpRestartableHandler::NeedToReceive reads the file and its
// block digests once), against sha256sum of the same file in the same run.
//
//   BM_Sha256sumTool      sha256sum of the file (MB/s; includes starting the process)
//   BM_VerifyBlocks       NeedToReceive over the file and its digests (MB/s)
//   BM_VerifyBesideSha256sum  both in alternate rounds: ours_to_sha256sum_median, the
//                         median of the per-round ratios of ours over sha256sum's time
//
//   download_verification_benchmark [--1gb] [benchmark options]
//
// The file is 256 MB, or 1 GB with --1gb; it is written once through the handler itself
// (so its digests are the handler's) under $TMPDIR (or /tmp) and removed at exit. The
// first iterations warm the page cache, so both sides read from memory.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <string>
#include <vector>

#include "actions/downloads/http_restartable_handler.h"
#include "bench/bench_support.h"
#include "bench/interleaved.h"
#include "trust/crypto/startup.h"

using namespace orv::downloads;
using namespace orv::commands;
using namespace orv::http;
using namespace orv::crypto;
using namespace orv::base;
using namespace orv::files;

namespace {

std::size_t gFileBytes = std::size_t(256) << 20;

struct Fixture {
  std::string dir;
  FileLocation folder;
  DownloadFileInfo info{U8("http://127.0.0.1/big"), U8(""), U8(""), U8(""), true, true, 1, false};

  Fixture() {
    InitializeOpenSSL(false);
    dir = bench::FreshFolder("orv-download-verify-bench");
    folder = bench::At(dir);
    HttpRestartableHandler h({});
    h.Set(info, {.url = URL(U8("http://127.0.0.1/big")), .folder = folder, .workName = U8("1")});
    h.NeedToReceive();
    h.SetHttpStatus(200);
    h.ProcessResponseHeader(U8("HTTP/1.1 200 OK\n"));
    h.ReceiveStart();
    std::vector<unsigned char> block(1 << 20);
    for (std::size_t i = 0; i < block.size(); ++i)
      block[i] = static_cast<unsigned char>((i * 2654435761u) >> 13);
    for (std::size_t written = 0; written < gFileBytes; written += block.size())
      h.Receive(ConstData(block.data(), block.size()));
    h.Reset();  // left as a partial file with its digests, as after a cut
  }
  ~Fixture() { (void)!system(("rm -rf '" + dir + "'").c_str()); }
};

const Fixture& TheFixture() {
  static const Fixture fixture;
  return fixture;
}

// Seconds of one sha256sum of the file, negative when it failed.
double Sha256sumSeconds() {
  static const std::string command = "sha256sum '" + TheFixture().dir + "/1_tmp' > /dev/null";
  const auto start = std::chrono::steady_clock::now();
  const bool ok = system(command.c_str()) == 0;
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return ok ? seconds : -1;
}

// Seconds of one check of the file's blocks, negative when it did not verify.
double VerifySeconds(HttpRestartableHandler& h) {
  const Fixture& f = TheFixture();
  h.Set(f.info, {.url = URL(U8("http://127.0.0.1/big")), .folder = f.folder, .workName = U8("1")});
  const auto start = std::chrono::steady_clock::now();
  h.NeedToReceive();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return h.BytesReceived() == gFileBytes / 10000 * 10000 ? seconds : -1;
}

void BM_Sha256sumTool(benchmark::State& state) {
  for (auto _ : state)
    if (Sha256sumSeconds() < 0)
      state.SkipWithError("sha256sum failed");
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(gFileBytes));
}
BENCHMARK(BM_Sha256sumTool)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_VerifyBlocks(benchmark::State& state) {
  HttpRestartableHandler h({});
  for (auto _ : state)
    if (VerifySeconds(h) < 0)
      state.SkipWithError("the file did not verify");
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(gFileBytes));
}
BENCHMARK(BM_VerifyBlocks)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_VerifyBesideSha256sum(benchmark::State& state) {
  HttpRestartableHandler h({});
  bench::Interleave(
      state, "sha256sum", [&h] { return VerifySeconds(h); }, Sha256sumSeconds);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(gFileBytes));
}
BENCHMARK(BM_VerifyBesideSha256sum)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
  return bench::RunWithSizeOption(argc, argv, gFileBytes);
}
