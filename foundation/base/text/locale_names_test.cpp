#include "foundation/base/text/locale_names.h"

#include <gtest/gtest.h>

#include <string>

namespace orv::base {

namespace {

std::string Str(const UStringRef<UTF8>& t) {
  return std::string(reinterpret_cast<const char*>(t.begin()), t.SizeInUnits());
}

struct Case {
  const char* code;
  const char* language;  // GetLanguageName
  const char* country;   // GetCountryName
};

const Case kCases[] = {
    {"en", "English", "en"},
    {"EN", "English", "EN"},
    {"en_US", "English", "en_US"},
    {"eng", "English", "eng"},
    {"iw", "Hebrew", "iw"},
    {"he", "he", "he"},
    {"te", "Tegulu", "te"},
    {"us", "us", "United States"},
    {"US", "US", "United States"},
    {"RS", "RS", "RS"},
    {"AX", "AX", "\xc3\x85land Islands"},
    {"gw", "gw", "Guinea-bissau"},
    {"xx", "xx", "xx"},
    {"zu", "Zulu", "zu"},
    {"ZW", "ZW", "Zimbabwe"},
    {"1a", "", ""},
    {"e-", "", ""},
    {"e", "", ""},
    {"\xc3\xa9t", "", ""},
};

TEST(LocaleNames, Table) {
  for (const Case& c : kCases) {
    UStringRef<UTF8> code = EncodingCast<UStringRef<UTF8>>(c.code);
    EXPECT_EQ(Str(GetLanguageName(code)), c.language) << c.code;
    EXPECT_EQ(Str(GetCountryName(code)), c.country) << c.code;
  }
}

TEST(LocaleNames, UnknownAndEmptyCodesAreReturnedThemselves) {
  UStringRef<UTF8> code = U8("RS");
  EXPECT_EQ(GetCountryName(code).begin(), code.begin());
  UStringRef<UTF8> empty;
  EXPECT_EQ(GetLanguageName(empty).begin(), nullptr);
  EXPECT_EQ(GetLanguageName(U8("1a")).SizeInUnits(), 0u);
}

}  // namespace

}  // namespace orv::base
