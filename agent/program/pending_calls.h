#pragma once
// Entry points the service loop calls whose owners have not landed yet; each has a
// stand-in in pending_calls.cpp that does nothing harmful.

struct ControlCommand;

// The action-command slot: true with the command when the slot held one (then empty).
bool TakeActionCommand(ControlCommand& command);
