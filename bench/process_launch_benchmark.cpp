// Starting a program as a waiting command does: /bin/true launched through the waiting
// thread's body (environment and PATH candidates built, exec-result pipe read, exit
// collected), in ms from the call to the recorded exit, against posix_spawn plus waitpid
// of the same program.

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

#include "actions/launch/process_wait.h"

extern char** environ;

namespace {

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
