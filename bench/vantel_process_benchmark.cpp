// One question answered by `vantel` as a whole process (start, evaluate, exit), against
// `sh -c 'echo $((1+2))'` and `lua5.4 -e 'print(1+2)'` answering one of their own, in one
// run. Goal: vantel's processor time within 1.5 times that of `openssl version`, quiet and
// at load.
//
//   BM_ShellAnswersOneQuestion   sh -c, the yardstick (registered first)
//   BM_LuaAnswersOneQuestion     lua5.4 -e; skipped, saying so, when no lua5.4 is on PATH
//   BM_VantelStartsAndEnds       vantel -help: the floor of loading and ending the program
//   BM_VantelAnswersOneQuestion  vantel over a question file ("Q: 1 + 2")
//   BM_VantelBesideShell         30 interleaved rounds of the shell, `openssl version` and
//                                vantel's question, the first of each round rotating, so
//                                that a change in the machine's load falls on every side
//                                alike; its ratios are medians of the per-round ratios
//   BM_VantelBesideEarlierVantel 30 interleaved rounds of the shell, `openssl version`, the
//                                vantel named by the environment variable
//                                VANTEL_BENCH_EARLIER (an earlier build kept aside) and this
//                                build's, each answering the question; skipped, saying so,
//                                when the variable is not set
// The single-program rows state their own time only; a ratio is stated only by the rows that
// run both sides in one interleaved loop, as the median of the per-round ratios:
// BM_VantelBesideShell states vantel's over the shell's and over `openssl version`'s for wall
// time (to_sh, to_openssl) and for the processor time of the child (cpu_to_sh,
// cpu_to_openssl); the rounds beside the earlier build state each build's processor time over
// `openssl version`'s (earlier_cpu_to_openssl, cpu_to_openssl) and this build's over the
// earlier one's (cpu_to_earlier, and to_earlier for wall time).
//
// All run over a temporary system root like the one the main job's vantel meets (the
// settings file and the example masthead) with their output thrown away; each iteration is
// one spawn and wait.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/interleaved.h"

extern char** environ;

namespace {

// vantel's processor time over `openssl version`'s, at most.
constexpr double kCpuGoal = 1.5;

// The temporary system root and its question file, made once. The root is the one the main
// job's vantel meets (build-aux/prepare-vantel-data): the agent's settings file and the
// example deployment's action-site masthead, which vantel reads and checks at every start.
struct Fixture {
  Fixture() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/vantel-bench-XXXXXX";
    std::vector<char> path(pattern.begin(), pattern.end());
    path.push_back(0);
    if (mkdtemp(path.data()) == nullptr)
      throw std::runtime_error("mkdtemp");
    folder = path.data();
    root = folder + "/root";
    const std::string prepare = "sh '" ORV_SOURCE_ROOT "/build-aux/prepare-vantel-data' '" +
                                std::string(ORV_BUILD_ROOT) + "' '" + root + "' > /dev/null";
    masthead = std::system(prepare.c_str()) == 0 &&
               access((root + "/etc/opt/ORVClient/actionsite.azqm").c_str(), R_OK) == 0;
    question = folder + "/question";
    std::FILE* f = std::fopen(question.c_str(), "w");
    if (f == nullptr)
      throw std::runtime_error("question file");
    std::fputs("Q: 1 + 2\n", f);
    std::fclose(f);
    variable = "ORVClientSystemRoot=" + root;
  }
  ~Fixture() {
    const std::string remove = "rm -rf '" + folder + "'";
    if (std::system(remove.c_str()) != 0)
      std::fprintf(stderr, "could not remove %s\n", folder.c_str());
  }
  std::string folder, root, question, variable;
  bool masthead = false;  // the root holds the example masthead
};

Fixture& TheFixture() {
  static Fixture fixture;
  return fixture;
}

// One finished run: whether it exited with 0, and the processor time (user and system) the
// child used, in seconds.
struct Outcome {
  bool ok = false;
  double cpuSeconds = 0;
};

// Runs the program with its output and errors to /dev/null.
Outcome RunMeasured(const std::vector<std::string>& args, const std::string& extraVariable) {
  std::vector<char*> argv;
  for (const std::string& a : args)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> env;
  for (char** e = environ; *e != nullptr; ++e)
    env.push_back(*e);
  env.push_back(const_cast<char*>(extraVariable.c_str()));
  env.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  Outcome outcome;
  if (error != 0)
    return outcome;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid)
    return outcome;
  outcome.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  outcome.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  return outcome;
}

bool RunOnce(const std::vector<std::string>& args, const std::string& extraVariable) {
  return RunMeasured(args, extraVariable).ok;
}

// The program's path: an absolute name as it is, any other looked up on PATH; empty when
// none is found.
std::string Program(const std::string& name) {
  if (name.find('/') != std::string::npos)
    return access(name.c_str(), X_OK) == 0 ? name : std::string();
  const char* path = std::getenv("PATH");
  std::string folders = path != nullptr ? path : "/usr/bin:/bin";
  for (size_t start = 0; start <= folders.size();) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos)
      end = folders.size();
    std::string candidate = folders.substr(start, end - start) + "/" + name;
    if (end > start && access(candidate.c_str(), X_OK) == 0)
      return candidate;
    start = end + 1;
  }
  return std::string();
}

// Times each spawn. A run that fails when it must succeed ends the benchmark with an error.
void Spawns(benchmark::State& state, const std::vector<std::string>& args, bool mustSucceed) {
  Fixture& f = TheFixture();
  for (auto _ : state) {
    if (!RunOnce(args, f.variable) && mustSucceed) {
      state.SkipWithError((args[0] + " failed").c_str());
      break;
    }
  }
}

void BM_ShellAnswersOneQuestion(benchmark::State& state) {
  Spawns(state, {"/bin/sh", "-c", "echo $((1+2))"}, true);
}
BENCHMARK(BM_ShellAnswersOneQuestion)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LuaAnswersOneQuestion(benchmark::State& state) {
  static const std::string lua = Program("lua5.4");
  if (lua.empty()) {
    state.SkipWithError("lua5.4 is not installed: no Lua side");
    for (auto _ : state) {
    }
    return;
  }
  Spawns(state, {lua, "-e", "print(1+2)"}, true);
}
BENCHMARK(BM_LuaAnswersOneQuestion)->Unit(benchmark::kMillisecond)->UseRealTime();

// "-help" ends at once with status 1.
void BM_VantelStartsAndEnds(benchmark::State& state) {
  Spawns(state, {VANTEL_PATH, "-help"}, false);
}
BENCHMARK(BM_VantelStartsAndEnds)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_VantelAnswersOneQuestion(benchmark::State& state) {
  Spawns(state, {VANTEL_PATH, TheFixture().question}, true);
}
BENCHMARK(BM_VantelAnswersOneQuestion)->Unit(benchmark::kMillisecond)->UseRealTime();

// Each iteration is one round of three runs, the shell, `openssl version` and vantel's
// question, the first of a round rotating. The verdict is on processor time, which the
// machine's load does not move: vantel's over `openssl version`'s (cpu_to_openssl, the
// median of the per-round ratios), goal at most 1.5 (kCpuGoal). Beside it the wall ratio to the
// shell (to_sh) is printed and kept as a counter, with cpu_to_sh, to_openssl, each side's median
// wall time (sh_ms, openssl_ms, vantel_ms) and processor time (vantel_cpu_ms,
// openssl_cpu_ms).
void BM_VantelBesideShell(benchmark::State& state) {
  Fixture& f = TheFixture();
  if (!f.masthead) {
    state.SkipWithError(
        "no example masthead in the system root (the example deployment is "
        "built where the openssl command is)");
    for (auto _ : state) {
    }
    return;
  }
  static const std::string openssl = Program("openssl");
  if (openssl.empty()) {
    state.SkipWithError("the openssl command is not installed: no side to set vantel beside");
    for (auto _ : state) {
    }
    return;
  }
  enum Side { kShell, kOpenssl, kVantel, kSides };
  const std::vector<std::string> runs[kSides] = {
      {"/bin/sh", "-c", "echo $((1+2))"}, {openssl, "version"}, {VANTEL_PATH, f.question}};
  const char* const failures[kSides] = {"/bin/sh failed", "openssl version failed",
                                        "vantel failed"};
  std::vector<double> wall[kSides], cpu[kSides], wallToShell, cpuToShell, wallToOpenssl,
      cpuToOpenssl;
  int first = 0;
  for (auto _ : state) {
    double roundWall[kSides] = {0, 0, 0}, roundCpu[kSides] = {0, 0, 0};
    for (int turn = 0; turn < kSides; ++turn) {
      const int side = (first + turn) % kSides;
      auto start = std::chrono::steady_clock::now();
      Outcome outcome = RunMeasured(runs[side], f.variable);
      roundWall[side] =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      roundCpu[side] = outcome.cpuSeconds;
      if (!outcome.ok) {
        state.SkipWithError(failures[side]);
        return;
      }
    }
    first = (first + 1) % kSides;
    for (int side = 0; side < kSides; ++side) {
      wall[side].push_back(roundWall[side]);
      cpu[side].push_back(roundCpu[side]);
    }
    if (roundWall[kShell] > 0)
      wallToShell.push_back(roundWall[kVantel] / roundWall[kShell]);
    if (roundWall[kOpenssl] > 0)
      wallToOpenssl.push_back(roundWall[kVantel] / roundWall[kOpenssl]);
    // A child too short for the kernel's accounting reads 0: such a round states no ratio.
    if (roundCpu[kShell] > 0)
      cpuToShell.push_back(roundCpu[kVantel] / roundCpu[kShell]);
    if (roundCpu[kOpenssl] > 0)
      cpuToOpenssl.push_back(roundCpu[kVantel] / roundCpu[kOpenssl]);
  }
  const double toShell = bench::Median(wallToShell);
  const double cpuToOpensslRatio = bench::Median(cpuToOpenssl);
  state.counters["sh_ms"] = bench::Median(wall[kShell]) * 1e3;
  state.counters["openssl_ms"] = bench::Median(wall[kOpenssl]) * 1e3;
  state.counters["vantel_ms"] = bench::Median(wall[kVantel]) * 1e3;
  state.counters["openssl_cpu_ms"] = bench::Median(cpu[kOpenssl]) * 1e3;
  state.counters["vantel_cpu_ms"] = bench::Median(cpu[kVantel]) * 1e3;
  state.counters["to_sh"] = toShell;
  state.counters["cpu_to_sh"] = bench::Median(cpuToShell);
  state.counters["to_openssl"] = bench::Median(wallToOpenssl);
  state.counters["cpu_to_openssl"] = cpuToOpensslRatio;
  if (!cpuToOpenssl.empty()) {
    bench::PrintGoal(
        "vantel's processor time beside openssl version's, the median of per-round "
        "ratios",
        cpuToOpensslRatio, kCpuGoal);
    std::fprintf(stderr,
                 "  beside it: vantel %.2f ms of processor time (openssl version %.2f ms); wall "
                 "time %.3f times the shell's\n",
                 bench::Median(cpu[kVantel]) * 1e3, bench::Median(cpu[kOpenssl]) * 1e3, toShell);
  }
}
BENCHMARK(BM_VantelBesideShell)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(30);

// Each iteration is one round of four runs, the shell, `openssl version`, the earlier build
// and this one, the first of a round rotating. The counters name the earlier build
// "earlier" and this one "vantel": their median wall and processor times, and the medians
// of the per-round ratios of processor time, each build's over `openssl version`'s
// (earlier_cpu_to_openssl, cpu_to_openssl, the goal's ratio) and this build's over the
// earlier one's (cpu_to_earlier), and of wall time over the shell's and the earlier's.
void BM_VantelBesideEarlierVantel(benchmark::State& state) {
  const char* earlier = std::getenv("VANTEL_BENCH_EARLIER");
  if (earlier == nullptr || earlier[0] == 0 || access(earlier, X_OK) != 0) {
    state.SkipWithError("VANTEL_BENCH_EARLIER names no program: no earlier vantel to compare");
    for (auto _ : state) {
    }
    return;
  }
  static const std::string openssl = Program("openssl");
  if (openssl.empty()) {
    state.SkipWithError("the openssl command is not installed: no side to set vantel beside");
    for (auto _ : state) {
    }
    return;
  }
  Fixture& f = TheFixture();
  enum Side { kShell, kOpenssl, kEarlier, kVantel, kSides };
  const std::vector<std::string> runs[kSides] = {{"/bin/sh", "-c", "echo $((1+2))"},
                                                 {openssl, "version"},
                                                 {earlier, f.question},
                                                 {VANTEL_PATH, f.question}};
  const char* const failures[kSides] = {"/bin/sh failed", "openssl version failed",
                                        "the earlier vantel failed", "vantel failed"};
  std::vector<double> wall[kSides], cpu[kSides], earlierCpuToOpenssl, cpuToOpenssl, cpuToEarlier,
      earlierToShell, toShell, toEarlier;
  int first = 0;
  for (auto _ : state) {
    double roundWall[kSides] = {}, roundCpu[kSides] = {};
    for (int turn = 0; turn < kSides; ++turn) {
      const int side = (first + turn) % kSides;
      auto start = std::chrono::steady_clock::now();
      Outcome outcome = RunMeasured(runs[side], f.variable);
      roundWall[side] =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      roundCpu[side] = outcome.cpuSeconds;
      if (!outcome.ok) {
        state.SkipWithError(failures[side]);
        return;
      }
    }
    first = (first + 1) % kSides;
    for (int side = 0; side < kSides; ++side) {
      wall[side].push_back(roundWall[side]);
      cpu[side].push_back(roundCpu[side]);
    }
    earlierToShell.push_back(roundWall[kEarlier] / roundWall[kShell]);
    toShell.push_back(roundWall[kVantel] / roundWall[kShell]);
    toEarlier.push_back(roundWall[kVantel] / roundWall[kEarlier]);
    // A child too short for the kernel's accounting reads 0: such a round states no ratio.
    if (roundCpu[kOpenssl] > 0) {
      earlierCpuToOpenssl.push_back(roundCpu[kEarlier] / roundCpu[kOpenssl]);
      cpuToOpenssl.push_back(roundCpu[kVantel] / roundCpu[kOpenssl]);
    }
    if (roundCpu[kEarlier] > 0)
      cpuToEarlier.push_back(roundCpu[kVantel] / roundCpu[kEarlier]);
  }
  state.counters["sh_ms"] = bench::Median(wall[kShell]) * 1e3;
  state.counters["earlier_ms"] = bench::Median(wall[kEarlier]) * 1e3;
  state.counters["vantel_ms"] = bench::Median(wall[kVantel]) * 1e3;
  state.counters["openssl_cpu_ms"] = bench::Median(cpu[kOpenssl]) * 1e3;
  state.counters["earlier_cpu_ms"] = bench::Median(cpu[kEarlier]) * 1e3;
  state.counters["vantel_cpu_ms"] = bench::Median(cpu[kVantel]) * 1e3;
  state.counters["earlier_to_sh"] = bench::Median(earlierToShell);
  state.counters["to_sh"] = bench::Median(toShell);
  state.counters["to_earlier"] = bench::Median(toEarlier);
  state.counters["earlier_cpu_to_openssl"] = bench::Median(earlierCpuToOpenssl);
  state.counters["cpu_to_openssl"] = bench::Median(cpuToOpenssl);
  state.counters["cpu_to_earlier"] = bench::Median(cpuToEarlier);
  if (!cpuToOpenssl.empty()) {
    std::fprintf(stderr,
                 "processor time over openssl version's, the medians of per-round ratios: "
                 "earlier build %.3f, this build %.3f (goal: at most %.2f); this build over "
                 "the earlier %.3f; vantel %.2f ms, earlier %.2f ms, openssl version %.2f ms\n",
                 bench::Median(earlierCpuToOpenssl), bench::Median(cpuToOpenssl), kCpuGoal,
                 bench::Median(cpuToEarlier), bench::Median(cpu[kVantel]) * 1e3,
                 bench::Median(cpu[kEarlier]) * 1e3, bench::Median(cpu[kOpenssl]) * 1e3);
  }
}
BENCHMARK(BM_VantelBesideEarlierVantel)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(30);

}  // namespace
