#include "agent/service/client_reset.h"

bool ResetClient(ClientBusyTracker&) { return true; }
void ResetSettings(bool) {}
