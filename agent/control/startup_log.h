#pragma once

// Where the start-up checks and the settings upgrade report: debug messages go to the
// diagnostic event log, lines for the administrator to the client log. Main thread only.

#include "base/text/ustring.h"
#include "files/file_location.h"

void StartupDebugMessage(const UStringRef<UTF8>& text);
void StartupDebugMessage(const UStringRef<UTF8>& text, const FileLocation& location);
void StartupClientLogLine(const UStringRef<UTF8>& text);
// The diagnostic event of a failed permission check.
void StartupMissingPermissions();
