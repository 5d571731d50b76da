#include "foundation/base/format/value_formatters.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "foundation/base/format/format.h"
#include "foundation/base/text/transcode.h"

namespace orv::base {

namespace {

std::string Str(const AutoUString<UTF8>& t) {
  return std::string(reinterpret_cast<const char*>(t.begin()), t.SizeInUnits());
}

TEST(ValueFormatters, Examples) {
  AutoUString<UTF8> s = MakeUString(FormatPlusArguments(U8("{n} files")) + Formatted(-5));
  EXPECT_EQ(Str(s), "-5 files");
}

TEST(ValueFormatters, Integers) {
  EXPECT_EQ(Str(Formatted(0ULL)), "0");
  EXPECT_EQ(Str(Formatted(ULLONG_MAX)), "18446744073709551615");
  EXPECT_EQ(Str(Formatted(LLONG_MIN)), "-9223372036854775808");
  EXPECT_EQ(Str(Formatted(LLONG_MAX)), "9223372036854775807");
  EXPECT_EQ(Str(Formatted(0LL)), "0");
  EXPECT_EQ(Str(Formatted(INT_MIN)), "-2147483648");
  EXPECT_EQ(Str(Formatted(1234567)), "1234567");
}

TEST(ValueFormatters, PlatformNumbers) {
  EXPECT_EQ(Str(UnixPlatform::FormattedNumber(1234567ULL)), "1234567");
  EXPECT_EQ(Str(UnixPlatform::FormattedNumber(0ULL)), "0");
  const uint8_t digits[] = {'1', '2', '.', '5'};
  EXPECT_EQ(Str(UnixPlatform::FormattedNumber(UStringRef<USAscii>(digits, digits + 4), 1)), "12.5");
  const uint8_t bad[] = {'1', 0xC3};
  EXPECT_THROW(UnixPlatform::FormattedNumber(UStringRef<USAscii>(bad, bad + 2), 0),
               InvalidTextEncoding);
  EXPECT_EQ(Str(UnixPlatform::FormattedNumber(1.5L, 0.01L)), "1.50");
  EXPECT_EQ(Str(UnixPlatform::FormattedNumber(2.675L, 0.01L)), "2.67");
  EXPECT_EQ(Str(UnixPlatform::FormattedNumber(1e16L, 1.0L)), "1.0e+16");
}

}  // namespace

}  // namespace orv::base
