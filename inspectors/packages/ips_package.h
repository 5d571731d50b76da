#pragma once
// The value of the relevance type "ips package": one version of one package as one
// publisher's catalog lists it (ips_versioned_package, ips_catalog.h).
//
//   ips_versioned_package_insp  the package version with its twelve state flags, its place
//                               among its name's versions, its identifier, and its
//                               dependency and summary infos (read on first use)
//   CatalogFilterState          which versions a package list returns: all, installed,
//                               earliest, latest, earliest installed, latest installed
//   IpsPackageAccepted          the filter itself
//
// "Earliest" and "latest" are measured against every version of the name that the
// publisher's catalog lists, installed or not: an installed version is "latest installed"
// only when no higher version is listed.
//
// Ownership: a value shares the catalog that holds its package version (one shared count
// for both), so it stays valid after the image, the list that made it and any rebuild of
// the catalog; copies share the same version. The accessors only read fields set when the
// catalog was built and never fail, except the infos (NoSuchObject when their catalog part
// cannot be read). One thread at a time.
//
// Example:
//   std::shared_ptr<const ips_state_catalog_base> catalog = image.StateCatalog(type);
//   ips_versioned_package_insp p(catalog, *catalog->Packages().front());
//   p.Installed(); p.VersionOrdinal(); p.FmriConstRef().FmriString();

#include <cstdint>
#include <memory>

#include "foundation/base/bytes/data.h"
#include "inspectors/packages/ips_catalog.h"
#include "inspectors/packages/ips_fmri.h"

namespace orv::packages {

class ips_versioned_package_insp {
 public:
  // package must be one of catalog's.
  ips_versioned_package_insp(std::shared_ptr<const ips_state_catalog_base> catalog,
                             const ips_versioned_package& package)
      : package_(std::move(catalog), &package) {}

  static const char* TypeName() { return "ips package"; }

  const ips_versioned_package& Package() const { return *package_; }
  const ips_state_catalog_base& Catalog() const { return *package_->Catalog(); }

  bool Known() const { return package_->Meta().known; }
  bool Unknown() const { return package_->Meta().unknown; }
  bool Installed() const { return package_->Meta().installed; }
  bool Uninstalled() const { return package_->Meta().uninstalled; }
  bool Upgradable() const { return package_->Meta().upgradable; }
  bool V0() const { return package_->Meta().v0; }
  bool V1() const { return package_->Meta().v1; }
  bool Obsolete() const { return package_->Meta().obsolete; }
  bool Renamed() const { return package_->Meta().renamed; }
  bool Unsupported() const { return package_->Meta().unsupported; }
  bool Frozen() const { return package_->Meta().frozen; }
  bool AltSource() const { return package_->Meta().altSource; }

  // 1 for the lowest version of the name, VersionCount() for the highest.
  std::uint32_t VersionOrdinal() const { return package_->VersionOrdinal(); }
  std::uint32_t VersionCount() const { return package_->VersionCount(); }

  const ips_fmri<false>& FmriConstRef() const { return package_->Fmri(); }
  // "library/zlib": no scheme, publisher or version.
  base::ConstData PackageCategoryAndName() const { return FmriConstRef().PackageCategoryAndName(); }

  // The version's dependencies and settings, its summary and settings; NoSuchObject when
  // the catalog part cannot be read (the next call tries again).
  std::shared_ptr<const ips_version_dependency_info> GetDependencyInfo() const {
    return package_->GetDependencyInfo();
  }
  std::shared_ptr<const ips_version_summary_info> GetSummaryInfo() const {
    return package_->GetSummaryInfo();
  }

 private:
  // Points at the package version, counts the catalog.
  std::shared_ptr<const ips_versioned_package> package_;
};

enum class CatalogFilterState : std::uint32_t {
  All = 0,
  Installed = 1,
  Earliest = 2,
  Latest = 3,
  EarliestInstalled = 4,
  LatestInstalled = 5
};

template <CatalogFilterState F>
bool IpsPackageAccepted(const ips_versioned_package& p) {
  const bool installed = p.Meta().installed;
  switch (F) {
    case CatalogFilterState::All:
      return true;
    case CatalogFilterState::Installed:
      return installed;
    case CatalogFilterState::Earliest:
      return p.VersionOrdinal() == 1;
    case CatalogFilterState::Latest:
      return p.VersionOrdinal() == p.VersionCount();
    case CatalogFilterState::EarliestInstalled:
      return installed && p.VersionOrdinal() == 1;
    case CatalogFilterState::LatestInstalled:
      return installed && p.VersionOrdinal() == p.VersionCount();
  }
  return false;
}

}  // namespace orv::packages
