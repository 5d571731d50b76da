// The agent's persistent state: the OptionsManager members that read and write the global
// options store, the three client settings and the marker files.
//
// Most of it is state the agent keeps for itself (sequence numbers, times, counters, what it
// records of its relay and of its actions): written as KeptSettingsWrites, so that a settings
// file that cannot be rewritten, for whatever reason, leaves the new value in memory, where
// the agent reads it, until a rewrite succeeds. The computer id and the registration count
// are not: their caller is told of a failed write and gives up (the registration fails).

#include <chrono>
#include <cstring>
#include <optional>
#include <string>

#include "foundation/base_services/client_file_retry_log.h"
#include "runtime/control/internal/options_state.h"
#include "runtime/control/options_manager.h"
#include "runtime/control/options_manager_services.h"
#include "runtime/control/options_startup.h"
#include "foundation/base/errors/current_exception_text.h"
#include "foundation/base/numbers/numeral.h"
#include "foundation/base/text/encoding_cast.h"
#include "foundation/base/text/text_ops.h"
#include "foundation/files/file_item.h"
#include "foundation/files/open_file.h"
#include "foundation/files/retry.h"
#include "foundation/files/storage_path.h"
#include "foundation/settings/option_cache.h"
#include "foundation/settings/pending_restarts.h"
#include "foundation/settings/platform_defaults.h"
#include "foundation/settings/registry_simulator.h"
#include "foundation/settings/subsection_store.h"
#include "trust/credentials/client_authentication.h"

using namespace orv::http;

namespace orv::control {

using namespace orv::credentials;
using namespace orv::base;
using namespace orv::base_services;
using namespace orv::files;
using namespace orv::settings;

namespace {

// Instants and intervals count microseconds, while most times in the store are whole seconds. The
// end time of the active action is the exception and is stored in microseconds.
constexpr int64_t kMicrosecondsPerSecond = 1000000;

// The caches of this part; all start at 0 or empty.
struct PersistentCaches {
  // 0 means not read yet, so a stored id of 0 is looked up again at each call.
  uint64_t lastComputerId = 0;
  // 0 means nothing cached, as for the computer id.
  uint64_t lastRelaySelectTime = 0;  // seconds
  // The buffers behind the text and location getters.
  CopiedUString<UTF8> serverName;
  // Each getter has its own buffer, so reading one version text does not disturb a reference to
  // another.
  CopiedUString<UTF8> lastClientVersion;
  CopiedUString<UTF8> relayVersion;
  CopiedUString<UTF8> registrationServerVersion;
  FileLocation carbonCopy;
  FileLocation encryptedCarbonCopy;
  FileLocation remoteQueryCarbonCopy;
  // The client log told that the settings file cannot take the agent's state (full, or
  // failing otherwise); said again only after a rewrite succeeded.
  bool toldKept = false;
  // The zero time point means that no rewrite was tried yet, which lets the first call of
  // WriteKeptSettings through.
  std::chrono::steady_clock::time_point lastKeptWrite{};
  // SettingsWrittenAgainCount as WriteKeptSettings last saw it.
  unsigned writtenAgain = 0;
};

// Built at first use. A reset assigns to this same object, so a reference to the caches stays
// valid across it, though not a text reference into one of its buffers.
PersistentCaches& Caches() {
  static PersistentCaches caches;
  return caches;
}

// Asked for at each use and not remembered, because SetOptionsManagerServices can put other
// services in place between two calls, as tests do.
SubsectionStore& Store() {
  return GetOptionsManagerServices().GlobalOptions();
}

void ClientLog(const UStringRef<UTF8>& text) {
  GetOptionsManagerServices().ClientLogLine(text);
}

// Passes an empty title, which makes the line the text alone.
void DebugLine(const UStringRef<UTF8>& text) {
  GetOptionsManagerServices().DiagnosticDebugLine(UStringRef<UTF8>(), text);
}

// A store flush that fails by result or by exception.
bool FlushEntry(const UStringRef<UTF8>& name) {
  // Turns an exception into false, so the setters below can flush several entries in a row without
  // one failure stopping the next. SetRegistrationCount acts on the result; the setters for the
  // active action ignore it.
  try {
    return Store().Flush(name);
  } catch (...) {
    // The text of the current exception exists only inside the handler, so the line is put
    // together here.
    DebugLine(MakeUString(U8("Flushing the global options failed: ")) + CurrentExceptionText());
    return false;
  }
}

// After a write of the store that failed: whether it failed for lack of space alone, its
// value kept in memory until the settings file can be written again. The first such write
// since the file was last written says so in the client log; no later one does.
bool KeptForLackOfSpace() {
  // Has to be asked right after the failed write, since the answer is about this thread's last
  // failed one. False means the value is lost, and the caller reports the error and throws.
  if (!GetOptionsManagerServices().GlobalOptionsKeptForLackOfSpace())
    return false;
  PersistentCaches& c = Caches();
  // Shares its flag with TellKeptSettings, so one outage gives one line whichever of the two sees
  // it first; TellKeptSettings clears it when the outage is over.
  if (!c.toldKept) {
    c.toldKept = true;
    ClientLog(
        U8("The settings file cannot be written for lack of space: the agent's state is kept "
           "in memory and written when space returns."));
  }
  return true;
}

// Whole seconds of an instant, truncated towards zero.
int64_t Seconds(Instant time) {
  // For example, 1,999,999 microseconds give 1 and -1,999,999 give -1.
  return time.Microseconds() / kMicrosecondsPerSecond;
}

// Reads the store at each call and returns a reference into the buffer. The next call with the
// same buffer overwrites the text, so a caller that needs it longer has to copy it. A missing
// entry gives an empty text.
UStringRef<UTF8> Keep(CopiedUString<UTF8>& buffer, const UStringRef<UTF8>& name) {
  buffer = Store().GetStringWithDefault(name, UStringRef<UTF8>());
  return buffer.Ref();
}

// The counterpart of Keep for paths: the reference stays the same from call to call while the
// location behind it is replaced. Without an entry the location is empty.
const FileLocation& KeepLocation(FileLocation& buffer, const UStringRef<UTF8>& name) {
  buffer = Store().GetFileLocationWithDefault(name, FileLocation(), false);
  return buffer;
}

// The common path of both report numbers. Failures go to the diagnostic log only, with the texts
// of the caller, and the caller itself is not told.
void SetSequenceNumber(const UStringRef<UTF8>& name, uint32_t number,
                       const UStringRef<UTF8>& setFailed, const UStringRef<UTF8>& flushFailed) {
  // A number put back would be given to the next report again.
  KeptSettingsWrites kept;
  // After a failed set there is no new value to flush, so the function ends here and logs one
  // line, not two.
  if (!Store().SetUInt32(name, number)) {
    DebugLine(setFailed);
    return;
  }
  // Flushed at once, so that an agent that stops soon after still finds the new number in the
  // file.
  if (!FlushEntry(name))
    DebugLine(flushFailed);
}

// The flag is the existence of this file; its content is not read.
FileLocation FullReportMarker() {
  return StoragePath::GetGlobalLocation().Child(U8(cRESERVED_FILENAME_FULL_REPORT_NEEDED));
}

}  // namespace

namespace options_manager_internal {

// Makes the next getters read the store again, which matters when the settings root has changed.
// It also forgets what the client log was told and when the last rewrite was tried. Text
// references handed out earlier must not be used after it.
void ResetPersistentStateCaches() {
  Caches() = PersistentCaches();
}

}  // namespace options_manager_internal

// Once a nonzero id is known it is answered from memory without asking the store. While it is 0
// each call looks again, so an id that turns up later is noticed.
uint64_t OptionsManager::ComputerId() {
  PersistentCaches& c = Caches();
  if (c.lastComputerId == 0)
    c.lastComputerId = Store().GetUInt64WithDefault(U8("ComputerId"), c.lastComputerId, 0);
  return c.lastComputerId;
}

void OptionsManager::SetComputerId(uint64_t id) {
  // KeptForLackOfSpace runs only when the write failed. If it says the value is kept in memory,
  // the id counts as set and the function goes on; otherwise the caller gets an exception.
  if (!Store().SetUInt64(U8("ComputerId"), id) && !KeptForLackOfSpace()) {
    ClientLog(U8("Error writing computer id to GlobalOptions."));
    throw GlobalOptionStoreError();
  }
  // Comes after the write, so a failure that throws leaves the previous id in the cache.
  Caches().lastComputerId = id;
  // Twenty digits hold the largest id, 18446744073709551615. The buffer is a named local because
  // the log call below reads its text.
  USAsciiStringOfCapacity<20> decimal = MakeAsciiDecimalNumeral64(id, 1);
  GetOptionsManagerServices().DiagnosticDebugLine(
      U8("Computer ID"), EncodingCast<UStringRef<UTF8>>(ConstData(decimal)));
}

uint32_t OptionsManager::GetRegistrationCount() {
  return Store().GetUInt32WithDefault(U8("RegCount"), 0);
}

// Ends in one of three ways: written and flushed, written but not flushed with the value confirmed
// by reading it back, or an exception. With count 7 and a failed flush, reading 7 is accepted,
// unless the stop option is set, and reading 6 throws.
void OptionsManager::SetRegistrationCount(uint32_t count) {
  if (!Store().SetUInt32(U8("RegCount"), count) && !KeptForLackOfSpace()) {
    ClientLog(U8("Error writing RegCount to GlobalOptions."));
    throw GlobalOptionStoreError();
  }
  // Also tried when the value was only kept in memory, so a full disk can still lead into the
  // checks below.
  if (FlushEntry(U8("RegCount")))
    return;
  ClientLog(U8("Unable to flush RegCount to GlobalOptions"));
  // A missing entry reads as 0, which differs from any count but 0 and so confirms the error.
  uint32_t readBack = Store().GetUInt32WithDefault(U8("RegCount"), 0);
  // Tested before the comparison: with this option set a failed flush stops the registration even
  // if the value reads back correctly.
  if (GetOptionValueBoolean(BooleanOptionId::ORVClient_Register_StopOnFlushError)) {
    ClientLog(U8("_ORVClient_Register_StopOnFlushError option set stop registration"));
    throw GlobalOptionStoreError();
  }
  if (readBack != count) {
    ClientLog(
        U8("Error is confirmed.  Reading RegCount value from registry indicates value was "
           "not updated."));
    throw GlobalOptionStoreError();
  }
  ClientLog(U8("Reading RegCount value from registry indicates value was updated properly."));
}

// Tells the client log once when values stay in memory because the settings file cannot be
// written, and once when it holds them again.
void TellKeptSettings() {
  // Speaks only when the state changes: an error not yet told, or a told error that is gone. In
  // the other two combinations it stays silent, so it can be called after each rewrite.
  PersistentCaches& c = Caches();
  // Presence and value mean different things: a present 0 is still a failure, one without an
  // errno, and is logged as "no reason given". The tests below therefore ask whether there is a
  // value, not whether it is nonzero.
  const std::optional<int> error = GetOptionsManagerServices().KeptGlobalOptionsError();
  if (error && !c.toldKept) {
    c.toldKept = true;
    // Held in a local because the log call takes a view of its bytes.
    const std::string line = "Settings kept in memory: the settings file cannot be written (" +
                             std::string(*error != 0 ? std::strerror(*error) : "no reason given") +
                             "); they are written when it can be.";
    ClientLog(EncodingCast<UStringRef<UTF8>>(
        ConstData(reinterpret_cast<const unsigned char*>(line.data()), line.size())));
  } else if (!error && c.toldKept) {
    // Clearing the flag lets the next outage be reported again, whichever function notices it.
    c.toldKept = false;
    ClientLog(U8("Settings written again: the settings file holds the settings kept in memory."));
  }
}

// Tries to write kept values, at most once in two seconds, and tells whether the settings file was
// written again after a full disk since the last attempt made here. False inside the two seconds
// means only that nothing was tried.
bool OptionsManager::WriteKeptSettings() {
  PersistentCaches& c = Caches();
  const auto now = std::chrono::steady_clock::now();
  // With an attempt at 10.0 s, a call at 11.5 s is turned away and one at 12.0 s goes through. The
  // refused call does not move the time, so frequent calls cannot postpone the next attempt. The
  // steady clock keeps changes of the system time out of this.
  if (c.lastKeptWrite != std::chrono::steady_clock::time_point{} &&
      now - c.lastKeptWrite < std::chrono::seconds(2))
    return false;
  c.lastKeptWrite = now;
  OptionsManagerServices& services = GetOptionsManagerServices();
  // The result is not needed: TellKeptSettings asks for the error itself, and the count below
  // shows whether the file was written again.
  services.WriteKeptGlobalOptions();
  TellKeptSettings();
  const unsigned writtenAgain = services.GlobalOptionsWrittenAgain();
  // Compares for a difference, not for a larger number, so the answer holds even when the unsigned
  // count wraps round. A rewrite that happened between two calls is also seen here.
  const bool returned = writtenAgain != c.writtenAgain;
  c.writtenAgain = writtenAgain;
  return returned;
}

// Skips the two-second limit, because at the stop there may be no later attempt. The time is still
// recorded, which keeps a WriteKeptSettings that follows closely from trying again. The count is
// left alone, so a later call there still reports this rewrite.
void OptionsManager::WriteKeptSettingsAtStop() {
  Caches().lastKeptWrite = std::chrono::steady_clock::now();
  GetOptionsManagerServices().WriteKeptGlobalOptions();
  TellKeptSettings();
}

// Starts at 1 when nothing is stored yet, as the number of the last full report does.
uint32_t OptionsManager::GetReportSequenceNumber() {
  return Store().GetUInt32WithDefault(U8("ReportSequenceNumber"), 1);
}

void OptionsManager::SetReportSequenceNumber(uint32_t number) {
  SetSequenceNumber(U8("ReportSequenceNumber"), number, U8("ReportSequenceNumber set failed."),
                    U8("ReportSequenceNumber flush failed."));
}

uint32_t OptionsManager::GetLastFullReportSequenceNumber() {
  return Store().GetUInt32WithDefault(U8("LastFullReportSequenceNumber"), 1);
}

// Stored under its own name, so the two numbers are set and flushed independently of each other.
void OptionsManager::SetLastFullReportSequenceNumber(uint32_t number) {
  SetSequenceNumber(U8("LastFullReportSequenceNumber"), number,
                    U8("LastFullReportSequenceNumber set failed."),
                    U8("LastFullReportSequenceNumber flush failed."));
}

// Asks the file system at each call and keeps no copy, so a marker left by an earlier run of the
// agent counts too.
bool OptionsManager::GetFullReportNeeded() {
  files::UnixPlatform::UnixFileInfo info;
  info.Set(FullReportMarker());
  return info.Kind() != files::UnixPlatform::kStatusNone;
}

// Can be repeated with the same value: an existing marker is opened as new, and removing one that
// is absent already has the wanted result.
void OptionsManager::SetFullReportNeeded(bool needed) {
  try {
    if (needed) {
      // Opening is enough to create the marker. Nothing is written to it, and it goes out of scope
      // at once.
      FileWritingPath marker;
      marker.OpenNewOrAsNew(FullReportMarker());
    } else {
      ForceNonexistenceWithRetry(FullReportMarker(), ClientFileRetryLog::The());
    }
  } catch (...) {
    // The marker only hastens a full report; the next report decides again.
  }
}

TimeInterval OptionsManager::GetLastKnownClockShift() {
  int64_t seconds = Store().GetInt64WithDefault(U8("LastKnownClockShift"), 0, 0);
  // The product goes through WrapMul because a very large number in the file could overflow a
  // plain signed multiplication, which is undefined in C++.
  return TimeInterval(time_internal::WrapMul(seconds, kMicrosecondsPerSecond));
}

// Only whole seconds survive: a shift of 1,500,000 microseconds is stored as 1 and read back as
// 1,000,000, and one under a second becomes 0. The sign is kept.
void OptionsManager::SetLastKnownClockShift(TimeInterval shift) {
  KeptSettingsWrites kept;
  Store().SetInt64(U8("LastKnownClockShift"), shift.Microseconds() / kMicrosecondsPerSecond);
}

// Answers from the cache when it holds a time and otherwise asks the store. The argument is
// written only when the result is true, so a caller may fill it with a default beforehand.
bool OptionsManager::GetLastRelaySelectTime(Instant& time) {
  PersistentCaches& c = Caches();
  bool found = c.lastRelaySelectTime != 0;
  if (!found) {
    // The call sets found anew. A stored 0 counts as found and gives the instant 0, but looks like
    // an empty cache, so the next call reads the store again.
    uint64_t seconds = Store().GetUInt64(U8("LastRelaySelectTime"), found, 0);
    c.lastRelaySelectTime = found ? seconds : 0;
  }
  if (found || c.lastRelaySelectTime != 0)
    time = Instant(time_internal::WrapMul(static_cast<int64_t>(c.lastRelaySelectTime),
                                          kMicrosecondsPerSecond));
  return found || c.lastRelaySelectTime != 0;
}

void OptionsManager::SetLastRelaySelectTime(Instant time) {
  KeptSettingsWrites kept;
  // A time before the epoch becomes a huge unsigned number, and the cast back in the getter
  // restores it: -1 second is stored as 18446744073709551615 and read as -1.
  uint64_t seconds = static_cast<uint64_t>(Seconds(time));
  // Set whatever becomes of the write, so this process goes on with the new time even if the store
  // does not take it.
  Caches().lastRelaySelectTime = seconds;
  Store().SetUInt64(U8("LastRelaySelectTime"), seconds);
}

// The reference lasts until the next call of this getter; the getters of the version texts do not
// touch it.
UStringRef<UTF8> OptionsManager::GetServerName() {
  return Keep(Caches().serverName, U8("ServerName"));
}
void OptionsManager::SetServerName(const UStringRef<UTF8>& name) {
  // Declared before the write and alive until the function returns, so the write falls within its
  // scope. The setters that follow use it the same way and return nothing, so their callers do not
  // learn of a failed write.
  KeptSettingsWrites kept;
  Store().SetString(U8("ServerName"), name);
}

// 0 stands for no stored id.
uint32_t OptionsManager::GetServerId() {
  return Store().GetUInt32WithDefault(U8("ServerId"), 0);
}
void OptionsManager::SetServerId(uint32_t id) {
  KeptSettingsWrites kept;
  Store().SetUInt32(U8("ServerId"), id);
}

UStringRef<UTF8> OptionsManager::GetLastClientVersionString() {
  return Keep(Caches().lastClientVersion, U8("LastClientVersion"));
}
void OptionsManager::SetLastClientVersionString(const UStringRef<UTF8>& version) {
  KeptSettingsWrites kept;
  Store().SetString(U8("LastClientVersion"), version);
}

// Reads "LastRelayVersion", the entry that SetLastRelayVersionString writes.
UStringRef<UTF8> OptionsManager::GetRelayVersionString() {
  return Keep(Caches().relayVersion, U8("LastRelayVersion"));
}
void OptionsManager::SetLastRelayVersionString(const UStringRef<UTF8>& version) {
  KeptSettingsWrites kept;
  Store().SetString(U8("LastRelayVersion"), version);
}

UStringRef<UTF8> OptionsManager::GetRegistrationServerVersionString() {
  return Keep(Caches().registrationServerVersion, U8("LastRegistrationServerVersion"));
}
void OptionsManager::SetRegistrationServerVersionString(const UStringRef<UTF8>& version) {
  KeptSettingsWrites kept;
  Store().SetString(U8("LastRegistrationServerVersion"), version);
}

// Stored as a number: the setter writes 1 or 0, and any other nonzero number in the file also
// reads as true.
bool OptionsManager::GatherManualOnly() {
  return Store().GetUInt32WithDefault(U8("GatherManualOnly"), 0) != 0;
}
void OptionsManager::SetGatherManualOnly(bool manualOnly) {
  KeptSettingsWrites kept;
  Store().SetUInt32(U8("GatherManualOnly"), manualOnly ? 1 : 0);
}
bool OptionsManager::GatherOnlyDuringUserPeriod() {
  return Store().GetUInt32WithDefault(U8("GatherOnlyDuringUserPeriod"), 0) != 0;
}
// Start and end are separate entries with separate defaults, so a store that holds only one of
// them still yields both.
uint32_t OptionsManager::GatherUserPeriodStart() {
  return Store().GetUInt32WithDefault(U8("GatherUserPeriodStart"), 21600);
}
uint32_t OptionsManager::GatherUserPeriodEnd() {
  return Store().GetUInt32WithDefault(U8("GatherUserPeriodEnd"), 79200);
}

// Half an hour unless the store says otherwise.
uint32_t OptionsManager::GetPostponedActionRemindIntervalSeconds() {
  return Store().GetUInt32WithDefault(U8("PostponedActionRemindIntervalSeconds"), 1800);
}
void OptionsManager::SetPostponedActionRemindIntervalSeconds(uint32_t seconds) {
  KeptSettingsWrites kept;
  Store().SetUInt32(U8("PostponedActionRemindIntervalSeconds"), seconds);
}

// Leaves the argument alone when there is no entry. Unlike the relay selection time it is not
// cached, so each call shows what the store holds.
bool OptionsManager::GetPostponedActionRemindTime(Instant& time) {
  bool found = false;
  uint64_t seconds = Store().GetUInt64(U8("PostponedActionRemindTime"), found, 0);
  if (found)
    time = Instant(time_internal::WrapMul(static_cast<int64_t>(seconds), kMicrosecondsPerSecond));
  return found;
}
void OptionsManager::SetPostponedActionRemindTime(Instant time) {
  KeptSettingsWrites kept;
  // Fractions of a second are dropped, so the time read back can be up to a second earlier than
  // the one given.
  Store().SetUInt64(U8("PostponedActionRemindTime"), static_cast<uint64_t>(Seconds(time)));
}

uint64_t OptionsManager::GetActiveActionId() {
  return Store().GetUInt64WithDefault(U8("LastActiveActionId"), 0, 0);
}
// The setter takes a uint8_t, so narrowing the stored 32-bit number loses nothing of what it
// wrote.
uint8_t OptionsManager::GetActiveActionFailureReason() {
  return static_cast<uint8_t>(Store().GetUInt32WithDefault(U8("LastActiveActionFailureReason"), 0));
}
// The record of the running action is on disk before the action runs: an agent killed
// during the run finds it at its next start.
void OptionsManager::SetActiveActionId(uint64_t id, uint8_t failureReason) {
  // One guard covers both values, which belong to the same action.
  KeptSettingsWrites kept;
  Store().SetUInt64(U8("LastActiveActionId"), id);
  Store().SetUInt32(U8("LastActiveActionFailureReason"), failureReason);
  // A failed flush is logged inside FlushEntry and does not throw, so the second entry is still
  // tried and the action is not held up by the settings file.
  FlushEntry(U8("LastActiveActionId"));
  FlushEntry(U8("LastActiveActionFailureReason"));
}
bool OptionsManager::GetActiveActionComplete() {
  return Store().GetBoolWithDefault(U8("LastActiveActionComplete"), false);
}
// Flushed at once like the id, so that after a sudden end the next start can tell a finished
// action from an interrupted one.
void OptionsManager::SetActiveActionComplete(bool complete) {
  KeptSettingsWrites kept;
  Store().SetBool(U8("LastActiveActionComplete"), complete);
  FlushEntry(U8("LastActiveActionComplete"));
}
void OptionsManager::SetActiveActionFailedState(bool failed) {
  KeptSettingsWrites kept;
  Store().SetBool(U8("LastActiveActionFailedState"), failed);
}
// The store has the code as an unsigned number, and the cast brings the sign back: -1 is stored as
// 4294967295 and read as -1.
int32_t OptionsManager::GetActiveActionLastWaitExitCode() {
  return static_cast<int32_t>(
      Store().GetUInt32WithDefault(U8("LastActiveActionLastWaitExitCode"), 0));
}
// Needed because an exit code of 0 is also what a missing entry gives; this flag tells the two
// apart.
bool OptionsManager::GetActiveActionLastWaitExitCodeValid() {
  return Store().GetBoolWithDefault(U8("LastActiveActionLastWaitExitCodeValid"), false);
}
// The code and its flag are set together, so the flag on record speaks of this code and not of an
// earlier one. Both are then flushed, the second even if the first flush fails.
void OptionsManager::SetActiveActionLastWaitExitCode(int32_t exitCode, bool valid) {
  KeptSettingsWrites kept;
  Store().SetUInt32(U8("LastActiveActionLastWaitExitCode"), static_cast<uint32_t>(exitCode));
  Store().SetBool(U8("LastActiveActionLastWaitExitCodeValid"), valid);
  FlushEntry(U8("LastActiveActionLastWaitExitCode"));
  FlushEntry(U8("LastActiveActionLastWaitExitCodeValid"));
}

bool OptionsManager::GetActiveActionStartKept() {
  return Store().GetBoolWithDefault(U8("LastActiveActionStartKept"), false);
}
// Flushed at once, as the marks for the action's end and for its period are, so that each is found
// again after an abrupt stop.
void OptionsManager::SetActiveActionStartKept(bool on) {
  KeptSettingsWrites kept;
  Store().SetBool(U8("LastActiveActionStartKept"), on);
  FlushEntry(U8("LastActiveActionStartKept"));
}
bool OptionsManager::GetActiveActionEnded() {
  return Store().GetBoolWithDefault(U8("LastActiveActionEnded"), false);
}
void OptionsManager::SetActiveActionEnded(bool on) {
  KeptSettingsWrites kept;
  Store().SetBool(U8("LastActiveActionEnded"), on);
  FlushEntry(U8("LastActiveActionEnded"));
}

bool OptionsManager::GetActiveActionPeriodEnded() {
  return Store().GetBoolWithDefault(U8("LastActiveActionPeriodEnded"), false);
}
void OptionsManager::SetActiveActionPeriodEnded(bool on) {
  KeptSettingsWrites kept;
  Store().SetBool(U8("LastActiveActionPeriodEnded"), on);
  FlushEntry(U8("LastActiveActionPeriodEnded"));
}

// Kept in a 32-bit entry, but the setter takes a uint16_t, so the value fits when narrowed again.
// 0 is the answer when no line was recorded.
uint16_t OptionsManager::GetActiveActionEndLine() {
  return static_cast<uint16_t>(Store().GetUInt32WithDefault(U8("LastActiveActionEndLine"), 0));
}
void OptionsManager::SetActiveActionEndLine(uint16_t line) {
  KeptSettingsWrites kept;
  Store().SetUInt32(U8("LastActiveActionEndLine"), line);
  FlushEntry(U8("LastActiveActionEndLine"));
}

// No scaling here, since this entry holds microseconds. Without an entry the result is the instant
// 0, and no separate flag says that nothing was found.
Instant OptionsManager::GetActiveActionEndTime() {
  return Instant(
      static_cast<int64_t>(Store().GetUInt64WithDefault(U8("LastActiveActionEndTime"), 0, 0)));
}
void OptionsManager::SetActiveActionEndTime(Instant time) {
  KeptSettingsWrites kept;
  // Keeps the full precision: 1,500,000 microseconds come back unchanged, where a time stored
  // through Seconds would come back as 1,000,000. Writer and reader must change together if the
  // unit ever does.
  Store().SetUInt64(U8("LastActiveActionEndTime"), static_cast<uint64_t>(time.Microseconds()));
  FlushEntry(U8("LastActiveActionEndTime"));
}

bool OptionsManager::GetRestartAttempted() {
  return Store().GetBoolWithDefault(U8("AttemptedRestart"), false);
}
void OptionsManager::SetRestartAttempted(bool attempted) {
  KeptSettingsWrites kept;
  Store().SetBool(U8("AttemptedRestart"), attempted);
}

// Returns the text by value and uses no shared buffer, so the caller can keep it over later calls.
AutoUString<UTF8> OptionsManager::GetBootTime() {
  return Store().GetStringWithDefault(U8("BootTime"), UStringRef<UTF8>());
}
void OptionsManager::SetBootTime(const UStringRef<UTF8>& text) {
  KeptSettingsWrites kept;
  Store().SetString(U8("BootTime"), text);
}

// The path is looked up at each call, but the reference leads to one cached location; a caller
// comparing an old path with a new one has to copy the first.
const FileLocation& OptionsManager::GetCarbonCopyLocation() {
  return KeepLocation(Caches().carbonCopy, U8("CarbonCopyPath"));
}
const FileLocation& OptionsManager::GetEncryptedCarbonCopyPath() {
  return KeepLocation(Caches().encryptedCarbonCopy, U8("EncryptedCarbonCopyPath"));
}
const FileLocation& OptionsManager::GetRemoteQueryCarbonCopyLocation() {
  return KeepLocation(Caches().remoteQueryCarbonCopy, U8("RemoteQueryCarbonCopyPath"));
}

void OptionsManager::SetShutdownReason(const UStringRef<UTF8>& reason) {
  KeptSettingsWrites kept;
  // A client setting and not an entry of the global store, so it goes through the option call; the
  // guard above is still in force during it.
  SetOptionValueString(StringOptionId::ORVClient_LastShutdown_Reason, reason);
}

// Records the moment of the call, in local time, next to the content, so the two settings describe
// the same failure. A later failure replaces both.
void OptionsManager::SetRelevanceResetFailed(const UStringRef<UTF8>& content) {
  KeptSettingsWrites kept;
  USAsciiStringOfCapacity<31> now = TimeToText(Instant::Now(), TimeZone::Local());
  SetOptionValueString(StringOptionId::ORVClient_EngineFailure_Time,
                       EncodingCast<UStringRef<UTF8>>(ConstData(now)));
  SetOptionValueString(StringOptionId::ORVClient_EngineFailure_Content, content);
}

// Only puts the path together; whether the file exists is left to the caller.
FileLocation OptionsManager::GetRevocationLocation() {
  return StoragePath::GetGlobalLocation().Child(U8(cRESERVED_FILENAME_REVOCATIONSTORE));
}

// True means that the target exists at the end. A missing, empty or oversized source gives false
// before the target is touched, and an exception on the way gives false as well.
bool OptionsManager::SetActionMasthead(const FileLocation& source) {
  try {
    files::UnixPlatform::UnixFileInfo info;
    if (info.Set(source) != 0 || info.Kind() == files::UnixPlatform::kStatusNone)
      return false;
    const auto size = static_cast<uint64_t>(info.TargetStatus().st_size);
    // The largest size accepted is 4294967295 bytes; one byte more is refused.
    if (size == 0 || size > UINT32_MAX)
      return false;
    const FileLocation& target = settings::UnixPlatform::ActionMasthead();
    // Copying a file over itself would empty it.
    if (source.Compare(target) != 0)
      ForceCopyFileWithRetry(source, target, ClientFileRetryLog::The());
    // Looks at the target afresh and does not rely on the copy alone. When source and target are
    // the same file nothing was copied, and this check gives the result.
    files::UnixPlatform::UnixFileInfo copied;
    copied.Set(target);
    return copied.Kind() != files::UnixPlatform::kStatusNone;
  } catch (...) {
    return false;
  }
}

// ---- start-up installations --------------------------------------------------------------------

namespace {

// Lets code that knows only the BootTimeRecord interface reach the boot time in the global store.
// It has no state of its own and forwards each call to the options manager.
class OptionsManagerBootTime final : public BootTimeRecord {
 public:
  AutoUString<UTF8> GetBootTime() override { return OptionsManager::The().GetBootTime(); }
  void SetBootTime(const UStringRef<UTF8>& text) override {
    OptionsManager::The().SetBootTime(text);
  }
};

// A plain function, because its address is what InstallClientAuthenticationOptions passes on. The
// manager is asked at each call, not once at start-up.
bool AuthenticationRequired() {
  return OptionsManager::The().GetAuthenticationRequired();
}

bool ForceHttpsOnRelayCommunication() {
  return OptionsManager::The().GetForceHttpsOnRelayCommunication();
}

}  // namespace

void InstallOptionsManagerBootTimeRecord() {
  // Static because only its address is handed over, and the record has to exist for as long as it
  // may be used. Installing it again hands over the same object.
  static OptionsManagerBootTime record;
  BootTimeRecord::Install(&record);
}

// Passes functions and not their current values, so the answers are worked out when they are asked
// for and not at the time of installation.
void InstallClientAuthenticationOptions() {
  ClientAuthenticationOptions options;
  options.authenticationRequired = &AuthenticationRequired;
  options.forceHttpsOnRelayCommunication = &ForceHttpsOnRelayCommunication;
  ClientAuthentication::SetOptions(options);
}

}  // namespace orv::control
