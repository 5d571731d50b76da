/*
 * Checks the cutting and ordering of identifier and version texts, mostly through tables with one
 * text or pair per row. The parsing tables compare every part as an optional string, which keeps
 * an absent part apart from an empty one. The comparison tests go through Order, which builds both
 * identifiers with a chosen partial flag and reduces the result to a sign. The last tests cover
 * state: copies must not depend on their source, and new text must not keep an old version.
 */
#include "inspectors/packages/ips_fmri.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

#include "foundation/base/errors/no_such_object.h"

namespace orv::packages {

using namespace orv::base;

namespace {

// An absent view reads as nullopt, a present one as its text.
std::optional<std::string> View(ConstData d) {
  // The null start, not the length, marks absence; an empty view with a start reads as "".
  if (d.Start() == nullptr)
    return std::nullopt;
  return MakeString(d);
}

const std::optional<std::string> kAbsent;

// One identifier text with the parts expected from it; kAbsent in a field means the accessor must
// return an unset view.
struct FmriCase {
  const char* id;
  const char* text;
  bool valid;
  std::optional<std::string> publisher, categoryAndName, category, name;
};

TEST(IpsFmri, PartsOfIdentifierTexts) {
  // In "trimmed" the outer spaces go with each split, but "a / n" keeps its inner ones because it
  // is one view spanning both pieces. "bad-version" expects no name at all, since the version is
  // checked before the name is cut.
  const FmriCase cases[] = {
      {"full", "pkg://pubA/library/zlib@11,5.11-0.1:20180814T202436Z", true, "pubA", "library/zlib",
       "library", "zlib"},
      {"no-publisher", "pkg:/library/zlib", true, kAbsent, "library/zlib", "library", "zlib"},
      {"no-scheme", "library/zlib", true, kAbsent, "library/zlib", "library", "zlib"},
      {"name-only", "pkg:zlib", true, kAbsent, "zlib", kAbsent, "zlib"},
      {"publisher-only", "pkg://pubA", true, "pubA", kAbsent, kAbsent, kAbsent},
      {"deep-category", "pkg://p/a/b/c@1", true, "p", "a/b/c", "a/b", "c"},
      {"trimmed", " pkg://p / a / n @ 1 ", true, "p", "a / n", "a", "n"},
      {"empty-version", "zlib@", false, kAbsent, kAbsent, kAbsent, kAbsent},
      {"empty-name", "@1.0", false, kAbsent, kAbsent, kAbsent, kAbsent},
      {"two-ats", "a@b@c", false, kAbsent, kAbsent, kAbsent, kAbsent},
      {"empty", "", false, kAbsent, kAbsent, kAbsent, kAbsent},
      {"bad-version", "pkg:/a@1-2-3", false, kAbsent, kAbsent, kAbsent, kAbsent},
  };
  for (const FmriCase& c : cases) {
    // All rows share the same assertions, so the trace is what names the failing row.
    SCOPED_TRACE(c.id);
    ips_fmri<false> f(c.text);
    EXPECT_EQ(f.IsValid(), c.valid);
    // The text is kept exactly as given, even when it is invalid or has spaces that the parts
    // lose.
    EXPECT_EQ(f.FmriString(), c.text);
    EXPECT_EQ(View(f.Publisher()), c.publisher);
    EXPECT_EQ(View(f.PackageCategoryAndName()), c.categoryAndName);
    EXPECT_EQ(View(f.PackageCategory()), c.category);
    EXPECT_EQ(View(f.PackageName()), c.name);
  }
}

TEST(IpsFmri, VersionPartsOfFullIdentifier) {
  ips_fmri<false> f("pkg://pubA/library/zlib@11,5.11-0.1:20180814T202436Z");
  // Version() stops before the ":", while FullVersionString() below includes the time stamp.
  EXPECT_EQ(MakeString(f.Version()), "11,5.11-0.1");
  EXPECT_EQ(f.ComponentVersion().ThisVersionStringPart(), "11");
  EXPECT_EQ(f.BuildVersion().ThisVersionStringPart(), "5.11");
  EXPECT_EQ(f.BranchVersion().ThisVersionStringPart(), "0.1");
  EXPECT_TRUE(f.BranchVersion().IsPresent());
  EXPECT_EQ(MakeString(f.TimeStamp()), "20180814T202436Z");
  EXPECT_EQ(f.VersionAndTime().FullVersionString(), "11,5.11-0.1:20180814T202436Z");
}

TEST(IpsFmri, AbsentPartsHaveNoValue) {
  ips_fmri<false> f("pkg:/library/zlib@12");
  EXPECT_EQ(f.ComponentVersion().ThisVersionStringPart(), "12");
  EXPECT_THROW(f.BuildVersion(), NoSuchObject);
  EXPECT_THROW(f.BranchVersion(), NoSuchObject);
  EXPECT_THROW(f.TimeStamp(), NoSuchObject);
  // An identifier without "@" is valid, yet even its component version is absent and throws.
  ips_fmri<false> none("pkg:/library/zlib");
  EXPECT_THROW(none.ComponentVersion(), NoSuchObject);
  // Either an unset or an empty view is accepted for a missing version.
  EXPECT_TRUE(View(none.Version()) == kAbsent || none.Version().IsEmpty());
}

// stored is the text expected after parsing, which differs from text when a leading "x@" was
// dropped.
struct VersionCase {
  const char* text;
  bool valid;
  const char* stored;
  std::optional<std::string> component, build, branch, timeStamp;
};

TEST(IpsVersionAndTime, PartsOfVersionTexts) {
  // "1.0-" expects the branch "", while "1," and "1:" expect absent parts. The three invalid rows
  // have no parts because the split that fails comes before any part is assigned.
  const VersionCase cases[] = {
      {"11,5.11-0.1:20180814T202436Z", true, "11,5.11-0.1:20180814T202436Z", "11", "5.11", "0.1",
       "20180814T202436Z"},
      {"1.0-", true, "1.0-", "1.0", kAbsent, "", kAbsent},
      {":20110101T000000Z", true, ":20110101T000000Z", kAbsent, kAbsent, kAbsent,
       "20110101T000000Z"},
      {"1,", true, "1,", "1", kAbsent, kAbsent, kAbsent},
      {"1:", true, "1:", "1", kAbsent, kAbsent, kAbsent},
      {",5.11", true, ",5.11", kAbsent, "5.11", kAbsent, kAbsent},
      {"-0.1", true, "-0.1", kAbsent, kAbsent, "0.1", kAbsent},
      {"x@7", true, "7", "7", kAbsent, kAbsent, kAbsent},
      {"x@", true, "", kAbsent, kAbsent, kAbsent, kAbsent},
      {"", true, "", kAbsent, kAbsent, kAbsent, kAbsent},
      {"1,2,3", false, "1,2,3", kAbsent, kAbsent, kAbsent, kAbsent},
      {"1-2-3", false, "1-2-3", kAbsent, kAbsent, kAbsent, kAbsent},
      {"1:2:3", false, "1:2:3", kAbsent, kAbsent, kAbsent, kAbsent},
  };
  for (const VersionCase& c : cases) {
    SCOPED_TRACE(c.text);
    ips_fmri_version_and_time v;
    v.SetVersionAndTimeString(c.text);
    EXPECT_EQ(v.IsValid(), c.valid);
    EXPECT_EQ(v.FullVersionString(), c.stored);
    auto part = [&](IpsVersionPartStringType t) -> std::optional<std::string> {
      // PartText() is empty for an absent part as well, so HasPart() has to be asked first.
      if (!v.HasPart(t))
        return std::nullopt;
      return MakeString(v.PartText(t));
    };
    EXPECT_EQ(part(kIpsComponentVersion), c.component);
    EXPECT_EQ(part(kIpsBuildVersion), c.build);
    EXPECT_EQ(part(kIpsBranchVersion), c.branch);
    EXPECT_EQ(
        v.HasTimeStamp() ? std::optional<std::string>(MakeString(v.TimeStampView())) : std::nullopt,
        c.timeStamp);
  }
}

TEST(IpsVersionAndTime, MultiPartComparison) {
  struct Case {
    const char* a;
    const char* b;
    int sign;
  };
  // "1.a" against "2.0" gives -1 without a throw because 1 and 2 already differ and "a" is not
  // read. The last row uses the largest 64-bit value, 18446744073709551615, and the one below it.
  const Case cases[] = {
      {"1.10", "1.9", 1}, {"1..2", "1.0.2", 0},
      {"1", "1.0.1", -1}, {"1.0", "1.0.0", 0},
      {"1.a", "2.0", -1}, {"", "0", 0},
      {"2", "10", -1},    {"18446744073709551615", "18446744073709551614", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(ips_fmri_version_and_time::CompareMultiPartVersion(ConstData(c.a, std::strlen(c.a)),
                                                                 ConstData(c.b, std::strlen(c.b))),
              c.sign);
  }
  // Each text starts with 1, like "1.0", so the comparison must go on to the bad second piece: a
  // letter, the largest 64-bit value plus one, and a minus sign.
  for (const char* bad : {"1.a", "1.18446744073709551616", "1.-1"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(ips_fmri_version_and_time::CompareMultiPartVersion(
                     ConstData(bad, std::strlen(bad)), ConstData("1.0")),
                 NoSuchObject);
  }
}

// AP and BP choose which side is partial. CompareFmris promises only the sign of its result, so it
// is normalized before tests compare it with -1, 0 or 1.
template <bool AP, bool BP>
int Order(const char* a, const char* b) {
  ips_fmri<AP> x(a);
  ips_fmri<BP> y(b);
  int c = ips_fmri_base::CompareFmris(x, y);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

TEST(IpsFmri, PartialIdentifiersMatchAbsentParts) {
  const char* full = "pkg://pubA/library/zlib@12,5.11-0.1:20180814T202436Z";
  // Only name, category and component 12 are compared here; publisher, build, branch and time
  // stamp are skipped. The extra parentheses keep the macro from splitting its arguments at the
  // template comma.
  EXPECT_EQ((Order<true, false>("pkg:/library/zlib@12", full)), 0);
  EXPECT_EQ((Order<false, true>(full, "pkg:/library/zlib@12")), 0);
  EXPECT_EQ((Order<true, false>("pkg:/library/zlib@12", "pkg://pubA/library/zlib@13")), -1);
  // With no category in the partial text, "library" on the other side is skipped too.
  EXPECT_EQ((Order<true, false>("pkg:zlib@12", full)), 0);
  // Held as a full identifier, its absent publisher compares as empty.
  EXPECT_EQ((Order<false, false>("pkg:/library/zlib@12", full)), -1);
  // The empty publisher sorts before "pubA" and decides; the versions 12 and 13 are not reached.
  EXPECT_EQ((Order<false, false>("pkg:/library/zlib@12", "pkg://pubA/library/zlib@13")), -1);
  // A present part still decides.
  EXPECT_EQ((Order<true, false>("pkg:/library/zlib@12,5.12", full)), 1);
  // "pubB" sorts after "pubA", so the publisher decides although its side is partial.
  EXPECT_EQ((Order<true, false>("pkg://pubB/library/zlib@12", full)), 1);
}

TEST(IpsFmri, OrderingRules) {
  struct Case {
    const char* a;
    const char* b;
    int sign;
  };
  // In the last row the missing time stamp compares as an empty text and sorts first, whereas a
  // missing build or branch equals 0.
  const Case cases[] = {
      {"pkg:/a/z", "pkg:/b/y", 1},  // the name decides before the category
      {"pkg:/a/y", "pkg:/b/y", -1},
      {"pkg:/y@1.10", "pkg:/y@1.9", 1},
      {"pkg:/y@1", "pkg:/y@1,0-0", 0},  // absent parts compare as "0"
      {"pkg:/y@1:20180101T000000Z", "pkg:/y@1:20190101T000000Z", -1},
      {"pkg:/y@1", "pkg:/y@1:20190101T000000Z", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ((Order<false, false>(c.a, c.b)), c.sign);
  }
  // The leading 1s are equal, so "a" is read and the exception passes out through CompareFmris.
  EXPECT_THROW((Order<false, false>("pkg:/y@1.a", "pkg:/y@1.0")), NoSuchObject);
}

TEST(IpsFmri, CopiesOwnTheirText) {
  // Declared outside the block so that it is read after original has been given new text and
  // destroyed; views into original would show up as wrong parts here.
  ips_fmri<false> copy;
  {
    ips_fmri<false> original("pkg://pubA/library/zlib@11,5.11");
    copy = original;
    original.SetFmriString("pkg://other/x/y@99");
  }
  EXPECT_EQ(MakeString(copy.Publisher()), "pubA");
  EXPECT_EQ(MakeString(copy.PackageName()), "zlib");
  EXPECT_EQ(copy.BuildVersion().ThisVersionStringPart(), "5.11");
  ips_fmri<true> built;
  built.SetFromPieces("pubA", "library/zlib", "1.0");
  EXPECT_EQ(built.FmriString(), "pkg://pubA/library/zlib@1.0");
  // Copy construction must carry over the partial flag and parse the copied text again.
  ips_fmri<true> second(built);
  EXPECT_TRUE(second.IsPartialMatching());
  EXPECT_EQ(MakeString(second.PackageCategory()), "library");
  // Empty publisher and version add neither "//" nor "@", leaving just the scheme and name.
  built.SetFromPieces("", "zlib", "");
  EXPECT_EQ(built.FmriString(), "pkg:zlib");
}

TEST(IpsFmri, NewTextForgetsTheEarlierVersion) {
  ips_fmri<false> f("pkg:/a@1.2");
  // The second text has no "@", so the version is forgotten only if parsing resets it explicitly.
  f.SetFmriString("pkg:/b");
  EXPECT_THROW(f.ComponentVersion(), NoSuchObject);
  EXPECT_EQ(f.VersionAndTime().FullVersionString(), "");
}

}  // namespace

}  // namespace orv::packages
