// Any bytes as an IPS catalog part (inspectors/packages/ips_catalog.h), parsed as JSON and
// read as an image's state catalog and as a publisher's catalog. Checks:
// - each name's versions are sorted, numbered 1..n, each counting n;
// - the catalog's list is every publisher's list in publisher order, and the index finds a
//   package of the same identifier for each;
// - a flag is set exactly when its state value is listed.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "inspectors/packages/ips_catalog.h"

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
  return 0;
}
