#pragma once

// Starting the program of a run or wait command (or of an override block) as a child
// process, as the agent, the user on the console or a named local user.
//
//   UnixRunAs               who the child becomes, and whether it starts a session of its
//                           own (completion "job"); the user's entry, groups and
//                           environment are looked up here, before any fork
//   ChildExecErrorReporter  the close-on-exec pipe through which a child whose exec failed
//                           reports its errno; a successful exec closes it unseen
//   CreateUnixProcess       forks and executes; answers the child's process id, or 0 with a
//                           worker error (worker_error.h)
//   JobProcessIsRunning     whether any live process still belongs to a session
//
// The child is a plain child in a process group of its own (in a session of its own for
// completion "job"). Everything it needs (argument and environment vectors, the candidate
// paths of the program along PATH, the user's ids and groups) is built before the fork;
// between fork and exec the child calls only async-signal-safe functions. A child switched
// to another user gets that user's HOME, USER, LOGNAME and SHELL in place of the agent's;
// the rest of the environment, the current folder, the file-creation mask and the signal
// mask are the launching thread's. Descriptors 0 to 2 are inherited; every other one is
// closed by the exec.
//
//   UnixRunAs runAs;
//   if (!runAs.setupAsLocalUser(Overrides::VAL_COMPLETION_PROCESS, "builder")) return Fail();
//   ChildExecErrorReporter reporter;
//   int error = 0, number = 0;
//   pid_t pid = CreateUnixProcess({"/bin/sh", "-c", "exit 3"}, runAs, error, number, reporter);
//   ChildExecCheckWorkerStatus(reporter, error, number);   // 14 with the errno when exec failed
//
// Threads: a UnixRunAs and a reporter belong to the thread that launches (the main thread
// for run, the waiting thread for wait). The console-user and X-session sources are set
// once at start-up.

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "actions/script/overrides.h"
#include "foundation/base/errors/debuggable_exception.h"

namespace orv::launch {

// The identity a child takes.
class UnixRunAs {
 public:
  struct Entry {
    std::string name;
    uid_t uid = 0;
    gid_t gid = 0;
    std::string home;
    std::string shell;
    std::vector<gid_t> groups;  // supplementary groups from the group database
  };

  UnixRunAs() = default;
  UnixRunAs(const UnixRunAs&) = delete;
  UnixRunAs& operator=(const UnixRunAs&) = delete;
  UnixRunAs(UnixRunAs&&) = default;
  UnixRunAs& operator=(UnixRunAs&&) = default;

  // Takes over the other's mode, completion and entry; the other is reset.
  void Seize(UnixRunAs& other);
  // The agent itself (mode "agent").
  void setupAsAgent(script::Overrides::ValueEnum completion);
  // Mode "localuser": true when the password database holds the name.
  bool setupAsLocalUser(script::Overrides::ValueEnum completion, const std::string& userName);
  // Mode "currentuser": the console user as the main thread last recorded it; no console
  // user is a failed lookup.
  bool setupAsCurrentUser(script::Overrides::ValueEnum completion);
  void Reset();

  script::Overrides::ValueEnum mode() const { return mode_; }
  script::Overrides::ValueEnum completion() const { return completion_; }
  // 0 when the entry was found; -1 when the database has no such name; the database's
  // errno; 89 when the lookup raised.
  int lookupStatus() const { return lookupStatus_; }
  const std::optional<Entry>& entry() const { return entry_; }

  // Where setupAsCurrentUser takes the console user's name from; by default the name the
  // main loop stores (the login records). Tests set their own.
  static void SetConsoleUserSource(std::function<std::string()> source);
  // The X session values (DISPLAY, XAUTHORITY, XAUTHLOCALHOSTNAME) for a user's programs;
  // the user is empty for the agent. The agent installs the console session's lookup at
  // start-up; launching without one is a programming fault (a seam of
  // foundation/base/seams/seams.h). Only values found are added to the environment.
  struct XSession {
    std::string display, xauthority, xauthLocalHostName;
  };
  static void SetXSessionSource(std::function<XSession(const std::string& user)> source);
  static XSession XSessionFor(const std::string& user);

 private:
  bool LookUp(script::Overrides::ValueEnum mode, script::Overrides::ValueEnum completion,
              const std::string& name);

  script::Overrides::ValueEnum mode_ = script::Overrides::VAL_RUNAS_AGENT;
  script::Overrides::ValueEnum completion_ = script::Overrides::VAL_COMPLETION_NONE;
  int lookupStatus_ = 0;
  std::optional<Entry> entry_;
};

// The pipe that carries a failed exec's errno from the child to the launcher.
class ChildExecErrorReporter {
 public:
  enum ErrorType : int {
    NOT_INITIALISED = 1,
    TIMEOUT = 2,
    SHORT_READ = 3,
    PIPE_FAILED = 4,
    FCNTL_FAILED = 5,
    SELECT_FAILED = 6,
    READ_FAILED = 7,
    WRITE_FAILED = 8,
  };
  // Raised by init and getChildStatus; the reporter keeps the type and number.
  class Error : public base::DebuggableException {};

  ChildExecErrorReporter() = default;
  ~ChildExecErrorReporter();
  ChildExecErrorReporter(const ChildExecErrorReporter&) = delete;
  ChildExecErrorReporter& operator=(const ChildExecErrorReporter&) = delete;

  // A fresh close-on-exec pipe (any held before is closed).
  void init();
  // In the child, after a failed exec: writes the errno and closes both ends.
  // Async-signal-safe.
  void reportChildExecFailure(int errorNumber) noexcept;
  // In the launcher: closes the write end and waits up to the time-out for the child's
  // report; 0 when the exec succeeded (the pipe closed empty), else the child's errno.
  int getChildStatus();
  void Close() noexcept;

  int errorType() const { return errorType_; }
  int errorNumber() const { return errorNumber_; }
  int readEnd() const { return readFd_; }
  int writeEnd() const { return writeFd_; }
  uint64_t timeoutMilliseconds = 120000;

 private:
  [[noreturn]] void Fail(ErrorType type, int number);

  int readFd_ = -1;
  int writeFd_ = -1;
  int errorType_ = NOT_INITIALISED;
  int errorNumber_ = 0;
};

// The worker error of a reporter's error type (2 to 6, 3 to 7, ... 8 to 12; else 13).
int ChildExecGetError(int reporterErrorType);
// Stores a reporter's failure into the worker-error fields.
void ChildExecSaveError(const ChildExecErrorReporter& reporter, int& workerError, int& errorNumber);
// Reads the exec result: a child's errno becomes worker error 14 with it, a reporter
// failure its mapped worker error; nothing changes when the exec succeeded.
void ChildExecCheckWorkerStatus(ChildExecErrorReporter& reporter, int& workerError,
                                int& errorNumber);

// Forks and executes the program argv[0] (searched along PATH when it holds no "/") with
// argv as its arguments. Returns the child's id, or 0 with the worker error (and error
// number) set: 3 without arguments, 15 when another user's entry is missing, 8 or 9 when
// the pipe cannot be made, 4 when fork fails. The reporter is initialised here.
pid_t CreateUnixProcess(std::vector<std::string> argv, const UnixRunAs& runAs, int& workerError,
                        int& errorNumber, ChildExecErrorReporter& reporter);

// True while a live (not zombie) process of the session exists; reads <procRoot>/<pid>/stat.
bool JobProcessIsRunning(pid_t sessionId, const std::string& procRoot = "/proc");

}  // namespace orv::launch
