#pragma once

// ClientEvaluationContext: the running agent's answer to every operation of EvaluationContext
// (actions/commands/evaluation_context.h). Relevance substitution reads the background
// evaluation's inspector context; settings go to the agent's setting stores and the option
// cache; sites come from the site registry; relay selection, gathering, stop requests and
// sleeps go to the control manager; options come from the options manager.
//
// The command operations carry the logic of their script commands:
//   SettingCommand / SettingDeleteCommand   "name = value on {date} for client|site {url}|
//                                           current site"; a client setting that takes effect
//                                           at once (DynamicClientSetting) is applied after
//                                           the write, with the value read back from the
//                                           option cache
//   AdministratorAdd / AdministratorDelete  section "Administrators", value "allow"
//   SubscribeCommand / UnsubscribeCommand   a site from a masthead file; the action's site
//   NotifyClientCommand                     "ForceRefresh" only
//   ParameterCommand                        the running action's parameter table
//   ReevaluateCommand                       every message file of the action's site due now
//   SetScheduleOption / CustomScheduleCommand  the action's site's gather schedule
//   SyncToServerTime                        through the registration manager
//   ArchiveCommand, ActionRequires*Command  through the engine's hooks (below)
//   ClientRefreshCertificate                the client certificate refresh against the relay
//   ValidSiteTag                            1 to 64 of [A-Za-z0-9_-]
//   DoSendQuarantineNotice / DoGetQuarantineResponse  the agent-to-agent peer and the relay
//                                           selector's quarantine mode
// A failure is written once through LogEchoFailure and becomes the last failure text; a
// success is echoed through the log adapter. The value of a protected setting (a password or
// token: ClientObfSettingMapping) never reaches the client log: the echoed text shows
// kSecretMarker in its place.
//
// Subsystems that are not part of this library are reached through ClientContextHooks,
// installed by their owners at start-up (the action engine: notations, the pacing interval
// and its own setting appliers; the power history and the compliance API: theirs; the
// archive; the agent-to-agent server). Every hook is required; an empty one is a programming
// fault (builds without NDEBUG abort naming it; others log its name once and go on as if the
// owner were absent: "archive now" fails with "Not available on this agent", the restart
// and login lines with "Error reading notation.", a setting the owner would apply is only
// written, the peer's operations answer -1, false or 0). The engine keeps no pending login
// of its own: SetPendingLogin does nothing, the notation's flag is the record.
//
// Ownership: one context per agent, owned by the action engine; the log adapter, the
// parameter table and the site are borrowed. Main thread only; no locks.
//
// Example:
//   Log log;
//   ClientEvaluationContext context(log);
//   context.SetActionParameterTable(&action.parameters);
//   context.SetActionSite(site);
//   ActionShellCommand exec(context, actionId, index, 0, &configuration, &downloads, 0);

#include <cstdint>
#include <functional>

#include "actions/commands/evaluation_context.h"
#include "agent/service/neighbour_services.h"
#include "foundation/base/time/instant.h"

namespace orv::evaluation {
class ActionParameterTable;
}  // namespace orv::evaluation
namespace orv::registry {
class Site;
}  // namespace orv::registry

namespace orv::action_engine {

// What the context asks of subsystems above or beside it; each owner installs its part at
// start-up. Every hook is required (NeighbourHook and Require, agent/service/
// neighbour_services.h): calling one empty is a programming fault naming it
// ("ClientContextHooks.archiveNow"). ForEachHook walks them for the seam report and the
// tests' fakes (testing/actions/context_hook_fakes.h).
struct ClientContextHooks {
  // ---- the action engine
  // Sets the flag bit in the notation of the action at the advice index; true when it was
  // already set. Raises when the notation cannot be read.
  service::NeighbourHook<bool(std::uint32_t adviceIndex, std::uint32_t flagBit)> setNotationFlag{
      "ClientContextHooks.setNotationFlag"};
  // A new pacing interval for the background evaluation.
  service::NeighbourHook<void()> newPacingInterval{"ClientContextHooks.newPacingInterval"};
  // The settings that take effect at once, each applied with the option cache's value: the
  // power history's, the UI processes'.
  service::NeighbourHook<void(base::TimeInterval)> setPowerHistoryIdleThreshold{
      "ClientContextHooks.setPowerHistoryIdleThreshold"};
  service::NeighbourHook<void(base::TimeInterval)> setPowerHistorySlidingWindow{
      "ClientContextHooks.setPowerHistorySlidingWindow"};
  service::NeighbourHook<void(base::TimeInterval)> setPowerHistoryMonitorPollPeriod{
      "ClientContextHooks.setPowerHistoryMonitorPollPeriod"};
  service::NeighbourHook<void(base::TimeInterval)> setPowerHistoryForcedCleanupPeriod{
      "ClientContextHooks.setPowerHistoryForcedCleanupPeriod"};
  service::NeighbourHook<void(std::uint32_t)> setPowerHistoryMaximumNumberOfEvents{
      "ClientContextHooks.setPowerHistoryMaximumNumberOfEvents"};
  service::NeighbourHook<void(bool)> setPowerHistoryEnable{
      "ClientContextHooks.setPowerHistoryEnable"};
  service::NeighbourHook<void(base::UStringRef<base::UTF8>)> setClientUITrayMode{
      "ClientContextHooks.setClientUITrayMode"};
  service::NeighbourHook<void(base::UStringRef<base::UTF8>)> setClientUIBalloonMode{
      "ClientContextHooks.setClientUIBalloonMode"};
  service::NeighbourHook<void(bool)> setClientUIHasMainDialog{
      "ClientContextHooks.setClientUIHasMainDialog"};
  service::NeighbourHook<void(bool)> setActionRunningTray{
      "ClientContextHooks.setActionRunningTray"};
  service::NeighbourHook<void(bool)> setActionRunningTopmost{
      "ClientContextHooks.setActionRunningTopmost"};
  service::NeighbourHook<void(std::uint32_t)> setCompletionDialogTimeoutSeconds{
      "ClientContextHooks.setCompletionDialogTimeoutSeconds"};
  service::NeighbourHook<void(bool)> setSuppressCompletionDialog{
      "ClientContextHooks.setSuppressCompletionDialog"};
  // ---- the compliance API and application usage
  service::NeighbourHook<void(std::uint32_t milliseconds)> updateClientApiPollingInterval{
      "ClientContextHooks.updateClientApiPollingInterval"};
  service::NeighbourHook<void()> refreshApplicationUsageConfiguration{
      "ClientContextHooks.refreshApplicationUsageConfiguration"};
  // ---- reports: the error text of an archive run, empty on success
  service::NeighbourHook<base::AutoUString<base::UTF8>(std::uint64_t computerId)> archiveNow{
      "ClientContextHooks.archiveNow"};
  // ---- the agent-to-agent peer (A2AServer): its answers while no peer is connected are its
  // own (no session: -1025, false, 0)
  service::NeighbourHook<bool()> quarantineEnabled{"ClientContextHooks.quarantineEnabled"};
  // The mode (0 off, 1 relays kept, 2 all) of the caller's quarantine record.
  service::NeighbourHook<unsigned(void* callerContext)> quarantineMode{
      "ClientContextHooks.quarantineMode"};
  service::NeighbourHook<int(base::UStringRef<base::UTF8> notice, bool flag)> sendPassthroughNotice{
      "ClientContextHooks.sendPassthroughNotice"};
  service::NeighbourHook<int(unsigned* status, base::CopiedUString<base::UTF8>& answer)>
      getPassthroughResponse{"ClientContextHooks.getPassthroughResponse"};
  service::NeighbourHook<int()> sendAgentReset{"ClientContextHooks.sendAgentReset"};
  service::NeighbourHook<bool(base::UStringRef<base::UTF8> session)> foundMatchedSession{
      "ClientContextHooks.foundMatchedSession"};
  service::NeighbourHook<int(void* context)> sendSyncRemediationNotice{
      "ClientContextHooks.sendSyncRemediationNotice"};
  service::NeighbourHook<int(unsigned* status)> getSyncRemediationResponse{
      "ClientContextHooks.getSyncRemediationResponse"};
  service::NeighbourHook<commands::ORVA2A_DLL_INTERFACE_VERSION()> interfaceVersionMin{
      "ClientContextHooks.interfaceVersionMin"};
  service::NeighbourHook<commands::ORVA2A_DLL_INTERFACE_VERSION()> interfaceVersionMax{
      "ClientContextHooks.interfaceVersionMax"};

  template <typename V>
  void ForEachHook(V&& visit) {
    Each(*this, visit);
  }
  template <typename V>
  void ForEachHook(V&& visit) const {
    Each(*this, visit);
  }

 private:
  template <typename Self, typename V>
  static void Each(Self& s, V& visit) {
    visit(s.setNotationFlag);
    visit(s.newPacingInterval);
    visit(s.setPowerHistoryIdleThreshold);
    visit(s.setPowerHistorySlidingWindow);
    visit(s.setPowerHistoryMonitorPollPeriod);
    visit(s.setPowerHistoryForcedCleanupPeriod);
    visit(s.setPowerHistoryMaximumNumberOfEvents);
    visit(s.setPowerHistoryEnable);
    visit(s.setClientUITrayMode);
    visit(s.setClientUIBalloonMode);
    visit(s.setClientUIHasMainDialog);
    visit(s.setActionRunningTray);
    visit(s.setActionRunningTopmost);
    visit(s.setCompletionDialogTimeoutSeconds);
    visit(s.setSuppressCompletionDialog);
    visit(s.updateClientApiPollingInterval);
    visit(s.refreshApplicationUsageConfiguration);
    visit(s.archiveNow);
    visit(s.quarantineEnabled);
    visit(s.quarantineMode);
    visit(s.sendPassthroughNotice);
    visit(s.getPassthroughResponse);
    visit(s.sendAgentReset);
    visit(s.foundMatchedSession);
    visit(s.sendSyncRemediationNotice);
    visit(s.getSyncRemediationResponse);
    visit(s.interfaceVersionMin);
    visit(s.interfaceVersionMax);
  }
};

class ClientEvaluationContext : public commands::EvaluationContext {
 public:
  // Shown in the client log in place of a protected setting's value.
  static constexpr char kSecretMarker[] = "<hidden>";
  // The status of a quarantine notice while the peer has no quarantine enabled.
  static constexpr int kQuarantineNotEnabled = -1029;

  // The settings whose change takes effect at once when an action writes them for the client.
  enum DynamicClientSetting : int {
    kNotDynamic = 0,
    kRelaySelection = 1,
    kFipsMode = 2,
    kClientApiPolling = 3,
    kApplicationUsage = 4,
    kPowerHistoryIdleThreshold = 5,
    kPowerHistoryTrackingWindow = 6,
    kPowerHistoryMonitorPollPeriod = 7,
    kPowerHistoryForcedCleanupPeriod = 8,
    kPowerHistoryMaximumEvents = 9,
    kPowerHistoryEnable = 10,
    kTrayMode = 11,
    kBalloonMode = 12,
    kHasMainDialog = 13,
    kActionRunningTray = 14,
    kActionRunningTopmost = 15,
    kCompletionDialogTimeout = 16,
    kSuppressCompletionDialog = 17,
    kGpsEnable = 18,
  };

  explicit ClientEvaluationContext(control::Log& log);
  ~ClientEvaluationContext() override;

  // The installed hooks (process-wide; main thread).
  static ClientContextHooks& Hooks();
  // Marks the hooks of the seam list (foundation/base/seams/seams.h) installed by whether they are
  // filled.
  static void MarkInstalledSeams();

  // Set by the engine before it parses or runs an action; both may be null.
  void SetActionParameterTable(evaluation::ActionParameterTable* table) { parameters_ = table; }
  void SetActionSite(registry::Site* site) { site_ = site; }
  registry::Site* ActionSiteOfRun() const { return site_; }

  // The dynamic setting a name stands for (ignoring case); kNotDynamic for any other.
  static DynamicClientSetting GetDynamicClientSettingChanged(base::UStringRef<base::UTF8> name);
  // Applies the setting's current option-cache value to its owner.
  static void HandleDynamicClientSettingChange(DynamicClientSetting setting);
  static evaluation::ContentEvaluationTimer SetupTimer();
  static bool GetStop();

  // ---- EvaluationContext
  SetupTimerFunction GetSetupTimerFunction() override;
  void SetPendingLogin() override;
  relevance_engine::InspectorContext* GetInspectorContext() override;
  void EvalSetActionCommand(control::ClientCommandID id, unsigned argument) override;
  void EvalResolveOperatorSites() override;
  UpdateProcessTableFlagFunction GetUpdateProcessTableFlagFunction() override;
  void GetZQFSetName(std::string& name) override;
  void GetLocalSetName(std::string& name) override;
  bool UTF8ToLocal(const base::UStringRef<base::UTF8>& text,
                   base::AutoUString<base::Local8Bit>& out, const char* caller) override;
  bool UTF8ToZqf(const base::UStringRef<base::UTF8>& text,
                 base::AutoUString<base::IANANamedTextEncoding>& out, const char* caller) override;
  bool ZqfToUTF8(const base::UStringRef<base::IANANamedTextEncoding>& text,
                 base::AutoUString<base::UTF8>& out, const char* caller) override;
  bool LocalToUTF8(const base::UStringRef<base::Local8Bit>& text,
                   base::AutoUString<base::UTF8>& out, const char* caller) override;
  void EvalResolveCustomSites() override;
  void StopIdle() override;
  void StartIdle() override;
  void SetForceColumnUpdate() override;
  void SetGatherAllPending(bool pending) override;
  void SetGatherSelectedPending(bool pending) override;
  void SetA2aQuarantinePending(bool pending) override;
  void ForceRelaySelectCommand() override;
  bool GetStopRequest() override;
  void SaveChangedSites() override;
  bool IsUnregistered() override;
  void Sleep(unsigned milliseconds) override;
  bool ClientRefreshCertificate(base::AutoUString<base::UTF8>& error) override;
  void DebugMessage(const base::UStringRef<base::UTF8>& text) override;
  void DownloadSuccess(const base::UStringRef<base::UTF8>& text, const files::URL& url) override;
  void DownloadError(const base::UStringRef<base::UTF8>& text, const files::URL& url) override;
  void ActionError(const base::UStringRef<base::UTF8>& text) override;
  void SetModified(bool modified) override;
  void InvalidateFingerprints() override;
  bool SyncToServerTime(const base::UStringRef<base::UTF8>& command, unsigned& adviceIndex,
                        CommandType type, LoggingState state) override;
  unsigned long long ComputerId() override;
  void SetGatherManualOnly(bool manualOnly) override;
  unsigned GetDownloadLimitBytesPerSecond() override;
  base::AutoUString<base::UTF8> GetThrottleGroup() override;
  bool GetDynamicThrottleEnabled() override;
  unsigned GetDynamicThrottleMaxBytesPerSecond() override;
  unsigned GetDynamicThrottleMinBytesPerSecond() override;
  unsigned GetDynamicThrottlePercentage() override;
  void SetActionLockController(const base::UStringRef<base::UTF8>& controller) override;
  agent_inspectors::InspectorSystemData::ActionLockController GetActionLockController() override;
  base::UStringRef<base::UTF8> GetProxyUser() override;
  base::UStringRef<base::UTF8> GetProxyPass() override;
  base::UStringRef<base::UTF8> GetProxyServer() override;
  base::UStringRef<base::UTF8> GetProxyDomain() override;
  bool GetEncryptedProxyCredInUse() override;
  unsigned short GetProxyPort() override;
  http::ResolveHostAddressesOrderingMode GetIPFamilyPreferred() override;
  unsigned GetSavedProcessStackLimit() override;
  bool SubscribeCommand(const base::UStringRef<base::UTF8>& command, unsigned& adviceIndex,
                        unsigned long long secondId, CommandType type, LoggingState state) override;
  bool UnsubscribeCommand(const base::UStringRef<base::UTF8>& command, unsigned& adviceIndex,
                          CommandType type, LoggingState state) override;
  bool NotifyClientCommand(const base::UStringRef<base::UTF8>& command, unsigned& adviceIndex,
                           unsigned long long secondId, CommandType type,
                           LoggingState state) override;
  bool ReevaluateCommand() override;
  bool SettingCommand(const base::UStringRef<base::UTF8>& command, script::ArgParser args,
                      const base::UStringRef<base::UTF8>& lockSettingName,
                      const base::UStringRef<base::UTF8>& lockedValue,
                      const base::UStringRef<base::UTF8>& unlockedValue, unsigned& adviceIndex,
                      CommandType type, LoggingState state,
                      commands::PragleSourceEncoding encoding) override;
  bool SettingDeleteCommand(const base::UStringRef<base::UTF8>& command, script::ArgParser args,
                            const base::UStringRef<base::UTF8>& lockSettingName,
                            const base::UStringRef<base::UTF8>& lockedValue,
                            const base::UStringRef<base::UTF8>& unlockedValue,
                            unsigned& adviceIndex, CommandType type, LoggingState state,
                            commands::PragleSourceEncoding encoding) override;
  bool ActionRequiresRestartCommand(const base::UStringRef<base::UTF8>& command,
                                    unsigned& adviceIndex, unsigned long long secondId,
                                    script::ArgParser args, CommandType type,
                                    LoggingState state) override;
  bool ActionRequiresLoginCommand(const base::UStringRef<base::UTF8>& command,
                                  unsigned& adviceIndex, CommandType type,
                                  LoggingState state) override;
  bool ValidSiteTag(const base::UStringRef<base::UTF8>& tag) override;
  bool AdministratorAdd(const base::UStringRef<base::UTF8>& command, script::ArgParser args,
                        unsigned& adviceIndex, CommandType type, LoggingState state,
                        commands::PragleSourceEncoding encoding) override;
  bool AdministratorDelete(const base::UStringRef<base::UTF8>& command, script::ArgParser args,
                           unsigned& adviceIndex, CommandType type, LoggingState state,
                           commands::PragleSourceEncoding encoding) override;
  bool ParameterCommand(const base::UStringRef<base::UTF8>& command, unsigned& adviceIndex,
                        CommandType type, LoggingState state) override;
  void Reset() override;
  bool CustomScheduleCommand(const base::UStringRef<base::UTF8>& command, unsigned& adviceIndex,
                             CommandType type, LoggingState state) override;
  void SetScheduleOption(registry::ScheduleOption option,
                         const base::UStringRef<base::UTF8>& command, unsigned& adviceIndex,
                         CommandType type, LoggingState state) override;
  bool ArchiveCommand(const base::UStringRef<base::UTF8>& command, unsigned& adviceIndex,
                      CommandType type, LoggingState state) override;
  StopFunction GetStopFunction() override;
  int DoSendQuarantineNotice(void* callerContext, QuarantineChannel channel,
                             const base::UStringRef<base::UTF8>& notice) override;
  int DoGetQuarantineResponse(unsigned* status, unsigned* mode) override;
  int ResetA2AAgent() override;
  bool GetActionParameterTable(void* slot) override;
  bool FoundMatchedSession(const base::UStringRef<base::UTF8>& session) override;
  int SendSyncRemediationNotice(void* context) override;
  int GetSyncRemediationResponse(unsigned* status) override;
  int SendPassthroughNotice(const base::UStringRef<base::UTF8>& notice, bool flag) override;
  int GetPassthroughResponse(unsigned* status, base::CopiedUString<base::UTF8>& answer) override;
  commands::ORVA2A_DLL_INTERFACE_VERSION GetEffectiveInterfaceVersionMin() override;
  commands::ORVA2A_DLL_INTERFACE_VERSION GetEffectiveInterfaceVersionMax() override;
  files::FileLocation SiteAdviceLocation() override;
  control::Log* GetLog() override;
  const files::FileRetryLog& GetFileRetryLog() override;
  // The agent's setting store and option cache.
  bool WriteDatedSetting(const base::UStringRef<base::UTF8>& section,
                         const base::UStringRef<base::UTF8>& name,
                         const base::UStringRef<base::UTF8>& value,
                         base::Instant effective) override;
  bool ClearDatedSetting(const base::UStringRef<base::UTF8>& section,
                         const base::UStringRef<base::UTF8>& name,
                         base::Instant effective) override;
  void SettingChanged(const base::UStringRef<base::UTF8>& name) override;
  // The executable this process runs (the agent's own).
  files::FileLocation AgentExecutableLocation() override;
  // The pending-restart record "action requires restart" writes (kept across agent starts
  // until the computer starts again).
  bool IsAnyRestartPending() override;

 private:
  struct Echo;
  void EchoSuccess(const base::UStringRef<base::UTF8>& text, unsigned index, CommandType type,
                   LoggingState state);
  void EchoSuccess(const base::UStringRef<base::UTF8>& detail,
                   const base::UStringRef<base::UTF8>& text, unsigned index, CommandType type,
                   LoggingState state);
  bool Substitute(const base::UStringRef<base::UTF8>& command, base::AutoUString<base::UTF8>& out,
                  const Echo& echo);
  bool DecodeItem(const base::UStringRef<base::UTF8>& text, base::AutoUString<base::UTF8>& out,
                  commands::PragleSourceEncoding encoding);
  bool SettingLine(bool remove, const base::UStringRef<base::UTF8>& command,
                   const base::UStringRef<base::UTF8>& lockSettingName,
                   const base::UStringRef<base::UTF8>& lockedValue,
                   const base::UStringRef<base::UTF8>& unlockedValue, const Echo& echo,
                   commands::PragleSourceEncoding encoding);
  bool AdministratorLine(bool remove, const base::UStringRef<base::UTF8>& command, const Echo& echo,
                         commands::PragleSourceEncoding encoding);
  bool SiteInList(const registry::Site* site) const;

  control::Log& log_;
  evaluation::ActionParameterTable* parameters_ = nullptr;
  registry::Site* site_ = nullptr;
};

}  // namespace orv::action_engine
