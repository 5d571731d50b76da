#pragma once
// Quiet mode: a daily window in which the agent does no work. The service loop calls
// HandleQuietMode once per pass; inside the window the main thread stays in the call,
// sleeping a minute at a time through ControlManager::Sleep (250 ms slices), until the
// window ends or a stop is requested.
//
// The window: "_ORVClient_Resource_QuietEnable", "_ORVClient_Resource_QuietStartTime" (local
// "H:M", anything after a second ":" ignored) and "_ORVClient_Resource_QuietSeconds" (1 to
// 72000). It starts today at H:M:00 local time; when its end lies more than a day ahead the
// window of the day before is used (22:30 for 8 h holds 02:00). Nothing is stored.
//
// Entering: the busy flag set (restored after), downloads and the compliance API paused, a
// running upload worker asked to pause without waiting, the UI told, "Start quiet mode."
// logged. Leaving: the UI told, "End quiet mode." logged, the compliance API resumed; the
// downloads and the upload worker are resumed by their own owners later.
//
// Threads: main thread only.

#include <cstdint>

#include "foundation/base/text/ustring.h"
#include "foundation/base/time/instant.h"

namespace orv::control {
class ControlManager;
}  // namespace orv::control
namespace orv::reports {
class UploadManager;
}  // namespace orv::reports

namespace orv::service {

class BusyTracker;
class ClientBusyTracker;

// Over ControlManager::The().
void HandleQuietMode(reports::UploadManager& uploads, ClientBusyTracker& busy);
// Over a given control manager: its clock (ControlManager::Now) and its sleep.
void HandleQuietMode(control::ControlManager& control, reports::UploadManager& uploads,
                     BusyTracker& busy);

// The start time of day "H:M" in seconds after midnight; false for a text quiet mode does
// not accept.
bool ParseQuietStartTime(base::UStringRef<base::UTF8> text, std::uint32_t& secondOfDay);

// The window that holds now or lies ahead today, for a start (seconds after local midnight)
// and a duration (seconds, 1 to 72000), in the zone of offsetSeconds; false when now is
// outside it.
bool QuietWindowAt(base::Instant now, std::int32_t zoneOffsetSeconds, std::uint32_t startSecond,
                   std::uint32_t durationSeconds, base::Instant& start, base::Instant& end);

}  // namespace orv::service
