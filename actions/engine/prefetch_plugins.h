#pragma once

// Prefetch plug-ins: the programs an action's "execute prefetch plug-in" line runs while the
// agent collects its downloads, each given a time-out. A plug-in that outlives its time-out
// is ended (SIGTERM, then SIGKILL after a short grace) and banned: until the agent process
// ends, a program with the same file name (any case) or the same content digest (the
// default non-security digest) is refused at once.
//
//   PrefetchPlugInRun run;
//   bool normal = LaunchProgramWithTimeOut(line, U8("/opt/fetch --all"), 60, stop, run);
//   if (!normal && run.elapsedSeconds >= 60) AddToBlackList(program, name);
//
// The ban list is process-wide and in memory only; it is used from the main thread (the
// extraction and the inspectors that run there), so nothing is locked.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "actions/script/action_syntax_error.h"
#include "foundation/base/text/ustring.h"
#include "foundation/files/file_location.h"

#define ORV_PREFETCH_PLUGIN_ERROR(Name, Text)                      \
  class Name : public script::ActionSyntaxError {                  \
   public:                                                         \
    explicit Name(uint16_t lineNumber, const char* message = Text) \
        : script::ActionSyntaxError(lineNumber, message) {}        \
  }

namespace orv::action_engine {

ORV_PREFETCH_PLUGIN_ERROR(ExecutePrefetchPlugInRelevanceFailed,
                          "Execute prefetch plug-in relevance substitution failure.");
ORV_PREFETCH_PLUGIN_ERROR(ExecutePrefetchPlugInProcessFailed,
                          "Execute prefetch plug-in failed to launch process.");
ORV_PREFETCH_PLUGIN_ERROR(ExecutePrefetchPlugInBlackListed,
                          "Execute prefetch plug-in attempting to reuse plug-in which took too "
                          "long earlier.");
ORV_PREFETCH_PLUGIN_ERROR(ExecutePrefetchPlugInEarlyExit, "Execute prefetch plug-in exited early.");
ORV_PREFETCH_PLUGIN_ERROR(ExecutePrefetchPlugInWaitFailed,
                          "Execute prefetch plug-in waiting for exit code failed.");
ORV_PREFETCH_PLUGIN_ERROR(ExecutePrefetchPlugInHardError,
                          "Execute prefetch plug-in returned non-zero exit code.");
ORV_PREFETCH_PLUGIN_ERROR(ExecutePrefetchPlugInTakesTOOLONG,
                          "Execute prefetch plug-in taking too long to execute.");
ORV_PREFETCH_PLUGIN_ERROR(ExecutePrefetchPlugInInterrupted,
                          "Execute prefetch plug-in interrupted by orvclient stop.");

#undef ORV_PREFETCH_PLUGIN_ERROR

// What one launch reports besides its answer.
struct PrefetchPlugInRun {
  uint32_t elapsedSeconds = 0;
  base::AutoUString<base::UTF8> programName;  // the first argument as written
  files::FileLocation program;                // the file that ran (or was to run)
  int32_t exitCode = 0;
};

// Runs the command line (split like a command's arguments: blanks separate, quotes group)
// and polls once a second, at most timeoutSeconds times. True when the program exited
// normally (its 8-bit exit status, signed, in exitCode). False when it was ended by a signal,
// when stopping() turned true, or when the time-out was reached (elapsedSeconds then equals
// the time-out and the program has been ended and reaped). The program file is made
// executable for the run when it is not, and gets its mode back on every way out. Throws
// ExecutePrefetchPlugInProcessFailed (nothing to run, no file, fork fails),
// ExecutePrefetchPlugInBlackListed, ExecutePrefetchPlugInEarlyExit and
// ExecutePrefetchPlugInWaitFailed, with the line number.
bool LaunchProgramWithTimeOut(uint16_t lineNumber, const base::UStringRef<base::UTF8>& commandLine,
                              uint32_t timeoutSeconds, const std::function<bool()>& stopping,
                              PrefetchPlugInRun& run);

// True when the program (a path, or a name found on PATH) is banned by name or digest.
bool BlackListed(const base::UStringRef<base::UTF8>& programText);
// Bans the file under the name; true when its digest could be computed (the ban by name
// holds either way).
bool AddToBlackList(const files::FileLocation& file, const base::UStringRef<base::UTF8>& name);
// One text per ban: the name, then, when the digest is known, " sha256: {hex}".
void GetBlackListedPlugins(std::vector<base::CopiedUString<base::UTF8>>& out);

namespace prefetch_plugins_internal {
// Empties the ban list (the agent starts with an empty one).
void ClearBlackListForTesting();
// The grace between SIGTERM and SIGKILL for a plug-in past its time-out.
inline constexpr int kTerminateGraceMilliseconds = 3000;
}  // namespace prefetch_plugins_internal

}  // namespace orv::action_engine
