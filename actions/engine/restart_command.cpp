#include "actions/engine/restart_command.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

using namespace orv::script;

extern char** environ;

namespace orv::action_engine {

std::vector<std::string> ShutdownCommand(ActionShellParser::CommandType type, unsigned delaySeconds,
                                         const std::string& message) {
  const bool shutdown = type == ActionShellParser::CMD_SHUTDOWN;
  return {"/usr/sbin/shutdown", "-y",   "-g" + std::to_string(delaySeconds), "-i",
          shutdown ? "5" : "6", message};
}

int SpawnSystemCommand::Run(const std::vector<std::string>& argv) {
  if (argv.empty())
    return -1;
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv)
    args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0)
    return -1;
  int status = 0;
  // Only our own child is waited for: the agent's other children keep their exit status.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR)
      return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace orv::action_engine
