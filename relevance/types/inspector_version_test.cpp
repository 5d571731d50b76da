// Dotted versions (win_version.h) and the relevance version value (inspector_version.h).
#include "relevance/types/inspector_version.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "relevance/engine/as_inspector_string.h"
#include "relevance/engine/inspector_string.h"
#include "relevance/engine/integer.h"
#include "foundation/base/numbers/win_version.h"

namespace orv::types {

using namespace orv::relevance_engine;
using namespace orv::base;

namespace {

struct Parse {
  const char* text;
  bool valid;
  const char* printed;  // AsString of the result
  // Number of components the version holds, which later decides how much of it is printed and
  // compared.
  std::uint32_t count;
};

TEST(WinVersion, ParsesByTheTable) {
  // Dot and comma both separate, and an empty component reads as 0, so "." holds two components
  // and ",,," four. Four is the limit: "1.2.3." is valid because the part after its last dot is
  // the fourth component, while "1.2.3.4." would need a fifth. A component ends at 65535, and
  // signs, blanks and letters fail the whole text.
  const Parse cases[] = {
      {"", true, "0.0.0.0", 4},
      {".", true, "0.0", 2},
      {",,,", true, "0.0.0.0", 4},
      {",,,,", false, "0.0.0.0", 4},
      {"1.2.3.4", true, "1.2.3.4", 4},
      {"1.2.3.4.", false, "0.0.0.0", 4},
      {"1.2.3.4.5", false, "0.0.0.0", 4},
      {"1.65535", true, "1.65535", 2},
      {"1.65536", false, "0.0.0.0", 4},
      {"1.2a", false, "0.0.0.0", 4},
      {" 1.2", false, "0.0.0.0", 4},
      {"-1", false, "0.0.0.0", 4},
      {"+1", false, "0.0.0.0", 4},
      {"1.2 ", false, "0.0.0.0", 4},
      {"1,2,3", true, "1.2.3", 3},
      {"1..3", true, "1.0.3", 3},
      {".5", true, "0.5", 2},
      {"5.", true, "5.0", 2},
      {"01.002", true, "1.2", 2},
      {"1.2.3.", true, "1.2.3.0", 4},
      {"\xc3\xa9", false, "0.0.0.0", 4},
  };
  for (const Parse& c : cases) {
    // Starts as the opposite of the expected flag, so a parse that leaves the flag unwritten fails
    // the check.
    bool valid = !c.valid;
    WinVersion v = ValidWinVersionFromString(c.text, std::strlen(c.text), valid);
    EXPECT_EQ(valid, c.valid) << c.text;
    EXPECT_EQ(v.AsString(), c.printed) << c.text;
    EXPECT_EQ(v.count, c.count) << c.text;
    AutoUString<UTF8> u =
        WinVersionFromString(ConstData(c.text, c.text + std::strlen(c.text))).AsUString();
    EXPECT_EQ(std::string(u.begin(), u.end()), c.printed);
  }
}

TEST(WinVersion, ComparesOverCommonComponents) {
  auto v = [](const char* t) { return WinVersionFromString(ConstData(t, t + std::strlen(t))); };
  // Components compare as numbers: 10 is above 9, although the character 1 sorts before 9.
  EXPECT_TRUE(v("1.10") > v("1.9"));
  EXPECT_TRUE(v("2") > v("1.9.9.9"));
  EXPECT_TRUE(v("1.2") == v("1.2.0.0"));
  EXPECT_TRUE(v("1.2") == v("1.2.5"));
  EXPECT_FALSE(v("1.2") < v("1.2.7"));
  EXPECT_TRUE(v("1.2") >= v("1.2.7"));
  EXPECT_TRUE(WinVersion(1, 2, 0, 0, 0) == v("9"));  // count 0 equals everything
  const WinVersion fixed(6, 0, 0, 165, 4);
  EXPECT_TRUE(fixed <= v("6.0.0.165"));
  EXPECT_TRUE(v("6.0.0.165") <= fixed);
  EXPECT_FALSE(v("6.0.0.164") >= fixed);
  EXPECT_TRUE(v("6.0.0.164") != fixed);
}

TEST(WinVersion, NullOrAndFullyQualified) {
  // Malformed text gives null here instead of 0.0.0.0. The empty text is valid and therefore not
  // null.
  EXPECT_TRUE(NullOrWinVersionFromString(ConstData("x")).IsNull());
  NullOr<WinVersion> empty = NullOrWinVersionFromString(ConstData(""));
  // ASSERT leaves the test on failure, because the next line dereferences the value.
  ASSERT_FALSE(empty.IsNull());
  EXPECT_EQ(empty->AsString(), "0.0.0.0");
  WinVersion seven = WinVersionFromString(ConstData("7"));
  // Changes the version in place, filling the absent components with zeros. A version that already
  // has four stays as it is.
  seven.ConvertToFullyQualifiedVersion();
  EXPECT_EQ(seven.AsString(), "7.0.0.0");
  WinVersion four = WinVersionFromString(ConstData("1.2.3.4"));
  four.ConvertToFullyQualifiedVersion();
  EXPECT_EQ(four.AsString(), "1.2.3.4");
  // Printing goes by the count, so with count 0 the four stored numbers do not appear.
  EXPECT_EQ(WinVersion(1, 2, 3, 4, 0).AsString(), "");
}

// The examples of the text order, in the order they are listed with the algorithm.
TEST(LinuxCompareVersions, Examples) {
  // Asks in both directions, so a comparison that returned a negative number whatever the order of
  // its arguments would fail.
  auto less = [](const char* a, const char* b) {
    return UnixPlatform::LinuxCompareVersions(a, b) < 0 &&
           UnixPlatform::LinuxCompareVersions(b, a) > 0;
  };
  EXPECT_TRUE(less("1.9a", "1.10a"));
  // Where two runs of digits have the same value, the one with more leading zeros sorts first: 01
  // before 1, 001 before 01, 00 before 0. In "1.0" and "1.01" the values differ, and 0 comes
  // before 1.
  EXPECT_TRUE(less("1.01", "1.1"));
  EXPECT_TRUE(less("1.001", "1.01"));
  EXPECT_TRUE(less("1.00", "1.0"));
  EXPECT_TRUE(less("1.0", "1.01"));
  EXPECT_TRUE(less("1.5", "1.50"));
  EXPECT_TRUE(less("5.11", "5.11-0.175"));
  EXPECT_TRUE(less("abc", "abd"));
  EXPECT_TRUE(less("1.2", "1.2a"));
  // The tilde gets no special treatment, unlike in Debian's version order: the longer text sorts
  // after its own prefix, as with "1.2" and "1.2a".
  EXPECT_TRUE(less("1.0", "1.0~rc1"));
  // The hyphen comes just before the dot in ASCII.
  EXPECT_TRUE(less("1.0-1", "1.0.1"));
  // One pointer passed twice covers identical arguments. The line after it passes two literals,
  // which the compiler may or may not merge.
  const char* same = "1.2";
  EXPECT_EQ(UnixPlatform::LinuxCompareVersions(same, same), 0);
  EXPECT_EQ(UnixPlatform::LinuxCompareVersions("1.2", "1.2"), 0);
}

// Passes the bytes as a begin and end pair taken from the string's size, so the empty text arrives
// as an empty range and no terminator is needed.
inspector_version Version(const std::string& text) {
  return UnixPlatform::AsVersion(relevance_engine::AsInspectorString(
      UStringRef<UTF8>(reinterpret_cast<const std::uint8_t*>(text.data()),
                       reinterpret_cast<const std::uint8_t*>(text.data()) + text.size())));
}

TEST(InspectorVersion, ValuesKeepTheirText) {
  inspector_version empty = Version("");
  // The empty text has no components here, although the WinVersion parse reads it as 0.0.0.0.
  EXPECT_FALSE(empty.Inspectable());
  EXPECT_EQ(empty.Text(), "");
  EXPECT_THROW(major_rev_of(empty), VersionComponentsNotInspectable);
  EXPECT_TRUE(bool(empty == Version("")));
  EXPECT_TRUE(bool(empty < Version("0")));
  // Five components are too many for a dotted version. The value keeps its text and gives up only
  // its components, where a WinVersion would become 0.0.0.0.
  inspector_version five = Version("1.2.3.4.5");
  EXPECT_FALSE(five.Inspectable());
  EXPECT_EQ(five.Text(), "1.2.3.4.5");
  // A component the text does not name reads as 0. The build revision is the fourth component.
  EXPECT_EQ(minor_rev_of(Version("5")).Value(), 0);
  EXPECT_EQ(build_rev_of(Version("1.2.3.4")).Value(), 4);
  EXPECT_EQ(UnixPlatform::inspector_version(static_cast<const char*>(nullptr)).Text(), "");
  EXPECT_TRUE(inspector_version("1.2").Inspectable());
  // Padding writes the text anew from the components, which drops the leading zero of "01". A
  // version without components, such as the five-part one below, comes back with its text
  // unchanged.
  inspector_version padded = UnixPlatform::pad_of(Version("01.2"));
  EXPECT_EQ(padded.Text(), "1.2.0.0");
  EXPECT_TRUE(padded.Inspectable());
  EXPECT_EQ(UnixPlatform::pad_of(five).Text(), "1.2.3.4.5");
}

TEST(InspectorVersion, AsStringStopsAtNul) {
  // The array has no terminator, so sizeof is 5 and the NUL and the x are both part of the value.
  // The NUL is neither digit nor separator, hence no components.
  const unsigned char bytes[] = {'1', '.', '2', 0, 'x'};
  inspector_version v = UnixPlatform::version_of(bytes, sizeof bytes);
  EXPECT_FALSE(v.Inspectable());
  inspector_string s = UnixPlatform::AsString(v);
  EXPECT_EQ(std::string(s.Begin(), s.End()), "1.2");
}

// The total order must be a strict weak order over any mix of dotted and other texts, and
// agree with the relations between dotted versions wherever those are decided.
TEST(InspectorVersion, TotalOrderIsStrictWeak) {
  // The fixed seed yields the same texts on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  // The order matters: the first 11 characters are the digits and the dot, and the last four bring
  // in commas, letters and hyphens. Indexes stay below 15, which leaves out the terminator.
  const char alphabet[] = "0123456789.,ab-";
  std::vector<inspector_version> values;
  // Every third text draws from the whole alphabet, the others from digits and dots alone, which
  // mixes dotted versions with other texts. Lengths run from 0 to 7.
  for (int i = 0; i < 300; ++i) {
    std::string t;
    int n = int(rng() % 8);
    for (int k = 0; k < n; ++k)
      t += alphabet[rng() % (i % 3 == 0 ? 15 : 11)];
    values.push_back(Version(t));
  }
  auto less = [](const inspector_version& a, const inspector_version& b) {
    return VersionTotalOrderLess(a, b);
  };
  for (const auto& a : values) {
    EXPECT_FALSE(less(a, a)) << a.Text();
    for (const auto& b : values) {
      if (less(a, b)) {
        EXPECT_FALSE(less(b, a)) << a.Text() << " / " << b.Text();
      }
      // Checked in one direction only. Versions that are equal over their common components, such
      // as "1.2" and "1.2.5", may still be ordered by the total order, which needs that freedom to
      // be transitive.
      if (a.Inspectable() && b.Inspectable() && bool(a < b)) {
        EXPECT_TRUE(less(a, b)) << a.Text() << " / " << b.Text();
      }
      // Between two texts without components the relation itself must already be the total order,
      // so here the answers have to match exactly.
      if (!a.Inspectable() && !b.Inspectable()) {
        EXPECT_EQ(less(a, b), bool(a < b)) << a.Text() << " / " << b.Text();
      }
    }
  }
  // Transitivity of the order and of its equivalence, over every triple of a sample.
  for (std::size_t i = 0; i < 60; ++i)
    for (std::size_t j = 0; j < 60; ++j)
      for (std::size_t k = 0; k < 60; ++k) {
        // 60 values give 216,000 triples; all 300 would give 27 million.
        const auto &a = values[i], &b = values[j], &c = values[k];
        if (less(a, b) && less(b, c)) {
          EXPECT_TRUE(less(a, c)) << a.Text() << " < " << b.Text() << " < " << c.Text();
        }
        // Two values are equivalent when neither is less. This must carry over from a to c, which
        // the plain equality of versions does not do.
        bool ab = !less(a, b) && !less(b, a), bc = !less(b, c) && !less(c, b);
        if (ab && bc) {
          EXPECT_TRUE(!less(a, c) && !less(c, a))
              << a.Text() << " ~ " << b.Text() << " ~ " << c.Text();
        }
      }
  // Sorting comes last: std::sort has undefined behaviour without a strict weak order, and the
  // first 60 of a sorted vector would be just the smallest values rather than a mixed sample.
  std::sort(values.begin(), values.end(), less);
  EXPECT_TRUE(std::is_sorted(values.begin(), values.end(), less));
}

TEST(InspectorVersion, FingerprintIsTheText) {
  Fingerprinter a, b, c;
  a << Version("01.2");
  b << Version("01.2");
  c << Version("1.2");
  // Both texts have the components 1 and 2, yet the leading zero must change the sum, since the
  // text is what gets fingerprinted.
  EXPECT_EQ(a.sum, b.sum);
  EXPECT_NE(a.sum, c.sum);
}

}  // namespace

}  // namespace orv::types
