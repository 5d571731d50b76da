/*
 * Keeps one process-wide pointer to the services that registry code asks through The(), aimed at a
 * built-in object until Install swaps it. Install takes no ownership, and a null argument points
 * back to that object, so The() can dereference without a check.
 */
#include "trust/registry/site_services.h"

#include "trust/mime/relevance_guard.h"
#include "foundation/base/seams/seams.h"
#include "foundation/base/time/clock.h"

namespace orv::registry {

using namespace orv::mime;
using namespace orv::relevance_engine;

namespace {

RegistrySiteServices defaults;
SiteServices* installed = &defaults;

}  // namespace

SiteServices::~SiteServices() = default;

void RegistrySiteServices::RestoreAdvice(MessageFile&, uint32_t, uint32_t, uint32_t, uint32_t,
                                         uint32_t, const InspectionFingerprint&, uint64_t, bool,
                                         bool) {}
void RegistrySiteServices::ReadAdviceFile(MessageFile&, bool) {}
void RegistrySiteServices::SiteStatus(const Site&, const SiteStatistics&) {}
base::TimeMark RegistrySiteServices::MonotonicNow() {
  return base::TimeMark::Now();
}

GuardReceiverBase& RegistrySiteServices::MastheadGuard() {
  // Built on the first call and shared by later ones, so the returned reference stays valid after
  // the return.
  static GuardReceiverBase plain;
  return plain;
}

SiteServices& SiteServices::The() {
  return *installed;
}

void SiteServices::Install(SiteServices* services) {
  base::seams::MarkInstalled(base::seams::Seam::SiteServices, services != nullptr);
  installed = services ? services : &defaults;
}

}  // namespace orv::registry
