#include "agent/control/startup_log.h"

void StartupDebugMessage(const UStringRef<UTF8>&) {}
void StartupDebugMessage(const UStringRef<UTF8>&, const FileLocation&) {}
void StartupClientLogLine(const UStringRef<UTF8>&) {}
void StartupMissingPermissions() {}
