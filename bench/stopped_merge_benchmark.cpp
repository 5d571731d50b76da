// The agent's stop in the middle of a re-gather's merge, as a user meets it:
//
//   BM_StopMidMerge/N/B  a new data folder whose action site holds N one-item message files
//                        (100,000 and 500,000), at half a core: the agent gathers and reports
//                        them, then the site's next version changes every file; once half the
//                        files are merged (their size in the site folder is the new one), the
//                        agent is sent SIGTERM: stop_s is the time to its end (goal at most
//                        10 s at any size), merged the files merged by then. B busy loops a
//                        processor (0 or 3) spin beside it from the re-gather's start to the
//                        stop's end.
//
// At 100,000 files (Release, the build's own disk, mounted with discard as many are). Before
// the merge saved the site every 4,096 files and the agent's end left its sites to the
// process's end: 6.83 s with 50,501 files merged beside the row's 45 loops (load 96 to 105
// with other work). Its profile: 0.71 s on a processor, 0.38 s waiting on the disk and 4.0 s
// ready to run behind the loops, no sleep of the agent's pace; of the processor time 48% the
// save after the stopped gather (the rows and notations of every file merged), 34% freeing the
// sites' objects at the end (a scan of the site folder among it), 8% the holder's put-back and
// carry. Since: 0.50 s with 50,385 merged and no loops of the row's own (load 56 to 60 from
// other work); 1.87 s with 51,642 merged beside its 45 loops (load 50 to 55, nearly all of it
// the loops), 0.32 s of it on a processor; on the main line with the stop's bounded save
// too, 2.61 s with 51,918 merged beside its 45 loops (load 61 to 77, the whole test command
// running beside it part of the time). At 500,000, no loops of the row's own: 2.54 s with
// 253,948 merged (load 5 to 8, two rows of stopped_after_gather_benchmark beside it), the
// row 36 minutes in all; beside its 45 loops, 9.37 s with 251,976 merged (a build and two
// helpers' world tests beside it too; the load not taken at the stop, 30 a minute and a half
// after it), the row 41 minutes in all.

#include <benchmark/benchmark.h>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "bench/orvclient_world.h"

namespace {

using orvbench::ReadyFolder;
namespace fs = std::filesystem;

// The size of each regular file of a folder, by name.
std::unordered_map<std::string, std::uintmax_t> Sizes(const fs::path& folder) {
  std::unordered_map<std::string, std::uintmax_t> sizes;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec))
    if (entry.is_regular_file(ec))
      sizes[entry.path().filename().string()] = entry.file_size(ec);
  return sizes;
}

void BM_StopMidMerge(benchmark::State& state) {
  const int items = static_cast<int>(state.range(0));
  const int loopsPerProcessor = static_cast<int>(state.range(1));
  setenv("ORV_WORLD_RELAY_LIFETIME", "7200", 1);
  setenv("ORV_WORLD_GATHER_SECONDS", "7200", 1);
  for (auto _ : state) {
    ReadyFolder f(items, true,
                  "separate _ORVClient_Log_MaxSize=268435456 _ORVClient_Resource_WorkIdle=100 "
                  "_ORVClient_Resource_SleepIdle=100");
    const pid_t pid = f.Start();
    if (!f.WaitFor("Full Report posted successfully", 1, std::chrono::seconds(3600))) {
      ReadyFolder::Stop(pid);
      state.SkipWithError("the agent never gathered the site and posted its first report");
      return;
    }
    const fs::path site = fs::path(f.DataFile("__ORVData")) / "Example Action Site";
    const auto before = Sizes(site);
    std::vector<pid_t> busy;
    const long processors = sysconf(_SC_NPROCESSORS_ONLN);
    for (long i = 0; i < loopsPerProcessor * processors; ++i)
      busy.push_back(orvbench::SpawnWords({"sh", "-c", "while :; do :; done"}));
    const pid_t gather = orvbench::SpawnWords(
        {"python3", std::string(ORV_SOURCE_ROOT) + "/testing/agent/orvclient_world.py", "gather",
         f.Folder(), std::to_string(items), "1", "separate"});
    const auto merged = [&] {
      int n = 0;
      for (const auto& [name, size] : Sizes(site)) {
        const auto was = before.find(name);
        n += was != before.end() && was->second != size;
      }
      return n;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(7200);
    int done = 0;
    while (std::chrono::steady_clock::now() < deadline && (done = merged()) < items / 2)
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto start = std::chrono::steady_clock::now();
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    orvbench::EndProcess(gather);
    for (pid_t b : busy)
      orvbench::EndProcess(b);
    if (done < items / 2) {
      state.SkipWithError("the merge never reached half the files");
      return;
    }
    state.counters["stop_s"] = seconds;
    state.counters["merged"] = done;
    std::fprintf(stderr,
                 "%d one-item files, %d busy loops a processor: stopped %.2f s after SIGTERM "
                 "with %d files merged (goal at most 10 s: %s)\n",
                 items, loopsPerProcessor, seconds, done, seconds <= 10.0 ? "met" : "missed");
  }
}
BENCHMARK(BM_StopMidMerge)
    ->Args({100000, 0})
    ->Args({100000, 3})
    ->Args({500000, 0})
    ->Args({500000, 3})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace
