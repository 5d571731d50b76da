#include "agent/service/quiet_mode.h"

void HandleQuietMode(UploadManager&, ClientBusyTracker&) {}

bool ParseQuietStartTime(UStringRef<UTF8>, std::uint32_t&) {
  return false;
}

bool QuietWindowAt(Instant, std::int32_t, std::uint32_t, std::uint32_t, Instant&, Instant&) {
  return false;
}
