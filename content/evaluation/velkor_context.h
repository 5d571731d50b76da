#pragma once

// The agent's evaluation context for content, and the scoped "current" values that some
// inspectors read while content is evaluated.
//
//   VelkorContext         the agent's one evaluation context: the EvalContext areas
//                         (eval_context.h) plus the areas only the running agent serves
//                         (content items, client authentication, transcoding,
//                         upload status, cloud data, the agent-to-agent interface, the
//                         evaluation manager's times, character sets, banned plug-ins, the
//                         analysis, system and deployment records, pending restarts and
//                         the registration interface; inspectors/agent/agent_state_areas.h), the
//                         interrupter that paces long evaluations and the time-slice area
//                         (yield and trickle sleeps)
//   NewEvaluationContext  scope object that sets the current site map
//                         (SiteMapHolder::currentSite), the index's current evaluation index
//                         and its evaluating-content flag, and puts back what it found
//
// Construction. VelkorContext fills its tables (SetEvalContext without loading sites, the
// group membership slot, the content-item area from the index's forwarders, the character
// sets from the agent's transcoding, the yield and trickle routines) and becomes
// AdviceListReceiver::context, the context of all background evaluation; its destructor clears that
// when it is still itself. The interrupter starts with processor-time pacing, 480 ms sleep per 10
// ms work, 5 s between interrupting events, trickling off, trickle sleep 125 ms and yield sleep 10
// ms; it sleeps through the controller it is given (the agent passes its control manager).
//
// Areas served by higher subsystems (upload status, cloud data, the agent-to-agent
// interface, the deployment record, pending restarts, the registration interface, the
// action engine's action data) forward to an implementation the owner installs at start-up
// (Install*; null puts back the default). The defaults answer as an agent without that
// service would: no upload status, no refresh due and the candidate cloud back with "{}", no
// agent-to-agent session, the deployment record untouched, no restart pending (NoSuchObject
// for every name), no registration interface, no action data (every entry missing). The
// plain areas of the evaluation manager, the plug-ins, the analysis and the system are
// filled by their owners through the members themselves; so is the action area's table
// (actionOperations) where no action data are installed.
//
// Trickling: TrickleLocal sleeps only while trickling is on and the trickle query says a
// trickle process runs; the agent installs the process table's answer
// (SetTrickleQuery); until then nothing trickles.
//
// Failures: none of its own; a controller's sleep may throw to end the evaluation.
// Threads: the main thread only (the values NewEvaluationContext sets are process-wide).
//
// Example:
//   VelkorContext context(&controlManager);               // AdviceListReceiver::context
//   InspectorContextMaintainer current(&context);
//   {
//     NewEvaluationContext scope(site.GetSiteMap(), 0xffffffff, true);
//     ... evaluate; YieldTimeSlice() sleeps the yield time through the controller ...
//   }                                                      // the outer values are back

#include <cstdint>

#include "foundation/base/bytes/data.h"
#include "foundation/base/threads/engine_yield_hook.h"
#include "content/evaluation/eval_context.h"
#include "inspectors/agent/agent_state_areas.h"
#include "inspectors/agent/pragle_context.h"
#include "inspectors/values/inspector_action_context.h"
#include "relevance/engine/evaluation_pacing.h"
#include "trust/transcoding/client_transcode.h"
#include "trust/secrets/client_authentication_context.h"

namespace orv::files {
class SiteMap;
}  // namespace orv::files

namespace orv::evaluation {

class NewEvaluationContext {
 public:
  // Sets the three values; the background evaluation passes (site's map, 0xffffffff, true)
  // while it tests side-lined fingerprints.
  NewEvaluationContext(const files::SiteMap* site, std::uint32_t index, bool evaluating);
  // A message's "site-context" header: an empty text leaves the site map; otherwise the
  // subscribed site with that URL becomes current, or none (null) when no site has it,
  // also for a text that is no URL. Index and flag stay.
  explicit NewEvaluationContext(base::ConstData siteContext);
  NewEvaluationContext(const NewEvaluationContext&) = delete;
  NewEvaluationContext& operator=(const NewEvaluationContext&) = delete;
  ~NewEvaluationContext();

 private:
  void Save();

  files::SiteMap* previousSite_ = nullptr;
  std::uint32_t previousIndex_ = 0;
  bool previousEvaluating_ = false;
};

class VelkorContext : public EvalContext,
                      public relevance_engine::TimingInspectorInterrupterPort,
                      public agent_inspectors::InspectorPragleContext,
                      public secrets::ClientAuthenticationContext,
                      public transcoding::ClientTranscodeContext,
                      public agent_inspectors::InspectorStatusContext,
                      public agent_inspectors::InspectorCloudContext,
                      public agent_inspectors::InspectorA2AContext,
                      public agent_inspectors::InspectorEvaluationManagerContext,
                      public agent_inspectors::InspectorCharacterSetContext,
                      public agent_inspectors::InspectorPluginBlackListContext,
                      public agent_inspectors::InspectorAnalysisContext,
                      public agent_inspectors::InspectorSystemContext,
                      public agent_inspectors::InspectorDeploymentContext,
                      public agent_inspectors::PendingRestartInspectorContext,
                      public agent_inspectors::WakeOnLanContext,
                      public base::InspectorYieldContext,
                      public values::InspectorActionContext {
 public:
  static constexpr std::uint32_t kTrickleSleepMs = 125;
  static constexpr std::uint32_t kYieldSleepMs = 10;

  // controller: borrowed, not null, outlives the context. time: the pacing clock (tests
  // give a fake).
  explicit VelkorContext(
      relevance_engine::TimingInspectorInterrupterPortHelper* controller,
      const relevance_engine::PacingTimeSource& time = relevance_engine::RealPacingTimeSource());
  VelkorContext(const VelkorContext&) = delete;
  VelkorContext& operator=(const VelkorContext&) = delete;
  ~VelkorContext() override;

  // The time-slice area's routines: sleep the yield time, or the trickle time while
  // trickling, through the context's interrupter (none: nothing happens).
  static void YieldTimeSliceLocal(const InspectorContext* context);
  static void TrickleLocal(const InspectorContext* context);

  void SetTrickling(bool on) { trickling_ = on; }
  bool Trickling() const { return trickling_; }
  void SetTrickleSleep(std::uint32_t ms) { trickleSleepMs_ = ms; }
  void SetYieldSleep(std::uint32_t ms) { yieldSleepMs_ = ms; }
  std::uint32_t TrickleSleep() const { return trickleSleepMs_; }
  std::uint32_t YieldSleep() const { return yieldSleepMs_; }

  // Whether a trickle process runs now; null: never.
  using TrickleQuery = bool (*)();
  static void SetTrickleQuery(TrickleQuery query);

  // Implementations installed by the owners (borrowed; null: the default answers).
  void InstallStatus(const agent_inspectors::InspectorStatusContext* status) { status_ = status; }
  void InstallCloud(const agent_inspectors::InspectorCloudContext* cloud) { cloud_ = cloud; }
  void InstallA2A(const agent_inspectors::InspectorA2AContext* a2a) { a2a_ = a2a; }
  void InstallDeployment(const agent_inspectors::InspectorDeploymentContext* d) { deployment_ = d; }
  void InstallPendingRestarts(const agent_inspectors::PendingRestartInspectorContext* p) {
    restarts_ = p;
  }
  void InstallWakeOnLan(const agent_inspectors::WakeOnLanContext* w) { wakeOnLan_ = w; }
  // The action engine's action data (none installed: every entry is missing).
  void InstallActionData(const values::InspectorActionContext* a) { actionData_ = a; }

  // The action area's operations where no action data are installed (tests fill them).
  values::InspectorActionContext::Table actionOperations;

  // ---- InspectorStatusContext
  bool GetUploadStatusString(base::AutoUString<base::UTF8>& text) const override;
  // ---- InspectorCloudContext
  bool GetCloudDataRefresh() const override;
  agent_inspectors::CloudData GetCloudInspectorData(
      agent_inspectors::CloudProviderName candidate) const override;
  // ---- InspectorA2AContext
  bool IsAgentActive() const override;
  bool IsQuarantineCapable() const override;
  bool IsQuarantined() const override;
  bool GetQuarantineState(base::AutoUString<base::UTF8>& state) const override;
  int GetQuarantineLastExitCode() const override;
  bool ExistAgentInterface(const base::UStringRef<base::UTF8>& product) const override;
  bool ExistAgentInterfaceCap(const base::UStringRef<base::UTF8>& product,
                              const base::UStringRef<base::UTF8>& capability,
                              base::AutoUString<base::UTF8>& value) const override;
  void StartAgentInterface(Position& position) const override;
  bool FinishedAgentInterface(Position position) const override;
  void SetCapabilityStringsIterators(const base::UStringRef<base::UTF8>& product, Position& first,
                                     Position& last, bool& notFound) const override;
  std::uint32_t GetEffectiveInterfaceVersionMax() const override;
  // ---- InspectorDeploymentContext
  void GetDeploymentData(agent_inspectors::InspectorDeploymentData& data) const override;
  // ---- PendingRestartInspectorContext
  bool IsAnyRestartPending() const override;
  bool IsRestartPending(const base::UStringRef<base::UTF8>& name) const override;
  base::AutoUString<base::UTF8> GetPendingRestartName(unsigned index) const override;
  // ---- InspectorActionContext
  const Table& Operations() const override;
  // ---- WakeOnLanContext
  bool GetCidrString(std::string& cidr) const override;
  bool GetMacAddress(std::string& mac) const override;
  bool GetAddress(http::IPAddressUnified& address) const override;
  bool GetSubnetAddress(http::IPSubnetUnified& subnet) const override;

 private:
  bool trickling_ = false;
  std::uint32_t trickleSleepMs_ = kTrickleSleepMs;
  std::uint32_t yieldSleepMs_ = kYieldSleepMs;
  const agent_inspectors::InspectorStatusContext* status_ = nullptr;
  const values::InspectorActionContext* actionData_ = nullptr;
  const agent_inspectors::InspectorCloudContext* cloud_ = nullptr;
  const agent_inspectors::InspectorA2AContext* a2a_ = nullptr;
  const agent_inspectors::InspectorDeploymentContext* deployment_ = nullptr;
  const agent_inspectors::PendingRestartInspectorContext* restarts_ = nullptr;
  const agent_inspectors::WakeOnLanContext* wakeOnLan_ = nullptr;
};

}  // namespace orv::evaluation
