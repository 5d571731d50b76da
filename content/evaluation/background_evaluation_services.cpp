#include "content/evaluation/background_evaluation_services.h"

#include "trust/registry/site.h"
#include "trust/registry/site_services.h"

namespace orv::evaluation {

using namespace orv::registry;
using namespace orv::base;
using namespace orv::files;

namespace {

// The evaluation without an agent around it, until a program installs its services.
class NothingInstalled final : public BackgroundEvaluationServices {
 public:
  void SiteLog(const Site*, const std::string& line) override { SiteClientLog(line); }
  void Diagnostic(EvaluationEvent, const std::string&) override {}
  unsigned LogDetail() const override { return 0; }
  bool EnableSideLineOptimization() const override { return true; }
  void RelevanceResetFailed(const std::string&) override {}
  std::uint32_t ActionOfInterestIndex() const override { return 0xFFFFFFFF; }
  // Nothing knows the server's date yet.
  bool IsExpired(const UStringRef<UTF8>&, bool) const override { return false; }
  bool OffersVersion3() const override { return false; }
  unsigned long long ComputerId() const override { return 0; }
  void BeginContentTimer(const char*, const MessageLocation&) override {}
  void BeginNumberedContentTimer(const char*, const MessageLocation&, std::uint64_t) override {}
  void EndContentTimer() override {}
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
