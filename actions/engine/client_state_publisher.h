#pragma once

// The main thread's side of the state snapshot that the UI I/O thread answers the UI
// processes' progress questions from (ui/agent/ui_agent_bridges.h): the engine's busy state
// after each of its turns, every change of the main loop's busy flag, and the download
// manager's transfer estimate of an action.
//
//   PublishEngineBusyState        copies the engine's busy state (read under its lock)
//   InstallClientStatePublishing  the main loop's tracker reports its changes, the download
//                                 manager answers the estimates
//   RemoveClientStatePublishing   undoes it (before the tracker or the manager goes)
//
// Threads: main thread. The download estimate is the download manager's own, which it
// keeps for the UI I/O thread under its progress lock.
//
// Example:
//   InstallClientStatePublishing(ClientBusyTracker::The(), ClientDownloadManager::The(),
//                                TheClientStateSnapshot());
//   engine.DoWork(0, slice, busy);
//   PublishEngineBusyState(busy, TheClientStateSnapshot());

#include "actions/downloads/client_download_manager.h"
#include "actions/engine/action_manager.h"
#include "agent/service/busy_tracker.h"
#include "ui/agent/ui_agent_bridges.h"

namespace orv::action_engine {

void PublishEngineBusyState(ActionBusyState& busy, agent_ui::ClientStateSnapshot& snapshot);
void InstallClientStatePublishing(service::BusyTracker& mainLoop,
                                  downloads::ClientDownloadManager& downloads,
                                  agent_ui::ClientStateSnapshot& snapshot);
void RemoveClientStatePublishing(service::BusyTracker& mainLoop,
                                 agent_ui::ClientStateSnapshot& snapshot);

}  // namespace orv::action_engine
