// Built twice: against the agent's settings build and against the query tools' (with
// ORV_QUERY_TOOL), each of which carries its own table of version facts.

#include "foundation/settings/version_resource.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "testing/foundation/test_support.h"

namespace orv::settings {

using namespace orv::base;
using namespace orv::base_services;

namespace {

std::string Property(const std::string& key) {
  return StringOf(GetResourceProperty(TextRef(key)));
}

#ifdef ORV_QUERY_TOOL
constexpr char kName[] = "Vantel";
#else
constexpr char kName[] = "ORVClient";
#endif

TEST(VersionResource, TheProgramsTable) {
  const std::map<std::string, std::string> expected = {
      {"Version", ORV_EXPECTED_VERSION},
      {"Comments", ""},
      {"CompanyName", "Velkor"},
      {"FileDescription", std::string("Velkor ") + kName + " Application"},
      {"FileVersion", ORV_EXPECTED_VERSION},
      {"InternalName", kName},
      {"LegalCopyright", "Copyright (C) 2001-2026 Velkor. All rights reserved."},
      {"LegalTrademarks", ""},
      {"OriginalFilename", kName},
      {"PrivateBuild", ""},
      {"ProductName", kName},
      {"ProductVersion", ORV_EXPECTED_VERSION},
      {"SpecialBuild", ""},
      {"BuildTarget", ""},
      {"ModuleName", "HostApplication"},
  };
  std::map<std::string, std::string> table;
  for (const auto& [key, value] : VersionStringResource::versionMap)
    table[StringOf(key)] = StringOf(value);
  EXPECT_EQ(table, expected);
  EXPECT_EQ(Property("ProductVersion"), "10.0.14.63");
  EXPECT_EQ(Property("Comments"), "");  // present, not absent
}

TEST(VersionResource, KeysAreExact) {
  EXPECT_THROW(GetResourceProperty(U8("productname")), ResourceError);
  EXPECT_THROW(GetResourceProperty(U8("Version ")), ResourceError);
}

}  // namespace

}  // namespace orv::settings
