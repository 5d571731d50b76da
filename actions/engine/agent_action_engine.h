#pragma once

// The agent's action engine as start-up makes it: the engine over the agent's host
// (agent_engine_host.h), with the neighbours taking an action needs, each implemented once
// over the running agent.
//
//   AgentDownloadListBuilder  the script walks of the download gate: the syntax-only walk and
//                             the agent's walk (ClientMirrorDownloadActionParser) in the
//                             action's parameters
//   AgentEvaluationServices   ActionEvaluationServices: the agent's inspector context, the
//                             logins and settings, the site allow-list, the content
//                             encoding, and the download gate for the download steps
//   AgentTakingServices       ActionTakingServices: the settings of the pre-cache stage, the
//                             agent's evaluation context and notation records, the data
//                             folder, the evaluation's speed
//   AgentActionEngine         all of the above with the engine, its busy state and the taker;
//                             the host's TakeAction goes to the taker
//
// What the gate keeps of an action between passes (its distribution start and the largest
// download size seen) is kept here per action id, for as long as the agent runs.
//
// Example (start-up):
//   static AgentActionEngine engine;
//   InstallEngineContextHooks(engine.engine);
//   InstallActionEngineServices(engine.engine, engine.busy);
//
// Main thread only.

#include <cstdint>

#include "actions/engine/action_inspectors.h"
#include "actions/engine/action_manager.h"
#include "actions/engine/action_state_evaluation.h"
#include "actions/engine/action_taking.h"
#include "actions/engine/agent_engine_host.h"
#include "actions/engine/download_gating.h"

namespace orv::action_engine {

class AgentDownloadListBuilder : public DownloadListBuilder {
 public:
  explicit AgentDownloadListBuilder(commands::EvaluationContext& context) : context_(context) {}
  void SyntaxCheckAction(const base::UStringRef<base::UTF8>& script,
                         const base::UStringRef<base::UTF8>& siteContext, bool& hasDownloadCommands,
                         bool& hasPrefetchBlock) override;
  void BuildDownloadListFromAction(GateAction& action, commands::DownloadList& list,
                                   bool& hasDownloadCommands, bool& built, int pace) override;

  // The parameter table of the action the gate walks, for the scope's life (outside one the
  // walk's "parameter" lines go to a scratch table).
  class ParameterScope {
   public:
    ParameterScope(AgentDownloadListBuilder& builder, evaluation::ActionParameterTable& table)
        : builder_(builder), previous_(builder.parameters_) {
      builder.parameters_ = &table;
    }
    ParameterScope(const ParameterScope&) = delete;
    ParameterScope& operator=(const ParameterScope&) = delete;
    ~ParameterScope() { builder_.parameters_ = previous_; }

   private:
    AgentDownloadListBuilder& builder_;
    evaluation::ActionParameterTable* previous_;
  };

 private:
  commands::EvaluationContext& context_;
  evaluation::ActionParameterTable* parameters_ = nullptr;
};

class AgentEvaluationServices : public ActionEvaluationServices {
 public:
  AgentEvaluationServices(AgentEngineHost& host, ActionManager& engine);

  relevance_engine::InspectorContext* AgentContext() override;
  UILoginState& Logins() override;
  bool PresentOfferAfterAllConstraints() override;
  bool SelfServiceV3() override;
  bool LockedSiteEnabled() override;
  bool IsLockedSite(const registry::Site& site) override;
  bool ContentToUTF8(base::ConstData bytes, base::CopiedUString<base::UTF8>& out,
                     const char* label) override;
  registry::Site* ActionSite() override;
  void DecryptSecureParameters(RelevantActionItem& item, EngineActionData& data) override;
  bool PeerCacheActive() override;
  void AddListToPeerCache(const registry::Site& site, std::uint64_t actionId,
                          const commands::DownloadList& list) override;
  bool ProcessDownloadPrefetch(std::uint32_t messageIndex, evaluation::MessageLocation& location,
                               EngineActionData& data, RelevantActionItem* item, bool preCache,
                               bool continueWhenDiskLimited) override;
  bool ProcessGroupDownloadPrefetch(std::uint32_t leaderIndex, evaluation::MessageLocation& leader,
                                    RelevantActionItem* item, EngineActionData& data,
                                    unsigned periodMinutes, bool continueWhenDiskLimited) override;
  bool ProcessDistributionPeriodAndDownloads(std::uint32_t messageIndex,
                                             evaluation::MessageLocation& location,
                                             EngineActionData& data, const ActionLogID& logId,
                                             RelevantActionItem* item,
                                             bool continueWhenDiskLimited) override;
  void SetTranscodeConstraint(EngineActionData& data, std::uint32_t messageIndex,
                              RelevantActionItem* item) override;
  void LogRemovedFiles(std::uint32_t leaderIndex, const registry::Site* site) override;

  DownloadGate& Gate() { return gate_; }

 private:
  static DownloadGateSettings Settings();

  AgentEngineHost& host_;
  ActionManager& engine_;
  AgentDownloadListBuilder builder_;
  DownloadGate gate_;
};

class AgentTakingServices : public ActionTakingServices {
 public:
  explicit AgentTakingServices(AgentEngineHost& host) : host_(host) {}
  bool PreCacheStageEnabled() override;
  bool PreCacheContinueWhenDiskLimited() override;
  commands::EvaluationContext& ActionContext() override;
  ActiveActionRecords* ActionRecords() override;
  files::FileLocation DataFolder() override;
  void GoNormal() override;
  void ActionProcessingStarted() override;
  void ResampleOfferAnalysis(std::uint32_t adviceIndex) override;
  void SendCompletionMessage(std::uint64_t actionId) override;

 private:
  AgentEngineHost& host_;
};

struct AgentActionEngine {
  AgentActionEngine();
  ~AgentActionEngine();
  AgentActionEngine(const AgentActionEngine&) = delete;
  AgentActionEngine& operator=(const AgentActionEngine&) = delete;

  AgentEngineHost host;
  ActionManager engine{host};
  ActionBusyState busy;
  AgentEvaluationServices evaluation{host, engine};
  AgentTakingServices taking{host};
  ActionTaker taker{engine, host, evaluation, taking, busy};
  // The action area of the agent's evaluation context.
  EngineActionInspectors inspectors{engine};
};

}  // namespace orv::action_engine
