// What the main thread publishes for the UI I/O thread: the engine's busy state after a
// turn, the main loop's busy flag as it changes, and the download manager's estimate.
#include "actions/engine/client_state_publisher.h"

#include <gtest/gtest.h>

using namespace orv::downloads;
using namespace orv::agent_ui;
using namespace orv::service;
using namespace orv::evaluation;

namespace orv::action_engine {

namespace {

TEST(ClientStatePublisher, TheSnapshotFollowsTheMainThreadsState) {
  ClientStateSnapshot snapshot;
  BusyTracker mainLoop;
  ClientDownloadManager downloads;
  InstallClientStatePublishing(mainLoop, downloads, snapshot);
  ActionBusyState engine;

  EXPECT_EQ(snapshot.ClientActionState(42), 0);
  {
    BusySetter gathering(mainLoop);
    EXPECT_EQ(snapshot.ClientActionState(42), 1);
    { BusySetter nested(mainLoop); }
    EXPECT_EQ(snapshot.ClientActionState(42), 1) << "the outer scope still holds it";
  }
  EXPECT_EQ(snapshot.ClientActionState(42), 0);

  engine.busy = engine.second = true;
  engine.busyActionId = 42;
  PublishEngineBusyState(engine, snapshot);
  EXPECT_EQ(snapshot.ClientActionState(42), 2);
  EXPECT_EQ(snapshot.ClientActionState(7), 1);
  engine.busy = engine.second = false;
  engine.busyActionId = 0;
  engine.actionsBlocked = true;
  PublishEngineBusyState(engine, snapshot);
  EXPECT_EQ(snapshot.ClientActionState(42), 1);
  engine.actionsBlocked = false;
  PublishEngineBusyState(engine, snapshot);
  EXPECT_EQ(snapshot.ClientActionState(42), 0);

  // An action without a transfer: nothing collected, no total.
  const DownloadEstimate none = snapshot.DownloadEstimateOf(42);
  EXPECT_EQ(none.collectedBytes, 0u);
  EXPECT_FALSE(none.totalKnown);

  // Once removed, the tracker tells nobody and the estimates stop.
  RemoveClientStatePublishing(mainLoop, snapshot);
  BusySetter after(mainLoop);
  EXPECT_EQ(snapshot.ClientActionState(42), 0);
}

}  // namespace

}  // namespace orv::action_engine
