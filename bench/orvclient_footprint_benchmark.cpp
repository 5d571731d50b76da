// ORVClient's footprint as a whole process, with the test relay on loopback:
//
//   BM_PeakResidentMemory50000Items  a new data folder whose action site holds 50,000 items
//                             more than the example's: the agent registers, gathers,
//                             evaluates and posts its first full report; peak_rss_mb is the
//                             process's peak resident set (VmHWM) read then
//   BM_IdleLoopCpuPerMinute   a data folder that registered and gathered a site of 1,000
//                             items more: after start-up has settled, the process's CPU time
//                             (/proc/PID/stat) over a fixed span of wall time, per minute
//                             (cpu_ms_per_minute; goal: at most the idle pace the
//                             agent's day banner states, plus 0.1 point of a core: 1,284 ms
//                             at the default 10 ms of work for every 480 ms of sleep)
//   BM_ResidentMemoryAfterGathers  a data folder that registered and gathered a site of
//                             10,000 items more, each in a message file of its own; the
//                             running agent gathers three versions one after the other in
//                             which every one of those items changed: its resident set
//                             (VmRSS) 40 s after each gather's end (rss_round1_mb..
//                             rss_round3_mb) and its peak (VmHWM) then, beside the agent
//                             started afresh over the same content, 40 s after it entered
//                             its service loop (fresh_start_mb; goal: every round within 10%
//                             of it). The agent works at half a core (100 ms of work for
//                             every 100 ms of sleep), so that a gather of 10,000 files takes
//                             a minute rather than five at the idle pace
//   BM_GatherPeakOverSettled/N  a new data folder whose action site holds N items more
//                             (10,000, 50,000, 100,000, 170,000, 200,000 and 500,000), each
//                             in a message file of its own, at half a core: the agent
//                             registers, gathers and posts its first full report; the peak
//                             resident set (VmHWM) of the gather against the resident set
//                             40 s after that report
//                             (peak_over_settled; goal at most 1.5) and the settled size per
//                             file (settled_kb_per_file); then the settled agent gathers a
//                             version of the site in which every file changed, its peak from
//                             the settled point against the settled size
//                             (regather_peak_over_settled; goal at most 1.5). With
//                             ORV_BENCH_BEFORE_BUILD (an earlier Release build tree) and
//                             ORV_BENCH_PAIRS, that build and this one run in turns, a fresh
//                             folder each, and the row gives this build's settled size over
//                             the earlier one's, the median of the pairs' ratios
//                             (settled_over_before; goal at most 1.00). Before the gather
//                             kept its list's entries small and once: 1.53 at 10,000 (83.8 MB
//                             against 54.6), 2.01 at 100,000 (631 against 314), and 200,000
//                             (a signed list of 73 MB) never gathered; since, 1.00, 1.15 and
//                             1.16 (700 MB against 601, 3.1 KB a file). Against that
//                             earlier build in turns at 10,000 (three pairs): 6.0 KB a file
//                             settled for both (pairs' ratios 0.995, 1.000, 1.003);
//                             a re-gather peaked at 1.49 (87.7 MB), 2.2 before, with the
//                             held and the new list whole together while the files were
//                             compared. Since the comparison keeps only each held entry's
//                             name, time, local size and digest and the held list is given
//                             back before the new one is read: 1.31 and 1.32 at 10,000
//                             (77.0 and 77.3 MB against 58.8 and 58.7; before, 1.49, 87.7
//                             against 58.9) and 1.59 at 100,000 (505 MB against 318;
//                             before, 1.91, 610 against 319), the same first gather (1.01,
//                             1.14) and settled size (6.0 and 3.26 KB a file), the builds
//                             side by side, one run each at 100,000. What stays at the peak
//                             is one whole list (about 1.4 KB an entry) and the kept
//                             entries (0.3 KB). With an entry's kind, path and relay name
//                             kept as views that own nothing when empty or one of the three
//                             kinds (544 bytes an entry in place of 784): 1.51 at 100,000
//                             in both of two runs (495.4 and 494.8 MB against 328.8 and
//                             328.5; before, 1.58 in both, 518.2 and 518.1 against 328.9),
//                             the first gather 1.06 (1.13 before), 3.37 KB a file settled
//                             for both, the builds side by side. A profile at 100,000 (the resident
//                             set and mallinfo2 at each step of a re-gather) showed the rest: each
//                             list read whole was for a moment in two vectors, the merged entries'
//                             and the list's (52 MB); the index of the site's records that a
//                             file-by-file pass makes kept three paths a record (55 MB, made three
//                             times in a re-gather); the held copy 30 MB; the memory glibc keeps
//                             free was not it. With the list taking the merged vector itself, the
//                             index keeping a hash of each location and the held copy a name's
//                             bytes alone: 1.34 at 100,000 (427.2 MB against 319.9; before, 1.51,
//                             484.1 against 320.4) and 1.35 at 200,000 (819.7 against 606.9;
//                             before, 1.54, 932.4 against 606.5), the first gather 1.07 and 1.09
//                             for both, the settled size 3.28 and 3.11 KB a file for both (this
//                             build over the earlier 0.999 and 1.001), the builds in turns, one
//                             pair each; at 10,000 in the same way, 1.19 (70.2 MB against 58.9;
//                             before, 1.28, 75.5 against 59.0), settled 0.999 of the earlier.
//                             At 500,000 (4.8 GB of site, a signed list of 182 MB, on the
//                             build's disk with 45 GB free; one agent through the whole
//                             gather at its default pace, the diagnostic log on, load 45 to 53
//                             on 15 processors): 21.5 min from the archive's download to the
//                             synchronization, the first report 99 s after it, the peak 1,594
//                             MB against 1,453 settled 40 s after the report, 1.10 (2.98 KB a
//                             file); the stop then 10.1 s from SIGTERM to the end. The row
//                             itself at 500,000, run
//                             beside a second 500,000-file agent on the same disk, lost its
//                             gather after 11 min of unpacking (the unpack's files given back,
//                             then "Failed downloading" the first file by file); the re-gather
//                             at that size was not measured. Since (the merge of a side-lined
//                             file without a sweep of the index, the notation files held in
//                             place until the merge reaches them), the row at 500,000 twice,
//                             alone on the disk, load 7 to 42: the first gather peaks at 1.11
//                             (1,622 MB against 1,464 settled, 3.00 KB a file) and the
//                             re-gather of every file at 1.39 (2,042 MB with the hold before
//                             the merge moving each notation file aside, 2,030 with it held in
//                             place), 29 and 34 min for the whole row. Under heaptrack at
//                             20,000 the hold before the merge kept 592 bytes of record a
//                             file (a path of its own for the journal's records among them)
//                             and a map of the file's one entry: with the records path made
//                             from the holder's folder and the file's number, and a file of
//                             a few entries scanned rather than mapped, 344 bytes and no map
//                             (the hold 7.4 MB in place of 12.3, the heap's peak 99.9 MB in
//                             place of 108.9).
//                             The re-gather of every file at 50,000 then peaks at 1.32
//                             (228.9 MB against 173.3 settled; before, 1.45, 250.6 against
//                             172.7) and at 200,000 at 1.37 (827.4 against 603.9; before,
//                             1.53, 920.3 against 603.5), the first gather 1.05 and 1.08 for
//                             both, the builds side by side, one run each, load 5 to 60 on
//                             15 processors
//   BM_FirstReportAfterGather/N  a new data folder whose action site holds N items more
//                             (1,000, 10,000 and 50,000), each in a message file of its own,
//                             every second one relevant: what the user waits for, the time
//                             from the end of the agent's first gather of that site to its
//                             first full report (report_after_gather_s), at the idle pace
//
// Each takes about a minute (the gathers about ten); the folders are made by
// testing/agent/orvclient_world.py.

#include <benchmark/benchmark.h>

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/orvclient_world.h"

namespace {

using orvbench::ReadyFolder;

void BM_PeakResidentMemory50000Items(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    ReadyFolder f(50000, true);
    state.ResumeTiming();
    const pid_t pid = f.Start();
    const bool posted = f.WaitFor("Full Report posted successfully", 1, std::chrono::seconds(600));
    const double peak = orvbench::ProcessStatusMb(pid, "VmHWM");
    ReadyFolder::Stop(pid);
    if (!posted || peak < 0) {
      state.SkipWithError("the agent never posted its first report");
      return;
    }
    state.counters["peak_rss_mb"] = peak;
  }
}
BENCHMARK(BM_PeakResidentMemory50000Items)->Iterations(1)->Unit(benchmark::kSecond);

void BM_IdleLoopCpuPerMinute(benchmark::State& state) {
  ReadyFolder f(1000);
  constexpr auto kSpan = std::chrono::seconds(40);
  for (auto _ : state) {
    // Start-up's own work (the first passes of the loop) is left out of the span.
    const pid_t pid = f.StartSettled();
    if (pid < 0) {
      state.SkipWithError("the agent never entered its service loop");
      return;
    }
    const double cpuBefore = orvbench::ProcessCpuMs(pid);
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(kSpan);  // the span measured
    const double cpuAfter = orvbench::ProcessCpuMs(pid);
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ReadyFolder::Stop(pid);
    if (cpuBefore < 0 || cpuAfter < 0) {
      state.SkipWithError("the agent ended during the span");
      return;
    }
    const double perMinute = (cpuAfter - cpuBefore) / wall * 60.0;
    const double pacePct = f.IdlePacePct();
    state.counters["cpu_ms_per_minute"] = perMinute;
    if (pacePct < 0) {
      state.SkipWithError("the agent's log states no idle pace");
      return;
    }
    // A percent of a core is 600 ms of processor time a minute.
    const double goal = (pacePct + 0.1) * 600.0;
    state.counters["goal_ms_per_minute"] = goal;
    std::fprintf(stderr, "idle loop: %.0f ms of processor time a minute (goal at most %.0f: %s)\n",
                 perMinute, goal, perMinute <= goal ? "met" : "missed");
  }
}
BENCHMARK(BM_IdleLoopCpuPerMinute)->Iterations(1)->Unit(benchmark::kSecond);

void BM_ResidentMemoryAfterGathers(benchmark::State& state) {
  // Making the folder, three gathers and a fresh start outlast the relay's usual life.
  setenv("ORV_WORLD_RELAY_LIFETIME", "3600", 1);
  // The log keeps every line of the run (WaitFor counts them).
  ReadyFolder f(10000, false,
                "separate _ORVClient_Log_MaxSize=268435456 _ORVClient_Resource_WorkIdle=100 "
                "_ORVClient_Resource_SleepIdle=100");
  constexpr auto kSettle = std::chrono::seconds(40);
  constexpr int kRounds = 3;
  for (auto _ : state) {
    pid_t pid = f.StartSettled();
    if (pid < 0) {
      state.SkipWithError("the agent never entered its service loop");
      return;
    }
    double rounds[kRounds] = {};
    for (int round = 1; round <= kRounds; ++round) {
      const int version = f.Gather(round);
      std::this_thread::sleep_for(kSettle);  // the span the memory is given to settle
      const double rss = orvbench::ProcessStatusMb(pid, "VmRSS");
      const double peak = orvbench::ProcessStatusMb(pid, "VmHWM");
      if (version < 0 || rss < 0) {
        ReadyFolder::Stop(pid);
        state.SkipWithError("the agent did not gather the new version");
        return;
      }
      rounds[round - 1] = rss;
      state.counters["rss_round" + std::to_string(round) + "_mb"] = rss;
      state.counters["peak_round" + std::to_string(round) + "_mb"] = peak;
      std::fprintf(stderr,
                   "round %d (site version %d): %.1f MB resident (%.1f anonymous, %.1f file), "
                   "peak %.1f MB\n",
                   round, version, rss, orvbench::ProcessStatusMb(pid, "RssAnon"),
                   orvbench::ProcessStatusMb(pid, "RssFile"), peak);
    }
    ReadyFolder::Stop(pid);
    // The same content, gathered already: what the agent holds for it when it starts.
    const int before = f.Count("Entering Service Loop.");
    pid = f.Start();
    if (!f.WaitFor("Entering Service Loop.", before + 1)) {
      ReadyFolder::Stop(pid);
      state.SkipWithError("the agent never entered its service loop again");
      return;
    }
    std::this_thread::sleep_for(kSettle);
    const double fresh = orvbench::ProcessStatusMb(pid, "VmRSS");
    const double freshAnon = orvbench::ProcessStatusMb(pid, "RssAnon");
    const double freshFile = orvbench::ProcessStatusMb(pid, "RssFile");
    ReadyFolder::Stop(pid);
    state.counters["fresh_start_mb"] = fresh;
    double worst = 0;
    for (double rss : rounds)
      worst = std::max(worst, rss / fresh);
    state.counters["worst_round_over_fresh"] = worst;
    std::fprintf(stderr,
                 "fresh start over the same content: %.1f MB (%.1f anonymous, %.1f file); the "
                 "worst round %.0f%% of it (goal at most 110%%: %s)\n",
                 fresh, freshAnon, freshFile, worst * 100.0, worst <= 1.10 ? "met" : "missed");
  }
}
BENCHMARK(BM_ResidentMemoryAfterGathers)->Iterations(1)->Unit(benchmark::kSecond);

// One agent's first gather of a new folder of `items` one-item files and then a re-gather of
// the same site with every file changed, in MB; ok false when the first gather or the report
// after it never came (an earlier build may refuse a site's list that a later one takes).
struct GatherMemory {
  bool ok = false;
  double peak = 0;              // VmHWM during the first gather and its report
  double settled = 0;           // VmRSS 40 s after the first report
  double regatherPeak = -1;     // VmHWM from the settled point through the re-gather
  double regatherSettled = -1;  // VmRSS 40 s after the re-gather
};

GatherMemory MeasureGather(int items, const std::string& build) {
  constexpr auto kSettle = std::chrono::seconds(40);
  // Half a core, as BM_ResidentMemoryAfterGathers: the memory is the same at any pace, and
  // a gather of 200,000 files then takes minutes rather than most of an hour.
  ReadyFolder f(items, true,
                "separate _ORVClient_Log_MaxSize=268435456 _ORVClient_Resource_WorkIdle=100 "
                "_ORVClient_Resource_SleepIdle=100",
                build);
  GatherMemory m;
  const pid_t pid =
      f.Start(build.empty() ? std::string(ORVCLIENT_PATH) : build + "/programs/agent/ORVClient");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3600);
  bool posted = false, ended = false;
  while (std::chrono::steady_clock::now() < deadline) {
    const std::string log = f.LogText();
    posted = log.find("Full Report posted successfully") != std::string::npos;
    int status = 0;
    ended = waitpid(pid, &status, WNOHANG) != 0;
    if (posted || ended || log.find("FAILED to Synchronize") != std::string::npos)
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  if (posted) {
    std::this_thread::sleep_for(kSettle);  // the span the memory is given to settle
    m.settled = orvbench::ProcessStatusMb(pid, "VmRSS");
    m.peak = orvbench::ProcessStatusMb(pid, "VmHWM");
    m.ok = m.settled > 0 && m.peak > 0;
  }
  // The re-gather's peak counts from the settled point: "5" sets VmHWM back to VmRSS.
  if (m.ok) {
    std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5\n";
    if (f.Gather(1) >= 0) {
      m.regatherPeak = orvbench::ProcessStatusMb(pid, "VmHWM");
      std::this_thread::sleep_for(kSettle);
      m.regatherSettled = orvbench::ProcessStatusMb(pid, "VmRSS");
      m.regatherPeak = std::max(m.regatherPeak, orvbench::ProcessStatusMb(pid, "VmHWM"));
    }
  }
  if (!ended)
    ReadyFolder::Stop(pid);
  return m;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// ORV_BENCH_BEFORE_BUILD names an earlier Release build tree (its agent and the deployment
// it trusts): each of ORV_BENCH_PAIRS pairs
// (default 1) then runs it and this build over a fresh folder each, in turns (the first of a
// pair alternates), and the row gives the median of the pairs' settled sizes, this build's
// over the earlier one's (goal at most 1.00: no more a file than before).
void BM_GatherPeakOverSettled(benchmark::State& state) {
  const int items = static_cast<int>(state.range(0));
  setenv("ORV_WORLD_RELAY_LIFETIME", "7200", 1);
  setenv("ORV_WORLD_GATHER_SECONDS", "3600", 0);
  const char* beforeAgent = std::getenv("ORV_BENCH_BEFORE_BUILD");
  const char* pairsText = std::getenv("ORV_BENCH_PAIRS");
  const int pairs = beforeAgent != nullptr && pairsText != nullptr ? std::atoi(pairsText) : 1;
  const auto perFile = [items](double mb) { return mb * 1024.0 / items; };
  for (auto _ : state) {
    std::vector<double> settledRatios, peakRatios, regatherRatios, settledKb, beforeKb;
    std::vector<double> beforePeakRatios, beforeRegatherRatios;
    for (int pair = 0; pair < std::max(pairs, 1); ++pair) {
      GatherMemory after, before;
      const bool beforeFirst = pair % 2 == 0;
      if (beforeAgent != nullptr && beforeFirst)
        before = MeasureGather(items, beforeAgent);
      after = MeasureGather(items, "");
      if (beforeAgent != nullptr && !beforeFirst)
        before = MeasureGather(items, beforeAgent);
      if (!after.ok) {
        state.SkipWithError("the agent never gathered the site and posted its first report");
        return;
      }
      settledKb.push_back(perFile(after.settled));
      peakRatios.push_back(after.peak / after.settled);
      if (after.regatherPeak > 0)
        regatherRatios.push_back(after.regatherPeak / after.settled);
      std::fprintf(stderr,
                   "%d one-item files, this build: peak %.1f MB during the gather, %.1f MB "
                   "settled after the first report (%.2f KB a file); re-gather of every file: "
                   "peak %.1f MB, %.1f MB settled after it\n",
                   items, after.peak, after.settled, perFile(after.settled), after.regatherPeak,
                   after.regatherSettled);
      if (beforeAgent == nullptr)
        continue;
      if (!before.ok) {
        std::fprintf(stderr, "%d one-item files, the earlier build: never gathered the site\n",
                     items);
        continue;
      }
      beforeKb.push_back(perFile(before.settled));
      settledRatios.push_back(after.settled / before.settled);
      beforePeakRatios.push_back(before.peak / before.settled);
      if (before.regatherPeak > 0)
        beforeRegatherRatios.push_back(before.regatherPeak / before.settled);
      std::fprintf(stderr,
                   "%d one-item files, the earlier build: peak %.1f MB during the gather, %.1f "
                   "MB settled (%.2f KB a file); re-gather: peak %.1f MB, %.1f MB settled\n",
                   items, before.peak, before.settled, perFile(before.settled), before.regatherPeak,
                   before.regatherSettled);
    }
    const double ratio = Median(peakRatios);
    state.counters["settled_kb_per_file"] = Median(settledKb);
    state.counters["peak_over_settled"] = ratio;
    std::fprintf(stderr,
                 "%d one-item files: %.2f KB a file settled after the first report; peak over "
                 "settled %.2f (goal at most 1.5: %s)",
                 items, Median(settledKb), ratio, ratio <= 1.5 ? "met" : "missed");
    if (!regatherRatios.empty()) {
      const double again = Median(regatherRatios);
      state.counters["regather_peak_over_settled"] = again;
      std::fprintf(stderr, "; a re-gather of every file peaks at %.2f (goal at most 1.5: %s)",
                   again, again <= 1.5 ? "met" : "missed");
    }
    std::fprintf(stderr, "\n");
    if (!settledRatios.empty()) {
      const double grown = Median(settledRatios);
      state.counters["before_settled_kb_per_file"] = Median(beforeKb);
      state.counters["before_peak_over_settled"] = Median(beforePeakRatios);
      state.counters["settled_over_before"] = grown;
      std::fprintf(stderr,
                   "%d one-item files, the earlier build: %.2f KB a file settled, peak over "
                   "settled %.2f",
                   items, Median(beforeKb), Median(beforePeakRatios));
      if (!beforeRegatherRatios.empty())
        std::fprintf(stderr, ", re-gather %.2f", Median(beforeRegatherRatios));
      std::fprintf(stderr,
                   "; settled size this build over the earlier, median of %zu pairs: %.3f (goal "
                   "at most 1.00: %s)\n",
                   settledRatios.size(), grown, grown <= 1.0 ? "met" : "missed");
    }
  }
}
BENCHMARK(BM_GatherPeakOverSettled)
    ->Arg(10000)
    ->Arg(50000)
    ->Arg(100000)
    ->Arg(170000)
    ->Arg(200000)
    ->Arg(500000)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

void BM_FirstReportAfterGather(benchmark::State& state) {
  const int items = static_cast<int>(state.range(0));
  const std::string synchronized = "Successful Synchronization with site";
  for (auto _ : state) {
    state.PauseTiming();
    ReadyFolder f(items, true, "separate");
    state.ResumeTiming();
    const pid_t pid = f.Start();
    const bool gathered = f.WaitFor(synchronized, 1, std::chrono::seconds(900));
    const auto end = std::chrono::steady_clock::now();
    const int before = f.Count("Full Report posted successfully");
    const bool posted = gathered && f.WaitFor("Full Report posted successfully", before + 1,
                                              std::chrono::seconds(900));
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - end).count();
    ReadyFolder::Stop(pid);
    if (!posted) {
      state.SkipWithError(gathered ? "no full report within 900 s of the gather"
                                   : "the agent never gathered the site");
      return;
    }
    state.counters["report_after_gather_s"] = seconds;
    std::fprintf(stderr,
                 "%d items each in its own file: first full report %.2f s after the "
                 "gather\n",
                 items, seconds);
  }
}
BENCHMARK(BM_FirstReportAfterGather)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(50000)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace
