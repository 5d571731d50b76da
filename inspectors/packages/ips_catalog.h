#pragma once
// The package catalog of an IPS image or repository: the "catalog.base.C" parts of its
// catalog folders (ips_image.h) read into memory.
//
//   ips_versioned_package     one version of one package: its signature and version texts,
//                             its states (image catalogs only) with the flags they set, its
//                             identifier "pkg://publisher/name@version", how many versions
//                             its name has and its 1-based place among them (1 the lowest)
//   ips_catalog_base          one publisher: its versions by package name, each name's
//                             versions sorted, and all its versions in name then version order
//   ips_state_catalog_base    every publisher by name, all versions in publisher, name and
//                             version order, and an index by identifier text (of equal
//                             identifiers the one placed last)
//   ReadCatalogs<T>           fills a catalog from one catalog part file of every folder of a
//                             kind; false when a part is JSON null or of the wrong shape
//
// The part is one JSON object: member "_SIGNATURE" (an object with a string "sha-1"), every
// other member a publisher, an object of package names (and "_SIGNATURE"), each an array of
// versions: objects with the strings "signature-sha-1" and "version" and, in an image's
// state catalog, "metadata" holding "states", an array of integers. Other members are
// ignored. Texts are kept as the part's bytes (the agent runs in a UTF-8 locale). A publisher
// in the parts of two folders keeps the one read last.
//
// Failures: NoSuchObject for a part that is missing, unreadable, not JSON, JSON null or of
// the wrong shape, and for a version part that is no decimal number; the evaluation's
// interruption passes out of the reading, the filling and the sorting.
//
// Lifetimes and threads: a catalog is built whole by its constructor and then only read;
// packages are shared (std::shared_ptr) by the lists, the index and the values that hold
// them. A package's back pointer names its catalog: who keeps a package past the catalog's
// owner keeps the catalog too. One thread at a time.
//
// Example:
//   ips_state_catalog_base catalog(root, folders, CatalogSubdirectoryType::KnownState);
//   for (const auto& p : catalog.Packages())
//     if (p->Meta().installed) ... p->Fmri().FmriString() ...

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/base/errors/no_such_object.h"
#include "foundation/files/file_errors.h"
#include "foundation/files/json_parser.h"
#include "foundation/files/json_value.h"
#include "inspectors/packages/ips_defs.h"
#include "inspectors/packages/ips_fmri.h"
#include "inspectors/packages/ips_image.h"
#include "relevance/engine/inspector_interruption.h"

namespace orv::packages {

class ips_state_catalog_base;
class ips_dependency_catalog;
class ips_summary_catalog;
class ips_version_dependency_info;
class ips_version_summary_info;

struct ips_catalog_sha1 {
  std::string sha1;
};

class ips_versioned_package {
 public:
  struct MetaData {
    std::vector<std::int64_t> states;
    bool known = false;        // 0
    bool unknown = false;      // 1
    bool installed = false;    // 2
    bool uninstalled = false;  // 3
    bool upgradable = false;   // 4
    bool v0 = false;           // 6
    bool v1 = false;           // 7
    bool obsolete = false;     // 8
    bool renamed = false;      // 9
    bool unsupported = false;  // 10
    bool frozen = false;       // 11
    bool altSource = false;    // 101
    // Each flag is set exactly when its value is among the states.
    void UpdateStates();
  };

  explicit ips_versioned_package(const ips_state_catalog_base* catalog) : catalog_(catalog) {}

  const std::string& Signature() const { return signature_; }
  const std::string& VersionText() const { return version_; }
  const MetaData& Meta() const { return meta_; }
  const ips_fmri<false>& Fmri() const { return fmri_; }
  std::uint32_t VersionCount() const { return count_; }
  std::uint32_t VersionOrdinal() const { return ordinal_; }
  const ips_state_catalog_base* Catalog() const { return catalog_; }

  // The version's dependencies and settings (ips_dependency.h), its summary and settings
  // (ips_summary.h): the first call builds the catalog part's data for every package of the
  // catalog; a version without an entry gets an empty info. NoSuchObject when the part
  // cannot be read (the next call tries again).
  std::shared_ptr<const ips_version_dependency_info> GetDependencyInfo() const;
  std::shared_ptr<const ips_version_summary_info> GetSummaryInfo() const;

  // By identifier (ips_fmri_base::CompareFmris); NoSuchObject for a version part that is
  // no decimal number.
  bool operator<(const ips_versioned_package& other) const;

 private:
  friend class ips_state_catalog_base;
  friend class ips_catalog_base;

  std::string signature_;
  std::string version_;
  MetaData meta_;
  ips_fmri<false> fmri_;
  std::uint32_t count_ = 0;
  std::uint32_t ordinal_ = 0;
  const ips_state_catalog_base* catalog_;
  mutable std::shared_ptr<ips_version_dependency_info> dependencies_;
  mutable std::shared_ptr<ips_version_summary_info> summary_;
};

using IpsPackagePtr = std::shared_ptr<ips_versioned_package>;

bool PointerCompare(const IpsPackagePtr& a, const IpsPackagePtr& b);

class ips_catalog_base {
 public:
  using VersionsByName = std::map<std::string, std::vector<IpsPackagePtr>>;

  const std::string& Publisher() const { return publisher_; }
  const VersionsByName& Versions() const { return versions_; }
  const std::vector<IpsPackagePtr>& Packages() const { return packages_; }

  // Identifiers, states and counts of every version, each name's versions sorted, then
  // the publisher's list, the catalog's list and the index filled in that order.
  void SetPublisherAndFmris(const std::string& publisher, std::vector<IpsPackagePtr>& all,
                            std::map<std::string, IpsPackagePtr>& index);

 private:
  friend class ips_state_catalog_base;

  VersionsByName versions_;
  std::vector<IpsPackagePtr> packages_;
  std::string publisher_;
};

class ips_state_catalog_base {
 public:
  // An empty catalog of the kind, to be filled from trees (Fill, SetFmris).
  explicit ips_state_catalog_base(CatalogSubdirectoryType type) : type_(type) {}
  // Reads "catalog.base.C" of every folder of the kind and builds the catalog.
  ips_state_catalog_base(const std::string& root, const std::vector<ips_catalog_directory>& folders,
                         CatalogSubdirectoryType type);
  ips_state_catalog_base(const ips_state_catalog_base&) = delete;
  ips_state_catalog_base& operator=(const ips_state_catalog_base&) = delete;

  // One part's tree; the JSON errors (JSONTypeMismatch, NoSuchJSONValue) for a wrong shape.
  void Fill(const files::JSONValue& tree);
  // Builds the identifiers, orders and index once every part is read.
  void SetFmris();

  const std::string& Root() const { return root_; }
  CatalogSubdirectoryType Type() const { return type_; }
  const std::map<std::string, ips_catalog_base>& Publishers() const { return publishers_; }
  const std::vector<IpsPackagePtr>& Packages() const { return packages_; }
  // The package of an identifier text; null when there is none.
  IpsPackagePtr Find(const std::string& fmri) const;
  const std::vector<ips_catalog_directory>& Folders() const { return folders_; }

  // Built on the first call and kept; NoSuchObject for every failure of building, after
  // which nothing is kept and the next call reads the part again. The evaluation's
  // interruption passes: an evaluation out of time stops instead of taking the data for
  // absent.
  const ips_dependency_catalog& GetDependencyCatalog() const;
  const ips_summary_catalog& GetSummaryCatalog() const;
  // Gives the info to the package of that identifier text, if there is one.
  void SaveDependencyInfoForPackage(const std::string& fmri,
                                    std::shared_ptr<ips_version_dependency_info> info) const;
  void SaveSummaryInfoForPackage(const std::string& fmri,
                                 std::shared_ptr<ips_version_summary_info> info) const;

 private:
  std::string root_;
  std::vector<ips_catalog_directory> folders_;
  CatalogSubdirectoryType type_;
  std::map<std::string, ips_catalog_base> publishers_;
  std::vector<IpsPackagePtr> packages_;
  std::map<std::string, IpsPackagePtr> index_;
  mutable std::shared_ptr<const ips_dependency_catalog> dependencyCatalog_;
  mutable std::shared_ptr<const ips_summary_catalog> summaryCatalog_;
};

// The raw entries of the parts that list actions per version ("catalog.dependency.C",
// "catalog.summary.C"): publisher, package name, then each version's entry in array order,
// with its "version" text and its "actions" strings in order. "_SIGNATURE" members are
// read for their shape and ignored, as in the base part.
struct ips_package_versions_with_unprocessed_actions {
  std::string version;
  std::vector<std::string> actions;
};
using IpsActionEntries =
    std::map<std::string,
             std::map<std::string, std::vector<ips_package_versions_with_unprocessed_actions>>>;
// One part's tree into entries (a publisher replaces one of the same name); the JSON errors
// for a wrong shape.
void FillActionEntries(const files::JSONValue& tree, IpsActionEntries& entries);
// Calls f(fmri text, entry) for every entry in publisher, name and array order.
template <class F>
void ForEachActionEntry(const IpsActionEntries& entries, F f) {
  for (const auto& [publisher, names] : entries)
    for (const auto& [name, versions] : names)
      for (const ips_package_versions_with_unprocessed_actions& entry : versions) {
        ips_fmri<false> fmri;
        fmri.SetFromPieces(publisher, name, entry.version);
        f(fmri.FmriString(), entry);
      }
}

// Fills catalog from fileName in every folder of the kind, in list order. A part that cannot
// be read or parsed is NoSuchObject (the interruption passes); a JSON null part, or another
// failure while filling, returns false at once, keeping what earlier parts put in.
template <class T>
bool ReadCatalogs(const std::vector<ips_catalog_directory>& folders, const char* fileName,
                  CatalogSubdirectoryType type, T& catalog) {
  for (const ips_catalog_directory& folder : folders) {
    if (folder.type != type)
      continue;
    const std::string path = folder.path + fileName;
    if (path.find('\0') != std::string::npos)
      throw base::NoSuchObject();
    base::SharingPtr<files::JSONValue> tree;
    try {
      tree = MonitoredParseJSONToTree(files::FileLocation(path.c_str()));
    } catch (const files::FileIOError&) {
      throw base::NoSuchObject();
    } catch (const files::InvalidJSON&) {
      throw base::NoSuchObject();
    }
    if (tree->IsNull())
      return false;
    try {
      catalog.Fill(*tree);
    } catch (...) {
      if (relevance_engine::IsInspectorInterruption())
        throw;
      return false;
    }
  }
  return true;
}

}  // namespace orv::packages
