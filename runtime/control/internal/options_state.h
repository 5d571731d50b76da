#pragma once

namespace orv::control {

// The persistent-state part of the options manager keeps caches of its own (the computer
// id, the last relay-select time, the buffers behind its text and location getters); the
// state reset of runtime/control/options_manager_services.h empties them through this call.
//
// Threads: main thread only.

namespace options_manager_internal {

void ResetPersistentStateCaches();

}  // namespace options_manager_internal

}  // namespace orv::control
