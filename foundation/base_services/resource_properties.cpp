#include "foundation/base_services/resource_properties.h"

#include <algorithm>

namespace orv::base_services {

using namespace orv::base;

// The table itself is the program's: the settings store's build defines
// VersionStringResource::versionMap (foundation/settings/version_resource.h).

bool ResourceNameOrder::operator()(const CopiedUString<UTF8>& a,
                                   const CopiedUString<UTF8>& b) const {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
}

UStringRef<UTF8> GetResourceProperty(const UStringRef<UTF8>& name) {
  const CopiedUString<UTF8> key(name);
  auto found = VersionStringResource::versionMap.find(key);
  if (found == VersionStringResource::versionMap.end())
    throw ResourceError();
  return found->second.Ref();
}

}  // namespace orv::base_services
