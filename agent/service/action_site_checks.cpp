#include "agent/service/action_site_checks.h"

TransportStatus CheckForActionConflict(const STDFileList&, const Site&, bool& flag) {
  flag = false;
  return TransportStatus::Success();
}
bool ResetActionSiteIfNeedBe(const STDFileList&, const Site&) { return false; }
void NotifyDeletionAction(std::uint64_t, const Site&) {}
