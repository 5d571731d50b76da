// Regular expressions end to end, through the plain-function interface
// (expression_table.h): each row in one piece, cut at every position and one byte at a
// time. Then random patterns against grep -E ("contains" and a whole-line match for "="),
// "ends with" against searching from every position, and the pattern caches.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "relevance/engine/as_inspector_string.h"
#include "testing/relevance/expression_table.h"
#include "relevance/engine/inspector_string.h"
#include "relevance/types/regular_expression.h"
#include "testing/foundation/test_support.h"

namespace orv::types {

using namespace orv::relevance_engine;
using namespace orv::base;
using namespace orv::base_services;

namespace {

using namespace expression_table;  // Evaluate, Row, kNone

// A row is a name, an expression and the exact text its evaluation must print. Escapes such as %5c
// and %0a belong to the expression language and are decoded before the matcher sees them: "b%5c|"
// in rx-35 is the pattern b\|, a literal bar. The bytes \xc3\xa9 are one UTF-8 character, which
// rx-48 expects a single "." to cover. In rx-17 "^c" fails on "abc" because "^" holds only at
// offset 0, although "c" itself ends the string.
const Row kRows[] = {
    // Escaping.
    {"rx-1", "regex escape of \"a.b\"", "string: a\\.b"},
    {"rx-2", "regex escape of \"1+1=2\"", "string: 1\\+1=2"},
    {"rx-3", "regex escape of \"x-y,z\"", "string: x\\-y\\,z"},
    {"rx-4", "regex escape of \"\"", "string: "},
    {"rx-5", "regex escape of \".[]{}()%5c*+?|^$,-\"",
     "string: \\.\\[\\]\\{\\}\\(\\)\\\\\\*\\+\\?\\|\\^\\$\\,\\-"},
    {"rx-6", "regex escape of \"caf\xc3\xa9.\"", "string: caf\xc3\xa9\\."},
    {"rx-7", "\"a.b*c\" = regex (regex escape of \"a.b*c\")", "boolean: True"},
    {"rx-8", "\"axbbc\" = regex (regex escape of \"a.b*c\")", "boolean: False"},
    // The relations.
    {"rx-10", "\"abc\" contains regex \"b\"", "boolean: True"},
    {"rx-11", "\"abc\" starts with regex \"b\"", "boolean: False"},
    {"rx-12", "\"abc\" starts with regex \"a\"", "boolean: True"},
    {"rx-13", "\"abc\" = regex \"b\"", "boolean: False"},
    {"rx-14", "\"abc\" = regex \"a.c\"", "boolean: True"},
    {"rx-15", "regex \"a.c\" = \"abc\"", "boolean: True"},
    {"rx-16", "\"abc\" ends with regex \"c\"", "boolean: True"},
    {"rx-17", "\"abc\" ends with regex \"^c\"", "boolean: False"},
    {"rx-18", "\"abc\" ends with regex \"b\"", "boolean: False"},
    {"rx-19", "\"\" = regex \"\"", "boolean: True"},
    {"rx-20", "\"\" ends with regex \"\"", "boolean: True"},
    {"rx-21", "\"\" ends with regex \"a\"", "boolean: False"},
    {"rx-22", "\"ABC\" contains case insensitive regex \"b\"", "boolean: True"},
    {"rx-23", "\"ABC\" contains regex \"b\"", "boolean: False"},
    {"rx-24", "\"ABC\" contains case insensitive regular expression \"b\"", "boolean: True"},
    {"rx-25", "\"abc\" contains regular expression \"b\"", "boolean: True"},
    {"rx-26", "\"a%0ab\" = regex \"a.b\"", "boolean: True"},
    {"rx-27", "\"a%0ab\" contains regex \"^b\"", "boolean: False"},
    {"rx-28", "\"abc\" does not contain regex \"x\"", "boolean: True"},
    {"rx-29", "\"abc\" does not end with regex \"c\"", "boolean: False"},
    {"rx-30", "\"abc\" != regex \"abc\"", "boolean: False"},
    {"rx-31", "\"abcabc\" ends with regex \"(ab|b)c\"", "boolean: True"},
    {"rx-32", "\"abcab\" ends with regex \"x|ab\"", "boolean: True"},
    {"rx-33", "\"abcab\" ends with regex \"ab|x\"", "boolean: True"},
    {"rx-34", "\"abca\" ends with regex \"[|]|a\"", "boolean: True"},
    {"rx-35", "\"ab|\" ends with regex \"b%5c|\"", "boolean: True"},
    {"rx-36", "\"abab\" ends with regex \"(ab)%5c1\"", "boolean: True"},
    {"rx-37", "\"aXbc\" starts with case insensitive regex \"Ax\"", "boolean: True"},
    // Errors and missing values.
    {"rx-40", "\"a\" contains regex \"(\"", "error: Regex Error - Parenthesis imbalance."},
    {"rx-41", "\"a\" contains regex \"a{1\"", "error: Regex Error - Unmatched {."},
    {"rx-52", "\"a\" ends with regex \"e++++++++++++++++++++\"",
     "error: Regex Error - No preceding re for repetition op."},
    {"rx-53", "\"a\" contains regex \"(a{1000}){1000}\"",
     "error: Regex Error - Expression too big."},
    {"rx-54", "\"a+*\" ends with regex \"a[+]%5c*\"", "boolean: True"},
    {"rx-42", "\"a\" contains regex \"a%00\"", kNone},
    {"rx-43", "\"a%00b\" contains regex \"b\"", "boolean: True"},
    {"rx-44", "\"a%00b\" ends with regex \"b\"", "boolean: True"},
    {"rx-45", "number of regexes \"a\"", "integer: 1"},
    {"rx-46", "exists regular expressions \"a\"", "boolean: True"},
    {"rx-47", "regex \"a\" as string", "error: The operator \"string\" is not defined."},
    {"rx-48", "\"\xc3\xa9\" = regex \".\"", "boolean: True"},
    {"rx-49", "\"x\xc3\xa9y\" = regex \"x.y\"", "boolean: True"},
    {"rx-50", "number of (\"ab\"; \"b\"; \"ba\"; \"c\") whose (it starts with regex \"b\")",
     "integer: 2"},
    {"rx-51", "(\"ab\"; \"b\"; \"ba\"; \"c\") whose (it contains regex (it))",
     "plural string: ab | b | ba | c"},
};

ORV_EXPRESSION_TABLE(RegularExpressionExpressions, kRows);

// Takes the length from size(), not from a terminator. The pointers lead into s's own buffer, so
// the callers either use the result within the same full expression or keep the string alive in a
// vector.
inspector_string Text(const std::string& s) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  return AsInspectorString(ConstData(p, p + s.size()));
}

// Well-formed patterns of a small grammar that grep, awk and the C library read alike:
// alternatives of sequences of atoms (a letter, ".", a bracket, a group), each atom with
// an optional "*", "+" or "?", now and then anchored.
std::string RandomPattern(std::mt19937& rng, int depth = 0) {
  std::string alternatives;
  // One to three alternatives at the top level, one or two inside a group.
  int count = 1 + int(rng() % (depth == 0 ? 3 : 2));
  for (int a = 0; a < count; ++a) {
    if (a)
      alternatives += '|';
    // A "^" may also land inside a group or after "|", where an extended expression still treats
    // it as an anchor.
    if (rng() % 6 == 0)
      alternatives += '^';
    // A top-level alternative has 1 to 4 atoms, a nested one 0 to 3, so groups such as "()" or
    // "(|a)" can occur.
    int atoms = int(rng() % 4) + (depth == 0 ? 1 : 0);
    for (int k = 0; k < atoms; ++k) {
      switch (rng() % 8) {
        case 0:
          alternatives += '.';
          break;
        case 1:
          // "[^a]" would also match a newline, but the texts hold none, so grep's view by lines
          // and the matcher's view of a whole string agree.
          alternatives += rng() % 2 ? "[ab]" : "[^a]";
          break;
        case 2:
          // This bound ends the recursion: groups nest at most two deep, as in "(a(b))". At depth
          // 2 the case falls through and adds a letter instead.
          if (depth < 2) {
            alternatives += '(' + RandomPattern(rng, depth + 1) + ')';
            break;
          }
          [[fallthrough]];
        default:
          // The index is 0 to 2 and never reaches the literal's terminating NUL.
          alternatives += "abc"[rng() % 3];
      }
      // An operator directly follows an atom and there is at most one per atom, so neither a
      // leading "*" nor a stacked "+*" is generated.
      if (rng() % 3 == 0)
        alternatives += "*+?"[rng() % 3];
    }
    if (rng() % 6 == 0)
      alternatives += '$';
  }
  return alternatives;
}

// Texts have 0 to 8 characters, so empty ones occur. In the six-character alphabet "a" and "b"
// appear twice, which makes them twice as likely as "c" or a space. There is no newline in it: the
// grep test depends on one text being one line.
std::vector<std::string> RandomTexts(std::mt19937& rng, int n) {
  std::vector<std::string> texts;
  for (int i = 0; i < n; ++i) {
    std::string t;
    int length = int(rng() % 9);
    for (int k = 0; k < length; ++k)
      t += "abcab "[rng() % 6];
    texts.push_back(t);
  }
  return texts;
}

// Returns the numbers, counted from 1, of the lines grep selects. With -n grep prints "3:abc" and
// cut keeps the "3". ShellQuote keeps the shell from acting on "|", "$" or "*" in the pattern, and
// LC_ALL=C makes grep compare bytes.
std::set<int> MatchingLines(const std::string& options, const std::string& pattern,
                            const std::string& file) {
  std::istringstream out(CommandOutput("LC_ALL=C grep -n " + options + " -e " +
                                       ShellQuote(pattern) + " " + ShellQuote(file) +
                                       " | cut -d: -f1"));
  std::set<int> lines;
  // Extraction stops at the end of the output, so no matching line gives an empty set.
  for (int n; out >> n;)
    lines.insert(n);
  return lines;
}

// "contains" is grep -E's line match, "=" its whole-line match (-x).
TEST(RegularExpressionsAgainstGrep, ContainsAndWholeMatch) {
  ORV_REQUIRE_TOOL("grep");
  // The standard fixes the sequence of mt19937, and the helpers reduce it with % rather than a
  // library distribution, so each run tests the same patterns and texts. An added or removed draw
  // changes everything generated after it.
  std::mt19937 rng(4215);
  TempFolder folder;
  std::vector<std::string> texts = RandomTexts(rng, 40);
  std::string lines;
  // An empty text becomes an empty line, which grep still counts, so texts[i] stays on line i + 1.
  for (const std::string& t : texts)
    lines += t + "\n";
  WriteFile(folder.File("texts"), lines);
  for (int n = 0; n < 150; ++n) {
    std::string pattern = RandomPattern(rng);
    regular_expression r = CompileRegex(TextRef(pattern), REG_EXTENDED);
    // grep reads all 40 texts in one run, two runs per pattern: 300 processes in total instead of
    // 12000 for one per text and relation.
    std::set<int> contains = MatchingLines("-E", pattern, folder.File("texts"));
    std::set<int> whole = MatchingLines("-E -x", pattern, folder.File("texts"));
    for (std::size_t i = 0; i < texts.size(); ++i) {
      inspector_string s = Text(texts[i]);
      int line = int(i) + 1;
      EXPECT_EQ(bool(Contains(s, r)), contains.count(line) == 1)
          << "\"" << texts[i] << "\" contains " << pattern;
      EXPECT_EQ(bool(Equal(s, r)), whole.count(line) == 1)
          << "\"" << texts[i] << "\" = " << pattern;
    }
  }
}

// "ends with" is one search of the pattern anchored at the end; it answers what searching
// from every position answers, also for alternatives, brackets holding "|" or ")",
// escapes and back-references.
TEST(RegularExpressions, EndsWithAgreesWithSearchingEveryTail) {
  std::mt19937 rng(10);
  // Fixed cases where a "|" or ")" is not an operator, or where anchoring could disturb the
  // meaning. For instance "[|]|c" has to split only at its second bar, and the escaped parenthesis
  // in "a\)|c" must not count as closing a group.
  std::vector<std::string> patterns = {"a|b",    "[|]|c", "b\\|",          "(a)\\1", "(a|b)\\1$",
                                       "[]a]|x", "[^]|]", "[[:alpha:]]|b", "a\\)|c", "^a|b",
                                       "",       "x*",    "(ab|a)(bc|c)"};
  for (int i = 0; i < 200; ++i)
    patterns.push_back(RandomPattern(rng));
  std::vector<std::string> texts = RandomTexts(rng, 30);
  // Texts that reach the fixed patterns' special characters, repeat a group for the
  // back-references, or are empty.
  texts.insert(texts.end(), {"a|", "ab|", "aa", "abab", "a)", "]", "", "abbc"});
  for (const std::string& pattern : patterns) {
    regular_expression r = CompileRegex(TextRef(pattern), REG_EXTENDED);
    // Without an anchored form EndsWith falls back to searching from each position, the same
    // method that computes the expected value here, and the comparison would prove nothing.
    ASSERT_NE(r.Compiled().EndAnchored(), nullptr) << pattern;
    for (const std::string& t : texts) {
      RegexSearchText text(TextRef(t));
      std::vector<regmatch_t> parts;
      bool expected = false;
      // The end position itself is included, for matches of length zero. With "x*" on "a", p = 0
      // gives the empty match {0, 0}, and only p = 1 gives {1, 1}, which ends at the length.
      for (std::size_t p = 0; p <= text.Length(); ++p) {
        // A match starting further on would have been found from p too, so the remaining positions
        // need no search.
        if (!text.Search(r, p, parts))
          break;
        // One search reports only the leftmost match, which may stop short while a later one
        // reaches the end: "ab" in "abcab" gives {0, 2} from p = 0, then {3, 5} from p = 1.
        if (std::size_t(parts[0].rm_eo) == text.Length()) {
          expected = true;
          break;
        }
      }
      EXPECT_EQ(bool(EndsWith(Text(t), r)), expected) << "\"" << t << "\" ends with " << pattern;
    }
  }
}

// The compilation counter belongs to the whole process, so the test compares differences, and its
// pattern text must not be used by another test, whose cached copy would hide a compilation.
TEST(RegularExpressions, OccurrenceCompilesOncePerPattern) {
  regular_expression_iterator state;
  std::uint64_t before = RegexCompilationCount();
  state.FirstCaseSensitive(Text("a+b unique to this test"));
  state.FirstCaseSensitive(Text("a+b unique to this test"));
  EXPECT_EQ(RegexCompilationCount() - before, 1u);
  // Other options compile anew; the same pattern in another occurrence comes from the
  // process cache.
  state.FirstCaseInsensitive(Text("a+b unique to this test"));
  EXPECT_EQ(RegexCompilationCount() - before, 2u);
  regular_expression_iterator other;
  other.FirstCaseSensitive(Text("a+b unique to this test"));
  // This occurrence starts with no pattern of its own, so an unchanged count means the process
  // cache supplied it.
  EXPECT_EQ(RegexCompilationCount() - before, 2u);
  // The empty pattern is compiled every time.
  before = RegexCompilationCount();
  state.FirstCaseSensitive(Text(""));
  state.FirstCaseSensitive(Text(""));
  EXPECT_EQ(RegexCompilationCount() - before, 2u);
  // A pattern that does not compile leaves the state as it was.
  regular_expression kept = state.FirstCaseSensitive(Text("kept"));
  EXPECT_THROW(state.FirstCaseSensitive(Text("(")), RegComp_Failed);
  // Taken after the failed compilation, so it does not matter whether a failure is counted.
  before = RegexCompilationCount();
  EXPECT_EQ(&state.FirstCaseSensitive(Text("kept")).Compiled(), &kept.Compiled());
  EXPECT_EQ(RegexCompilationCount(), before);
}

// The process keeps a bounded number of patterns: after many others, the first one is
// compiled again, but a value keeps its own pattern alive meanwhile.
TEST(RegularExpressions, CacheIsBounded) {
  regular_expression first = CompileRegex(U8("bounded-0"), REG_EXTENDED);
  // The bound is inclusive: "bounded-0" and 64 more make 65 patterns, one more than the cache
  // holds, and the least recently used, "bounded-0", drops out. With "<" all of them would still
  // fit.
  for (std::size_t i = 1; i <= kRegexCacheSize; ++i) {
    std::string pattern = "bounded-" + std::to_string(i);
    CompileRegex(TextRef(pattern), REG_EXTENDED);
  }
  std::uint64_t before = RegexCompilationCount();
  regular_expression again = CompileRegex(U8("bounded-0"), REG_EXTENDED);
  EXPECT_EQ(RegexCompilationCount() - before, 1u);
  // Both values are alive here, so different addresses do mean two separate compiled patterns.
  EXPECT_NE(&again.Compiled(), &first.Compiled());
  EXPECT_TRUE(bool(Contains(Text("xbounded-0"), first)));
  before = RegexCompilationCount();
  // "bounded-0" has just been put back and is the most recent entry, so this call must find it.
  CompileRegex(U8("bounded-0"), REG_EXTENDED);
  EXPECT_EQ(RegexCompilationCount(), before);
}

// Checks the exact text, where the test above checks only the behaviour. A "]" right after "[" is
// an ordinary member, and the "]" of "[:alpha:]" does not close the outer bracket, so
// "[]|]x|[[:alpha:]|]" has a single top-level bar. An empty alternative, as in "a|", becomes a
// bare "$".
TEST(RegularExpressions, AnchoredPatterns) {
  EXPECT_EQ(EndAnchoredPattern("a|b"), "a$|b$");
  EXPECT_EQ(EndAnchoredPattern("(a|b)c"), "(a|b)c$");
  EXPECT_EQ(EndAnchoredPattern("[|)]|\\|"), "[|)]$|\\|$");
  EXPECT_EQ(EndAnchoredPattern("[]|]x|[[:alpha:]|]"), "[]|]x$|[[:alpha:]|]$");
  EXPECT_EQ(EndAnchoredPattern(""), "$");
  EXPECT_EQ(EndAnchoredPattern("a|"), "a$|$");
}

}  // namespace

}  // namespace orv::types
