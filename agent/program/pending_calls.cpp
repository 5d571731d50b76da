#include "agent/program/pending_calls.h"

#include "agent/control/control_commands.h"

// Stand-in until the main-module utilities fill the slot: it is always empty.
bool TakeActionCommand(ControlCommand&) { return false; }
