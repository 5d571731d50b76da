#include "agent/service/power_save.h"

#include "agent/control/control_manager.h"

PowerSaveServices& PowerSaveHooks() {
  static PowerSaveServices hooks;
  return hooks;
}

bool EnterPowerSaveMode(ControlManager&, AuthenticationHandler&) {
  return false;
}
