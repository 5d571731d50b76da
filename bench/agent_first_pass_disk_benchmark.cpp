// ORVClient as a whole process over a fresh data folder on the build's own disk (TMPDIR, as
// the bench target sets it), with the test relay on loopback:
//
//   BM_AgentFirstPassOnDisk/N/W  a site of N one-item files (10,000 and 50,000; every second
//                         item not relevant) registered, gathered, evaluated and reported from
//                         a fresh data folder: the agent's processor time from its
//                         registration's end to its first full report beyond that of the
//                         example site alone (the same run without the files), per item,
//                         against the same over a site of 1,000 such files (goal: N's over 1,000's
//                         <= 1.3, the median of the per-round ratios, the two in turns); then the
//                         stop after SIGTERM at N files, wall time (goal: <= 10 s). W 1: a
//                         competing writer on the same disk all along (`dd` of 1 GiB with
//                         oflag=direct in a loop, ended and its file removed after the row); W 0:
//                         none.
//
// ORV_FIRST_PASS_ROUNDS (default 3) rounds; ORV_AGENT_BEFORE, when it names another ORVClient
// (an earlier build), runs it too in each round on the same fresh folder, in turns with this
// build's, and prints its figures and the per-round ratios of this build's over it. Every row
// prints its figures with its goals and "met" or "missed".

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
#include <memory>
#include <string>
#include <thread>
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

// A served world of `items` one-item files whose system root is kept as it was before any
// start, so that each run begins from a fresh data folder.
class FreshWorld {
 public:
  explicit FreshWorld(int items) : items_(items), folder_(items, true, "separate") {
    root_ = RootOf(folder_.DataFile(""));
    fresh_ = root_ + ".fresh";
    Run("rm -rf '" + fresh_ + "' && cp -a '" + root_ + "' '" + fresh_ + "'");
  }
  ~FreshWorld() { Run("rm -rf '" + fresh_ + "'"); }
  FreshWorld(const FreshWorld&) = delete;
  FreshWorld& operator=(const FreshWorld&) = delete;

  struct Figures {
    bool ok = false;
    double cpuMs = 0;  // start to the first full report
    double stopS = 0;  // SIGTERM to the end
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
    const auto deadline = Clock::now() + std::chrono::seconds(600);
    double cpu = -1;
    // Counted from the registration's end: the start and the registration (a key made) cost
    // the same whatever the site holds.
    double registered = -1;
    while (Clock::now() < deadline) {
      const std::string log = folder_.LogText();
      if (registered < 0 && log.find("Registered with url") != std::string::npos)
        registered = orvbench::ProcessCpuMs(pid);
      if (registered >= 0 && log.find("Full Report posted successfully") != std::string::npos) {
        cpu = orvbench::ProcessCpuMs(pid) - registered;
        break;
      }
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) {
        std::fprintf(stderr, "the agent ended (status %d) before its first full report\n", status);
        return f;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (cpu < 0) {
      const std::string log = folder_.LogText();
      std::fprintf(stderr, "no full report within 600 s; the client log ends:\n%s\n",
                   log.substr(log.size() > 3000 ? log.size() - 3000 : 0).c_str());
    }
    const auto stopAt = Clock::now();
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    f.stopS = std::chrono::duration<double>(Clock::now() - stopAt).count();
    f.cpuMs = cpu;
    f.ok = cpu >= 0;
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
  std::vector<double> small, large, stop;  // per item at 1,000 and N (µs), stop at N (s)
  std::vector<double> ratio;               // large over small, per round
};

void Add(Series& s, const FreshWorld::Figures& none, const FreshWorld::Figures& small,
         const FreshWorld::Figures& large, int items) {
  const double perSmall = (small.cpuMs - none.cpuMs) * 1000.0 / kThousand;
  const double perLarge = (large.cpuMs - none.cpuMs) * 1000.0 / items;
  s.small.push_back(perSmall);
  s.large.push_back(perLarge);
  s.stop.push_back(large.stopS);
  s.ratio.push_back(perLarge / perSmall);
}

void Print(const char* who, int items, bool writer, const Series& s) {
  const double ratio = Median(s.ratio);
  const double stop = *std::max_element(s.stop.begin(), s.stop.end());
  std::printf(
      "BM_AgentFirstPassOnDisk/%d/%d %s: %.0f us an item at %d files, %.0f at 1,000, "
      "ratio %.2f (goal: at most %.1f, %s); the stop at %d files %.1f s at most, "
      "median %.1f (goal: at most %.0f s, %s); %zu rounds%s\n",
      items, writer ? 1 : 0, who, Median(s.large), items, Median(s.small), ratio, kPerItemGoal,
      ratio <= kPerItemGoal ? "met" : "missed", items, stop, Median(s.stop), kStopGoalSeconds,
      stop <= kStopGoalSeconds ? "met" : "missed", s.ratio.size(),
      writer ? ", beside a competing writer" : "");
}

void BM_AgentFirstPassOnDisk(benchmark::State& state) {
  const int items = static_cast<int>(state.range(0));
  const bool writer = state.range(1) != 0;
  if (writer && std::system("command -v dd > /dev/null") != 0) {
    state.SkipWithError("dd is missing");
    return;
  }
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
      // The two sizes, and the two builds, take turns; which goes first alternates.
      struct Run {
        const std::string* program;
        FreshWorld* world;
        FreshWorld::Figures figures;
      };
      std::vector<Run> runs = {{&ThisBuild(), small.get(), {}}, {&ThisBuild(), large.get(), {}}};
      if (!before.empty()) {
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
        cpuAgainst.push_back(myLarge.cpuMs / theirLarge.cpuMs);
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
        "BM_AgentFirstPassOnDisk/%d/%d: this build over before, processor time at %d "
        "files %.2f, stop %.2f (medians of %zu rounds)\n",
        items, writer ? 1 : 0, items, Median(cpuAgainst), Median(stopAgainst), cpuAgainst.size());
  }
}

BENCHMARK(BM_AgentFirstPassOnDisk)
    ->Args({10000, 0})
    ->Args({50000, 0})
    ->Args({10000, 1})
    ->Args({50000, 1})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace
