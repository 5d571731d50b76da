#include "actions/engine/action_engine_services.h"

#include <mutex>

#include "actions/engine/client_state_publisher.h"
#include "agent/service/neighbour_services.h"
#include "content/evaluation/advice_list.h"
#include "content/evaluation/message_location.h"

using namespace orv::agent_ui;
using namespace orv::service;
using namespace orv::evaluation;
using namespace orv::http;

namespace orv::action_engine {

using namespace orv::registry;
using namespace orv::base;

void InstallActionEngineServices(ActionManager& engine, ActionBusyState& busy) {
  ActionEngineServices& a = NeighbourServices::The().actions;
  a.getActionSite = [&engine] { return engine.GetActionSite(); };
  a.setActionSite = [&engine](Site* site) { engine.SetActionSite(site); };
  a.isActiveAction = [&engine] { return engine.IsActiveAction(); };
  a.isActionOriginSite = [&engine](const Site& site) { return engine.IsActionOriginSite(&site); };
  a.anyActionSiteIsOriginSite = [&engine] { return engine.AnyActionSiteIsOriginSite(); };
  // The UI I/O thread answers from what each turn leaves.
  a.doWork = [&engine, &busy](std::uint32_t workMs, AuthenticationHandler&) {
    engine.DoWork(0, TimeInterval::Millisecond() * workMs, busy);
    PublishEngineBusyState(busy, TheClientStateSnapshot());
  };
  a.prepareForReport = [&engine, &busy] {
    engine.PrepareForReport(busy);
    PublishEngineBusyState(busy, TheClientStateSnapshot());
  };
  // A stopped action runs no more: the agent is not busy with it.
  a.stopActiveAction = [&engine, &busy](bool atShutdown) {
    engine.StopActiveAction(atShutdown);
    if (!engine.IsActiveAction()) {
      base::CheckedHold hold(busy.lock);
      busy.busy = false;
      busy.second = false;
      busy.busyActionId = 0;
    }
    PublishEngineBusyState(busy, TheClientStateSnapshot());
  };
  a.resetCreateDeleteCount = [&engine] { engine.ResetCreateDeleteCount(); };
  a.createDeleteCount = [&engine] { return engine.CreateDeleteCount(); };
  a.setScanForHighPriorityActions = [&engine] { engine.SetScanForHighPriorityActions(); };
  a.removeAdviceIndices = [&engine](std::uint32_t first, std::uint32_t last) {
    engine.RemoveAdviceIndices(first, last);
  };
  a.locationRelevant = [&engine](MessageLocation& location, bool relevant) {
    // A location outside the index has no place in the engine's list.
    if (location.List() != nullptr)
      engine.LocationRelevant(location.List()->IndexOf(location), relevant);
  };
  a.gatherAfterAction = [&engine] { engine.GatherAfterAction(); };
  a.getActionOfInterestIndex = [&engine](std::uint32_t& index) {
    return engine.GetActionOfInterestIndex(index);
  };
  a.hasRunnableAction = [&engine] { return engine.HasRunnableAction(); };
}

void RemoveActionEngineServices() {
  ActionEngineServices& a = NeighbourServices::The().actions;
  a.getActionSite = nullptr;
  a.setActionSite = nullptr;
  a.isActiveAction = nullptr;
  a.isActionOriginSite = nullptr;
  a.anyActionSiteIsOriginSite = nullptr;
  a.doWork = nullptr;
  a.prepareForReport = nullptr;
  a.stopActiveAction = nullptr;
  a.resetCreateDeleteCount = nullptr;
  a.createDeleteCount = nullptr;
  a.setScanForHighPriorityActions = nullptr;
  a.removeAdviceIndices = nullptr;
  a.locationRelevant = nullptr;
  a.gatherAfterAction = nullptr;
  a.getActionOfInterestIndex = nullptr;
  a.hasRunnableAction = nullptr;
}

}  // namespace orv::action_engine
