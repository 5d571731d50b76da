#include "foundation/base/errors/no_such_object.h"
#include "content/agent_state/pending_restart.h"
#include "foundation/settings/pending_restarts.h"

namespace orv::agent_state {

using namespace orv::base;

// Kept apart from the inspectors: only the agent, which has the record, links it.

bool ClientPendingRestartContext::IsAnyRestartPending() const {
  return orv::settings::IsAnyRestartPending();
}

bool ClientPendingRestartContext::IsRestartPending(const UStringRef<UTF8>& name) const {
  return orv::settings::IsAnyRestartPending() && orv::settings::IsRestartPending(name);
}

AutoUString<UTF8> ClientPendingRestartContext::GetPendingRestartName(unsigned index) const {
  // After the computer has started again the recorded names are no longer pending.
  if (!orv::settings::IsAnyRestartPending())
    throw NoSuchObject();
  try {
    return MakeUString(orv::settings::GetPendingRestartName(index));
  } catch (...) {
    throw NoSuchObject();
  }
}

}  // namespace orv::agent_state
