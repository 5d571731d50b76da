// File digests through the file-hashing functions, against the command line and against
// separate passes.
//
//   BM_HashFileSha256       SHA-256 of a 256 MB file with HashFile (MB/s)
//   BM_Sha256sumTool        sha256sum of the same file (MB/s; includes starting the process)
//   BM_HashFileSha1AndSha256OnePass    SHA-1 and SHA-256 of the file in one pass (HashSet)
//   BM_HashFileSha1AndSha256TwoPasses  the same digests, one HashFile pass each
//
// Goals: BM_HashFileSha256 reaches at least 90% of sha256sum's MB/s; the one pass takes at
// most 60% of the time of the two passes.
//
// The file is made once under $TMPDIR (or /tmp) and removed at exit; the first iterations
// warm the page cache, so every side reads from memory.

#include <benchmark/benchmark.h>
#include <openssl/obj_mac.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "trust/crypto/digest_table.h"
#include "trust/crypto/hash_file.h"
#include "trust/crypto/startup.h"

using namespace orv::crypto;
using namespace orv::base;
using namespace orv::files;

namespace {

constexpr size_t kFileBytes = size_t(256) << 20;

struct Fixture {
  std::string dir;
  std::string file;

  Fixture() {
    InitializeOpenSSL(false);
    dir = bench::FreshFolder("crypto-bench");
    file = dir + "/big";
    bench::WriteFile(file, kFileBytes);
  }
  ~Fixture() { (void)!system(("rm -rf '" + dir + "'").c_str()); }
};

const Fixture& TheFixture() {
  static const Fixture fixture;
  return fixture;
}

FileLocation Loc(const std::string& path) {
  auto p = reinterpret_cast<const uint8_t*>(path.data());
  return FileLocation(UStringRef<UTF8>(p, p + path.size()));
}

void BM_HashFileSha256(benchmark::State& state) {
  const FileLocation location = Loc(TheFixture().file);
  for (auto _ : state)
    benchmark::DoNotOptimize(HashFile(location, SHA256(), 0));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileBytes));
}
BENCHMARK(BM_HashFileSha256)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Sha256sumTool(benchmark::State& state) {
  const std::string command = "sha256sum '" + TheFixture().file + "' > /dev/null";
  for (auto _ : state) {
    if (system(command.c_str()) != 0)
      state.SkipWithError("sha256sum failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileBytes));
}
BENCHMARK(BM_Sha256sumTool)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HashFileSha1AndSha256OnePass(benchmark::State& state) {
  const FileLocation location = Loc(TheFixture().file);
  for (auto _ : state) {
    HashSet digests;
    HashFile(location, HashAlgorithmSet(NID_sha1, NID_sha256), digests);
    benchmark::DoNotOptimize(digests.Get(NID_sha256)->Value());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileBytes));
}
BENCHMARK(BM_HashFileSha1AndSha256OnePass)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HashFileSha1AndSha256TwoPasses(benchmark::State& state) {
  const FileLocation location = Loc(TheFixture().file);
  for (auto _ : state) {
    benchmark::DoNotOptimize(HashFile(location, SHA1(), 0));
    benchmark::DoNotOptimize(HashFile(location, SHA256(), 0));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileBytes));
}
BENCHMARK(BM_HashFileSha1AndSha256TwoPasses)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
