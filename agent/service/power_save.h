#pragma once
// Power save: when the agent has nothing to do, the service loop lets the main thread rest
// for the time the power level and network state give (ControlManager::
// EvaluatePowerSaveTimeout). A free function of the control manager's operation, taking the
// control manager first (it reaches command polling and the later subsystems' hooks).
//
// EnterPowerSaveMode: false when power save is off ("_ORVClient_Resource_PowerSaveEnable",
// "_ORVClient_Resource_PowerSaveDeepSleepEnable") or the agent is not idle; else it pauses
// the real-time query worker and the compliance API and
//   - deep sleep (takes precedence): waits for the wake event of the UI channel or the
//     thread-stop event, at most the timeout; an event gives false; then polls for commands;
//   - light power save: sleeps one minute at a time in 500 ms slices through
//     ControlManager::Sleep; a sleep cut short, a download becoming available, an address
//     change or compliance work ends it with false; else true when the time is used up;
// then restores both workers, the phase accounting and the pacing's too-soon timer and
// logs "Exiting Client power save mode" (true) or "Interrupted Client power save mode".
//
// While the main thread rests, what the other threads queue for it is bounded by the queue
// itself (UIDataQueue, runtime/control/control_commands.h).
//
// Threads: main thread only; a stop request from another thread ends either flavour within
// one slice (deep sleep: at once).

#include <cstdint>

#include "agent/service/neighbour_services.h"

namespace orv::http {
class AuthenticationHandler;
}  // namespace orv::http
namespace orv::control {
class ControlManager;
}  // namespace orv::control

namespace orv::service {

bool EnterPowerSaveMode(control::ControlManager& control, http::AuthenticationHandler& handler);

// One refresh of the process table (ProcessTable::BeginLoop): true when an instance count
// changed or entries were added. What the refresh raises (a statistics file that cannot be
// written) reaches the caller; power save, which has no one to tell, drops it.
bool RefreshProcessTable();

// What power save asks of evaluation pacing, installed by the program at start-up
// (EvaluationManager::The() in the agent). Required: calling one empty is a programming
// fault naming it (Require, agent/service/neighbour_services.h).
struct PowerSaveServices {
  // Evaluation is processing actions.
  NeighbourHook<bool()> processingActions{"powerSave.processingActions"};
  // The evaluation context's timing port restarts its too-soon timer.
  NeighbourHook<void()> resetTooSoonTimer{"powerSave.resetTooSoonTimer"};

  template <typename V>
  void ForEachHook(V&& visit) const {
    visit(processingActions);
    visit(resetTooSoonTimer);
  }
};
PowerSaveServices& PowerSaveHooks();

}  // namespace orv::service
