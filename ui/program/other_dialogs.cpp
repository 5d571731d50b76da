#include "ui/messages/ui_messages.h"
#include "ui/program/ui_dialogs.h"

void ShowConfirmationRequestDialog(uint64_t) {}
void ShowActionDetailsDialog(uint64_t) {}
void ShowMessageDialog(const MessageRequest&, bool, bool) {}
void RemoveMessageDialog(uint64_t) {}
void RemoveTimedoutMessageDialogs() {}
void ShowQuietModeDialog(Instant, Instant) {}
void RemoveQuietModeDialog() {}
