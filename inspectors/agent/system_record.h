#pragma once

// InspectorSystemData: the facts about the agent itself that the agent-state inspectors
// report, filled through the system area of the evaluation context (agent_state_areas.h).
// So far only who may change the action lock, which the options manager keeps and the
// inspectors show.
//
//   InspectorSystemData::ActionLockController   0 client, 1 console, 2 nobody
//
// Plain values; any thread.
//
// Example:
//   InspectorSystemData::ActionLockController who = InspectorSystemData::Console;   // 1

#include <cstdint>

namespace orv::agent_inspectors {

struct InspectorSystemData {
  enum ActionLockController : uint32_t {
    Client = 0,
    Console = 1,
    Nobody = 2,
  };

  ActionLockController actionLockController = Nobody;
};

}  // namespace orv::agent_inspectors
