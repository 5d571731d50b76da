// The vocabulary of the package versions of an IPS image or repository (ips_package.h):
// the lists of an image's or repository's package versions, all or those of one name,
// filtered by state and place, and each version's states and place among its versions.
// The image is read afresh for every evaluation, so nothing here is fingerprinted.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/base/errors/no_such_object.h"
#include "inspectors/packages/internal/images_adapters.h"
#include "inspectors/packages/ips_catalog.h"
#include "inspectors/packages/ips_image.h"
#include "inspectors/packages/ips_package.h"
#include "relevance/engine/boolean.h"
#include "relevance/engine/integer.h"
#include "relevance/engine/registration_templates.h"
#include "relevance/types/reflection_support.h"

namespace orv::packages {

using namespace orv::relevance_engine;
using namespace orv::types;
using namespace orv::base;

namespace {

using S = inspector_string;
using Pkg = ips_versioned_package_insp;
using Filter = CatalogFilterState;
constexpr FingerprintFunction UnknownDependency = nullptr;

// The position is an index into the catalog's list of every version, which the image keeps
// unchanged for its life; the catalog is asked of the image at every step.
template <CatalogSubdirectoryType C, Filter F, IpsImageType T>
class ips_package_list_iterator {
 public:
  using Image = ips_image_base<T>;

  bool First(InspectorResult<Pkg> result, const Image& image) {
    position_ = 0;
    return Next(result, image);
  }
  bool Next(InspectorResult<Pkg> result, const Image& image) {
    return Walk(result, image, position_, nullptr);
  }
  bool FirstNamed(InspectorResult<Pkg> result, const S& name, const Image& image) {
    namedPosition_ = 0;
    return NextNamed(result, name, image);
  }
  // A version of the name, or of the category and name, byte for byte.
  bool NextNamed(InspectorResult<Pkg> result, const S& name, const Image& image) {
    const ConstData wanted = name.Bytes();
    return Walk(result, image, namedPosition_, &wanted);
  }

 private:
  static bool Walk(InspectorResult<Pkg> result, const Image& image, std::size_t& position,
                   const ConstData* name) {
    const ips_state_catalog_base& catalog = image.GetStateCatalogBase(C);
    const std::vector<IpsPackagePtr>& packages = catalog.Packages();
    while (position < packages.size()) {
      const ips_versioned_package& p = *packages[position++];
      if (name != nullptr && !(p.Fmri().PackageName() == *name) &&
          !(p.Fmri().PackageCategoryAndName() == *name))
        continue;
      if (!IpsPackageAccepted<F>(p))
        continue;
      if (result.Wanted())
        result.Set(image.StateCatalog(C), p);
      return true;
    }
    return false;
  }

  std::size_t position_ = 0;
  std::size_t namedPosition_ = 0;
};

template <IpsImageType T, Filter F>
using ListOf =
    ips_package_list_iterator<T == IpsImageType::Image ? CatalogSubdirectoryType::KnownState
                                                       : CatalogSubdirectoryType::PublisherCatalog,
                              F, T>;

S CategoryAndNameAsString(const Pkg& p) {
  const ConstData text = p.PackageCategoryAndName();
  return IpsUtf8Text(MakeString(text));
}

template <bool (Pkg::*G)() const>
boolean StateOf(const Pkg& p) {
  return boolean((p.*G)());
}

template <std::uint32_t (Pkg::*G)() const>
integer CountOf(const Pkg& p) {
  return integer(static_cast<long long>((p.*G)()));
}

Type<Pkg, FingerprintingChoice::None> duVersionedPackage;
Cast<Pkg, S> duVerPkgToFmri("string", &CategoryAndNameAsString, UnknownDependency);

// One plain and one named list per filter of an image or a repository.
#define ORV_IPS_LIST(plain, named, T, F, singular, plural)                             \
  IteratedPropertyOf<ListOf<T, F>, ips_image_base<T>, Pkg> plain(                      \
      singular, plural, &ListOf<T, F>::First, &ListOf<T, F>::Next, UnknownDependency); \
  IteratedPropertyByIndexOf<ListOf<T, F>, ips_image_base<T>, Pkg, S> named(            \
      singular, plural, &ListOf<T, F>::FirstNamed, &ListOf<T, F>::NextNamed, UnknownDependency)

constexpr IpsImageType kImage = IpsImageType::Image;
constexpr IpsImageType kRepo = IpsImageType::Repository;

ORV_IPS_LIST(duImagKnownPkgList, duImagKnownPkgListNamed, kImage, Filter::All, "package",
             "packages");
ORV_IPS_LIST(duImagInstalledPkgList, duImagInstalledPkgListNamed, kImage, Filter::Installed,
             "installed package", "installed packages");
ORV_IPS_LIST(duImagEarliestList, duImagEarliestListNamed, kImage, Filter::Earliest,
             "earliest package", "earliest packages");
ORV_IPS_LIST(duImagLatestPkgList, duImagLatestPkgListNamed, kImage, Filter::Latest,
             "latest package", "latest packages");
ORV_IPS_LIST(duImagEarliestInsList, duImagEarliestInsListNamed, kImage, Filter::EarliestInstalled,
             "earliest installed package", "earliest installed packages");
ORV_IPS_LIST(duImagLatestInsPkgList, duImagLatestInsPkgListNamed, kImage, Filter::LatestInstalled,
             "latest installed package", "latest installed packages");
ORV_IPS_LIST(duRepoPkgList, duRepoPkgListNamed, kRepo, Filter::All, "package", "packages");
ORV_IPS_LIST(duRepoEarliestPkgList, duRepoEarliestPkgListNamed, kRepo, Filter::Earliest,
             "earliest package", "earliest packages");
ORV_IPS_LIST(duRepoLatestPkgList, duRepoLatestPkgListNamed, kRepo, Filter::Latest, "latest package",
             "latest packages");

#undef ORV_IPS_LIST

#define ORV_IPS_STATE(object, singular, plural, getter) \
  Property<Pkg, boolean> object(singular, plural, &StateOf<&Pkg::getter>, UnknownDependency)

ORV_IPS_STATE(duPackageKnown, "known", "knowns", Known);
ORV_IPS_STATE(duPackageUnknown, "unknown", "unknowns", Unknown);
ORV_IPS_STATE(duPackageInstalled, "installed", "installeds", Installed);
ORV_IPS_STATE(duPackageUninstalled, "uninstalled", "uninstalleds", Uninstalled);
ORV_IPS_STATE(duPackageUpgradable, "upgradable", "upgradables", Upgradable);
ORV_IPS_STATE(duPackageV0, "v0", "v0s", V0);
ORV_IPS_STATE(duPackageV1, "v1", "v1s", V1);
ORV_IPS_STATE(duPackageObsolete, "obsolete", "obsoletes", Obsolete);
ORV_IPS_STATE(duPackageRenamed, "renamed", "renameds", Renamed);
ORV_IPS_STATE(duPackageUnsupported, "unsupported", "unsupporteds", Unsupported);
ORV_IPS_STATE(duPackageFrozen, "frozen", "frozens", Frozen);
ORV_IPS_STATE(duPackageAltSource, "alt source", "alt sources", AltSource);

#undef ORV_IPS_STATE

Property<Pkg, integer> duPackageVersionOrdinal("version ordinal", "version ordinals",
                                               &CountOf<&Pkg::VersionOrdinal>, UnknownDependency);
Property<Pkg, integer> duPackageVersionCount("version count", "version counts",
                                             &CountOf<&Pkg::VersionCount>, UnknownDependency);

}  // namespace

}  // namespace orv::packages
