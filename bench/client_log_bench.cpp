// One client-log entry against the plainest way of writing the same line.
//
// BM_ClientLogEntry: Log::MakeEntry of a typical line into the day's file, with the file
// already open and the header shared (entries of one second): the size query, the header
// comparison and one unbuffered write, as the agent pays for every entry. The diagnostic
// log is off, as it is by default. Roll-overs at the default size limit are included.
// BM_FprintfFflush: the same body line with fprintf and fflush to a file opened for
// appending. Both write below a fresh folder under $TMPDIR (or /tmp); reported in µs per
// line. Goal: an entry costs at most a few times the fprintf+fflush line.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "runtime/control/client_log.h"
#include "foundation/files/storage_path.h"
#include "foundation/settings/system_root.h"

using namespace orv::control;
using namespace orv::base;

namespace {

constexpr char kLine[] =
    "Downloaded 'http://relay.example:52311/files/abc/patch.zip' as 'patch.zip'";

// Settings and storage below a root of their own, so nothing real is read or written.
const std::string& Root() {
  static const std::string root = bench::AgentRoot("orv-client-log-bench");
  return root;
}

void BM_ClientLogEntry(benchmark::State& state) {
  Root();
  Log::MakeEntry(U8("first entry: opens the file and writes the banner"));
  for (auto _ : state)
    Log::MakeEntry(U8(kLine));
  Log::Close();
}
BENCHMARK(BM_ClientLogEntry)->Unit(benchmark::kMicrosecond);

void BM_FprintfFflush(benchmark::State& state) {
  std::string path = Root() + "/plain.log";
  std::FILE* file = std::fopen(path.c_str(), "a");
  if (file == nullptr)
    std::abort();
  for (auto _ : state) {
    std::fprintf(file, "   %s\n", kLine);
    std::fflush(file);
  }
  std::fclose(file);
}
BENCHMARK(BM_FprintfFflush)->Unit(benchmark::kMicrosecond);

}  // namespace
