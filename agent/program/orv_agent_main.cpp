// ORVClient: the agent daemon.
#include <cstdlib>

#include "agent/control/process_entry.h"
#include "agent/program/agent_startup.h"
#include "settings/system_root.h"

int main(int argc, char** argv) {
  // A system root moves every fixed path of the agent below one folder: how the tests and a
  // build folder run the agent without touching the machine's own installation.
  if (const char* root = std::getenv("ORVClientSystemRoot"); root != nullptr && root[0] != 0)
    SettingsSystemRoot::Set(FileLocation(root));
  static ClientAgentProgram program;
  InstallAgentProgram(&program);
  return AgentMain(argc, argv);
}
