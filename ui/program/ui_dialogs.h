#pragma once

// The dialog operations the main loop (ui/program/ui_program.h) drives. All run on the main
// thread, inside the one-second timer; none acts on the agent itself: a button queues a
// UICommand (ui/program/ui_commands.h).
//
// The action request dialog (action_request_dialog.cpp) is one top-level window per process.
// The details, confirmation, message and quiet-mode dialogs (other_dialogs.cpp) show
// nothing yet: their operations keep the main loop's contract (a confirmation that is never
// answered leaves the request pending and the action request dialog disabled).

#include <cstdint>

#include "base/time/instant.h"

struct MessageRequest;

void UnixApp_ShowActionRequestDialog(bool flag, TimeInterval remindInterval, bool allowSnooze);
void UpdateActionRequestDialog();
void EnableActionRequestDialog();
void DisableActionRequestDialog();
bool IsActionRequestDialogShown();
bool IsActionRequestDialogEnabled();
void HideActionRequestDialog();

void ShowConfirmationRequestDialog(uint64_t id);
void ShowActionDetailsDialog(uint64_t id);
void ShowMessageDialog(const MessageRequest& message, bool persistent, bool topmost);
void RemoveMessageDialog(uint64_t id);
void RemoveTimedoutMessageDialogs();
void ShowQuietModeDialog(Instant start, Instant end);
void RemoveQuietModeDialog();
