/*
 * Checks the byte classes, case folding, comparison and hex helpers of Ascii against answers
 * worked out separately. The class tests compare ByteSet objects with plain range predicates for
 * the 256 byte values. The case tests first tie the two fold tables to the C library, and the
 * later copying, cursor and filter tests then use those tables to build the text they expect.
 * Folding is expected to touch ASCII letters only, so bytes from 0x80 up recur as inputs that must
 * come through unchanged.
 */
#include "foundation/base/numbers/ascii.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <string>
#include <vector>

namespace orv::base {

namespace {

// One row of the class table. `set` is the accessor itself, not its result, so the test can call
// it twice and compare addresses; `member` takes an int so that its range checks work on values 0
// to 255 without sign trouble.
struct ClassCase {
  const char* name;
  const ByteSet& (*set)();
  std::function<bool(int)> member;
};

// Each class against an independent statement of its members.
TEST(AsciiClasses, HoldExactlyTheirMembers) {
  const std::vector<ClassCase> cases = {
      {"Printable", &Ascii::Printable, [](int b) { return b >= 0x21 && b <= 0x7E; }},
      {"Unprintable", &Ascii::Unprintable, [](int b) { return b <= 0x20 || b >= 0x7F; }},
      {"PlainText", &Ascii::PlainText, [](int b) { return b >= 0x20 && b <= 0x7E; }},
      {"Control", &Ascii::Control, [](int b) { return b <= 0x1F || b == 0x7F; }},
      {"High", &Ascii::High, [](int b) { return b >= 0x80; }},
      {"Low", &Ascii::Low, [](int b) { return b < 0x80; }},
      {"WhiteSpace", &Ascii::WhiteSpace,
       [](int b) { return b == 0x09 || b == 0x0A || b == 0x0D || b == 0x20; }},
      {"LinearWhiteSpace", &Ascii::LinearWhiteSpace, [](int b) { return b == 0x09 || b == 0x20; }},
      {"Alphabetic", &Ascii::Alphabetic,
       [](int b) { return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z'); }},
      {"Numeric", &Ascii::Numeric, [](int b) { return b >= '0' && b <= '9'; }},
      {"Alphanumeric", &Ascii::Alphanumeric,
       [](int b) {
         return (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
       }},
      {"Punctuation", &Ascii::Punctuation,
       [](int b) {
         return (b >= 0x21 && b <= 0x2F) || (b >= 0x3A && b <= 0x40) || (b >= 0x5B && b <= 0x60) ||
                (b >= 0x7B && b <= 0x7E);
       }},
      {"HexDigits", &Ascii::HexDigits,
       [](int b) {
         return (b >= '0' && b <= '9') || (b >= 'A' && b <= 'F') || (b >= 'a' && b <= 'f');
       }},
      {"Alphabetic_", &Ascii::Alphabetic_,
       [](int b) { return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b == '_'; }},
      {"Alphanumeric_", &Ascii::Alphanumeric_,
       [](int b) {
         return (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') ||
                b == '_';
       }},
      {"LowercaseAlphabet", &Ascii::LowercaseAlphabet, [](int b) { return b >= 'a' && b <= 'z'; }},
      {"UppercaseAlphabet", &Ascii::UppercaseAlphabet, [](int b) { return b >= 'A' && b <= 'Z'; }},
      {"Newline", &Ascii::Newline, [](int b) { return b == 0x0A || b == 0x0D; }},
  };
  for (const ClassCase& c : cases) {
    // The counter is an int because an unsigned char would wrap from 255 to 0 and the loop would
    // never end.
    for (int b = 0; b < 256; ++b) {
      EXPECT_EQ(c.set().Contains(static_cast<unsigned char>(b)), c.member(b))
          << c.name << " byte 0x" << std::hex << b;
    }
    // Two calls must give the same address: an accessor hands out a reference to one lasting set,
    // not a set built for that call.
    EXPECT_EQ(&c.set(), &c.set()) << c.name << " is one object";
  }
}

// The union and the intersection are checked together: the first shows that no byte is left out,
// the second that no byte is in both, so Unprintable is exactly the complement of Printable.
TEST(AsciiClasses, RelationsBetweenClasses) {
  EXPECT_EQ(Ascii::Printable() | Ascii::Unprintable(), ByteSet::All());
  EXPECT_EQ(Ascii::Printable() & Ascii::Unprintable(), ByteSet::None());
  // The counts agree as well: 62 letters and digits plus 32 punctuation bytes make the 94 bytes
  // from 0x21 to 0x7E.
  EXPECT_EQ(Ascii::Alphanumeric() | Ascii::Punctuation(), Ascii::Printable());
  EXPECT_EQ(Ascii::High(), ~Ascii::Low());
  // Vertical tab and form feed count as space for the C function isspace, but WhiteSpace leaves
  // them out.
  EXPECT_FALSE(Ascii::WhiteSpace().Contains(0x0B));
  EXPECT_FALSE(Ascii::WhiteSpace().Contains(0x0C));
  EXPECT_FALSE(Ascii::Printable().Contains(' '));
  EXPECT_TRUE(Ascii::PlainText().Contains(' '));
}

TEST(AsciiCase, TablesAreCorrectAndMatchTheCLocale) {
  EXPECT_TRUE(Ascii::CaseTablesAreCorrect());
  // The C functions are asked about 0 to 127 only, since their answers above that depend on the
  // locale. The upper half must map to itself and has its own loop below.
  for (int b = 0; b < 128; ++b) {
    EXPECT_EQ(Ascii::lowercaseTable[b], std::tolower(b)) << b;
    EXPECT_EQ(Ascii::uppercaseTable[b], std::toupper(b)) << b;
  }
  for (int b = 0x80; b < 256; ++b) {
    EXPECT_EQ(Ascii::lowercaseTable[b], b);
    EXPECT_EQ(Ascii::uppercaseTable[b], b);
  }
}

// 0xC9 and 0xE9 differ only in bit 0x20, just as 'I' and 'i' do, so folding by that bit without a
// range check would wrongly make them equal.
TEST(AsciiCase, HighBytesNeverFold) {
  EXPECT_EQ(Ascii::LowerCase(ConstData("\xC9")), "\xC9");
  EXPECT_EQ(Ascii::RaiseCase(ConstData("\xE9")), "\xE9");
  EXPECT_FALSE(Ascii::EqualIgnoringCase(ConstData("\xC9"), ConstData("\xE9")));
}

TEST(AsciiCase, CopyingForms) {
  EXPECT_EQ(Ascii::LowerCase(ConstData("Content-Type: X\xC3\x89")), "content-type: x\xC3\x89");
  // '[' follows 'Z', '`' precedes 'a' and '{' follows 'z', so a letter range that is one too wide
  // at any of these ends would change the text.
  EXPECT_EQ(Ascii::RaiseCase(ConstData("a_z[`]{~}")), "A_Z[`]{~}");
  EXPECT_EQ(Ascii::LowerCase(ConstData()), "");
}

TEST(AsciiCase, RangeFormThrowsAfterWritingWhatFits) {
  unsigned char target[3] = {0, 0, 0};
  // Five bytes go into room for three. The call throws, yet the target already holds the three
  // folded bytes, so a caller that catches DataOverflow finds its target changed.
  EXPECT_THROW(Ascii::LowerCase(ConstData("ABCDE"), Data(target, 3)), DataOverflow);
  EXPECT_EQ(ConstData(target, 3), ConstData("abc"));

  // A target of exactly the source's length is enough; there is no need for a spare byte.
  unsigned char exact[5];
  Ascii::RaiseCase(ConstData("abcde"), Data(exact, 5));
  EXPECT_EQ(ConstData(exact, 5), ConstData("ABCDE"));
}

TEST(AsciiCase, RangeFormInPlace) {
  char text[] = "MiXeD 9";
  // The length 7 leaves out the terminating NUL, which therefore survives both calls and lets
  // EXPECT_STREQ find the end. Source and target are the same range here, so a byte must be read
  // before its place is written.
  Data d(text, 7);
  Ascii::LowerCase(d, d);
  EXPECT_STREQ(text, "mixed 9");
  Ascii::RaiseCase(d, d);
  EXPECT_STREQ(text, "MIXED 9");
}

TEST(AsciiCase, CursorFormStopsAtTheShorterSide) {
  // Unlike the range form, running out of room is no error here. Both cursors move past what was
  // handled: three of five bytes are written, two stay in `in`, and a caller could go on with a
  // fresh buffer.
  ConstBuffer in(ConstData("ABCDE"));
  unsigned char area[3];
  Buffer out(Data(area, 3));
  Ascii::LowerCase(in, out);
  EXPECT_EQ(in.RestLength(), 2u);
  EXPECT_TRUE(out.IsFull());
  EXPECT_EQ(ConstData(area, 3), ConstData("abc"));

  // Now the source is the shorter side: it is used up after three bytes, and Used() covers those
  // three rather than the whole area of eight.
  unsigned char big[8];
  BufferMaster room(Data(big, 8));
  ConstBuffer rest(ConstData("xYz"));
  Ascii::RaiseCase(rest, room);
  EXPECT_TRUE(rest.IsEmpty());
  EXPECT_EQ(room.Used(), ConstData("XYZ"));
}

// The cursor form lowers whole words at once: every byte at every place of a word and of
// the tail after the words, and every cut by the room, as the table maps it.
TEST(AsciiCase, CursorFormLowersEveryByteWherever) {
  for (unsigned b = 0; b < 256; ++b) {
    for (std::size_t at = 0; at < 19; ++at) {
      // Nineteen bytes, which is two groups of eight and a tail of three, matching the bound of
      // `at`. The fill holds the neighbours of both letter ranges, and 0xC1 and 0xDA, which are
      // 'A' and 'Z' with the top bit set. The literal is split after \xFF because the hex escape
      // would otherwise swallow the letters A to F that follow.
      std::string text =
          "@Z[`az{\x80\xC1\xDA\xFF"
          "ABCDEFGH";
      text[at] = static_cast<char>(b);
      std::string want;
      // Reading the characters as unsigned char keeps the table index from going negative for
      // bytes from 0x80 up.
      for (unsigned char c : text)
        want += static_cast<char>(Ascii::lowercaseTable[c]);
      // The rooms lie around a group of eight: none, one short, exact and one over, then the whole
      // text and more than the whole text. The largest is 22, which fits the area of 32.
      for (std::size_t room : {std::size_t{0}, std::size_t{7}, std::size_t{8}, std::size_t{9},
                               text.size(), text.size() + 3}) {
        ConstBuffer in(ConstData(text.data(), text.size()));
        unsigned char area[32] = {};
        Buffer out(Data(area, room));
        Ascii::LowerCase(in, out);
        // With room 9, for example, nine bytes are written and ten of the nineteen must remain in
        // `in`.
        const std::size_t fit = std::min(room, text.size());
        // ASSERT rather than EXPECT ends the test at the first mismatch; one fault could otherwise
        // be reported for thousands of the 29184 combinations.
        ASSERT_EQ(in.RestLength(), text.size() - fit);
        ASSERT_EQ(ConstData(area, fit), ConstData(want.data(), fit)) << b << " at " << at;
      }
    }
  }
}

// The question is whether a letter of the other case is present, not whether the text consists of
// letters. Digits, '-', high bytes and empty text therefore pass.
TEST(AsciiCase, IsLowercaseAndIsUppercase) {
  EXPECT_TRUE(Ascii::IsLowercase(ConstData("abc-1")));
  EXPECT_FALSE(Ascii::IsLowercase(ConstData("aBc")));
  EXPECT_TRUE(Ascii::IsLowercase(ConstData()));
  EXPECT_TRUE(Ascii::IsUppercase(ConstData("ABC-1\xE9")));
  EXPECT_FALSE(Ascii::IsUppercase(ConstData("AbC")));
  EXPECT_TRUE(Ascii::IsUppercase(ConstData()));
}

TEST(AsciiCase, FiltersAreSingletonsAndLowerAStreamHoweverItIsCut) {
  EXPECT_EQ(&Ascii::LowerCase(), &Ascii::LowerCase());
  EXPECT_EQ(&Ascii::RaiseCase(), &Ascii::RaiseCase());
  // Flushed() is true before any input, so the filter starts with nothing held back.
  EXPECT_TRUE(Ascii::LowerCase().Flushed());

  // Longer than one filtering round, so the filterer runs several steps.
  std::string input;
  // 3000 bytes run through the 256 values eleven times and then part of a twelfth, so the cuts
  // between rounds meet varied bytes.
  for (int i = 0; i < 3000; ++i)
    input += static_cast<char>(i % 256);
  std::string lowered;
  std::string raised;
  for (unsigned char c : input) {
    lowered += static_cast<char>(Ascii::lowercaseTable[c]);
    raised += static_cast<char>(Ascii::uppercaseTable[c]);
  }
  EXPECT_EQ(ApplyFilter(ConstData(input.data(), input.size()), Ascii::LowerCase()), lowered);
  EXPECT_EQ(ApplyFilter(ConstData(input.data(), input.size()), Ascii::RaiseCase()), raised);
}

TEST(AsciiCompare, EqualIgnoringCase) {
  EXPECT_TRUE(Ascii::EqualIgnoringCase(ConstData("ABC"), ConstData("abc")));
  EXPECT_FALSE(Ascii::EqualIgnoringCase(ConstData("ABC"), ConstData("abcd")));
  // '_' is 0x5F and differs from 0x7F only in bit 0x20. Ignoring that bit for non-letters would
  // report these two texts as equal.
  EXPECT_FALSE(Ascii::EqualIgnoringCase(ConstData("a_"), ConstData("A\x7F")));
  EXPECT_TRUE(Ascii::EqualIgnoringCase(ConstData(), ConstData()));
  // Same start, same length: equal without looking.
  const char* text = "Same";
  EXPECT_TRUE(Ascii::EqualIgnoringCase(ConstData(text, 4), ConstData(text, 4)));
  // A shared start is not enough to be equal; the lengths must match too.
  EXPECT_FALSE(Ascii::EqualIgnoringCase(ConstData(text, 4), ConstData(text, 3)));
}

// Two texts with the expected sign under each folding. The two signs differ when a byte between
// 'Z' and 'a' meets a letter.
struct CompareCase {
  const char* id;
  ConstData a;
  ConstData b;
  int lower;  // sign of CompareLowercase
  int upper;  // sign of CompareUppercase
};

// Reduces a comparison result to -1, 0 or 1, because a mismatch yields a byte difference of any
// size, such as 29 for '_' - 'B'.
int Sign(int v) {
  return v < 0 ? -1 : v > 0 ? 1 : 0;
}

TEST(AsciiCompare, ThreeWayOrders) {
  // In cmp-8 '[' is 0x5B, which is below 'a' (0x61) but above 'A' (0x41), so the order turns round
  // with the folding.
  const CompareCase cases[] = {
      {"cmp-1", "a_", "aB", -1, 1},  // '_' sorts before letters lowered, after raised
      {"cmp-2", "abc", "ABCD", -1, -1}, {"cmp-3", "ABCD", "abc", 1, 1},
      {"cmp-4", "abc", "ABC", 0, 0},    {"cmp-5", "", "", 0, 0},
      {"cmp-6", "", "a", -1, -1},       {"cmp-7", "\xE9", "a", 1, 1},  // unsigned bytes
      {"cmp-8", "[", "a", -1, 1},
  };
  for (const CompareCase& c : cases) {
    EXPECT_EQ(Sign(Ascii::CompareLowercase(c.a, c.b)), c.lower) << c.id;
    EXPECT_EQ(Sign(Ascii::CompareUppercase(c.a, c.b)), c.upper) << c.id;
  }
  // When one folded text is a prefix of the other, the result is exactly -1 or 1 whatever the
  // lengths. At a differing byte it is the difference of the folded bytes, here 95 - 98 = -3
  // lowered.
  EXPECT_EQ(Ascii::CompareLowercase(ConstData("abc"), ConstData("ABCD")), -1);
  EXPECT_EQ(Ascii::CompareLowercase(ConstData("ABCD"), ConstData("abc")), 1);
  EXPECT_EQ(Ascii::CompareLowercase(ConstData("a_"), ConstData("aB")), '_' - 'b');
  EXPECT_EQ(Ascii::CompareUppercase(ConstData("a_"), ConstData("aB")), '_' - 'B');
}

TEST(AsciiCompare, NulTerminatedForm) {
  EXPECT_EQ(Ascii::CompareLowercase("abc", "ABC"), 0);
  // The end of the shorter string must sort before 0xE9. Bytes taken as signed char would make
  // 0xE9 negative and reverse both this line and the next.
  EXPECT_LT(Ascii::CompareLowercase("a", "a\xE9"), 0);
  EXPECT_GT(Ascii::CompareLowercase("a\xE9", "a"), 0);
  EXPECT_EQ(Ascii::CompareLowercase("a_", "aB"), '_' - 'b');
  EXPECT_EQ(Ascii::CompareLowercase("", ""), 0);
  EXPECT_EQ(Ascii::CompareLowercase("\xE9", "a"), 0xE9 - 'a');
}

TEST(AsciiHex, DigitValuesAndDigits) {
  EXPECT_EQ(Ascii::HexDigitValue('F'), 15u);
  EXPECT_EQ(Ascii::HexDigitValue('f'), 15u);
  EXPECT_EQ(Ascii::HexDigitValue('0'), 0u);
  EXPECT_EQ(Ascii::HexDigit(11), 'b');
  // Goes there and back for the sixteen values. HexDigit gives lower case, so the raised digit is
  // tried as well; raising leaves '0' to '9' as they are.
  for (unsigned v = 0; v < 16; ++v) {
    const unsigned char d = Ascii::HexDigit(v);
    EXPECT_TRUE(Ascii::HexDigits().Contains(d));
    EXPECT_EQ(Ascii::HexDigitValue(d), v);
    EXPECT_EQ(Ascii::HexDigitValue(Ascii::uppercaseTable[d]), v);
  }
}

TEST(AsciiExamples, HeaderExamples) {
  EXPECT_TRUE(Ascii::Alphabetic().Contains('q'));
  EXPECT_TRUE(Ascii::EqualIgnoringCase(ConstData("Host"), "HOST"));
  EXPECT_EQ(Ascii::LowerCase(ConstData("Content-Type")), "content-type");
  EXPECT_EQ(Ascii::HexDigitValue('F'), 15u);
  EXPECT_EQ(Ascii::HexDigit(11), 'b');
}

}  // namespace

}  // namespace orv::base
