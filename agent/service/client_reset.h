#pragma once
// Client reset: the agent forgets what it learned from its deployment (content, sites,
// reports, settings dated by the server; a hard reset also its relay choice) and starts
// over from the action-site masthead. Requested through the control manager's soft or
// hard reset request; carried out on the main thread between loop steps.
//
//   ResetClient(busy)    busy for the call; background evaluation stops and is started
//                        again however the call ends; the request is cleared first, so a
//                        failed reset is not repeated. False when no action site could be
//                        loaded again from the masthead (the caller stops the agent).
//   ResetSettings(hard)  every setting of the agent and sites stores loses its date; the
//                        sections "Administrators" and "CustomSites" go, and the "Client"
//                        settings named "__Group_..." and "__Client_Role_..."; hard: the
//                        selected relay and the relay lists go too. Then the store is
//                        flushed.
//
// Exceptions other than those of re-adding the action site pass to the caller.
//
// Example:
//   if (ControlManager::The().GetClientResetPending() && !ResetClient(ClientBusyTracker::The()))
//     ControlManager::The().SetStopRequest(StopReason::ResetFailure);

#include "agent/service/busy_tracker.h"

namespace orv::service {

bool ResetClient(ClientBusyTracker& busy);
void ResetSettings(bool hard);

}  // namespace orv::service
