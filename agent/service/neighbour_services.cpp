#include "agent/service/neighbour_services.h"

#include "foundation/base/seams/seams.h"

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

void NeighbourServices::MarkInstalledSeams() const {
  seams::MarkHook(seams::Seam::ClientRestart, actions.clientRestart);
  seams::MarkHook(seams::Seam::OfferManagerDoWork, ui.offerManagerDoWork);
  seams::MarkHook(seams::Seam::ReceivedHeartbeat, notifications.receivedHeartbeat);
  seams::MarkHook(seams::Seam::MarkReachabilityPing, notifications.markReachabilityPing);
}
