// The text of a large file as the file inspectors read it, against the command line.
//
//   BM_LinesOfFile       every line of the file with its text, as "lines of file" yields
//                        them (MB/s)
//   BM_LinesMeasured     every line measured without its text, as "line <n> of file"
//                        passes over them (MB/s)
//   BM_WcL               wc -l of the same file (MB/s; includes starting the process)
//   BM_Sha256OfFile      SHA-256 of the file through the crypto area's HashFile, as
//                        "sha256 of file" takes it (MB/s)
//   BM_Sha256sum         sha256sum of the same file (MB/s; includes starting the process)
//
// Goals: BM_LinesOfFile and BM_Sha256OfFile within 1.1 times the time of wc -l and
// sha256sum.
//
// The file (1 GB of text lines of 0 to 199 bytes; ORV_BENCH_TEXT_MB sets another size) is
// made once under $TMPDIR (or /tmp) and removed at exit; the first iterations warm the page
// cache, so every side reads from memory.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "foundation/base/errors/no_such_object.h"
#include "trust/crypto/crypto_inspector_context.h"
#include "trust/crypto/startup.h"
#include "inspectors/files/file_line.h"
#include "inspectors/files/line_reader.h"

using namespace orv::file_inspectors;
using namespace orv::crypto;
using namespace orv::types;
using namespace orv::base;
using namespace orv::files;

namespace {

struct Fixture {
  std::string dir;
  std::string file;
  uint64_t bytes = 0;

  Fixture() {
    InitializeOpenSSL(false);
    const char* mb = getenv("ORV_BENCH_TEXT_MB");
    uint64_t wanted = uint64_t(mb != nullptr && *mb != '\0' ? atoll(mb) : 1024) << 20;
    dir = bench::FreshFolder("orv-file-text-bench");
    file = dir + "/big.txt";
    FILE* out = fopen(file.c_str(), "wb");
    if (out == nullptr)
      abort();
    std::string block;
    unsigned state = 1;
    while (block.size() < (1u << 20)) {
      state = state * 1103515245u + 12345u;
      block.append((state >> 16) % 200, char('a' + (state >> 8) % 26));
      block += '\n';
    }
    while (bytes < wanted) {
      fwrite(block.data(), 1, block.size(), out);
      bytes += block.size();
    }
    fclose(out);
  }
  ~Fixture() { (void)!system(("rm -rf '" + dir + "'").c_str()); }
};

const Fixture& TheFixture() {
  static const Fixture fixture;
  return fixture;
}

// The file read as UTF-8 text, as on the machines the agent serves (whatever locale the
// benchmark itself runs in).
FileLocation TextLocation() {
  FileLocation location = bench::At(TheFixture().file);
  location.SetNameEncoding(NullOr<IANANamedTextEncoding>(IANANamedTextEncoding("UTF-8")));
  return location;
}

void BM_LinesOfFile(benchmark::State& state) {
  const FileLocation location = TextLocation();
  for (auto _ : state) {
    line_iterator lines;
    lines.Start(location, false, false);
    int64_t count = 0;
    try {
      for (;;) {
        benchmark::DoNotOptimize(lines.Next());
        ++count;
      }
    } catch (const NoSuchObject&) {
    }
    benchmark::DoNotOptimize(count);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(TheFixture().bytes));
}
BENCHMARK(BM_LinesOfFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LinesMeasured(benchmark::State& state) {
  const FileLocation location = TextLocation();
  for (auto _ : state) {
    FileReadingPath path(location, false);
    unsigned char area[2048];
    LineReader reader(Data(area, sizeof area), path, 0, TextEncodingOf(location), false);
    int64_t count = 0;
    while (reader.Read(LineReader::NoText))
      ++count;
    benchmark::DoNotOptimize(count);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(TheFixture().bytes));
}
BENCHMARK(BM_LinesMeasured)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WcL(benchmark::State& state) {
  const std::string command = "wc -l '" + TheFixture().file + "' > /dev/null";
  for (auto _ : state) {
    if (system(command.c_str()) != 0)
      state.SkipWithError("wc failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(TheFixture().bytes));
}
BENCHMARK(BM_WcL)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Sha256OfFile(benchmark::State& state) {
  const FileLocation location = bench::At(TheFixture().file);
  const OpenSSLCryptoInspectorContext crypto;
  for (auto _ : state)
    benchmark::DoNotOptimize(crypto.HashFile(location, HashAlgorithm::SHA256));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(TheFixture().bytes));
}
BENCHMARK(BM_Sha256OfFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Sha256sum(benchmark::State& state) {
  const std::string command = "sha256sum '" + TheFixture().file + "' > /dev/null";
  for (auto _ : state) {
    if (system(command.c_str()) != 0)
      state.SkipWithError("sha256sum failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(TheFixture().bytes));
}
BENCHMARK(BM_Sha256sum)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
