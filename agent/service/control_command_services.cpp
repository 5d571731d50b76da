#include "agent/service/control_command_services.h"

#include "agent/control/control_manager.h"

void InstallControlCommandServices(ControlManager&) {}

bool ControlCommandWaits(ControlManager&, const ControlCommand& command) {
  return command.command != ClientCommandID::None;
}
