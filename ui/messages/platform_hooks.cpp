#include "ui/messages/platform_hooks.h"

void CheckUserActivity(PowerHistory&, TimeInterval&) {}

bool RegisterForSystemPowerEvents(PowerHistory&) {
  return false;
}

void HandleSystemPowerEvents() {}

void ForceActive() {}
