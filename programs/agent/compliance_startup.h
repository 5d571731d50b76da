#pragma once

namespace orv::orvclient {

// The agent's compliance API behind the neighbour hooks (agent/service/neighbour_services.h):
// the manager and its worker over RequestDir and ResponseDir of the storage root
// ("/var/opt/ORVClient"), made at the first call of a hook, evaluating documents in the
// agent's own context. Main thread.

void InstallComplianceServices();

}  // namespace orv::orvclient
