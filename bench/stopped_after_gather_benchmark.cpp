// The agent's stop just after a re-gather and during a client reset, as a user meets them:
//
//   BM_StopAfterRegather/N/B/R
//                             a new data folder whose action site holds N one-item message
//                             files (50,000 to 500,000), at half a core: the agent gathers
//                             and reports them, then the site's next version changes half of
//                             them; 20 s after the client log says that version is
//                             synchronized (R 0), or once the removal of the records the
//                             merge left in the carry folder has begun (R 1: fewer of them
//                             than there were), the agent is sent SIGTERM: stop_s is the time
//                             to its end (goal at most 10 s at any size), carried the records
//                             left to remove then, set_aside those left after the stop for
//                             the next start.
//   BM_StopMidReset/N/B       the same site, gathered and reported, then a version that adds
//                             an epoch file and one that changes it, which resets the agent:
//                             once the reset's removal of the site's folder is under way
//                             (fewer files in it than the site has), SIGTERM: stop_s as above,
//                             left the files still in the site's folder then.
//
// B busy loops a processor (0 or 3) spin beside the agent from the re-gather's start to the
// stop's end.
//
// Measured (Release, the build's own disk, mounted with discard as many are; the machine
// shared with other work, the load average at the stop given):
//   Beside the rows' 45 loops, since the removal of the merge's records ends with the stop
//   (before, the stop waited for it, file by file: 21 to 57 s at 50,000 files beside 30 loops
//   and 202 s at 200,000): BM_StopAfterRegather/50000/3/0 0.87 s at load 51 (the removal
//   over by then); /200000/3/0 4.74 s at load 76, the removal under way and stopped with
//   5,440 records set aside; /50000/3/1 0.36 s at load 69, 10,822 records left at the stop
//   and 9,538 set aside; /200000/3/1 1.06 s at load 58, 46,690 records left at the stop and
//   46,191 set aside.
//   BM_StopAfterRegather/100000  0.75 s at load 96 and 4.03 s beside the row's 45 loops at
//     load 57 while the stop saved every evaluated file's notations: the profile of the
//     loaded stop (perf, from a second before the SIGTERM) has Site::Save 52% of the samples
//     (NotationFile::WriteNotations 27%, SQLite 30%) and the sites' teardown 25%
//     (AdvicePool::DestroyAll: ~Site, NotationFile::ReleaseAll), the agent on a processor for
//     about an eighth of the stop. Once the stop writes at most 5,000 files' notations a site
//     and leaves the rest to the next start (with a full report): 0.61 s at load 61 (45,000
//     files left) and 6.08 s beside the 45 loops at load 60 (the stop in the middle of the
//     evaluation): Site::Save 8% of the samples, the teardown 74% (~Site 54%: the scan of
//     the site's folder for its reserved files 18%, the index's leaving; the notation
//     stores' release 19%), which grows with the site's files. Once the agent's end leaves
//     the sites' objects to the process: 1.25 s beside the 45 loops at load 95 (the whole
//     test command running beside it) and 0.29 s on a quiet machine (load 1.5).
//   BM_StopMidReset/100000       0.11 s at load 17, 1.69 s beside 45 loops at load 65: the
//     removal stopped with 100,005 of 100,006 files still in the folder, set aside; 0.96 s
//     beside the 45 loops at load 34 on the tree with the stop's bounded save and the sites
//     left to the process's end.
//   At 500,000, no loops of the rows' own, the two rows and BM_StopMidMerge side by side:
//   BM_StopAfterRegather 2.12 s at load 7.5, BM_StopMidReset 2.27 s at load 7 (500,005 of
//   500,006 files left in the folder, set aside), each row 35 to 40 minutes in all.
//   At 500,000 beside the rows' 45 loops, the rows side by side with two helpers' world tests
//   beside them: BM_StopAfterRegather 6.93 s at load 57 (the stop in the middle of the
//   evaluation of the new version), the row 63 minutes in all; BM_StopMidReset 4.93 s at load
//   47 (500,005 of 500,006 files left in the folder, set aside), the row 45 minutes in all.

#include <benchmark/benchmark.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench/orvclient_world.h"

namespace {

using orvbench::ReadyFolder;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr char kSynchronized[] = "Successful Synchronization with site 'Example Action Site'";

std::size_t FileCount(const fs::path& folder) {
  std::size_t n = 0;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    ++n;
  return n;
}

// orvclient_world.py gather over the folder, the first `files` bulk files changed, with
// these words more.
pid_t StartGather(const ReadyFolder& f, int items, int round, int files,
                  const std::string& word = "separate") {
  return orvbench::SpawnWords({"python3",
                               std::string(ORV_SOURCE_ROOT) + "/testing/agent/orvclient_world.py",
                               "gather", f.Folder(), std::to_string(items), std::to_string(round),
                               "separate", "files:" + std::to_string(files), word});
}

// The whole agent over a new folder of `items` one-item files, gathered and reported once;
// -1 when it never got there.
pid_t Reported(const ReadyFolder& f) {
  const pid_t pid = f.Start();
  if (!f.WaitFor("Full Report posted successfully", 1, std::chrono::seconds(3600))) {
    ReadyFolder::Stop(pid);
    return -1;
  }
  return pid;
}

std::vector<pid_t> BusyLoops(int perProcessor) {
  std::vector<pid_t> busy;
  const long processors = sysconf(_SC_NPROCESSORS_ONLN);
  for (long i = 0; i < perProcessor * processors; ++i)
    busy.push_back(orvbench::SpawnWords({"sh", "-c", "while :; do :; done"}));
  return busy;
}

// SIGTERM and the seconds to the agent's end. ORV_STOP_WATCH, when set, is a shell command
// started just before, the agent's process id in $PID (a profiler attached to the stop:
// 'perf record -g -p $PID -o stop.data'); it is given a second to attach.
double StopSeconds(pid_t pid) {
  pid_t watch = -1;
  if (const char* command = std::getenv("ORV_STOP_WATCH")) {
    setenv("PID", std::to_string(pid).c_str(), 1);
    watch = orvbench::SpawnWords({"sh", "-c", command});
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  const auto start = Clock::now();
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (watch > 0)
    waitpid(watch, &status, 0);
  return seconds;
}

double LoadAverage() {
  double load = -1;
  if (FILE* in = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(in, "%lf", &load) != 1)
      load = -1;
    std::fclose(in);
  }
  return load;
}

// What the client log said just before the stop (its last lines then) and during it, for
// the row's reader: what the agent was doing when the stop came.
void ShowStop(const std::string& before, const std::string& after) {
  std::size_t from = before.size();
  for (int lines = 0; from > 0 && lines < 8; --from)
    lines += before[from - 1] == '\n';
  std::fprintf(stderr, "the client log before the stop:\n%s-- the stop:\n%s",
               before.substr(from).c_str(),
               after.size() > before.size() ? after.substr(before.size()).c_str() : "");
}

// The settings of BM_StopMidMerge's agent: half a core, a log that keeps the whole run.
constexpr char kWords[] =
    "separate _ORVClient_Log_MaxSize=268435456 _ORVClient_Resource_WorkIdle=100 "
    "_ORVClient_Resource_SleepIdle=100";

// The load average, then SIGTERM to the agent, its stop shown; the gather's script and the
// busy loops end after it. The stop's seconds and the load.
std::pair<double, double> StopBeside(const ReadyFolder& f, pid_t pid, pid_t gather,
                                     const std::vector<pid_t>& busy) {
  const double load = LoadAverage();
  const std::string logBefore = f.LogText();
  const double seconds = StopSeconds(pid);
  ShowStop(logBefore, f.LogText());
  orvbench::EndProcess(gather);
  for (pid_t b : busy)
    orvbench::EndProcess(b);
  return {seconds, load};
}

// A new folder of `items` one-item files whose agent has gathered and reported them; -1, the
// row skipped, when it never got there.
pid_t ReportedOrSkipped(benchmark::State& state, const ReadyFolder& f) {
  const pid_t pid = Reported(f);
  if (pid < 0)
    state.SkipWithError("the agent never gathered the site and posted its first report");
  return pid;
}

void Environment() {
  setenv("ORV_WORLD_RELAY_LIFETIME", "7200", 1);
  setenv("ORV_WORLD_GATHER_SECONDS", "7200", 1);
}

void BM_StopAfterRegather(benchmark::State& state) {
  const int items = static_cast<int>(state.range(0));
  const int loopsPerProcessor = static_cast<int>(state.range(1));
  const bool midRemoval = state.range(2) != 0;
  Environment();
  for (auto _ : state) {
    ReadyFolder f(items, true, kWords);
    const pid_t pid = ReportedOrSkipped(state, f);
    if (pid < 0)
      return;
    const int synchronized = f.Count(kSynchronized);
    const std::vector<pid_t> busy = BusyLoops(loopsPerProcessor);
    const pid_t gather = StartGather(f, items, 1, items / 2);
    // The records of the merged files that the save after the re-gather lets go, still there
    // (in the carry folder, or set aside to be removed from there).
    const fs::path data = f.DataFile("__ORVData");
    const auto records = [&data] {
      std::size_t n = 0;
      for (const fs::path& folder :
           {data / "Example Action Site" / "__Local" / "Carried", data / "__Removed"}) {
        std::error_code ec;
        for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end;
             it.increment(ec))
          n += it->is_regular_file(ec);
      }
      return n;
    };
    bool done = false;
    if (midRemoval) {
      // The records grow as the merge reaches the files and fall once their removal began.
      const auto deadline = Clock::now() + std::chrono::seconds(7200);
      std::size_t most = 0;
      for (std::size_t now = 0; Clock::now() < deadline;
           std::this_thread::sleep_for(std::chrono::milliseconds(10))) {
        now = records();
        most = std::max(most, now);
        if (most > 0 && now < most) {
          done = true;
          break;
        }
      }
    } else {
      done = f.WaitFor(kSynchronized, synchronized + 1, std::chrono::seconds(7200));
      if (done)
        std::this_thread::sleep_for(std::chrono::seconds(20));
    }
    const std::size_t carried = records();
    const auto [seconds, load] = StopBeside(f, pid, gather, busy);
    if (!done) {
      state.SkipWithError(midRemoval ? "the removal of the merge's records never began"
                                     : "the re-gather was never synchronized");
      return;
    }
    const std::size_t aside = records();
    state.counters["stop_s"] = seconds;
    state.counters["load"] = load;
    state.counters["carried"] = static_cast<double>(carried);
    state.counters["set_aside"] = static_cast<double>(aside);
    std::fprintf(
        stderr,
        "%d one-item files, half changed, %d busy loops a processor, load %.0f: "
        "stopped %.2f s after SIGTERM %s, %zu of the merge's "
        "records left to remove then, %zu after the stop for the next start (goal at "
        "most 10 s: %s)\n",
        items, loopsPerProcessor, load, seconds,
        midRemoval ? "as the merge's records were removed" : "20 s after the synchronization",
        carried, aside, seconds <= 10.0 ? "met" : "missed");
  }
}

void BM_StopMidReset(benchmark::State& state) {
  const int items = static_cast<int>(state.range(0));
  const int loopsPerProcessor = static_cast<int>(state.range(1));
  Environment();
  for (auto _ : state) {
    ReadyFolder f(items, true, kWords);
    const pid_t pid = ReportedOrSkipped(state, f);
    if (pid < 0)
      return;
    // The first epoch is kept; the second resets the agent.
    const pid_t first = StartGather(f, items, 1, 0, "epoch:first");
    int status = 0;
    waitpid(first, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      ReadyFolder::Stop(pid);
      state.SkipWithError("the version with the first epoch was never synchronized");
      return;
    }
    const fs::path site = fs::path(f.DataFile("__ORVData")) / "Example Action Site";
    const std::size_t before = FileCount(site);
    const int resets = f.Count("Client resetting");
    const std::vector<pid_t> busy = BusyLoops(loopsPerProcessor);
    const pid_t gather = StartGather(f, items, 2, 0, "epoch:second");
    const auto deadline = Clock::now() + std::chrono::seconds(7200);
    while (Clock::now() < deadline && f.Count("Client resetting") <= resets)
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::size_t left = before;
    while (Clock::now() < deadline && (left = FileCount(site)) >= before)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto [seconds, load] = StopBeside(f, pid, gather, busy);
    if (left >= before) {
      state.SkipWithError("the reset's removal never began");
      return;
    }
    const bool stopped = f.Count("was stopped; the rest of it is removed at the next start") > 0;
    state.counters["stop_s"] = seconds;
    state.counters["load"] = load;
    state.counters["left"] = static_cast<double>(left);
    std::fprintf(stderr,
                 "%d one-item files, %d busy loops a processor, load %.0f: stopped %.2f s after "
                 "SIGTERM with %zu of %zu files left in the site's folder, the removal %s "
                 "(goal at most 10 s: %s)\n",
                 items, loopsPerProcessor, load, seconds, left, before,
                 stopped ? "stopped" : "not stopped", seconds <= 10.0 ? "met" : "missed");
  }
}

BENCHMARK(BM_StopAfterRegather)
    ->Args({50000, 3, 0})
    ->Args({50000, 3, 1})
    ->Args({200000, 3, 0})
    ->Args({200000, 3, 1})
    ->Args({100000, 0, 0})
    ->Args({100000, 3, 0})
    ->Args({500000, 0, 0})
    ->Args({500000, 3, 0})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_StopMidReset)
    ->Args({100000, 0})
    ->Args({100000, 3})
    ->Args({500000, 0})
    ->Args({500000, 3})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace
