#include "actions/engine/action_inspectors.h"

#include "actions/engine/action_inspector_data.h"
#include "actions/engine/action_manager.h"
#include "actions/engine/active_action.h"
#include "actions/engine/pending_list.h"

namespace {

bool Waiting(std::uint64_t actionId) {
  return PendingList::InList(actionId);
}

}  // namespace

EngineActionInspectors* EngineActionInspectors::live_ = nullptr;

EngineActionInspectors::EngineActionInspectors(ActionManager& engine) : engine_(engine) {
  live_ = this;
}

EngineActionInspectors::~EngineActionInspectors() {
  if (live_ == this)
    live_ = nullptr;
}

const InspectorActionContext::Table& EngineActionInspectors::Operations() const {
  static const Table table{&Active, &Current, &ById};
  return table;
}

bool EngineActionInspectors::Active(const InspectorActionContext&, InspectorActionData& data) {
  if (live_ == nullptr)
    return false;
  const ActionManager& engine = live_->engine_;
  return GetActiveActionData(dynamic_cast<const ActiveAction*>(engine.ActiveAction()), data,
                             engine.CanDisplayOffers(), Waiting);
}

bool EngineActionInspectors::Current(const InspectorActionContext&, InspectorActionData& data) {
  if (live_ == nullptr)
    return false;
  const ActionManager& engine = live_->engine_;
  return GetCurrentActionData(data, dynamic_cast<const ActiveAction*>(engine.ActiveAction()),
                              engine.CanDisplayOffers(), Waiting);
}

bool EngineActionInspectors::ById(const InspectorActionContext&, std::uint64_t id,
                                  InspectorActionData& data, void (*callback)()) {
  if (live_ == nullptr)
    return false;
  const ActionManager& engine = live_->engine_;
  return GetActionDataById(id, data, callback,
                           dynamic_cast<const ActiveAction*>(engine.ActiveAction()),
                           engine.CanDisplayOffers(), Waiting);
}
