/*
 * Checks the binary text functions against literal bytes, with every byte value sent through
 * hexadecimal and back. The helpers B and S turn std::string into a byte view and views back into
 * strings, so that expectations compare whole contents, NULs included. Since B only points into
 * its argument, strings whose views are used after the statement are kept in named variables.
 */
#include "foundation/files/binary8bit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/base/text/text_ops.h"

namespace orv::files {

using namespace orv::base;

namespace {

// The view is good only while s lives. For a literal argument s is a temporary that dies at the
// end of the full expression, so such a view may be used within one statement but not stored.
UStringRef<Binary8Bit> B(const std::string& s) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(s.data());
  return UStringRef<Binary8Bit>(p, p + s.size());
}

// The length is passed explicitly, so a zero byte does not cut the string short.
std::string S(const UStringRef<Binary8Bit>& b) {
  return std::string(reinterpret_cast<const char*>(b.begin()), b.SizeInUnits());
}
std::string S(const UStringRef<UTF8>& b) {
  return std::string(reinterpret_cast<const char*>(b.begin()), b.SizeInUnits());
}

TEST(Binary8Bit, Examples) {
  AutoUString<UTF8> hex = MakeHexFromBinary8Bit(MakeBinary8Bit8Ref(U8("\xff/")));
  EXPECT_EQ(S(hex.Ref()), "ff2f");
  AutoUString<Binary8Bit> back = MakeBinary8BitFromHex(U8("FF2f"));
  EXPECT_EQ(S(back.Ref()), "\xff/");
  EXPECT_FALSE(IsUTF8(back));
}

TEST(Binary8Bit, HexRoundTrip) {
  // The explicit length 3 is needed because the leading zero byte would otherwise end the literal
  // at once and give an empty string.
  std::string bytes("\x00\xab\xff", 3);
  EXPECT_EQ(S(MakeHexFromBinary8Bit(B(bytes)).Ref()), "00abff");
  EXPECT_EQ(S(MakeBinary8BitFromHex(U8("00ABff")).Ref()), bytes);
  EXPECT_EQ(MakeBinary8BitFromHex(U8("")).SizeInUnits(), 0u);
  EXPECT_EQ(MakeHexFromBinary8Bit(B("")).SizeInUnits(), 0u);

  // Every byte value survives, against a reference rendering.
  std::string all;
  std::string expected;
  for (int i = 0; i < 256; ++i) {
    all += char(i);
    // Two digits and the terminator that snprintf writes.
    char two[3];
    snprintf(two, sizeof two, "%02x", i);
    expected += two;
  }
  AutoUString<UTF8> hex = MakeHexFromBinary8Bit(B(all));
  EXPECT_EQ(S(hex.Ref()), expected);
  EXPECT_EQ(S(MakeBinary8BitFromHex(hex).Ref()), all);
}

TEST(Binary8Bit, InvalidHexIsRefused) {
  // "abc", "a b", " 00" and "00\n" have three characters and fail the even-count check. The others
  // have even counts and reach the digit check, with the bad character first in "g0" and second in
  // "0g"; the last is one accented letter in two bytes.
  for (const char* bad : {"abc", "a b", "0x41", "g0", "0g", " 00", "00\n", "\xc3\xa9"}) {
    std::string text(bad);
    UStringRef<UTF8> t(reinterpret_cast<const uint8_t*>(text.data()),
                       reinterpret_cast<const uint8_t*>(text.data()) + text.size());
    EXPECT_THROW(MakeBinary8BitFromHex(t), NotValidHEX) << bad;
  }
  try {
    MakeBinary8BitFromHex(U8("z0"));
  } catch (const NotValidHEX& e) {
    EXPECT_STREQ(e.what(), "Input is not valid hexadecimal.");
  }
}

TEST(Binary8Bit, Utf8Validity) {
  // Valid rows cover empty text and sequences of one, two and four bytes. Among the invalid ones,
  // "\xe9" and "\xc3" are lead bytes with nothing after them and "\x80" is a continuation byte
  // with no lead.
  struct Case {
    std::string bytes;
    bool valid;
  } cases[] = {
      {"", true},
      {"\xc3\xa9", true},
      {"\xe9", false},
      {"abc", true},
      {"\xf0\x9f\x98\x80", true},
      {"\xc0\xaf", false},      // overlong "/"
      {"\xed\xa0\x80", false},  // surrogate
      {"\xc3", false},
      {"\x80", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsUTF8(B(c.bytes)), c.valid) << c.bytes;
    if (c.valid) {
      EXPECT_EQ(S(MakeUTF8Ref(B(c.bytes))), c.bytes);
      EXPECT_EQ(S(ToUTF8(B(c.bytes)).Ref()), c.bytes);
    } else {
      EXPECT_THROW(MakeUTF8Ref(B(c.bytes)), UnrepresentableBinaryStringU8);
      EXPECT_THROW(ToUTF8(B(c.bytes)), UnrepresentableBinaryStringU8);
    }
  }
}

TEST(Binary8Bit, Utf16) {
  // The last two units are a surrogate pair: 0x10000 + 0x3d * 0x400 + 0x200 = 0x1f600, which is f0
  // 9f 98 80 in UTF-8.
  const uint16_t units[] = {0x0063, 0x00e9, 0xd83d, 0xde00};  // c, e-acute, one emoji
  // Taking the bytes from memory gives host order, so the expectations hold on either endianness.
  std::string bytes(reinterpret_cast<const char*>(units), sizeof units);
  EXPECT_TRUE(IsUTF16(B(bytes)));
  EXPECT_TRUE(IsUTF16(B("")));
  EXPECT_FALSE(IsUTF16(B("abc")));  // odd count
  // A low surrogate with no high one before it: the byte count is even, so only the transcoder can
  // refuse it.
  const uint16_t lone[] = {0xde00};
  EXPECT_FALSE(IsUTF16(B(std::string(reinterpret_cast<const char*>(lone), 2))));
  EXPECT_THROW(ToUTF16(B(std::string(reinterpret_cast<const char*>(lone), 2))),
               UnrepresentableBinaryStringU16);

  EXPECT_EQ(S(ConvertFromUTF16(B(bytes)).Ref()), "c\xc3\xa9\xf0\x9f\x98\x80");
  EXPECT_EQ(ConvertFromUTF16(B("")).SizeInUnits(), 0u);

  AutoUString<UTF16> copy = ToUTF16(B(bytes));
  ASSERT_EQ(copy.SizeInUnits(), 4u);
  EXPECT_EQ(copy.begin()[2], 0xd83d);
  EXPECT_EQ(S(ToBinary8Bit(copy).Ref()), bytes);

  // A view needs an even start; a misaligned one is refused, never read.
  alignas(2) unsigned char area[10] = {};
  // Eight of the ten bytes are used, which leaves room to shift the text by one below.
  std::memcpy(area, units, 8);
  UStringRef<UTF16> view = MakeUTF16Ref(UStringRef<Binary8Bit>(area, area + 8));
  EXPECT_EQ(view.SizeInUnits(), 4u);
  // Equal addresses prove that the view was made in place, without a copy.
  EXPECT_EQ(view.begin(), reinterpret_cast<const uint16_t*>(area));
  // Source and target overlap, so memmove is required. The units now start at an odd address.
  std::memmove(area + 1, area, 8);
  EXPECT_THROW(MakeUTF16Ref(UStringRef<Binary8Bit>(area + 1, area + 9)),
               UnrepresentableBinaryStringU16);
  // The very bytes that were refused as a view are accepted as a copy.
  EXPECT_EQ(ToUTF16(UStringRef<Binary8Bit>(area + 1, area + 9)).SizeInUnits(), 4u);
}

TEST(Binary8Bit, LocalStringKeepsBytesAndAddsNul) {
  // Five characters of "/tmp/", then 0xff, a zero byte and 'x' make 8; the escape \x00 ends before
  // 'x' because that is no hexadecimal digit.
  std::string bytes("/tmp/\xff\x00x", 8);
  AutoUString<Local8Bit> local = MakeBinaryLocalString(B(bytes));
  ASSERT_EQ(local.SizeInUnits(), 8u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(local.begin()), 8), bytes);
  // Index 8 is one past the length, where the added NUL stands.
  EXPECT_EQ(local.begin()[8], 0);
}

TEST(Binary8Bit, Split) {
  struct Case {
    std::string text, separator;
    bool keepEmpty;
    std::vector<std::string> pieces;
  } cases[] = {
      {"a,,b", ",", true, {"a", "", "b"}},
      {"a,,b", ",", false, {"a", "b"}},
      {"a,", ",", true, {"a", ""}},
      {"a,", ",", false, {"a"}},
      {"", ",", true, {""}},
      {"", ",", false, {}},
      {"a,b", "", true, {"a,b"}},
      {"x\xff\xfey\xff\xfe", "\xff\xfe", true, {"x", "y", ""}},
  };
  for (const Case& c : cases) {
    // The pieces point into c.text, which outlives them; the temporary views passed here need not.
    std::vector<UStringRef<Binary8Bit>> pieces =
        Split(B(c.text), B(c.separator), false, c.keepEmpty);
    std::vector<std::string> got;
    for (const auto& p : pieces)
      got.push_back(S(p));
    EXPECT_EQ(got, c.pieces) << c.text;
  }
  EXPECT_THROW(Split(B("a,,b"), B(","), true, true), BinaryManipulationNotSupported);
  try {
    TrimAsciiWhitespace(B(" a "));
    FAIL();
  } catch (const BinaryManipulationNotSupported& e) {
    EXPECT_EQ(S(e.uwhat()), "Operation not supported for Binary data.");
  }
}

TEST(Binary8Bit, JoinReplaceConcatenate) {
  // Matches are taken from the left without overlap: the first two letters become "b" and the
  // third stays, so the result is "ba" and not "ab".
  EXPECT_EQ(S(Replace(B("aaa"), B("aa"), B("b")).Ref()), "ba");
  EXPECT_EQ(S(Replace(B("aaa"), B(""), B("b")).Ref()), "aaa");
  // Named because the vector below keeps a view of it beyond its own statement.
  const std::string ff("\xff");
  std::vector<UStringRef<Binary8Bit>> one{B(ff)};
  EXPECT_EQ(S(Join(one, B(",")).Ref()), "\xff");
  // CopiedUString elements hold their own bytes, so temporaries will do here. The empty middle
  // element still gets a separator on both sides, hence four dashes.
  std::vector<CopiedUString<Binary8Bit>> three{B("a"), B(""), B("c")};
  EXPECT_EQ(S(Join(three, B("--")).Ref()), "a----c");
  std::vector<UStringRef<Binary8Bit>> none;
  EXPECT_EQ(Join(none, B(",")).SizeInUnits(), 0u);
  const std::string tail("\x00\xff", 2);
  EXPECT_EQ(S((B("ab") + B(tail)).Ref()), std::string("ab\x00\xff", 4));
}

}  // namespace

}  // namespace orv::files
