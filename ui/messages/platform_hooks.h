#pragma once

// The platform hooks for user activity and power events that the power history calls. This
// system offers none of these events, so every hook does nothing: CheckUserActivity leaves
// the history and the interval alone, RegisterForSystemPowerEvents answers false (no
// registration), HandleSystemPowerEvents and ForceActive return at once.
//
// Threads: any; nothing is touched.
//
// Example:
//   if (!RegisterForSystemPowerEvents(history)) { /* poll instead */ }

#include "foundation/base/time/instant.h"

namespace orv::telemetry {
class PowerHistory;
}  // namespace orv::telemetry

namespace orv::messages {

void CheckUserActivity(telemetry::PowerHistory& history, base::TimeInterval& idle);
bool RegisterForSystemPowerEvents(telemetry::PowerHistory& history);
void HandleSystemPowerEvents();
void ForceActive();

}  // namespace orv::messages
