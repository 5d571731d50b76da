#include "programs/agent/compliance_startup.h"

#include <memory>
#include <string>

#include "actions/commands/relevance_substitution.h"
#include "actions/engine/client_evaluation_context.h"
#include "agent/compliance/compliance_manager.h"
#include "runtime/control/client_cpu_budget.h"
#include "runtime/control/control_manager.h"
#include "runtime/control/diagnostic_log.h"
#include "runtime/control/evaluation_pacing.h"
#include "runtime/control/options_manager.h"
#include "agent/service/neighbour_services.h"
#include "content/evaluation/advice_list.h"
#include "content/evaluation/advice_list_receiver.h"
#include "content/evaluation/expression_message_maker.h"
#include "content/evaluation/guard_receivers.h"
#include "content/evaluation/velkor_context.h"
#include "foundation/files/url.h"
#include "inspectors/agent/pragle_context.h"
#include "relevance/engine/inspector_string.h"
#include "trust/registry/message_file.h"
#include "trust/registry/site.h"
#include "agent/telemetry/byte_text.h"

using namespace orv::action_engine;
using namespace orv::commands;
using namespace orv::compliance;
using namespace orv::service;
using namespace orv::telemetry;
using namespace orv::control;
using namespace orv::agent_state;
using namespace orv::evaluation;
using namespace orv::agent_inspectors;
using namespace orv::http;

namespace orv::orvclient {

using namespace orv::registry;
using namespace orv::relevance_engine;
using namespace orv::base;
using namespace orv::files;

namespace {

Site* SubscribedSite(const std::string& url) {
  return Site::FindSite(URL(RefOf(url)));
}

// The agent's side of the compliance API: its sites, content index, gathers and engine.
class AgentComplianceEnvironment : public ComplianceEnvironment {
 public:
  std::optional<FileLocation> ComplianceFolder(const std::string& url) override {
    Site* site = SubscribedSite(url);
    if (site == nullptr)
      return std::nullopt;
    return site->SiteFolder().Child(U8("__Compliance"));
  }
  std::uint32_t ContentChangeCount() override { return AdviceList::ContextGetChangeCount(); }
  bool ContentFilesMissing() override { return AdviceList::FilesMissing(); }
  void RequestGatherAll() override { ControlManager::The().gatherAllPending = true; }
  bool GatherAllPending() override { return ControlManager::The().gatherAllPending; }
  void RestartEvaluation(bool idle) override {
    if (idle)
      EvaluationManager::The().RestartIdle(true);
    else
      EvaluationManager::The().RestartNormal();
    for (Site* site = Site::First(); site != nullptr; site = site->Next())
      for (MessageFile* file = site->FirstMessageFile(); file != nullptr; file = file->Next())
        file->SetUnprocessed(true);
    AdviceList::TheAdviceList().InvalidateFingerprints();
  }
  void Balance() override { ClientCpuBudget::The().Balance(); }
  ComplianceItemResult Evaluate(const std::string& url, const std::string& expression) override {
    ComplianceItemResult result;
    Site* site = SubscribedSite(url);
    NewEvaluationContext scope(site != nullptr ? site->GetSiteMap() : nullptr, 0xFFFFFFFFu, true);
    StringGuardReceiver receiver(AdviceListReceiver::context);
    unsigned char text[256];
    ExpressionMessageMaker messages(text, text + sizeof text);
    ConstData typeName;
    if (!RelevanceSubstitution::EvaluateRelevanceAsString(RefOf(expression), receiver, typeName,
                                                          result.time, messages, nullptr)) {
      result.failed = true;
      result.message.assign(reinterpret_cast<const char*>(messages.Text().begin()),
                            messages.Text().Length());
      result.time = TimeInterval();
      return result;
    }
    result.typeName.assign(reinterpret_cast<const char*>(typeName.begin()), typeName.Length());
    try {
      for (const void* v = receiver.evaluator.FirstValue(); v != nullptr;
           v = receiver.evaluator.NextValue()) {
        const inspector_string& s = *static_cast<const inspector_string*>(v);
        result.values.emplace_back(reinterpret_cast<const char*>(s.Begin()),
                                   reinterpret_cast<const char*>(s.End()));
      }
    } catch (const CannotEvaluateNow&) {
      throw ComplianceCannotEvaluateNow();
    } catch (...) {
      messages.HandleEvaluationException();
      result.failed = true;
      result.message.assign(reinterpret_cast<const char*>(messages.Text().begin()),
                            messages.Text().Length());
    }
    return result;
  }
  void DebugLine(const std::string& line) override { EMsg::DebugMessage(RefOf(line)); }
};

ClientAPIManager& Manager() {
  // Made at the first use; the loop asks for it a few times a pass.
  static ClientAPIManager* manager = [] {
    auto* environment = new AgentComplianceEnvironment;
    // The folders sit in the agent's storage root ("/var/opt/ORVClient" unless the
    // StoragePath option moves it), beside its data.
    ComplianceFolders folders;
    const FileLocation& root = OptionsManager::The().StorageLocation();
    folders.request = root.Child(U8("RequestDir"));
    folders.response = root.Child(U8("ResponseDir"));
    return new ClientAPIManager(
        *environment, folders, OptionsManager::The().GetClientAPIPollingMilliseconds(),
        [] { return ThreadKiller::IsKilled(); });  // the worker runs until the process ends
  }();
  return *manager;
}

}  // namespace

void InstallComplianceServices() {
  ComplianceServices& c = NeighbourServices::The().compliance;
  c.isProcessingRequestFast = [] { return Manager().IsProcessingRequestFast(); };
  c.doWork = [](std::uint32_t sliceMs) { Manager().DoWork(TimeInterval::Millisecond() * sliceMs); };
  c.setEvaluationComplete = [] { Manager().SetEvaluationComplete(); };
  c.pause = [] { Manager().Pause(); };
  c.resume = [] { Manager().Resume(); };
  c.hasWork = [] { return Manager().HasWork(); };
  c.pendingActionId = []() -> std::uint64_t { return Manager().GetPendingActionID(); };
  // A "setting" command's change of the polling interval.
  ClientEvaluationContext::Hooks().updateClientApiPollingInterval = [](std::uint32_t ms) {
    Manager().UpdatePollingIntervalMilliseconds(ms);
  };
}

}  // namespace orv::orvclient
