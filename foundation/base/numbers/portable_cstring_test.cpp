#include "foundation/base/numbers/portable_cstring.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "testing/foundation/test_support.h"

namespace orv::base {

namespace {

std::string S(const StringPL& s) {
  return std::string(s.AsChar(), std::size_t(s.GetLength()));
}

TEST(StringPL, EmptyStringsShareTheStaticBuffer) {
  StringPL a, b;
  EXPECT_EQ(a.AsChar(), b.AsChar());
  EXPECT_EQ(StringPL("").AsChar(), a.AsChar());
  EXPECT_EQ(StringPL(nullptr).AsChar(), a.AsChar());
  EXPECT_EQ(a.GetLength(), 0);
  EXPECT_TRUE(a.IsEmpty());
  EXPECT_STREQ(a.AsChar(), "");
  a.MakeEmpty();  // nothing is written to the shared buffer
  EXPECT_STREQ(b.AsChar(), "");
  EXPECT_THROW(AllocateStringBufferOfSize(0xFFFFFFF8u), StringPLOutOfBoundsException);
  EXPECT_STREQ(StringPLOutOfBoundsException().what(), "StringPLOutOfBoundsException");
}

TEST(StringPL, BuffersGrowByDoubling) {
  StringPL s;
  s += "x";
  EXPECT_EQ(s.GetBufferLength(), 2u);
  StringPL seven("1234567");
  EXPECT_EQ(seven.GetBufferLength(), 8u);
  seven += "8";
  EXPECT_EQ(seven.GetBufferLength(), 16u);
  EXPECT_EQ(S(seven), "12345678");
  seven += "9abcdefghijklmnopqrstuvwxyz";  // 35 characters need 64 bytes
  EXPECT_EQ(seven.GetBufferLength(), 64u);
  EXPECT_EQ(S(seven), "123456789abcdefghijklmnopqrstuvwxyz");
  StringPL t("ab");
  t.Append("cdef", 2);
  EXPECT_EQ(S(t), "abcd");
  t.Append("z", 3);  // strncpy fills up with NULs; the length grows by exactly 3
  EXPECT_EQ(t.GetLength(), 7);
  EXPECT_STREQ(t.AsChar(), "abcdz");
  EXPECT_EQ(S(StringPL("ab") + "cd"), "abcd");
}

TEST(StringPL, CountedConstructor) {
  StringPL s("ab", 5);
  EXPECT_EQ(s.GetLength(), 5);
  EXPECT_EQ(std::strlen(s.AsChar()), 2u);
  StringPL t("abcdef", 3);
  EXPECT_EQ(S(t), "abc");
  EXPECT_THROW(StringPL("a", 0xFFFFFFFFu), StringPLOutOfBoundsException);
}

// GetLength and every position are ints: a text longer than an int reaches is refused
// before any of it is read (the mapping faults on any touch) or any buffer is taken.
TEST(StringPL, TextsBeyondAnIntLengthAreRefused) {
  MappedBytes huge(std::uint64_t{1} << 32, false);
  const char* p = reinterpret_cast<const char*>(huge.Start());
  EXPECT_THROW(StringPL(p, 0x80000000u), StringPLOutOfBoundsException);
  EXPECT_THROW(StringPL(p, 0xFFFFFFFEu), StringPLOutOfBoundsException);
  StringPL s("ab");
  EXPECT_THROW(s.Append(p, 0x7FFFFFFEu), StringPLOutOfBoundsException);
  EXPECT_EQ(S(s), "ab");
  EXPECT_EQ(s.GetLength(), 2);
}

TEST(StringPL, AssignmentFromTheOwnText) {
  StringPL s("hello world");
  s = s.AsChar() + 6;
  EXPECT_EQ(S(s), "world");
  const StringPL& same = s;
  s = same;  // self-assignment
  EXPECT_EQ(S(s), "world");
  StringPL t;
  t = s;
  EXPECT_EQ(S(t), "world");
  EXPECT_NE(t.AsChar(), s.AsChar());
  t = static_cast<const char*>(nullptr);
  EXPECT_TRUE(t.IsEmpty());
}

TEST(StringPL, Parts) {
  StringPL abc("abc");
  EXPECT_THROW(abc.Left(-1), StringPLOutOfBoundsException);
  EXPECT_EQ(S(abc.Left(100)), "abc");
  EXPECT_EQ(S(abc.Mid(3)), "");
  EXPECT_THROW(abc.Mid(4), StringPLOutOfBoundsException);
  EXPECT_THROW(abc.Mid(-1, 1), StringPLOutOfBoundsException);
  EXPECT_THROW(abc.Mid(0, -1), StringPLOutOfBoundsException);
  EXPECT_EQ(S(abc.Mid(1, 1)), "b");
  EXPECT_EQ(S(abc.Right(2)), "bc");
  EXPECT_EQ(S(abc.Right(9)), "abc");
  EXPECT_EQ(abc.GetAt(2), 'c');
  EXPECT_THROW(abc.GetAt(3), StringPLOutOfBoundsException);
  EXPECT_THROW(abc.GetAt(-1), StringPLOutOfBoundsException);
}

TEST(StringPL, Searches) {
  StringPL s("abcabc");
  EXPECT_EQ(s.Find("", 0), 0);
  EXPECT_EQ(s.Find("", 6), 6);
  EXPECT_EQ(s.Find("", 7), -1);
  EXPECT_EQ(s.Find("bc", 0), 1);
  EXPECT_EQ(s.Find("bc", 2), 4);
  EXPECT_EQ(s.Find("bcd", 0), -1);
  EXPECT_THROW(s.Find("a", -1), StringPLOutOfBoundsException);
  EXPECT_EQ(s.Find('c', 3), 5);
  EXPECT_THROW(s.Find('c', -1), StringPLOutOfBoundsException);
  EXPECT_TRUE(s.Contains("cab"));
  EXPECT_FALSE(s.Contains('z'));
  EXPECT_EQ(s.FindNoCase("BCA", 0), 1);
  EXPECT_EQ(s.FindNoCase("ABC", 1), 3);
  EXPECT_EQ(s.FindNoCase("ABC", 4), -1);
  EXPECT_TRUE(s.ContainsNoCase("CAB"));
  EXPECT_EQ(s.ReverseFind('a', 0), 3);
  EXPECT_EQ(s.ReverseFind('a', 3), 0);
  EXPECT_EQ(s.ReverseFind('a', 6), -1);
  EXPECT_EQ(s.ReverseFind('a', 60), -1);
  EXPECT_THROW(s.ReverseFind('a', -1), StringPLOutOfBoundsException);
}

TEST(StringPL, Comparison) {
  StringPL abc("abc");
  EXPECT_EQ(abc.Compare("abd"), -1);
  EXPECT_EQ(abc.Compare("abc"), 0);
  EXPECT_EQ(abc.Compare("ab"), 1);
  EXPECT_EQ(StringPL("\x80").Compare("\x7F"), 1);  // unsigned bytes
  EXPECT_TRUE(abc.Equals("abc"));
  EXPECT_TRUE(abc.EqualsIgnoringCase("ABC"));
  EXPECT_LT(abc.CompareNoCase("ABD"), 0);
  EXPECT_TRUE(abc < "abd");
  EXPECT_TRUE("abd" > abc);
  EXPECT_TRUE("abb" < abc);
  EXPECT_TRUE(abc == StringPL("abc"));
  EXPECT_TRUE(abc != "x");
  EXPECT_TRUE(abc >= "abc");
  EXPECT_TRUE("abc" <= abc);
}

TEST(StringPL, CaseMapping) {
  StringPL s("MiXed 1!");
  s.MakeUpper();
  EXPECT_EQ(S(s), "MIXED 1!");
  s.MakeLower();
  EXPECT_EQ(S(s), "mixed 1!");
}

TEST(StringPL, FormatRetriesOnlyWhenTheResultDoesNotFitBelowTheLimit) {
  StringPL s;
  s.Format("%s", std::string(62, 'a').c_str());
  EXPECT_EQ(s.GetLength(), 62);
  EXPECT_EQ(s.GetBufferLength(), 64u);
  StringPL t;
  t.Format("%s", std::string(63, 'b').c_str());
  EXPECT_EQ(S(t), std::string(63, 'b'));
  EXPECT_EQ(t.GetBufferLength(), 128u);
  t.Format("%d-%s-%05.1f", -42, "x", 2.25);
  EXPECT_EQ(S(t), "-42-x-002.2");
  EXPECT_EQ(t.GetBufferLength(), 128u);  // a large enough buffer is reused
  StringPL big;
  big.Format("%0300d", 7);
  EXPECT_EQ(big.GetLength(), 300);
  EXPECT_EQ(big.GetBufferLength(), 512u);
}

TEST(StringPL, FormatThatCannotExpandFailsInsteadOfGrowingForever) {
  // A wide character with no multibyte form in the C locale: vsnprintf reports an error.
  const wchar_t wide[] = {0x20AC, 0};
  StringPL s("old");
  EXPECT_THROW(s.Format("%ls", wide), StringPLOutOfBoundsException);
  EXPECT_TRUE(s.IsEmpty());
}

TEST(StringPL, Replace) {
  struct Case {
    const char* text;
    const char* oldText;
    const char* newText;
    const char* want;
  } cases[] = {
      {"aaa", "a", "bb", "bbbbbb"}, {"aaaa", "aa", "b", "bb"}, {"abcabc", "bc", "", "aa"},
      {"abc", "", "x", "abc"},      {"abc", "x", "y", "abc"},  {"abab", "ab", "ab!", "ab!ab!"},
      {"", "a", "b", ""},
  };
  for (const Case& c : cases) {
    StringPL s(c.text);
    s.Replace(c.oldText, c.newText);
    EXPECT_EQ(S(s), c.want) << c.text << " " << c.oldText;
  }
  StringPL n("Hello hELLO");
  n.ReplaceNoCase("hello", "hello, hello");  // the replacement is not searched again
  EXPECT_EQ(S(n), "hello, hello hello, hello");
  StringPL self("AbAb");
  self.ReplaceNoCase(self.AsChar() + 2, "x");  // the arguments are copied first
  EXPECT_EQ(S(self), "xx");
}

}  // namespace

}  // namespace orv::base
