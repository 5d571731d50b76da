#include "agent/service/command_polling.h"

CommandPollingManager& CommandPollingManager::The() {
  static CommandPollingManager manager;
  return manager;
}

CommandPollingManager::CommandPollingManager(SubsectionStore* store) : store_(store) {}

void CommandPollingManager::PollForCommands(AuthenticationHandler&, bool) {}
bool CommandPollingManager::TimedPoll(AuthenticationHandler&, Instant) { return false; }
ControlCommand CommandPollingManager::GetPendingCommand() { return ControlCommand(); }
void CommandPollingManager::NewMessageArrived(ClientCommandID, std::uint32_t, std::uint32_t,
                                              std::uint32_t) {}
