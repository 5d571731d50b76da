#pragma once

// What the program commands of the executor share: "run", "wait" and the override block
// that may precede either (action_shell_command.h declares the handlers).
//
//   ProgramExecuteAttributes   the override block's record with the substituted command
//                              line, handed to ActionShellCommand::ProgramExecute
//   CurrentProgramLaunch       the outcome of the last program a command started: reset by
//                              every command that starts one, written by the waiting thread,
//                              read by the executor only after that thread has ended
//
// "run" starts the program and goes on once its exec result is known; "wait" starts it on a
// waiting thread, and the line's result comes from CleanUp: a worker error (a time-out, an
// exec failure, a program killed by a signal, which names the signal) fails the line; any
// exit status succeeds and is recorded as the action's exit code ("Exit Code=3").
//
//   ProgramExecuteAttributes attributes(overrides, substitutedLine);
//   exec.ProgramExecute(thread, attributes, substitutedLine);   // from the override block
//
// Threads: the launch outcome lives at file level so that a waiting thread that outlives
// its executor (an action destroyed while it waits) still writes to live memory. One
// waiting thread exists at a time (the executor starts no other line meanwhile).

#include <cstdint>

#include "actions/launch/process_wait.h"
#include "actions/script/overrides.h"
#include "foundation/base/text/ustring.h"

namespace orv::commands {

// The record's values (its user name, target user name and password are owned copies; the
// password is a secret, never logged) with the substituted command line.
struct ProgramExecuteAttributes : script::ProgramExecuteOverrides {
  ProgramExecuteAttributes() = default;
  ProgramExecuteAttributes(const script::ProgramExecuteOverrides& overrides,
                           const base::UStringRef<base::UTF8>& commandLine)
      : script::ProgramExecuteOverrides(overrides), commandLine(commandLine), valid(true) {}

  base::CopiedUString<base::UTF8> commandLine;
  base::CopiedUString<base::UTF8> errorText;
  bool valid = false;
};

// The outcome of the last program started by a command (see the overview).
launch::ProcessLaunchResult& CurrentProgramLaunch();

}  // namespace orv::commands
