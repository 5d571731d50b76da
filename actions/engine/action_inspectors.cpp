#include "actions/engine/action_inspectors.h"

#include "actions/engine/action_inspector_data.h"
#include "actions/engine/action_manager.h"
#include "actions/engine/action_taking.h"
#include "actions/engine/active_action.h"
#include "actions/engine/pending_list.h"
#include "content/evaluation/action_parameter_table.h"

using namespace orv::evaluation;
using namespace orv::values;
using namespace orv::base;

namespace orv::action_engine {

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
  const bool found = GetActiveActionData(dynamic_cast<const ActiveAction*>(engine.ActiveAction()),
                                         data, engine.CanDisplayOffers(), Waiting);
  data.findParameter = &FindParameter;
  return found;
}

bool EngineActionInspectors::Current(const InspectorActionContext&, InspectorActionData& data) {
  if (live_ == nullptr)
    return false;
  const ActionManager& engine = live_->engine_;
  const bool found =
      GetCurrentActionData(data, dynamic_cast<const ActiveAction*>(engine.ActiveAction()),
                           engine.CanDisplayOffers(), Waiting);
  data.findParameter = &FindParameter;
  return found;
}

bool EngineActionInspectors::ById(const InspectorActionContext&, std::uint64_t id,
                                  InspectorActionData& data, void (*callback)()) {
  if (live_ == nullptr)
    return false;
  const ActionManager& engine = live_->engine_;
  const bool found = GetActionDataById(id, data, callback,
                                       dynamic_cast<const ActiveAction*>(engine.ActiveAction()),
                                       engine.CanDisplayOffers(), Waiting);
  data.findParameter = &FindParameter;
  return found;
}

bool EngineActionInspectors::FindParameter(std::uint64_t actionId, UStringRef<UTF8> name,
                                           UStringRef<UTF8>& value) {
  if (live_ == nullptr || actionId == 0)
    return false;
  const ActionManager& engine = live_->engine_;
  const ActionParameterTable* table = nullptr;
  const RunningAction* running = engine.ActiveAction();
  if (running != nullptr && running->ActionId() == actionId)
    table = RunningActionParameters(engine);
  else if (engine.CurrentParameterActionId() == actionId)
    table = engine.CurrentParameterTable();
  bool secure = false;
  return table != nullptr && table->Find(name, value, secure);
}

}  // namespace orv::action_engine
