#pragma once

// The outcome words of a program launch and their texts.
//
// A launch that fails, or a waited program that ends badly, is described by a
// WorkerErrorType and, for failed system calls, an error number. The run and wait commands
// put the text into their failure line:
//
//   WorkerErrorMakeString(WORKER_PROCESS_KILLED_AFTER_TIMEOUT);   // "process killed after timeout"
//   WorkerErrorMakeErrnoString(WORKER_CHILD_EXEC_FAILED, ENOENT);
//       // "child exec() failed (errno is 2: No such file or directory)"
//
// Pure functions; any thread.

#include <cstdint>

#include "foundation/base/text/ustring.h"

namespace orv::launch {

enum WorkerErrorType : int {
  WORKER_NO_ERROR = 0,
  WORKER_COMMAND_EMPTY = 2,
  WORKER_NO_ARGUMENTS = 3,  // reads "unknown error"
  WORKER_FORK_FAILED = 4,
  WORKER_UNEXPECTED_SIGNAL = 5,
  WORKER_PIPE_TIMEOUT = 6,
  WORKER_PIPE_SHORT_READ = 7,
  WORKER_PIPE_FAILED = 8,
  WORKER_FCNTL_FAILED = 9,
  WORKER_SELECT_FAILED = 10,
  WORKER_PIPE_READ_FAILED = 11,
  WORKER_PIPE_WRITE_FAILED = 12,
  WORKER_INTERNAL_ERROR = 13,
  WORKER_CHILD_EXEC_FAILED = 14,
  WORKER_NO_USER_ENTRY = 15,  // reads "unknown error"
  WORKER_PROCESS_KILLED_AFTER_TIMEOUT = 16,
  WORKER_PROCESS_ABANDONED_AFTER_TIMEOUT = 17,
};

// The fixed text of the type; "unknown error" for 1, 3, 15 and values above 17.
base::UStringRef<base::UTF8> WorkerErrorMakeString(int type);
// The fixed text followed by " (errno is {num}: {system text})", the system text in UTF-8.
base::AutoUString<base::UTF8> WorkerErrorMakeErrnoString(int type, int errorNumber);
// The text the type calls for: with the error number for the types built with it (4, 8 to
// 12, 14), the fixed text otherwise.
base::AutoUString<base::UTF8> WorkerErrorText(int type, int errorNumber);

// Exit statuses are 8 bits wide and taken as signed: 255 is -1, 128 is -128.
constexpr int ExitCodeSize() {
  return 8;
}
constexpr int SignExtendExitCode(int status) {
  return int(int8_t(uint8_t(status & 0xFF)));
}

}  // namespace orv::launch
