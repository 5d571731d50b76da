#include "foundation/base_services/regex.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/charsets/encoding_startup.h"
#include "foundation/base/text/icu_result.h"
#include "testing/foundation/test_support.h"

namespace orv::base_services {

using namespace orv::base;
using namespace orv::charsets;

namespace {

// Patterns and subjects in UTF-8, matched under C.UTF-8 with the content encoding UTF-8.
class RegexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::setlocale(LC_ALL, "C.UTF-8"))
      GTEST_SKIP() << "no C.UTF-8 locale";
    InitializeEncoding("UTF-8", false);
  }
  void TearDown() override {
    std::setlocale(LC_ALL, "C");
    InitializeEncoding("US-ASCII", false);
  }
};

struct GrepCase {
  const char* pattern;
  const char* subject;
  bool ignoreCase;
};

const GrepCase kGrepCases[] = {
    {"^ab+c$", "abbbc", false},
    {"^ab+c$", "ac", false},
    {"colou?r", "my color", false},
    {"(foo|bar){2}", "foobar", false},
    {"(foo|bar){3}", "foobar", false},
    {"^(a+)b\\1$", "aabaa", false},
    {"^(a+)b\\1$", "aaba", false},
    {"^.$", "\xc3\xa9", false},  // one character of two bytes
    {"^..$", "\xc3\xa9", false},
    {"^[[:alpha:]]+$", "caf\xc3\xa9", false},
    {"^[x\xc3\xa9]$", "\xc3\xa9", false},
    {"CAF\xc3\x89", "caf\xc3\xa9", true},
    {"CAF\xc3\x89", "caf\xc3\xa9", false},
    {"[[:digit:]]{3}-[[:digit:]]{4}", "call 555-1234", false},
    {"\\.ini$", "boot.ini", false},
    {"\\.ini$", "bootxini", false},
};

TEST_F(RegexTest, AgreesWithGrepInTheSameLocale) {
  ORV_REQUIRE_TOOL("grep");
  for (const GrepCase& c : kGrepCases) {
    int flags = REG_EXTENDED | REG_NOSUB | (c.ignoreCase ? REG_ICASE : 0);
    AutoRegex re = RegComp(TextRef(c.pattern), flags);
    bool ours = RegExec(re, c.subject, 0, 0, nullptr);
    int status =
        RunCommand("printf '%s\\n' " + ShellQuote(c.subject) + " | LC_ALL=C.UTF-8 grep -Eq" +
                   (c.ignoreCase ? "i " : " ") + ShellQuote(c.pattern));
    ASSERT_TRUE(status == 0 || status == 1) << c.pattern;
    EXPECT_EQ(ours, status == 0) << c.pattern << " on " << c.subject;
  }
}

TEST_F(RegexTest, CompileErrorsHaveFixedTexts) {
  try {
    RegComp(U8("(ab"), REG_EXTENDED);
    FAIL() << "no exception";
  } catch (const RegComp_Failed& e) {
    EXPECT_EQ(StringOf(e.uwhat()), "Regex Error - Parenthesis imbalance.");
  }
  try {
    RegComp(U8("[ab"), REG_EXTENDED);
    FAIL() << "no exception";
  } catch (const Regex_Failed& e) {
    EXPECT_EQ(StringOf(e.uwhat()), "Regex Error - Unmatched left bracket.");
  }
  EXPECT_THROW(RegComp(U8("a{1"), REG_EXTENDED), RegComp_Failed);
  EXPECT_STREQ(RegexErrorText(REG_BADPAT), "Invalid pattern.");
  EXPECT_STREQ(RegexErrorText(REG_BADRPT), "No preceding re for repetition op.");
  EXPECT_STREQ(RegexErrorText(REG_NOMATCH), "Unknown error.");
  EXPECT_STREQ(RegexErrorText(0), "Unknown error.");
  EXPECT_STREQ(RegexErrorText(99), "Unknown error.");
#ifdef REG_ERPAREN
  EXPECT_STREQ(RegexErrorText(REG_ERPAREN), "Unknown error.");
#endif
  EXPECT_STREQ(RegexErrorText(-1), "Unknown error.");
}

// regcomp copies a repeated expression for every "+" and interval count, so repetitions of
// repetitions grow it geometrically: such patterns are refused before it sees them. Escaped
// operators and bracket expressions hold ordinary characters; in a basic expression "*",
// "\{", "\+" and "\?" are the operators and "+", "?" and "{" are ordinary.
TEST_F(RegexTest, RepetitionsOfRepetitionsAreRefused) {
  const std::string kRepeat = "Regex Error - No preceding re for repetition op.";
  const std::string kBig = "Regex Error - Expression too big.";
  struct Case {
    const char* pattern;
    int flags;
    std::string outcome;  // "" when it compiles
  };
  std::string nested = "e";
  for (int i = 0; i < 16; ++i)
    nested = "(" + nested + "+)";
  std::string optionals;
  for (int i = 0; i < 4000; ++i)
    optionals += "a?";
  const Case cases[] = {
      {"e++++++++++++++++++++", REG_EXTENDED, kRepeat},
      {"e++", REG_EXTENDED, kRepeat},
      {"e*+", REG_EXTENDED, kRepeat},
      {"(ab)+*", REG_EXTENDED, kRepeat},
      {"e?{2}", REG_EXTENDED, kRepeat},
      {"e{2}{2}", REG_EXTENDED, kRepeat},
      {"e{2,}+", REG_EXTENDED, kRepeat},
      {"e**", REG_EXTENDED, kRepeat},
      {"e\\+\\+\\+\\+\\+\\+\\+\\+\\+\\+", REG_EXTENDED, ""},
      {"e[+*]+", REG_EXTENDED, ""},
      {"e[]+*]+", REG_EXTENDED, ""},
      {"e[[:alpha:]+]+", REG_EXTENDED, ""},
      {"e[^+]*", REG_EXTENDED, ""},
      {"(e+)+|a+b*c?", REG_EXTENDED, ""},
      {"^(e+)*x?$", REG_EXTENDED, ""},
      {"e{8000}", REG_EXTENDED, ""},
      {"e{8193}", REG_EXTENDED, kBig},
      {"(e{1000}){1000}", REG_EXTENDED, kBig},
      // Copies that may match nothing cost regcomp quadratically.
      {"(~{00}){7037}", REG_EXTENDED, kBig},
      {"(|a){1000}", REG_EXTENDED, kBig},
      {"(a|){1000}", REG_EXTENDED, kBig},
      // Repeated ways to match nothing multiply ("a||||b" has three).
      {"($(a||||||||||||||||||||||||b)+)+", REG_EXTENDED, kBig},
      {"(($(a|||||||b)+)+)+", REG_EXTENDED, kBig},
      {"((|a)*)+", REG_EXTENDED, ""},
      // Open-ended intervals loop back over their copies: the ways multiply.
      {"(a||){20,}", REG_EXTENDED, kBig},
      {"(a||){20}", REG_EXTENDED, ""},
      {"(a|){100,}", REG_EXTENDED, ""},
      {"(a||){5,}", REG_EXTENDED, ""},
      {"\\(a\\|\\|\\)\\{20,\\}", 0, kBig},
      {"(a|)b+()*", REG_EXTENDED, ""},
      {"(a*){1000}", REG_EXTENDED, kBig},
      {optionals.c_str(), REG_EXTENDED, kBig},
      {"(a?){300}", REG_EXTENDED, ""},
      {"(a?){500}", REG_EXTENDED, kBig},
      // Repetitions of what may match nothing, nested.
      {"((((a?)+)+)*)+", REG_EXTENDED, kBig},
      {"(((a?)+)+)+", REG_EXTENDED, ""},
      {"((((a)+)+)+)+", REG_EXTENDED, ""},
      {"\\(\\(\\(\\(a*\\)*\\)*\\)*\\)*", 0, kBig},
      {"(a|b){500}", REG_EXTENDED, ""},
      {nested.c_str(), REG_EXTENDED, kBig},
      {"e**", 0, kRepeat},
      {"e\\{2\\}\\{2\\}", 0, kRepeat},
      {"e\\{2\\}*", 0, kRepeat},
      {"e\\+\\+\\+\\+\\+\\+\\+\\+\\+\\+\\+\\+\\+\\+\\+\\+\\+\\+\\+\\+", 0, kRepeat},
      {"e*\\?", 0, kRepeat},
      {"e++++++++++++++++++++", 0, ""},
      {"e{2}{2}??", 0, ""},
      {"*e*", 0, ""},
      {"\\(*e\\)*", 0, ""},
      {"e\\|*e", 0, ""},
      {"[*]*\\**", 0, ""},
      {"\\(e\\{1000\\}\\)\\{1000\\}", 0, kBig},
  };
  for (const Case& c : cases) {
    std::string outcome;
    try {
      RegComp(TextRef(c.pattern), c.flags);
    } catch (const RegComp_Failed& e) {
      outcome = StringOf(e.uwhat());
    }
    EXPECT_EQ(outcome, c.outcome) << c.pattern << (c.flags & REG_EXTENDED ? " (extended)" : "");
  }
}

TEST_F(RegexTest, PatternSizeIsBounded) {
  // regcomp recurses once per group level; 16,000 levels overflow an 8 MiB stack.
  const std::string deepest = std::string(100, '(') + "a" + std::string(100, ')');
  EXPECT_NO_THROW(RegComp(TextRef(deepest.c_str()), REG_EXTENDED));
  for (const std::string& deep : {std::string(101, '(') + "a" + std::string(101, ')'),
                                  std::string(4000, '(') + "a" + std::string(4000, ')')}) {
    try {
      RegComp(TextRef(deep.c_str()), REG_EXTENDED);
      ADD_FAILURE() << "no exception at depth " << deep.size() / 2;
    } catch (const RegComp_Failed& e) {
      EXPECT_EQ(StringOf(e.uwhat()), "Regex Error - Expression too big.");
    }
  }
  std::string basicDeep;
  for (int i = 0; i < 101; ++i)
    basicDeep = "\\(" + basicDeep + "\\)";
  EXPECT_THROW(RegComp(TextRef(basicDeep.c_str()), 0), RegComp_Failed);

  const std::string longest(8192, 'a');
  EXPECT_NO_THROW(RegComp(TextRef(longest.c_str()), REG_EXTENDED));
  const std::string tooLong(8193, 'a');
  try {
    RegComp(TextRef(tooLong.c_str()), REG_EXTENDED);
    FAIL() << "no exception";
  } catch (const RegComp_Failed& e) {
    EXPECT_EQ(StringOf(e.uwhat()), "Regex Error - Expression too big.");
  }
}

TEST_F(RegexTest, PlatformMessages) {
  char expected[512];
  regerror(REG_EPAREN, nullptr, expected, sizeof expected);
  EXPECT_EQ(StringOf(RegError(REG_EPAREN)), expected);
  AutoRegex re = RegComp(U8("a"), 0);
  regerror(REG_NOMATCH, re.Get(), expected, sizeof expected);
  EXPECT_EQ(StringOf(RegError(REG_NOMATCH, &re)), expected);
}

TEST_F(RegexTest, VectorFormAndMovedOwners) {
  AutoRegex re = RegComp(U8("([0-9]+)\\.([0-9]+)"), REG_EXTENDED);
  AutoRegex moved(std::move(re));
  EXPECT_FALSE(re.IsCompiled());
  std::vector<regmatch_t> m;
  ASSERT_TRUE(RegExec(moved, "version 10.42", 0, m));
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m[1].rm_so, 8);
  EXPECT_EQ(m[1].rm_eo, 10);
  EXPECT_EQ(m[2].rm_so, 11);
  EXPECT_EQ(m[2].rm_eo, 13);
  EXPECT_FALSE(RegExec(moved, "no digits", 0, m));
  re = std::move(moved);
  EXPECT_TRUE(RegExec(re, "1.2", 0, m));
}

TEST_F(RegexTest, SliceOffsetsCountFromTheBase) {
  const char text[] = "0123456789abcXYZdefghij";
  AutoRegex re = RegComp(U8("(XYZ)|(QQ)"), REG_EXTENDED);
  std::vector<regmatch_t> m;
  ASSERT_TRUE(RegExec(re, text, text + 10, text + 20, 0, m));
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m[0].rm_so, 13);
  EXPECT_EQ(m[0].rm_eo, 16);
  EXPECT_EQ(m[1].rm_so, 13);
  // A group outside the match stays marked as such.
  EXPECT_EQ(m[2].rm_so, -1);
  EXPECT_EQ(m[2].rm_eo, -1);
  // The slice ends where it says: "hij" lies beyond it.
  AutoRegex tail = RegComp(U8("hij"), REG_EXTENDED);
  EXPECT_FALSE(RegExec(tail, text, text + 10, text + 20, 0, m));
  // A NUL inside the slice ends the subject.
  const char withNul[] = "ab\0cd";
  AutoRegex cd = RegComp(U8("cd"), REG_EXTENDED);
  regmatch_t one[1];
  EXPECT_FALSE(RegExec(cd, withNul, withNul, withNul + 5, 0, 1, one));
  // Slice at the start of the line: ^ matches there.
  AutoRegex start = RegComp(U8("^abc"), REG_EXTENDED);
  EXPECT_TRUE(RegExec(start, text, text + 10, text + 20, 0, 1, one));
  EXPECT_EQ(one[0].rm_so, 10);
}

// Offsets are ints: a slice reported from a base farther than that is refused, not shifted
// by a cut offset; a slice that long is refused before it is copied (from a mapping that
// faults on any touch).
TEST_F(RegexTest, OffsetsBeyondAnIntAreRefused) {
  MappedBytes text((std::uint64_t{1} << 31) + 4096, true);
  MappedBytes untouchable((std::uint64_t{1} << 32) + 16, false);
  const char* base = reinterpret_cast<const char*>(text.Start());
  const char* none = reinterpret_cast<const char*>(untouchable.Start());
  char* far = reinterpret_cast<char*>(text.Start()) + (std::uint64_t{1} << 31) + 8;
  std::memcpy(far, "abc", 3);
  AutoRegex re = RegComp(U8("b"), REG_EXTENDED);
  regmatch_t one[1];
  struct Case {
    const char* id;
    const char* base;
    const char* begin;
    const char* end;
  } cases[] = {
      {"slice beyond 2^31 from base", base, far, far + 3},
      {"slice of 2^31 bytes", none, none, none + (std::uint64_t{1} << 31)},
      {"slice of 2^32 bytes", none, none + 16, none + (std::uint64_t{1} << 32) + 16},
  };
  for (const Case& c : cases) {
    try {
      RegExec(re, c.base, c.begin, c.end, 0, 1, one);
      ADD_FAILURE() << c.id << ": no exception";
    } catch (const RegExec_Failed& e) {
      EXPECT_STREQ(e.what(), "Regex Error - Ran out of memory.") << c.id;
    }
  }
  // Just inside the bound the offset is exact.
  char* near = reinterpret_cast<char*>(text.Start()) + 0x7FFFFFF0;
  std::memcpy(near, "abc", 3);
  ASSERT_TRUE(RegExec(re, base, near, near + 3, 0, 1, one));
  EXPECT_EQ(one[0].rm_so, 0x7FFFFFF1);
}

TEST_F(RegexTest, UnrepresentablePatternCharactersAreAnError) {
  InitializeEncoding("US-ASCII", false);
  // A substituted "x\u00e9" would be "x?", which in an extended expression matches "x" alone.
  EXPECT_THROW(RegComp(U8("x\xc3\xa9"), REG_EXTENDED), CharacterSetResult);
  EXPECT_THROW(RegComp(U8("x\xc3\xa9"), 0), CharacterSetResult);
  // Ill-formed UTF-8 is refused the same way.
  EXPECT_THROW(RegComp(U8("x\xc3"), REG_EXTENDED), CharacterSetResult);
  // What the encoding holds still compiles and matches.
  AutoRegex re = RegComp(U8("x+y"), REG_EXTENDED);
  EXPECT_TRUE(RegExec(re, "axxy", 0, 0, nullptr));
  // In an encoding that holds the character, the pattern keeps it (bytes matched as such).
  std::setlocale(LC_ALL, "C");
  InitializeEncoding("ISO-8859-1", false);
  AutoRegex latin = RegComp(U8("x\xc3\xa9"), REG_EXTENDED);
  EXPECT_TRUE(RegExec(latin, "x\xe9", 0, 0, nullptr));
  EXPECT_FALSE(RegExec(latin, "x", 0, 0, nullptr));
}

}  // namespace

}  // namespace orv::base_services
