#pragma once

// Starting the co-process: how ChildWorker::Manager (child_worker_parent.h) turns a
// program path into a configured child.
//
//   1. two pipes (close-on-exec in this process, so that programs started by other
//      threads do not keep their ends open): the request pipe to the child's standard
//      input, the answer pipe from its standard output;
//   2. HighestFileDescriptor(), then fork;
//   3. forked process: the pipe ends become descriptors 0 and 1 (standard error stays
//      as inherited), every descriptor from 3 up becomes close-on-exec, so the program
//      inherits only 0, 1 and 2; then the switch of user, then execv (no PATH search,
//      the environment is inherited);
//   4. manager: "initSuccess", then "config" (wasIdle, idleTimeout), then "gotConfig".
//
// A forked process that cannot become the program writes one "error" header where the
// manager waits for "initSuccess" and ends with status 1; the manager raises
// ProtocolError "(type: T file: F line: L debugInfo: D)" with T one of "dup2Error",
// "userNotFound", "uidLookupError", "setuidFailed", "execError" and D the system's
// message for errno.
//
// Switching user: with a user name set, the child takes that user's id, primary group
// and supplementary groups. When it cannot (the manager lacks the privilege, say), it
// refuses to run ("setuidFailed"): it never runs the program as the manager's user.
//
// Everything the forked process needs (argument vector, user ids and groups) is
// prepared before the fork, so that after it only system calls run; that keeps the
// start safe in a process with other threads.
//
// Threads: the manager's thread; the user lookup is serialised (child_worker_system.h).

#include <sys/types.h>

#include <vector>

#include "relevance/engine/child_worker_system.h"

namespace orv::relevance_engine {

namespace ChildWorker {

// Fills the two objects with the read and write ends of a new close-on-exec pipe;
// PipeSyscallFailed (side Parent) when the pipe cannot be made.
void createPipe(files::FileDescriptor& readEnd, files::FileDescriptor& writeEnd);

// What the forked process needs, made before the fork.
struct ChildProgram {
  const char* path = nullptr;
  std::vector<char*> argv;  // path, the arguments, then a null pointer
  bool switchUser = false;
  int lookupResult = 0;  // UNIXPasswdDB::lookupUID's result for the user
  int lookupErrno = 0;
  uid_t uid = 0;
  gid_t gid = 0;
  std::vector<gid_t> groups;
};

// In the forked process: closes the manager's ends, runs the program on the child's
// ends, or reports why it could not. Never returns: ends the process with _exit(1).
[[noreturn]] void tryRunChild(const ChildProgram& program, files::FileDescriptor& managerRead,
                              files::FileDescriptor& managerWrite, files::FileDescriptor& childRead,
                              files::FileDescriptor& childWrite, int highest);

}  // namespace ChildWorker

}  // namespace orv::relevance_engine
