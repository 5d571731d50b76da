#include "ui/agent/ui_agent_bridges.h"

#include <utility>

namespace orv::agent_ui {

void ClientStateSnapshot::PublishEngineState(const EngineBusyState& state) {
  base::CheckedHold held(lock_);
  engine_ = state;
}

void ClientStateSnapshot::PublishMainLoopBusy(bool busy) {
  base::CheckedHold held(lock_);
  mainLoopBusy_ = busy;
}

void ClientStateSnapshot::SetDownloadEstimator(Estimator estimator) {
  base::CheckedHold held(lock_);
  estimator_ = std::move(estimator);
}

std::int32_t ClientStateSnapshot::ClientActionState(std::uint64_t actionId) const {
  base::CheckedHold held(lock_);
  if (!mainLoopBusy_ && !engine_.busy && !engine_.actionsBlocked)
    return 0;
  return engine_.actionRunning && engine_.runningActionId == actionId ? 2 : 1;
}

DownloadEstimate ClientStateSnapshot::DownloadEstimateOf(std::uint64_t actionId) const {
  base::CheckedHold held(lock_);
  return estimator_ ? estimator_(actionId) : DownloadEstimate{};
}

EngineBusyState ClientStateSnapshot::EngineState() const {
  base::CheckedHold held(lock_);
  return engine_;
}

ClientStateSnapshot& TheClientStateSnapshot() {
  // Never destroyed: the UI I/O thread may ask it while the process ends.
  static ClientStateSnapshot& snapshot = *new ClientStateSnapshot;
  return snapshot;
}

}  // namespace orv::agent_ui
