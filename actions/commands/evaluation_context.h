#pragma once

// EvaluationContext: everything the action script's commands need from the running agent,
// behind one abstract interface. The commands never call the agent's managers themselves:
// relevance substitution, settings, sites, relay selection, gathering, the diagnostic log,
// throttling and proxy settings, the agent-to-agent peer and the action's parameters are all
// reached through the context the executor was built with. The agent implements it once
// (its action engine owns that implementation); tests implement it with a fake
// (testing/actions/fake_evaluation_context.h).
//
// The base class keeps one piece of state, the last failure text (empty at first), and
// three non-virtual operations around it:
//   LogEchoFailure               records the message as the last failure, then has the
//                                log write "Command failed" (or "Command failed ({i})")
//   LogEchoSubstitutionFailure   records "Invalid Relevance Clause", then has the log write
//                                "Command failed (Relevance substitution failed)"
//   GetLastErrorMessage          the last failure text; it stays until the next failure
// Every virtual operation is pure: a context that leaves one out does not build.
//
// The command operations take the shared parameters of the executor: the command text (the
// line's arguments after the keyword, before substitution), the executor's advice index
// (which the log turns into "(action:{a})"), the second id (passed through unchanged), the
// command type and the logging state, and where needed the argument splitter positioned on
// the line and the content encoding (0: the deployment's content encoding, else UTF-8).
//
// Ownership and threads: the executor holds a reference; the owner keeps the context alive
// longer than every executor built with it. All operations run on the agent's main thread;
// the threads that wait for programs never touch the context.
//
// Example:
//   class AgentContext : public EvaluationContext { ... every pure operation ... };
//   AgentContext context;
//   context.LogEchoSubstitutionFailure(U8("{bad"), index, ActionShellParser::CMD_DELETE,
//                                      ActionShellParser::LOGGING_NORMAL);
//   context.GetLastErrorMessage();     // "Invalid Relevance Clause"

#include <cstdint>
#include <string>

#include "actions/script/action_shell_parser.h"
#include "actions/script/arg_parser.h"
#include "runtime/control/control_commands.h"
#include "inspectors/agent/system_record.h"
#include "foundation/base/text/ustring.h"
#include "foundation/base/time/instant.h"
#include "foundation/files/file_location.h"
#include "foundation/files/retry.h"
#include "foundation/files/site_type.h"
#include "foundation/files/url.h"
#include "net/http/address_ordering.h"

namespace orv::evaluation {
class ContentEvaluationTimer;
}  // namespace orv::evaluation
namespace orv::http {
class IPAddressUnified;
}  // namespace orv::http
namespace orv::relevance_engine {
class InspectorContext;
}  // namespace orv::relevance_engine
namespace orv::control {
class Log;
}  // namespace orv::control

namespace orv::commands {

// The encoding of an action's text: 0 the deployment's content encoding, else UTF-8.
using PragleSourceEncoding = uint32_t;
// A version of the agent-to-agent interface.
using ORVA2A_DLL_INTERFACE_VERSION = uint32_t;

class EvaluationContext {
 public:
  using CommandType = script::ActionShellParser::CommandType;
  using LoggingState = script::ActionShellParser::LoggingState;
  // Starts the timer that books substitution time to the running content.
  using SetupTimerFunction = evaluation::ContentEvaluationTimer (*)();
  // Asks for a refresh of the process table at the next loop pass.
  using UpdateProcessTableFlagFunction = void (*)();
  using StopFunction = bool (*)();
  // The quarantine notice's channel: (caller context, peer address, port) -> status.
  using QuarantineChannel = int (*)(void* context, const http::IPAddressUnified& address,
                                    unsigned short port);

  EvaluationContext() = default;
  EvaluationContext(const EvaluationContext&) = delete;
  EvaluationContext& operator=(const EvaluationContext&) = delete;
  virtual ~EvaluationContext();

  // ---- the last failure (not virtual) --------------------------------------------------
  void LogEchoFailure(const base::UStringRef<base::UTF8>& message,
                      const base::UStringRef<base::UTF8>& command, unsigned& adviceIndex,
                      CommandType type, LoggingState state);
  void LogEchoSubstitutionFailure(const base::UStringRef<base::UTF8>& command,
                                  unsigned& adviceIndex, CommandType type, LoggingState state);
  // A view of the last failure text; valid until the next failure is recorded.
  base::UStringRef<base::UTF8> GetLastErrorMessage() const { return lastFailure_.Ref(); }

  // ---- the interface, in its declaration order ------------------------------------------
  virtual SetupTimerFunction GetSetupTimerFunction() = 0;
  virtual void SetPendingLogin() = 0;
  virtual relevance_engine::InspectorContext* GetInspectorContext() = 0;
  virtual void EvalSetActionCommand(control::ClientCommandID id, unsigned argument) = 0;
  virtual void EvalResolveOperatorSites() = 0;
  virtual UpdateProcessTableFlagFunction GetUpdateProcessTableFlagFunction() = 0;
  virtual void GetZQFSetName(std::string& name) = 0;
  virtual void GetLocalSetName(std::string& name) = 0;
  // The conversions; caller (may be null) names the caller in a transcoding error's log line.
  virtual bool UTF8ToLocal(const base::UStringRef<base::UTF8>& text,
                           base::AutoUString<base::Local8Bit>& out, const char* caller) = 0;
  virtual bool UTF8ToZqf(const base::UStringRef<base::UTF8>& text,
                         base::AutoUString<base::IANANamedTextEncoding>& out,
                         const char* caller) = 0;
  virtual bool ZqfToUTF8(const base::UStringRef<base::IANANamedTextEncoding>& text,
                         base::AutoUString<base::UTF8>& out, const char* caller) = 0;
  virtual bool LocalToUTF8(const base::UStringRef<base::Local8Bit>& text,
                           base::AutoUString<base::UTF8>& out, const char* caller) = 0;
  virtual void EvalResolveCustomSites() = 0;
  virtual void StopIdle() = 0;
  virtual void StartIdle() = 0;
  virtual void SetForceColumnUpdate() = 0;
  virtual void SetGatherAllPending(bool pending) = 0;
  virtual void SetGatherSelectedPending(bool pending) = 0;
  virtual void SetA2aQuarantinePending(bool pending) = 0;
  virtual void ForceRelaySelectCommand() = 0;
  virtual bool GetStopRequest() = 0;
  virtual void SaveChangedSites() = 0;
  virtual bool IsUnregistered() = 0;
  // Sleeps in slices, ending early on a stop request.
  virtual void Sleep(unsigned milliseconds) = 0;
  virtual bool ClientRefreshCertificate(base::AutoUString<base::UTF8>& error) = 0;
  virtual void DebugMessage(const base::UStringRef<base::UTF8>& text) = 0;
  virtual void DownloadSuccess(const base::UStringRef<base::UTF8>& text, const files::URL& url) = 0;
  virtual void DownloadError(const base::UStringRef<base::UTF8>& text, const files::URL& url) = 0;
  virtual void ActionError(const base::UStringRef<base::UTF8>& text) = 0;
  virtual void SetModified(bool modified) = 0;
  virtual void InvalidateFingerprints() = 0;
  virtual bool SyncToServerTime(const base::UStringRef<base::UTF8>& command, unsigned& adviceIndex,
                                CommandType type, LoggingState state) = 0;
  virtual unsigned long long ComputerId() = 0;
  virtual void SetGatherManualOnly(bool manualOnly) = 0;
  virtual unsigned GetDownloadLimitBytesPerSecond() = 0;
  virtual base::AutoUString<base::UTF8> GetThrottleGroup() = 0;
  virtual bool GetDynamicThrottleEnabled() = 0;
  virtual unsigned GetDynamicThrottleMaxBytesPerSecond() = 0;
  virtual unsigned GetDynamicThrottleMinBytesPerSecond() = 0;
  virtual unsigned GetDynamicThrottlePercentage() = 0;
  virtual void SetActionLockController(const base::UStringRef<base::UTF8>& controller) = 0;
  virtual agent_inspectors::InspectorSystemData::ActionLockController GetActionLockController() = 0;
  virtual base::UStringRef<base::UTF8> GetProxyUser() = 0;
  virtual base::UStringRef<base::UTF8> GetProxyPass() = 0;
  virtual base::UStringRef<base::UTF8> GetProxyServer() = 0;
  virtual base::UStringRef<base::UTF8> GetProxyDomain() = 0;
  virtual bool GetEncryptedProxyCredInUse() = 0;
  virtual unsigned short GetProxyPort() = 0;
  virtual http::ResolveHostAddressesOrderingMode GetIPFamilyPreferred() = 0;
  virtual unsigned GetSavedProcessStackLimit() = 0;
  virtual bool SubscribeCommand(const base::UStringRef<base::UTF8>& command, unsigned& adviceIndex,
                                unsigned long long secondId, CommandType type,
                                LoggingState state) = 0;
  virtual bool UnsubscribeCommand(const base::UStringRef<base::UTF8>& command,
                                  unsigned& adviceIndex, CommandType type, LoggingState state) = 0;
  virtual bool NotifyClientCommand(const base::UStringRef<base::UTF8>& command,
                                   unsigned& adviceIndex, unsigned long long secondId,
                                   CommandType type, LoggingState state) = 0;
  virtual bool ReevaluateCommand() = 0;
  virtual bool SettingCommand(const base::UStringRef<base::UTF8>& command, script::ArgParser args,
                              const base::UStringRef<base::UTF8>& lockSettingName,
                              const base::UStringRef<base::UTF8>& lockedValue,
                              const base::UStringRef<base::UTF8>& unlockedValue,
                              unsigned& adviceIndex, CommandType type, LoggingState state,
                              PragleSourceEncoding encoding) = 0;
  virtual bool SettingDeleteCommand(const base::UStringRef<base::UTF8>& command,
                                    script::ArgParser args,
                                    const base::UStringRef<base::UTF8>& lockSettingName,
                                    const base::UStringRef<base::UTF8>& lockedValue,
                                    const base::UStringRef<base::UTF8>& unlockedValue,
                                    unsigned& adviceIndex, CommandType type, LoggingState state,
                                    PragleSourceEncoding encoding) = 0;
  virtual bool ActionRequiresRestartCommand(const base::UStringRef<base::UTF8>& command,
                                            unsigned& adviceIndex, unsigned long long secondId,
                                            script::ArgParser args, CommandType type,
                                            LoggingState state) = 0;
  virtual bool ActionRequiresLoginCommand(const base::UStringRef<base::UTF8>& command,
                                          unsigned& adviceIndex, CommandType type,
                                          LoggingState state) = 0;
  virtual bool ValidSiteTag(const base::UStringRef<base::UTF8>& tag) = 0;
  virtual bool AdministratorAdd(const base::UStringRef<base::UTF8>& command, script::ArgParser args,
                                unsigned& adviceIndex, CommandType type, LoggingState state,
                                PragleSourceEncoding encoding) = 0;
  virtual bool AdministratorDelete(const base::UStringRef<base::UTF8>& command,
                                   script::ArgParser args, unsigned& adviceIndex, CommandType type,
                                   LoggingState state, PragleSourceEncoding encoding) = 0;
  virtual bool ParameterCommand(const base::UStringRef<base::UTF8>& command, unsigned& adviceIndex,
                                CommandType type, LoggingState state) = 0;
  // The executor calls it when it is reset for a new action.
  virtual void Reset() = 0;
  virtual bool CustomScheduleCommand(const base::UStringRef<base::UTF8>& command,
                                     unsigned& adviceIndex, CommandType type,
                                     LoggingState state) = 0;
  virtual void SetScheduleOption(registry::ScheduleOption option,
                                 const base::UStringRef<base::UTF8>& command, unsigned& adviceIndex,
                                 CommandType type, LoggingState state) = 0;
  virtual bool ArchiveCommand(const base::UStringRef<base::UTF8>& command, unsigned& adviceIndex,
                              CommandType type, LoggingState state) = 0;
  virtual StopFunction GetStopFunction() = 0;
  virtual int DoSendQuarantineNotice(void* callerContext, QuarantineChannel channel,
                                     const base::UStringRef<base::UTF8>& notice) = 0;
  virtual int DoGetQuarantineResponse(unsigned* status, unsigned* mode) = 0;
  virtual int ResetA2AAgent() = 0;
  virtual bool GetActionParameterTable(void* slot) = 0;
  virtual bool FoundMatchedSession(const base::UStringRef<base::UTF8>& session) = 0;
  virtual int SendSyncRemediationNotice(void* context) = 0;
  virtual int GetSyncRemediationResponse(unsigned* status) = 0;
  virtual int SendPassthroughNotice(const base::UStringRef<base::UTF8>& notice, bool flag) = 0;
  virtual int GetPassthroughResponse(unsigned* status, base::CopiedUString<base::UTF8>& answer) = 0;
  virtual ORVA2A_DLL_INTERFACE_VERSION GetEffectiveInterfaceVersionMin() = 0;
  virtual ORVA2A_DLL_INTERFACE_VERSION GetEffectiveInterfaceVersionMax() = 0;
  virtual files::FileLocation SiteAdviceLocation() = 0;
  // The client-log adapter whose echo operations write the per-command lines.
  virtual control::Log* GetLog() = 0;
  // The log of file operations retried after a failure.
  virtual const files::FileRetryLog& GetFileRetryLog() = 0;

  // ---- what the agent-state commands need besides the table above ------------------------
  // A dated setting of the agent's setting store: true when the store took the value, and
  // also when it kept a value with a later effective date.
  virtual bool WriteDatedSetting(const base::UStringRef<base::UTF8>& section,
                                 const base::UStringRef<base::UTF8>& name,
                                 const base::UStringRef<base::UTF8>& value,
                                 base::Instant effective) = 0;
  // Clears the setting as of the date; true as for WriteDatedSetting.
  virtual bool ClearDatedSetting(const base::UStringRef<base::UTF8>& section,
                                 const base::UStringRef<base::UTF8>& name,
                                 base::Instant effective) = 0;
  // Tells the option cache that the setting changed.
  virtual void SettingChanged(const base::UStringRef<base::UTF8>& name) = 0;
  // Whether a restart of the computer is pending (one an action required since the computer
  // last started); "action may require restart" asks it.
  virtual bool IsAnyRestartPending() = 0;
  // The agent's own executable, which "client restart" starts.
  virtual files::FileLocation AgentExecutableLocation() = 0;

 private:
  base::CopiedUString<base::UTF8> lastFailure_;
};

}  // namespace orv::commands
