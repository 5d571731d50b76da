#include "trust/registry/site_services.h"

#include "trust/mime/relevance_guard.h"
#include "foundation/base/seams/seams.h"

namespace orv::registry {

using namespace orv::mime;
using namespace orv::relevance_engine;

namespace {

SiteServices defaults;
SiteServices* installed = &defaults;

}  // namespace

SiteServices::~SiteServices() = default;

void SiteServices::RestoreAdvice(MessageFile&, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                                 const InspectionFingerprint&, uint64_t, bool, bool) {}
void SiteServices::ReadAdviceFile(MessageFile&, bool) {}
void SiteServices::SiteStatus(const Site&, const SiteStatistics&) {}

GuardReceiverBase& SiteServices::MastheadGuard() {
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
