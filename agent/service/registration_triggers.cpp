#include "agent/service/registration_triggers.h"

#include "agent/control/control_manager.h"

bool InitLastRelaySelectTime(ControlManager& control, const FileLocation&, const URL&) {
  bool delay = false;
  return control.NeedToRelaySelect(delay);
}

void RelaySelected(ControlManager& control, const URLInfo&) {
  control.ClearForceRelaySelect();
}

void SaveSelectedRelay(ControlManager&, const URLInfo& gatherUrl) {
  ::SaveSelectedRelay(gatherUrl);
}

bool LoadSelectedRelay(ControlManager&, HostSelectorEntry& entry, const URLInfo& gatherUrl) {
  return ::LoadSelectedRelay(entry, gatherUrl);
}

void ClearSelectedRelay(ControlManager&) {}

bool IsPreferredRelay(ControlManager&) {
  return false;
}

bool AffiliationInSeekList(UStringRef<UTF8>, UStringRef<UTF8>, std::uint32_t) {
  return false;
}

bool GetConnectedToORVNetwork(ControlManager& control, AuthenticationHandler&) {
  return control.connectedToNetwork;
}

void SetConnectedToORVNetwork(ControlManager&, bool, AuthenticationHandler&) {}

void TriggerConnectionEvent(ControlManager&, AuthenticationHandler&) {}

Instant TriggerRelaySelectionServices::Now() {
  return control_.Now();
}

Instant TriggerRelaySelectionServices::IPChanged(Instant now) {
  return control_.IPChanged(now);
}

void TriggerRelaySelectionServices::SetAffiliatedTo(const UStringRef<UTF8>& group) {
  control_.SetAffilliatedTo(group);
}

void TriggerRelaySelectionServices::RelaySelected(const URLInfo& root) {
  ::RelaySelected(control_, root);
}
