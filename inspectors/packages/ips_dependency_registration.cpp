// The vocabulary of an IPS package version's dependencies (ips_dependency.h): every
// dependency or those of one type, the parts of a dependency's target identifier, and the
// renamed and obsolete flags of the same catalog part. A dependency value is a copy, so it
// outlives the package it came from. Nothing here is fingerprinted: the image is read
// afresh for every evaluation.
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "foundation/base/errors/no_such_object.h"
#include "inspectors/packages/internal/images_adapters.h"
#include "inspectors/packages/internal/images_local_text.h"
#include "inspectors/packages/internal/ips_packages_fmri_parts.h"
#include "inspectors/packages/ips_dependency.h"
#include "inspectors/packages/ips_fmri.h"
#include "inspectors/packages/ips_package.h"
#include "relevance/engine/boolean.h"
#include "relevance/engine/registration_templates.h"
#include "relevance/types/reflection_support.h"

namespace orv::packages {

using namespace orv::relevance_engine;
using namespace orv::types;
using namespace orv::base;

namespace {

using S = inspector_string;
using Dep = ips_single_version_dependency;
using Pkg = ips_versioned_package_insp;
constexpr FingerprintFunction UnknownDependency = nullptr;

enum class DependencyTypes : std::uint32_t {
  Any = 0,
  Require = 1,
  Optional = 2,
  Exclude = 3,
  Incorporate = 4,
  Conditional = 5,
  Group = 6,
  Parent = 7
};

// The type text a list takes, compared whole and byte for byte.
constexpr const char* TypeTextOf(DependencyTypes t) {
  switch (t) {
    case DependencyTypes::Require:
      return "require";
    case DependencyTypes::Optional:
      return "optional";
    case DependencyTypes::Exclude:
      return "exclude";
    case DependencyTypes::Incorporate:
      return "incorporate";
    case DependencyTypes::Conditional:
      return "conditional";
    case DependencyTypes::Group:
      return "group";
    case DependencyTypes::Parent:
      return "parent";
    default:
      return nullptr;
  }
}

// Holds a position only: the list is the package version's, fetched again at every step.
template <DependencyTypes T>
class ips_dependency_iterator {
 public:
  // A dependency part that cannot be read ends the list at once (NoSuchObject).
  Dep First(const Pkg& p) {
    position_ = 0;
    return Next(p);
  }
  Dep Next(const Pkg& p) {
    const std::shared_ptr<const ips_version_dependency_info> info = p.GetDependencyInfo();
    const std::vector<Dep>& all = info->Dependencies();
    while (position_ < all.size()) {
      const Dep& d = all[position_++];
      if (ShouldWeReturnThisOne(d))
        return d;
    }
    throw NoSuchObject();
  }
  static bool ShouldWeReturnThisOne(const Dep& d) {
    if constexpr (T == DependencyTypes::Any)
      return true;
    else
      return d.DependenceType() == std::string_view(TypeTextOf(T));
  }

 private:
  std::size_t position_ = 0;
};

S DependencyAsString(const Dep& d) {
  return IpsUtf8Text(d.DependenceString());
}

const ips_fmri_base& TargetOf(const Dep& d) {
  return d.FmriConstRef();
}

// The target's text is the dependency's own; none when it is empty.
inspector_string DependencyFmriText(const std::string& text) {
  if (text.empty())
    throw NoSuchObject();
  return IpsFmriLocalText(text);
}

// No value when the dependency part cannot be read; the interruption passes.
template <bool (ips_version_dependency_info::*G)() const>
bool PackageFlag(InspectorResult<boolean> result, const Pkg& p) {
  std::shared_ptr<const ips_version_dependency_info> info;
  try {
    info = p.GetDependencyInfo();
  } catch (const NoSuchObject&) {
    return false;
  }
  result.Set(((*info).*G)());
  return true;
}

template <DependencyTypes T>
using ListOf = ips_dependency_iterator<T>;
#define ORV_DEPENDENCY_LIST(object, singular, plural, type)           \
  IteratedPropertyOf<ListOf<DependencyTypes::type>, Pkg, Dep> object( \
      singular, plural, &ListOf<DependencyTypes::type>::First,        \
      &ListOf<DependencyTypes::type>::Next, UnknownDependency)

Type<Dep, FingerprintingChoice::None> duTypeSingleVersionDependency;
Cast<Dep, S> duIpsSingleVersionDependencyToString("string", &DependencyAsString, UnknownDependency);

ORV_DEPENDENCY_LIST(duAnyDependencyPackage, "dependency", "dependencies", Any);
ORV_DEPENDENCY_LIST(duRequireDependencyPackage, "require dependency", "require dependencies",
                    Require);
ORV_DEPENDENCY_LIST(duOptionalDependencyPackage, "optional dependency", "optional dependencies",
                    Optional);
ORV_DEPENDENCY_LIST(duExcludeDependencyPackage, "exclude dependency", "exclude dependencies",
                    Exclude);
ORV_DEPENDENCY_LIST(duIncorporateDependencyPackage, "incorporate dependency",
                    "incorporate dependencies", Incorporate);
ORV_DEPENDENCY_LIST(duConditionalDependencyPackage, "conditional dependency",
                    "conditional dependencies", Conditional);
ORV_DEPENDENCY_LIST(duGroupDependencyPackage, "group dependency", "group dependencies", Group);
ORV_DEPENDENCY_LIST(duParentDependencyPackage, "parent dependency", "parent dependencies", Parent);

Property<Dep, S> duDependencyType("type", "types", &IpsNonEmptyText<Dep, &Dep::DependenceType>,
                                  UnknownDependency);
// "fmri" and the parts of the target identifier, parsed on first use.
IpsFmriPartProperties<Dep, &TargetOf, &DependencyFmriText> duDependencyTarget;

Property<Pkg, boolean> duPkgRenamed("renamed pkg", "renamed pkgs",
                                    &PackageFlag<&ips_version_dependency_info::Renamed>,
                                    UnknownDependency);
Property<Pkg, boolean> duPkgObsolete("obsolete pkg", "obsolete pkgs",
                                     &PackageFlag<&ips_version_dependency_info::Obsolete>,
                                     UnknownDependency);

#undef ORV_DEPENDENCY_LIST

}  // namespace

}  // namespace orv::packages
