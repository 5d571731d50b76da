// The "wait" and "run" lines of an action script as the executor carries them out, /bin/true
// each time, against posix_spawn plus waitpid of the same program.
//
// BM_WaitLineOfTrue: Execute of "wait /bin/true" (substitution, argument split, the waiting
// thread started, the child launched and its exec result read), the engine's poll for the
// thread, then CleanUp with the exit code recorded and echoed: ms from the command to its
// recorded exit.
// BM_RunLineOfTrue: Execute of "run /bin/true" (launch and exec result, success echoed),
// then the child collected as the agent's SIGCHLD handler would.
// BM_PosixSpawnOfTrue: posix_spawn and waitpid, the floor.
// Echo lines go to a client log below a fresh folder under $TMPDIR (or /tmp).

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "actions/commands/action_shell_command.h"
#include "actions/commands/run_commands.h"
#include "base/threads/thread.h"
#include "bench/bench_support.h"
#include "files/storage_path.h"
#include "settings/system_root.h"
#include "testing/actions/fake_evaluation_context.h"

extern char** environ;

namespace {

// Settings and storage below a root of their own, so nothing real is read or written.
void Root() {
  static const bool made = [] {
    std::string folder = bench::FreshFolder("orv-run-command-bench");
    for (const char* sub : {"/var", "/var/opt", "/var/opt/ORVClient", "/storage", "/site"})
      ::mkdir((folder + sub).c_str(), 0755);
    std::FILE* file = std::fopen((folder + "/var/opt/ORVClient/orvclient.config").c_str(), "w");
    std::fclose(file);
    SettingsSystemRoot::Set(bench::At(folder));
    StoragePath::SetStorageLocation(bench::At(folder + "/storage"));
    StoragePath::SetExecutableLocation(bench::At(folder + "/ORVClient"));
    StoragePath::Create(true);
    return true;
  }();
  (void)made;
}

bool Step(ActionShellCommand& exec, const std::string& line) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(line.data());
  AutoUString<UTF8> script = MakeUString(UStringRef<UTF8>(p, p + line.size()));
  if (!exec.GetCommand(script))
    return false;
  PortableThread* thread = nullptr;
  bool pause = false, delayGiven = false;
  uint32_t delay = 0, delta = 0;
  if (!exec.Execute(thread, pause, delay, delayGiven, false, script, delta))
    return false;
  if (thread == nullptr)
    return true;
  // The engine polls the thread's flag on its passes.
  while (!thread->IsCompleted())
    std::this_thread::yield();
  thread->Abandon();
  return exec.CleanUp();
}

void BM_WaitLineOfTrue(benchmark::State& state) {
  Root();
  FakeEvaluationContext context;
  ActionShellCommand exec(context, 1, 0, 0, nullptr, nullptr, 0);
  for (auto _ : state) {
    exec.ResetParser();
    if (!Step(exec, "wait /bin/true") || !exec.ExitCodeValid() || exec.ExitCode() != 0) {
      state.SkipWithError("wait /bin/true did not record exit 0");
      break;
    }
  }
}
BENCHMARK(BM_WaitLineOfTrue)->Unit(benchmark::kMillisecond);

void BM_RunLineOfTrue(benchmark::State& state) {
  Root();
  FakeEvaluationContext context;
  ActionShellCommand exec(context, 1, 0, 0, nullptr, nullptr, 0);
  for (auto _ : state) {
    exec.ResetParser();
    if (!Step(exec, "run /bin/true")) {
      state.SkipWithError("run /bin/true failed");
      break;
    }
    int status;
    waitpid(CurrentProgramLaunch().processId, &status, 0);
  }
}
BENCHMARK(BM_RunLineOfTrue)->Unit(benchmark::kMillisecond);

void BM_PosixSpawnOfTrue(benchmark::State& state) {
  char program[] = "/bin/true";
  char* argv[] = {program, nullptr};
  for (auto _ : state) {
    pid_t pid;
    if (posix_spawn(&pid, program, nullptr, nullptr, argv, environ) != 0) {
      state.SkipWithError("posix_spawn failed");
      break;
    }
    int status;
    waitpid(pid, &status, 0);
  }
}
BENCHMARK(BM_PosixSpawnOfTrue)->Unit(benchmark::kMillisecond);

}  // namespace
