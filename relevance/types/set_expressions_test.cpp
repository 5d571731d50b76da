// Integer and string sets end to end, through the plain-function interface
// (expression_table.h): each row in one piece, cut at every position and one byte at a
// time; and random string and integer sets against python3's sorted(set(...)).
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "testing/relevance/expression_table.h"
#include "testing/foundation/test_support.h"

namespace orv::types {

namespace {

using namespace expression_table;  // Evaluate, Row, kNone

// Strings are ordered by their bytes, not alphabetically: in set-4 "B" (0x42) comes before "a"
// (0x61). In set-27 the decomposed spelling starts with 0x65 and the composed one with 0xc3, so
// they are two elements that print alike. An empty result prints nothing after the colon, while
// the two spaces in set-28 surround an empty first element. "integers 1 whose (false)" supplies no
// values but still has a type. set-36 writes the smallest integer as a subtraction because its
// magnitude exceeds the largest positive one.
const Row kRows[] = {
    {"set-1", "elements of set of (3; 1; 3; 2)", "plural integer: 1 | 2 | 3"},
    {"set-2", "size of set of (3; 1; 3; 2)", "integer: 3"},
    {"set-3", "elements of set of (2; -5; 0)", "plural integer: -5 | 0 | 2"},
    {"set-4", "elements of set of (\"b\"; \"B\"; \"a\"; \"ab\")", "plural string: B | a | ab | b"},
    {"set-5", "size of set of (\"a\"; \"A\")", "integer: 2"},
    {"set-6", "elements of (set of (1; 2; 3) - set of (2; 4))", "plural integer: 1 | 3"},
    {"set-7", "size of (set of (1; 2) * set of 3)", "integer: 0"},
    {"set-8", "elements of (set of 1 + set of (integers 1 whose (false)))", "plural integer: 1"},
    {"set-9", "set of (1; 2) = set of (2; 1; 1)", "boolean: True"},
    {"set-10", "set of (1; 2) = set of (1; 2; 3)", "boolean: False"},
    {"set-11", "set of (1; 2) contains set of (integers 1 whose (false))", "boolean: True"},
    {"set-12", "set of (1; 2) contains set of (1; 2)", "boolean: True"},
    {"set-13", "set of (integers 1 whose (false)) contains set of (integers 1 whose (false))",
     "boolean: True"},
    {"set-14", "set of (integers 1 whose (false)) contains 1", "boolean: False"},
    {"set-15", "set of (1; 2; 5) contains 5", "boolean: True"},
    {"set-16", "set of (1; 2; 5) contains 4", "boolean: False"},
    {"set-17", "set of (1; 2) contains set of (2; 3)", "boolean: False"},
    {"set-18", "set of (\"x\"; \"yz\") contains \"yz\"", "boolean: True"},
    {"set-19", "set of (\"x\"; \"yz\") does not contain \"y\"", "boolean: True"},
    {"set-20", "size of union of ((set of 1; set of 2) whose (false))", "integer: 0"},
    {"set-21", "size of intersection of ((set of 1; set of 2) whose (false))", "integer: 0"},
    {"set-22", "elements of set of (integers 1 whose (false))", "plural integer:"},
    {"set-23", "elements of intersection of (set of (1; 2; 3))", "plural integer: 1 | 2 | 3"},
    {"set-24", "elements of union of (set of (1; 5); set of (3; 1); set of 9)",
     "plural integer: 1 | 3 | 5 | 9"},
    {"set-25",
     "elements of intersection of (set of (1; 5; 7; 9); set of (9; 1; 4); set of (1; 9; 10))",
     "plural integer: 1 | 9"},
    {"set-26", "elements of intersection of (set of (1; 2); set of (3; 4))", "plural integer:"},
    // Elements are kept as written and handed out in NFC.
    {"set-27", "elements of set of (\"e%cc%81\"; \"\xc3\xa9\")",
     "plural string: \xc3\xa9 | \xc3\xa9"},
    {"set-37", "size of set of (\"e%cc%81\"; \"\xc3\xa9\"; \"e%cc%81\")", "integer: 2"},
    {"set-28", "elements of set of (\"z\"; \"\xc3\xa9\"; \"\xe2\x82\xac\"; \"\")",
     "plural string:  | z | \xc3\xa9 | \xe2\x82\xac"},
    {"set-29", "size of (set of (\"a\"; \"b\") + set of (\"b\"; \"c\"))", "integer: 3"},
    {"set-30", "elements of (set of (\"a\"; \"b\") - set of \"b\")", "plural string: a"},
    {"set-31", "set of (\"a\"; \"b\") = set of (\"b\"; \"a\")", "boolean: True"},
    {"set-32", "set of 1 = set of \"1\"", "error: The operator \"equal\" is not defined."},
    {"set-33", "set of (1; 2) as string", "error: The operator \"string\" is not defined."},
    {"set-34", "elements of union of (set of \"a\"; set of \"c\"; set of \"b\")",
     "plural string: a | b | c"},
    {"set-35", "number of elements of set of (1; 1; 1)", "integer: 1"},
    {"set-36", "elements of set of (9223372036854775807; -9223372036854775807 - 1; 0)",
     "plural integer: -9223372036854775808 | 0 | 9223372036854775807"},
};

ORV_EXPRESSION_TABLE(SetExpressions, kRows);

// Random collections of strings (ASCII, accented and other multi-byte characters, some
// written decomposed) and of integers, as sets, against python3's sorted(set(...)) of the
// UTF-8 bytes as written, each element shown in NFC.
TEST(SetsAgainstPython, SortedUniqueElements) {
  ORV_REQUIRE_TOOL("python3");
  // The percent escapes are decoded by the expression language on one side and by urllib on the
  // other. No piece contains a quote, tab or newline, so an element can stand unchanged in a
  // quoted literal and in a tab-separated line; a new piece must keep to that.
  const std::vector<std::string> pieces = {"a",
                                           "B",
                                           "b",
                                           "ab",
                                           "Z",
                                           "0",
                                           "9",
                                           " ",
                                           "\xc3\xa9",
                                           "e%cc%81",
                                           "\xe2\x82\xac",
                                           "\xc3\x9f",
                                           "\xf0\x9f\x98\x80",
                                           "%00"};
  // The fixed seed makes each run build the same 60 lists, 30 of strings and 30 of integers.
  std::mt19937 rng(16);
  std::vector<std::string> expressions;
  std::ostringstream input;
  for (int n = 0; n < 60; ++n) {
    bool strings = n % 2 == 0;
    std::string list, line;
    int count = int(rng() % 9);
    for (int k = 0; k < count; ++k) {
      std::string element;
      if (strings) {
        // With 0 to 3 pieces per string, empty strings and duplicates turn up often, which is what
        // a set has to handle.
        int length = int(rng() % 4);
        for (int c = 0; c < length; ++c)
          element += pieces[rng() % pieces.size()];
        // The same element goes into list, the expression's source, and into line, the script's
        // input, so both sides work on the same data.
        list += (k ? "; \"" : "\"") + element + "\"";
      } else {
        // The cast comes before the subtraction because rng() is unsigned: a remainder of 0 minus
        // 1000 would otherwise wrap instead of giving -1000.
        long long v = (long long)(rng() % 2000) - 1000;
        // One integer in five is made large. The extreme, -1000 times the factor, is
        // -4611686018427387000, about half of the 64-bit range, so the product cannot overflow.
        if (rng() % 5 == 0)
          v *= 4611686018427387LL;
        element = std::to_string(v);
        list += (k ? "; " : "") + element;
      }
      line += (k ? "\t" : "") + element;
    }
    // An empty list still needs an expression with the right element type, since the answer begins
    // with "plural string:" or "plural integer:" even when nothing follows.
    std::string of = count == 0
                         ? (strings ? "(strings \"\" whose (false))" : "(integers 1 whose (false))")
                         : "(" + list + ")";
    expressions.push_back("elements of set of " + of);
    // The count is needed because an empty third field is ambiguous: it stands for no elements
    // when the count is 0 and for one empty string when it is 1.
    input << (strings ? "s" : "i") << '\t' << count << '\t' << line << '\n';
  }
  TempFolder folder;
  WriteFile(folder.File("lists"), input.str());
  // The script splits off two fields only, leaving the tabs between elements for a second split,
  // and strips just the newline so that trailing empty elements survive. Percent escapes are
  // decoded after splitting. Strings are made unique and sorted as bytes before they are
  // normalised; normalising first would merge the two spellings of the accented "e" and change
  // both count and order.
  WriteFile(
      folder.File("sets.py"),
      "import sys, unicodedata, urllib.parse\n"
      "out = sys.stdout.buffer\n"
      "for raw in open(sys.argv[1], 'rb'):\n"
      "  kind, count, rest = raw.rstrip(b'\\n').split(b'\\t', 2)\n"
      "  items = rest.split(b'\\t') if int(count) else []\n"
      "  if kind == b'i':\n"
      "    values = sorted(set(int(v) for v in items))\n"
      "    out.write(b'plural integer:' + b''.join((b' | ' if i else b' ') + str(v).encode()\n"
      "                                          for i, v in enumerate(values)) + b'\\n')\n"
      "  else:\n"
      "    values = sorted(set(urllib.parse.unquote_to_bytes(v) for v in items))\n"
      "    nfc = [unicodedata.normalize('NFC', v.decode()).encode() for v in values]\n"
      "    out.write(b'plural string:' + b''.join((b' | ' if i else b' ') + v\n"
      "                                         for i, v in enumerate(nfc)) + b'\\n')\n");
  // One run of the script answers all the lists, one output line per list in the order of
  // expressions.
  std::istringstream expected(CommandOutput("python3 " + ShellQuote(folder.File("sets.py")) + " " +
                                            ShellQuote(folder.File("lists"))));
  for (const std::string& expression : expressions) {
    std::string line;
    // If the script fails or stops early, the test ends here instead of comparing the remaining
    // expressions with empty lines.
    ASSERT_TRUE(std::getline(expected, line));
    EXPECT_EQ(Evaluate(expression, {}), line) << expression;
  }
}

}  // namespace

}  // namespace orv::types
