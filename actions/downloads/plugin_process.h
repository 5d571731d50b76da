#pragma once

// DownloadPluginBaseProcess: one outside program run as a child of the agent, with an
// optional control pipe on its standard input, waited for with a time limit, told things
// line by line, and stopped by its own process id.
//
//   DownloadPluginBaseProcess                    the running child; a copyable value whose
//                                                copies share the control descriptor, the
//                                                process handle and the two run files
//   UnixDownloadPluginBaseProcessFailureHandler  what to do when the program cannot be
//                                                started (called in the agent, after the
//                                                child reported its exec error)
//   ComputeArgv and its companions               the argument vector from a program path
//                                                and a parameter text
//
// Starting. The program is executed directly (never through a shell): a path holding "/"
// is used as it is, a bare name is looked up along PATH before the fork. Everything the
// child needs (argument vector, resolved path) is built before the fork; between fork and
// exec the child makes only system calls. Every descriptor the agent made is close-on-exec
// (the control pipe too; the child's standard input is a dup of its read end); the child
// also marks every inherited descriptor above 2 close-on-exec, so the program gets only its
// standard input, output and error. A failed exec is reported to the agent through a
// close-on-exec pipe (errno), the child exits with 1 at once, and the agent calls the
// failure handler with the error's text before StartProcess returns; the wait for that pipe
// is bounded too.
//
// Waiting. Wait(status, seconds) checks the child, then sleeps a second, looks at the
// status, and checks again, seconds + 1 checks in all: true once the child exited (or was
// collected by somebody else: ECHILD), false when the status became non-zero, the time ran
// out or waiting failed. No wait here is unbounded.
//
// Stopping. Kill sends SIGTERM through the process's own handle (a pidfd, so a reused
// process id is never signalled), waits up to KillGraceMilliseconds for it to end, then
// sends SIGKILL and collects the child by its own id (waitpid(pid), never waitpid(-1)).
// Afterwards the id is 0; a second Kill does nothing.
//
// Ownership: the last copy closes the control descriptor and the process handle and
// removes both run files (errors ignored); it does not stop the child.
//
// Threads: one thread at a time per object (a job thread for download plug-ins). The
// status variable is written by another thread and read after each sleep.
//
// Example:
//   DownloadPluginBaseProcess p;
//   p.StartProcess(FileLocation(U8("/opt/x/fetch")), U8("-v \"a b\""), handler, true);
//   std::atomic<DownloadPluginBaseProcess::ClientDownloadPluginStatus> status{0};
//   if (!p.Wait(status, 30)) { p.Notify(U8("CancelAndExit")); if (!p.Wait(status, 10)) p.Kill(); }

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <memory>

#include "foundation/base/errors/exception_pl.h"
#include "foundation/base/text/ustring.h"
#include "foundation/files/file_location.h"

namespace orv::downloads {

// Runs when the program cannot be executed; gets the system's text of the exec error.
class UnixDownloadPluginBaseProcessFailureHandler {
 public:
  virtual ~UnixDownloadPluginBaseProcessFailureHandler() = default;
  virtual void operator()(const base::UStringRef<base::UTF8>& errorText) const = 0;
};

// Closes a descriptor unless it is 0 or -1.
struct DisposeFDByClose {
  static void Dispose(int descriptor);
};
// Frees an argument vector made by ComputeArgv: each string, then the vector.
struct DisposeArgvByFree {
  static void Dispose(char** argv);
};

class DownloadPluginBaseProcess {
 public:
  // 0 keep waiting, 1 pause requested, 2 cancel requested.
  using ClientDownloadPluginStatus = int;

  // Removes the file if it exists, ignoring every error.
  struct DisposeByRemovingFile {
    static void Dispose(const files::FileLocation& location);
  };

  // How long Kill waits between SIGTERM and SIGKILL.
  static constexpr unsigned KillGraceMilliseconds = 2000;

  DownloadPluginBaseProcess() = default;

  // Raises ExceptionPL "Failed to create pipe", "Failed to create plugin process" or
  // "Out of memory processing argv"; nothing is left running then.
  void StartProcess(const files::FileLocation& program,
                    const base::UStringRef<base::UTF8>& parameters,
                    const UnixDownloadPluginBaseProcessFailureHandler& onFailure, bool controlPipe);

  bool Wait(std::atomic<ClientDownloadPluginStatus>& status, unsigned timeoutSeconds) const;
  // Writes the text and a line feed to the control pipe; false without a pipe or on a
  // short write (a child that closed its end gives EPIPE, never SIGPIPE).
  bool Notify(const base::UStringRef<base::UTF8>& text) const;
  void Kill();
  // A child was started, is not known to have exited, and a non-blocking wait shows it
  // still running.
  bool Running() const;
  pid_t ProcessId() const { return pid_; }
  // The exit status Wait collected (waitpid's status), or -1 when none was collected here.
  int ExitStatus() const;

  // The run files, removed when the last copy goes.
  void SetRunFiles(const files::FileLocation& first, const files::FileLocation& second);
  files::FileLocation FirstRunFile() const;
  files::FileLocation SecondRunFile() const;

  // A new vector: the program path unchanged, then the parameter text's arguments (blanks
  // split outside double quotes; a double quote toggles quoting and is dropped; a backslash
  // directly before a double quote makes it literal), then a null entry. Free it with
  // DisposeArgvByFree. Raises "Out of memory processing argv".
  static char** ComputeArgv(const char* program, const char* parameters);
  static const char* SkipBlank(const char* text);
  static const char* SkipArg(const char* text);
  // Copies [begin, end) into out (room for end - begin + 1 bytes) with the marks removed.
  static void CopyStringRemovingMarks(const char* begin, const char* end, char* out);

 private:
  struct Shared;
  pid_t pid_ = 0;
  std::shared_ptr<Shared> shared_;
};

}  // namespace orv::downloads
