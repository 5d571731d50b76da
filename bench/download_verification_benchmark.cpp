// Verification of a large cached partial download: the block-by-block check that decides
// where a download resumes (HttpRestartableHandler::NeedToReceive reads the file and its
// block digests once), against sha256sum of the same file in the same run.
//
//   BM_Sha256sumTool      sha256sum of the file (MB/s; includes starting the process)
//   BM_VerifyBlocks       NeedToReceive over the file and its digests (MB/s); registered
//                         last, it states ours_to_sha256sum, its MB/s over sha256sum's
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
#include "trust/crypto/startup.h"

using namespace orv::downloads;
using namespace orv::commands;
using namespace orv::http;
using namespace orv::crypto;
using namespace orv::base;
using namespace orv::files;

namespace {

std::size_t gFileBytes = std::size_t(256) << 20;
double gToolMBps = 0;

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

double MBps(benchmark::State& state) {
  return double(state.iterations()) * double(gFileBytes) / (1 << 20);
}

void BM_Sha256sumTool(benchmark::State& state) {
  const std::string command = "sha256sum '" + TheFixture().dir + "/1_tmp' > /dev/null";
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (system(command.c_str()) != 0)
      state.SkipWithError("sha256sum failed");
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  gToolMBps = MBps(state) / seconds;
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(gFileBytes));
}
BENCHMARK(BM_Sha256sumTool)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_VerifyBlocks(benchmark::State& state) {
  const Fixture& f = TheFixture();
  HttpRestartableHandler h({});
  double seconds = 0;
  for (auto _ : state) {
    h.Set(f.info,
          {.url = URL(U8("http://127.0.0.1/big")), .folder = f.folder, .workName = U8("1")});
    const auto start = std::chrono::steady_clock::now();
    h.NeedToReceive();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (h.BytesReceived() != gFileBytes / 10000 * 10000)
      state.SkipWithError("the file did not verify");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(gFileBytes));
  if (gToolMBps > 0)
    state.counters["ours_to_sha256sum"] = MBps(state) / seconds / gToolMBps;
}
BENCHMARK(BM_VerifyBlocks)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return bench::RunWithSizeOption(argc, argv, gFileBytes);
}
