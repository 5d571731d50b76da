#include "agent/service/gather_manager.h"

#include "agent/control/control_manager.h"

GatherManager& GatherManager::The() {
  static GatherManager manager;
  return manager;
}

Instant GatherManager::Now() const { return clock_ ? clock_() : Instant::Now(); }

void GatherManager::ResetForTesting() { nonTimerRetry_ = false; }

bool GatherManager::TimeToCheckForAutomaticGather(bool, Instant) { return false; }
bool GatherManager::AutomaticGather(bool, AuthenticationHandler&, BusyTracker&) { return false; }
void GatherManager::GatherAction(AuthenticationHandler&, BusyTracker&) {}
void GatherManager::GatherOpSites(AuthenticationHandler&, BusyTracker&) {}
void GatherManager::GatherAll(AuthenticationHandler&, BusyTracker&) {}
bool GatherManager::GatherSite(Site&, AuthenticationHandler&, BusyTracker&) { return false; }
void GatherManager::MarkMailboxToGather() {}
bool GatherManager::GatherMatchingSites(bool& a, bool& o, bool& c, std::uint32_t, bool,
                                        std::uint32_t, AuthenticationHandler&, BusyTracker&) {
  a = o = c = false;
  return false;
}
bool GatherManager::WouldGatherMatchingSites(bool& c, CopiedUString<UTF8>&, CopiedUString<UTF8>&,
                                             std::uint32_t, bool, std::uint32_t) {
  c = false;
  return false;
}
bool GatherManager::CheckSiteRelevanceChanges(AuthenticationHandler&) { return false; }
void GatherManager::TriggerNonTimerRetry() { nonTimerRetry_ = true; }
void GatherManager::CreateMailbox() {}

void InstallGatherCallbacks() {
  ControlManager::The().Hooks().createMailbox = [] { GatherManager::The().CreateMailbox(); };
}
