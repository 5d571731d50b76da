/*
 * Turns parsed catalog parts into package objects in two passes and attaches dependency and
 * summary data to them on request. Fill gathers the versions of each publisher; SetFmris then
 * gives them identifiers, sorts them and fills the lists and the index, so Packages, the ordinals
 * and Find are of use only after it has run. The Save methods reach a package through that index
 * and store its info in the object the lists share, where GetDependencyInfo and GetSummaryInfo
 * pick it up.
 */
#include "inspectors/packages/ips_catalog.h"

#include <algorithm>
#include <cstring>

#include "foundation/files/json_serialize.h"
#include "inspectors/packages/ips_dependency.h"
#include "inspectors/packages/ips_summary.h"
#include "relevance/engine/evaluation_interface.h"

namespace orv::packages {

using namespace orv::relevance_engine;
using namespace orv::base;
using namespace orv::files;

namespace {

std::string Text(const UStringRef<UTF8>& text) {
  return std::string(reinterpret_cast<const char*>(text.begin()),
                     static_cast<std::size_t>(text.SizeInUnits()));
}

// Throws instead of returning null, so lookups can be chained without tests; ReadCatalogs turns
// the throw into false, and the reading constructor turns that into NoSuchObject. The reference
// points into the tree and lives no longer than it.
const JSONValue& Member(const JSONObject& object, const char* key) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(key);
  auto found = object.members.find(UStringRef<UTF8>(bytes, bytes + std::strlen(key)));
  if (found == object.members.end())
    throw NoSuchJSONValue();
  return *found->second;
}

std::string StringMember(const JSONObject& object, const char* key) {
  return Text(Get<JSONString>(Member(object, key)).text.Ref());
}

// The name is reserved at both levels, among publishers and among package names, so neither can
// enter a catalog under it.
bool IsSignature(const JSONMember& member) {
  return Text(member.first.Ref()) == "_SIGNATURE";
}

// Read for its shape only: nothing uses the signature.
ips_catalog_sha1 ReadSignature(const JSONValue& value) {
  return ips_catalog_sha1{StringMember(Get<JSONObject>(value), "sha-1")};
}

}  // namespace

// Assigns every flag, so a second run after the states change also clears flags. Values without a
// flag, such as 5, are passed over, and repeats do no harm: {101, 2, 2} gives installed and
// altSource.
void ips_versioned_package::MetaData::UpdateStates() {
  auto has = [&](std::int64_t v) {
    return std::find(states.begin(), states.end(), v) != states.end();
  };
  known = has(0);
  unknown = has(1);
  installed = has(2);
  uninstalled = has(3);
  upgradable = has(4);
  v0 = has(6);
  v1 = has(7);
  obsolete = has(8);
  renamed = has(9);
  unsupported = has(10);
  frozen = has(11);
  altSource = has(101);
}

bool ips_versioned_package::operator<(const ips_versioned_package& other) const {
  return ips_fmri_base::CompareFmris(fmri_, other.fmri_) < 0;
}

bool PointerCompare(const IpsPackagePtr& a, const IpsPackagePtr& b) {
  return *a < *b;
}

void ips_catalog_base::SetPublisherAndFmris(const std::string& publisher,
                                            std::vector<IpsPackagePtr>& all,
                                            std::map<std::string, IpsPackagePtr>& index) {
  publisher_ = publisher;
  packages_.clear();
  for (auto& [name, versions] : versions_) {
    for (const IpsPackagePtr& p : versions) {
      // The identifier has to be set before the sort below, because operator< compares nothing
      // else.
      p->fmri_.SetFromPieces(publisher, name, p->version_);
      p->meta_.UpdateStates();
      p->count_ = static_cast<std::uint32_t>(versions.size());
    }
    // Stable, so that versions of equal identifiers keep the part's order and the index
    // deterministically keeps the last of them.
    std::stable_sort(versions.begin(), versions.end(), &PointerCompare);
    // Places are given only after the sort: 1.10, 1.9 and 1.9.1 in the part become 1.9 with place
    // 1, 1.9.1 with 2 and 1.10 with 3, each with a count of 3.
    std::uint32_t ordinal = 0;
    for (const IpsPackagePtr& p : versions) {
      p->ordinal_ = ++ordinal;
      packages_.push_back(p);
      all.push_back(p);
      index[p->fmri_.FmriString()] = p;
    }
    Check_For_Inspector_Interruption();
  }
}

ips_state_catalog_base::ips_state_catalog_base(const std::string& root,
                                               const std::vector<ips_catalog_directory>& folders,
                                               CatalogSubdirectoryType type)
    : root_(root), folders_(folders), type_(type) {
  // Fill reads type_ and stores this in each package, so the members are initialised before any
  // part is read. SetFmris waits for the last folder, because a later one may replace a publisher.
  if (!ReadCatalogs(folders, "catalog.base.C", type, *this))
    throw NoSuchObject();
  SetFmris();
}

void ips_state_catalog_base::Fill(const JSONValue& tree) {
  const JSONObject& top = Get<JSONObject>(tree);
  for (const JSONMember& publisher : top.members) {
    if (IsSignature(publisher)) {
      ReadSignature(*publisher.second);
      continue;
    }
    // Built aside and moved in when complete, so a wrong shape further on leaves no half-read
    // publisher behind.
    ips_catalog_base catalog;
    for (const JSONMember& package : Get<JSONObject>(*publisher.second).members) {
      if (IsSignature(package)) {
        ReadSignature(*package.second);
        continue;
      }
      // The name is entered even when its array is empty; it then stays in Versions() and adds
      // nothing to the lists.
      std::vector<IpsPackagePtr>& versions = catalog.versions_[Text(package.first.Ref())];
      for (const SharingPtr<JSONValue>& element : Get<JSONArray>(*package.second).values) {
        const JSONObject& entry = Get<JSONObject>(*element);
        auto p = std::make_shared<ips_versioned_package>(this);
        p->signature_ = StringMember(entry, "signature-sha-1");
        p->version_ = StringMember(entry, "version");
        // Metadata is required for this kind alone; for any other it is not looked at, and the
        // flags stay false.
        if (type_ == CatalogSubdirectoryType::KnownState) {
          const JSONObject& meta = Get<JSONObject>(Member(entry, "metadata"));
          for (const SharingPtr<JSONValue>& state : Get<JSONArray>(Member(meta, "states")).values)
            p->meta_.states.push_back(Get<JSONInteger>(*state).value);
        }
        versions.push_back(std::move(p));
        Check_For_Inspector_Interruption();
      }
    }
    publishers_.insert_or_assign(Text(publisher.first.Ref()), std::move(catalog));
  }
}

void ips_state_catalog_base::SetFmris() {
  packages_.clear();
  index_.clear();
  for (auto& [name, catalog] : publishers_)
    catalog.SetPublisherAndFmris(name, packages_, index_);
}

IpsPackagePtr ips_state_catalog_base::Find(const std::string& fmri) const {
  auto found = index_.find(fmri);
  return found == index_.end() ? nullptr : found->second;
}

void FillActionEntries(const JSONValue& tree, IpsActionEntries& entries) {
  for (const JSONMember& publisher : Get<JSONObject>(tree).members) {
    if (IsSignature(publisher)) {
      ReadSignature(*publisher.second);
      continue;
    }
    IpsActionEntries::mapped_type names;
    for (const JSONMember& package : Get<JSONObject>(*publisher.second).members) {
      if (IsSignature(package)) {
        ReadSignature(*package.second);
        continue;
      }
      auto& versions = names[Text(package.first.Ref())];
      for (const SharingPtr<JSONValue>& element : Get<JSONArray>(*package.second).values) {
        const JSONObject& object = Get<JSONObject>(*element);
        ips_package_versions_with_unprocessed_actions entry;
        entry.version = StringMember(object, "version");
        for (const SharingPtr<JSONValue>& action : Get<JSONArray>(Member(object, "actions")).values)
          entry.actions.push_back(Text(Get<JSONString>(*action).text.Ref()));
        versions.push_back(std::move(entry));
        Check_For_Inspector_Interruption();
      }
    }
    entries.insert_or_assign(Text(publisher.first.Ref()), std::move(names));
  }
}

namespace {

// Every failure of building is no value, but an interruption stops the evaluation.
template <class Catalog>
const Catalog& BuildOnce(std::shared_ptr<const Catalog>& held, const ips_state_catalog_base& base) {
  // The pointer is assigned only after the constructor has finished, so a throw leaves it null and
  // the next call builds anew.
  if (held == nullptr) {
    try {
      held = std::make_shared<const Catalog>(base);
    } catch (...) {
      if (IsInspectorInterruption())
        throw;
      throw NoSuchObject();
    }
  }
  return *held;
}

}  // namespace

const ips_dependency_catalog& ips_state_catalog_base::GetDependencyCatalog() const {
  return BuildOnce(dependencyCatalog_, *this);
}

const ips_summary_catalog& ips_state_catalog_base::GetSummaryCatalog() const {
  return BuildOnce(summaryCatalog_, *this);
}

void ips_state_catalog_base::SaveDependencyInfoForPackage(
    const std::string& fmri, std::shared_ptr<ips_version_dependency_info> info) const {
  // An identifier that the base part does not hold is passed over and its info dropped. The method
  // can be const because it changes the shared package, not the catalog's own members.
  if (IpsPackagePtr p = Find(fmri))
    p->dependencies_ = std::move(info);
}

void ips_state_catalog_base::SaveSummaryInfoForPackage(
    const std::string& fmri, std::shared_ptr<ips_version_summary_info> info) const {
  if (IpsPackagePtr p = Find(fmri))
    p->summary_ = std::move(info);
}

std::shared_ptr<const ips_version_dependency_info> ips_versioned_package::GetDependencyInfo()
    const {
  if (dependencies_ == nullptr) {
    // Called for its effect: building the catalog can store an info in this very package, hence
    // the second test. catalog_ is a plain pointer, so the catalog must still exist at this call.
    catalog_->GetDependencyCatalog();
    if (dependencies_ == nullptr)
      dependencies_ = std::make_shared<ips_version_dependency_info>();
  }
  return dependencies_;
}

std::shared_ptr<const ips_version_summary_info> ips_versioned_package::GetSummaryInfo() const {
  if (summary_ == nullptr) {
    // The summary has its own pointer and catalog, so a failure here leaves the dependency data
    // usable.
    catalog_->GetSummaryCatalog();
    if (summary_ == nullptr)
      summary_ = std::make_shared<ips_version_summary_info>();
  }
  return summary_;
}

}  // namespace orv::packages
