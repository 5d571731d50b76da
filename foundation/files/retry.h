#pragma once

// Retrying file operations: the forms of the file operations (foundation/files/file_operations.h)
// through which the agent changes its storage folders, and the log they report to.
//
//   FileRetryLog               told when an operation needed more than one attempt and
//                              succeeded (LogRetrySuccess), or failed for good after more
//                              than one attempt (LogRetryFailure). The base class is silent;
//                              the agent passes its client-log subclass.
//   ...WithRetry               an operation of file_operations.h, repeated.
//   RetryFileOperation         the driver, for other retrying forms of the file layer
//                              (modification times, flushes).
//   SetFileRetryPause          the pause between attempts, replaceable so that tests do not
//                              sleep.
//
// Driver. An operation runs at most 9 times (the attempt number 1 to 9), with pauses of
// 40, 80, 160, ... 5120 ms before attempts 2 to 9 (10.2 s in all). Only a failure that can
// pass is tried again: a busy or locked file, a resource shortage (descriptors, memory,
// space), an I/O error, a folder emptied or filled by someone else. A failure that
// another attempt cannot change is passed on at once (IsRetryableFileFailure): the empty
// location, a target that exists, a source that is missing, a refused permission, a name
// the system rejects, and every exception outside the file errors (text conversion,
// memory). When the failure that ends the operation came after at least one earlier
// failure, LogRetryFailure is told the attempt number first; a failure at the first
// attempt is not logged (nothing was retried). An exception from LogRetryFailure replaces
// the operation's error; one from LogRetrySuccess is dropped, since the operation has
// succeeded and must not run again.
//
// Threads: the drivers keep their state on the stack and sleep on the calling thread; any
// thread may call them. A retried operation is not atomic: a later attempt sees what other
// processes changed meanwhile.
//
// Example:
//   class Recorder : public FileRetryLog { ... };
//   ForceDirectoryExistenceWithRetry(StoragePath::GetDataLocation(), Recorder());
//   MoveFileWithRetry(prepared, target);                // silent log

#include <cstdint>
#include <exception>

#include "foundation/base/text/ustring.h"
#include "foundation/files/file_location.h"
#include "foundation/files/file_operations.h"

namespace orv::files {

class FileIOError;

// The log interface of the retrying operations. No data and no virtual destructor: callers
// pass instances by reference and never delete through it.
class FileRetryLog {
 public:
  // The operation succeeded at attempt `attempt` (> 1). second is null for operations on
  // one location.
  virtual void LogRetrySuccess(const base::UStringRef<base::UTF8>& operation,
                               const FileLocation* first, const FileLocation* second,
                               uint32_t attempt) const;
  // The operation failed at attempt `attempt` and its error is about to be passed on.
  virtual void LogRetryFailure(const base::UStringRef<base::UTF8>& operation,
                               const FileLocation* first, const FileLocation* second,
                               uint32_t attempt) const;
};

// How many attempts and the first pause (doubling after each attempt).
struct FileRetryPolicy {
  uint32_t attempts;
  unsigned firstPauseMilliseconds;
};
// The file operations: 9 attempts from 40 ms.
inline constexpr FileRetryPolicy kFileOperationRetry{9, 40};
// Setting a modification time and flushing: 8 attempts from 16 ms.
inline constexpr FileRetryPolicy kFileTimeRetry{8, 16};

// Whether the failure may pass on a later attempt (see the overview). Call inside a
// handler: inspects the exception being handled. False when none is.
bool IsRetryableFileFailure();
bool IsRetryableFileFailure(const FileIOError& error);

// The pause between attempts: MilliSecondSleep unless replaced. Returns the previous
// function. Tests install a recorder; the setting is process-wide and atomic.
using FileRetryPauseFunction = void (*)(unsigned milliseconds);
FileRetryPauseFunction SetFileRetryPause(FileRetryPauseFunction pause);
void FileRetryPause(unsigned milliseconds);

// Runs operation() under the policy, reporting to the log with the operation name and
// locations (second may be null). Returns when an attempt returns; rethrows the failure
// that ends the attempts, unchanged.
template <class Operation>
void RetryFileOperation(const base::UStringRef<base::UTF8>& name, const FileLocation* first,
                        const FileLocation* second, const FileRetryLog& log,
                        const FileRetryPolicy& policy, Operation&& operation) {
  unsigned pause = policy.firstPauseMilliseconds;
  for (uint32_t attempt = 1;; ++attempt) {
    try {
      operation();
    } catch (...) {
      if (attempt >= policy.attempts || !IsRetryableFileFailure()) {
        if (attempt > 1)
          log.LogRetryFailure(name, first, second, attempt);
        throw;
      }
      FileRetryPause(pause);
      pause *= 2;
      continue;
    }
    if (attempt > 1) {
      try {
        log.LogRetrySuccess(name, first, second, attempt);
      } catch (...) {
        // The operation succeeded; a failed log line must not make it fail.
      }
    }
    return;
  }
}

void CreateFileWithRetry(const FileLocation& location, const FileCreatingInfo& info,
                         const FileRetryLog& log = FileRetryLog());
void CreateDirectoryWithRetry(const FileLocation& location, const DirectoryCreatingInfo& info,
                              const FileRetryLog& log = FileRetryLog());
void DeleteDirectoryWithRetry(const FileLocation& location,
                              const FileRetryLog& log = FileRetryLog());
void DeleteFileWithRetry(const FileLocation& location, const FileRetryLog& log = FileRetryLog());
// Across file systems likewise: the partial copy of a failed attempt is removed (never a
// target that was there before).
void MoveFileWithRetry(const FileLocation& from, const FileLocation& to,
                       const FileRetryLog& log = FileRetryLog());
// An attempt that fails after making its target removes that partial target first, so the
// next attempt meets the same failure rather than its own leftover, and a copy that fails for
// good leaves no partial file.
void CopyFileWithRetry(const FileLocation& from, const FileLocation& to,
                       const FileRetryLog& log = FileRetryLog());
// ForceDirectoryExistence with mode 0777.
void ForceDirectoryExistenceWithRetry(const FileLocation& location,
                                      const FileRetryLog& log = FileRetryLog());
void ForceDirectoryExistenceWithInfoWithRetry(const FileLocation& location,
                                              const DirectoryCreatingInfo& info,
                                              const FileRetryLog& log = FileRetryLog());
void ForceNonexistenceWithRetry(const FileLocation& location,
                                const FileRetryLog& log = FileRetryLog());
void ForceMoveFileWithRetry(const FileLocation& from, const FileLocation& to,
                            const FileRetryLog& log = FileRetryLog());
void ForceCopyFileWithRetry(const FileLocation& from, const FileLocation& to,
                            const FileRetryLog& log = FileRetryLog());
// DeleteContents (logged as "DeleteContents") / DeleteRecursive, retried, when anything is
// at the location (tested once, before the first attempt); else they return at once.
// EmptyFileLocationError first.
void ForceDeleteContents(const FileLocation& folder, const FileRetryLog& log);
void ForceDeleteRecursiveWithRetry(const FileLocation& folder,
                                   const FileRetryLog& log = FileRetryLog());

}  // namespace orv::files
