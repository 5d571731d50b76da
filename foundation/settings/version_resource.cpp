#include "foundation/settings/version_resource.h"

#include "foundation/files/storage_path.h"

namespace orv::settings {

using namespace orv::base;
using namespace orv::base_services;
using namespace orv::files;

#ifndef ORV_PRODUCT_VERSION
#define ORV_PRODUCT_VERSION "0.0.0.0"
#endif

namespace {

constexpr char kCopyright[] = "Copyright (C) 2001-2026 Velkor. All rights reserved.";

VersionStringResource::Map create_map(VersionResourceProgram program) {
  const bool agent = program == VersionResourceProgram::kAgent;
  const UStringRef<UTF8> name = agent ? U8("ORVClient") : U8("Vantel");
  const UStringRef<UTF8> description =
      agent ? U8("Velkor ORVClient Application") : U8("Velkor Vantel Application");
  const struct {
    UStringRef<UTF8> key, value;
  } rows[] = {
      {U8("Version"), U8(ORV_PRODUCT_VERSION)},
      {U8("Comments"), UStringRef<UTF8>()},
      {U8("CompanyName"), U8(cRESERVED_COMPANY_NAME)},
      {U8("FileDescription"), description},
      {U8("FileVersion"), U8(ORV_PRODUCT_VERSION)},
      {U8("InternalName"), name},
      {U8("LegalCopyright"), U8(kCopyright)},
      {U8("LegalTrademarks"), UStringRef<UTF8>()},
      {U8("OriginalFilename"), name},
      {U8("PrivateBuild"), UStringRef<UTF8>()},
      {U8("ProductName"), name},
      {U8("ProductVersion"), U8(ORV_PRODUCT_VERSION)},
      {U8("SpecialBuild"), UStringRef<UTF8>()},
      {U8("BuildTarget"), UStringRef<UTF8>()},
      {U8("ModuleName"), U8("HostApplication")},
  };
  VersionStringResource::Map map;
  for (const auto& row : rows)
    map.emplace(CopiedUString<UTF8>(row.key), CopiedUString<UTF8>(row.value));
  return map;
}

}  // namespace

VersionStringResource::Map MakeVersionResourceMap(VersionResourceProgram program) {
  return create_map(program);
}

}  // namespace orv::settings
