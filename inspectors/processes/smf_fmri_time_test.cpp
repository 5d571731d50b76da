// The FMRI and time values on their own: the text form of a time, its fields, and the
// FMRI value's hold on its text.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "inspectors/processes/smf_fmri_time.h"

namespace orv::processes {

using namespace orv::relevance_engine;

namespace {

std::string Bytes(const inspector_string& s) {
  return std::string(s.Begin(), s.End());
}

struct TimeCase {
  const char* id;
  std::int64_t seconds;
  std::int32_t nanoseconds;
  const char* text;
};

TEST(SMFTime, TextFormAndFields) {
  const TimeCase cases[] = {
      {"example", 12, 500, "12 seconds 500 nanoseconds"},
      {"zero", 0, 0, "0 seconds 0 nanoseconds"},
      {"largest-nanoseconds", 1, 999999999, "1 seconds 999999999 nanoseconds"},
      // Beyond 32 bits and negative values are written whole, not cut.
      {"year-2106", 4294967296LL, 1, "4294967296 seconds 1 nanoseconds"},
      {"before-1970", -1, 0, "-1 seconds 0 nanoseconds"},
      {"widest", std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int32_t>::min(),
       "-9223372036854775808 seconds -2147483648 nanoseconds"},
  };
  for (const TimeCase& c : cases) {
    smf_time time(c.seconds, c.nanoseconds);
    EXPECT_EQ(smf_time::toString(c.seconds, c.nanoseconds), c.text) << c.id;
    EXPECT_EQ(Bytes(smf_time_as_string(time)), c.text) << c.id;
    EXPECT_EQ(seconds_of_smf_time(time).Value(), c.seconds) << c.id;
    EXPECT_EQ(nanoseconds_of_smf_time(time).Value(), c.nanoseconds) << c.id;
  }
}

TEST(SMFFmri, TakesTheTextOver) {
  std::string text = "svc:/site/web:default";
  smf_fmri fmri(text);
  EXPECT_TRUE(text.empty());
  EXPECT_EQ(Bytes(smf_fmri_as_string(fmri)), "svc:/site/web:default");
}

TEST(SMFFmri, StringIsNormalisedAndRefusesBrokenText) {
  std::string decomposed = "svc:/site/caf\x65\xcc\x81";
  EXPECT_EQ(Bytes(smf_fmri_as_string(smf_fmri(decomposed))), "svc:/site/caf\xc3\xa9");
  std::string broken = "svc:/\xff";
  EXPECT_ANY_THROW(smf_fmri_as_string(smf_fmri(broken)));
}

}  // namespace

}  // namespace orv::processes
