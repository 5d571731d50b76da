#pragma once
// The outermost layer of the agent daemon: the process entry, the detaching from the
// terminal, the signal handling and the top-level guard around the agent's run.
//
//   AgentProgram        what the entry calls of the layers above it: the command-line verbs,
//                       the check made before detaching, the telemetry's power history and
//                       the run itself (start-up, service loop, shutdown). The program's
//                       main hands its own to AgentMain, which passes it down.
//   AgentMain           the body of main(): umask 022, "LC_ALL" of exactly "POSIX" removed,
//                       the fixed executable location recorded, then the verbs, then (unless
//                       a word of argv is "-noservice" in any letter case) Daemon, then
//                       InternalMain
//   Daemon              fork, setsid, fork; the grandchild alone returns, with descriptors 0
//                       to 2 on "/dev/null" and every other descriptor closed
//   InternalMain        records the main thread, installs the signal handling, makes the
//                       power history, runs ClientMain
//   ClientMain          runs the program's ClientMainHelper2; an exception escaping
//                       it becomes stop reason 27 ("Unexpected error at top level")
//   SignalHandling      the handlers of one run (see below)
//
// Signals. The handlers only record: each writes the signal's number into a pipe (a
// self-pipe) and returns. A thread of the entry reads the pipe: SIGTERM and SIGINT become
// ControlManager::SetStopRequest(15) on that thread, which sets the reason and wakes the main
// thread through the thread-stop event without waiting for it; SIGCHLD makes the thread reap
// every finished child (waitpid(-1, WNOHANG) until none). SIGPIPE and SIGALRM are caught and
// do nothing, so a blocking call they interrupt fails with EINTR instead of ending the
// process; SIGXFSZ is ignored, so a write beyond the file-size limit fails instead of killing
// the agent. All handlers are installed without SA_RESTART. Blocking nothing keeps the signal
// mask of programs the agent starts as it was.
//
// Exit status. Detached, the process exits with 0 whatever the stop reason. In the foreground
// ("-noservice") it exits with 0 for a requested stop (no reason, or a stop asked for by the
// service manager: 15, 16) and with 1 for any other reason (a fatal start-up stop among them).
// A verb returns its own exit code. A check before detaching that refuses exits with 1.
//
// Threads: all of it runs on the process's initial thread, which becomes the main thread;
// SignalHandling adds its one thread for the life of the run.
//
// Failures: a failed fork writes "fork: <system error>" to standard error and exits with 1.
// SignalHandling raises SignalSetupError when the pipe or the thread cannot be made;
// InternalMain then says "Unable to set up signal handling." on standard error and runs with
// the inherited dispositions (a SIGTERM still ends the process, only not in order).
//
// Example (a program's main):
//   class Agent : public AgentProgram { ... };
//   int main(int argc, char** argv) {
//     static Agent agent;
//     return AgentMain(agent, argc, argv);
//   }

#include <cstdint>

#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/text/ustring.h"

namespace orv::telemetry {
class PowerHistory;
}  // namespace orv::telemetry

namespace orv::control {

class AgentProgram {
 public:
  virtual ~AgentProgram();
  // The command-line verbs: true when argv held one, with exitCode set to its result.
  virtual bool ProcessClientCommands(int argc, char** argv, int& exitCode) = 0;
  // Before detaching, while the terminal is still there: false (having said why on standard
  // error) ends the process with status 1.
  virtual bool MayStart() = 0;
  // The power history of the run (null: none) and its disposal.
  virtual orv::telemetry::PowerHistory* CreatePowerHistory() = 0;
  virtual void DestroyPowerHistory(orv::telemetry::PowerHistory* history) = 0;
  // Start-up, service loop and shutdown; returns the stop reason and writes its description
  // into `description` when start-up fails. May throw.
  virtual std::int32_t ClientMainHelper2(void* context, base::AutoUString<base::UTF8>& description,
                                         orv::telemetry::PowerHistory* history) = 0;
};

// The fixed path of the agent executable, recorded as the executable location.
inline constexpr char kClientInstallationPath[] = "/opt/ORVClient/bin/ORVClient";

// Whether any word of argv, argv[0] included, is "-noservice" ignoring letter case.
bool HasNoServiceWord(int argc, char** argv);
// Removes "LC_ALL" from the environment when it is exactly "POSIX".
void RemovePosixLcAll();

// The program is borrowed for the run.
int AgentMain(AgentProgram& program, int argc, char** argv);
void Daemon();
// The exit status (see the header note); foreground tells whether the process stayed in the
// foreground.
int InternalMain(AgentProgram& program, bool foreground);
// Runs the program's ClientMainHelper2 (see above).
std::int32_t ClientMain(AgentProgram& program, void* context,
                        base::AutoUString<base::UTF8>& description,
                        orv::telemetry::PowerHistory* history);
// The foreground exit status for a run's stored stop reason.
int ForegroundExitStatus(std::int32_t storedStopReason);

// The pipe or the thread of the signal handling cannot be made.
class SignalSetupError : public base::DebuggableException {};

// The handlers of one run: installed by the constructor, put back as they were and the
// thread joined by the destructor. One at a time per process; main thread.
class SignalHandling {
 public:
  SignalHandling();
  SignalHandling(const SignalHandling&) = delete;
  SignalHandling& operator=(const SignalHandling&) = delete;
  ~SignalHandling();

 private:
  class Reader;
  Reader* reader_;
};

}  // namespace orv::control
