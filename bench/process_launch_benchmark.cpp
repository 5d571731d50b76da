// Starting a program as a waiting command does: /bin/true launched through the waiting
// thread's body (environment and PATH candidates built, exec-result pipe read, exit
// collected), in ms from the call to the recorded exit, against posix_spawn plus waitpid
// of the same program.
//
// The same program as the script lines that start it, through the executor:
// BM_WaitLineOfTrue: Execute of "wait /bin/true" (substitution, argument split, the waiting
// thread started, the child launched and its exec result read), the engine's poll for the
// thread, then CleanUp with the exit code recorded and echoed: ms from the command to its
// recorded exit.
// BM_RunLineOfTrue: Execute of "run /bin/true" (launch and exec result, success echoed),
// then the child collected as the agent's SIGCHLD handler would.
// Echo lines go to a client log below a fresh folder under $TMPDIR (or /tmp).

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <thread>

#include "actions/commands/action_shell_command.h"
#include "actions/commands/run_commands.h"
#include "actions/launch/process_wait.h"
#include "foundation/base/threads/thread.h"
#include "bench/bench_support.h"
#include "testing/actions/action_log_services.h"
#include "testing/actions/fake_evaluation_context.h"
#include "testing/actions/no_x_session.h"

using namespace orv::commands;
using namespace orv::launch;
using namespace orv::script;
using namespace orv::http;
using namespace orv::base;

extern char** environ;

namespace {

const NoXSession noXSession;

void BM_WaitingLaunchOfTrue(benchmark::State& state) {
  for (auto _ : state) {
    ProcessLaunchResult result;
    result.currentCmdLine = U8("/bin/true");
    auto* block = new WaitForProcessParameters;
    block->runAs.setupAsAgent(Overrides::VAL_COMPLETION_PROCESS);
    block->argv = {"/bin/true"};
    block->result = &result;
    WaitForProcessThreadFunction(block);
    if (!result.exitCodeValid || result.exitCode != 0)
      state.SkipWithError("/bin/true did not exit 0");
  }
}
BENCHMARK(BM_WaitingLaunchOfTrue)->Unit(benchmark::kMillisecond);

void Root() {
  static const std::string root = bench::AgentRoot("orv-run-command-bench");
  (void)root;
  // The echo lines of the commands name them as the agent's client log does.
  static ActionLogServices logServices;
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
    std::this_thread::sleep_for(std::chrono::microseconds(50));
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
