#pragma once
// Pending restarts of the computer as relevance asks for them, read through the agent's
// pending-restart area (inspectors/agent/agent_state_areas.h), which only the agent's
// context has; and the agent's implementation of that area over the settings store's
// record of restart requests (foundation/settings/pending_restarts.h).
//
//   PendingRestart                 "pending restart": whether any restart is pending
//   NamedPendingRestart            "pending restart <string>": one pending under that name
//                                  (compared ignoring ASCII letter case)
//   pending_restart_name_iterator  "pending restart names": each recorded name, in order
//   ClientPendingRestartContext    the area over the record: a name is pending only while
//                                  a restart is; a failing look-up past the end is
//                                  NoSuchObject
//
// Failures: NoInspectorContext without the area (the query tools).
//
// Threads: the evaluating thread; the record loads itself on first use.
//
// Example:
//   ClientPendingRestartContext restarts;
//   agentContext.InstallPendingRestarts(&restarts);

#include <cstdint>

#include "inspectors/agent/agent_state_areas.h"
#include "relevance/engine/boolean.h"
#include "relevance/engine/inspector_string.h"

namespace orv::agent_state {

relevance_engine::boolean PendingRestart();
relevance_engine::boolean NamedPendingRestart(const relevance_engine::inspector_string& name);

class pending_restart_name_iterator {
 public:
  relevance_engine::inspector_string First();
  relevance_engine::inspector_string Next();

 private:
  std::uint32_t index_ = 0;
};

class ClientPendingRestartContext : public agent_inspectors::PendingRestartInspectorContext {
 public:
  bool IsAnyRestartPending() const override;
  bool IsRestartPending(const base::UStringRef<base::UTF8>& name) const override;
  base::AutoUString<base::UTF8> GetPendingRestartName(unsigned index) const override;
};

}  // namespace orv::agent_state
