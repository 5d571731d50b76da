// Versions end to end, through the plain-function interface (expression_table.h): each
// row in one piece, cut at every position and one byte at a time. The text order is also
// checked against glibc's strverscmp (through python3's ctypes) over random texts of
// digits and dots; where the two orders differ by design the cases are listed below as
// reviewed exceptions.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "testing/relevance/expression_table.h"
#include "relevance/engine/inspector_string.h"
#include "relevance/types/inspector_version.h"
#include "testing/foundation/test_support.h"

namespace orv::types {

namespace {

using namespace expression_table;  // Evaluate, Row, kNone

const std::string kNotInspectable = "error: VersionComponentsNotInspectable";

const Row kRows[] = {
    // Components.
    {"ver-1", "major revision of version \"10.4\"", "integer: 10"},
    {"ver-2", "patch revision of version \"10.4\"", "integer: 0"},
    {"ver-3", "minor revision of version \"5\"", "integer: 0"},
    {"ver-4", "build revision of version \"1.2.3.4\"", "integer: 4"},
    {"ver-5", "major revision of version \"10.4b\"", "error: VersionComponentsNotInspectable"},
    {"ver-6", "major revision of version \"\"", "error: VersionComponentsNotInspectable"},
    {"ver-7", "major revisions of (version \"1.2\"; version \"3\")", "plural integer: 1 | 3"},
    // Relations between versions.
    {"ver-10", "version \"1.2\" = version \"1.2.0.0\"", "boolean: True"},
    {"ver-11", "version \"1.2\" = version \"1.2.7\"", "boolean: True"},
    {"ver-12", "version \"1.2\" < version \"1.3\"", "boolean: True"},
    {"ver-13", "version \"1.10\" > version \"1.9\"", "boolean: True"},
    {"ver-14", "version \"1.2\" < version \"1.2a\"", "boolean: True"},
    {"ver-15", "version \"1.2.3.4.5\" > version \"1.2.3.4\"", "boolean: True"},
    {"ver-16", "version \"1.2.3.4.5\" < version \"1.2.3.10\"", "boolean: True"},
    {"ver-17", "version \"\" = version \"\"", "boolean: True"},
    {"ver-18", "version \"\" < version \"0\"", "boolean: True"},
    {"ver-19", "version \"1.0~rc1\" > version \"1.0\"", "boolean: True"},
    {"ver-20", "version \"1.0-1\" > version \"1.0\"", "boolean: True"},
    {"ver-21", "version \"1.0-1\" < version \"1.0.1\"", "boolean: True"},
    {"ver-22", "version \"01.2\" = version \"1.2\"", "boolean: True"},
    {"ver-23", "version \"1.2\" < version \"1.2.7\"", "boolean: False"},
    {"ver-24", "version \"1.2\" >= version \"1.2.7\"", "boolean: True"},
    {"ver-25", "version \"1.2\" <= version \"1.2.7\"", "boolean: True"},
    {"ver-26", "version \"2\" > version \"1.9.9.9\"", "boolean: True"},
    {"ver-27", "version \"1.10a\" > version \"1.9a\"", "boolean: True"},
    // Dotted texts compare by components, other texts by the text order.
    {"ver-28", "version \"1.01\" = version \"1.1\"", "boolean: True"},
    {"ver-29", "version \"1.0\" = version \"1.00\"", "boolean: True"},
    {"ver-30", "version \"1.50\" > version \"1.5\"", "boolean: True"},
    {"ver-34", "version \"1.01x\" < version \"1.1x\"", "boolean: True"},
    {"ver-35", "version \"1.0x\" > version \"1.00x\"", "boolean: True"},
    {"ver-36", "version \"1.50x\" > version \"1.5x\"", "boolean: True"},
    {"ver-37", "version \"1.001x\" < version \"1.01x\"", "boolean: True"},
    {"ver-31", "version \"5.11\" < version \"5.11-0.175\"", "boolean: True"},
    {"ver-32", "version \"abc\" < version \"abd\"", "boolean: True"},
    {"ver-33", "version \"1.001\" < version \"1.01\"", "boolean: False"},
    // Relations with a string on either side.
    {"ver-40", "version \"1.2\" = \"1.2.0\"", "boolean: True"},
    {"ver-41", "\"1.2.0\" = version \"1.2\"", "boolean: True"},
    {"ver-42", "version \"2.0\" < \"10\"", "boolean: True"},
    {"ver-43", "\"10\" < version \"2.0\"", "boolean: False"},
    {"ver-44", "\"10\" <= version \"10.0\"", "boolean: True"},
    {"ver-45", "version \"1.9\" <= \"1.10\"", "boolean: True"},
    {"ver-46", "version \"1.2\" != \"1.3\"", "boolean: True"},
    {"ver-47", "\"1.2\" is greater than version \"1.10\"", "boolean: False"},
    // Casts, pad and the global property.
    {"ver-50", "\"1.2.3\" as version = version \"1.2.3\"", "boolean: True"},
    {"ver-51", "(version \"01.2\") as string", "string: 01.2"},
    {"ver-52", "version \"01.2\"", "version: 01.2"},
    {"ver-53", "pad of version \"3.1\"", "version: 3.1.0.0"},
    {"ver-54", "pad of version \"7\"", "version: 7.0.0.0"},
    {"ver-55", "pad of version \"01,2\"", "version: 1.2.0.0"},
    {"ver-56", "pad of version \"1.2.3.4\"", "version: 1.2.3.4"},
    {"ver-57", "pad of version \"1.2b\"", "version: 1.2b"},
    {"ver-58", "pad of version \"01.2.3.4\"", "version: 01.2.3.4"},
    {"ver-59", "(version \"1.2\") as version", "version: 1.2"},
    {"ver-60", "versions \"1.2\"", "plural version: 1.2"},
    {"ver-61", "version \"1.2 \"", "version: 1.2 "},
    {"ver-62", "exists major revision of version \" 1.2\"",
     "error: VersionComponentsNotInspectable"},
    {"ver-63", "version \"1.2\" as string as version = version \"1.2.0\"", "boolean: True"},
    // Aggregates.
    {"ver-70", "unique values of (version \"1.2\"; version \"1.2.0\"; version \"2\")",
     "plural version with multiplicity: 1.2 | 2"},
    {"ver-71",
     "multiplicities of unique values of (version \"1.2\"; version \"1.2.0\"; version \"2\")",
     "plural integer: 2 | 1"},
    // Not an order: the prefix 1.2 equals both, yet there are three values.
    {"ver-72", "unique values of (version \"1.2\"; version \"1.2.7\"; version \"1.2.8\")",
     "plural version with multiplicity: 1.2 | 1.2.7 | 1.2.8"},
    {"ver-73", "unique values of (version \"1.2.8\"; version \"1.2\"; version \"1.2.7\")",
     "plural version with multiplicity: 1.2 | 1.2.7 | 1.2.8"},
    {"ver-74",
     "number of unique values of (version \"1.2\"; version \"1.2a\"; version \"1.2.0.0\")",
     "integer: 2"},
    {"ver-75", "minimum of versions \"1\" whose (false)", kNone},
    {"ver-76", "extrema of (version \"3\"; version \"1\"; version \"2\")",
     "( version, version ): 1, 3"},
    {"ver-77", "maximum of (version \"1.9\"; version \"1.10\"; version \"1.2a\")", "version: 1.10"},
    {"ver-78", "minimum of (version \"1.2.7\"; version \"1.2\")", "version: 1.2"},
    {"ver-79", "unique values of versions \"1\" whose (false)",
     "plural version with multiplicity:"},
    {"ver-80", "extrema of version \"4\"", "( version, version ): 4, 4"},
};

ORV_EXPRESSION_TABLE(VersionExpressions, kRows);

// Reviewed exception: glibc reads a number written with a leading zero and further digits
// as a fraction (000 < 00 < 01 < 010 < 09 < 0 < 1 < 9), while for versions leading zeros
// only make a number smaller than the same digits without them (1.0 < 1.01 < 1.1, and
// 1.0 > 1.00). The two orders may differ exactly where the run of digits that holds the
// first differing byte begins with "0" and has more than one digit in either text.
bool LeadingZeroNumberDecides(const std::string& a, const std::string& b) {
  std::size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i])
    ++i;
  auto digit = [](const std::string& t, std::size_t k) {
    return k < t.size() && t[k] >= '0' && t[k] <= '9';
  };
  std::size_t start = i;
  while (start > 0 && digit(a, start - 1))
    --start;
  auto runLength = [&](const std::string& t) {
    std::size_t end = start;
    while (digit(t, end))
      ++end;
    return end - start;
  };
  auto leadingZero = [&](const std::string& t) {
    return start < t.size() && t[start] == '0' && runLength(t) > 1;
  };
  return leadingZero(a) || leadingZero(b);
}

// The reviewed exceptions, each with the version order's answer: glibc answers the
// opposite for every one of them.
struct ReviewedException {
  const char* a;
  const char* b;
  int order;
};
const ReviewedException kReviewedExceptions[] = {
    {"1.0", "1.01", -1}, {"0", "02", -1},       {"201.0", "201.07", -1},
    {"02000", "022", 1}, {"0398", "0..139", 1}, {"00", "001210", -1},
};

TEST(VersionTextOrder, ReviewedExceptionsToStrverscmp) {
  for (const ReviewedException& c : kReviewedExceptions) {
    int r = UnixPlatform::LinuxCompareVersions(c.a, c.b);
    EXPECT_EQ((r > 0) - (r < 0), c.order) << c.a << " vs " << c.b;
    EXPECT_TRUE(LeadingZeroNumberDecides(c.a, c.b)) << c.a << " vs " << c.b;
  }
}

// Random texts of digits and dots, ordered by the version text order and by glibc's
// strverscmp: outside the reviewed exceptions both read runs of digits as numbers.
TEST(VersionTextOrder, AgreesWithStrverscmp) {
  ORV_REQUIRE_TOOL("python3");
  std::mt19937 rng(20240611);
  const char alphabet[] = "0123456789.";
  std::vector<std::pair<std::string, std::string>> pairs;
  for (int i = 0; i < 4000; ++i) {
    auto text = [&] {
      std::string t;
      int n = int(rng() % 7);
      for (int k = 0; k < n; ++k)
        t += alphabet[rng() % (i % 2 ? 11 : 3)];  // every other pair: mostly zeros and ones
      return t;
    };
    std::string a = text();
    std::string b = rng() % 3 == 0 ? a + text() : text();
    pairs.emplace_back(a, b);
  }
  for (const ReviewedException& c : kReviewedExceptions)
    pairs.emplace_back(c.a, c.b);
  TempFolder folder;
  std::ostringstream input;
  for (const auto& p : pairs)
    input << '[' << p.first << "][" << p.second << "]\n";
  WriteFile(folder.File("pairs"), input.str());
  WriteFile(folder.File("order.py"),
            "import ctypes, sys\n"
            "libc = ctypes.CDLL(None)\n"
            "libc.strverscmp.argtypes = [ctypes.c_char_p, ctypes.c_char_p]\n"
            "for line in open(sys.argv[1], 'rb'):\n"
            "  a, b = line.rstrip(b'\\n')[1:-1].split(b'][')\n"
            "  r = libc.strverscmp(a, b)\n"
            "  print((r > 0) - (r < 0))\n");
  std::istringstream expected(CommandOutput("python3 " + ShellQuote(folder.File("order.py")) + " " +
                                            ShellQuote(folder.File("pairs"))));
  int compared = 0;
  for (const auto& p : pairs) {
    std::string line;
    ASSERT_TRUE(std::getline(expected, line));
    int glibc = std::stoi(line);
    if (LeadingZeroNumberDecides(p.first, p.second)) {
      for (const ReviewedException& c : kReviewedExceptions) {
        if (p.first == c.a && p.second == c.b) {
          EXPECT_EQ(glibc, -c.order) << c.a << " vs " << c.b;
        }
      }
      continue;
    }
    int r = UnixPlatform::LinuxCompareVersions(p.first.c_str(), p.second.c_str());
    EXPECT_EQ((r > 0) - (r < 0), glibc) << '"' << p.first << "\" vs \"" << p.second << '"';
    ++compared;
  }
  EXPECT_GT(compared, 2000);
}

}  // namespace

}  // namespace orv::types
