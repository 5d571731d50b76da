/*
 * Checks integer-to-text and text-to-integer conversion at the places where it can go wrong: type
 * limits, capacity limits, empty input, bad bytes and overflow. Objects that hold text convert to
 * ConstData and pass through Str, so results are compared as strings. Readers are given variables
 * preset to a marker value, which shows whether a failed read wrote its output. Fixed tables cover
 * the known edges, while printf, the makers and a 128-bit sum serve as independent references for
 * longer series. The tests share no state, so they can run in any order.
 */
#include "foundation/base/numbers/numeral.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

namespace orv::base {

namespace {

// Taking ConstData lets a Numeral, a maker's result or an inline copy be passed through its own
// conversion. The returned string owns its bytes, so the argument may be a temporary that ends
// with the statement.
std::string Str(ConstData d) {
  return MakeString(d);
}

// ---------------------------------------------------------------------------
// Numeral

TEST(Numeral, DecimalTextOfEachType) {
  EXPECT_EQ(Str(Numeral(0)), "0");
  // The magnitude 2147483648 does not fit an int, so negating the value as an int would overflow;
  // the lowest value of each signed type is the case to keep here.
  EXPECT_EQ(Str(Numeral(INT_MIN)), "-2147483648");
  EXPECT_EQ(Str(Numeral(INT_MAX)), "2147483647");
  // The casts select the overload for the narrow type; a bare -128 would test the int constructor
  // again.
  EXPECT_EQ(Str(Numeral(static_cast<signed char>(-128))), "-128");
  EXPECT_EQ(Str(Numeral(static_cast<unsigned char>(255))), "255");
  EXPECT_EQ(Str(Numeral(static_cast<short>(SHRT_MIN))), "-32768");
  EXPECT_EQ(Str(Numeral(static_cast<unsigned short>(65535))), "65535");
  EXPECT_EQ(Str(Numeral(UINT_MAX)), "4294967295");
  EXPECT_EQ(Str(Numeral(ULONG_MAX)), "18446744073709551615");
  EXPECT_EQ(Str(Numeral(LONG_MIN)), "-9223372036854775808");
  EXPECT_EQ(Str(Numeral(ULLONG_MAX)), "18446744073709551615");
  EXPECT_EQ(Str(Numeral(LLONG_MIN)), "-9223372036854775808");
  EXPECT_EQ(Str(Numeral(LLONG_MAX)), "9223372036854775807");
}

// Starting from 1, the walk goes 1, 4, 13, 40, 121 and so on. The bound LLONG_MAX / 3 keeps v * 3
// + 1 within long long, so the step itself cannot overflow.
TEST(Numeral, AgreesWithPrintfOverManyValues) {
  // A walk that visits every digit count and both signs.
  for (long long v = 1; v > 0 && v < LLONG_MAX / 3; v = v * 3 + 1) {
    // The neighbours v - 1 and -(v - 1) add further last digits, and in the first round they give
    // zero.
    for (long long x : {v, -v, v - 1, -(v - 1)}) {
      // The longest text is 20 characters, a minus sign and 19 digits, so 32 bytes hold it with
      // its terminator.
      char expected[32];
      std::snprintf(expected, sizeof expected, "%lld", x);
      EXPECT_EQ(Str(Numeral(x)), expected);
    }
  }
}

TEST(Numeral, OtherRadixes) {
  EXPECT_EQ(Str(Numeral(255u, 16)), "ff");
  EXPECT_EQ(Str(Numeral(5u, 2)), "101");
  // The highest digit of the highest radix: 35 becomes 0x61 + 25, which is 'z'.
  EXPECT_EQ(Str(Numeral(-35, 36)), "-z");
  // Radix 2 gives the longest text, 64 digits, which is the reason for kMaxDigits.
  EXPECT_EQ(Str(Numeral(ULLONG_MAX, 2)), std::string(64, '1'));
  // The magnitude is 2 to the 63rd, a one and 63 zeros. With the sign this takes 65 of the 66
  // bytes and leaves one for the length prefix.
  EXPECT_EQ(Str(Numeral(LLONG_MIN, 2)), "-1" + std::string(63, '0'));
}

TEST(Numeral, SignCharacter) {
  EXPECT_EQ(Numeral(-1).SignCharacter(), '-');
  EXPECT_EQ(Numeral(0).SignCharacter(), ' ');
  // The sign character tells zero from positive even for unsigned types, although the text itself
  // never shows "+" or a blank.
  EXPECT_EQ(Numeral(7u).SignCharacter(), '+');
  EXPECT_TRUE(Numeral(-1).IsNegative());
  EXPECT_FALSE(Numeral(0u).IsNegative());
  EXPECT_EQ(Numeral::Sign(0u), ' ');
  EXPECT_EQ(Numeral::Digit(11), 'b');
}

TEST(Numeral, PadTo) {
  Numeral negative(-5);
  negative.PadTo(3);
  // The width counts digits only: 5 becomes 005 and the minus sign comes on top, giving four
  // characters.
  EXPECT_EQ(Str(negative), "-005");
  Numeral wide(123);
  wide.PadTo(2);
  // Padding only adds; a width below the present digit count must not cut digits off.
  EXPECT_EQ(Str(wide), "123");
  Numeral full(LLONG_MIN, 2);
  full.PadTo(64);
  // All 64 digits are already there, so padding to the maximum has to leave the text as it is.
  EXPECT_EQ(Str(full), "-1" + std::string(63, '0'));
  Numeral beyond(-1);
  beyond.PadTo(1000);  // counts as 64
  EXPECT_EQ(Str(beyond), "-" + std::string(63, '0') + "1");
  const unsigned char* prefixed = beyond;
  // The length byte counts the sign as well: 64 digits and "-" make 65. This is the fullest the
  // area gets.
  EXPECT_EQ(prefixed[0], 65);
}

TEST(Numeral, LengthPrefixedViewAndRepeatedConversions) {
  Numeral n(-42);
  const unsigned char* p = n;
  // The prefix is 3 for "-42", and the text starts one byte later.
  EXPECT_EQ(p[0], 3);
  EXPECT_EQ(ConstData(p + 1, 3), ConstData("-42"));
  // Conversions in any order give the same bytes.
  EXPECT_EQ(Str(n), "-42");
  const unsigned char* again = n;
  // The same address is expected because a conversion writes the sign and the length byte in place
  // in front of the digits and does not move the digits.
  EXPECT_EQ(again, p);
  EXPECT_EQ(again[0], 3);
  EXPECT_EQ(std::string(n), "-42");
  AutoUString<UTF8> u = n.MakeAutoUTF8String();
  EXPECT_EQ(std::string(u.begin(), u.end()), "-42");

  // Zero still has one digit here, unlike a maker called with minDigits 0, which gives empty text.
  Numeral zero(0u);
  const unsigned char* z = zero;
  EXPECT_EQ(z[0], 1);
  EXPECT_EQ(z[1], '0');
}

// ---------------------------------------------------------------------------
// ConstDataOfCapacity

TEST(ConstDataOfCapacity, CopiesAndTerminates) {
  ConstDataOfCapacity<4> c(ConstData("abcd"));
  EXPECT_EQ(Str(c), "abcd");
  const ConstData d = c;
  // These two reads lie past the text but inside the object, whose array has N + 2 bytes: indices
  // 4 and 5 for a capacity of 4.
  EXPECT_EQ(d.Start()[4], 0);
  EXPECT_EQ(d.Start()[5], 0);
  EXPECT_THROW(ConstDataOfCapacity<4>(ConstData("abcde")), ConstDataCapacityExceeded);
  ConstDataOfCapacity<4> empty;
  EXPECT_EQ(empty.Length(), 0u);

  ConstDataOfCapacity<4> copy = c;
  // A copy must view its own bytes. If it pointed into the source, it would dangle once the source
  // was gone.
  EXPECT_NE(ConstData(copy).Start(), ConstData(c).Start());
  EXPECT_EQ(Str(copy), "abcd");
}

TEST(ConstDataOfCapacity, FromRope) {
  // The empty middle piece must add nothing: the lengths 2, 0 and 1 total 3, which exactly fills
  // the capacity below.
  const ConstDataRope<3> rope = ConstDataRope<1>(ConstData("ab")) + ConstData() + ConstData("c");
  ConstDataOfCapacity<3> c(rope.Reference());
  EXPECT_EQ(Str(c), "abc");
  // Only one zero byte is checked, since the rope constructor writes just one after the text.
  EXPECT_EQ(ConstData(c).Start()[3], 0);
  EXPECT_THROW(ConstDataOfCapacity<2>(rope.Reference()), ConstDataCapacityExceeded);
}

// ---------------------------------------------------------------------------
// Makers

TEST(NumeralMakers, Table) {
  // With no minimum and a value of zero the digit loop has nothing to do, so callers who want "0"
  // must pass at least 1.
  EXPECT_EQ(Str(MakeAsciiDecimalNumeral64(0, 0)), "");
  EXPECT_EQ(Str(MakeAsciiDecimalNumeral64(0, 3)), "000");
  EXPECT_EQ(Str(MakeAsciiDecimalNumeral64(0, 1)), "0");
  EXPECT_EQ(Str(MakeAsciiDecimalNumeral64(ULLONG_MAX, 1)), "18446744073709551615");
  // Twenty digits is exactly the capacity, the widest padding this maker accepts.
  EXPECT_EQ(Str(MakeAsciiDecimalNumeral64(42, 20)), "00000000000000000042");
  EXPECT_EQ(Str(MakeAsciiHexNumeral(255, 4)), "00ff");
  EXPECT_EQ(Str(MakeAsciiHexNumeral(0xDEADBEEF, 1)), "deadbeef");
  EXPECT_EQ(Str(MakeAsciiHexNumeral64(ULLONG_MAX, 1)), "ffffffffffffffff");
  EXPECT_EQ(Str(MakeAsciiDecimalNumeral(UINT_MAX, 1)), "4294967295");
  EXPECT_EQ(Str(MakeAsciiDecimalNumeral(7, 10)), "0000000007");
  EXPECT_EQ(Str(MakeAsciiSignedDecimalNumeral(INT_MIN, 1)), "-2147483648");
  EXPECT_EQ(Str(MakeAsciiSignedDecimalNumeral(-7, 3)), "-007");
  // A positive value writes no sign, so all 11 places can be digits. The same width with -7 needs
  // 12 characters and throws in the next test.
  EXPECT_EQ(Str(MakeAsciiSignedDecimalNumeral(7, 11)), "00000000007");
  EXPECT_EQ(Str(MakeAsciiSignedDecimalNumeral64(LLONG_MIN, 1)), "-9223372036854775808");
  EXPECT_EQ(Str(MakeAsciiSignedDecimalNumeral64(LLONG_MAX, 1)), "9223372036854775807");
  // One sign and 20 digits fill the capacity of 21.
  EXPECT_EQ(Str(MakeAsciiSignedDecimalNumeral64(-1, 20)), "-00000000000000000001");
}

TEST(NumeralMakers, TooManyDigitsThrow) {
  // Each width here makes a text one character longer than the capacity, even though the value 7
  // itself is short.
  EXPECT_THROW(MakeAsciiDecimalNumeral(7, 11), ConstDataCapacityExceeded);
  EXPECT_THROW(MakeAsciiHexNumeral(7, 9), ConstDataCapacityExceeded);
  EXPECT_THROW(MakeAsciiSignedDecimalNumeral(-7, 11), ConstDataCapacityExceeded);
  EXPECT_THROW(MakeAsciiDecimalNumeral64(7, 21), ConstDataCapacityExceeded);
  EXPECT_THROW(MakeAsciiHexNumeral64(7, 17), ConstDataCapacityExceeded);
  // A width far beyond the buffer must end in the same exception, so the limit has to hold however
  // large minDigits is.
  EXPECT_THROW(MakeAsciiDecimalNumeral64(7, 4000000000u), ConstDataCapacityExceeded);
}

// ---------------------------------------------------------------------------
// Try-readers

using R = ReadNumeralResult;

struct U64Case {
  const char* id;
  ConstData text;
  R::Value result;
  unsigned long long value;  // checked on Success
};

TEST(TryReadAsciiDecimalNumeral, Unsigned64) {
  // Overflow depends on the value, not the digit count: the text with many leading zeros still
  // reads. In u64-10 the value already fills 64 bits, so the next step overflows whatever byte
  // follows. In u64-13 the 19 digits equal ULLONG_MAX / 10, another digit could still fit, and so
  // the x is what fails.
  const U64Case cases[] = {
      {"u64-1", "007", R::Success, 7},
      {"u64-2", "0", R::Success, 0},
      {"u64-3", "", R::NotNumeric, 0},
      {"u64-4", "12a", R::NotNumeric, 0},
      {"u64-5", "+5", R::NotNumeric, 0},
      {"u64-6", " 5", R::NotNumeric, 0},
      {"u64-7", "5 ", R::NotNumeric, 0},
      {"u64-8", "18446744073709551615", R::Success, ULLONG_MAX},
      {"u64-9", "18446744073709551616", R::TooLarge, 0},
      {"u64-10", "18446744073709551615x", R::TooLarge, 0},
      {"u64-11", "99999999999999999999", R::TooLarge, 0},
      {"u64-12", "000000000000000000000000018446744073709551615", R::Success, ULLONG_MAX},
      {"u64-13", "1844674407370955161x", R::NotNumeric, 0},
      {"u64-14", "x18446744073709551616", R::NotNumeric, 0},
  };
  for (const U64Case& c : cases) {
    unsigned long long v = 12345;
    EXPECT_EQ(TryReadAsciiDecimalNumeral(c.text, v), c.result) << c.id;
    // The output is compared only on success, because this overload may leave a partial value
    // behind on failure.
    if (c.result == R::Success) {
      EXPECT_EQ(v, c.value) << c.id;
    }
  }
  // With empty text there is no partial value, so the variable keeps its 99.
  unsigned long long untouched = 99;
  TryReadAsciiDecimalNumeral(ConstData(), untouched);
  EXPECT_EQ(untouched, 99u);
}

struct S64Case {
  const char* id;
  ConstData text;
  R::Value result;
  long long value;
};

TEST(TryReadAsciiDecimalNumeral, Signed64) {
  // The limits differ by one: a magnitude of 9223372036854775808 is good only with a minus sign.
  // In s64-14 the magnitude does not even fit 64 unsigned bits, which must give TooLarge as well.
  // A sign needs a digit after it, and a second sign counts as a bad byte.
  const S64Case cases[] = {
      {"s64-1", "-9223372036854775808", R::Success, LLONG_MIN},
      {"s64-2", "9223372036854775807", R::Success, LLONG_MAX},
      {"s64-3", "+9223372036854775807", R::Success, LLONG_MAX},
      {"s64-4", "9223372036854775808", R::TooLarge, 0},
      {"s64-5", "-9223372036854775809", R::TooLarge, 0},
      {"s64-6", "-", R::NotNumeric, 0},
      {"s64-7", "+", R::NotNumeric, 0},
      {"s64-8", "+-1", R::NotNumeric, 0},
      {"s64-9", "--1", R::NotNumeric, 0},
      {"s64-10", "-0", R::Success, 0},
      {"s64-11", "-12", R::Success, -12},
      {"s64-12", "", R::NotNumeric, 0},
      {"s64-13", "1-", R::NotNumeric, 0},
      {"s64-14", "-18446744073709551616", R::TooLarge, 0},
  };
  for (const S64Case& c : cases) {
    long long v = 777;
    EXPECT_EQ(TryReadAsciiDecimalNumeral(c.text, v), c.result) << c.id;
    // Unlike the unsigned 64-bit overload, this one must leave the 777 in place on failure.
    EXPECT_EQ(v, c.result == R::Success ? c.value : 777) << c.id;
  }
}

TEST(TryReadAsciiDecimalNumeral, Narrow) {
  unsigned u = 5;
  EXPECT_EQ(TryReadAsciiDecimalNumeral(ConstData("4294967295"), u), R::Success);
  EXPECT_EQ(u, 4294967295u);
  // The value fits 64 bits but not 32, so the narrow overload needs its own limit and must not
  // truncate it to 0.
  EXPECT_EQ(TryReadAsciiDecimalNumeral(ConstData("4294967296"), u), R::TooLarge);
  EXPECT_EQ(u, 4294967295u);
  // The unsigned reader takes no sign, so "-1" is a bad byte and not a value out of range.
  EXPECT_EQ(TryReadAsciiDecimalNumeral(ConstData("-1"), u), R::NotNumeric);

  int i = 5;
  EXPECT_EQ(TryReadAsciiDecimalNumeral(ConstData("-2147483648"), i), R::Success);
  EXPECT_EQ(i, INT_MIN);
  EXPECT_EQ(TryReadAsciiDecimalNumeral(ConstData("2147483647"), i), R::Success);
  EXPECT_EQ(i, INT_MAX);
  EXPECT_EQ(TryReadAsciiDecimalNumeral(ConstData("2147483648"), i), R::TooLarge);
  EXPECT_EQ(TryReadAsciiDecimalNumeral(ConstData("-2147483649"), i), R::TooLarge);
  EXPECT_EQ(TryReadAsciiDecimalNumeral(ConstData("x"), i), R::NotNumeric);
  // Still the value of the last successful read; the three failures after it wrote nothing.
  EXPECT_EQ(i, INT_MAX);
}

TEST(TryReadAsciiHexNumeral, Table) {
  unsigned u = 0;
  EXPECT_EQ(TryReadAsciiHexNumeral(ConstData("FFffFFff"), u), R::Success);
  EXPECT_EQ(u, 0xFFFFFFFFu);
  // The leading 0 reads as a digit and the x then fails, so callers must strip a "0x" prefix
  // themselves.
  EXPECT_EQ(TryReadAsciiHexNumeral(ConstData("0x10"), u), R::NotNumeric);
  EXPECT_EQ(TryReadAsciiHexNumeral(ConstData("100000000"), u), R::TooLarge);
  EXPECT_EQ(TryReadAsciiHexNumeral(ConstData(""), u), R::NotNumeric);
  EXPECT_EQ(TryReadAsciiHexNumeral(ConstData("g"), u), R::NotNumeric);
  EXPECT_EQ(TryReadAsciiHexNumeral(ConstData("-1"), u), R::NotNumeric);
  EXPECT_EQ(u, 0xFFFFFFFFu);

  unsigned long long v = 0;
  // The nine digits that were TooLarge for 32 bits fit here, since the overload is chosen by the
  // type of the output.
  EXPECT_EQ(TryReadAsciiHexNumeral(ConstData("100000000"), v), R::Success);
  EXPECT_EQ(v, 0x100000000ull);
  EXPECT_EQ(TryReadAsciiHexNumeral(ConstData("ffffffffffffffff"), v), R::Success);
  EXPECT_EQ(v, ULLONG_MAX);
  EXPECT_EQ(TryReadAsciiHexNumeral(ConstData("10000000000000000"), v), R::TooLarge);
  // Sixteen f's fill all 64 bits, so the next step overflows before the z is looked at.
  EXPECT_EQ(TryReadAsciiHexNumeral(ConstData("ffffffffffffffffz"), v), R::TooLarge);
  EXPECT_EQ(TryReadAsciiHexNumeral(ConstData("0AbC"), v), R::Success);
  EXPECT_EQ(v, 0xABCu);
}

TEST(NumeralReaders, RoundTripWithMakers) {
  // The values run 1, 10, 73, 514 and so on. The bound keeps v * 7 + 3 from wrapping and also
  // keeps v below LLONG_MAX, so the cast to signed and the negation below are exact.
  for (unsigned long long v = 1; v != 0 && v < ULLONG_MAX / 7; v = v * 7 + 3) {
    EXPECT_EQ(ReadAsciiDecimalNumeral64(MakeAsciiDecimalNumeral64(v, 1)), v);
    EXPECT_EQ(ReadAsciiHexNumeral64(MakeAsciiHexNumeral64(v, 1)), v);
    const long long s = static_cast<long long>(v);
    EXPECT_EQ(ReadAsciiSignedDecimalNumeral64(MakeAsciiSignedDecimalNumeral64(-s, 1)), -s);
  }
}

TEST(NumeralReaders, ThrowingForms) {
  EXPECT_EQ(ReadAsciiDecimalNumeral(ConstData("42")), 42u);
  EXPECT_THROW(ReadAsciiDecimalNumeral(ConstData("")), NotANumeral);
  EXPECT_THROW(ReadAsciiDecimalNumeral(ConstData("4294967296")), NumeralTooLarge);
  EXPECT_EQ(ReadAsciiHexNumeral(ConstData("ff")), 255u);
  EXPECT_THROW(ReadAsciiHexNumeral(ConstData("0x1")), NotANumeral);
  EXPECT_EQ(ReadAsciiSignedDecimalNumeral(ConstData("-12")), -12);
  EXPECT_THROW(ReadAsciiSignedDecimalNumeral(ConstData("2147483648")), NumeralTooLarge);
  EXPECT_THROW(ReadAsciiDecimalNumeral64(ConstData("18446744073709551616")), NumeralTooLarge);
  EXPECT_THROW(ReadAsciiHexNumeral64(ConstData("z")), NotANumeral);
  EXPECT_THROW(ReadAsciiSignedDecimalNumeral64(ConstData("-")), NotANumeral);
  // Catching by the base class shows that a caller can handle both failures in one place and still
  // learn the kind from what().
  try {
    ReadAsciiDecimalNumeral(ConstData("x"));
    FAIL();
  } catch (const DebuggableException& e) {
    EXPECT_STREQ(e.what(), "NotANumeral");
  }
}

TEST(NumeralReaders, DefaultForms) {
  EXPECT_EQ(ReadAsciiDecimalNumeral32WithDefault(ConstData("12"), 9), 12u);
  // The same text gives 4294967296 in the 64-bit form below; here it does not fit, so the default
  // comes back.
  EXPECT_EQ(ReadAsciiDecimalNumeral32WithDefault(ConstData("4294967296"), 9), 9u);
  EXPECT_EQ(ReadAsciiDecimalNumeral64WithDefault(ConstData("1 2"), 9), 9u);
  EXPECT_EQ(ReadAsciiDecimalNumeral64WithDefault(ConstData("4294967296"), 9), 4294967296u);
  EXPECT_EQ(ReadAsciiSignedDecimalNumeral32WithDefault(ConstData("-5"), 9), -5);
  EXPECT_EQ(ReadAsciiSignedDecimalNumeral32WithDefault(ConstData(""), -9), -9);
  // The default is 0, so LLONG_MIN can only come from a real read.
  EXPECT_EQ(ReadAsciiSignedDecimalNumeral64WithDefault(ConstData("-9223372036854775808"), 0),
            LLONG_MIN);
  EXPECT_EQ(ReadAsciiSignedDecimalNumeral64WithDefault(ConstData("9223372036854775808"), 3), 3);
}

// ---------------------------------------------------------------------------
// Digit-eating readers

TEST(StringEatingReadNumeral, FirstRunOfDigits) {
  // The minus sign is skipped like any other byte, and the second run, 45, is not looked at.
  EXPECT_EQ(StringEatingReadNumeral("abc-123def45"), 123u);
  EXPECT_EQ(StringEatingReadNumeral("no digits"), 0u);
  EXPECT_EQ(StringEatingReadNumeral(nullptr), 0u);
  EXPECT_EQ(StringEatingReadNumeral(""), 0u);
  // A run that is too large gives 0 and not its leading digits, so a result of 0 does not tell
  // failure from a real zero.
  EXPECT_EQ(StringEatingReadNumeral("99999999999"), 0u);
  EXPECT_EQ(StringEatingReadNumeral64("v99999999999."), 99999999999u);
  EXPECT_EQ(StringEatingReadNumeral64(nullptr), 0u);
  EXPECT_EQ(UStringEatingReadNumeral(U8("build 0042 of 7")), 42u);
  EXPECT_EQ(UStringEatingReadNumeral(UStringRef<UTF8>()), 0u);
  EXPECT_EQ(UStringEatingReadNumeral64(U8("x18446744073709551616")), 0u);
  EXPECT_EQ(UStringEatingReadNumeral64(U8("x18446744073709551615")), ULLONG_MAX);
}

// ---------------------------------------------------------------------------
// Blank-tolerant readers

TEST(ConstDataToUint64, OneResultForm) {
  EXPECT_EQ(ConstDataToUint64(ConstData(" 1 2 3 ")), 123u);
  EXPECT_EQ(ConstDataToUint64(ConstData("12a")), 0u);
  EXPECT_EQ(ConstDataToUint64(ConstData("")), 0u);
  EXPECT_EQ(ConstDataToUint64(ConstData("   ")), 0u);
  // A tab is a bad byte here, while Uint64Maker skips it.
  EXPECT_EQ(ConstDataToUint64(ConstData("\t12")), 0u);
  EXPECT_EQ(ConstDataToUint64(ConstData("18446744073709551615")), ULLONG_MAX);
  EXPECT_EQ(ConstDataToUint64(ConstData("18446744073709551616")), 0u);
}

TEST(ConstDataToUint64, TwoResultForm) {
  unsigned long long v = 5;
  // This form does not skip spaces, although it shares its name with the one that does.
  EXPECT_FALSE(ConstDataToUint64(ConstData("12 3"), v));
  EXPECT_EQ(v, 5u);
  EXPECT_FALSE(ConstDataToUint64(ConstData("18446744073709551616"), v));
  EXPECT_EQ(v, 5u);
  EXPECT_TRUE(ConstDataToUint64(ConstData("0123"), v));
  EXPECT_EQ(v, 123u);
  EXPECT_FALSE(ConstDataToUint64(ConstData(), v));
  // The earlier 123 is replaced: empty text is the one failure that writes the output.
  EXPECT_EQ(v, 0u);
}

// Digit runs at the edges of 64 and 32 bits, and with other bytes in them.
TEST(ConstDataToUint64, DigitRunsAtTheirLimits) {
  // Any 19 digits fit 64 bits, as 9999999999999999999 is below 2 to the 64th, but 20 digits may or
  // may not, so from there the value decides. The '/' is the byte just below '0' and catches a
  // digit test that is off by one.
  const struct {
    const char* text;
    unsigned long long value;
  } cases[] = {
      {"0", 0u},
      {"42", 42u},
      {"9999999999999999999", 9999999999999999999u},  // 19 digits
      {"10000000000000000000", 10000000000000000000u},
      {"00000000000000000001", 1u},  // 20 digits, one of them significant
      {"99999999999999999999", 0u},  // over 64 bits
      {"12/4", 0u},
      {"1 9", 19u},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ConstDataToUint64(ConstData(c.text, c.text + std::strlen(c.text))), c.value)
        << c.text;
  unsigned long long v = 7;
  EXPECT_TRUE(ConstDataToUint64(ConstData("9999999999999999999"), v));
  EXPECT_EQ(v, 9999999999999999999u);
  EXPECT_FALSE(ConstDataToUint64(ConstData("1 9"), v));
  EXPECT_EQ(v, 9999999999999999999u);
  auto p = [](const char* s) { return reinterpret_cast<const unsigned char*>(s); };
  // The largest 32-bit value also has ten digits, so a check of the length alone cannot decide
  // this case.
  const char* over = "9999999999";  // ten digits, past 32 bits
  EXPECT_EQ(PointersToUint32(p(over), p(over) + 10), 0u);
  unsigned u = 3;
  EXPECT_FALSE(PointersToUint32(p(over), p(over) + 10, u));
  EXPECT_EQ(u, 3u);
}

// Short texts are read without a check per digit: generated texts of every length up to and
// past twenty bytes (digits, spaces, other bytes, values about 2^32 and 2^64) read as a plain
// wide sum says, in every form.
TEST(ConstDataToUint64, GeneratedTextsReadAsAWideSumSays) {
  // A fixed seed makes the generator give the same sequence on each run, so a failing text can be
  // reproduced.
  std::mt19937 random(3);
  const std::string seeds[] = {"18446744073709551615", "18446744073709551616", "4294967295",
                               "4294967296",           "9999999999999999999",  "0"};
  // The sum cannot wrap: value is at most 2 to the 64th minus 1 before a step, and ten times that
  // plus 9 fits 128 bits easily. On false, value holds a partial sum that the callers must not
  // use.
  const auto reference = [](const std::string& text, bool spaces, unsigned __int128 limit,
                            unsigned __int128& value) {
    value = 0;
    for (char c : text) {
      if (spaces && c == ' ')
        continue;
      if (c < '0' || c > '9')
        return false;
      value = value * 10 + static_cast<unsigned>(c - '0');
      if (value > limit)
        return false;
    }
    return true;
  };
  auto p = [](const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); };
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    // Even rounds start from a value at a limit, so that the insertions give near misses; odd
    // rounds start from empty text.
    if (round % 2 == 0)
      text = seeds[random() % 6];
    // Up to 23 characters go in at random places. Of the 14 to choose from, two are spaces, two
    // are 9 and one is x, so many texts stay valid and large values come up often.
    for (std::size_t n = random() % 24; n > 0; --n)
      text.insert(random() % (text.size() + 1), 1, "0123456789  9x"[random() % 14]);
    const ConstData d(p(text), p(text) + text.size());
    unsigned __int128 v;
    // Empty text counts as a success with sum 0 here, which matches the 0 that the one-result form
    // gives.
    const bool ok64 = reference(text, true, ~std::uint64_t{0}, v);
    EXPECT_EQ(ConstDataToUint64(d), ok64 ? static_cast<std::uint64_t>(v) : 0u) << text;
    const bool ok32 = reference(text, true, 0xFFFFFFFFu, v);
    EXPECT_EQ(PointersToUint32(d.Start(), d.End()), ok32 ? static_cast<unsigned>(v) : 0u) << text;

    unsigned long long out = 77;
    // The strict form reports empty text as a failure, which the reference does not, hence the
    // extra condition.
    const bool strict64 = reference(text, false, ~std::uint64_t{0}, v) && !text.empty();
    ASSERT_EQ(ConstDataToUint64(d, out), strict64) << text;
    // Three outcomes: the value on success, 0 for empty text, and the preset 77 for a bad byte or
    // an overflow.
    EXPECT_EQ(out, strict64 ? static_cast<std::uint64_t>(v) : text.empty() ? 0u : 77u) << text;
    unsigned out32 = 77;
    const bool strict32 = reference(text, false, 0xFFFFFFFFu, v) && !text.empty();
    ASSERT_EQ(PointersToUint32(d.Start(), d.End(), out32), strict32) << text;
    EXPECT_EQ(out32, strict32 ? static_cast<unsigned>(v) : text.empty() ? 0u : 77u) << text;
  }
}

TEST(PointersToUint32, BothForms) {
  auto p = [](const char* s) { return reinterpret_cast<const unsigned char*>(s); };
  const char* max = "4294967295";
  const char* over = "4294967296";
  const char* spaced = " 4 2 ";
  EXPECT_EQ(PointersToUint32(p(max), p(max) + 10), 4294967295u);
  EXPECT_EQ(PointersToUint32(p(over), p(over) + 10), 0u);
  EXPECT_EQ(PointersToUint32(p(spaced), p(spaced) + 5), 42u);
  // A null range is simply empty, so neither pointer may be read.
  EXPECT_EQ(PointersToUint32(nullptr, nullptr), 0u);

  unsigned out = 7;
  EXPECT_FALSE(PointersToUint32(p(over), p(over) + 10, out));
  EXPECT_EQ(out, 7u);
  EXPECT_FALSE(PointersToUint32(p(spaced), p(spaced) + 5, out));
  EXPECT_EQ(out, 7u);
  EXPECT_TRUE(PointersToUint32(p(max), p(max) + 10, out));
  EXPECT_EQ(out, 4294967295u);
  // Equal pointers make an empty range even though digits lie behind them; the end pointer alone
  // decides.
  EXPECT_FALSE(PointersToUint32(p(max), p(max), out));
  EXPECT_EQ(out, 0u);
}

// ---------------------------------------------------------------------------
// Uint64Maker

struct MakerCase {
  const char* id;
  std::vector<ConstData> pieces;
  unsigned long long expected;  // the target starts at 99
};

TEST(Uint64Maker, Table) {
  // Digits carry on across pieces, and empty pieces change nothing. In maker-7 the overflow
  // happens only in the second piece, so the running value must be checked between pieces too.
  // Blanks alone, or no piece at all, leave no digit seen, and a carriage return is not a blank
  // here.
  const MakerCase cases[] = {
      {"maker-1", {"4", "2"}, 42},
      {"maker-2", {"\t", "42", " "}, 42},
      {"maker-3", {"4x2"}, 99},
      {"maker-4", {" \t "}, 99},
      {"maker-5", {}, 99},
      {"maker-6", {"1 8446744073709551615"}, ULLONG_MAX},
      {"maker-7", {"18446744073709551615", "0"}, 99},
      {"maker-8", {"18446744073709551616"}, 99},
      {"maker-9", {"1", "\r", "2"}, 99},
      {"maker-10", {"", "7", ""}, 7},
  };
  for (const MakerCase& c : cases) {
    unsigned long long target = 99;
    Uint64Maker maker;
    // Binding comes before Start, and the target must outlive ReceiveEnd, the point where it is
    // written.
    DataReceiver& r = maker(target);
    r.Start();
    for (ConstData piece : c.pieces)
      r.Receive(piece);
    r.ReceiveEnd();
    EXPECT_EQ(target, c.expected) << c.id;
  }
}

TEST(Uint64Maker, RestartsAndUnbinds) {
  unsigned long long a = 0;
  unsigned long long b = 0;
  Uint64Maker maker;
  StartReceiveAndEnd(maker(a), ConstData("12"));
  EXPECT_EQ(a, 12u);
  // The result is 34 and not 1234, so a new run must start from a cleared value. The first target
  // is no longer written.
  StartReceiveAndEnd(maker(b), ConstData("34"));
  EXPECT_EQ(b, 34u);
  EXPECT_EQ(a, 12u);
  // Calling without an argument drops the earlier target, which is why b keeps its 34.
  StartReceiveAndEnd(maker(), ConstData("56"));  // no target: nothing stored
  EXPECT_EQ(a, 12u);
  EXPECT_EQ(b, 34u);
}

// Runs the examples of the header's opening comment; a change to either needs the same change in
// the other.
TEST(NumeralExamples, HeaderExamples) {
  Numeral n(-5);
  n.PadTo(3);
  EXPECT_EQ(Str(n), "-005");
  EXPECT_EQ(Str(MakeAsciiHexNumeral(255, 4)), "00ff");
  unsigned long long v;
  EXPECT_EQ(TryReadAsciiDecimalNumeral(ConstData("007"), v), R::Success);
  EXPECT_EQ(v, 7u);
  EXPECT_EQ(ReadAsciiSignedDecimalNumeral(ConstData("-12")), -12);
  EXPECT_EQ(StringEatingReadNumeral("abc-123def45"), 123u);
  unsigned long long length = 0;
  Uint64Maker maker;
  StartReceiveAndEnd(maker(length), ConstData(" 42\t"));
  EXPECT_EQ(length, 42u);
}

}  // namespace

}  // namespace orv::base
