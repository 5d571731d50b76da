#include "exchange/relay/registration_manager.h"

#include <sys/time.h>
#include <time.h>

#include <exception>
#include <string>

#include "runtime/control/client_log.h"
#include "runtime/control/control_manager.h"
#include "runtime/control/diagnostic_log.h"
#include "runtime/control/options_manager.h"
#include "foundation/base/seams/seams.h"
#include "foundation/base/time/interval_text.h"
#include "foundation/base/time/time_text.h"
#include "exchange/relay/registration_headers.h"

using namespace orv::control;
using namespace orv::base;

namespace orv::relay {

bool g_bRelayUsingAuthentication = false;

namespace {

ProcessRegistrationServices gProcessServices;
RegistrationServices* gServices = &gProcessServices;

// The process-wide state; see the header note.
struct State {
  bool made = false;
  uint64_t registrationMark = 0;
  Instant startDate;
  Instant serverDate;  // 1970-01-01 until an answer with a date arrived
  bool syncToServerTime = false;
};
State gState;

UStringRef<UTF8> Ref(const std::string& s) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(s.data());
  return UStringRef<UTF8>(p, p + s.size());
}

std::string IntervalText(TimeInterval interval) {
  auto text = IntervalToText(interval);
  ConstData data = text;
  return std::string(reinterpret_cast<const char*>(data.Start()), data.Length());
}

}  // namespace

RegistrationServices::~RegistrationServices() = default;

Instant ProcessRegistrationServices::Now() {
  return Instant::Now();
}

uint64_t ProcessRegistrationServices::MonotonicMilliSeconds() {
  return GetMonotonicMilliSeconds();
}

bool ProcessRegistrationServices::SetSystemClock(Instant time) {
  timeval tv{};
  int64_t micro = time.Microseconds();
  tv.tv_sec = time_t(micro >= 0 ? micro / 1000000 : (micro - 999999) / 1000000);
  tv.tv_usec = 0;
  return settimeofday(&tv, nullptr) == 0;
}

void ProcessRegistrationServices::ClientLogLine(const UStringRef<UTF8>& text) {
  Log::MakeEntry(text);
}

void ProcessRegistrationServices::DiagnosticDebugLine(const UStringRef<UTF8>& text) {
  EMsg::DebugMessage(text);
}

void SetRegistrationServices(RegistrationServices* services) {
  gServices = services ? services : &gProcessServices;
  seams::MarkInstalled(seams::Seam::RegistrationServices, services != nullptr);
}

uint64_t GetMonotonicMilliSeconds() {
  static const clockid_t clock = [] {
    timespec probe{};
    return clock_gettime(CLOCK_MONOTONIC, &probe) == 0 ? CLOCK_MONOTONIC : CLOCK_REALTIME;
  }();
  timespec now{};
  clock_gettime(clock, &now);
  return uint64_t(now.tv_sec) * 1000 + uint64_t(now.tv_nsec) / 1000000;
}

WinVersion LastServerVersion() {
  return WinVersionFromString(OptionsManager::The().GetRegistrationServerVersionString());
}

WinVersion LastRelayVersion() {
  return WinVersionFromString(OptionsManager::The().GetRelayVersionString());
}

RegistrationManager& RegistrationManager::The() {
  static RegistrationManager manager;
  if (!gState.made) {
    gState.made = true;
    gState.startDate = gServices->Now() - OptionsManager::The().GetLastKnownClockShift();
    gState.registrationMark = gServices->MonotonicMilliSeconds();
  }
  return manager;
}

RegistrationManager::RegistrationManager() = default;

void ResetRegistrationManagerState() {
  gState = State();
  g_bRelayUsingAuthentication = false;
}

Instant RegistrationManager::GetApparentServerDate() {
  The();
  Instant base = gState.serverDate != Instant() ? gState.serverDate : gState.startDate;
  uint64_t elapsed = gServices->MonotonicMilliSeconds() - gState.registrationMark;
  return base + TimeInterval::Millisecond() * int64_t(elapsed);
}

void RegistrationManager::SaveLastKnownClockShift(const Instant& serverNow) {
  // The options manager truncates toward zero when it stores whole seconds.
  OptionsManager::The().SetLastKnownClockShift(gServices->Now() - serverNow);
}

void RegistrationManager::CorrectTime(const UStringRef<UTF8>& dateValue, bool setSystemClock,
                                      const Instant& expected) {
  std::optional<Instant> date;
  if (dateValue.SizeInUnits() != 0)
    date = ReadHttpDate(dateValue, gServices->Now());
  CorrectTime(date, setSystemClock, expected);
}

void RegistrationManager::CorrectTime(std::optional<Instant> serverDate, bool setSystemClock,
                                      const Instant& expected) {
  if (serverDate && *serverDate > Instant::Jan_1_1970_GMT()) {
    gState.serverDate = *serverDate;
    gState.registrationMark = gServices->MonotonicMilliSeconds();
    SaveLastKnownClockShift(gState.serverDate);
    if (setSystemClock) {
      gServices->ClientLogLine(U8("Set time from registration server time"));
      if (!gServices->SetSystemClock(gState.serverDate))
        gServices->DiagnosticDebugLine(U8("Failed to set time"));
    } else {
      TimeInterval difference = gState.serverDate - expected;
      if (difference < -TimeInterval::Minute()) {
        std::string line = "Server time is less than expected.  Reducing apparent server time by ";
        gServices->ClientLogLine(Ref(line + IntervalText(expected - gState.serverDate)));
      } else if (difference > TimeInterval::Minute()) {
        std::string line =
            "Server time is greater than expected.  Increasing apparent server time by ";
        gServices->ClientLogLine(Ref(line + IntervalText(difference)));
      }
    }
  }
  OptionsManager::The().SetActionLockInitial(GetApparentServerDate());
}

bool RegistrationManager::SyncToServerTime() {
  gState.syncToServerTime = true;
  ControlManager::The().ForceRegister(RegisterOrRelaySelectReason::SynchronizeToServerTime);
  return true;
}

bool RegistrationManager::GetSyncToServerTime() const {
  return gState.syncToServerTime;
}

bool RegistrationManager::IsExpired(const UStringRef<UTF8>& dateText, bool gmt) const {
  try {
    Instant end(TextToTime(dateText, gmt ? TimeZone() : TimeZone::Local()));
    return GetApparentServerDate() >= end;
  } catch (const std::exception&) {
    return true;
  }
}

// ---- capability tests ------------------------------------------------------------------

namespace {

bool ServerAtLeast(const WinVersion& threshold) {
  return threshold <= LastServerVersion();
}
bool BothAtLeast(const WinVersion& threshold) {
  return threshold <= LastServerVersion() && threshold <= LastRelayVersion();
}

}  // namespace

bool RegistrationManager::IsActivationsCompatible() const {
  static const WinVersion v(6, 0, 0, 165, 4);
  return ServerAtLeast(v);
}
bool RegistrationManager::IsEncryptionCompatible() const {
  static const WinVersion v(7, 1, 1, 0, 4);
  return BothAtLeast(v);
}
bool RegistrationManager::IsUploadCompatible() const {
  static const WinVersion v(4, 1, 3, 3, 4);
  return v < LastServerVersion();
}
bool RegistrationManager::IsappLoggingCompatible() const {
  static const WinVersion v(6, 0, 0, 148, 4);
  return ControlManager::The().IsUnregistered() || ServerAtLeast(v);
}
bool RegistrationManager::ServerNeedsBrokenUrls() const {
  static const WinVersion v(6, 0, 0, 0, 4);
  return LastServerVersion() < v;
}
bool RegistrationManager::ServerUsesRegisterMe60() const {
  static const WinVersion v(6, 0, 0, 346, 4);
  return !OptionsManager::The().RegisterWith51Relays() && v < LastServerVersion();
}
bool RegistrationManager::IsDynamicDownloadsCompatible() const {
  static const WinVersion v(7, 2, 0, 0, 4);
  return BothAtLeast(v);
}
bool RegistrationManager::IsArchive64Compatible() const {
  static const WinVersion v(7, 5, 0, 486, 4);
  return ServerAtLeast(v);
}
bool RegistrationManager::IsAuthenticationCompatible() const {
  static const WinVersion v(8, 5, 595, 0, 4);
  return BothAtLeast(v);
}
bool RegistrationManager::IsSignedReportCompatible() const {
  static const WinVersion v(8, 5, 595, 0, 4);
  return ServerAtLeast(v);
}
bool RegistrationManager::IsMailboxCompatible() const {
  static const WinVersion v(8, 5, 862, 0, 4);
  return BothAtLeast(v);
}
bool RegistrationManager::IsShaNextCompatible() const {
  static const WinVersion v(9, 1, 316, 0, 4);
  return ServerAtLeast(v);
}
bool RegistrationManager::IsFastEvalCompatible() const {
  static const WinVersion v(9, 3, 0, 0, 4);
  return BothAtLeast(v);
}

}  // namespace orv::relay
