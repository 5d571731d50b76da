// Base64 and percent coding with UTF-8 as both the local and the content-exchange encoding,
// end to end (testing/relevance/expression_table.h). The "python" rows are the answers of
// Python's base64 (b64encode, b64decode) and urllib.parse (quote with every printable byte
// but "%" safe, with escapes in lower case; unquote); the rows after them are the
// deliberate differences: a decoded text that is not UTF-8, or an operand holding
// non-ASCII characters, comes back as written where Python substitutes or decodes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "foundation/base/time/instant.h"
#include "inspectors/values/local_time_zone_dependency.h"
#include "foundation/charsets/encoding_startup.h"
#include "testing/relevance/expression_table.h"

namespace orv::values {

using namespace orv::relevance_engine;
using namespace orv::base;
using namespace orv::charsets;

namespace {

using namespace expression_table;  // Evaluate, Row

// UTF-8 encodings, and a local zone of one offset for the formats of times (the offset of a
// zone with daylight saving time is that of the day the test runs: calendar_zones_test).
class Utf8Encodings : public ::testing::Environment {
 public:
  void SetUp() override {
    InitializeEncoding("UTF-8", true);
    setenv("TZ", "EST5", 1);
    RefreshTimeZoneInfo();
  }
};
const ::testing::Environment* const utf8Encodings =
    ::testing::AddGlobalTestEnvironment(new Utf8Encodings);

const Row kUtf8CodingRows[] = {
    {"python-1", "base64 encode \"%c3%a9\"", "string: w6k="},
    {"python-2", "base64 encode \"h%c3%a9llo w%c3%b6rld\"", "string: aMOpbGxvIHfDtnJsZA=="},
    {"python-3", "base64 encode \"%e2%82%ac1\"", "string: 4oKsMQ=="},
    {"python-4", "base64 encode \"%f0%9f%98%80\"", "string: 8J+YgA=="},
    {"python-5", "base64 decode \"w6k=\"", "string: \xc3\xa9"},
    {"python-6", "base64 decode \"8J+YgA==\"", "string: \xf0\x9f\x98\x80"},
    {"python-7", "percent encode \"%c3%a9\"", "string: %c3%a9"},
    {"python-8", "percent encode \"h%c3%a9llo w%c3%b6rld\"", "string: h%c3%a9llo w%c3%b6rld"},
    {"python-9", "percent encode \"%e2%82%ac1\"", "string: %e2%82%ac1"},
    {"python-10", "percent encode \"%f0%9f%98%80\"", "string: %f0%9f%98%80"},
    {"python-11", "percent decode \"%25c3%25a9\"", "string: \xc3\xa9"},
    {"python-12", "percent decode \"%25C3%25A9x\"", "string: \xc3\xa9x"},
    {"python-13", "percent decode \"%25e2%2582%25ac1\"",
     "string: \xe2\x82\xac"
     "1"},
    {"python-14", "percent decode \"%25f0%259f%2598%2580\"", "string: \xf0\x9f\x98\x80"},
    // Deliberate differences.
    {"utf8-1", "percent decode \"%25ff\"", "string: %ff"},
    {"utf8-2", "percent decode \"%25c3\"", "string: %c3"},
    {"utf8-3", "percent decode \"%c3%a9%2541\"", "string: \xc3\xa9%41"},
    {"utf8-4", "base64 decode \"/w==\"",
     "error: CharacterSetResult: UErrorCode=10 [U_INVALID_CHAR_FOUND] [\"\\xFF\"]"},
};

ORV_EXPRESSION_TABLE(Utf8CodingExpressions, kUtf8CodingRows);

// U+1F600 in UTF-8: four bytes.
#define GRIN "\xf0\x9f\x98\x80"

// Chains of "&" over a 4-byte character: it is one character of the joined text, and the
// characters after it are where the text has them.
const Row kFourByteChainRows[] = {
    {"chain-4-1", "length of (\"a\" & \"" GRIN "\" & \"b\")", "integer: 3"},
    {"chain-4-2", "character 1 of (\"a\" & \"" GRIN "\" & \"b\")", "substring: " GRIN},
    {"chain-4-3", "character 2 of (\"a\" & \"" GRIN "\" & \"b\")", "substring: b"},
    {"chain-4-4", "characters of (\"" GRIN "\" & \"" GRIN "\" & \"b\")",
     "plural substring: " GRIN " | " GRIN " | b"},
    {"chain-4-5", "character 3 of (\"" GRIN "\" & \"" GRIN "\" & \"b\")", kNone},
    {"chain-4-6", "last 2 of (\"a\" & \"%f0%9f%98%80\" & \"b\")", "substring: " GRIN "b"},
    {"chain-4-7", "length of (\"a\" & \"%f0%9f%98%80\")", "integer: 2"},
    {"chain-4-8", "following text of first \"" GRIN "\" of (\"ab\" & \"" GRIN "\" & \"c\")",
     "substring: c"},
};

ORV_EXPRESSION_TABLE(FourByteChainExpressions, kFourByteChainRows);

// A time in a format is its local date and time of day, without the zone.
const Row kFormatTimeRows[] = {
    {"fmt-time-1", "(format \"{0}\" + time \"Sun, 10 Mar 2019 06:59:59 +0000\") as string",
     "string: Sun, 10 Mar 2019 01:59:59"},
    {"fmt-time-2", "(format \"{0}\" + time \"Sun, 10 Mar 2019 04:30:00 +0000\") as string",
     "string: Sat, 09 Mar 2019 23:30:00"},
    {"fmt-time-3",
     "(format \"{1} {0}\" + time \"Mon, 01 Jul 2019 12:00:00 +0000\" + \"at\") as string",
     "string: at Mon, 01 Jul 2019 07:00:00"},
};

ORV_EXPRESSION_TABLE(FormatTimeExpressions, kFormatTimeRows);

// The local zone's fingerprint follows the zone setting: another offset, another input.
TEST(LocalTimeZoneDependency, ChangesWithTheLocalOffset) {
  struct Case {
    const char* zone;
    const char* sameOffset;
  };
  const Case kCases[] = {{"UTC0", "GMT0"}, {"EST5", "<XYZ>5"}, {"IST-5:30", "<ABC>-5:30"}};
  std::vector<std::uint32_t> sums;
  for (const Case& c : kCases) {
    Fingerprinter a;
    setenv("TZ", c.zone, 1);
    RefreshTimeZoneInfo();
    DependsOnLocalTimeZone(a);
    Fingerprinter b;
    setenv("TZ", c.sameOffset, 1);
    RefreshTimeZoneInfo();
    DependsOnLocalTimeZone(b);
    EXPECT_EQ(a.sum, b.sum) << c.zone << " and " << c.sameOffset;
    sums.push_back(a.sum);
  }
  EXPECT_NE(sums[0], sums[1]);
  EXPECT_NE(sums[1], sums[2]);
  EXPECT_NE(sums[0], sums[2]);
  setenv("TZ", "EST5", 1);
  RefreshTimeZoneInfo();
}

}  // namespace

}  // namespace orv::values
