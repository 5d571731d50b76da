// ORVClient as a whole process over a fresh data folder on the build's own disk (TMPDIR, as
// the bench target sets it), with the test relay on loopback:
//
//   BM_AgentFirstPassOnDisk/N/W  a site of N one-item files (10,000 to 500,000; every second
//                         item not relevant) registered, gathered, evaluated and reported from
//                         a fresh data folder. The pass: the agent's processor time from the
//                         site's synchronization (the gather's end, as the client log says it)
//                         to its first full report, less the same over the example site alone
//                         (a run without the files in the same loop), per item, against the
//                         same over a site of 1,000 such files (goal: N's over 1,000's <= 1.3,
//                         the median of the per-round ratios, the sizes in turns). What the
//                         start, the registration and the gather cost lies outside it, so the
//                         figures at 1,000 and at N compare what grows with the files. Beside
//                         it, without a goal: the gather (the site's archive downloaded to the
//                         synchronization, where the files are made and merged), per item and
//                         its ratio, and the registration's end to the report, each less the
//                         same over the example site. Then the stop after SIGTERM at N files, wall
//                         time (goal: <= 10 s). W 1: a competing writer on the same disk all along
//                         (`dd` of 1 GiB with oflag=direct in a loop, ended and its file
//                         removed after the row); W 0: none. At 500,000 (one run, the agent's
//                         diagnostic log on, as in the runs of 0 and 1,000 files beside it, load
//                         45 to 53 on 15 processors): the pass 49.3 s of processor time in 99 s,
//                         98.6 us an item against 46.7 to 70 at 1,000 (five runs, each less a
//                         run of the example site alone; median 60), ratios 1.41 to 2.11, median
//                         1.64 (goal missed); the gather 21.5 min; the stop after the first
//                         report 10.1 s (1,000: 3.0 s). Once the site's save, its flush and a
//                         file's leaving of the index cost what changed (one round beside the
//                         whole test command, load 51 to 67): the pass 66 us an item against 33
//                         at 1,000, ratio 2.00 (goal missed); the stop 18.3 s (goal missed).
//                         One round each, load 2 to 13, the first two beside another run of this
//                         row: 73 us an item against 36 at 1,000 (ratio 2.02) while every notation
//                         store past a fixed 16 MiB made a file of its own (339,000 of them,
//                         made, read and written back through a folder of 839,000 entries);
//                         63 against 30 (2.10) with two records a store in memory; 46
//                         against 31 (1.48, stop 8.0 s) once the side-lined files' ranges
//                         no longer moved at each. At 200,000 before both (load 2 to 7): 42
//                         against 35 (1.18); after both (load 9 to 13): 42 against 39 (1.09). What
//                         grew at 500,000 was the kernel's reading back the files the gather wrote
//                         when the page cache let them go under other work's memory: three rounds
//                         on a quiet machine (load under 2), 37 us an item against 34 (ratios
//                         1.09, 1.30, 1.08; median 1.09, goal met), the stop 7.3 to 7.5 s; once
//                         the stop no longer sleeps to the next whole second for each worker it
//                         ends, one round beside 45 busy loops (load 48): 41 against 42 (0.98),
//                         the stop 6.6 s; three more beside them, another clone's tests and a
//                         second 500,000-file agent (load 48 to 56): ratios 1.34, 1.03, 1.02,
//                         the stop 6.7, 13.7 and 7.1 s (the third profiled: 4.2 s of processor
//                         time, a quarter freeing memory, a sixth the site database's save);
//                         the same build, three rounds beside 30 to 45 busy loops and a second
//                         500,000-file agent's gather (load 30 to 48): ratios 0.95, 1.11 and
//                         1.24, the stop 5.2 s, then 6.7 s at most (median 6.1) of two
//
// Processor time is the process's CPU clock (every thread, nanoseconds), read as soon as the
// client log shows each point: the log is followed from where it was last read, a few
// milliseconds apart.
//
// ORV_FIRST_PASS_ROUNDS (default 3) rounds; ORV_AGENT_BEFORE, when it names another ORVClient
// (an earlier build), runs it too in each round on the same fresh folder, in turns with this
// build's, and prints its figures and the per-round ratios of this build's over it. Every row
// prints its figures with its goals and "met" or "missed". ORV_FIRST_PASS_SETTINGS adds client
// settings to every world (NAME=VALUE words, e.g. the diagnostic log's); the command that
// ORV_FIRST_PASS_BEFORE_STOP names runs with the agent's process id before each SIGTERM of the
// large world's agent (to start a profiler or take stacks; the stop is timed after it returns).

#include <benchmark/benchmark.h>
#include <signal.h>
#include <time.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench/orvclient_world.h"

namespace {

namespace fs = std::filesystem;
using orvbench::ReadyFolder;
using Clock = std::chrono::steady_clock;

constexpr int kThousand = 1000;
constexpr double kPerItemGoal = 1.3;
constexpr double kStopGoalSeconds = 10;

// This build's agent.
const std::string& ThisBuild() {
  static const std::string path = ORVCLIENT_PATH;
  return path;
}

double Median(std::vector<double> v) {
  if (v.empty())
    return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// The client log of a running agent, read from where the last read ended: a pass over 50,000
// files logs megabytes, and reading all of it at every poll would delay each point.
class LogFollower {
 public:
  explicit LogFollower(std::string folder) : folder_(std::move(folder)) {}
  void Read() {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder_, ec)) {
      if (entry.path().extension() != ".log")
        continue;
      struct stat status {};
      if (::stat(entry.path().c_str(), &status) != 0)
        continue;
      Followed& log = logs_[entry.path().string()];
      if (log.inode != 0 && log.inode != status.st_ino) {
        // A log grown too large is renamed .bkg and a new one begun under its name: the
        // rest of the old one first.
        fs::path renamed = entry.path();
        renamed.replace_extension(".bkg");
        struct stat old {};
        if (::stat(renamed.c_str(), &old) == 0 && old.st_ino == log.inode)
          ReadFrom(renamed, log.offset);
        log = Followed{};
      }
      log.inode = status.st_ino;
      if (static_cast<std::size_t>(status.st_size) > log.offset)
        ReadFrom(entry.path(), log.offset);
    }
  }
  bool Has(const std::string& text) { return Position(text, 0) != std::string::npos; }
  // Whether `text` shows after the first `mark`.
  bool HasAfter(const std::string& text, const std::string& mark) {
    const std::size_t at = Position(mark, 0);
    return at != std::string::npos && Position(text, at) != std::string::npos;
  }

 private:
  // Where `text` first shows at or after `from`; each text is looked for only in what came
  // since it was last looked for.
  std::size_t Position(const std::string& text, std::size_t from) {
    Search& search = searches_[text];
    if (search.found != std::string::npos)
      return search.found;
    const std::size_t start =
        std::max(from, search.upTo > text.size() ? search.upTo - text.size() : 0);
    search.found = text_.find(text, start);
    search.upTo = text_.size();
    return search.found;
  }
  struct Search {
    std::size_t upTo = 0;
    std::size_t found = std::string::npos;
  };
  std::string folder_;
  struct Followed {
    ino_t inode = 0;
    std::size_t offset = 0;
  };
  void ReadFrom(const fs::path& path, std::size_t& offset) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    std::string more((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    offset += more.size();
    text_ += more;
  }
  std::map<std::string, Followed> logs_;
  std::map<std::string, Search> searches_;
  std::string text_;
};

// A served world of `items` one-item files whose system root is kept as it was before any
// start, so that each run begins from a fresh data folder.
class FreshWorld {
 public:
  explicit FreshWorld(int items) : items_(items), folder_(items, true, Words()) {
    root_ = RootOf(folder_.DataFile(""));
    fresh_ = root_ + ".fresh";
    Run("rm -rf '" + fresh_ + "' && cp -a '" + root_ + "' '" + fresh_ + "'");
  }
  ~FreshWorld() { Run("rm -rf '" + fresh_ + "'"); }
  FreshWorld(const FreshWorld&) = delete;
  FreshWorld& operator=(const FreshWorld&) = delete;

  struct Figures {
    bool ok = false;
    double passMs = 0;    // the site's synchronization to the first full report
    double gatherMs = 0;  // the site's archive downloaded to its synchronization
    double cpuMs = 0;     // the registration's end to the first full report
    double stopS = 0;     // SIGTERM to the end
  };

  // One run of `program` from a fresh data folder.
  Figures RunOnce(const std::string& program) {
    Figures f;
    Run("rm -rf '" + root_ + "' && cp -a '" + fresh_ + "' '" + root_ + "'");
    pid_t pid = -1;
    try {
      pid = folder_.Start(program);
    } catch (const std::exception&) {
      return f;
    }
    clockid_t clock = 0;
    if (clock_getcpuclockid(pid, &clock) != 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      return f;
    }
    auto cpuMs = [clock] {
      timespec t{};
      clock_gettime(clock, &t);
      return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
    };
    LogFollower log(folder_.DataFile("__ORVData/__Global/Logs"));
    // Ten minutes, and more for a site whose gather alone takes longer (500,000 files).
    const auto deadline = Clock::now() + std::chrono::seconds(std::max(600, items_ / 100));
    // Counted from the registration's end: the start and the registration (a key made) cost
    // the same whatever the site holds.
    double registered = -1, downloaded = -1, synchronized = -1, reported = -1;
    while (Clock::now() < deadline) {
      log.Read();
      if (registered < 0 && log.Has("Registered with url"))
        registered = cpuMs();
      if (downloaded < 0 && log.Has("as '__TempUpdateFilename'"))
        downloaded = cpuMs();
      if (synchronized < 0 && log.Has("Successful Synchronization with site 'Example Action Site'"))
        synchronized = cpuMs();
      if (synchronized >= 0 &&
          log.HasAfter("Full Report posted successfully", "Successful Synchronization with site")) {
        reported = cpuMs();
        break;
      }
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) {
        std::fprintf(stderr, "the agent ended (status %d) before its first full report\n", status);
        return f;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (reported < 0) {
      const std::string text = folder_.LogText();
      std::fprintf(stderr, "no full report within %d s; the client log ends:\n%s\n",
                   std::max(600, items_ / 100),
                   text.substr(text.size() > 3000 ? text.size() - 3000 : 0).c_str());
    }
    // A look at the stop from outside (a profiler, stacks): the command, given the agent's
    // process id, starts what it needs and returns; the signal follows.
    if (const char* hook = std::getenv("ORV_FIRST_PASS_BEFORE_STOP");
        hook != nullptr && *hook != '\0' && items_ > kThousand)
      Run(std::string(hook) + " " + std::to_string(pid));
    const auto stopAt = Clock::now();
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    f.stopS = std::chrono::duration<double>(Clock::now() - stopAt).count();
    f.passMs = reported - synchronized;
    f.gatherMs = synchronized - downloaded;
    f.cpuMs = reported - registered;
    f.ok = reported >= 0 && registered >= 0 && downloaded >= 0;
    return f;
  }
  int Items() const { return items_; }

 private:
  static std::string RootOf(const std::string& dataFile) {
    // DataFile("") is <root>/var/opt/ORVClient/
    fs::path p(dataFile);
    while (!p.empty() && p.filename() != "var")
      p = p.parent_path();
    return p.parent_path().string();
  }
  static void Run(const std::string& command) {
    if (std::system(command.c_str()) != 0)
      std::fprintf(stderr, "failed: %s\n", command.c_str());
  }
  // One-item files; ORV_FIRST_PASS_SETTINGS adds client settings (NAME=VALUE words), e.g.
  // the diagnostic log's, to look at a run.
  static std::string Words() {
    const char* more = std::getenv("ORV_FIRST_PASS_SETTINGS");
    return std::string("separate") + (more != nullptr && *more != '\0' ? " " : "") +
           (more != nullptr ? more : "");
  }
  int items_;
  ReadyFolder folder_;
  std::string root_;
  std::string fresh_;
};

// A writer of its own on the disk of TMPDIR for as long as it lives: `dd` of 1 GiB with direct
// I/O, again and again; it ends with this object and its file goes.
class CompetingWriter {
 public:
  CompetingWriter() {
    const char* base = std::getenv("TMPDIR");
    file_ = (fs::path(base != nullptr ? base : "/tmp") /
             ("orvclient-bench-writer-" + std::to_string(getpid())))
                .string();
    const std::string loop = "while :; do dd if=/dev/zero of='" + file_ +
                             "' bs=1M count=1024 oflag=direct status=none || exit 1; done";
    const char* argv[] = {"/bin/sh", "-c", loop.c_str(), nullptr};
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    if (posix_spawn(&pid_, "/bin/sh", nullptr, &attr, const_cast<char**>(argv), environ) != 0)
      pid_ = -1;
    posix_spawnattr_destroy(&attr);
  }
  ~CompetingWriter() {
    if (pid_ > 0) {
      kill(-pid_, SIGKILL);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
    std::error_code ec;
    fs::remove(file_, ec);
  }
  CompetingWriter(const CompetingWriter&) = delete;
  CompetingWriter& operator=(const CompetingWriter&) = delete;
  bool Running() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
  std::string file_;
};

struct Series {
  std::vector<double> small, large, stop;  // the pass per item at 1,000 and N (µs), stop at N (s)
  std::vector<double> ratio;               // large over small, per round
  std::vector<double> wholeSmall, wholeLarge;  // from the registration, per item (µs)
  std::vector<double> gatherSmall, gatherLarge, gatherRatio;  // the gather, per item (µs)
};

void Add(Series& s, const FreshWorld::Figures& none, const FreshWorld::Figures& small,
         const FreshWorld::Figures& large, int items) {
  const double perSmall = (small.passMs - none.passMs) * 1000.0 / kThousand;
  const double perLarge = (large.passMs - none.passMs) * 1000.0 / items;
  s.small.push_back(perSmall);
  s.large.push_back(perLarge);
  s.stop.push_back(large.stopS);
  s.ratio.push_back(perLarge / perSmall);
  s.wholeSmall.push_back((small.cpuMs - none.cpuMs) * 1000.0 / kThousand);
  s.wholeLarge.push_back((large.cpuMs - none.cpuMs) * 1000.0 / items);
  s.gatherSmall.push_back((small.gatherMs - none.gatherMs) * 1000.0 / kThousand);
  s.gatherLarge.push_back((large.gatherMs - none.gatherMs) * 1000.0 / items);
  s.gatherRatio.push_back(s.gatherLarge.back() / s.gatherSmall.back());
}

void Print(const char* who, int items, bool writer, const Series& s) {
  const double ratio = Median(s.ratio);
  const double stop = *std::max_element(s.stop.begin(), s.stop.end());
  std::string ratios;
  for (double r : s.ratio)
    ratios += (ratios.empty() ? "" : " ") + std::to_string(r).substr(0, 4);
  std::printf(
      "BM_AgentFirstPassOnDisk/%d/%d %s: the pass %.0f us an item at %d files, %.0f at 1,000, "
      "ratio %.2f (rounds: %s; goal: at most %.1f, %s); the stop at %d files %.1f s at most, "
      "median %.1f (goal: at most %.0f s, %s); the gather (the archive downloaded to the "
      "synchronization) %.0f us an item at %d files, %.0f at 1,000, ratio %.2f; from the "
      "registration %.0f us an item at %d files, %.0f at 1,000; %zu rounds%s\n",
      items, writer ? 1 : 0, who, Median(s.large), items, Median(s.small), ratio, ratios.c_str(),
      kPerItemGoal, ratio <= kPerItemGoal ? "met" : "missed", items, stop, Median(s.stop),
      kStopGoalSeconds, stop <= kStopGoalSeconds ? "met" : "missed", Median(s.gatherLarge), items,
      Median(s.gatherSmall), Median(s.gatherRatio), Median(s.wholeLarge), items,
      Median(s.wholeSmall), s.ratio.size(), writer ? ", beside a competing writer" : "");
}

void BM_AgentFirstPassOnDisk(benchmark::State& state) {
  const int items = static_cast<int>(state.range(0));
  const bool writer = state.range(1) != 0;
  if (writer && std::system("command -v dd > /dev/null") != 0) {
    state.SkipWithError("dd is missing");
    return;
  }
  // The relay outlives a gather of 500,000 files and the runs beside it.
  setenv("ORV_WORLD_RELAY_LIFETIME", "7200", 0);
  const char* roundsText = std::getenv("ORV_FIRST_PASS_ROUNDS");
  const int rounds = roundsText != nullptr ? std::max(1, std::atoi(roundsText)) : 3;
  const char* beforeText = std::getenv("ORV_AGENT_BEFORE");
  const std::string before = beforeText != nullptr ? beforeText : "";
  std::unique_ptr<FreshWorld> none;
  std::unique_ptr<FreshWorld> small;
  std::unique_ptr<FreshWorld> large;
  try {
    none = std::make_unique<FreshWorld>(0);
    small = std::make_unique<FreshWorld>(kThousand);
    large = std::make_unique<FreshWorld>(items);
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return;
  }
  std::unique_ptr<CompetingWriter> competing;
  if (writer)
    competing = std::make_unique<CompetingWriter>();
  Series mine, theirs;
  std::vector<double> cpuAgainst, stopAgainst;
  for (auto _ : state) {
    for (int round = 0; round < rounds; ++round) {
      // The three sizes, and the two builds, take turns; which goes first alternates.
      struct Run {
        const std::string* program;
        FreshWorld* world;
        FreshWorld::Figures figures;
      };
      std::vector<Run> runs = {{&ThisBuild(), none.get(), {}},
                               {&ThisBuild(), small.get(), {}},
                               {&ThisBuild(), large.get(), {}}};
      if (!before.empty()) {
        runs.push_back({&before, none.get(), {}});
        runs.push_back({&before, small.get(), {}});
        runs.push_back({&before, large.get(), {}});
      }
      if (round % 2 == 1)
        std::reverse(runs.begin(), runs.end());
      for (Run& r : runs) {
        r.figures = r.world->RunOnce(*r.program);
        if (!r.figures.ok) {
          state.SkipWithError("the agent never posted its first full report");
          return;
        }
      }
      auto find = [&](const std::string* program, FreshWorld* world) {
        for (const Run& r : runs)
          if (r.program == program && r.world == world)
            return r.figures;
        return FreshWorld::Figures{};
      };
      const FreshWorld::Figures mySmall = find(&ThisBuild(), small.get());
      const FreshWorld::Figures myLarge = find(&ThisBuild(), large.get());
      Add(mine, find(&ThisBuild(), none.get()), mySmall, myLarge, items);
      if (!before.empty()) {
        const FreshWorld::Figures theirLarge = find(&before, large.get());
        Add(theirs, find(&before, none.get()), find(&before, small.get()), theirLarge, items);
        cpuAgainst.push_back(myLarge.passMs / theirLarge.passMs);
        stopAgainst.push_back(myLarge.stopS / theirLarge.stopS);
      }
    }
  }
  state.counters["us_per_item"] = Median(mine.large);
  state.counters["us_per_item_1000"] = Median(mine.small);
  state.counters["ratio_median"] = Median(mine.ratio);
  state.counters["stop_s_max"] = *std::max_element(mine.stop.begin(), mine.stop.end());
  if (writer && !competing->Running())
    std::printf("the competing writer did not start\n");
  Print("this build", items, writer, mine);
  if (!before.empty()) {
    Print("before", items, writer, theirs);
    std::printf(
        "BM_AgentFirstPassOnDisk/%d/%d: this build over before, the pass's processor time at "
        "%d files %.2f, stop %.2f (medians of %zu rounds)\n",
        items, writer ? 1 : 0, items, Median(cpuAgainst), Median(stopAgainst), cpuAgainst.size());
  }
}

BENCHMARK(BM_AgentFirstPassOnDisk)
    ->Args({10000, 0})
    ->Args({50000, 0})
    ->Args({200000, 0})
    ->Args({500000, 0})
    ->Args({10000, 1})
    ->Args({50000, 1})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace
