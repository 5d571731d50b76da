#include "foundation/base/text/named_encoding.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/base/text/us_ascii.h"

namespace orv::base {

namespace {

IANANamedTextEncoding E(const char* name) {
  return IANANamedTextEncoding(name);
}

TEST(NamedEncoding, HoldsTheNameUnchangedWithTwoTerminators) {
  IANANamedTextEncoding e(ConstData(" Latin1 "));
  EXPECT_EQ(e.Name(), " Latin1 ");
  EXPECT_EQ(e.Length(), 8u);
  EXPECT_EQ(ConstData(e), ConstData(" Latin1 "));
  EXPECT_EQ(e.CName()[8], 0);
  EXPECT_EQ(e.CName()[9], 0);
  EXPECT_EQ(IANANamedTextEncoding().Name(), "");
  EXPECT_EQ(IANANamedTextEncoding(static_cast<const char*>(nullptr)).Name(), "");
}

TEST(NamedEncoding, CapacityIs48Bytes) {
  EXPECT_EQ(IANANamedTextEncoding(std::string(48, 'x')).Length(), 48u);
  EXPECT_THROW(IANANamedTextEncoding(std::string(49, 'x')), ConstDataCapacityExceeded);
  const std::string long_name(49, 'y');
  EXPECT_THROW(IANANamedTextEncoding(ConstData(long_name.data(), long_name.size())),
               ConstDataCapacityExceeded);
}

TEST(NamedEncoding, CopiesKeepTheName) {
  IANANamedTextEncoding a("koi8-r");
  IANANamedTextEncoding b = a;
  a = IANANamedTextEncoding("x");
  EXPECT_EQ(b.Name(), "koi8-r");
  EXPECT_EQ(a.Name(), "x");
}

TEST(NamedEncoding, Normalization) {
  struct Case {
    const char* name;
    const char* normal;
  } cases[] = {
      {"Latin1", "iso-8859-1"},
      {"US-ASCII", "us-ascii"},
      {"UTF-8", "utf-8"},
      {"Shift_JIS", "shift_jis"},
      {"iso-8859-15", "iso-8859-15"},
      {"", ""},
      {"ANSI_X3.4-1968", "us-ascii"},
      {"IBM819", "iso-8859-1"},
      {"us", "us-ascii"},
      {"usa", "usa"},
      {"ISO_8859-1:1987", "iso-8859-1"},
      {"iso_8859-1:198", "iso_8859-1:198"},
      {"CP367", "us-ascii"},
      {"l", "l"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(NormalizeIANAEncoding(E(c.name)).Name(), c.normal) << c.name;
}

TEST(NamedEncoding, NormalizationKeepsBytesAbove7F) {
  EXPECT_EQ(NormalizeIANAEncoding(E("A\xC9")).Name(), "a\xC9");
}

TEST(NamedEncoding, Equality) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {"LATIN1", "iso_8859-1:1987", true},
      {"UTF8", "UTF-8", false},
      {"utf-8", "UTF-8", true},
      {"IBM367", "us-ascii", true},
      {"", "", true},
      {"iso-8859-15", "latin1", false},
      {"csASCII", "ISO646-US", true},
      {"koi8-r", "KOI8-R", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(E(c.a) == E(c.b), c.equal) << c.a << " vs " << c.b;
    EXPECT_EQ(E(c.a) != E(c.b), !c.equal) << c.a << " vs " << c.b;
  }
}

TEST(NamedEncoding, MakeUTF8RefOfAsciiInAnyEncoding) {
  const unsigned char ascii[] = {'a', 'b', 0x7F};
  UStringRef<IANANamedTextEncoding> text(ascii, ascii + 3, E("windows-1252"));
  UStringRef<UTF8> u = MakeUTF8Ref(text);
  EXPECT_EQ(u.begin(), ascii);
  EXPECT_EQ(u.SizeInUnits(), 3u);
}

TEST(NamedEncoding, MakeUTF8RefRefusesOtherBytesOutsideUTF8) {
  const unsigned char latin[] = {'c', 'a', 'f', 0xE9};
  UStringRef<IANANamedTextEncoding> text(latin, latin + 4, E("windows-1252"));
  EXPECT_THROW(MakeUTF8Ref(text), NamedNotIANAUTF8Encoding);
  // "UTF8" is no alias of "UTF-8".
  UStringRef<IANANamedTextEncoding> plain(latin, latin + 4, E("UTF8"));
  EXPECT_THROW(MakeUTF8Ref(plain), NamedNotIANAUTF8Encoding);
}

TEST(NamedEncoding, MakeUTF8RefPassesUTF8Unvalidated) {
  const unsigned char bad[] = {0xC3, 0x28, 0xFF};
  UStringRef<IANANamedTextEncoding> text(bad, bad + 3, E("utf-8"));
  UStringRef<UTF8> u = MakeUTF8Ref(text);
  EXPECT_EQ(u.begin(), bad);
  EXPECT_EQ(u.end(), bad + 3);
}

TEST(NamedEncoding, PointersWrapUSAscii) {
  const unsigned char bytes[] = {0x00, 0x41, 0x7F, 0x80};
  EXPECT_TRUE(NamedPointersWrapUSAscii(bytes, bytes));
  EXPECT_TRUE(NamedPointersWrapUSAscii(bytes, bytes + 3));
  EXPECT_FALSE(NamedPointersWrapUSAscii(bytes, bytes + 4));
}

TEST(NamedEncoding, UTF8EncodingIsNamedUTF8) {
  EXPECT_EQ(GetUTF8Encoding().Name(), "UTF-8");
  EXPECT_EQ(&GetUTF8Encoding(), &GetUTF8Encoding());
}

TEST(NamedEncoding, TextOwnersCarryTheEncoding) {
  const unsigned char bytes[] = {0xE9};
  UStringRef<IANANamedTextEncoding> view(bytes, bytes + 1, E("ISO-8859-1"));
  CopiedUString<IANANamedTextEncoding> copy(view);
  EXPECT_EQ(copy.Encoding().Name(), "ISO-8859-1");
  EXPECT_TRUE(copy.Encoding() == E("latin1"));
}

}  // namespace

}  // namespace orv::base
