#include "actions/engine/client_evaluation_context.h"

#include <unistd.h>

#include <stdexcept>
#include <string>

#include "actions/commands/relevance_substitution.h"
#include "actions/downloads/gather_url_info.h"
#include "actions/engine/setting_line.h"
#include "runtime/control/client_log.h"
#include "runtime/control/control_manager.h"
#include "runtime/control/diagnostic_log.h"
#include "runtime/control/log_messages.h"
#include "runtime/control/options_manager.h"
#include "agent/service/main_utilities.h"
#include "agent/service/masthead_sites.h"
#include "agent/service/neighbour_services.h"
#include "foundation/base/numbers/numeral.h"
#include "foundation/base/seams/seams.h"
#include "foundation/base/text/text_ops.h"
#include "foundation/base/threads/background_worker.h"
#include "foundation/base/time/time_text.h"
#include "foundation/base_services/client_file_retry_log.h"
#include "content/evaluation/action_data.h"
#include "content/evaluation/advice_list.h"
#include "content/evaluation/advice_list_receiver.h"
#include "content/evaluation/advice_pool.h"
#include "content/evaluation/background_evaluation_services.h"
#include "content/evaluation/velkor_context.h"
#include "trust/crypto/openssl_error.h"
#include "foundation/files/percent_coding.h"
#include "foundation/files/storage_path.h"
#include "inspectors/system/process_table.h"
#include "exchange/relay/client_certificate_exchange.h"
#include "exchange/relay/registration_manager.h"
#include "exchange/relay/relay_selector.h"
#include "exchange/reports/report_content.h"
#include "exchange/reports/report_manager.h"
#include "foundation/settings/option_cache.h"
#include "foundation/settings/option_ids.h"
#include "foundation/settings/pending_restarts.h"
#include "foundation/settings/platform_defaults.h"
#include "foundation/settings/protected_settings.h"
#include "foundation/settings/setting_store.h"
#include "trust/registry/custom_sites.h"
#include "trust/registry/message_file.h"
#include "trust/registry/side_lined_state.h"
#include "trust/registry/site.h"
#include "trust/transcoding/client_transcode.h"
#include "trust/credentials/fips_refresh.h"

using namespace orv::downloads;
using namespace orv::commands;
using namespace orv::script;
using namespace orv::service;
using namespace orv::reports;
using namespace orv::relay;
using namespace orv::control;
using namespace orv::agent_state;
using namespace orv::evaluation;
using namespace orv::agent_inspectors;
using namespace orv::system;
using namespace orv::http;

namespace orv::action_engine {

using namespace orv::credentials;
using namespace orv::crypto;
using namespace orv::registry;
using namespace orv::transcoding;
using namespace orv::relevance_engine;
using namespace orv::base;
using namespace orv::base_services;
using namespace orv::files;
using namespace orv::settings;

namespace {

using Text = UStringRef<UTF8>;

Text View(const uint8_t* begin, const uint8_t* end) {
  return Text(begin, end);
}
const uint8_t* End(const Text& t) {
  return t.begin() + t.SizeInUnits();
}

bool EndsWithIgnoringCase(const Text& text, const Text& tail) {
  if (tail.SizeInUnits() == 0 || tail.SizeInUnits() > text.SizeInUnits())
    return false;
  return EqualIgnoringCase(View(End(text) - tail.SizeInUnits(), End(text)), tail);
}

bool IsMasterAction(const Site* site) {
  if (site == nullptr)
    return false;
  const SiteType& type = site->GetSiteType();
  return type.isActionSite && !type.isOperatorSite && !type.isMailboxSite;
}

struct DynamicName {
  const char* name;
  ClientEvaluationContext::DynamicClientSetting setting;
};

using D = ClientEvaluationContext;
const DynamicName kDynamicNames[] = {
    {"__RelayServer1", D::kRelaySelection},
    {"__RelayServer2", D::kRelaySelection},
    {"__RelaySelect_Automatic", D::kRelaySelection},
    {"_ORVClient_Cryptography_FipsMode", D::kFipsMode},
    {"_ORVClient_ClientAPI_PollingIntervalMilliseconds", D::kClientApiPolling},
    {"_ORVClient_UsageManager_EnableAppUsageSummary", D::kApplicationUsage},
    {"_ORVClient_UsageManager_EnableAppUsageSummaryPath", D::kApplicationUsage},
    {"_ORVClient_UsageManager_EnableAppUsageSummaryApps", D::kApplicationUsage},
    {"_ORVClient_PowerHistory_IdleThresholdSeconds", D::kPowerHistoryIdleThreshold},
    {"_ORVClient_PowerHistory_TrackingWindowDays", D::kPowerHistoryTrackingWindow},
    {"_ORVClient_PowerHistory_MonitorPollPeriodSeconds", D::kPowerHistoryMonitorPollPeriod},
    {"_ORVClient_PowerHistory_ForcedCleanupPeriodMinutes", D::kPowerHistoryForcedCleanupPeriod},
    {"_ORVClient_PowerHistory_MaximumNumberOfEvents", D::kPowerHistoryMaximumEvents},
    {"_ORVClient_PowerHistory_EnablePowerHistory", D::kPowerHistoryEnable},
    {"_ORVClient_ActionManager_TrayMode", D::kTrayMode},
    {"_ORVClient_ActionManager_BalloonMode", D::kBalloonMode},
    {"_ORVClient_ActionManager_HasMainDialog", D::kHasMainDialog},
    {"_ORVClient_ActionManager_ActionRunningTray", D::kActionRunningTray},
    {"_ORVClient_ActionManager_UIActionRunningTopmost", D::kActionRunningTopmost},
    {"_ORVClient_ActionManager_CompletionDialogTimeoutSeconds", D::kCompletionDialogTimeout},
    {"_ORVClient_ActionManager_SuppressCompletionDialog", D::kSuppressCompletionDialog},
    {"_ORVClient_Resource_GPSEnable", D::kGpsEnable},
};

Text CText(const char* text) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
  return Text(p, p + std::char_traits<char>::length(text));
}

void FipsLogLine(const char* text) {
  Log::MakeL8BitEntry(text);
}

// The relay selector calls back with the address by value; the script's channel takes it by
// reference. Main thread only, one notice at a time.
EvaluationContext::QuarantineChannel activeChannel = nullptr;
int ChannelTrampoline(void* context, IPAddressUnified address, unsigned short port) {
  return activeChannel != nullptr ? activeChannel(context, address, port) : -1;
}

const Text kNotAvailable = U8("Not available on this agent");

}  // namespace

// The shared values of one command line's echoes.
struct ClientEvaluationContext::Echo {
  unsigned& index;
  CommandType type;
  LoggingState state;
};

ClientEvaluationContext::ClientEvaluationContext(class Log& log) : log_(log) {}
ClientEvaluationContext::~ClientEvaluationContext() = default;

ClientContextHooks& ClientEvaluationContext::Hooks() {
  static ClientContextHooks hooks;
  return hooks;
}

void ClientEvaluationContext::MarkInstalledSeams() {
  MarkInstalledHooks(Hooks(), seams::kAgent);
}

ClientEvaluationContext::DynamicClientSetting
ClientEvaluationContext::GetDynamicClientSettingChanged(UStringRef<UTF8> name) {
  for (const DynamicName& entry : kDynamicNames)
    if (EqualIgnoringCase(CText(entry.name), name))
      return entry.setting;
  return kNotDynamic;
}

namespace {
// Without the engine's notations no notation can be read: the line fails as if it raised.
bool SetNotationFlag(std::uint32_t adviceIndex, std::uint32_t flagBit) {
  const auto& hook = ClientEvaluationContext::Hooks().setNotationFlag;
  if (!hook) {
    seams::UninstalledNamedCall(hook.Name());
    throw std::runtime_error("no notations");
  }
  return hook.Installed()(adviceIndex, flagBit);
}

// Each owner is handed the option cache's value of its setting.
void Apply(const NeighbourHook<void(bool)>& hook, BooleanOptionId id) {
  Require(hook, GetOptionValueBoolean(id));
}
void Apply(const NeighbourHook<void(std::uint32_t)>& hook, NumericOptionId id) {
  Require(hook, GetOptionValueNumeric(id));
}
void Apply(const NeighbourHook<void(TimeInterval)>& hook, NumericOptionId id, TimeInterval unit) {
  Require(hook, unit * GetOptionValueNumeric(id));
}
void Apply(const NeighbourHook<void(UStringRef<UTF8>)>& hook, StringOptionId id) {
  bool found = false;
  Require(hook, GetOptionValueString(id, found));
}
}  // namespace

void ClientEvaluationContext::HandleDynamicClientSettingChange(DynamicClientSetting setting) {
  using N = NumericOptionId;
  using B = BooleanOptionId;
  using S = StringOptionId;
  ClientContextHooks& h = Hooks();
  switch (setting) {
    case kRelaySelection:
      ControlManager::The().ForceRelaySelect(RegisterOrRelaySelectReason::SettingChange);
      break;
    case kClientApiPolling:
      Apply(h.updateClientApiPollingInterval, N::ORVClient_ClientAPI_PollingIntervalMilliseconds);
      break;
    case kApplicationUsage:
      Require(h.refreshApplicationUsageConfiguration);
      break;
    case kPowerHistoryIdleThreshold:
      Apply(h.setPowerHistoryIdleThreshold, N::ORVClient_PowerHistory_IdleThresholdSeconds,
            TimeInterval::Second());
      break;
    case kPowerHistoryTrackingWindow:
      Apply(h.setPowerHistorySlidingWindow, N::ORVClient_PowerHistory_TrackingWindowDays,
            TimeInterval::Day());
      break;
    case kPowerHistoryMonitorPollPeriod:
      Apply(h.setPowerHistoryMonitorPollPeriod, N::ORVClient_PowerHistory_MonitorPollPeriodSeconds,
            TimeInterval::Second());
      break;
    case kPowerHistoryForcedCleanupPeriod:
      Apply(h.setPowerHistoryForcedCleanupPeriod,
            N::ORVClient_PowerHistory_ForcedCleanupPeriodMinutes, TimeInterval::Minute());
      break;
    case kPowerHistoryMaximumEvents:
      Apply(h.setPowerHistoryMaximumNumberOfEvents,
            N::ORVClient_PowerHistory_MaximumNumberOfEvents);
      break;
    case kPowerHistoryEnable:
      Apply(h.setPowerHistoryEnable, B::ORVClient_PowerHistory_EnablePowerHistory);
      break;
    case kTrayMode:
      Apply(h.setClientUITrayMode, S::ORVClient_ActionManager_TrayMode);
      break;
    case kBalloonMode:
      Apply(h.setClientUIBalloonMode, S::ORVClient_ActionManager_BalloonMode);
      break;
    case kHasMainDialog:
      Apply(h.setClientUIHasMainDialog, B::ORVClient_ActionManager_HasMainDialog);
      break;
    case kActionRunningTray:
      Apply(h.setActionRunningTray, B::ORVClient_ActionManager_ActionRunningTray);
      break;
    case kActionRunningTopmost:
      Apply(h.setActionRunningTopmost, B::ORVClient_ActionManager_UIActionRunningTopmost);
      break;
    case kCompletionDialogTimeout:
      Apply(h.setCompletionDialogTimeoutSeconds,
            N::ORVClient_ActionManager_CompletionDialogTimeoutSeconds);
      break;
    case kSuppressCompletionDialog:
      Apply(h.setSuppressCompletionDialog, B::ORVClient_ActionManager_SuppressCompletionDialog);
      break;
    case kNotDynamic:
    case kFipsMode:  // the setting command re-applies the mode itself
    case kGpsEnable:
      break;
  }
}

ContentEvaluationTimer ClientEvaluationContext::SetupTimer() {
  AdviceList& list = AdviceList::TheAdviceList();
  return ContentEvaluationTimer("Relevance Substitution", list[list.CurrentEvaluationIndex()]);
}

bool ClientEvaluationContext::GetStop() {
  return ControlManager::The().GetStopRequest();
}

// ---- the simple operations -----------------------------------------------------------------

// Substitution time is booked to the message being evaluated; with none there is nothing to
// book it to.
EvaluationContext::SetupTimerFunction ClientEvaluationContext::GetSetupTimerFunction() {
  const AdviceList& list = AdviceList::TheAdviceList();
  const std::uint32_t current = list.CurrentEvaluationIndex();
  if (current == AdviceList::kNone || current >= list.Count())
    return nullptr;
  return &ClientEvaluationContext::SetupTimer;
}
// The engine keeps no pending login beyond the notation's flag.
void ClientEvaluationContext::SetPendingLogin() {}
InspectorContext* ClientEvaluationContext::GetInspectorContext() {
  return AdviceListReceiver::context;
}
void ClientEvaluationContext::EvalSetActionCommand(ClientCommandID id, unsigned argument) {
  if (Site* actionSite = NeighbourServices::The().GetActionSite())
    SetActionCommand(id, actionSite->CurrentVersion(), argument);
}
void ClientEvaluationContext::EvalResolveOperatorSites() {
  ResolveOperatorSites();
}
EvaluationContext::UpdateProcessTableFlagFunction
ClientEvaluationContext::GetUpdateProcessTableFlagFunction() {
  return &UpdateClientProcessTableFlag;
}
void ClientEvaluationContext::GetZQFSetName(std::string& name) {
  GetClientTranscodeZqfSetName(name);
}
void ClientEvaluationContext::GetLocalSetName(std::string& name) {
  GetClientTranscodeLocalSetName(name);
}

bool ClientEvaluationContext::UTF8ToLocal(const UStringRef<UTF8>& text, AutoUString<Local8Bit>& out,
                                          const char* caller) {
  return ClientUTF8ToLocal(text, out, caller);
}
bool ClientEvaluationContext::UTF8ToZqf(const UStringRef<UTF8>& text,
                                        AutoUString<IANANamedTextEncoding>& out,
                                        const char* caller) {
  return ClientUTF8ToZqf(text, out, caller);
}
bool ClientEvaluationContext::ZqfToUTF8(const UStringRef<IANANamedTextEncoding>& text,
                                        AutoUString<UTF8>& out, const char* caller) {
  return ClientZqfToUTF8(text, out, caller);
}
bool ClientEvaluationContext::LocalToUTF8(const UStringRef<Local8Bit>& text, AutoUString<UTF8>& out,
                                          const char* caller) {
  return ClientLocalToUTF8(text, out, caller);
}

void ClientEvaluationContext::EvalResolveCustomSites() {
  ResolveCustomSites();
}
void ClientEvaluationContext::StopIdle() {
  AdvicePool::The().StopIdle();
}
void ClientEvaluationContext::StartIdle() {
  AdvicePool::The().StartIdle();
}
void ClientEvaluationContext::SetForceColumnUpdate() {
  ReportManager::The().SetForceColumnUpdate();
}
void ClientEvaluationContext::SetGatherAllPending(bool pending) {
  ControlManager::The().gatherAllPending = pending;
}
void ClientEvaluationContext::SetGatherSelectedPending(bool pending) {
  ControlManager::The().gatherSelectedPending = pending;
}
void ClientEvaluationContext::SetA2aQuarantinePending(bool pending) {
  ControlManager::The().a2aQuarantinePending = pending;
}
void ClientEvaluationContext::ForceRelaySelectCommand() {
  ControlManager::The().ForceRelaySelect(RegisterOrRelaySelectReason::RelaySelectCommand);
}
bool ClientEvaluationContext::GetStopRequest() {
  return ControlManager::The().GetStopRequest();
}
void ClientEvaluationContext::SaveChangedSites() {
  ControlManager::The().SaveChangedSites();
}
bool ClientEvaluationContext::IsUnregistered() {
  return ControlManager::The().IsUnregistered();
}
void ClientEvaluationContext::Sleep(unsigned milliseconds) {
  ControlManager::The().Sleep(milliseconds, 250, true);
}

bool ClientEvaluationContext::ClientRefreshCertificate(AutoUString<UTF8>& error) {
  OptionsManager& options = OptionsManager::The();
  std::uint64_t computerId = options.ComputerId();
  AuthenticationHandler handler = RelaySelector::The().BuildAuthenticationHandlerFromProxyList();
  URL relay;
  options.GetBaseRelayUrl(relay);
  return ClientCertificateExchange::UpdateAuthenticationCertificate(
      computerId, settings::UnixPlatform::ActionMasthead(), options.KeyStorageLocation(), handler,
      false, relay, error);
}

void ClientEvaluationContext::DebugMessage(const UStringRef<UTF8>& text) {
  EMsg::DebugMessage(text);
}
void ClientEvaluationContext::DownloadSuccess(const UStringRef<UTF8>& text, const URL& url) {
  EMsg::DownloadSuccess(text, url.Text());
}
void ClientEvaluationContext::DownloadError(const UStringRef<UTF8>& text, const URL& url) {
  EMsg::DownloadError(text, url.Text());
}
void ClientEvaluationContext::ActionError(const UStringRef<UTF8>& text) {
  EMsg::ActionError(text);
}
void ClientEvaluationContext::SetModified(bool) {
  // The pool keeps no modified flag: a deleted site leaves its index by itself
  // (AdvicePool::DeleteSite), and the next pass sees the change.
}
void ClientEvaluationContext::InvalidateFingerprints() {
  AdviceList::TheAdviceList().InvalidateFingerprints();
}
unsigned long long ClientEvaluationContext::ComputerId() {
  return OptionsManager::The().ComputerId();
}
void ClientEvaluationContext::SetGatherManualOnly(bool manualOnly) {
  OptionsManager::The().SetGatherManualOnly(manualOnly);
}
unsigned ClientEvaluationContext::GetDownloadLimitBytesPerSecond() {
  return OptionsManager::The().GetDownloadLimitBytesPerSecond();
}
AutoUString<UTF8> ClientEvaluationContext::GetThrottleGroup() {
  return MakeUString(OptionsManager::The().GetThrottleGroup());
}
bool ClientEvaluationContext::GetDynamicThrottleEnabled() {
  return OptionsManager::The().GetDynamicThrottleEnabled();
}
unsigned ClientEvaluationContext::GetDynamicThrottleMaxBytesPerSecond() {
  return OptionsManager::The().GetDynamicThrottleMaxBytesPerSecond();
}
unsigned ClientEvaluationContext::GetDynamicThrottleMinBytesPerSecond() {
  return OptionsManager::The().GetDynamicThrottleMinBytesPerSecond();
}
unsigned ClientEvaluationContext::GetDynamicThrottlePercentage() {
  return OptionsManager::The().GetDynamicThrottlePercentage();
}
void ClientEvaluationContext::SetActionLockController(const UStringRef<UTF8>& controller) {
  OptionsManager::The().SetActionLockController(controller);
}
InspectorSystemData::ActionLockController ClientEvaluationContext::GetActionLockController() {
  return OptionsManager::The().GetActionLockController();
}
UStringRef<UTF8> ClientEvaluationContext::GetProxyUser() {
  return OptionsManager::The().GetProxyUser();
}
UStringRef<UTF8> ClientEvaluationContext::GetProxyPass() {
  return OptionsManager::The().GetProxyPass();
}
UStringRef<UTF8> ClientEvaluationContext::GetProxyServer() {
  return OptionsManager::The().GetProxyServer();
}
UStringRef<UTF8> ClientEvaluationContext::GetProxyDomain() {
  return OptionsManager::The().GetProxyDomain();
}
bool ClientEvaluationContext::GetEncryptedProxyCredInUse() {
  return OptionsManager::The().GetEncryptedProxyCredInUse();
}
unsigned short ClientEvaluationContext::GetProxyPort() {
  return OptionsManager::The().GetProxyPort();
}
ResolveHostAddressesOrderingMode ClientEvaluationContext::GetIPFamilyPreferred() {
  return OptionsManager::The().GetIPFamilyPreferred();
}
unsigned ClientEvaluationContext::GetSavedProcessStackLimit() {
  return OptionsManager::The().GetSavedProcessStackLimit();
}
// Nothing of one action stays in the context: the engine sets the action's site before each
// run (SetActionSite), and the parameters live in the executor.
void ClientEvaluationContext::Reset() {}

EvaluationContext::StopFunction ClientEvaluationContext::GetStopFunction() {
  return &ClientEvaluationContext::GetStop;
}

int ClientEvaluationContext::ResetA2AAgent() {
  return Require(Hooks().sendAgentReset, -1);
}
bool ClientEvaluationContext::GetActionParameterTable(void* slot) {
  if (slot == nullptr)
    return false;
  *static_cast<ActionParameterTable**>(slot) = parameters_;
  return parameters_ != nullptr;
}
bool ClientEvaluationContext::FoundMatchedSession(const UStringRef<UTF8>& session) {
  return Require(Hooks().foundMatchedSession, false, session);
}
int ClientEvaluationContext::SendSyncRemediationNotice(void* context) {
  return Require(Hooks().sendSyncRemediationNotice, -1, context);
}
int ClientEvaluationContext::GetSyncRemediationResponse(unsigned* status) {
  return Require(Hooks().getSyncRemediationResponse, -1, status);
}
int ClientEvaluationContext::SendPassthroughNotice(const UStringRef<UTF8>& notice, bool flag) {
  return Require(Hooks().sendPassthroughNotice, -1, notice, flag);
}
int ClientEvaluationContext::GetPassthroughResponse(unsigned* status, CopiedUString<UTF8>& answer) {
  return Require(Hooks().getPassthroughResponse, -1, status, answer);
}
ORVA2A_DLL_INTERFACE_VERSION ClientEvaluationContext::GetEffectiveInterfaceVersionMin() {
  return Require(Hooks().interfaceVersionMin, 0);
}
ORVA2A_DLL_INTERFACE_VERSION ClientEvaluationContext::GetEffectiveInterfaceVersionMax() {
  return Require(Hooks().interfaceVersionMax, 0);
}
FileLocation ClientEvaluationContext::SiteAdviceLocation() {
  Site* site = site_ != nullptr ? site_ : NeighbourServices::The().GetActionSite();
  return site != nullptr ? site->SiteFolder() : FileLocation();
}
class Log* ClientEvaluationContext::GetLog() {
  return &log_;
}
const FileRetryLog& ClientEvaluationContext::GetFileRetryLog() {
  return ClientFileRetryLog::The();
}

bool ClientEvaluationContext::WriteDatedSetting(const UStringRef<UTF8>& section,
                                                const UStringRef<UTF8>& name,
                                                const UStringRef<UTF8>& value, Instant effective) {
  bool older = false;
  return settings::UnixPlatform::ORVSettingStore().Set(section, name, value, effective, &older) ||
         older;
}

bool ClientEvaluationContext::ClearDatedSetting(const UStringRef<UTF8>& section,
                                                const UStringRef<UTF8>& name, Instant effective) {
  bool older = false;
  return settings::UnixPlatform::ORVSettingStore().Clear(section, name, effective, &older) || older;
}

void ClientEvaluationContext::SettingChanged(const UStringRef<UTF8>& name) {
  SetOptionChanged(name);
}

FileLocation ClientEvaluationContext::AgentExecutableLocation() {
  return StoragePath::GetExecutableLocation();
}

// ---- the command operations --------------------------------------------------------------

void ClientEvaluationContext::EchoSuccess(const UStringRef<UTF8>& text, unsigned index,
                                          CommandType type, LoggingState state) {
  log_.BaseLogEchoSuccess(text, index, type, static_cast<ActionLoggingState>(state));
}

void ClientEvaluationContext::EchoSuccess(const UStringRef<UTF8>& detail,
                                          const UStringRef<UTF8>& text, unsigned index,
                                          CommandType type, LoggingState state) {
  log_.BaseLogEchoSuccess(detail, text, index, type, static_cast<ActionLoggingState>(state));
}

bool ClientEvaluationContext::Substitute(const UStringRef<UTF8>& command, AutoUString<UTF8>& out,
                                         const Echo& echo) {
  if (RelevanceSubstitution::SubstituteStrings(command, out, GetInspectorContext(),
                                               GetSetupTimerFunction(),
                                               &UpdateClientProcessTableFlag))
    return true;
  LogEchoSubstitutionFailure(command, echo.index, echo.type, echo.state);
  return false;
}

bool ClientEvaluationContext::SiteInList(const Site* site) const {
  for (Site* s = Site::First(); s != nullptr; s = s->Next())
    if (s == site)
      return true;
  return false;
}

bool ClientEvaluationContext::DecodeItem(const UStringRef<UTF8>& text, AutoUString<UTF8>& out,
                                         PragleSourceEncoding encoding) {
  if (encoding != 0) {
    out = PercentDecodeUTF8(text);
    return true;
  }
  AutoUString<IANANamedTextEncoding> zqf;
  if (!UTF8ToZqf(text, zqf, "TransformPercentEncodedItem"))
    return false;
  AutoUString<IANANamedTextEncoding> decoded = PercentDecodeNamed(zqf.Ref());
  return ZqfToUTF8(decoded.Ref(), out, "TransformPercentEncodedItem");
}

bool ClientEvaluationContext::SettingLine(bool remove, const UStringRef<UTF8>& command,
                                          const UStringRef<UTF8>& lockSettingName,
                                          const UStringRef<UTF8>& lockedValue,
                                          const UStringRef<UTF8>& unlockedValue, const Echo& echo,
                                          PragleSourceEncoding encoding) {
  AutoUString<UTF8> substituted;
  if (!RelevanceSubstitution::SubstituteStrings(command, substituted, GetInspectorContext(),
                                                GetSetupTimerFunction(),
                                                &UpdateClientProcessTableFlag)) {
    LogEchoSubstitutionFailure(ShownSettingText(command, U8(kSecretMarker)).Ref(), echo.index,
                               echo.type, echo.state);
    return false;
  }
  const Text text = substituted.Ref();
  const AutoUString<UTF8> shown =
      remove ? MakeUString(text) : ShownSettingText(text, U8(kSecretMarker));
  auto fail = [&](const Text& message) {
    LogEchoFailure(message, shown.Ref(), echo.index, echo.type, echo.state);
    return false;
  };

  SettingLineParts parts;
  ArgParser rest;
  if (const char* error = ReadSettingItem(text, remove, parts, rest))
    return fail(CText(error));
  AutoUString<UTF8> name;
  AutoUString<UTF8> value;
  if (!DecodeItem(parts.name, name, encoding))
    return fail(U8("Encoding error in name."));
  if (!remove && !DecodeItem(parts.value, value, encoding))
    return fail(U8("Encoding error in value."));
  if (const char* error = ReadSettingTarget(rest, parts))
    return fail(CText(error));
  const Instant date = parts.date;

  Site* site = nullptr;
  const bool client = parts.target == SettingLineParts::kClient;
  DynamicClientSetting dynamic = kNotDynamic;
  if (parts.target == SettingLineParts::kSite) {
    for (Site* s = Site::First(); s != nullptr && site == nullptr; s = s->Next())
      if (EndsWithIgnoringCase(s->SiteLocatorDecoded(), parts.siteUrl))
        site = s;
    if (site == nullptr)
      return fail(U8("Invalid command syntax"));
  } else if (parts.target == SettingLineParts::kCurrentSite) {
    if (site_ == nullptr)
      return fail(U8("Invalid command syntax"));
    site = site_;
  } else {
    if (EqualIgnoringCase(name.Ref(), lockSettingName)) {
      const bool console =
          GetActionLockController() == InspectorSystemData::ActionLockController(1);
      const bool lockValue = !remove && (EqualIgnoringCase(value.Ref(), lockedValue) ||
                                         EqualIgnoringCase(value.Ref(), unlockedValue));
      if (remove || !console || !lockValue)
        return fail(U8("invalid setting command for action lock"));
    }
    bool isOption = false;
    if (remove) {
      SetOptionChanged(name.Ref());
    } else {
      const bool valid = IsValidOptionValue(name.Ref(), value.Ref(), isOption);
      if (isOption && !valid)
        return fail(U8("invalid setting value"));
      if (isOption)
        SetOptionChanged(name.Ref());
    }
    dynamic = GetDynamicClientSettingChanged(name.Ref());
  }

  bool older = false;
  bool written = false;
  try {
    settings::UnixPlatform::UnixSettingStore& store =
        client ? settings::UnixPlatform::ORVSettingStore()
               : settings::UnixPlatform::ORVSitesStore();
    const Text section = client ? U8("Client") : site->Name();
    written = remove ? store.Clear(section, name.Ref(), date, &older)
                     : store.Set(section, name.Ref(), value.Ref(), date, &older);
  } catch (...) {
    AutoUString<UTF8> diagnostic = MakeDiagnosticMessage();
    return fail(
        (remove ? U8("Error clearing setting value: ") : U8("Error writing setting value: ")) +
        diagnostic.Ref());
  }
  if (!written && older) {
    if (remove)
      EchoSuccess(shown.Ref(), echo.index, echo.type, echo.state);
    else
      EchoSuccess(U8("Not set as timestamp older than current value, no failure reported"),
                  shown.Ref(), echo.index, echo.type, echo.state);
    return true;
  }
  if (!written)
    return fail(U8("Error writing setting to registry"));

  if (client) {
    if (dynamic == kFipsMode) {
      if (!RefreshFipsModeFromConfiguration(settings::UnixPlatform::ActionMasthead(), &FipsLogLine,
                                            65535)) {
        ControlManager::The().SetStopRequest(StopReason::FipsSetupFailure);
        return fail(U8("Error reconfiguring fips mode"));
      }
    } else if (dynamic != kNotDynamic) {
      HandleDynamicClientSettingChange(dynamic);
    }
  }
  EchoSuccess(shown.Ref(), echo.index, echo.type, echo.state);
  return true;
}

bool ClientEvaluationContext::SettingCommand(const UStringRef<UTF8>& command, ArgParser,
                                             const UStringRef<UTF8>& lockSettingName,
                                             const UStringRef<UTF8>& lockedValue,
                                             const UStringRef<UTF8>& unlockedValue,
                                             unsigned& adviceIndex, CommandType type,
                                             LoggingState state, PragleSourceEncoding encoding) {
  return SettingLine(false, command, lockSettingName, lockedValue, unlockedValue,
                     Echo{adviceIndex, type, state}, encoding);
}

bool ClientEvaluationContext::SettingDeleteCommand(
    const UStringRef<UTF8>& command, ArgParser, const UStringRef<UTF8>& lockSettingName,
    const UStringRef<UTF8>& lockedValue, const UStringRef<UTF8>& unlockedValue,
    unsigned& adviceIndex, CommandType type, LoggingState state, PragleSourceEncoding encoding) {
  return SettingLine(true, command, lockSettingName, lockedValue, unlockedValue,
                     Echo{adviceIndex, type, state}, encoding);
}

bool ClientEvaluationContext::AdministratorLine(bool remove, const UStringRef<UTF8>& command,
                                                const Echo& echo, PragleSourceEncoding encoding) {
  AutoUString<UTF8> substituted;
  if (!Substitute(command, substituted, echo))
    return false;
  const Text text = substituted.Ref();
  auto fail = [&](const Text& message) {
    LogEchoFailure(message, text, echo.index, echo.type, echo.state);
    return false;
  };
  ArgParser args;
  const Text rawName = args.GetFirstArg(text, false);
  if (rawName.SizeInUnits() == 0)
    return fail(Text());
  AutoUString<UTF8> name;
  if (!DecodeItem(rawName, name, encoding))
    return fail(U8("Encoding error in name."));
  if (args.GetNextArg(false) != U8("on"))
    return fail(U8("Missing 'on' keyword"));
  const Text dateText = args.GetNextArg(false);
  if (dateText.SizeInUnits() == 0)
    return fail(U8("Missing effective date"));
  bool written = false;
  bool older = false;
  try {
    const Instant date(TextToTime(dateText));
    settings::UnixPlatform::UnixSettingStore& store = settings::UnixPlatform::ORVSettingStore();
    written = remove ? store.Clear(U8("Administrators"), name.Ref(), date, &older)
                     : store.Set(U8("Administrators"), name.Ref(), U8("allow"), date, &older);
  } catch (...) {
    written = false;
    older = false;
  }
  if (!written && !older)
    return fail(U8("Error writing setting"));
  SetForceColumnUpdate();
  EvalResolveOperatorSites();
  EchoSuccess(text, echo.index, echo.type, echo.state);
  Require(Hooks().newPacingInterval);
  if (BackgroundWorker* worker = Require(NeighbourServices::The().realtime.worker, nullptr))
    worker->Pause(30);
  return true;
}

bool ClientEvaluationContext::AdministratorAdd(const UStringRef<UTF8>& command, ArgParser,
                                               unsigned& adviceIndex, CommandType type,
                                               LoggingState state, PragleSourceEncoding encoding) {
  return AdministratorLine(false, command, Echo{adviceIndex, type, state}, encoding);
}

bool ClientEvaluationContext::AdministratorDelete(const UStringRef<UTF8>& command, ArgParser,
                                                  unsigned& adviceIndex, CommandType type,
                                                  LoggingState state,
                                                  PragleSourceEncoding encoding) {
  return AdministratorLine(true, command, Echo{adviceIndex, type, state}, encoding);
}

bool ClientEvaluationContext::SubscribeCommand(const UStringRef<UTF8>& command,
                                               unsigned& adviceIndex, unsigned long long,
                                               CommandType type, LoggingState state) {
  const Echo echo{adviceIndex, type, state};
  if (!IsMasterAction(site_)) {
    LogEchoFailure(Text(), command, adviceIndex, type, state);
    return false;
  }
  AutoUString<UTF8> substituted;
  if (!Substitute(command, substituted, echo))
    return false;
  const Text text = substituted.Ref();
  AutoUString<UTF8> path = Replace(text, U8("\""), U8(""));
  try {
    const std::string file(reinterpret_cast<const char*>(path.Ref().begin()),
                           path.Ref().SizeInUnits());
    Site* added = nullptr;
    if (!file.empty() && ::access(file.c_str(), F_OK) == 0)
      added = AddSiteFromMasthead(FileLocation(path.Ref()), false);
    if (added == nullptr) {
      LogEchoFailure(U8("Masthead not found"), text, adviceIndex, type, state);
      return false;
    }
    added->MarkForAutomaticGather();
    added->SetActionAfterGather(1);
  } catch (...) {
    LogEchoFailure(U8("Failed reading masthead"), text, adviceIndex, type, state);
    return false;
  }
  SetGatherSelectedPending(true);
  EchoSuccess(text, adviceIndex, type, state);
  Require(Hooks().newPacingInterval);
  return true;
}

bool ClientEvaluationContext::UnsubscribeCommand(const UStringRef<UTF8>& command,
                                                 unsigned& adviceIndex, CommandType type,
                                                 LoggingState state) {
  if (site_ != nullptr && site_->GetSiteType().isActionSite) {
    LogEchoFailure(U8("Cannot unsubscribe from action site"), command, adviceIndex, type, state);
    return false;
  }
  if (site_ == nullptr || !SiteInList(site_)) {
    LogEchoFailure(U8("Site not found"), command, adviceIndex, type, state);
    return false;
  }
  {
    IdleInterruptor idle;
    UnsubscribeSite(site_);
    LogMessage::SiteUnsubscribe(*site_);
    Site* gone = site_;
    site_ = nullptr;
    AdvicePool::DeleteSite(*gone);
  }
  SetModified(true);
  Require(Hooks().newPacingInterval);
  return true;
}

bool ClientEvaluationContext::NotifyClientCommand(const UStringRef<UTF8>& command,
                                                  unsigned& adviceIndex, unsigned long long,
                                                  CommandType type, LoggingState state) {
  const Echo echo{adviceIndex, type, state};
  AutoUString<UTF8> substituted;
  if (!Substitute(command, substituted, echo))
    return false;
  const Text text = substituted.Ref();
  auto fail = [&](const Text& message) {
    LogEchoFailure(message, text, adviceIndex, type, state);
    return false;
  };
  if (!EqualIgnoringCase(TrimAsciiWhitespace(text), U8("ForceRefresh")))
    return fail(U8("Invalid notify client command."));
  if (IsUnregistered())
    return fail(U8("Not registered."));
  Site* actionSite = NeighbourServices::The().GetActionSite();
  if (actionSite == nullptr)
    return fail(U8("No action site."));
  SetActionCommand(ClientCommandID::ForceRefresh, actionSite->CurrentVersion(), 0);
  EchoSuccess(text, adviceIndex, type, state);
  return true;
}

bool ClientEvaluationContext::ParameterCommand(const UStringRef<UTF8>& command,
                                               unsigned& adviceIndex, CommandType type,
                                               LoggingState state) {
  const Echo echo{adviceIndex, type, state};
  AutoUString<UTF8> substituted;
  if (!Substitute(command, substituted, echo))
    return false;
  const Text text = substituted.Ref();
  const int result = parameters_ != nullptr ? static_cast<int>(parameters_->Add(text, false)) : -1;
  Text message;
  switch (result) {
    case 0:
      EchoSuccess(text, adviceIndex, type, state);
      return true;
    case 1:
      message = U8("parameter add syntax");
      break;
    case 2:
      message = U8("parameter add exists");
      break;
    case 3:
      message = U8("parameter add transcode failure");
      break;
    default:
      break;
  }
  LogEchoFailure(message, text, adviceIndex, type, state);
  return false;
}

bool ClientEvaluationContext::ReevaluateCommand() {
  if (site_ == nullptr || !SiteInList(site_))
    return false;
  for (MessageFile* file = site_->FirstMessageFile(); file != nullptr; file = file->Next()) {
    file->ResetEvaluationPeriod();
    file->SetEvaluateNow(true);
    file->GetSideLinedState().Clear();
  }
  return true;
}

void ClientEvaluationContext::SetScheduleOption(ScheduleOption option,
                                                const UStringRef<UTF8>& command,
                                                unsigned& adviceIndex, CommandType type,
                                                LoggingState state) {
  if (site_ == nullptr || !SiteInList(site_)) {
    LogEchoFailure(U8("Site not found"), command, adviceIndex, type, state);
    return;
  }
  site_->SetScheduleOption(option);
  EchoSuccess(command, adviceIndex, type, state);
}

bool ClientEvaluationContext::CustomScheduleCommand(const UStringRef<UTF8>& command,
                                                    unsigned& adviceIndex, CommandType type,
                                                    LoggingState state) {
  unsigned long long seconds = 0;
  const Text number = TrimAsciiWhitespace(command);
  if (TryReadAsciiDecimalNumeral(
          ConstData(reinterpret_cast<const char*>(number.begin()), number.SizeInUnits()),
          seconds) != ReadNumeralResult::Success ||
      seconds > 4294967295ULL) {
    LogEchoFailure(U8("Invalid numerical parameter"), command, adviceIndex, type, state);
    return false;
  }
  if (site_ == nullptr || !SiteInList(site_)) {
    LogEchoFailure(U8("Site not found"), command, adviceIndex, type, state);
    return false;
  }
  site_->SetScheduleOption(ScheduleOption(1));
  site_->SetUserRepeat(static_cast<uint32_t>(seconds));
  EchoSuccess(command, adviceIndex, type, state);
  return true;
}

bool ClientEvaluationContext::SyncToServerTime(const UStringRef<UTF8>& command,
                                               unsigned& adviceIndex, CommandType type,
                                               LoggingState state) {
  const bool synced = RegistrationManager::The().SyncToServerTime();
  if (!synced) {
    LogEchoFailure(U8("SyncToServerTime failed"), command, adviceIndex, type, state);
    return false;
  }
  EchoSuccess(command, adviceIndex, type, state);
  return true;
}

bool ClientEvaluationContext::ArchiveCommand(const UStringRef<UTF8>& command, unsigned& adviceIndex,
                                             CommandType type, LoggingState state) {
  const ClientContextHooks& h = Hooks();
  AutoUString<UTF8> error = Require(h.archiveNow, MakeUString(kNotAvailable), ComputerId());
  if (error.Ref().SizeInUnits() != 0) {
    LogEchoFailure(error.Ref(), command, adviceIndex, type, state);
    return false;
  }
  EchoSuccess(command, adviceIndex, type, state);
  return true;
}

bool ClientEvaluationContext::ActionRequiresRestartCommand(const UStringRef<UTF8>& command,
                                                           unsigned& adviceIndex,
                                                           unsigned long long, ArgParser,
                                                           CommandType type, LoggingState state) {
  const Echo echo{adviceIndex, type, state};
  AutoUString<UTF8> substituted;
  if (!Substitute(command, substituted, echo))
    return false;
  const Text text = substituted.Ref();
  ArgParser args;
  const Text name = args.GetFirstArg(text, false);
  try {
    SetNotationFlag(adviceIndex, 2);
  } catch (...) {
    LogEchoFailure(U8("Error reading notation."), text, adviceIndex, type, state);
    return false;
  }
  if (name.SizeInUnits() != 0)
    SetRestartPending(name);
  else
    SetGlobalRestartPending();
  EchoSuccess(text, adviceIndex, type, state);
  return true;
}

bool ClientEvaluationContext::IsAnyRestartPending() {
  return settings::IsAnyRestartPending();
}

bool ClientEvaluationContext::ActionRequiresLoginCommand(const UStringRef<UTF8>& command,
                                                         unsigned& adviceIndex, CommandType type,
                                                         LoggingState state) {
  bool alreadySet = false;
  try {
    alreadySet = SetNotationFlag(adviceIndex, 4);
  } catch (...) {
    LogEchoFailure(U8("Error reading notation."), command, adviceIndex, type, state);
    return false;
  }
  EchoSuccess(alreadySet ? U8("Pending login already set") : U8("Pending login set"), command,
              adviceIndex, type, state);
  SetPendingLogin();
  return true;
}

bool ClientEvaluationContext::ValidSiteTag(const UStringRef<UTF8>& tag) {
  return ::ValidSiteTag(ConstData(tag.begin(), End(tag)));
}

int ClientEvaluationContext::DoSendQuarantineNotice(void* callerContext, QuarantineChannel channel,
                                                    const UStringRef<UTF8>& notice) {
  const ClientContextHooks& h = Hooks();
  RelaySelector& relays = RelaySelector::The();
  const unsigned mode = Require(h.quarantineMode, 0u, callerContext);
  if (mode == 0) {
    relays.SetupRelayQuarantineMode(false, callerContext, nullptr);
  } else if (mode == 1) {
    activeChannel = channel;
    relays.SetupRelayQuarantineMode(true, callerContext,
                                    channel != nullptr ? &ChannelTrampoline : nullptr);
    activeChannel = nullptr;
  } else if (mode == 2) {
    relays.SetupRelayQuarantineMode(true, callerContext, nullptr);
  }
  const int result = Require(h.quarantineEnabled, false) ? SendPassthroughNotice(notice, false)
                                                         : kQuarantineNotEnabled;
  if (result != 0)
    relays.ApplyRelayQuarantineMode(false);
  return result;
}

int ClientEvaluationContext::DoGetQuarantineResponse(unsigned* status, unsigned* mode) {
  CopiedUString<UTF8> answer;
  const int result = GetPassthroughResponse(status, answer);
  unsigned derived = 0;
  // Compared without regard to case: look at a lower-case copy.
  std::string lower(reinterpret_cast<const char*>(answer.Ref().begin()),
                    answer.Ref().SizeInUnits());
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  if (lower.find("off") != std::string::npos)
    derived = 0;
  else if (lower.find("velkor") != std::string::npos)
    derived = 1;
  else if (lower.find("all") != std::string::npos)
    derived = 2;
  if (mode != nullptr)
    *mode = derived;
  if (result == -1024)
    return result;
  RelaySelector::The().ApplyRelayQuarantineMode(result == 0 || result == -1026);
  return result;
}

}  // namespace orv::action_engine
