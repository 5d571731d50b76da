// ORVClient as a whole process over a ready data folder (registered, the example action site
// gathered, one report posted), with the test relay on loopback:
//
//   BM_StartUpToServiceLoop   from the spawn to the client log's "Entering Service Loop."
//                             line (ms per start); each iteration then stops the agent with
//                             SIGTERM and waits for it, outside the timing
//   BM_IdleLoopCpuPerMinute   the agent's processor time over a span of its idle service
//                             loop, reported per minute of wall time (cpu_ms_per_minute;
//                             goal: under 600, 1% of one core)
//
// The folder is made by testing/agent/orvclient_world.py ("serve"), which keeps the relay up
// until this program ends. The log is polled (bounded) for the line.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct ReadyFolder {
  ReadyFolder() {
    const char* base = std::getenv("TMPDIR");
    folder = fs::path(base != nullptr ? base : "/tmp") /
             ("orvclient-bench-" + std::to_string(getpid()));
    const std::string command = std::string("python3 ") + ORV_SOURCE_ROOT +
                                "/testing/agent/orvclient_world.py serve " + ORVCLIENT_PATH +
                                " " + ORV_DEPLOYMENT_BASE + " " + ORV_SOURCE_ROOT + " " +
                                folder.string();
    server = popen(command.c_str(), "r");
    if (server == nullptr) throw std::runtime_error("cannot start the world");
    char line[4096];
    while (std::fgets(line, sizeof line, server) != nullptr) {
      std::string text(line);
      if (text.rfind("READY ", 0) == 0) {
        root = text.substr(6, text.size() - 7);
        return;
      }
    }
    throw std::runtime_error("the world did not get ready");
  }
  ~ReadyFolder() {
    if (server != nullptr) pclose(server);  // its standard input ends with ours
    fs::remove_all(folder);
  }
  std::string LogText() const {
    std::string all;
    std::error_code ec;
    for (const auto& f : fs::directory_iterator(
             fs::path(root) / "var/opt/ORVClient/__ORVData/__Global/Logs", ec)) {
      std::ifstream in(f.path());
      std::stringstream s;
      s << in.rdbuf();
      all += s.str();
    }
    return all;
  }
  int Count(const std::string& text) const {
    const std::string log = LogText();
    int n = 0;
    for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
      ++n;
    return n;
  }
  pid_t Start() const {
    const std::string variable = "ORVClientSystemRoot=" + root;
    std::string program = ORVCLIENT_PATH;
    std::string word = "-noservice";
    char* argv[] = {program.data(), word.data(), nullptr};
    std::string home = "PATH=/usr/bin:/bin";
    char* env[] = {const_cast<char*>(variable.c_str()), home.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, env) != 0)
      throw std::runtime_error("spawn");
    posix_spawn_file_actions_destroy(&actions);
    return pid;
  }
  bool WaitFor(const std::string& text, int count) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < deadline) {
      if (Count(text) >= count) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }
  static void Stop(pid_t pid) {
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
  }
  fs::path folder;
  std::string root;
  FILE* server = nullptr;
};

ReadyFolder& Folder() {
  static ReadyFolder folder;
  return folder;
}

void BM_StartUpToServiceLoop(benchmark::State& state) {
  ReadyFolder& f = Folder();
  for (auto _ : state) {
    const int before = f.Count("Entering Service Loop.");
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = f.Start();
    const bool reached = f.WaitFor("Entering Service Loop.", before + 1);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
    state.PauseTiming();
    ReadyFolder::Stop(pid);
    state.ResumeTiming();
    if (!reached) {
      state.SkipWithError("the agent never entered its service loop");
      return;
    }
  }
}
BENCHMARK(BM_StartUpToServiceLoop)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// User and system time of a child that ended, in ms.
double ChildCpuMs(pid_t pid) {
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

void BM_IdleLoopCpuPerMinute(benchmark::State& state) {
  ReadyFolder& f = Folder();
  double cpu = 0, wall = 0;
  for (auto _ : state) {
    const int before = f.Count("Entering Service Loop.");
    const pid_t pid = f.Start();
    if (!f.WaitFor("Entering Service Loop.", before + 1)) {
      state.SkipWithError("the agent never entered its service loop");
      return;
    }
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(20));  // the span measured
    kill(pid, SIGTERM);
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    cpu += ChildCpuMs(pid);  // start-up included: an upper bound of the idle loop's share
  }
  state.counters["cpu_ms_per_minute"] = cpu / wall * 60.0;
}
BENCHMARK(BM_IdleLoopCpuPerMinute)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
