// Any bytes as an IPS catalog part (inspectors/packages/ips_catalog.h), parsed as JSON and
// read as an image's state catalog, as a publisher's catalog, and as a dependency and a
// summary part whose actions are applied. Checks:
// - each name's versions are sorted, numbered 1..n, each counting n;
// - the catalog's list is every publisher's list in publisher order, and the index finds a
//   package of the same identifier for each;
// - a flag is set exactly when its state value is listed;
// - every dependency has a non-empty target and type; no setting has a
//   section; a summary is the value of some "pkg.summary" setting.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "inspectors/packages/ips_catalog.h"
#include "inspectors/packages/ips_dependency.h"
#include "inspectors/packages/ips_summary.h"

using namespace orv::packages;
using namespace orv::base;
using namespace orv::files;

namespace {

void CheckCatalog(ips_state_catalog_base& catalog, const JSONValue& tree) {
  try {
    catalog.Fill(tree);
    catalog.SetFmris();
  } catch (const DebuggableException&) {
    return;  // a wrong shape or a version that cannot be ordered
  }
  std::size_t total = 0;
  for (const auto& [name, publisher] : catalog.Publishers()) {
    for (const auto& [package, versions] : publisher.Versions()) {
      for (std::size_t i = 0; i < versions.size(); ++i) {
        const IpsPackagePtr& p = versions[i];
        fuzz::Check(p->VersionOrdinal() == i + 1, "ordinal", p->Fmri().FmriString());
        fuzz::Check(p->VersionCount() == versions.size(), "count", p->Fmri().FmriString());
        if (i > 0)
          fuzz::Check(!(*p < *versions[i - 1]), "sorted", p->Fmri().FmriString());
        IpsPackagePtr found = catalog.Find(p->Fmri().FmriString());
        fuzz::Check(found != nullptr && found->Fmri().FmriString() == p->Fmri().FmriString(),
                    "index", p->Fmri().FmriString());
        const auto& states = p->Meta().states;
        bool installed = std::find(states.begin(), states.end(), 2) != states.end();
        fuzz::Check(installed == p->Meta().installed, "installed flag");
        fuzz::Check(p->Catalog() == &catalog, "back pointer");
        fuzz::Check(catalog.Packages().at(total) == p, "catalog order");
        ++total;
      }
    }
  }
  fuzz::Check(total == catalog.Packages().size(), "every package listed");
}

void CheckActions(const JSONValue& tree) {
  IpsActionEntries entries;
  try {
    FillActionEntries(tree, entries);
  } catch (const DebuggableException&) {
    return;
  }
  ForEachActionEntry(entries, [](const std::string&, const auto& entry) {
    ips_version_dependency_info dependencies;
    ips_dependency_catalog::Apply(entry.actions, dependencies);
    for (const auto& d : dependencies.Dependencies()) {
      fuzz::Check(!d.DependenceString().empty() && !d.DependenceType().empty(), "dependency");
      (void)d.FmriConstRef();
    }
    ips_version_summary_info summary;
    ips_summary_catalog::Apply(entry.actions, summary);
    bool found = summary.Summary().empty();
    for (const auto& s : summary.Settings()) {
      fuzz::Check(s.Section().empty(), "setting", s.FullSetting());
      found = found || (s.SettingName() == "pkg.summary" && s.SettingValue() == summary.Summary());
    }
    fuzz::Check(found, "summary from a setting", summary.Summary());
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  SharingPtr<JSONValue> tree;
  try {
    tree = ParseJSONToTree(UStringRef<UTF8>(data, data + size));
  } catch (const DebuggableException&) {
    return 0;
  }
  ips_state_catalog_base image(CatalogSubdirectoryType::KnownState);
  CheckCatalog(image, *tree);
  ips_state_catalog_base repo(CatalogSubdirectoryType::PublisherCatalog);
  CheckCatalog(repo, *tree);
  CheckActions(*tree);
  return 0;
}
