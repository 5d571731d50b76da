#pragma once

// The thread that a waiting command (wait, an override block with completion "process" or
// "job", the client restart) starts for its program.
//
// The command fills a WaitForProcessParameters, resets its ProcessLaunchResult and starts
// WaitForProcessThreadFunction with the block, which the thread takes over and frees. The
// thread launches the child (child_process.h), reads the exec result, waits for the child
// (with a time-out when one is given), and for completion "job" waits on until the child's
// whole session has ended. Outcomes:
//
//   exited                     exitCodeValid, exitCode (8 bits, sign-extended)
//   killed by a signal         WORKER_UNEXPECTED_SIGNAL, terminatingSignal
//   time-out, "terminate"      SIGTERM, up to 5 s, then SIGKILL:
//   WORKER_PROCESS_KILLED_AFTER_TIMEOUT time-out, "abandon"        left running:
//   WORKER_PROCESS_ABANDONED_AFTER_TIMEOUT launch failed              the launch's worker error and
//   number
//
// Threads: the result is written by the waiting thread only and read by the main thread
// only after that thread has ended (the executor starts nothing else meanwhile), so it
// needs no lock. One waiting thread exists at a time.
//
//   auto* block = new WaitForProcessParameters;
//   block->argv = {"/bin/sh", "-c", "exit 3"};
//   block->result = &result;                      // result.currentCmdLine set by the command
//   PortableThread* t = PortableThread::CreatePortableThread(WaitForProcessThreadFunction, block);

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "actions/launch/child_process.h"
#include "foundation/base/text/ustring.h"

namespace orv::launch {

// The shared outcome of the running launch.
struct ProcessLaunchResult {
  base::CopiedUString<base::UTF8> currentCmdLine;  // the substituted command line
  int workerError = 0;                             // WorkerErrorType
  int workerErrorNo = 0;
  int exitCode = 0;
  bool exitCodeValid = false;
  int terminatingSignal = 0;  // the signal that ended the child, 0 if none
  pid_t processId = 0;        // the child, once launched

  // Everything but the command line back to "nothing yet".
  void Reset();
  // The failure text of a waited program: the worker error's, naming the signal for a
  // child killed by one ("child exited with unexpected signal SIGKILL").
  base::AutoUString<base::UTF8> FailureText() const;
};

struct WaitForProcessParameters {
  UnixRunAs runAs;
  std::vector<std::string> argv;
  uint32_t timeoutSeconds = 0;  // 0: no time-out
  bool terminateOnTimeout = false;
  ProcessLaunchResult* result = nullptr;
};

// The thread body; takes over and frees the block (a WaitForProcessParameters made with
// new). A null block does nothing.
void WaitForProcessThreadFunction(void* block);

}  // namespace orv::launch
