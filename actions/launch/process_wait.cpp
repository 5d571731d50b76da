#include "actions/launch/process_wait.h"

#include <errno.h>
#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "actions/launch/worker_error.h"

using namespace orv::script;
using namespace orv::base;

namespace orv::launch {

namespace {

using Clock = std::chrono::steady_clock;

// Polls a child that is given a deadline. Short sleeps so a quick program is seen at once.
void Nap(std::chrono::milliseconds& step) {
  std::this_thread::sleep_for(step);
  if (step < std::chrono::milliseconds(200))
    step *= 2;
}

void Record(ProcessLaunchResult& result, int status) {
  if (WIFEXITED(status)) {
    result.exitCode = SignExtendExitCode(WEXITSTATUS(status));
    result.exitCodeValid = true;
  } else if (WIFSIGNALED(status)) {
    result.terminatingSignal = WTERMSIG(status);
    if (result.workerError == WORKER_NO_ERROR)
      result.workerError = WORKER_UNEXPECTED_SIGNAL;
  }
}

enum class Waited { kEnded, kTimedOut };

Waited WaitForChild(pid_t pid, uint32_t timeoutSeconds, ProcessLaunchResult& result) {
  const bool timed = timeoutSeconds > 0;
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(timeoutSeconds);
  std::chrono::milliseconds step(5);
  for (;;) {
    int status = 0;
    pid_t rc = waitpid(pid, &status, timed ? WNOHANG : 0);
    if (rc == pid) {
      if (WIFEXITED(status) || WIFSIGNALED(status)) {
        Record(result, status);
        return Waited::kEnded;
      }
      continue;  // stopped or continued: still running
    }
    if (rc == 0) {
      if (Clock::now() >= deadline)
        return Waited::kTimedOut;
      Nap(step);
      continue;
    }
    if (errno == EINTR) {
      if (!timed)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      continue;
    }
    if (errno != ECHILD && result.workerError == WORKER_NO_ERROR)
      result.workerError = WORKER_UNEXPECTED_SIGNAL;
    return Waited::kEnded;
  }
}

// SIGTERM, five seconds to end, then SIGKILL; the child is collected either way.
void Terminate(pid_t pid) {
  kill(pid, SIGTERM);
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(5);
  std::chrono::milliseconds step(5);
  int status = 0;
  while (Clock::now() < deadline) {
    pid_t rc = waitpid(pid, &status, WNOHANG);
    if (rc == pid || (rc < 0 && errno != EINTR))
      return;
    Nap(step);
  }
  kill(pid, SIGKILL);
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

void ProcessLaunchResult::Reset() {
  workerError = 0;
  workerErrorNo = 0;
  exitCode = 0;
  exitCodeValid = false;
  terminatingSignal = 0;
  processId = 0;
}

AutoUString<UTF8> ProcessLaunchResult::FailureText() const {
  AutoUString<UTF8> text = WorkerErrorText(workerError, workerErrorNo);
  if (workerError == WORKER_UNEXPECTED_SIGNAL && terminatingSignal > 0) {
    const char* abbreviation = sigabbrev_np(terminatingSignal);
    std::string name =
        abbreviation ? std::string(" SIG") + abbreviation : " " + std::to_string(terminatingSignal);
    const uint8_t* p = reinterpret_cast<const uint8_t*>(name.data());
    text += UStringRef<UTF8>(p, p + name.size());
  }
  return text;
}

void WaitForProcessThreadFunction(void* block) {
  std::unique_ptr<WaitForProcessParameters> parameters(
      static_cast<WaitForProcessParameters*>(block));
  if (!parameters || !parameters->result)
    return;
  ProcessLaunchResult& result = *parameters->result;
  UnixRunAs runAs;
  runAs.Seize(parameters->runAs);
  if (result.currentCmdLine.SizeInUnits() == 0) {
    result.workerError = WORKER_COMMAND_EMPTY;
    return;
  }
  const Overrides::ValueEnum completion = runAs.completion();
  ChildExecErrorReporter reporter;
  int workerError = 0, errorNumber = 0;
  pid_t pid =
      CreateUnixProcess(std::move(parameters->argv), runAs, workerError, errorNumber, reporter);
  if (pid == 0) {
    result.workerError = workerError;
    result.workerErrorNo = errorNumber;
    return;
  }
  result.processId = pid;
  ChildExecCheckWorkerStatus(reporter, result.workerError, result.workerErrorNo);
  if (result.workerError == WORKER_CHILD_EXEC_FAILED) {
    // The status is the launcher's own _exit(1), not the program's: collect it, keep no
    // exit code.
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return;
  }

  if (WaitForChild(pid, parameters->timeoutSeconds, result) == Waited::kTimedOut) {
    if (parameters->terminateOnTimeout) {
      Terminate(pid);
      result.workerError = WORKER_PROCESS_KILLED_AFTER_TIMEOUT;
    } else {
      result.workerError = WORKER_PROCESS_ABANDONED_AFTER_TIMEOUT;
    }
    return;
  }
  if (completion == Overrides::VAL_COMPLETION_JOB) {
    while (JobProcessIsRunning(pid))
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
}

}  // namespace orv::launch
