#include "agent/service/neighbour_services.h"

NeighbourServices& NeighbourServices::The() {
  static NeighbourServices services;
  return services;
}

Site* NeighbourServices::GetActionSite() const {
  return actions.getActionSite ? actions.getActionSite() : actionSite_;
}

void NeighbourServices::SetActionSite(Site* site) {
  if (actions.setActionSite)
    actions.setActionSite(site);
  else
    actionSite_ = site;
}
