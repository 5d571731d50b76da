// ORVClient: the agent daemon.
#include "agent/control/process_entry.h"
#include "agent/program/agent_startup.h"

int main(int argc, char** argv) {
  static ClientAgentProgram program;
  InstallAgentProgram(&program);
  return AgentMain(argc, argv);
}
