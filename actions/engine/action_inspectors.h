#pragma once

// The action engine's answer to the action inspectors: the inspector-context area that the
// agent's evaluation context forwards to (VelkorContext::InstallActionData). Its three
// entries fill the inspectors' record for the running action, for the action whose message
// is under evaluation, and for an action named by its content id (action_inspector_data.h),
// with the engine's running action, whether offers may be shown and the list of actions
// waiting for downloads.
//
// Example:
//   EngineActionInspectors inspectors(engine);
//   context.InstallActionData(&inspectors);      // at start-up
//   ...
//   context.InstallActionData(nullptr);          // before the engine goes
//
// The area's entries are plain functions: they reach the one live object (the last one
// made; null once it is destroyed). Main thread only, like the engine.

#include "inspectors/values/inspector_action_context.h"

namespace orv::action_engine {

class ActionManager;

class EngineActionInspectors : public values::InspectorActionContext {
 public:
  explicit EngineActionInspectors(ActionManager& engine);
  ~EngineActionInspectors() override;
  EngineActionInspectors(const EngineActionInspectors&) = delete;
  EngineActionInspectors& operator=(const EngineActionInspectors&) = delete;

  const Table& Operations() const override;

 private:
  static bool Active(const values::InspectorActionContext& area, values::InspectorActionData& data);
  static bool Current(const values::InspectorActionContext& area,
                      values::InspectorActionData& data);
  static bool ById(const values::InspectorActionContext& area, std::uint64_t id,
                   values::InspectorActionData& data, void (*callback)());
  // A parameter of the action with this id: the running action's, else the one being taken;
  // never another action's.
  static bool FindParameter(std::uint64_t actionId, base::UStringRef<base::UTF8> name,
                            base::UStringRef<base::UTF8>& value);

  ActionManager& engine_;
  static EngineActionInspectors* live_;
};

}  // namespace orv::action_engine
