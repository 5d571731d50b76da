#pragma once

// The dialog operations the main loop (programs/ui/ui_program.h) drives. All run on the main
// thread, inside the one-second timer; none acts on the agent itself: a button queues a
// UICommand (programs/ui/ui_commands.h).
//
// The action request dialog (action_request_dialog.cpp) is one top-level window per process.
// The details and confirmation dialogs (other_dialogs.cpp) are one window each; while either
// is open the action request dialog stays disabled. Message dialogs are one window per
// message ID, closed by OK, their time-out or the agent; OK sends nothing. The quiet-mode
// notice is one window, shown only while the action request dialog is; while it is open the
// action request dialog stays disabled too.

#include <cstdint>

#include "foundation/base/time/instant.h"

namespace orv::messages {
struct MessageRequest;
}  // namespace orv::messages

namespace orv::xorvclientui {

void UnixApp_ShowActionRequestDialog(bool flag, base::TimeInterval remindInterval,
                                     bool allowSnooze);
void UpdateActionRequestDialog();
void EnableActionRequestDialog();
void DisableActionRequestDialog();
bool IsActionRequestDialogShown();
bool IsActionRequestDialogEnabled();
void HideActionRequestDialog();

void ShowConfirmationRequestDialog(uint64_t id);
void ShowActionDetailsDialog(uint64_t id);
void ShowMessageDialog(const messages::MessageRequest& message, bool persistent, bool topmost);
void RemoveMessageDialog(uint64_t id);
void RemoveTimedoutMessageDialogs();
void ShowQuietModeDialog(base::Instant start, base::Instant end);
void RemoveQuietModeDialog();
// Whether the window is open (the windows that hold the action request dialog disabled).
bool IsActionDetailsDialogShown();
bool IsConfirmationRequestDialogShown();
bool IsQuietModeDialogShown();

}  // namespace orv::xorvclientui
