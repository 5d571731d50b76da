// The vocabulary of an IPS package version's descriptive data: its summary and description
// and the settings of its summary entry (ips_summary.h), and the settings of its dependency
// entry as its variants (ips_dependency.h). A setting value is a copy of the record's.
// Nothing here is fingerprinted: the image is read afresh for every evaluation.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/base/errors/no_such_object.h"
#include "inspectors/packages/internal/images_adapters.h"
#include "inspectors/packages/ips_defs.h"
#include "inspectors/packages/ips_dependency.h"
#include "inspectors/packages/ips_package.h"
#include "inspectors/packages/ips_summary.h"
#include "relevance/engine/registration_templates.h"
#include "relevance/types/reflection_support.h"

namespace orv::packages {

using namespace orv::relevance_engine;
using namespace orv::types;
using namespace orv::base;

namespace {

using S = inspector_string;
using Pkg = ips_versioned_package_insp;
using Pieces = ips_setting_pieces;
constexpr FingerprintFunction UnknownDependency = nullptr;

// The records live as long as the package version, which the value shares: the lists
// may be handed out by reference. NoSuchObject when the catalog part cannot be read.
const std::vector<Pieces>& SummarySettings(const Pkg& p) {
  return p.GetSummaryInfo()->Settings();
}
const std::vector<Pieces>& DependencyVariants(const Pkg& p) {
  return p.GetDependencyInfo()->Settings();
}

// Every setting of one list in recorded order; holds a position only.
template <const std::vector<Pieces>& (*G)(const Pkg&)>
class ips_package_settings_iterator {
 public:
  Pieces First(const Pkg& p) {
    position_ = 0;
    return Next(p);
  }
  Pieces Next(const Pkg& p) {
    const std::vector<Pieces>& settings = G(p);
    if (position_ >= settings.size())
      throw NoSuchObject();
    return settings[position_++];
  }

 private:
  std::uint32_t position_ = 0;
};

// No value when the summary part cannot be read; the interruption passes.
template <const std::string& (ips_version_summary_info::*G)() const>
bool SummaryText(InspectorResult<S> result, const Pkg& p) {
  std::shared_ptr<const ips_version_summary_info> info;
  try {
    info = p.GetSummaryInfo();
  } catch (const NoSuchObject&) {
    return false;
  }
  if (result.Wanted())
    result.Set(IpsUtf8Text(((*info).*G)()));
  return true;
}

using Settings = ips_package_settings_iterator<&SummarySettings>;
using Variants = ips_package_settings_iterator<&DependencyVariants>;

IteratedPropertyOf<Variants, Pkg, Pieces> duPkgDependencyVariants("variant", "variants",
                                                                  &Variants::First, &Variants::Next,
                                                                  UnknownDependency);
IteratedPropertyOf<Settings, Pkg, Pieces> duPkgSummarySettings("setting", "settings",
                                                               &Settings::First, &Settings::Next,
                                                               UnknownDependency);
Property<Pkg, S> duPkgSummary("summary", "summaries",
                              &SummaryText<&ips_version_summary_info::Summary>, UnknownDependency);
Property<Pkg, S> duPkgDescription("description", "descriptions",
                                  &SummaryText<&ips_version_summary_info::Description>,
                                  UnknownDependency);

}  // namespace

}  // namespace orv::packages
