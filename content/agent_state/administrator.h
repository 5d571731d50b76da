#pragma once
// Administrators of the client and the administrative-rights object, for relevance.
//
//   administrator_of_client   the entry of section "Administrators" of the agent settings
//                             store with that name (ASCII case ignored), when it is an
//                             administrator: live, and its settings-file value lower-cased
//                             with Unicode case mapping is exactly "allow" (no trimming). An
//                             empty name, an absent entry or a store failure: no value
//   administrator_iterator    every administrator entry, in the store's order; entries that
//                             are not administrators are passed over
//   administrative_rights     a constant without fields; its "enabled" is always true
//
// A context without the settings area raises NoInspectorContext (the list when it starts);
// the rights object needs no area.
//
// Threads: the evaluating thread.
//
// Example:
//   administrator_iterator it;
//   setting first = it.Start(ClientOfWorld());

#include "content/agent_state/client.h"
#include "content/agent_state/setting.h"
#include "relevance/engine/boolean.h"
#include "relevance/engine/inspector_string.h"
#include "relevance/engine/registration_templates.h"

namespace orv::agent_state {

class administrative_rights {
 public:
  static const char* TypeName() { return "administrative rights"; }
};

// Whether a found setting is an administrator entry.
bool IsAdministrator(const setting& s);

bool administrator_of_client(relevance_engine::InspectorResult<setting> result,
                             const relevance_engine::inspector_string& name, const client& c);
administrative_rights administrative_rights_of(const client& c);
relevance_engine::boolean enabled_of(const administrative_rights& rights);

class administrator_iterator {
 public:
  setting Start(const client& c);
  setting Next(const client& c);

 private:
  setting Following();
  setting_iterator settings_;
};

}  // namespace orv::agent_state
