/*
 * Checks lookups against the program's real version table: the listed names are found, near misses
 * raise ResourceError, repeated lookups share storage, and iteration follows byte order.
 */
#include "foundation/base_services/resource_properties.h"

#include <gtest/gtest.h>

#include <string>

namespace orv::base_services {

using namespace orv::base;

namespace {

// Copies by length, so the view needs no terminating NUL.
std::string S(const UStringRef<UTF8>& t) {
  return std::string(reinterpret_cast<const char*>(t.begin()), t.SizeInUnits());
}

TEST(ResourceProperties, FindsEveryVersionProperty) {
  for (const char* name : {"FileVersion", "ProductVersion", "ProductName", "FileDescription",
                           "InternalName", "OriginalFilename", "Comments"}) {
    // The range ends before the literal's NUL; a key that included it would be a different name
    // and would not be found.
    const UStringRef<UTF8> key(reinterpret_cast<const uint8_t*>(name),
                               reinterpret_cast<const uint8_t*>(name) + std::string(name).size());
    EXPECT_NO_THROW(GetResourceProperty(key)) << name;
  }
  EXPECT_EQ(S(GetResourceProperty(U8("FileVersion"))), ORV_EXPECTED_VERSION);
  EXPECT_EQ(S(GetResourceProperty(U8("ProductVersion"))), ORV_EXPECTED_VERSION);
  EXPECT_EQ(S(GetResourceProperty(U8("ProductName"))), "ORVClient");
}

TEST(ResourceProperties, TheViewPointsIntoTheTable) {
  UStringRef<UTF8> a = GetResourceProperty(U8("ProductName"));
  UStringRef<UTF8> b = GetResourceProperty(U8("ProductName"));
  // Equal addresses, not just equal text, show that no copy is made for each call.
  EXPECT_EQ(a.begin(), b.begin());
}

TEST(ResourceProperties, UnknownNamesRaiseResourceError) {
  EXPECT_THROW(GetResourceProperty(U8("fileversion")), ResourceError);  // case matters
  EXPECT_THROW(GetResourceProperty(U8("FileVersion ")), ResourceError);
  // A proper prefix of a stored name is not a match.
  EXPECT_THROW(GetResourceProperty(U8("File")), ResourceError);
  EXPECT_THROW(GetResourceProperty(U8("")), ResourceError);
  EXPECT_STREQ(ResourceError().what(), "ResourceError");
}

TEST(ResourceProperties, TableIsOrderedBytewise) {
  std::string previous;
  for (const auto& [name, value] : VersionStringResource::versionMap) {
    std::string n = S(name);
    // Strictly less also rules out duplicates, and because previous starts empty, an empty first
    // name would fail. std::string compares chars as unsigned bytes, which matches
    // ResourceNameOrder.
    EXPECT_LT(previous, n);
    previous = n;
  }
}

}  // namespace

}  // namespace orv::base_services
