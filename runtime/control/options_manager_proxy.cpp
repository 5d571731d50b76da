// Proxy configuration and the other cached settings of the options manager: the manual proxy
// (from the communication controls), the proxy in use (global options), process-wide flags
// and the setting getters that the rest of the agent calls.

#include <limits>

#include "runtime/control/internal/communication_controls.h"
#include "runtime/control/internal/relay_state.h"
#include "runtime/control/options_manager.h"
#include "runtime/control/options_manager_services.h"
#include "foundation/base/numbers/numeral.h"
#include "foundation/base/text/encoding_cast.h"
#include "foundation/base/text/text_ops.h"
#include "foundation/settings/option_cache.h"
#include "foundation/settings/platform_defaults.h"
#include "foundation/settings/registry_simulator.h"
#include "foundation/settings/subsection_store.h"

using namespace orv::http;
using namespace orv::base;
using namespace orv::files;
using namespace orv::settings;

namespace orv::control {

namespace {

const UStringRef<UTF8> kAutoProxyServer = U8("AutoProxyServer");
const UStringRef<UTF8> kAutoProxyPort = U8("AutoProxyPort");
// The maker's support-content gather site behind GetTechSupportSite; nothing gathers it by
// default, so an address that names no real host serves.
constexpr char kTechSupportSite[] =
    "http://support.velkor.invalid/cgi-bin/vkenterprise/ORVGatherMirror.exe"
    "?url=http://support.velkor.invalid/Velkor";

struct ProxyState {
  CopiedUString<UTF8> autoProxyServer;
  uint16_t autoProxyPort = 0;
  bool proxyConfigChanged = false;
  bool authenticationRequired = false;
  bool requireTLS12 = false;
  bool transcodeRestartNeeded = false;
  bool archiveAllowUTF8 = false;
  uint32_t savedProcessStackLimit = 0;
  bool sideLineOptimizationRead = false;
  bool sideLineOptimization = false;
  CopiedUString<UTF8> throttleGroup;
};

ProxyState& Proxy() {
  static ProxyState state;
  return state;
}

options_manager_internal::CommunicationControls& Comm() {
  return options_manager_internal::Communication();
}

UStringRef<UTF8> StringOption(StringOptionId id) {
  bool found = false;
  return GetOptionValueString(id, found);
}

}  // namespace

void options_manager_internal::ResetProxyState() {
  Proxy() = ProxyState();
}

UStringRef<UTF8> OptionsManager::GetProxyUser() {
  return Comm().proxyUser.Ref();
}

UStringRef<UTF8> OptionsManager::GetProxyPass() {
  return Comm().proxyPass.Ref();
}

UStringRef<UTF8> OptionsManager::GetProxyDomain() {
  return Comm().proxyDomain.Ref();
}

UStringRef<UTF8> OptionsManager::GetProxyServer() {
  return Proxy().autoProxyServer.Ref();
}

uint16_t OptionsManager::GetProxyPort() {
  return Proxy().autoProxyPort;
}

UStringRef<UTF8> OptionsManager::GetManualProxyServer() {
  return Comm().proxyServer.Ref();
}

uint16_t OptionsManager::GetManualProxyPort() {
  return Comm().proxyPort;
}

ResolveHostAddressesOrderingMode OptionsManager::GetIPFamilyPreferred() {
  return Comm().ipFamilyPreferred;
}

// Nothing on this platform stores the proxy credentials in an encrypted form: never in use.
bool OptionsManager::GetEncryptedProxyCredInUse() {
  return false;
}

void OptionsManager::LoadAutoProxyServerAndPort() {
  SubsectionStore& store = GetOptionsManagerServices().GlobalOptions();
  Proxy().autoProxyServer = store.GetStringWithDefault(kAutoProxyServer, UStringRef<UTF8>());
  Proxy().autoProxyPort =
      static_cast<uint16_t>(store.GetUInt32WithMinMaxDefault(kAutoProxyPort, 0, 65535, 0));
}

void OptionsManager::LockProxyConfiguration(const UStringRef<UTF8>& server, uint16_t port) {
  ProxyState& p = Proxy();
  if (EqualIgnoringCase(server, p.autoProxyServer.Ref()))
    return;
  p.proxyConfigChanged = true;
  p.autoProxyServer = CopiedUString<UTF8>(server);
  p.autoProxyPort = port;
  // The proxy in use is worth keeping but not worth a flush: a lost write only means
  // relay selection finds it again after a restart.
  SubsectionStore& store = GetOptionsManagerServices().GlobalOptions();
  settings::KeptSettingsWrites kept;
  store.SetString(kAutoProxyServer, p.autoProxyServer.Ref());
  store.SetUInt32(kAutoProxyPort, port);
}

bool OptionsManager::GetProxyConfigChanged() {
  bool changed = Proxy().proxyConfigChanged;
  Proxy().proxyConfigChanged = false;
  return changed;
}

bool OptionsManager::LoadGlobalProxyAuthSettings(bool& found, bool /*flag*/) {
  found = false;
  return false;
}

void OptionsManager::SetAuthenticationRequired(bool required) {
  Proxy().authenticationRequired = required;
}
bool OptionsManager::GetAuthenticationRequired() {
  return Proxy().authenticationRequired;
}
void OptionsManager::SetRequireTLS12(bool required) {
  Proxy().requireTLS12 = required;
}
bool OptionsManager::GetRequireTLS12() {
  return Proxy().requireTLS12;
}
void OptionsManager::SetTranscodeRestartNeeded(bool needed) {
  Proxy().transcodeRestartNeeded = needed;
}
bool OptionsManager::GetTranscodeRestartNeeded() {
  return Proxy().transcodeRestartNeeded;
}
void OptionsManager::SetArchiveAllowUTF8(bool allow) {
  Proxy().archiveAllowUTF8 = allow;
}
bool OptionsManager::ArchiveAllowUTF8() {
  return Proxy().archiveAllowUTF8;
}
void OptionsManager::SetSavedProcessStackLimit(uint32_t limit) {
  Proxy().savedProcessStackLimit = limit;
}
uint32_t OptionsManager::GetSavedProcessStackLimit() {
  return Proxy().savedProcessStackLimit;
}

uint32_t OptionsManager::GetMaxRegisterAttemptDelaySeconds() {
  uint32_t maximum =
      GetOptionValueNumeric(NumericOptionId::ORVClient_Register_AttemptMaxDelaySeconds);
  uint32_t minimum =
      GetOptionValueNumeric(NumericOptionId::ORVClient_Register_AttemptMinDelaySeconds);
  return maximum > minimum ? maximum : minimum;
}

uint32_t OptionsManager::GetRestartTimeoutMinutes() {
  uint32_t minutes =
      GetOptionValueNumeric(NumericOptionId::ORVClient_ActionManager_ForceShutdownAbandonMinutes);
  return minutes == 0 ? std::numeric_limits<uint32_t>::max() : minutes;
}

CopiedUString<UTF8> OptionsManager::GetThrottleGroup() {
  bool found = false;
  UStringRef<UTF8> group =
      GetOptionValueString(StringOptionId::ORVClient_Download_ThrottleGroup, found);
  if (found)
    return CopiedUString<UTF8>(group);
  USAsciiStringOfCapacity<20> id = MakeAsciiDecimalNumeral64(ComputerId(), 1);
  return CopiedUString<UTF8>(EncodingCast<UStringRef<UTF8>>(ConstData(id)));
}

bool OptionsManager::GetActionLocale(CopiedUString<UTF8>& locale) {
  bool found = false;
  UStringRef<UTF8> text =
      GetOptionValueString(StringOptionId::ORVClient_ActionManager_Locale, found);
  if (found)
    locale = text;
  return found;
}

bool OptionsManager::GetEnableSideLineOptimization() {
  ProxyState& p = Proxy();
  if (!p.sideLineOptimizationRead) {
    p.sideLineOptimization =
        GetOptionValueBoolean(BooleanOptionId::ORVClient_Resource_EnableSideLineOptimization);
    p.sideLineOptimizationRead = true;
  }
  return p.sideLineOptimization;
}

bool OptionsManager::GetRelayPersistentConnectionEnabled() {
  return GetOptionValueBoolean(BooleanOptionId::ORVRelay_PersistentConnection_OpenParent) ||
         GetOptionValueBoolean(BooleanOptionId::ORVHexport_PersistentConnection_OpenParent);
}

ReportEncryption OptionsManager::GetReportEncryption() {
  UStringRef<UTF8> mode = StringOption(StringOptionId::ORVClient_Report_Encryption);
  if (EqualIgnoringCase(mode, U8("required")))
    return ReportEncryption::kRequired;
  if (EqualIgnoringCase(mode, U8("optional")))
    return ReportEncryption::kOptional;
  return ReportEncryption::kNone;
}

bool OptionsManager::GetUseUrlMoniker() {
  return settings::UnixPlatform::GetUseUrlMoniker();
}

const URL& OptionsManager::GetTechSupportSite() {
  static const URL site{U8(kTechSupportSite)};
  return site;
}

const FileLocation& OptionsManager::GetCertFile() {
  return GetOptionValueFileLocation(FileLocationOptionId::ORVClient_Comm_TunnelCertificate);
}

// Plain getters, in the order of the settings tables.
#define ORV_BOOL_GETTER(getter, id)                    \
  bool OptionsManager::getter() {                      \
    return GetOptionValueBoolean(BooleanOptionId::id); \
  }
#define ORV_NUMBER_GETTER(getter, id)                  \
  uint32_t OptionsManager::getter() {                  \
    return GetOptionValueNumeric(NumericOptionId::id); \
  }
#define ORV_TEXT_GETTER(getter, id)           \
  UStringRef<UTF8> OptionsManager::getter() { \
    return StringOption(StringOptionId::id);  \
  }

ORV_BOOL_GETTER(GetDownloadDirect, ORVClient_Download_Direct)
ORV_BOOL_GETTER(GetDownloadDirectOnFail, ORVClient_Download_DirectOnFail)
ORV_BOOL_GETTER(GetDownloadDirectRecovery, ORVClient_Download_DirectRecovery)
ORV_TEXT_GETTER(GetDownloadDirectDomainlist, ORVClient_Download_Direct_Domainlist)
ORV_TEXT_GETTER(GetDownloadDirectSubnetList, ORVClient_Download_Direct_SubnetList)
ORV_BOOL_GETTER(GetDownloadFastHashVerify, ORVClient_Download_FastHashVerify)
ORV_BOOL_GETTER(GetDownloadResetOnRelaySwitch, ORVClient_Download_ResetOnRelaySwitch)
ORV_BOOL_GETTER(GetClientDownloadUntrustedSites, ORVClient_Download_UntrustedSites)
ORV_BOOL_GETTER(GetClientDownloadIgnoreDefaultCaCerts, ORVClient_Download_IgnoreDefaultCaCerts)
ORV_TEXT_GETTER(GetClientDownloadCaCertDirectory, ORVClient_Download_CaCertDirectory)
ORV_TEXT_GETTER(GetClientDownloadCaCertPath, ORVClient_Download_CaCertPath)
ORV_NUMBER_GETTER(GetDownloadRetryMinutes, ORVClient_Download_RetryMinutes)
ORV_NUMBER_GETTER(GetDownloadRetryLimit, ORVClient_Download_RetryLimit)
ORV_NUMBER_GETTER(GetDownloadChannelThreshold, ORVClient_Download_ChannelThreshold)
ORV_BOOL_GETTER(GetDynamicThrottleEnabled, ORVClient_Download_DynamicThrottleEnabled)
ORV_NUMBER_GETTER(GetDynamicThrottleMaxBytesPerSecond,
                  ORVClient_Download_DynamicThrottleMaxBytesPerSecond)
ORV_NUMBER_GETTER(GetDynamicThrottleMinBytesPerSecond,
                  ORVClient_Download_DynamicThrottleMinBytesPerSecond)
ORV_NUMBER_GETTER(GetDynamicThrottlePercentage, ORVClient_Download_DynamicThrottlePercentage)
ORV_NUMBER_GETTER(GetDownloadLimitBytesPerSecond, ORVClient_Download_LimitBytesPerSecond)
ORV_NUMBER_GETTER(GetDownloadInactivityTimeout, ORVClient_Download_InactivityTimeout)
ORV_NUMBER_GETTER(GetUtilitiesCacheLimitMB, ORVClient_Download_UtilitiesCacheLimitMB)
ORV_NUMBER_GETTER(GetDownloadsCacheLimitMB, ORVClient_Download_DownloadsCacheLimitMB)
ORV_NUMBER_GETTER(GetDownloadMinimumDiskFreeMB, ORVClient_Download_MinimumDiskFreeMB)
ORV_NUMBER_GETTER(GetDownloadNormalStageDiskLimitMB, ORVClient_Download_NormalStageDiskLimitMB)
ORV_NUMBER_GETTER(GetDownloadPreCacheStageDiskLimitMB, ORVClient_Download_PreCacheStageDiskLimitMB)
ORV_NUMBER_GETTER(GetDownloadCheckAvailabilitySeconds, ORVClient_Download_CheckAvailabilitySeconds)

ORV_NUMBER_GETTER(GetRegistrationIntervalSeconds, ORVClient_Register_IntervalSeconds)
ORV_NUMBER_GETTER(GetRegisterAttemptCount, ORVClient_Register_AttemptCount)
ORV_NUMBER_GETTER(GetMinRegisterAttemptDelaySeconds, ORVClient_Register_AttemptMinDelaySeconds)
ORV_NUMBER_GETTER(GetAutomaticRoutesToTryBeforeFailover,
                  ORVClient_Register_AutomaticRoutesToTryBeforeFailover)
ORV_BOOL_GETTER(RegisterWith51Relays, ORVClient_RegistrationManager_RegisterWith51Relays)
ORV_NUMBER_GETTER(GetRelaySelectIntervalSeconds, ORVClient_RelaySelect_IntervalSeconds)
ORV_NUMBER_GETTER(GetRelaySelectMinRetryIntervalSeconds,
                  ORVClient_RelaySelect_MinRetryIntervalSeconds)
ORV_NUMBER_GETTER(GetRelaySelectMaxRetryIntervalSeconds,
                  ORVClient_RelaySelect_MaxRetryIntervalSeconds)
ORV_NUMBER_GETTER(GetRelaySelectMaximumTTLToPing, ORVClient_RelaySelect_MaximumTTLToPing)
ORV_NUMBER_GETTER(GetRelaySelectManualMaximumTTLToPing,
                  ORVClient_RelaySelect_ManualMaximumTTLToPing)
ORV_NUMBER_GETTER(GetRelaySelectPingDelayMicroSeconds, ORVClient_RelaySelect_PingDelayMicroSeconds)
ORV_NUMBER_GETTER(GetRelaySelectMaxPingResponseMilliseconds,
                  ORVClient_RelaySelect_MaxPingResponseMilliseconds)
ORV_BOOL_GETTER(GetRelaySelectPingMinimalRepetitionCounts,
                ORVClient_Relay_PingMinimalRepetitionCounts)
ORV_NUMBER_GETTER(GetResistFailureIntervalSeconds,
                  ORVClient_RelaySelect_ResistFailureIntervalSeconds)
ORV_NUMBER_GETTER(GetRelayChainDays, ORVClient_Relay_Chain_Days)
ORV_BOOL_GETTER(GetForceHttpsOnRelayCommunication, ORVClient_Comm_ForceHttpsOnRelay)
ORV_BOOL_GETTER(IsChildDMZRelay, ORVRelay_DMZ_ChildEnable)
ORV_TEXT_GETTER(GetDMZParent, ORVRelay_DMZ_ParentRelay)

ORV_BOOL_GETTER(GetCommandPollEnable, ORVClient_Comm_CommandPollEnable)
ORV_NUMBER_GETTER(GetCommandPollIntervalSeconds, ORVClient_Comm_CommandPollIntervalSeconds)
ORV_NUMBER_GETTER(GetRedirectionSourcePort, ORVClient_Comm_TunnelRedirectionPort)
ORV_NUMBER_GETTER(GetRedirectionDestPort, ORVClient_Comm_TunnelRedirectionDestinationPort)
ORV_BOOL_GETTER(GetWolForwardingEnabled, ORVClient_Comm_WakeOnLanForwardingEnable)
ORV_BOOL_GETTER(GetWolDebugLogging, ORVClient_Comm_WakeOnLanForwardingDebugLogging)
ORV_NUMBER_GETTER(GetWolForwardingRate, ORVClient_Comm_WakeOnLanForwardingPacketsPerSecond)
ORV_TEXT_GETTER(GetWolSubnetOverride, ORVClient_Comm_WakeOnLanSubnetCidrOverride)
ORV_TEXT_GETTER(GetWolForwardingPassword, ORVClient_Comm_WakeOnLanForwardingSubnetPassword)
ORV_BOOL_GETTER(GetPersistentConnectionEnabled, ORVClient_PersistentConnection_Enabled)
ORV_NUMBER_GETTER(GetPersistentConnectionRetries, ORVClient_PersistentConnection_RetryLimit)
ORV_NUMBER_GETTER(GetPersistentConnectionRetryInterval,
                  ORVClient_PersistentConnection_RetryIntervalSeconds)
ORV_TEXT_GETTER(GetPersistentSubnetOverride, ORVClient_PersistentConnection_SubnetCidrOverride)
ORV_BOOL_GETTER(GetKestrinEnabled, ORVClient_Kestrin_Enabled)
ORV_BOOL_GETTER(GetKestrinUseBroadcast, ORVClient_Kestrin_UseBroadcast)
ORV_TEXT_GETTER(GetKestrinExcludedSubnetList, ORVClient_Kestrin_ExcludedSubnetList)
ORV_NUMBER_GETTER(GetA2ATimeoutIntervalSeconds, ORVClient_A2A_TimeoutSeconds)

ORV_NUMBER_GETTER(MinimumReportInterval, ORVClient_Report_MinimumInterval)
ORV_NUMBER_GETTER(GetLogDays, ORVClient_Log_Days)
ORV_NUMBER_GETTER(GetLogMaxSize, ORVClient_Log_MaxSize)
ORV_BOOL_GETTER(GetQuietEnable, ORVClient_Resource_QuietEnable)
ORV_TEXT_GETTER(GetQuietStartTime, ORVClient_Resource_QuietStartTime)
ORV_NUMBER_GETTER(GetQuietSeconds, ORVClient_Resource_QuietSeconds)
ORV_BOOL_GETTER(GetActionLocaleEnable, ORVClient_ActionManager_LocaleEnable)
ORV_NUMBER_GETTER(GetClientAPIPollingMilliseconds, ORVClient_ClientAPI_PollingIntervalMilliseconds)
ORV_TEXT_GETTER(GetInspectorBlacklist, ORVClient_Inspector_Blacklist)
ORV_BOOL_GETTER(IsDMISysFirmwareDisabled, ORVClient_DMI_SysFirmwareDisable)
ORV_BOOL_GETTER(GetForceNotActiositeEvaluation, ORVClient_Comm_ForceNotActionsiteEvaluation)

#undef ORV_BOOL_GETTER
#undef ORV_NUMBER_GETTER
#undef ORV_TEXT_GETTER

}  // namespace orv::control
