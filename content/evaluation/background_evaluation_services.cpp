#include "content/evaluation/background_evaluation_services.h"

#include "trust/registry/site.h"
#include "trust/registry/site_services.h"

namespace orv::evaluation {

using namespace orv::registry;
using namespace orv::base;
using namespace orv::files;

namespace {

// Before a program installs its services: the server's date is not known yet.
class NothingInstalled final : public BackgroundEvaluationServices {
 public:
  bool IsExpired(const UStringRef<UTF8>&, bool) const override { return false; }
};

NothingInstalled defaults;
BackgroundEvaluationServices* installed = nullptr;
}  // namespace

BackgroundEvaluationServices::~BackgroundEvaluationServices() = default;

void BackgroundEvaluationServices::SiteLog(const Site* /*site*/, const std::string& line) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(line.data());
  SiteServices::The().ClientLog(UStringRef<UTF8>(p, p + line.size()));
}

BackgroundEvaluationServices& BackgroundEvaluationServices::The() {
  return installed != nullptr ? *installed : defaults;
}

void BackgroundEvaluationServices::Install(BackgroundEvaluationServices* services) {
  installed = services;
}

std::string LogText(const UStringRef<UTF8>& text) {
  return std::string(reinterpret_cast<const char*>(text.begin()),
                     reinterpret_cast<const char*>(text.end()));
}

bool IsMasterActionSite(const Site& site) {
  const SiteType& t = site.GetSiteType();
  return t.isActionSite && !t.isOperatorSite && !t.isCustomSite && !t.isMailboxSite;
}

}  // namespace orv::evaluation
