#pragma once
// Finding, stopping and starting the installed agent service, for the command-line verbs.
//
//   ServiceControlSetup  where processes are read, which commands control the service, and
//                        the seams for waiting and signalling
//   ServiceControl       the four operations over one setup; ServiceControl::The() is the
//                        process's own (the default setup)
//   GetClientPid, ClientIsRunning, StopClient, StartClient   the same on The()
//
// Processes. GetClientPid walks the entries of the process folder (procRoot, "/proc" by
// default) whose names are decimal numbers and which are folders, skips the calling process,
// reads each one's name from "<procRoot>/<pid>/comm" (the kernel's short command name,
// without its line break) and returns the first whose name is exactly "ORVClient"; 0 when
// none is, -1 when the folder cannot be opened.
//
// The service. The service manager is asked through commands run without a shell (argv
// lists, the program as an absolute path; standard input on "/dev/null"):
//   state    prints the service's state on its first line; "active" counts as running under
//            the service manager, "inactive" and "failed" as stopped; a state that cannot be
//            read (the command does not run, prints nothing) is none
//   stop     stops the service; a status other than 0 is a failure
//   start    replaces the calling process (execv)
// The defaults are "/usr/bin/systemctl" with "is-active", "stop" and "start" and the service
// "ORVClient". ServiceControlSetup::FromSettings takes the commands from the client settings
// "_ORVClient_ServiceControl_StateCommand", "_ORVClient_ServiceControl_StopCommand" and
// "_ORVClient_ServiceControl_StartCommand" when they are set: words separated by spaces, the
// first an absolute path; a setting that is empty, missing or not of that form keeps the
// default.
//
// StopClient: when the state is "active", runs the stop command (failure: false) and then up
// to 60 times waits 2 s and reads the state, true once it is stopped, false after the last.
// Otherwise (no state, or not active) it stops the process by signal in two attempts, SIGTERM
// then SIGKILL: no agent process: true; process table unreadable: false; the signal refused
// with EPERM: false; then up to 15 times waits 2 s and asks again, true once none is left.
// False after the second attempt.
//
// StartClient: execv of the start command; when that fails, of the start script with "start";
// when that fails too, waits 30 s and tries the script once more; then returns false. It
// returns only when nothing could be started.
//
// Threads: a ServiceControl is used by one thread at a time. Failures are results, never
// exceptions (the commands' failures included).
//
// Example:
//   bool running = false;
//   if (ClientIsRunning(running) && running && !StopClient())
//     Say("Aborting key exchange because ORVClient can't be stopped.");
//   StartClient();                    // returns only on failure
//   Say("Could not restart ORVClient.");

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace orv::control {

struct ServiceControlSetup {
  std::string procRoot = "/proc";
  std::string processName = "ORVClient";
  std::vector<std::string> stateCommand = {"/usr/bin/systemctl", "is-active", "ORVClient"};
  std::vector<std::string> stopCommand = {"/usr/bin/systemctl", "stop", "ORVClient"};
  std::vector<std::string> startCommand = {"/usr/bin/systemctl", "start", "ORVClient"};
  std::string startScript = "/etc/init.d/orvclient";
  std::uint32_t stopStatePolls = 60;
  std::uint32_t stopSignalPolls = 15;
  std::uint32_t pollSeconds = 2;
  std::uint32_t scriptRetrySeconds = 30;
  // Waits that many seconds; the default sleeps.
  std::function<void(std::uint32_t seconds)> wait;
  // Sends a signal, as kill(2) does (0 or -1 with errno); the default is kill.
  std::function<int(pid_t pid, int signal)> sendSignal;

  // The defaults with the commands that the client settings name (see the header note).
  static ServiceControlSetup FromSettings();
};

// Splits a command setting into words; empty when the text is empty or its first word is not
// an absolute path.
std::vector<std::string> SplitCommandSetting(const std::string& text);

class ServiceControl {
 public:
  // The process's own, over ServiceControlSetup::FromSettings() read on the first call.
  static ServiceControl& The();

  explicit ServiceControl(ServiceControlSetup setup);

  const ServiceControlSetup& Setup() const { return setup_; }

  std::int32_t GetClientPid() const;
  // False when the process table cannot be read; otherwise true, with running set when
  // another agent process exists.
  bool ClientIsRunning(bool& running) const;
  bool StopClient() const;
  bool StartClient() const;

  // The first line of the state command's output; false when none could be read.
  bool ReadServiceState(std::string& state) const;

 private:
  bool RunStopCommand() const;
  void Wait(std::uint32_t seconds) const;
  ServiceControlSetup setup_;
};

std::int32_t GetClientPid();
bool ClientIsRunning(bool& running);
bool StopClient();
bool StartClient();

}  // namespace orv::control
