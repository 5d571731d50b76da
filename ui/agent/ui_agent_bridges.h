#pragma once

// What the UI I/O manager's thread reaches of the rest of the agent without calling the
// main thread: the notification listener it reconfigures, and a snapshot of the main
// thread's state that it answers the UI processes' progress questions from. Both are
// declared here, below the action engine and the agent's start-up, which install them.
//
//   UIListenerControl     the listener's two operations the manager applies for a listener
//                         configuration record (kind 20): listen as configured, or shut down
//   ClientStateSnapshot   the busy state of the main loop and of the action engine, published
//                         by the main thread whenever it changes, and the download figures of
//                         an action; read by the UI I/O thread ("ActionProgress",
//                         "DownloadProgress")
//   TheClientStateSnapshot  the agent's one snapshot
//
// The client action state of an action: 0 ("Ready") while neither the agent is busy nor its
// actions are blocked; otherwise 2 ("RunningThisAction") when the running action is the one
// asked about, 1 ("Busy") for any other.
//
// Threads: UIListenerControl's operations run on the UI I/O thread. ClientStateSnapshot's
// Publish and Set calls come from the main thread, its readers from any thread; all of it
// is under the snapshot's lock, so a reader sees the running flag and its id together. The
// download estimator is called under that lock and must not call back into the snapshot.
//
// Example:
//   ClientStateSnapshot& s = TheClientStateSnapshot();
//   s.PublishEngineState({true, false, true, 42});   // action 42 runs
//   s.ClientActionState(42);   // 2
//   s.ClientActionState(7);    // 1

#include <cstdint>
#include <functional>
#include <mutex>

#include "runtime/control/control_commands.h"
#include "foundation/base/threads/checked_locks.h"

namespace orv::agent_ui {

class UIListenerControl {
 public:
  virtual ~UIListenerControl() = default;
  // The record's listen flag is set: listen on its port with its other parameters.
  virtual void ListenTo(const control::UIListenerConfigurationData& configuration) = 0;
  virtual void Shutdown() = 0;
};

struct EngineBusyState {
  bool busy = false;            // an action runs (set at its start, cleared at its end)
  bool actionsBlocked = false;  // the engine holds every action back for now
  bool actionRunning = false;
  std::uint64_t runningActionId = 0;
};

// What the download cache knows of an action's transfer.
struct DownloadEstimate {
  std::uint64_t collectedBytes = 0;
  std::uint64_t totalBytes = 0;
  bool totalKnown = false;
};

class ClientStateSnapshot {
 public:
  using Estimator = std::function<DownloadEstimate(std::uint64_t actionId)>;

  void PublishEngineState(const EngineBusyState& state);
  // The main loop is busy with a gather, a report or a reset.
  void PublishMainLoopBusy(bool busy);
  // Empty: nothing is known of any download.
  void SetDownloadEstimator(Estimator estimator);

  std::int32_t ClientActionState(std::uint64_t actionId) const;
  DownloadEstimate DownloadEstimateOf(std::uint64_t actionId) const;
  EngineBusyState EngineState() const;

 private:
  mutable base::CheckedMutex lock_;
  EngineBusyState engine_ ORV_GUARDED_BY(lock_);
  bool mainLoopBusy_ ORV_GUARDED_BY(lock_) = false;
  Estimator estimator_ ORV_GUARDED_BY(lock_);
};

ClientStateSnapshot& TheClientStateSnapshot();

}  // namespace orv::agent_ui
