#include "net/fileserver/cgi_utility.h"

#include <gtest/gtest.h>

namespace {

using namespace CGIUtility;

TEST(CGIUtility, URLDecodeReplacesPlusFirstAndKeepsMalformedEscapes) {
  const std::pair<std::string, std::string> cases[] = {
      {"a+b%2Bc", "a b+c"},   {"%41%62%7e", "Ab~"},  {"100%", "100%"},
      {"%zz%4", "%zz%4"},     {"%%41", "%A"},        {"%E2%82%AC", "\xE2\x82\xAC"},
      {"%FF", "\xFF"},        {"", ""},              {"%00x", std::string("\0x", 2)},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(URLDecode(in), want) << in;
}

TEST(CGIUtility, QueriesSplitIntoDecodedPairs) {
  using P = std::vector<NameValue>;
  const std::pair<std::string, P> cases[] = {
      {"a=1&b=2;c=3", {{"a", "1"}, {"b", "2"}, {"c", "3"}}},
      {"a&b=2", {{"b", "2"}}},
      {"b=2&a", {{"b", "2"}, {"a", ""}}},
      {"=1", {{"", "1"}}},
      {"=&x=1", {{"", ""}, {"x", "1"}}},
      {"=", {}},
      {"a=1=2", {{"a", "1=2"}}},
      {"a=1&a=2", {{"a", "1"}, {"a", "2"}}},
      {"a=1&", {{"a", "1"}}},
      {"&&;;", {}},
      {"na+me=v%26w", {{"na me", "v&w"}}},
      {"", {}},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(GetNameValuePairs(in), want) << in;
}

TEST(CGIUtility, SensitiveValuesAreMaskedBeforeLogging) {
  const std::pair<std::string, std::string> cases[] = {
      {"/p", "/p"},
      {"/p?user=bob&Password=x#top", "/p?user=bob&Password=XXXXX#top"},
      {"/p?NewPassword=1&password=2", "/p?NewPassword=XXXXX&password=2"},
      {"/p?Pass%77ord=x", "/p?Password=XXXXX"},
      {"/p?Password=", "/p?Password=XXXXX"},
      {"/p?domainpass=x&DomainPass=y", "/p?domainpass=XXXXX&DomainPass=y"},
      {"/p?flag&x=1", "/p?x=1"},
      {"/p?x=1&flag", "/p?x=1&flag="},
      {"/p?a+b=c%20d", "/p?a+b=c+d"},
      {"/p?", "/p"},
      // A decoded value that would split the pair again is escaped.
      {"/p?a=%26b%3Dc%2B", "/p?a=%26b%3dc%2b"},
      {"/p?SavedReportCode=1&emailServerClientSecret=2", "/p?SavedReportCode=XXXXX&emailServerClientSecret=XXXXX"},
      {"/p?x=1#f?Password=y", "/p?x=1#f?Password=y"},
      // A "?" inside the fragment starts no query.
      {"/p#f?Password=y&a", "/p#f?Password=y&a"},
      {"/p?#f?Password=y", "/p#f?Password=y"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(SanitizeURL(in), want) << in;
}

TEST(CGIUtility, StatusTextsAndDates) {
  EXPECT_EQ(StatusText(404), "404 Not Found");
  EXPECT_EQ(StatusText(500), "500 Internal Error");
  EXPECT_EQ(StatusText(418), "418 Internal Error");
  EXPECT_EQ(StatusText(302), "302 Object Moved");
  EXPECT_EQ(MIMEServerDate(784111777, true), "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(MIMEServerDate(784111777, false), "06 Nov 1994 08:49:37 +0000");
}

}  // namespace
