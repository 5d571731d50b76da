// Idle agent: CPU per hour and resident memory after one hour. ORVClient over a data folder
// that has registered, gathered the example site and reported, with the test relay on
// loopback, left alone for ORV_IDLE_AGENT_SECONDS of wall time (3600 unless set; a shorter
// run's figures are scaled to the hour):
//
//   cpu_ms_per_hour      user plus system time of the process (/proc/PID/stat) over the
//                        span, scaled to one hour
//   cpu_ms_per_minute    the same per minute, beside the footprint benchmark's figure
//   rss_mb_start/_end    VmRSS when the span starts (after start-up has settled) and ends
//   pss_mb_end           Pss (/proc/PID/smaps_rollup) when the span ends
//   span_s               the span measured
//
// The relay is kept up for the span and ten minutes more.
//
// BM_IdleAgentOverManyProcesses: ORVClient with 1,000 items more, settled, its share of one
// core (user plus system time from /proc/PID/stat over a span) on the machine as it is and
// with 3,000 more sleeping processes that this benchmark starts (children blocked on a pipe),
// the two kinds of span in turns (ABBA), ORV_IDLE_SPAN_SECONDS each (60 unless set),
// ORV_IDLE_ROUNDS pairs (3 unless set). After the sleepers start or end, the agent gets
// ORV_IDLE_SETTLE_SECONDS (10) before the next span, so that the one pass that meets them
// first (or misses them) is not counted.
//
//   pace_pct             the idle pace the agent's day banner states (10 ms of work for
//                        every 480 ms of sleep by default: 2.04)
//   machine_core_pct     the share on the machine as it is (goal: at most pace_pct + 0.1)
//   sleepers_core_pct    the share with the 3,000 sleepers
//   ratio                sleepers_core_pct / machine_core_pct (goal: at most 1.2)
//   machine_processes    processes on the machine during the plain spans (mean)
//   sleepers_processes   the same during the spans with the sleepers
//   refresh_us_machine   processor time of one refresh of the process table, as the agent
//   refresh_us_sleepers  makes it, in this process (four a second in each span), and of the
//   scan_us_machine      bare listing of /proc beside it, a refresh's least part, in the two
//   scan_us_sleepers     kinds of span
//
// The row prints both goals and whether they were met. The goal's machine has about 300
// processes; the count is printed beside the figures, as a busier machine costs more. The
// agent's CPU budget by default gives it 10 ms of work for every 480 ms of sleep, 2.04% of
// a core, and with 1,000 items the background evaluation has work for all of it: the share
// stays near that whatever a refresh costs, and a cheaper refresh leaves more of the budget
// to the evaluation. The refresh's own figures show what it costs.
//
// BM_IdleAgentPace: ORVClient with 1,000 items more, settled, at the default idle pace (the
// CPU budget's 10 ms of work for every 480 ms of sleep, 10 / 490 = 2.04% of a core), over two
// spans of ORV_IDLE_SPAN_SECONDS each (60 unless set). The first runs the agent as it runs by
// default, its diagnostic log off:
//
//   core_pct             its share of one core over the span (/proc/PID/stat)
//   pace_pct             the configured pace
//   evaluation_pct       the share of its processor samples over the same span (`perf record`,
//                        cpu-clock, call graphs) that lie under the background evaluation
//                        (AdvicePool::DoBackgroundAdviceEvaluation); -1 without perf
//   pass_ms              the time of one full evaluation pass over its content at that pace:
//                        the agent's own average of its last ten evaluation cycles ("average
//                        duration", to the microsecond: a pass over unchanged content takes
//                        less than a millisecond), asked after the span in a real-time query
//                        evaluated in its context; -1 unanswered
//
// The second starts the agent again with the diagnostic log on at detail 1000, which writes
// a line for each entry of the report step, and counts:
//
//   report_steps_per_min how often the report step was entered over the span, per minute: the
//                        diagnostic log's "Entering Reporting Logic."
//   reports_built_per_min how often a whole report was built over the span, per minute: the
//                        log's "Not sending report because nothing changed on client." and the
//                        client log's posts
//   report_interval_s    the minimum report interval the agent keeps to (its default, 60)
//   logged_core_pct      its share of one core over that span, for comparison
//
// Goal: core_pct at most pace_pct + 0.1 and evaluation_pct at least 60, printed with whether
// it was met: whatever else the agent does at idle comes out of the budget of the evaluation.
// With nothing pending or forced (nothing changes here), the report step is entered, and a
// report built, at most once per minimum report interval: at most 60 / report_interval_s per
// minute, and one more for the span's ends.

#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/orvclient_world.h"
#include "inspectors/system/process_table.h"

namespace {

using orvbench::ReadyFolder;

long Setting(const char* name, long fallback) {
  const char* text = std::getenv(name);
  const long value = text != nullptr ? std::strtol(text, nullptr, 10) : 0;
  return value > 0 ? value : fallback;
}

long IdleSeconds() {
  return Setting("ORV_IDLE_AGENT_SECONDS", 3600);
}

// The processes on the machine: the numbered folders of /proc.
int ProcessCount() {
  DIR* dir = opendir("/proc");
  if (dir == nullptr)
    return -1;
  int n = 0;
  while (dirent* entry = readdir(dir))
    n += entry->d_name[0] >= '1' && entry->d_name[0] <= '9';
  closedir(dir);
  return n;
}

// Processes that sleep until this object goes: children forked here, each blocked reading a
// pipe whose writing end only this object holds; they end at its end of file.
class Sleepers {
 public:
  explicit Sleepers(int count) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
      return;
    for (int i = 0; i < count; ++i) {
      const pid_t pid = fork();
      if (pid == 0) {
        close(ends[1]);
        char byte;
        while (read(ends[0], &byte, 1) < 0) {
        }
        _exit(0);
      }
      if (pid < 0)
        break;
      children.push_back(pid);
    }
    close(ends[0]);
    writer = ends[1];
  }
  Sleepers(const Sleepers&) = delete;
  Sleepers& operator=(const Sleepers&) = delete;
  ~Sleepers() {
    if (writer >= 0)
      close(writer);
    for (pid_t pid : children)
      waitpid(pid, nullptr, 0);
  }
  size_t Count() const { return children.size(); }

 private:
  std::vector<pid_t> children;
  int writer = -1;
};

void BM_IdleAgentCpuPerHour(benchmark::State& state) {
  const long seconds = IdleSeconds();
  setenv("ORV_WORLD_RELAY_LIFETIME", std::to_string(seconds + 900).c_str(), 1);
  ReadyFolder f;
  for (auto _ : state) {
    const pid_t pid = f.StartSettled();
    if (pid < 0) {
      state.SkipWithError("the agent never entered its service loop");
      return;
    }
    const double rssStart = orvbench::ProcessStatusMb(pid, "VmRSS");
    const double cpuBefore = orvbench::ProcessCpuMs(pid);
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));  // the span measured
    const double cpuAfter = orvbench::ProcessCpuMs(pid);
    const double rssEnd = orvbench::ProcessStatusMb(pid, "VmRSS");
    const double pssEnd = orvbench::ProcessPssMb(pid);
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ReadyFolder::Stop(pid);
    if (cpuBefore < 0 || cpuAfter < 0 || rssEnd < 0) {
      state.SkipWithError("the agent ended during the span");
      return;
    }
    state.counters["cpu_ms_per_hour"] = (cpuAfter - cpuBefore) / wall * 3600.0;
    state.counters["cpu_ms_per_minute"] = (cpuAfter - cpuBefore) / wall * 60.0;
    state.counters["rss_mb_start"] = rssStart;
    state.counters["rss_mb_end"] = rssEnd;
    state.counters["pss_mb_end"] = pssEnd;
    state.counters["span_s"] = wall;
  }
}
BENCHMARK(BM_IdleAgentCpuPerHour)->Iterations(1)->Unit(benchmark::kSecond);

// This thread's processor time in microseconds.
double ThreadCpuUs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
}

// What one kind of span gathered.
struct Figures {
  double cpuMs = 0, wall = 0, processes = 0;
  double refreshUs = 0, scanUs = 0;
  int refreshes = 0;
};

// A refresh of this process's own table and a bare listing of /proc, in turns, timed.
void RefreshAndScan(Figures& f, int turn) {
  for (int k = 0; k < 2; ++k) {
    const double start = ThreadCpuUs();
    if ((k + turn) % 2 == 0) {
      orv::system::ProcessTable::TheProcessTable().BeginLoop();
      f.refreshUs += ThreadCpuUs() - start;
    } else {
      ProcessCount();
      f.scanUs += ThreadCpuUs() - start;
    }
  }
  ++f.refreshes;
}

// One span: the agent's CPU ms and the wall seconds, the mean process count, and four
// refreshes and scans a second.
bool Span(pid_t pid, long seconds, Figures& f) {
  orv::system::ProcessTable::TheProcessTable().BeginLoop();  // meets what is new
  const double before = orvbench::ProcessCpuMs(pid);
  const auto start = std::chrono::steady_clock::now();
  double processes = 0;
  int samples = 0;
  for (long s = 0; s < seconds; ++s) {
    for (int quarter = 0; quarter < 4; ++quarter) {
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
      RefreshAndScan(f, quarter);
    }
    processes += ProcessCount();
    ++samples;
  }
  const double after = orvbench::ProcessCpuMs(pid);
  f.wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  f.cpuMs += after - before;
  f.processes += samples > 0 ? processes / samples : 0;
  return before >= 0 && after >= 0;
}

void BM_IdleAgentOverManyProcesses(benchmark::State& state) {
  const long span = Setting("ORV_IDLE_SPAN_SECONDS", 60);
  const long rounds = Setting("ORV_IDLE_ROUNDS", 3);
  const auto settle = std::chrono::seconds(Setting("ORV_IDLE_SETTLE_SECONDS", 10));
  constexpr int kSleepers = 3000;
  setenv("ORV_WORLD_RELAY_LIFETIME",
         std::to_string(2 * rounds * (span + settle.count()) + 900).c_str(), 1);
  ReadyFolder f(1000);
  for (auto _ : state) {
    const pid_t pid = f.StartSettled();
    if (pid < 0) {
      state.SkipWithError("the agent never entered its service loop");
      return;
    }
    Figures plain, many;
    bool alive = true;
    for (long round = 0; round < rounds && alive; ++round) {
      for (int turn = 0; turn < 2 && alive; ++turn) {
        if ((turn == 0) == (round % 2 == 0)) {
          alive = Span(pid, span, plain);
          continue;
        }
        Sleepers sleepers(kSleepers);
        if (sleepers.Count() != size_t(kSleepers)) {
          ReadyFolder::Stop(pid);
          state.SkipWithError("the sleeping processes could not all be started");
          return;
        }
        std::this_thread::sleep_for(settle);
        alive = Span(pid, span, many);
        // the sleepers end here; the next span waits until the agent has missed them
      }
      std::this_thread::sleep_for(settle);
    }
    ReadyFolder::Stop(pid);
    if (!alive || plain.wall <= 0 || many.wall <= 0) {
      state.SkipWithError("the agent ended during a span");
      return;
    }
    const double plainPct = plain.cpuMs / plain.wall / 10.0;  // ms per s to percent of a core
    const double manyPct = many.cpuMs / many.wall / 10.0;
    const double ratio = plainPct > 0 ? manyPct / plainPct : 0;
    const double pacePct = f.IdlePacePct();
    if (pacePct < 0) {
      state.SkipWithError("the agent's log states no idle pace");
      return;
    }
    const bool plainMet = plainPct <= pacePct + 0.1;
    const double plainCount = plain.processes / double(rounds);
    const double manyCount = many.processes / double(rounds);
    state.counters["pace_pct"] = pacePct;
    state.counters["machine_core_pct"] = plainPct;
    state.counters["sleepers_core_pct"] = manyPct;
    state.counters["ratio"] = ratio;
    state.counters["machine_processes"] = plainCount;
    state.counters["sleepers_processes"] = manyCount;
    state.counters["refresh_us_machine"] = plain.refreshUs / plain.refreshes;
    state.counters["refresh_us_sleepers"] = many.refreshUs / many.refreshes;
    state.counters["scan_us_machine"] = plain.scanUs / plain.refreshes;
    state.counters["scan_us_sleepers"] = many.scanUs / many.refreshes;
    std::fprintf(stderr,
                 "idle agent, 1,000 items: %.3f%% of a core with %.0f processes (goal at most "
                 "the idle pace %.2f%% + 0.1: %s); %.3f%% with %.0f (ratio %.2f, goal at most "
                 "1.2: %s)\n",
                 plainPct, plainCount, pacePct, plainMet ? "met" : "not met", manyPct, manyCount,
                 ratio, ratio <= 1.2 ? "met" : "not met");
    std::fprintf(stderr,
                 "a refresh of the process table: %.0f us with %.0f processes, %.0f us with "
                 "%.0f (the bare listing of /proc: %.0f us and %.0f us)\n",
                 plain.refreshUs / plain.refreshes, plainCount, many.refreshUs / many.refreshes,
                 manyCount, plain.scanUs / plain.refreshes, many.scanUs / many.refreshes);
  }
}
BENCHMARK(BM_IdleAgentOverManyProcesses)->Iterations(1)->Unit(benchmark::kSecond);

// The share of the samples of a `perf record --call-graph` file whose stack holds the function
// named, in percent; -1 when there are none.
double SharePctUnder(const std::string& data, const std::string& function) {
  FILE* in = popen(("perf script -i '" + data + "' -F tid,ip,sym 2>/dev/null").c_str(), "r");
  if (in == nullptr)
    return -1;
  long samples = 0, under = 0;
  bool inSample = false, found = false;
  char line[8192];
  while (std::fgets(line, sizeof line, in) != nullptr) {
    const bool blank = line[0] == '\n';
    if (blank) {
      if (inSample) {
        ++samples;
        under += found;
      }
      inSample = found = false;
      continue;
    }
    inSample = true;
    found = found || std::strstr(line, function.c_str()) != nullptr;
  }
  if (inSample) {
    ++samples;
    under += found;
  }
  pclose(in);
  return samples > 0 ? 100.0 * double(under) / double(samples) : -1;
}

// The agent's own average evaluation cycle in ms, asked in a query; -1 when unanswered.
double AveragePassMs(const ReadyFolder& f) {
  // The duration, not the whole milliseconds "average" gives: a pass over unchanged content
  // takes less than one. An interval reads "[D day[s], ]HH:MM:SS.ffffff".
  const std::string answer = f.Ask(7201, {"average duration of evaluationcycle of client"});
  const std::size_t at = answer.find("ANSWER ");
  if (at == std::string::npos)
    return -1;
  const std::size_t value = answer.find(' ', at + 7);
  if (value == std::string::npos)
    return -1;
  const char* text = answer.c_str() + value + 1;
  double days = 0;
  if (const char* comma = std::strchr(text, ','); comma != nullptr) {
    days = std::strtod(text, nullptr);
    text = comma + 1;
  }
  int hours = 0, minutes = 0;
  double seconds = 0;
  if (std::sscanf(text, " %d:%d:%lf", &hours, &minutes, &seconds) != 3)
    return -1;
  return 1000 * (((days * 24 + hours) * 60 + minutes) * 60 + seconds);
}

void BM_IdleAgentPace(benchmark::State& state) {
  const long span = Setting("ORV_IDLE_SPAN_SECONDS", 60);
  constexpr double kWorkMs = 10, kSleepMs = 480;  // the idle pace the world leaves as it is
  const double pacePct = 100.0 * kWorkMs / (kWorkMs + kSleepMs);
  setenv("ORV_WORLD_RELAY_LIFETIME", std::to_string(2 * span + 900).c_str(), 1);
  constexpr double kReportIntervalS = 60;  // "_ORVClient_Report_MinimumInterval"'s default
  ReadyFolder f(1000);
  const std::string diagnostic = f.DataFile("diagnostic.log");
  auto diagnosticCount = [&](const std::string& text) {
    std::ifstream in(diagnostic);
    std::stringstream all;
    all << in.rdbuf();
    return ReadyFolder::Occurrences(all.str(), text);
  };
  const std::string entering = "Entering Reporting Logic.";
  const std::string nothing = "Not sending report because nothing changed on client.";
  const std::string posted = "Report posted successfully";
  bool logOn = false;
  for (auto _ : state) {
    // The agent as it runs by default: its share of a core and where its samples lie.
    pid_t pid = f.StartSettled();
    if (pid < 0) {
      state.SkipWithError("the agent never entered its service loop");
      return;
    }
    const char* tmp = std::getenv("TMPDIR");
    const std::string data = std::string(tmp != nullptr ? tmp : "/tmp") + "/orv-idle-pace-" +
                             std::to_string(getpid()) + ".perf";
    const double before = orvbench::ProcessCpuMs(pid);
    const auto start = std::chrono::steady_clock::now();
    const std::string record = "perf record -q -e cpu-clock -F 999 --call-graph dwarf,16384 -p " +
                               std::to_string(pid) + " -o '" + data + "' -- sleep " +
                               std::to_string(span) + " >/dev/null 2>&1";
    const bool sampled = std::system(record.c_str()) == 0;
    if (!sampled) {  // no perf, or not allowed to watch: the span all the same
      const auto end = start + std::chrono::seconds(span);
      std::this_thread::sleep_until(end);
    }
    const double after = orvbench::ProcessCpuMs(pid);
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double passMs = AveragePassMs(f);
    ReadyFolder::Stop(pid);
    const double evaluationPct =
        sampled ? SharePctUnder(data, "AdvicePool::DoBackgroundAdviceEvaluation") : -1;
    std::remove(data.c_str());
    if (before < 0 || after < 0) {
      state.SkipWithError("the agent ended during the span");
      return;
    }

    // The same agent with the diagnostic log at detail 1000, which writes a line at each entry
    // of the report step: the lines counted over a span as long.
    if (!logOn) {
      f.AddSetting("_ORVClient_EMsg_Detail", "1000");
      f.AddSetting("_ORVClient_EMsg_File", diagnostic);
      logOn = true;
    }
    pid = f.StartSettled();
    if (pid < 0) {
      state.SkipWithError("the agent never entered its service loop with its diagnostic log on");
      return;
    }
    const int enteredBefore = diagnosticCount(entering);
    const int builtBefore = diagnosticCount(nothing) + f.Count(posted);
    const double loggedBefore = orvbench::ProcessCpuMs(pid);
    const auto countStart = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(span));  // the span counted
    const double loggedAfter = orvbench::ProcessCpuMs(pid);
    const double countWall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - countStart).count();
    const int entered = diagnosticCount(entering) - enteredBefore;
    const int built = diagnosticCount(nothing) + f.Count(posted) - builtBefore;
    ReadyFolder::Stop(pid);
    if (loggedBefore < 0 || loggedAfter < 0) {
      state.SkipWithError("the agent ended during the span with its diagnostic log on");
      return;
    }

    const double corePct = (after - before) / wall / 10.0;  // ms per s to percent of a core
    const double loggedCorePct = (loggedAfter - loggedBefore) / countWall / 10.0;
    state.counters["core_pct"] = corePct;
    state.counters["pace_pct"] = pacePct;
    state.counters["evaluation_pct"] = evaluationPct;
    state.counters["pass_ms"] = passMs;
    const double minutes = countWall / 60.0;
    const double enteredPerMinute = entered / minutes;
    const double builtPerMinute = built / minutes;
    state.counters["report_steps_per_min"] = enteredPerMinute;
    state.counters["reports_built_per_min"] = builtPerMinute;
    state.counters["report_interval_s"] = kReportIntervalS;
    state.counters["logged_core_pct"] = loggedCorePct;
    const bool met = corePct <= pacePct + 0.1 && evaluationPct >= 60;
    // Once per interval, and one more where the span cuts an interval.
    const double mostSteps = countWall / kReportIntervalS + 1;
    const bool reportsMet = entered <= mostSteps && built <= mostSteps;
    std::fprintf(stderr,
                 "idle agent, 1,000 items, its diagnostic log off: %.3f%% of a core at a pace of "
                 "%.2f%%, %.1f%% of it in evaluation (%s); one full evaluation pass at that "
                 "pace: %.3f ms; goal: at most %.2f%% and at least 60%% in evaluation: %s\n",
                 corePct, pacePct, evaluationPct,
                 evaluationPct < 0 ? "not measured: perf missing" : "perf samples", passMs,
                 pacePct + 0.1, met ? "met" : "missed");
    std::fprintf(stderr,
                 "the report step over a %.0f s span with the diagnostic log at detail 1000 "
                 "(%.3f%% of a core): entered %d times (%.2f a minute), a report built %d times "
                 "(%.2f a minute); goal with nothing pending or forced: at most once per minimum "
                 "report interval (%.0f s), %.0f in the span: %s\n",
                 countWall, loggedCorePct, entered, enteredPerMinute, built, builtPerMinute,
                 kReportIntervalS, std::floor(mostSteps), reportsMet ? "met" : "missed");
  }
}
BENCHMARK(BM_IdleAgentPace)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
