#pragma once
// A small EvaluationContext for the command tests (test code only): it echoes through a real
// client-log adapter, keeps what the commands told it (action errors, debug messages, pending
// flags, sleeps) for the test to read, answers a stop request the test sets, and hands out a
// plain inspector context for relevance substitution. Every command operation that belongs
// to a family the test does not exercise answers false and is counted in `unexpected`.
//
//   FakeEvaluationContext context;
//   ActionShellCommand exec(context, ...);
//   ...
//   EXPECT_EQ(context.actionErrors, (std::vector<std::string>{"Execute catch: x"}));

#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "actions/commands/evaluation_context.h"
#include "runtime/control/client_log.h"
#include "foundation/base_services/client_file_retry_log.h"
#include "relevance/engine/inspector_context.h"

class FakeEvaluationContext : public orv::commands::EvaluationContext {
 public:
  static std::string Text(const orv::base::UStringRef<orv::base::UTF8>& t) {
    return std::string(reinterpret_cast<const char*>(t.begin()), t.SizeInUnits());
  }

  // What the commands left behind.
  std::vector<std::string> actionErrors;
  std::vector<std::string> debugMessages;
  std::vector<unsigned> sleeps;
  int resets = 0;
  int unexpected = 0;
  bool stopRequest = false;
  // The command operations the fake does not serve raise instead of answering false.
  bool throwFromCommands = false;
  bool quarantinePending = false;
  bool gatherAllPending = false;
  const orv::files::FileRetryLog* retryLog = &orv::base_services::ClientFileRetryLog::The();

  // The agent-state commands. With commandAnswer set, the command operations they delegate
  // to record "{operation}|{command text}" in delegations and answer it (unset: unexpected,
  // as above). The setting store is a map of dated values; a write older than the stored
  // date keeps the stored value and counts as done, as the agent's store does.
  struct DatedValue {
    std::string value;  // empty when cleared
    orv::base::Instant effective;
    bool cleared = false;
  };
  std::optional<bool> commandAnswer;
  std::vector<std::string> delegations;
  std::map<std::string, DatedValue> settings;  // "{section}/{name}"
  bool settingWritesFail = false;
  std::vector<std::string> changedSettings;
  std::set<std::string> validSiteTags;  // empty: ValidSiteTag is unexpected
  orv::agent_inspectors::InspectorSystemData::ActionLockController lockController =
      orv::agent_inspectors::InspectorSystemData::Client;
  bool restartPending = false;
  orv::files::FileLocation executable;
  std::string refreshError = "refresh refused";
  int operatorSitesResolved = 0;
  int customSitesResolved = 0;
  int forceColumnUpdates = 0;
  int relaySelects = 0;
  int changedSitesSaved = 0;
  std::optional<bool> gatherManualOnly;

  SetupTimerFunction GetSetupTimerFunction() override { return nullptr; }
  void SetPendingLogin() override {}
  orv::relevance_engine::InspectorContext* GetInspectorContext() override { return &inspectors_; }
  void EvalSetActionCommand(orv::control::ClientCommandID, unsigned) override {}
  void EvalResolveOperatorSites() override { ++operatorSitesResolved; }
  UpdateProcessTableFlagFunction GetUpdateProcessTableFlagFunction() override { return nullptr; }
  void GetZQFSetName(std::string& name) override { name = "UTF-8"; }
  void GetLocalSetName(std::string& name) override { name = "UTF-8"; }
  bool UTF8ToLocal(const orv::base::UStringRef<orv::base::UTF8>& text,
                   orv::base::AutoUString<orv::base::Local8Bit>& out, const char*) override {
    out = MakeUString(orv::base::UStringRef<orv::base::Local8Bit>(
        text.begin(), text.begin() + text.SizeInUnits()));
    return true;
  }
  bool UTF8ToZqf(const orv::base::UStringRef<orv::base::UTF8>&,
                 orv::base::AutoUString<orv::base::IANANamedTextEncoding>&, const char*) override {
    return Unexpected();
  }
  bool ZqfToUTF8(const orv::base::UStringRef<orv::base::IANANamedTextEncoding>&,
                 orv::base::AutoUString<orv::base::UTF8>&, const char*) override {
    return Unexpected();
  }
  bool LocalToUTF8(const orv::base::UStringRef<orv::base::Local8Bit>& text,
                   orv::base::AutoUString<orv::base::UTF8>& out, const char*) override {
    out = MakeUString(
        orv::base::UStringRef<orv::base::UTF8>(text.begin(), text.begin() + text.SizeInUnits()));
    return true;
  }
  void EvalResolveCustomSites() override { ++customSitesResolved; }
  void StopIdle() override {}
  void StartIdle() override {}
  void SetForceColumnUpdate() override { ++forceColumnUpdates; }
  void SetGatherAllPending(bool pending) override { gatherAllPending = pending; }
  void SetGatherSelectedPending(bool) override {}
  void SetA2aQuarantinePending(bool pending) override { quarantinePending = pending; }
  void ForceRelaySelectCommand() override { ++relaySelects; }
  bool GetStopRequest() override { return stopRequest; }
  void SaveChangedSites() override { ++changedSitesSaved; }
  bool IsUnregistered() override { return false; }
  void Sleep(unsigned milliseconds) override { sleeps.push_back(milliseconds); }
  bool ClientRefreshCertificate(orv::base::AutoUString<orv::base::UTF8>& error) override {
    bool ok = Delegated("ClientRefreshCertificate", {});
    if (!ok && commandAnswer)
      error = MakeUString(orv::base::UStringRef<orv::base::UTF8>(
          reinterpret_cast<const uint8_t*>(refreshError.data()),
          reinterpret_cast<const uint8_t*>(refreshError.data()) + refreshError.size()));
    return ok;
  }
  void DebugMessage(const orv::base::UStringRef<orv::base::UTF8>& text) override {
    debugMessages.push_back(Text(text));
  }
  void DownloadSuccess(const orv::base::UStringRef<orv::base::UTF8>&,
                       const orv::files::URL&) override {}
  void DownloadError(const orv::base::UStringRef<orv::base::UTF8>&,
                     const orv::files::URL&) override {}
  void ActionError(const orv::base::UStringRef<orv::base::UTF8>& text) override {
    actionErrors.push_back(Text(text));
  }
  void SetModified(bool) override {}
  void InvalidateFingerprints() override {}
  bool SyncToServerTime(const orv::base::UStringRef<orv::base::UTF8>&, unsigned&, CommandType,
                        LoggingState) override {
    return Unexpected();
  }
  unsigned long long ComputerId() override { return 4711; }
  void SetGatherManualOnly(bool manualOnly) override { gatherManualOnly = manualOnly; }
  unsigned GetDownloadLimitBytesPerSecond() override { return 0; }
  orv::base::AutoUString<orv::base::UTF8> GetThrottleGroup() override {
    return orv::base::AutoUString<orv::base::UTF8>();
  }
  bool GetDynamicThrottleEnabled() override { return false; }
  unsigned GetDynamicThrottleMaxBytesPerSecond() override { return 0; }
  unsigned GetDynamicThrottleMinBytesPerSecond() override { return 0; }
  unsigned GetDynamicThrottlePercentage() override { return 0; }
  void SetActionLockController(const orv::base::UStringRef<orv::base::UTF8>&) override {}
  orv::agent_inspectors::InspectorSystemData::ActionLockController GetActionLockController()
      override {
    return lockController;
  }
  orv::base::UStringRef<orv::base::UTF8> GetProxyUser() override { return {}; }
  orv::base::UStringRef<orv::base::UTF8> GetProxyPass() override { return {}; }
  orv::base::UStringRef<orv::base::UTF8> GetProxyServer() override { return {}; }
  orv::base::UStringRef<orv::base::UTF8> GetProxyDomain() override { return {}; }
  bool GetEncryptedProxyCredInUse() override { return false; }
  unsigned short GetProxyPort() override { return 0; }
  orv::http::ResolveHostAddressesOrderingMode GetIPFamilyPreferred() override {
    return orv::http::ResolveHostAddressesOrderingMode(0);
  }
  unsigned GetSavedProcessStackLimit() override { return 0; }
  bool SubscribeCommand(const orv::base::UStringRef<orv::base::UTF8>& command, unsigned&,
                        unsigned long long secondId, CommandType, LoggingState) override {
    return Delegated("SubscribeCommand", command, " second:" + std::to_string(secondId));
  }
  bool UnsubscribeCommand(const orv::base::UStringRef<orv::base::UTF8>& command, unsigned&,
                          CommandType, LoggingState) override {
    return Delegated("UnsubscribeCommand", command);
  }
  bool NotifyClientCommand(const orv::base::UStringRef<orv::base::UTF8>& command, unsigned&,
                           unsigned long long secondId, CommandType, LoggingState) override {
    return Delegated("NotifyClientCommand", command, " second:" + std::to_string(secondId));
  }
  bool ReevaluateCommand() override { return Delegated("ReevaluateCommand", {}); }
  bool SettingCommand(const orv::base::UStringRef<orv::base::UTF8>& command, orv::script::ArgParser,
                      const orv::base::UStringRef<orv::base::UTF8>& lockName,
                      const orv::base::UStringRef<orv::base::UTF8>& locked,
                      const orv::base::UStringRef<orv::base::UTF8>& unlocked, unsigned&,
                      CommandType, LoggingState,
                      orv::commands::PragleSourceEncoding encoding) override {
    return Delegated("SettingCommand", command,
                     " lock:" + Text(lockName) + "=" + Text(locked) + "/" + Text(unlocked) +
                         " encoding:" + std::to_string(encoding));
  }
  bool SettingDeleteCommand(const orv::base::UStringRef<orv::base::UTF8>& command,
                            orv::script::ArgParser,
                            const orv::base::UStringRef<orv::base::UTF8>& lockName,
                            const orv::base::UStringRef<orv::base::UTF8>& locked,
                            const orv::base::UStringRef<orv::base::UTF8>& unlocked, unsigned&,
                            CommandType, LoggingState,
                            orv::commands::PragleSourceEncoding encoding) override {
    return Delegated("SettingDeleteCommand", command,
                     " lock:" + Text(lockName) + "=" + Text(locked) + "/" + Text(unlocked) +
                         " encoding:" + std::to_string(encoding));
  }
  bool ActionRequiresRestartCommand(const orv::base::UStringRef<orv::base::UTF8>& command,
                                    unsigned&, unsigned long long secondId, orv::script::ArgParser,
                                    CommandType, LoggingState) override {
    return Delegated("ActionRequiresRestartCommand", command,
                     " second:" + std::to_string(secondId));
  }
  bool ActionRequiresLoginCommand(const orv::base::UStringRef<orv::base::UTF8>& command, unsigned&,
                                  CommandType, LoggingState) override {
    return Delegated("ActionRequiresLoginCommand", command);
  }
  bool ValidSiteTag(const orv::base::UStringRef<orv::base::UTF8>& tag) override {
    if (validSiteTags.empty())
      return Unexpected();
    return validSiteTags.count(Text(tag)) != 0;
  }
  bool AdministratorAdd(const orv::base::UStringRef<orv::base::UTF8>& command,
                        orv::script::ArgParser, unsigned&, CommandType, LoggingState,
                        orv::commands::PragleSourceEncoding encoding) override {
    return Delegated("AdministratorAdd", command, " encoding:" + std::to_string(encoding));
  }
  bool AdministratorDelete(const orv::base::UStringRef<orv::base::UTF8>& command,
                           orv::script::ArgParser, unsigned&, CommandType, LoggingState,
                           orv::commands::PragleSourceEncoding encoding) override {
    return Delegated("AdministratorDelete", command, " encoding:" + std::to_string(encoding));
  }
  bool ParameterCommand(const orv::base::UStringRef<orv::base::UTF8>& command, unsigned&,
                        CommandType, LoggingState) override {
    return Delegated("ParameterCommand", command);
  }
  void Reset() override { ++resets; }
  bool CustomScheduleCommand(const orv::base::UStringRef<orv::base::UTF8>&, unsigned&, CommandType,
                             LoggingState) override {
    return Unexpected();
  }
  void SetScheduleOption(orv::registry::ScheduleOption,
                         const orv::base::UStringRef<orv::base::UTF8>&, unsigned&, CommandType,
                         LoggingState) override {
    Unexpected();
  }
  bool ArchiveCommand(const orv::base::UStringRef<orv::base::UTF8>&, unsigned&, CommandType,
                      LoggingState) override {
    return Unexpected();
  }
  StopFunction GetStopFunction() override { return nullptr; }
  int DoSendQuarantineNotice(void*, QuarantineChannel,
                             const orv::base::UStringRef<orv::base::UTF8>&) override {
    return Unexpected() ? 0 : -1;
  }
  int DoGetQuarantineResponse(unsigned*, unsigned*) override { return Unexpected() ? 0 : -1; }
  int ResetA2AAgent() override { return Unexpected() ? 0 : -1; }
  bool GetActionParameterTable(void*) override { return false; }
  bool FoundMatchedSession(const orv::base::UStringRef<orv::base::UTF8>&) override { return false; }
  int SendSyncRemediationNotice(void*) override { return -1; }
  int GetSyncRemediationResponse(unsigned*) override { return -1; }
  int SendPassthroughNotice(const orv::base::UStringRef<orv::base::UTF8>&, bool) override {
    return Unexpected() ? 0 : -1;
  }
  int GetPassthroughResponse(unsigned*, orv::base::CopiedUString<orv::base::UTF8>&) override {
    return Unexpected() ? 0 : -1;
  }
  orv::commands::ORVA2A_DLL_INTERFACE_VERSION GetEffectiveInterfaceVersionMin() override {
    return 0;
  }
  orv::commands::ORVA2A_DLL_INTERFACE_VERSION GetEffectiveInterfaceVersionMax() override {
    return 0;
  }
  orv::files::FileLocation SiteAdviceLocation() override { return orv::files::FileLocation(); }
  orv::control::Log* GetLog() override { return &log_; }
  const orv::files::FileRetryLog& GetFileRetryLog() override { return *retryLog; }

  bool WriteDatedSetting(const orv::base::UStringRef<orv::base::UTF8>& section,
                         const orv::base::UStringRef<orv::base::UTF8>& name,
                         const orv::base::UStringRef<orv::base::UTF8>& value,
                         orv::base::Instant effective) override {
    return Store(section, name, Text(value), effective, false);
  }
  bool ClearDatedSetting(const orv::base::UStringRef<orv::base::UTF8>& section,
                         const orv::base::UStringRef<orv::base::UTF8>& name,
                         orv::base::Instant effective) override {
    return Store(section, name, std::string(), effective, true);
  }
  void SettingChanged(const orv::base::UStringRef<orv::base::UTF8>& name) override {
    changedSettings.push_back(Text(name));
  }
  bool IsAnyRestartPending() override { return restartPending; }
  orv::files::FileLocation AgentExecutableLocation() override { return executable; }

 private:
  bool Unexpected() {
    ++unexpected;
    if (throwFromCommands)
      throw std::runtime_error("fake context refuses");
    return false;
  }
  bool Delegated(const char* operation, const orv::base::UStringRef<orv::base::UTF8>& command,
                 const std::string& extra = std::string()) {
    if (!commandAnswer)
      return Unexpected();
    delegations.push_back(std::string(operation) + "|" + Text(command) + extra);
    return *commandAnswer;
  }
  bool Store(const orv::base::UStringRef<orv::base::UTF8>& section,
             const orv::base::UStringRef<orv::base::UTF8>& name, const std::string& value,
             orv::base::Instant effective, bool cleared) {
    if (settingWritesFail)
      return false;
    std::string key = Text(section) + "/" + Text(name);
    auto it = settings.find(key);
    if (it != settings.end() && effective < it->second.effective)
      return true;  // the stored value is newer: kept, and the write counts as done
    settings[key] = DatedValue{value, effective, cleared};
    return true;
  }
  struct Inspectors : orv::relevance_engine::InspectorContext {};
  Inspectors inspectors_;
  orv::control::Log log_;
};
