#include "actions/engine/client_state_publisher.h"

#include <mutex>

using namespace orv::downloads;
using namespace orv::agent_ui;
using namespace orv::service;

namespace orv::action_engine {

void PublishEngineBusyState(ActionBusyState& busy, ClientStateSnapshot& snapshot) {
  EngineBusyState state;
  {
    base::CheckedHold hold(busy.lock);
    state.busy = busy.busy;
    state.actionsBlocked = busy.actionsBlocked;
    state.actionRunning = busy.second;
    state.runningActionId = busy.busyActionId;
  }
  snapshot.PublishEngineState(state);
}

void InstallClientStatePublishing(BusyTracker& mainLoop, ClientDownloadManager& downloads,
                                  ClientStateSnapshot& snapshot) {
  mainLoop.SetObserver([&snapshot](bool busy) { snapshot.PublishMainLoopBusy(busy); });
  snapshot.SetDownloadEstimator([&downloads](std::uint64_t actionId) {
    const TransferProgress progress = downloads.GetTransferProgressEstimate(actionId);
    DownloadEstimate estimate;
    estimate.collectedBytes = progress.completedBytes + progress.currentFileBytes;
    estimate.totalBytes = progress.totalBytes;
    estimate.totalKnown = progress.sizeKnown;
    return estimate;
  });
}

void RemoveClientStatePublishing(BusyTracker& mainLoop, ClientStateSnapshot& snapshot) {
  mainLoop.SetObserver(nullptr);
  snapshot.SetDownloadEstimator(nullptr);
  snapshot.PublishMainLoopBusy(false);
}

}  // namespace orv::action_engine
