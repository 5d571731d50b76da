/*
 * Holds the agent's cached settings in one process-wide state and serves the plain getters from
 * it. The refresh calls copy values from the option cache into that state, so a getter is only as
 * current as the last refresh of its group. The group refreshes that return a result gather it in
 * one flag that CheckAndUpdate raises. Logging, the global options store and the control manager
 * are reached through a replaceable services object, looked up at each use. Because The() already
 * runs a refresh, a replacement has to be installed before the first The() to take part in it.
 */
#include "runtime/control/options_manager.h"

#include <cstdint>
#include <cstring>
#include <optional>

#include "runtime/control/client_log.h"
#include "runtime/control/control_manager.h"
#include "runtime/control/diagnostic_log.h"
#include "runtime/control/internal/communication_controls.h"
#include "runtime/control/internal/options_state.h"
#include "runtime/control/internal/relay_state.h"
#include "runtime/control/options_manager_services.h"
#include "foundation/base/seams/seams.h"
#include "foundation/base/text/text_ops.h"
#include "foundation/base/threads/main_thread.h"
#include "trust/crypto/openssl_error.h"
#include "foundation/files/storage_path.h"
#include "net/http/socket_capabilities.h"
#include "foundation/settings/option_cache.h"
#include "foundation/settings/platform_defaults.h"
#include "foundation/settings/registry_simulator.h"
#include "foundation/settings/setting_value.h"
#include "foundation/settings/subsection_store.h"

using namespace orv::evaluation;
using namespace orv::http;

namespace orv::control {

using namespace orv::crypto;
using namespace orv::base;
using namespace orv::files;
using namespace orv::settings;

namespace {

// Serves both as the fallback for the stored port and as the mark by which ListenPort recognises a
// port not yet taken from the store.
constexpr uint16_t kDefaultListenPort = 6603;

using Speed = OptionsManager::EvaluationSpeed;

// A setting's name with the minutes to use when the setting gives no usable value.
struct PowerSaveTimeout {
  const char* name;
  uint32_t otherwise;
};
// The position in this table is the slot in powerSaveTimeoutMinutes and the number in the getter's
// name, so the order matters. The length also has to agree with that array and with the loop in
// RefreshRealtimeControls.
constexpr PowerSaveTimeout kPowerSaveTimeouts[6] = {
    {"_ORVClient_Resource_PowerSaveTimeout0", 10},
    {"_ORVClient_Resource_PowerSaveTimeout1", 20},
    {"_ORVClient_Resource_PowerSaveTimeout2", 60},
    {"_ORVClient_Resource_PowerSaveTimeout3", 720},
    {"_ORVClient_Resource_PowerSaveTimeout4", 1440},
    {"_ORVClient_Resource_PowerSaveTimeout5", 2880},
};

// Every cached value of the component; all start at zero, false or empty.
struct ControlState {
  Speed evaluationSpeed = Speed::Idle;
  bool hiPriActive = false;

  // Realtime controls.
  uint32_t timeWorkIdle = 0;
  uint32_t timeSleepIdle = 0;
  uint32_t timeWorkNormal = 0;
  uint32_t timeSleepNormal = 0;
  uint32_t timeWorkUI = 0;
  uint32_t timeSleepUI = 0;
  uint32_t timeWorkFastHashVerify = 0;
  uint32_t timeSleepFastHashVerify = 0;
  uint32_t slowTrickleSleep = 0;
  uint32_t interruptSeconds = 0;
  uint32_t actionTimePercent = 0;
  uint32_t entitlement = 0;
  bool useCpuTime = false;
  bool enablePowerSaveMode = false;
  bool enablePowerSaveDeepSleepMode = false;
  // Slot i belongs to kPowerSaveTimeouts[i]; the slots are zero, not the table's defaults, until
  // the first refresh.
  uint32_t powerSaveTimeoutMinutes[6] = {};
  // The settings' change count when the power-save values were read by name (none: never
  // read); the same count gives the same values.
  std::optional<uint64_t> powerSaveRead;

  // Query co-process controls.
  uint32_t queryIdleTimeout = 0;
  uint32_t querySleepTime = 0;
  uint32_t queryWorkTime = 0;
  uint32_t queryInterruptSeconds = 0;
  uint32_t queryMOMaxQueryTime = 0;
  uint32_t queryNMOMaxQueryTime = 0;
  uint32_t reportEncryption = 0;

  // File server controls (only compared).
  bool currentHttpServerIsEnable = false;
  int32_t currentHttpServerMaxConnections = 0;
  CopiedUString<UTF8> currentHttpServerHostName;
  int32_t currentHttpServerMaxRequestLineLength = 0;
  int32_t currentHttpServerReadTimeOut = 0;
  int32_t currentHttpServerWriteTimeOut = 0;
  int32_t currentHttpServerThrottleKBPS = 0;
  CopiedUString<UTF8> currentHttpServerBindAddressList;
  bool currentHttpServerUseKeepAlive = false;

  // Peer download cache controls.
  bool peerIsPassive = false;
  uint32_t peerClientPriority = 0;
  uint32_t peerRequestTimeout = 0;
  uint32_t peerWaitingRemote = 0;
  uint32_t peerDownloadTimeout = 0;
  uint32_t peerMulticastIntervalMillis = 0;
  FileLocation peerDebugOutPath;
  uint32_t peerMaxLogSize = 0;
  bool peerUseNoSpaceDownload = false;

  // One-shot log flags: armed until a failure is logged, re-armed by a full success.
  bool logObfuscatedKeysFailure = true;
  bool logProxyPasswordFailure = true;

  // Locations and listen port.
  bool storageLocationBuilt = false;
  FileLocation storageLocation;
  bool keyStorageLocationBuilt = false;
  FileLocation keyStorageLocation;
  // Starts at the default port rather than zero, which makes the first ListenPort call look in the
  // store.
  uint16_t listenPort = kDefaultListenPort;
  CopiedUString<UTF8> wolNetInfo;

  // Whether The() has run the first realtime refresh.
  bool constructed = false;
};

// A function-local static is built on first use, so callers do not depend on the initialisation
// order of other source files.
ControlState& State() {
  static ControlState state;
  return state;
}

// Asks the services each time instead of keeping the reference, so a store supplied by newly
// installed services is used from the next call on.
SubsectionStore& GlobalOptions() {
  return GetOptionsManagerServices().GlobalOptions();
}

// Raises changed but never lowers it, so one flag can run through a whole group: after a differing
// value, later equal ones leave it true. The caller has to start it at false. Both values must
// have the same type T, which is why some callers convert first.
template <class T>
void CheckAndUpdate(T& variable, const T& value, bool& changed) {
  if (variable != value) {
    variable = value;
    changed = true;
  }
}

// Needed because the template cannot match a stored text with a view. A differing text is assigned
// to the stored one, so the cache does not go on referring to the option's view.
void CheckAndUpdate(CopiedUString<UTF8>& variable, const UStringRef<UTF8>& value, bool& changed) {
  if (variable.Ref() != value) {
    variable = value;
    changed = true;
  }
}

// Preferred over the template for two locations, so that they are compared by Compare, as
// locations.
void CheckAndUpdate(FileLocation& variable, const FileLocation& value, bool& changed) {
  if (variable.Compare(value) != 0) {
    variable = value;
    changed = true;
  }
}

// The option cache delivers unsigned numbers while the file server fields are signed; converting
// here gives CheckAndUpdate two values of one type. Values above 2147483647 come out negative, for
// example 4294967295 as -1.
int32_t Signed(uint32_t value) {
  return static_cast<int32_t>(value);
}

// Called inside a handler: the line, with the text of the exception being handled.
void LogHandledFailure(const UStringRef<UTF8>& prefix) {
  AutoUString<UTF8> message = MakeDiagnosticMessage();
  AutoUString<UTF8> line = prefix + message.Ref();
  GetOptionsManagerServices().ClientLogLine(line.Ref());
}

}  // namespace

namespace options_manager_internal {

// Kept apart from ControlState and reachable through the internal header, so a reset has to clear
// it separately.
CommunicationControls& Communication() {
  static CommunicationControls controls;
  return controls;
}

}  // namespace options_manager_internal

OptionsManager& OptionsManager::The() {
  // Checked on every call and before any state is touched, since nothing here is locked.
  RequireMainThread();
  static OptionsManager instance;
  // The first refresh runs once the instance exists, so that what it calls may use The().
  ControlState& state = State();
  if (!state.constructed) {
    // Set before the refresh, not after it: the refresh ends in the control manager, and a nested
    // The() from there must get the instance back instead of starting another refresh.
    // ResetOptionsManagerState clears the flag, so the next The() refreshes again on the same
    // instance.
    state.constructed = true;
    state.evaluationSpeed = EvaluationSpeed::Idle;
    instance.RefreshRealtimeControls();
  }
  return instance;
}

OptionsManager::OptionsManager() {
  State().evaluationSpeed = EvaluationSpeed::Idle;
}

// ---- cached controls ------------------------------------------------------------------------

void OptionsManager::RefreshRealtimeControls() {
  // Has to come first, because the reads below take their values from what this call has just
  // parsed.
  settings::UnixPlatform::RefreshOptions();
  ControlState& s = State();
  s.timeWorkIdle = GetOptionValueNumeric(NumericOptionId::ORVClient_Resource_WorkIdle);
  s.timeSleepIdle = GetOptionValueNumeric(NumericOptionId::ORVClient_Resource_SleepIdle);
  s.timeWorkNormal = GetOptionValueNumeric(NumericOptionId::ORVClient_Resource_WorkNormal);
  s.timeSleepNormal = GetOptionValueNumeric(NumericOptionId::ORVClient_Resource_SleepNormal);
  s.timeWorkUI = GetOptionValueNumeric(NumericOptionId::ORVClient_Resource_WorkUI);
  s.timeSleepUI = GetOptionValueNumeric(NumericOptionId::ORVClient_Resource_SleepUI);
  s.timeWorkFastHashVerify =
      GetOptionValueNumeric(NumericOptionId::ORVClient_Resource_WorkFastHashVerify);
  s.timeSleepFastHashVerify =
      GetOptionValueNumeric(NumericOptionId::ORVClient_Resource_SleepFastHashVerify);
  s.slowTrickleSleep = GetOptionValueNumeric(NumericOptionId::ORVClient_Resource_SlowTrickleSleep);
  s.interruptSeconds = GetOptionValueNumeric(NumericOptionId::ORVClient_Resource_InterruptSeconds);
  s.actionTimePercent = GetOptionValueNumeric(NumericOptionId::ORVClient_Resource_ActionPercent);
  s.entitlement = GetOptionValueNumeric(NumericOptionId::ORVClient_Resource_Entitlement);
  s.useCpuTime = GetOptionValueBoolean(BooleanOptionId::ORVClient_Resource_UseCpuTime);

  // Read by name only when the settings changed since: these reads are most of a refresh.
  const uint64_t changes = settings::SettingsChangeCount();
  // An empty optional differs from every number, so the first refresh always reads. After that, a
  // count of 7 against a remembered 7 skips the block, and 8 against 7 runs it.
  if (s.powerSaveRead != changes) {
    bool flag = false;
    GetSettingValueBoolean(U8("_ORVClient_Resource_PowerSaveEnable"), flag, false);
    s.enablePowerSaveMode = flag;
    // Cleared again so that the result of the first setting cannot carry over into the second.
    flag = false;
    GetSettingValueBoolean(U8("_ORVClient_Resource_PowerSaveDeepSleepEnable"), flag, false);
    s.enablePowerSaveDeepSleepMode = flag;
    for (size_t i = 0; i < 6; ++i) {
      const PowerSaveTimeout& timeout = kPowerSaveTimeouts[i];
      const auto* name = reinterpret_cast<const uint8_t*>(timeout.name);
      // Preset to the table's default, which is also passed as the fallback, so a missing setting
      // gives that default either way; slot 3 then holds 720. The bounds 0 and UINT32_MAX admit
      // every 32-bit value.
      uint32_t minutes = timeout.otherwise;
      GetSettingValueNumeric(UStringRef<UTF8>(name, name + std::strlen(timeout.name)), minutes, 0,
                             UINT32_MAX, timeout.otherwise);
      s.powerSaveTimeoutMinutes[i] = minutes;
    }
    // Counted before the reads: a change meanwhile (a repair the reads wrote) reads again.
    s.powerSaveRead = changes;
  }

  // Comes last so that a recomputation which looks at the controls finds the new values, not those
  // of the previous refresh.
  GetOptionsManagerServices().UpdateAccelerateForPendingMessage();
}

void OptionsManager::RefreshObfuscatedKeys() {
  ControlState& s = State();
  try {
    // One try surrounds the whole loop: the first setting that throws ends the pass, and those
    // after it are not read. The flag below is therefore re-armed only when all seven were read.
    // Two failures, a success and another failure give two log lines.
    for (StringOptionId id :
         {StringOptionId::ORVServer_Database_Password,
          StringOptionId::EnterpriseServer_ClientRegister_ProxyPass,
          StringOptionId::ORVRelay_Comm_KeyExchangePassword,
          StringOptionId::ORVRelay_Comm_ClientCertUpdatePassword,
          StringOptionId::ORVRelay_Diagnostics_Password,
          StringOptionId::ORVClient_SecureRegistration, StringOptionId::ORVClient_Comm_ProxyPass})
      GetOptionValueString(id);
    s.logObfuscatedKeysFailure = true;
  } catch (...) {
    if (s.logObfuscatedKeysFailure) {
      // Lowered before the line is written, so it stays down even if the logging itself throws.
      s.logObfuscatedKeysFailure = false;
      LogHandledFailure(U8("Refresh of password settings failed: "));
    }
  }
}

// Every comparison runs even after a difference was found, so the whole group is current when this
// returns true. Stopping at the first difference would leave later values stale and report them as
// changes next time.
bool OptionsManager::RefreshQueryControls() {
  ControlState& s = State();
  bool changed = false;
  CheckAndUpdate(s.queryIdleTimeout,
                 GetOptionValueNumeric(NumericOptionId::ORVClient_Query_IdleTimeout), changed);
  CheckAndUpdate(s.querySleepTime,
                 GetOptionValueNumeric(NumericOptionId::ORVClient_Query_SleepTime), changed);
  CheckAndUpdate(s.queryWorkTime, GetOptionValueNumeric(NumericOptionId::ORVClient_Query_WorkTime),
                 changed);
  CheckAndUpdate(s.queryInterruptSeconds,
                 GetOptionValueNumeric(NumericOptionId::ORVClient_Query_InterruptSeconds), changed);
  CheckAndUpdate(s.queryMOMaxQueryTime,
                 GetOptionValueNumeric(NumericOptionId::ORVClient_Query_MOMaxQueryTime), changed);
  CheckAndUpdate(s.queryNMOMaxQueryTime,
                 GetOptionValueNumeric(NumericOptionId::ORVClient_Query_NMOMaxQueryTime), changed);
  // Taken through the getter, which applies a rule of its own, and converted because the cached
  // field is a plain number.
  CheckAndUpdate(s.reportEncryption, static_cast<uint32_t>(GetReportEncryption()), changed);
  return changed;
}

bool OptionsManager::RefreshHttpServerControls() {
  ControlState& s = State();
  bool changed = false;
  // The file server counts as enabled only for a peer that is not passive: enabled and passive
  // together give false. The passive setting is cached by RefreshPeerControls too, so switching it
  // can make both refreshes return true.
  bool enabled = GetOptionValueBoolean(BooleanOptionId::ORVClient_Kestrin_Enabled) &&
                 !GetOptionValueBoolean(BooleanOptionId::ORVClient_Kestrin_IsPassive);
  // The values of this group have no getters here; a caller learns only that something differs and
  // must fetch the values it needs itself.
  CheckAndUpdate(s.currentHttpServerIsEnable, enabled, changed);
  CheckAndUpdate(
      s.currentHttpServerMaxConnections,
      Signed(GetOptionValueNumeric(NumericOptionId::ORVClient_HTTPServer_MaxConnections)), changed);
  CheckAndUpdate(s.currentHttpServerHostName,
                 GetOptionValueString(StringOptionId::ORVClient_HTTPServer_HostName), changed);
  CheckAndUpdate(
      s.currentHttpServerMaxRequestLineLength,
      Signed(GetOptionValueNumeric(NumericOptionId::ORVClient_HTTPServer_MaxRequestLineLength)),
      changed);
  CheckAndUpdate(s.currentHttpServerReadTimeOut,
                 Signed(GetOptionValueNumeric(NumericOptionId::ORVClient_HTTPServer_ReadTimeOut)),
                 changed);
  CheckAndUpdate(s.currentHttpServerWriteTimeOut,
                 Signed(GetOptionValueNumeric(NumericOptionId::ORVClient_HTTPServer_WriteTimeOut)),
                 changed);
  CheckAndUpdate(s.currentHttpServerThrottleKBPS,
                 Signed(GetOptionValueNumeric(NumericOptionId::ORVClient_HTTPServer_ThrottleKBPS)),
                 changed);
  CheckAndUpdate(s.currentHttpServerBindAddressList,
                 GetOptionValueString(StringOptionId::ORVClient_HTTPServer_BindAddressList),
                 changed);
  CheckAndUpdate(s.currentHttpServerUseKeepAlive,
                 GetOptionValueBoolean(BooleanOptionId::ORVClient_HTTPServer_UseKeepAlive),
                 changed);
  return changed;
}

bool OptionsManager::RefreshPeerControls() {
  ControlState& s = State();
  bool changed = false;
  CheckAndUpdate(s.peerIsPassive,
                 GetOptionValueBoolean(BooleanOptionId::ORVClient_Kestrin_IsPassive), changed);
  CheckAndUpdate(s.peerClientPriority,
                 GetOptionValueNumeric(NumericOptionId::ORVClient_Kestrin_Priority), changed);
  CheckAndUpdate(s.peerRequestTimeout,
                 GetOptionValueNumeric(NumericOptionId::ORVClient_Kestrin_ResponseTimeoutSeconds),
                 changed);
  CheckAndUpdate(
      s.peerWaitingRemote,
      GetOptionValueNumeric(NumericOptionId::ORVClient_Kestrin_WaitingRemoteTimeoutSeconds),
      changed);
  CheckAndUpdate(
      s.peerDownloadTimeout,
      GetOptionValueNumeric(NumericOptionId::ORVClient_Kestrin_SendDownloadTimeoutSeconds),
      changed);
  // In milliseconds, whereas the three timeouts before it are in seconds.
  CheckAndUpdate(
      s.peerMulticastIntervalMillis,
      GetOptionValueNumeric(NumericOptionId::ORVClient_Kestrin_MulticastIntervalMilliseconds),
      changed);
  CheckAndUpdate(s.peerDebugOutPath,
                 GetOptionValueFileLocation(FileLocationOptionId::ORVClient_Kestrin_DebugOutPath),
                 changed);
  CheckAndUpdate(s.peerMaxLogSize,
                 GetOptionValueNumeric(NumericOptionId::ORVClient_Kestrin_MaxLogSize), changed);
  CheckAndUpdate(s.peerUseNoSpaceDownload,
                 GetOptionValueBoolean(BooleanOptionId::ORVClient_Kestrin_UseNoSpaceDownload),
                 changed);
  return changed;
}

bool OptionsManager::RefreshCommunicationControls(bool flag) {
  ControlState& s = State();
  options_manager_internal::CommunicationControls& c = options_manager_internal::Communication();
  bool changed = false;
  bool found = false;
  // Decides where the credentials come from, so it has to run before any of them is compared. Both
  // branches below fill the same user, password and domain fields, so readers need not know the
  // source.
  LoadGlobalProxyAuthSettings(found, flag);
  if (found) {
    CheckAndUpdate(c.proxyUser, c.proxyGlobalUser.Ref(), changed);
    CheckAndUpdate(c.proxyPass, c.proxyGlobalPass.Ref(), changed);
    CheckAndUpdate(c.proxyDomain, c.proxyGlobalDomain.Ref(), changed);
  } else {
    // Only the user and password reads are guarded. If the password cannot be read, the cached one
    // stays in use and the proxy server, port and other settings below are still refreshed.
    try {
      CheckAndUpdate(c.proxyUser, GetOptionValueString(StringOptionId::ORVClient_Comm_ProxyUser),
                     changed);
      CheckAndUpdate(c.proxyPass, GetOptionValueString(StringOptionId::ORVClient_Comm_ProxyPass),
                     changed);
      s.logProxyPasswordFailure = true;
    } catch (...) {
      if (s.logProxyPasswordFailure) {
        s.logProxyPasswordFailure = false;
        LogHandledFailure(U8("Error reading proxy password setting: "));
      }
    }
    c.proxyDomain = UStringRef<UTF8>();
  }
  CheckAndUpdate(c.proxyServer, GetOptionValueString(StringOptionId::ORVClient_Comm_ProxyServer),
                 changed);
  // The text is turned into its mode before the comparison, so two texts that stand for the same
  // mode do not count as a change.
  CheckAndUpdate(c.ipFamilyPreferred,
                 SocketHelpers::GetEnumResolveHostAddressesOrderingModeFromOptionString(
                     GetOptionValueString(StringOptionId::ORVClient_Comm_IPCommunicationsMode)),
                 changed);
  CheckAndUpdate(
      c.proxyPort,
      static_cast<uint16_t>(GetOptionValueNumeric(NumericOptionId::ORVClient_Comm_ProxyPort)),
      changed);
  CheckAndUpdate(c.useAutoProxyDetect,
                 GetOptionValueBoolean(BooleanOptionId::ORVClient_Comm_ProxyAutoDetect), changed);
  return changed;
}

uint32_t OptionsManager::GetWorkIdle() const {
  return State().timeWorkIdle;
}
uint32_t OptionsManager::GetSleepIdle() const {
  return State().timeSleepIdle;
}
uint32_t OptionsManager::GetWorkNormal() const {
  return State().timeWorkNormal;
}
uint32_t OptionsManager::GetSleepNormal() const {
  return State().timeSleepNormal;
}
uint32_t OptionsManager::GetWorkUI() const {
  return State().timeWorkUI;
}
uint32_t OptionsManager::GetSleepUI() const {
  return State().timeSleepUI;
}
uint32_t OptionsManager::GetWorkFastHashVerify() const {
  return State().timeWorkFastHashVerify;
}
uint32_t OptionsManager::GetSleepFastHashVerify() const {
  return State().timeSleepFastHashVerify;
}
uint32_t OptionsManager::GetSlowTrickleSleep() const {
  return State().slowTrickleSleep;
}
uint32_t OptionsManager::GetInterruptSeconds() const {
  return State().interruptSeconds;
}
uint32_t OptionsManager::GetEntitlement() const {
  return State().entitlement;
}
bool OptionsManager::GetUseCpuTime() const {
  return State().useCpuTime;
}
bool OptionsManager::GetPowerSaveEnable() const {
  return State().enablePowerSaveMode;
}
bool OptionsManager::GetPowerSaveDeepSleepEnable() const {
  return State().enablePowerSaveDeepSleepMode;
}
uint32_t OptionsManager::GetPowerSaveTimeout0() const {
  return State().powerSaveTimeoutMinutes[0];
}
uint32_t OptionsManager::GetPowerSaveTimeout1() const {
  return State().powerSaveTimeoutMinutes[1];
}
uint32_t OptionsManager::GetPowerSaveTimeout2() const {
  return State().powerSaveTimeoutMinutes[2];
}
uint32_t OptionsManager::GetPowerSaveTimeout3() const {
  return State().powerSaveTimeoutMinutes[3];
}
uint32_t OptionsManager::GetPowerSaveTimeout4() const {
  return State().powerSaveTimeoutMinutes[4];
}
uint32_t OptionsManager::GetPowerSaveTimeout5() const {
  return State().powerSaveTimeoutMinutes[5];
}

// Takes effect with the next GetActionWork call. A later refresh replaces the work times but
// leaves the chosen speed alone.
void OptionsManager::SetEvaluationSpeed(EvaluationSpeed speed) {
  State().evaluationSpeed = speed;
}
OptionsManager::EvaluationSpeed OptionsManager::GetEvaluationSpeed() const {
  return State().evaluationSpeed;
}

uint32_t OptionsManager::GetActionWork() const {
  const ControlState& s = State();
  // Idle is the starting value, so the speeds without a case of their own need no further
  // handling.
  uint32_t work = s.timeWorkIdle;
  switch (s.evaluationSpeed) {
    case EvaluationSpeed::Normal:
      work = s.timeWorkNormal;
      break;
    case EvaluationSpeed::UI:
      work = s.timeWorkUI;
      break;
    case EvaluationSpeed::FastHashVerify:
      work = s.timeWorkFastHashVerify;
      break;
    default:  // Idle, NoSleep and values of no speed
      break;
  }
  // Multiplies before dividing to keep the precision of whole numbers: 50 ms at 25 percent is 1250
  // / 100 = 12, while 25 / 100 first would give 0.
  uint32_t slice = work * s.actionTimePercent / 100;
  // Keeps the slice from being empty: 3 ms at 20 percent is 60 / 100 = 0 and becomes 1. Zero work
  // times or a zero percentage also end here.
  return slice == 0 ? 1 : slice;
}

void OptionsManager::SetHighPriorityActive(bool active) {
  State().hiPriActive = active;
}
bool OptionsManager::GetHighPriorityActive() const {
  return State().hiPriActive;
}

uint32_t OptionsManager::GetQCIdleTimeout() const {
  return State().queryIdleTimeout;
}
uint32_t OptionsManager::GetQCSleepTime() const {
  return State().querySleepTime;
}
uint32_t OptionsManager::GetQCWorkTime() const {
  return State().queryWorkTime;
}
uint32_t OptionsManager::GetQCInterruptSeconds() const {
  return State().queryInterruptSeconds;
}
uint32_t OptionsManager::GetQCMoMaxQueryTime() const {
  return State().queryMOMaxQueryTime;
}
uint32_t OptionsManager::GetQCNmoMaxQueryTime() const {
  return State().queryNMOMaxQueryTime;
}

bool OptionsManager::GetKestrinIsPassive() const {
  return State().peerIsPassive;
}
uint32_t OptionsManager::GetKestrinPriority() const {
  return State().peerClientPriority;
}
uint32_t OptionsManager::GetKestrinResponseTimeout() const {
  return State().peerRequestTimeout;
}
uint32_t OptionsManager::GetKestrinWaitingRemote() const {
  return State().peerWaitingRemote;
}
uint32_t OptionsManager::GetKestrinDownloadTimeout() const {
  return State().peerDownloadTimeout;
}
uint32_t OptionsManager::GetKestrinMulticastIntervalMillis() const {
  return State().peerMulticastIntervalMillis;
}
// Returned by value, so the caller's location is not altered by a later RefreshPeerControls.
FileLocation OptionsManager::GetKestrinDebugOutPath() const {
  return State().peerDebugOutPath;
}
uint32_t OptionsManager::GetKestrinMaxLogSize() const {
  return State().peerMaxLogSize;
}
bool OptionsManager::GetKestrinUseNoSpaceDownload() const {
  return State().peerUseNoSpaceDownload;
}

// ---- locations, listen port ------------------------------------------------------------------

const FileLocation& OptionsManager::StorageLocation() {
  ControlState& s = State();
  // A separate flag records the read, so even an empty location counts as built and is not looked
  // up again.
  if (!s.storageLocationBuilt) {
    s.storageLocation = GlobalOptions().GetFileLocationWithDefault(
        U8("StoragePath"), settings::UnixPlatform::GetDefaultStorageLocation(), false);
    // Set only after the read has succeeded; if the read throws, the next call tries again.
    s.storageLocationBuilt = true;
  }
  return s.storageLocation;
}

const FileLocation& OptionsManager::KeyStorageLocation() {
  ControlState& s = State();
  if (!s.keyStorageLocationBuilt) {
    // Goes through StorageLocation, so this call may itself cause the first read of the storage
    // path. Once built, the child is kept on its own and does not follow the parent.
    s.keyStorageLocation = StorageLocation().Child(U8(cRESERVED_CLIENT_KEYSTORAGE_DIR));
    s.keyStorageLocationBuilt = true;
  }
  return s.keyStorageLocation;
}

uint16_t OptionsManager::ListenPort() {
  ControlState& s = State();
  // While the cached port is the default, each call asks the store again, so a port stored later
  // is still picked up. A stored 7000 is cached and ends the lookups; a stored 70000 is ignored,
  // leaving 6603 and a new lookup next time.
  if (s.listenPort == kDefaultListenPort) {
    // Every port number is valid, 65535 included; larger values are not ports.
    uint32_t stored = GlobalOptions().GetUInt32WithDefault(U8("ListenPort"), kDefaultListenPort);
    if (stored <= UINT16_MAX)
      s.listenPort = static_cast<uint16_t>(stored);
  }
  return s.listenPort;
}

void OptionsManager::SetListenPort(uint16_t port, const UStringRef<UTF8>& wolNetInfo) {
  ControlState& s = State();
  // Setting the default port itself leaves ListenPort in its looking-up state, so the next call
  // reads the store again, where the write below puts the same number.
  s.listenPort = port;
  s.wolNetInfo = wolNetInfo;
  // Must be in scope before the write and until it has finished: while it lives, a value whose
  // rewrite of the file fails stays in memory.
  settings::KeptSettingsWrites kept;
  GlobalOptions().SetUInt32(U8("ListenPort"), port);
}

UStringRef<UTF8> OptionsManager::GetWOLNetInfo() const {
  return State().wolNetInfo.Ref();
}

// Asks the option cache directly, so it does not wait for any of the refresh calls above.
bool OptionsManager::ListenEnable() const {
  return GetOptionValueBoolean(BooleanOptionId::ORVClient_Comm_ListenEnable);
}

// ---- services and reset ----------------------------------------------------------------------

namespace {
OptionsManagerServices& DefaultServices() {
  static ProcessOptionsManagerServices services;
  return services;
}
// Null selects the default services. The pointer is borrowed: nothing here deletes the object.
OptionsManagerServices* installedServices = nullptr;
}  // namespace

OptionsManagerServices::~OptionsManagerServices() = default;

void ProcessOptionsManagerServices::ClientLogLine(const UStringRef<UTF8>& text) {
  Log::MakeEntry(text);
}

void ProcessOptionsManagerServices::DiagnosticDebugLine(const UStringRef<UTF8>& title,
                                                        const UStringRef<UTF8>& text) {
  // An empty title selects the form without one, so no blank title is handed on.
  if (title.SizeInUnits() == 0)
    EMsg::DebugMessage(text);
  else
    EMsg::DebugMessage(title, text);
}

void ProcessOptionsManagerServices::UpdateAccelerateForPendingMessage() {
  ControlManager::The().UpdateAccelerateForPendingMessage();
}

SubsectionStore& ProcessOptionsManagerServices::GlobalOptions() {
  return settings::UnixPlatform::ORVGlobalOptionStore();
}

// This and the three calls after it pass straight on to the settings layer's own record of
// unwritten values; the adapter keeps no state, so it can neither lag behind that record nor need
// a reset.
bool ProcessOptionsManagerServices::GlobalOptionsKeptForLackOfSpace() {
  return settings::LastWriteKeptForLackOfSpace();
}

bool ProcessOptionsManagerServices::WriteKeptGlobalOptions() {
  return settings::WriteUnwrittenSettings();
}

unsigned ProcessOptionsManagerServices::GlobalOptionsWrittenAgain() {
  return settings::SettingsWrittenAgainCount();
}

std::optional<int> ProcessOptionsManagerServices::KeptGlobalOptionsError() {
  return settings::UnwrittenSettingsError();
}

// The installed object has to outlive its use, until another one or null replaces it. Values
// already cached, such as the storage location or a listen port other than the default, are kept
// across the switch; ResetOptionsManagerState drops them.
void SetOptionsManagerServices(OptionsManagerServices* services) {
  installedServices = services;
  // Removing the services with null also clears the mark.
  base::seams::MarkInstalled(base::seams::Seam::OptionsManagerServices, services != nullptr);
}

// Chosen anew at each call, so callers should not hold the reference across a call to
// SetOptionsManagerServices.
OptionsManagerServices& GetOptionsManagerServices() {
  return installedServices ? *installedServices : DefaultServices();
}

// The pieces are cleared together because they live in separate variables. Installed services stay
// installed.
void ResetOptionsManagerState() {
  // Brings back the starting values: both log flags armed, the default listen port, locations to
  // be read again, and a first refresh due at the next The(). The object is assigned in place, so
  // references from StorageLocation remain valid but show an empty location until it is built
  // again.
  State() = ControlState();
  options_manager_internal::Communication() = options_manager_internal::CommunicationControls();
  options_manager_internal::ResetPersistentStateCaches();
  options_manager_internal::ResetRelayState();
  options_manager_internal::ResetProxyState();
}

}  // namespace orv::control
