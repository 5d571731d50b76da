#include "content/evaluation/background_evaluation_services.h"

#include "trust/registry/site.h"
#include "trust/registry/site_services.h"
#include "foundation/base/seams/seams.h"

namespace orv::evaluation {

using namespace orv::registry;
using namespace orv::base;
using namespace orv::files;

namespace {

// The evaluation without an agent around it, until a program installs its services: no
// diagnostic log, no settings, no registration and no UI processes to ask or tell.
class NothingInstalled final : public BackgroundEvaluationServices {
 public:
  void SiteLog(const Site*, const std::string& line) override { SiteClientLog(line); }
  void Diagnostic(EvaluationEvent, const std::string&) override {}   // no diagnostic log
  unsigned LogDetail() const override { return 0; }                  // no diagnostic log
  bool EnableSideLineOptimization() const override { return true; }  // the setting's default
  void RelevanceResetFailed(const std::string&) override {}          // no diagnostic log
  std::uint32_t ActionOfInterestIndex() const override { return 0xFFFFFFFF; }
  // Nothing knows the server's date yet.
  bool IsExpired(const UStringRef<UTF8>&, bool) const override { return false; }
  bool OffersVersion3() const override { return false; }        // no UI processes to offer to
  unsigned long long ComputerId() const override { return 0; }  // not registered
  void BeginContentTimer(const char*, const MessageLocation&) override {}  // no timing log
  void BeginNumberedContentTimer(const char*, const MessageLocation&, std::uint64_t) override {
    // No timing log (see BeginContentTimer).
  }
  void EndContentTimer() override {}  // no timing log
};

NothingInstalled defaults;
BackgroundEvaluationServices* installed = nullptr;
}  // namespace

BackgroundEvaluationServices::~BackgroundEvaluationServices() = default;

void SiteClientLog(const std::string& line) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(line.data());
  SiteServices::The().ClientLog(UStringRef<UTF8>(p, p + line.size()));
}

BackgroundEvaluationServices& BackgroundEvaluationServices::The() {
  return installed != nullptr ? *installed : defaults;
}

void BackgroundEvaluationServices::Install(BackgroundEvaluationServices* services) {
  base::seams::MarkInstalled(base::seams::Seam::BackgroundEvaluationServices, services != nullptr);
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
