#pragma once

// The hooks through which the service managers and the main loop reach the action engine
// (agent/service/neighbour_services.h): installed once the engine is made, removed before it
// goes. The main loop's turn (doWork) walks within the work time it is given, with the
// engine's busy state.
//
// Example:
//   ActionManager engine(host);
//   ActionBusyState busy;
//   InstallActionEngineServices(engine, busy);
//   ...
//   RemoveActionEngineServices();
//
// Main thread only.

#include "actions/engine/action_manager.h"

namespace orv::action_engine {

void InstallActionEngineServices(ActionManager& engine, ActionBusyState& busy);
// Empties the hooks this engine filled; the others stay.
void RemoveActionEngineServices();

}  // namespace orv::action_engine
