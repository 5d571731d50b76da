#include "agent/service/neighbour_services.h"

#include "foundation/base/seams/seams.h"

using namespace orv::control;

namespace orv::service {

using namespace orv::registry;
using namespace orv::base;

NeighbourServices& NeighbourServices::The() {
  static NeighbourServices services;
  return services;
}

Site* NeighbourServices::GetActionSite() const {
  return Require(actions.getActionSite, nullptr);
}

void NeighbourServices::SetActionSite(Site* site) {
  Require(actions.setActionSite, site);
}

void NeighbourServices::MarkInstalledSeams() const {
  MarkInstalledHooks(*this, seams::kAgent);
}

}  // namespace orv::service
