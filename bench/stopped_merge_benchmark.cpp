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
//   BM_RestartAfterStopMidMerge/N/S  pairs of re-gathers of every one of N one-item files
//                        (50,000 and 200,000): the rest of an uninterrupted one from half its
//                        merge against the restart, to the synchronization, of one whose agent
//                        got signal S (15 or 9) at half its merge; ratio the median of the
//                        pairs' restart / rest (goal at most 1.3).
//
// BM_RestartAfterStopMidMerge/50000 (Release, load 15 to 70 with other work, no loops of the
// row's own), since a resumed gather whose stage holds every file it wants fetches no archive
// and an archive unpacked again passes over what is staged whole (before, the restart fetched
// and applied the difference again to every file not merged, a flush each: 2 to 11 times the
// rest): after SIGTERM 3.54, 0.95 and 2.52 (median 2.52), the restart 19 s against a rest of
// 7.6 to 24 s; after SIGKILL 2.20 and 4.11, 27 to 36 s against 6.5 to 16.5 s. What is left of
// a restart: its start (3 s), the list, the check of the 25,000 staged files and the pricing
// (3 s), the hold (2 s) and the merge again of the files merged before the cut (4 to 8 s),
// whose notations the stop's bounded save or the kill left unrecorded. At 200,000 after SIGTERM
// (one pair, load 7): 2.25, the restart 83.5 s against a rest of 37.2 s (before, 1,642 s
// against 149 s): its start 8 s, the pricing 14 s, the hold 7 s, the merge again of the
// 101,310 files merged before the stop 22 s.
//
// Since each of the merge's saves lists beside the journal the files whose merges it recorded,
// and a restart leaves those as they are (before, it merged again every file the cut update
// had merged), one pair each at 50,000 (Release, the load 140 to 180 from other work while
// the rests ran, 56 at the end): after SIGTERM 0.64, the restart 58.8 s against a rest of
// 92.1 s; after SIGKILL 0.59, 74.5 s against 126.1 s. The load fell between the rest and the
// restart of each pair, so these ratios flatter the restart. After the kill at 25,096 files
// merged, 12,808 were merged again (before, all 25,096) and 12,288 left as they were: the
// files of three of the merge's six saves, the cause of the other three not found. The SIGTERM
// restart's profile: 57 s of time, 9.4 s of it on a processor, half of that in the system's file
// calls (status reads 21%, opens 19%, renames 13%: the pricing's look at every file, the merge's
// moves); the rest waiting on the disk and behind other work. The rows at 200,000 were not run to
// their end (each pair more than 40 minutes at that load).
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

#include <algorithm>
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

// Starts the re-gather the rows stop or time: the relay's next version of the folder's site
// changes every one of its files.
pid_t StartRegather(ReadyFolder& f, int items) {
  return orvbench::SpawnWords({"python3",
                               std::string(ORV_SOURCE_ROOT) + "/testing/agent/orvclient_world.py",
                               "gather", f.Folder(), std::to_string(items), "1", "separate"});
}

// Waits, polling at the given pace for two hours at the most, until half the items' files of
// the site folder are merged (their size is not the one of before); the files merged by then.
int WaitForHalfMerged(const fs::path& site,
                      const std::unordered_map<std::string, std::uintmax_t>& before, int items,
                      std::chrono::milliseconds poll) {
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
    std::this_thread::sleep_for(poll);
  return done;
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
    const pid_t gather = StartRegather(f, items);
    const int done = WaitForHalfMerged(site, before, items, std::chrono::milliseconds(500));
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
// The time from half the merge of a re-gather of every file to the version's synchronization:
// the rest of an uninterrupted one (`stopWith` 0), or, with the agent sent `stopWith` at half
// the merge and started again, from that start. -1 when the run never got there.
double RestOfRegather(int items, int stopWith, int& mergedAtHalf) {
  ReadyFolder f(items, true,
                "separate _ORVClient_Log_MaxSize=268435456 _ORVClient_Resource_WorkIdle=100 "
                "_ORVClient_Resource_SleepIdle=100");
  pid_t pid = f.Start();
  if (!f.WaitFor("Full Report posted successfully", 1, std::chrono::seconds(3600))) {
    ReadyFolder::Stop(pid);
    return -1;
  }
  constexpr char kSynchronized[] = "Successful Synchronization with site 'Example Action Site'";
  const int synchronized = f.Count(kSynchronized);
  const fs::path site = fs::path(f.DataFile("__ORVData")) / "Example Action Site";
  const auto before = Sizes(site);
  const pid_t gather = StartRegather(f, items);
  mergedAtHalf = WaitForHalfMerged(site, before, items, std::chrono::milliseconds(200));
  auto start = std::chrono::steady_clock::now();
  if (stopWith != 0) {
    kill(pid, stopWith);
    int status = 0;
    waitpid(pid, &status, 0);
    start = std::chrono::steady_clock::now();
    pid = f.Start();
  }
  const bool done = mergedAtHalf >= items / 2 &&
                    f.WaitFor(kSynchronized, synchronized + 1, std::chrono::seconds(7200));
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ReadyFolder::Stop(pid);
  orvbench::EndProcess(gather);
  return done ? seconds : -1;
}

// BM_RestartAfterStopMidMerge/N/S: pairs of re-gathers of N one-item files, every file
// changed, at half a core, one interleaved loop (ORV_BENCH_PAIRS pairs, 3 unless set): in each
// pair the rest of an uninterrupted re-gather from half its merge, then a re-gather whose agent
// gets signal S (15 SIGTERM, 9 SIGKILL) at half its merge and is started again, to the
// version's synchronization. ratio is the median of the pairs' restart / rest (goal at most
// 1.3); load the load average at the last pair's end.
void BM_RestartAfterStopMidMerge(benchmark::State& state) {
  const int items = static_cast<int>(state.range(0));
  const int signal = static_cast<int>(state.range(1));
  setenv("ORV_WORLD_RELAY_LIFETIME", "7200", 1);
  setenv("ORV_WORLD_GATHER_SECONDS", "7200", 1);
  const char* pairsText = std::getenv("ORV_BENCH_PAIRS");
  const int pairs = pairsText != nullptr ? std::max(1, std::atoi(pairsText)) : 3;
  for (auto _ : state) {
    std::vector<double> ratios;
    double rest = 0, restart = 0;
    for (int pair = 0; pair < pairs; ++pair) {
      int half = 0, stoppedAt = 0;
      rest = RestOfRegather(items, 0, half);
      restart = RestOfRegather(items, signal, stoppedAt);
      if (rest <= 0 || restart <= 0) {
        state.SkipWithError("a re-gather never reached half its merge or its synchronization");
        return;
      }
      ratios.push_back(restart / rest);
      std::fprintf(stderr,
                   "pair %d: the rest from %d of %d files merged %.1f s; started again after "
                   "signal %d at %d merged, to the synchronization %.1f s: %.2f\n",
                   pair + 1, half, items, rest, signal, stoppedAt, restart, restart / rest);
    }
    std::sort(ratios.begin(), ratios.end());
    const double median = ratios[ratios.size() / 2];
    double load = -1;
    if (FILE* in = std::fopen("/proc/loadavg", "r")) {
      if (std::fscanf(in, "%lf", &load) != 1)
        load = -1;
      std::fclose(in);
    }
    state.counters["ratio"] = median;
    state.counters["load"] = load;
    std::fprintf(stderr,
                 "%d one-item files, signal %d at half the merge: the restart costs %.2f times "
                 "the rest of an uninterrupted re-gather (median of %d pairs, load %.0f; goal "
                 "at most 1.3: %s)\n",
                 items, signal, median, pairs, load, median <= 1.3 ? "met" : "missed");
  }
}

BENCHMARK(BM_RestartAfterStopMidMerge)
    ->Args({50000, 15})
    ->Args({50000, 9})
    ->Args({200000, 15})
    ->Args({200000, 9})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

BENCHMARK(BM_StopMidMerge)
    ->Args({100000, 0})
    ->Args({100000, 3})
    ->Args({500000, 0})
    ->Args({500000, 3})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace
