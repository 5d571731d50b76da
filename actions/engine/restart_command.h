#pragma once

// Restarting or shutting down the computer: the command the engine's restart-only step
// composes, and the seam that runs it.
//
//   ShutdownCommand        composes the argument vector of the system's shutdown command
//   SystemCommandRunner    runs an argument vector (the seam; tests install a recorder and
//                          never take the machine down)
//   SpawnSystemCommand     the agent's runner: the program is started as a child without a
//                          shell (the message goes to it as one argument, whatever quotes it
//                          holds) and waited for by its own process id
//
// Example:
//   SpawnSystemCommand runner;
//   runner.Run(ShutdownCommand(ActionShellParser::CMD_RESTART, 60, "Velkor Restart"));
//
// Threads: the main thread runs it; the wait is bounded by the command itself.

#include <string>
#include <vector>

#include "actions/script/action_shell_parser.h"

namespace orv::action_engine {

// "/usr/sbin/shutdown" "-y" "-g<delay>" "-i" "5" (shutdown) or "6" (restart) "<message>".
std::vector<std::string> ShutdownCommand(script::ActionShellParser::CommandType type,
                                         unsigned delaySeconds, const std::string& message);

class SystemCommandRunner {
 public:
  virtual ~SystemCommandRunner() = default;
  // The command's exit status; -1 when it could not be started or ended by a signal.
  virtual int Run(const std::vector<std::string>& argv) = 0;
};

class SpawnSystemCommand : public SystemCommandRunner {
 public:
  int Run(const std::vector<std::string>& argv) override;
};

}  // namespace orv::action_engine
