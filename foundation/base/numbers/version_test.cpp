#include "foundation/base/numbers/version.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/base/bytes/binary_serialization.h"
#include "foundation/base/text/text_receivers.h"
#include "testing/foundation/test_support.h"

namespace orv::base {

namespace {

ManyVersionOfSize<128> V(const std::string& text) {
  return TextToManyVersion(ConstData(text.data(), text.size()));
}

std::string T(ConstManyVersionRef v) {
  return MakeString(ManyVersionToText(v));
}

TEST(ManyVersion, DottedTextOfTheGatherRequest) {
  struct Case {
    const char* text;
    const char* dotted;
  } cases[] = {{"12,4,0,7", "12.4.0.7"},
               {"12,4,0,0", "12.4"},
               {"", ""},
               {"0,0", ""},
               {"4294967295", "4294967295"}};
  for (const Case& c : cases) {
    EXPECT_EQ(MakeString(ManyVersionToDottedText(V(c.text))), c.dotted) << c.text;
  }
}

TEST(ManyVersion, TextRoundTrips) {
  struct Case {
    const char* text;
    const char* printed;
  } cases[] = {
      {"12,4,0,7", "12,4,0,7"},
      {"12,4,0,0", "12,4"},
      {"", ""},
      {"0,0,0", ""},
      {" 3 , 4 ", "3,4"},
      {"3 4", "3,4"},
      {"3\t\r\n4", "3,4"},
      {"3,,4", "3,4"},
      {",3", "3"},
      {"3.4", "3"},
      {"1.2.3", "1"},
      {"x3", ""},
      {"3,x,4", "3"},
      {"007,010", "7,10"},
      {"4294967295", "4294967295"},
      {"4294967296", "4294967295"},
      {"99999999999", "4294967295"},
      {"123456789012345678901234567890,1", "4294967295,1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(T(V(c.text)), c.printed) << c.text;
    // The printed form reads back as the same version.
    EXPECT_TRUE(V(T(V(c.text))) == V(c.text)) << c.text;
  }
}

TEST(ManyVersion, HoldsAtMost128Parts) {
  std::string text, first128;
  for (int i = 1; i <= 130; ++i) {
    text += (i > 1 ? "," : "") + std::to_string(4294967295u - i);
    if (i == 128)
      first128 = text;
  }
  ManyVersionOfSize<128> v = V(text);
  EXPECT_EQ(v[127], 4294967295u - 128);
  EXPECT_EQ(T(v), first128);
  EXPECT_EQ(ConstData(ManyVersionToText(v)).Length(), 128u * 10 + 127);
}

TEST(ManyVersion, MakerInAChainIgnoresHowTheTextIsCut) {
  const std::string text = " 12, 4 ,,9876543210 7.5,3";
  for (unsigned seed = 0; seed < 20; ++seed) {
    ManyVersionOfSize<128> v = V("9,9,9,9,9,9");  // the maker clears what it does not write
    ManyVersionMaker maker;
    PushInPieces(maker(v), ConstData(text.data(), text.size()), seed, 3);
    EXPECT_EQ(T(v), "12,4,4294967295,7") << seed;
  }
}

TEST(ManyVersion, Comparisons) {
  struct Case {
    const char* a;
    const char* b;
    bool equal, lessOrEqual, dominates, strictly, conflicts;
  } cases[] = {
      {"1,2", "1,2,0", true, true, true, false, false},
      {"1,2", "1,10", false, true, false, false, false},
      {"1,10", "1,9", false, false, true, true, false},
      {"1,2,1", "1,2", false, false, true, true, false},
      {"2,5", "1,5", false, false, true, true, false},
      {"2,5", "2,5", true, true, true, false, false},
      {"2,3", "1,5", false, false, false, false, true},
      {"1,5", "2,3", false, true, false, false, true},
      {"", "", true, true, true, false, false},
      {"", "0,1", false, true, false, false, false},
      {"4294967295", "4294967294,7", false, false, false, false, true},
  };
  for (const Case& c : cases) {
    ManyVersionOfSize<128> a = V(c.a), b = V(c.b);
    EXPECT_EQ(a == b, c.equal) << c.a << " " << c.b;
    EXPECT_EQ(a <= b, c.lessOrEqual) << c.a << " " << c.b;
    EXPECT_EQ(Dominates(a, b), c.dominates) << c.a << " " << c.b;
    EXPECT_EQ(StrictlyDominates(a, b), c.strictly) << c.a << " " << c.b;
    EXPECT_EQ(Conflicts(a, b), c.conflicts) << c.a << " " << c.b;
    EXPECT_EQ(Conflicts(b, a), c.conflicts) << c.a << " " << c.b;
  }
}

TEST(ManyVersion, ShortViewsCountMissingPartsAsZero) {
  const std::uint32_t a[] = {1, 7};
  const std::uint32_t b[] = {3, 2, 4};
  ConstManyVersionRef va(a, a + 2), vb(b, b + 3);
  EXPECT_EQ(T(Sup(va, vb)), "3,7,4");
  EXPECT_EQ(T(Inf(va, vb)), "1,2");
  EXPECT_EQ(T(Sup(vb, va)), "3,7,4");
  EXPECT_FALSE(va == vb);
  EXPECT_TRUE(va <= vb);
  const std::uint32_t c[] = {1, 7, 0, 0};
  EXPECT_TRUE(va == ConstManyVersionRef(c, c + 4));
  EXPECT_EQ(WithoutTrailingZeroes(ConstManyVersionRef(c, c + 4)).Size(), 2u);
  EXPECT_TRUE(WithoutTrailingZeroes(V("")).IsEmpty());
}

TEST(ManyVersion, SameVersions) {
  ConstManyVersionRef empty;
  EXPECT_TRUE(SameVersions(5, empty, 5, empty));
  EXPECT_FALSE(SameVersions(5, empty, 6, empty));
  EXPECT_TRUE(SameVersions(5, V("1,2"), 6, V("1,2,0")));
  EXPECT_FALSE(SameVersions(5, V("1,2"), 5, V("1,3")));
}

// Bitwise CRC-32/BZIP2, written independently of the table-driven receiver.
std::uint32_t ReferenceCrc(const std::string& bytes) {
  std::uint32_t reg = 0xFFFFFFFF;
  for (unsigned char b : bytes) {
    reg ^= std::uint32_t(b) << 24;
    for (int i = 0; i < 8; ++i)
      reg = (reg & 0x80000000u) ? (reg << 1) ^ 0x04C11DB7u : reg << 1;
  }
  return ~reg;
}

TEST(ManyVersion, Checksum) {
  EXPECT_EQ(CRC(V("")), 0u);
  EXPECT_EQ(CRC(V("1,2")), CRC(V("1,2,0,0")));
  EXPECT_EQ(CRC(V("1,2")), ReferenceCrc(std::string("\1\0\0\0\2\0\0\0", 8)));
  EXPECT_EQ(CRC(V("4294967295,0,3")),
            ReferenceCrc(std::string("\xFF\xFF\xFF\xFF\0\0\0\0\3\0\0\0", 12)));
  EXPECT_NE(CRC(V("1,2")), CRC(V("2,1")));
}

std::string Stored(ConstManyVersionRef v) {
  std::string out;
  StringReceiver receiver(out);
  DataSerialize(receiver, v);
  return out;
}

TEST(ManyVersion, StoredForm) {
  EXPECT_EQ(Stored(V("1,2")), std::string("\x02\1\0\0\0\2\0\0\0", 9));
  EXPECT_EQ(Stored(V("")), std::string(1, '\0'));
  EXPECT_EQ(Stored(V("0,258,0")), std::string("\x02\0\0\0\0\x02\x01\0\0", 9));

  std::string full;
  for (int i = 1; i <= 128; ++i)
    full += (i > 1 ? "," : "") + std::to_string(i * 33554431u);
  std::string bytes = Stored(V(full)) + Stored(V("3"));
  ASSERT_EQ(bytes.size(), 1u + 512 + 5);
  ConstDataReader in(ConstData(bytes.data(), bytes.size()));
  ManyVersionOfSize<128> back = V("9,9,9");
  DataSerialize(in, back);
  EXPECT_EQ(T(back), full);
  DataSerialize(in, back);
  EXPECT_EQ(T(back), "3");  // the remaining parts are cleared
  EXPECT_TRUE(in.Finished());
}

TEST(ManyVersion, BadStoredForms) {
  ManyVersionOfSize<128> v = V("5,6");
  std::string tooMany(1, char(129));
  tooMany += std::string(129 * 4, '\1');
  ConstDataReader in1(ConstData(tooMany.data(), tooMany.size()));
  EXPECT_THROW(DataSerialize(in1, v), RequiredValueWouldOverflow);
  std::string truncated("\x02\1\0\0\0\2\0", 7);
  ConstDataReader in2(ConstData(truncated.data(), truncated.size()));
  EXPECT_THROW(DataSerialize(in2, v), NoMoreData);
  EXPECT_EQ(T(v), "5,6");  // a failed read leaves the value as it was

  // A view longer than a version can hold is refused rather than stored with a wrong count.
  std::uint32_t long_[200];
  std::fill(long_, long_ + 200, 1u);
  std::string out;
  StringReceiver receiver(out);
  EXPECT_THROW(DataSerialize(receiver, ConstManyVersionRef(long_, long_ + 200)),
               RequiredValueWouldOverflow);
  EXPECT_TRUE(out.empty());
}

TEST(ManyVersion, Examples) {
  ManyVersionOfSize<128> a = TextToManyVersion(ConstData("12,4,0,7"));
  ManyVersionOfSize<128> b = TextToManyVersion(ConstData("12,5"));
  EXPECT_TRUE(a <= b);
  EXPECT_EQ(MakeString(ManyVersionToText(Sup(a, b))), "12,5,0,7");
  EXPECT_EQ(CRC(a), CRC(TextToManyVersion(ConstData("12,4,0,7,0"))));
}

}  // namespace

}  // namespace orv::base
