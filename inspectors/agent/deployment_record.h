#pragma once

// InspectorDeploymentData: the facts about the deployment the agent belongs to, gathered in
// one call for the agent-state inspectors (computer id, the registration server and its
// version, the current relay and whether it demands client authentication, the root server,
// the apparent server time, the last relay selection). The deployment area of the
// evaluation context (agent_state_areas.h) fills one; readers make a fresh record per read.
//
// In the agent RegistrationManager::GetDeploymentData (exchange/relay/deployment_data.h) fills
// it. Times are the epoch (0) when there is none; texts are empty when there is none.
//
// Plain values; the record owns its texts.
//
// Example:
//   InspectorDeploymentData data;
//   CurrentContextArea<InspectorDeploymentContext>().GetDeploymentData(data);

#include <cstdint>

#include "foundation/base/text/ustring.h"
#include "foundation/base/time/instant.h"

namespace orv::agent_inspectors {

struct InspectorDeploymentData {
  bool relayAuthenticating = false;
  base::Instant lastRelaySelectTime;
  base::Instant apparentServerDate;
  uint64_t computerId = 0;
  uint32_t serverId = 0;
  base::CopiedUString<base::UTF8> serverVersion;
  base::CopiedUString<base::UTF8> registrationServerName;
  base::CopiedUString<base::UTF8> relayVersion;
  base::CopiedUString<base::UTF8> rootServerName;
  base::CopiedUString<base::UTF8> downloadServerName;
};

}  // namespace orv::agent_inspectors
