// Identifiers, versions with time and version parts against written texts: a table of
// (value, text, expected order), checked through all three relations in both operand orders.
#include "inspectors/packages/ips_relations.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "foundation/base/errors/no_such_object.h"
#include "relevance/engine/as_inspector_string.h"

namespace orv::packages {

using namespace orv::relevance_engine;
using namespace orv::base;

namespace {

enum class Kind { Fmri, PartialFmri, VersionAndTime, Component, Build, Branch };

// The order of value against text: -1, 0 or 1, or 2 when the relation has no value.
constexpr int kNone = 2;

struct Case {
  const char* id;
  Kind kind;
  const char* value;
  const char* text;
  int order;
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.id << " [" << c.value << "] vs [" << c.text << "]";
}

const char kF[] = "pkg://pubA/library/zlib@11,5.11-0.1:20180814T202436Z";
const char kV[] = "11,5.11-0.1:20180814T202436Z";

const Case kCases[] = {
    // A full identifier: every part compares, a missing one as the empty text.
    {"f-same", Kind::Fmri, kF, kF, 0},
    {"f-numeric", Kind::Fmri, kF, "pkg://pubA/library/zlib@011,5.11-0.1.0:20180814T202436Z", 0},
    {"f-no-stamp", Kind::Fmri, kF, "pkg://pubA/library/zlib@11,5.11-0.1", 1},
    {"f-no-publisher", Kind::Fmri, kF, "pkg:/library/zlib@11,5.11-0.1:20180814T202436Z", 1},
    {"f-no-scheme", Kind::Fmri, kF, "//pubA/library/zlib@11,5.11-0.1:20180814T202436Z", 0},
    {"f-higher", Kind::Fmri, kF, "pkg://pubA/library/zlib@12", -1},
    {"f-unparsable", Kind::Fmri, kF, "a@b@c", 1},
    {"f-version-fails", Kind::Fmri, kF, "pkg://pubA/library/zlib@1-2-3", 1},
    {"f-partial-text", Kind::Fmri, kF, "pkg:/library/zlib@11", 1},
    // The name decides before the version is read.
    {"f-name-first", Kind::Fmri, kF, "pkg://pubA/library/zzz@x.y", -1},
    {"f-bad-version", Kind::Fmri, kF, "pkg://pubA/library/zlib@x", kNone},
    // A partial identifier: the parts its text lacks match anything; the name always counts.
    {"p-full", Kind::PartialFmri, "pkg:/library/zlib@11", kF, 0},
    {"p-other-pub", Kind::PartialFmri, "pkg:/library/zlib@11", "pkg://pubB/library/zlib@11", 0},
    {"p-no-scheme", Kind::PartialFmri, "pkg:/library/zlib@11", "library/zlib@11", 0},
    {"p-higher", Kind::PartialFmri, "pkg:/library/zlib@11", "pkg://pubA/library/zlib@12", -1},
    {"p-no-component", Kind::PartialFmri, "pkg:/library/zlib@11", "library/zlib", 1},
    {"p-name", Kind::PartialFmri, "pkg:/library/zlib@11", "pkg:/library/zlia@11", 1},
    {"p-category", Kind::PartialFmri, "pkg:/zlib@11", "pkg:/library/zlib@11", 0},
    // The text side never matches partially: its missing category is the empty text.
    {"p-text-not-partial", Kind::PartialFmri, "pkg:/library/zlib@11", "pkg:/zlib@11", 1},
    // A version with time: neither side partial.
    {"v-same", Kind::VersionAndTime, kV, kV, 0},
    {"v-numeric", Kind::VersionAndTime, kV, "11.0,5.11-0.1:20180814T202436Z", 0},
    {"v-after-at", Kind::VersionAndTime, kV, "pkg://pubA/library/zlib@11,5.11-0.1:20180814T202436Z",
     0},
    {"v-no-stamp", Kind::VersionAndTime, kV, "11,5.11-0.1", 1},
    {"v-branch", Kind::VersionAndTime, kV, "11,5.11-0.2", -1},
    {"v-component-up", Kind::VersionAndTime, kV, "12", -1},
    {"v-build-over-zero", Kind::VersionAndTime, kV, "11", 1},
    {"v-not-number", Kind::VersionAndTime, kV, "abc", kNone},
    {"v-unparsable", Kind::VersionAndTime, kV, "1:2:3", 1},
    {"v-empty-both", Kind::VersionAndTime, "", "", 0},
    {"v-empty-value", Kind::VersionAndTime, "", "0", 0},
    {"v-stamp-bytes", Kind::VersionAndTime, "1:20180814T202436Z", "1:20180814T202437Z", -1},
    // Version parts: the text as dotted decimal pieces, missing pieces as 0.
    {"c-same", Kind::Component, "0.5.11", "0.5.11", 0},
    {"c-trailing-zero", Kind::Component, "0.5.11", "0.5.11.0", 0},
    {"c-leading-zero", Kind::Component, "0.5.11", "00.5.11", 0},
    {"c-higher-piece", Kind::Component, "0.5.11", "0.5.12", -1},
    {"c-higher-first", Kind::Component, "0.5.11", "1", -1},
    // Pieces are numbers, not bytes: 9 before 10.
    {"c-numbers", Kind::Component, "0.5.9", "0.5.10", -1},
    {"c-dash", Kind::Component, "0.5.11", "0.5.11-0.1", kNone},
    {"c-decided-early", Kind::Component, "0.5.11", "1.x", -1},
    {"c-too-large", Kind::Component, "1", "18446744073709551616", kNone},
    {"c-largest", Kind::Component, "18446744073709551615", "18446744073709551614", 1},
    {"b-same", Kind::Build, "5.11", "5.11", 0},
    {"b-lower", Kind::Build, "5.11", "5.2", 1},
    {"br-empty-zero", Kind::Branch, "", "0", 0},
    {"br-empty-empty", Kind::Branch, "", "", 0},
    {"br-higher", Kind::Branch, "0.1", "0.1.1", -1},
};

// order of value against text, kNone for no value; valueOnLeft picks the operand order.
template <class V>
int Order(const V& v, const std::string& text, bool valueOnLeft) {
  const inspector_string s = AsInspectorString(ConstData(text.data(), text.size()));
  using R = IpsRelations<V>;
  bool eq, lt, le;
  try {
    if (valueOnLeft) {
      eq = bool(R::Equal(v, s));
      lt = bool(R::Less(v, s));
      le = bool(R::LessOrEqual(v, s));
    } else {
      // Asked as text against value: the answers are those of the reversed order.
      eq = bool(R::Equal(s, v));
      lt = bool(R::Less(s, v));
      le = bool(R::LessOrEqual(s, v));
    }
  } catch (const NoSuchObject&) {
    return kNone;
  }
  EXPECT_EQ(le, lt || eq) << "the three relations disagree";
  EXPECT_FALSE(lt && eq);
  const int c = eq ? 0 : (lt ? -1 : 1);
  return valueOnLeft ? c : -c;
}

template <IpsVersionPartStringType T>
int PartOrder(const char* text, const std::string& other, bool left) {
  return Order(ips_ver_part<T>(text, true), other, left);
}

int OrderOf(const Case& c, bool left) {
  switch (c.kind) {
    case Kind::Fmri:
      return Order(ips_fmri<false>(c.value), c.text, left);
    case Kind::PartialFmri:
      return Order(ips_fmri<true>(c.value), c.text, left);
    case Kind::VersionAndTime: {
      ips_fmri_version_and_time v;
      v.SetVersionAndTimeString(c.value);
      return Order(v, c.text, left);
    }
    case Kind::Component:
      return PartOrder<kIpsComponentVersion>(c.value, c.text, left);
    case Kind::Build:
      return PartOrder<kIpsBuildVersion>(c.value, c.text, left);
    case Kind::Branch:
      return PartOrder<kIpsBranchVersion>(c.value, c.text, left);
  }
  return kNone;
}

class IpsVersionRelations : public ::testing::TestWithParam<Case> {};

TEST_P(IpsVersionRelations, ValueOnTheLeft) {
  EXPECT_EQ(OrderOf(GetParam(), true), GetParam().order);
}

TEST_P(IpsVersionRelations, ValueOnTheRight) {
  EXPECT_EQ(OrderOf(GetParam(), false), GetParam().order);
}

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  std::string id = info.param.id;
  for (char& ch : id)
    if (ch == '-')
      ch = '_';
  return id;
}

INSTANTIATE_TEST_SUITE_P(Table, IpsVersionRelations, ::testing::ValuesIn(kCases), CaseName);

// A partial identifier and a full one of the same text answer alike against full texts
// they both have every part of.
TEST(IpsVersionRelationsKinds, SameTextSameAnswersWhenNothingIsMissing) {
  for (const char* text : {"pkg://pubA/library/zlib@12", kF, "pkg://pubB/a/b@1:1"}) {
    EXPECT_EQ(Order(ips_fmri<false>(kF), text, true), Order(ips_fmri<true>(kF), text, true))
        << text;
  }
}

}  // namespace

}  // namespace orv::packages
