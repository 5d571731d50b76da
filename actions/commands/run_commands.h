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
#include "base/text/ustring.h"

struct ProgramExecuteAttributes {
  ProgramExecuteAttributes() = default;
  ProgramExecuteAttributes(const ProgramExecuteOverrides& overrides,
                           const UStringRef<UTF8>& commandLine);

  Overrides::ValueEnum completion = Overrides::VAL_COMPLETION_NONE;
  Overrides::ValueEnum priority = Overrides::VAL_PRIORITY_NORMAL;
  Overrides::ValueEnum hidden = Overrides::VAL_HIDDEN_FALSE;
  Overrides::ValueEnum detached = Overrides::VAL_DETACHED_FALSE;
  Overrides::ValueEnum runas = Overrides::VAL_RUNAS_AGENT;
  Overrides::ValueEnum user = Overrides::VAL_USER_EMPTY;
  Overrides::ValueEnum password = Overrides::VAL_PASSWORD_NONE;
  Overrides::ValueEnum asadmin = Overrides::VAL_ASADMIN_EMPTY;
  Overrides::ValueEnum targetuser = Overrides::VAL_TARGETUSER_EMPTY;
  Overrides::ValueEnum timeout = Overrides::VAL_TIMEOUT_EMPTY;
  Overrides::ValueEnum disposition = Overrides::VAL_DISPOSITION_ABANDON;
  CopiedUString<UTF8> userName;
  CopiedUString<UTF8> targetUserName;
  // A secret: never logged.
  CopiedUString<UTF8> passwordText;
  uint32_t timeoutSeconds = 0;
  CopiedUString<UTF8> commandLine;
  CopiedUString<UTF8> errorText;
  bool valid = false;
};

// The outcome of the last program started by a command (see the overview).
ProcessLaunchResult& CurrentProgramLaunch();
