#include "agent/service/quiet_mode.h"

#include "runtime/control/client_log.h"
#include "runtime/control/control_manager.h"
#include "runtime/control/options_manager.h"
#include "agent/service/busy_tracker.h"
#include "agent/service/neighbour_services.h"
#include "inspectors/system/process_table.h"
#include "exchange/reports/upload_manager.h"

using namespace orv::reports;
using namespace orv::control;
using namespace orv::evaluation;
using namespace orv::system;
using namespace orv::base;

namespace orv::service {

namespace {

constexpr std::uint32_t kLongestWindowSeconds = 72000;
constexpr std::int64_t kSecondsPerDay = 86400;
constexpr std::int64_t kMicrosecondsPerSecond = 1000000;

// Reads a run of decimal digits from p; false when there is none. Large runs saturate.
bool Number(const std::uint8_t*& p, const std::uint8_t* end, std::uint32_t& value) {
  const std::uint8_t* begin = p;
  value = 0;
  for (; p < end && *p >= '0' && *p <= '9'; ++p)
    value = value > 100000 ? value : value * 10 + (*p - '0');
  return p != begin;
}

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

}  // namespace

bool ParseQuietStartTime(UStringRef<UTF8> text, std::uint32_t& secondOfDay) {
  const std::uint8_t* p = text.begin();
  const std::uint8_t* end = text.end();
  std::uint32_t hour = 0;
  std::uint32_t minute = 0;
  if (!Number(p, end, hour) || p == end || *p != ':')
    return false;
  ++p;
  if (!Number(p, end, minute) || (p != end && *p != ':'))
    return false;
  if (hour >= 24 || minute >= 60)
    return false;
  secondOfDay = hour * 3600 + minute * 60;
  return true;
}

bool QuietWindowAt(Instant now, std::int32_t zoneOffsetSeconds, std::uint32_t startSecond,
                   std::uint32_t durationSeconds, Instant& start, Instant& end) {
  const std::int64_t nowSeconds = FloorDiv(now.Microseconds(), kMicrosecondsPerSecond);
  const std::int64_t localMidnight =
      FloorDiv(nowSeconds + zoneOffsetSeconds, kSecondsPerDay) * kSecondsPerDay - zoneOffsetSeconds;
  std::int64_t startSeconds = localMidnight + startSecond;
  std::int64_t endSeconds = startSeconds + durationSeconds;
  if (endSeconds - nowSeconds > kSecondsPerDay) {
    startSeconds -= kSecondsPerDay;
    endSeconds -= kSecondsPerDay;
  }
  start = Instant(startSeconds * kMicrosecondsPerSecond);
  end = Instant(endSeconds * kMicrosecondsPerSecond);
  return now >= start && now < end;
}

void HandleQuietMode(UploadManager& uploads, ClientBusyTracker& busy) {
  HandleQuietMode(ControlManager::The(), uploads, busy);
}

void HandleQuietMode(ControlManager& control, UploadManager& uploads, BusyTracker& busy) {
  NeighbourServices& neighbours = NeighbourServices::The();
  if (Require(neighbours.actions.isActiveAction, false))
    return;
  OptionsManager& options = OptionsManager::The();
  if (!options.GetQuietEnable())
    return;
  std::uint32_t startSecond = 0;
  if (!ParseQuietStartTime(options.GetQuietStartTime(), startSecond))
    return;
  const std::uint32_t duration = options.GetQuietSeconds();
  if (duration == 0 || duration > kLongestWindowSeconds)
    return;
  Instant start;
  Instant end;
  Instant now = control.Now();
  if (!QuietWindowAt(now, TimeZone::Local().offsetSeconds, startSecond, duration, start, end))
    return;

  BusySetter busySetter(busy);
  Require(neighbours.downloads.pause);
  Require(neighbours.compliance.pause);
  if (!uploads.IsPaused())
    uploads.Pause(0);
  Require(neighbours.ui.startQuietMode, start.Microseconds() / kMicrosecondsPerSecond,
          end.Microseconds() / kMicrosecondsPerSecond);
  Log::MakeEntry(U8("Start quiet mode."));

  while (now >= start && now < end) {
    control.Sleep(60000, 250, false);
    if (control.GetStopRequest())
      break;
    try {
      ProcessTable::TheProcessTable().BeginLoop();
    } catch (...) {
      // A statistics file that cannot be written is tried again at the next refresh.
    }
    now = control.Now();
  }

  Require(neighbours.ui.endQuietMode);
  Log::MakeEntry(U8("End quiet mode."));
  Require(neighbours.compliance.resume);
}

}  // namespace orv::service
