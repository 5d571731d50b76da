#include "ui/messages/platform_hooks.h"

using namespace orv::telemetry;
using namespace orv::base;

namespace orv::messages {

void CheckUserActivity(PowerHistory&, TimeInterval&) {}

bool RegisterForSystemPowerEvents(PowerHistory&) {
  return false;
}

void HandleSystemPowerEvents() {}

void ForceActive() {}

}  // namespace orv::messages
