#include "foundation/base/numbers/stringy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/base/text/text_receivers.h"
#include "foundation/files/file_errors.h"
#include "foundation/files/file_location.h"
#include "foundation/files/open_file.h"
#include "testing/foundation/test_support.h"

namespace orv::base {

using namespace orv::files;

namespace {

std::string S(const Stringy& s) {
  return s.Text() == nullptr ? std::string("<none>") : std::string(s.Text(), s.Length());
}

TEST(Stringy, InlineUpTo127CharactersThenHeap) {
  Stringy a(std::string(127, 'a').c_str());
  EXPECT_TRUE(a.IsInline());
  EXPECT_EQ(a.Size(), 128u);
  Stringy b(std::string(128, 'b').c_str());
  EXPECT_FALSE(b.IsInline());
  EXPECT_EQ(b.Length(), 128u);
  a += 'x';
  EXPECT_FALSE(a.IsInline());
  EXPECT_EQ(S(a), std::string(127, 'a') + "x");
  // Copies never share storage.
  Stringy c(b);
  EXPECT_NE(c.Text(), b.Text());
  EXPECT_EQ(S(c), S(b));
  // Appending a string to itself, and assigning a view into the own text.
  Stringy d("abc");
  d += d;
  EXPECT_EQ(S(d), "abcabc");
  b += b;
  EXPECT_EQ(S(b), std::string(256, 'b'));
  b = b.Text() + 200;
  EXPECT_EQ(S(b), std::string(56, 'b'));
  EXPECT_TRUE(b.IsInline());
  d = d.Text() + 2;
  EXPECT_EQ(S(d), "cabc");
}

TEST(Stringy, TheTwoEmptyForms) {
  Stringy none;
  Stringy nul("");
  EXPECT_EQ(none.Size(), 0u);
  EXPECT_EQ(nul.Size(), 1u);
  EXPECT_EQ(none.Compare(nul), 0);
  EXPECT_TRUE(none == nul);
  EXPECT_NE(none.CompareNoCase(nul), 0);
  EXPECT_FALSE(none.EqualIgnoringCase(nul));
  EXPECT_EQ(Stringy(nul).Size(), 0u);  // copies of an empty string have no text
  EXPECT_EQ(Stringy(static_cast<const char*>(nullptr)).Size(), 0u);
  EXPECT_EQ(Stringy("x", 0u).Size(), 0u);
  EXPECT_TRUE(nul.Contains(""));
  EXPECT_FALSE(none.Contains(""));
  EXPECT_TRUE(none.Contains(nullptr));
  Stringy blanks(" \t\r\n ");
  blanks.StripLeadingAndTrailingWhite();
  EXPECT_EQ(blanks.Size(), 0u);
  EXPECT_THROW(Stringy("x", 0xFFFFFFFFu), StringyLengthTooLong);
}

// Positions and counts are ints: a text they could not reach is refused before any byte of
// it is read (the mapping faults on any touch).
TEST(Stringy, TextsBeyondAnIntPositionAreRefused) {
  MappedBytes huge(std::uint64_t{1} << 32, false);
  const char* p = reinterpret_cast<const char*>(huge.Start());
  EXPECT_THROW(Stringy(p, 0x80000000u), StringyLengthTooLong);
  EXPECT_THROW(Stringy(ConstData(huge.Start(), std::uint64_t{1} << 31)), StringyLengthTooLong);
  EXPECT_THROW(Stringy(ConstData(huge.Start(), huge.Size())), StringyLengthTooLong);
  Stringy s("ab");
  EXPECT_THROW(s += ConstData(huge.Start(), 0x7FFFFFFEu), StringyLengthTooLong);
  EXPECT_EQ(S(s), "ab");
}

TEST(Stringy, NumbersAndCountedBytes) {
  EXPECT_EQ(S(Stringy(-42)), "-42");
  EXPECT_EQ(S(Stringy(4294967295u)), "4294967295");
  EXPECT_EQ(S(Stringy(18446744073709551615ull)), "18446744073709551615");
  Stringy embedded("a\0b", 3u);
  EXPECT_EQ(embedded.Length(), 3u);
  EXPECT_EQ(embedded[2], 'b');
  EXPECT_EQ(S(Stringy(ConstData("xyz"))), "xyz");
}

TEST(Stringy, IndexingAndSearch) {
  Stringy abc("abc");
  EXPECT_EQ(abc[1], 'b');
  EXPECT_EQ(abc[3], '\0');
  EXPECT_EQ(abc[4], '\0');
  EXPECT_EQ(Stringy()[0], '\0');
  Stringy path("a/b/c");
  EXPECT_EQ(path.Find('/'), 1);
  EXPECT_EQ(path.FindFromRight('/'), 3);
  EXPECT_EQ(path.Find('x'), -1);
  EXPECT_TRUE(path.Contains("b/c"));
  EXPECT_FALSE(path.Contains("c/"));
  EXPECT_TRUE(path.StartsWith("a/"));
  EXPECT_TRUE(path.StartsWith(""));
  EXPECT_FALSE(path.StartsWith("a/b/c/"));
  EXPECT_TRUE(Stringy("Hello").StartsWithIgnoringCase("hEL"));
  EXPECT_TRUE(Stringy("Hello").StartsWithIgnoringCase(Stringy("HELLO")));
  EXPECT_FALSE(Stringy("Hello").StartsWithIgnoringCase("hello!"));
}

TEST(Stringy, Slicing) {
  Stringy hello("hello");
  struct Case {
    Stringy got;
    const char* want;
  } cases[] = {
      {hello.Mid(1, 100), "ello"}, {hello.Mid(9, 2), "<none>"},   {hello.Mid(-2, 2), "he"},
      {hello.Mid(2), "llo"},       {hello.Left(-3), "<none>"},    {hello.Left(2), "he"},
      {hello.Left(99), "hello"},   {hello.Right(3), "llo"},       {hello.Right(-1), "<none>"},
      {hello.Right(9), "hello"},   {Stringy().Left(3), "<none>"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(S(c.got), c.want);
  EXPECT_EQ(S(Stringy("a/b/ c  ").SubstringAfterLastSeparator('/')), "c");
  EXPECT_EQ(S(Stringy("abc").SubstringAfterLastSeparator('/')), "<none>");
}

TEST(Stringy, ChangingInPlace) {
  Stringy s(" \t x y \n");
  s.TrimLeft();
  EXPECT_EQ(S(s), "x y \n");
  s.StripLeadingAndTrailingWhite();
  EXPECT_EQ(S(s), "x y");
  EXPECT_EQ(s.Replace(' ', '_'), 1u);
  EXPECT_EQ(S(s), "x_y");
  EXPECT_EQ(Stringy().Replace('a', 'b'), 0u);
  s.MakeUpper();
  EXPECT_EQ(S(s), "X_Y");
  s.MakeLower();
  EXPECT_EQ(S(s), "x_y");
  // Trimming a heap text down into the inline area.
  Stringy big((std::string(200, ' ') + "z").c_str());
  big.TrimLeft();
  EXPECT_EQ(S(big), "z");
  EXPECT_TRUE(big.IsInline());
}

TEST(Stringy, Comparison) {
  EXPECT_LT(Stringy("abc").Compare("abd"), 0);
  EXPECT_LT(Stringy("ab").Compare("abc"), 0);
  EXPECT_GT(Stringy("abc").Compare("ab"), 0);
  EXPECT_LT(Stringy().Compare("a"), 0);
  EXPECT_LT(Stringy("\x7F").Compare("\x80"), 0);  // unsigned bytes
  EXPECT_EQ(Stringy("ab").CompareNoCase("AB"), 0);
  EXPECT_GT(Stringy("a_").CompareNoCase("aB"), 0);  // upper-case comparison
  EXPECT_LT(Stringy("ab").CompareNoCase("ABC"), 0);
  EXPECT_TRUE(Stringy("MiXed").EqualIgnoringCase("mixed"));
  EXPECT_FALSE(Stringy("mix").EqualIgnoringCase("mixed"));
  EXPECT_TRUE("abc" < Stringy("abd"));
  EXPECT_TRUE(Stringy("abd") > "abc");
  EXPECT_TRUE(Stringy("abc") == "abc");
  EXPECT_TRUE("abc" != Stringy("abd"));
  EXPECT_TRUE(Stringy("b") >= Stringy("a"));
  EXPECT_TRUE(Stringy("") <= Stringy());
}

TEST(Stringy, Splitting) {
  struct Case {
    const char* text;
    char separator;
    unsigned max;
    bool strip;
    std::vector<std::string> want;
  } cases[] = {
      {"a,,b", ',', 10, false, {"a", "<none>", "b"}},
      {"a,b,", ',', 10, false, {"a", "b", "<none>"}},
      {"a,b,c", ',', 2, false, {"a", "b"}},
      {" x , y ", ',', 10, true, {"x", "y"}},
      {" x , y ", ',', 10, false, {" x ", " y "}},
      {"abc", ',', 10, false, {"abc"}},
      {"", ',', 10, false, {}},
      {"a,b", ',', 0, false, {}},
  };
  for (const Case& c : cases) {
    std::vector<Stringy> out;
    unsigned n = Stringy::SplitSeparatedStringsIntoArray(c.text, c.separator, out, c.max, c.strip);
    ASSERT_EQ(n, c.want.size()) << c.text;
    ASSERT_EQ(out.size(), c.want.size()) << c.text;
    for (unsigned i = 0; i < n; ++i)
      EXPECT_EQ(S(out[i]), c.want[i]) << c.text << " " << i;
  }
  // NUL-separated strings, as in an environment block.
  const char block[] = "A=1\0B=\0C=3\0";
  std::vector<Stringy> out{Stringy("kept")};
  EXPECT_EQ(Stringy::SplitSeparatedStringsIntoArray(block, '\0', out, 3, false), 3u);
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(S(out[0]), "kept");
  EXPECT_EQ(S(out[1]), "A=1");
  EXPECT_EQ(S(out[2]), "B=");
  EXPECT_EQ(S(out[3]), "C=3");
  EXPECT_EQ(Stringy::SplitSeparatedStringsIntoArray(nullptr, ',', out, 3, false), 0u);
}

std::string Record(const UStringRef<UTF8>& text) {
  std::string out;
  StringReceiver receiver(out);
  WriteUTF8File(text, receiver);
  return out;
}

std::string Text(const AutoUString<UTF8>& t) {
  return std::string(reinterpret_cast<const char*>(t.begin()), t.SizeInUnits());
}

TEST(UTF8Record, Layout) {
  EXPECT_EQ(Record(U8("abc")), std::string("\x5B\x04\0\0\0\x5D"
                                           "abc\0",
                                           10));
  EXPECT_EQ(Record(U8("")), std::string("\x5B\x01\0\0\0\x5D\0", 7));
  std::string longest(1022, 'q');
  auto view = [](const std::string& s) {
    auto p = reinterpret_cast<const uint8_t*>(s.data());
    return UStringRef<UTF8>(p, p + s.size());
  };
  EXPECT_EQ(Record(view(longest)).size(), 1029u);
  std::string out;
  StringReceiver receiver(out);
  EXPECT_THROW(WriteUTF8File(view(std::string(1023, 'q')), receiver), FormatError);
  EXPECT_TRUE(out.empty());
}

// Hand-made fixtures, read from a real file through the file model.
TEST(UTF8Record, ReadsFixturesFromAFile) {
  TempFolder dir;
  const std::string fixture = std::string("[\x04\0\0\0]abc\0", 10) +     // abc
                              std::string("[\x01\0\0\0]\0", 7) +         // empty
                              std::string("[\x03\0\0\0]\xC3\xA9!", 9) +  // no final 0x00
                              std::string("[\0\0\0\0]", 6) +             // count 0
                              std::string("[\xFF\x03\0\0]", 6) + std::string(1023, 'z');
  WriteFile(dir.File("records"), fixture);
  FileReadingPath path(FileLocation(dir.File("records").c_str()), false);
  FileReader reader(path, 0);
  EXPECT_EQ(Text(ReadUTF8File(reader)), "abc");
  EXPECT_EQ(reader.Position(), 10u);  // stops right after the record
  EXPECT_EQ(Text(ReadUTF8File(reader)), "");
  EXPECT_EQ(Text(ReadUTF8File(reader)), "\xC3\xA9!");
  EXPECT_EQ(Text(ReadUTF8File(reader)), "");
  EXPECT_EQ(Text(ReadUTF8File(reader)), std::string(1023, 'z'));
  EXPECT_FALSE(reader.Unfinished());
}

TEST(UTF8Record, BadRecords) {
  TempFolder dir;
  struct Case {
    std::string bytes;
    bool formatError;  // otherwise the file's short read
  } cases[] = {
      {std::string("[\x00\x04\0\0]", 6) + std::string(1024, 'x'), true},  // count 1024
      {std::string("(\x04\0\0\0]abc\0", 10), true},
      {std::string("[\x04\0\0\0)abc\0", 10), true},
      {std::string("[\x04\0\0\0]ab", 8), false},
      {std::string("[\x04\0", 3), false},
      {std::string(), false},
  };
  int i = 0;
  for (const Case& c : cases) {
    const std::string name = dir.File("bad" + std::to_string(i++));
    WriteFile(name, c.bytes);
    FileReadingPath path(FileLocation(name.c_str()), false);
    FileReader reader(path, 0);
    if (c.formatError)
      EXPECT_THROW(ReadUTF8File(reader), FormatError) << i;
    else
      EXPECT_THROW(ReadUTF8File(reader), EndOfFileError) << i;
  }
}

TEST(UTF8Record, RoundTripThroughMemory) {
  std::string bytes = Record(U8("one")) + Record(U8("")) + Record(U8("th\xE2\x82\xACree"));
  ConstDataReader in(ConstData(bytes.data(), bytes.size()));
  EXPECT_EQ(Text(ReadUTF8File(in)), "one");
  EXPECT_EQ(Text(ReadUTF8File(in)), "");
  EXPECT_EQ(Text(ReadUTF8File(in)), "th\xE2\x82\xACree");
  EXPECT_TRUE(in.Finished());
  EXPECT_THROW(ReadUTF8File(in), NoMoreData);
}

}  // namespace

}  // namespace orv::base
