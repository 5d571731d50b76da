#include "base/system/resource_properties.h"

#include <algorithm>

#ifndef ORV_PRODUCT_VERSION
#define ORV_PRODUCT_VERSION "0.0.0.0"
#endif

namespace {

VersionStringResource::Map MakeVersionMap() {
  const struct {
    UStringRef<UTF8> name, value;
  } rows[] = {
      {U8("Comments"), U8("Endpoint-management agent")},
      {U8("FileDescription"), U8("ORVClient agent")},
      {U8("FileVersion"), U8(ORV_PRODUCT_VERSION)},
      {U8("InternalName"), U8("ORVClient")},
      {U8("OriginalFilename"), U8("ORVClient")},
      {U8("ProductName"), U8("ORVClient")},
      {U8("ProductVersion"), U8(ORV_PRODUCT_VERSION)},
  };
  VersionStringResource::Map map;
  for (const auto& row : rows)
    map.emplace(CopiedUString<UTF8>(row.name), CopiedUString<UTF8>(row.value));
  return map;
}

}  // namespace

bool ResourceNameOrder::operator()(const CopiedUString<UTF8>& a,
                                   const CopiedUString<UTF8>& b) const {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
}

const VersionStringResource::Map VersionStringResource::versionMap = MakeVersionMap();

UStringRef<UTF8> GetResourceProperty(const UStringRef<UTF8>& name) {
  const CopiedUString<UTF8> key(name);
  auto found = VersionStringResource::versionMap.find(key);
  if (found == VersionStringResource::versionMap.end())
    throw ResourceError();
  return found->second.Ref();
}
