// Whole-file reading with the CRC-32 checksum, and folder loops, against the command-line
// tools that do the same work.
//
//   BM_ReadCrc32          the floor: read(2) in 64 KiB blocks and zlib's crc32 over each,
//                         of the same 256 MB file (MB/s)
//   BM_ReadFileChecksum   ReadFile of a 256 MB file into a ChecksumReceiver (MB/s)
//   BM_ReadFileBesideFloor  both in alternate rounds: ours_to_floor_median, the median of
//                         the per-round ratios of ours over the floor's time (goal: at most
//                         1.2, printed with whether it is met)
//   BM_CksumTool          cksum of the same file (MB/s; includes starting the process)
//   BM_FolderLoop         a FileLoop over a folder of 10,000 entries (ms per walk)
//   BM_FindCount          find -maxdepth 1 | wc -l over the same folder (ms per walk)
//
// The file and the folder are made once under $TMPDIR (or /tmp) and removed at exit; the
// first iterations warm the page cache, so both sides read from memory.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/interleaved.h"
#include "foundation/files/file_loop.h"
#include "foundation/files/read_file.h"

using namespace orv::base;
using namespace orv::files;

namespace {

constexpr size_t kFileBytes = size_t(256) << 20;
constexpr int kEntries = 10000;

struct Fixture {
  std::string dir;
  std::string file;
  std::string folder;

  Fixture() {
    dir = bench::FreshFolder("files-bench");
    file = dir + "/big";
    folder = dir + "/many";

    bench::WriteFile(file, kFileBytes);

    std::string make = "mkdir '" + folder + "' && cd '" + folder + "' && seq -f 'entry%05g' 1 " +
                       std::to_string(kEntries) + " | xargs touch";
    if (system(make.c_str()) != 0)
      abort();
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

// Seconds per iteration of the loop that f runs once per iteration.
template <class F>
double Timed(benchmark::State& state, F f) {
  double total = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    f();
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileBytes));
  return state.iterations() != 0 ? total / double(state.iterations()) : 0;
}

// The floor: read(2) in 64 KiB blocks and zlib's crc32 over each; false when it cannot read
// the whole file.
bool ReadCrc32() {
  static std::vector<unsigned char> block(64 << 10);
  int fd = open(TheFixture().file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd == -1)
    return false;
  uLong crc = crc32(0, Z_NULL, 0);
  size_t total = 0;
  for (ssize_t n; (n = read(fd, block.data(), block.size())) > 0; total += size_t(n))
    crc = crc32_z(crc, block.data(), size_t(n));
  close(fd);
  benchmark::DoNotOptimize(crc);
  return total == kFileBytes;
}

bool ReadFileChecksum() {
  ChecksumReceiver crc;
  ReadFile(Loc(TheFixture().file), crc, 0, nullptr);
  benchmark::DoNotOptimize(crc.Checksum());
  return true;
}

// Seconds of one run of f, negative when it failed.
double SecondsOf(bool (*f)()) {
  auto start = std::chrono::steady_clock::now();
  const bool ok = f();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return ok ? seconds : -1;
}

void BM_ReadCrc32(benchmark::State& state) {
  Timed(state, [&] {
    if (!ReadCrc32())
      state.SkipWithError("short file");
  });
}
BENCHMARK(BM_ReadCrc32)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadFileChecksum(benchmark::State& state) {
  Timed(state, ReadFileChecksum);
}
BENCHMARK(BM_ReadFileChecksum)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadFileBesideFloor(benchmark::State& state) {
  const bench::Pair pair = bench::Interleave(
      state, "floor", [] { return SecondsOf(ReadFileChecksum); },
      [] { return SecondsOf(ReadCrc32); });
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileBytes));
  if (!pair.failed)
    bench::PrintGoal("ReadFile with CRC-32 over the floor's time", pair.ratio, 1.2);
}
BENCHMARK(BM_ReadFileBesideFloor)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

void BM_CksumTool(benchmark::State& state) {
  const std::string command = "cksum < '" + TheFixture().file + "' > /dev/null";
  for (auto _ : state) {
    if (system(command.c_str()) != 0)
      state.SkipWithError("cksum failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileBytes));
}
BENCHMARK(BM_CksumTool)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FolderLoop(benchmark::State& state) {
  const FileLocation folder = Loc(TheFixture().folder);
  for (auto _ : state) {
    int count = 0;
    for (FileLoop loop(folder, U8(""), false); loop.Unfinished(); ++loop)
      ++count;
    if (count != kEntries)
      state.SkipWithError("wrong count");
  }
}
BENCHMARK(BM_FolderLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FindCount(benchmark::State& state) {
  const std::string command =
      "find '" + TheFixture().folder + "' -mindepth 1 -maxdepth 1 | wc -l > /dev/null";
  for (auto _ : state) {
    if (system(command.c_str()) != 0)
      state.SkipWithError("find failed");
  }
}
BENCHMARK(BM_FindCount)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
