#include "trust/masthead/operator_set.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "testing/foundation/test_support.h"

namespace orv::masthead {

using namespace orv::base;

namespace {

std::string Line(const std::string& fields) {
  return fields + "\n";
}

const std::string kNorth =
    ":seq=3:cn=North Desk:type=Operator:dbname=northdesk:actions=Enable:dbis=false:";

struct LoadCase {
  const char* id;
  std::string text;
  bool decoding;
  bool loaded;
  unsigned count;
};

void PrintTo(const LoadCase& c, std::ostream* os) {
  *os << c.id;
}

class LoadCases : public testing::TestWithParam<LoadCase> {};

TEST_P(LoadCases, LoadsTheListedOperators) {
  const LoadCase& c = GetParam();
  MastheadOperatorSet set;
  set.AddMastheadOperator(9, U8("stale"), U8("Operator"), U8("stale"), true);
  EXPECT_EQ(set.LoadMastheadOperatorSet(TextRef(c.text), c.decoding), c.loaded);
  EXPECT_EQ(set.Count(), c.count);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, LoadCases,
    testing::Values(
        LoadCase{"tag_then_line", "version=2\n" + Line(kNorth), true, true, 1},
        LoadCase{"tag_in_capitals", "VERSION=2\r\n" + Line(kNorth), true, true, 1},
        LoadCase{"no_break_after_tag", "version=2" + Line(kNorth), true, false, 0},
        LoadCase{"tag_alone_eleven_bytes", "version=2\r\n", true, false, 0},
        LoadCase{"tag_and_blank_lines", "version=2\r\n\r\n\r\n", true, true, 0},
        LoadCase{"other_version", "version=3\n" + Line(kNorth), true, false, 0},
        LoadCase{"empty", "", true, false, 0},
        LoadCase{"seq_zero", "version=2\n:seq=0:cn=a:type=b:dbname=c:actions=Enable:\n", true, true,
                 0},
        LoadCase{"seq_above_int",
                 "version=2\n:seq=2147483648:cn=a:type=b:dbname=c:actions=Enable:\n", true, true,
                 0},
        LoadCase{"seq_with_letter", "version=2\n:seq=3a:cn=a:type=b:dbname=c:actions=Enable:\n",
                 true, true, 0},
        LoadCase{"without_dbis", "version=2\n:seq=3:cn=a:type=b:dbname=c:actions=Enable:\n", true,
                 true, 1},
        LoadCase{"without_actions", "version=2\n:seq=3:cn=a:type=b:dbname=c:\n", true, true, 0},
        LoadCase{"value_without_colon", "version=2\n:seq=3:cn=a:type=b:dbname=c:actions=Enable\n",
                 true, true, 0},
        LoadCase{"last_line_unended", "version=2\n" + Line(kNorth) + kNorth, true, true, 1},
        LoadCase{"bad_escape", "version=2\n:seq=3:cn=North%3:type=b:dbname=c:actions=Enable:\n",
                 true, true, 0},
        LoadCase{"bad_escape_undecoded",
                 "version=2\n:seq=3:cn=North%3:type=b:dbname=c:actions=Enable:\n", false, true, 1},
        LoadCase{"text_between_lines",
                 "version=2\n  \n" + Line(kNorth) + "junk\n\n" +
                     Line(":seq=4:cn=b:type=c:dbname=d:actions=x:"),
                 true, true, 2}),
    [](const testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.id); });

TEST(MastheadOperatorSet, ReadsEveryFieldInAnyOrder) {
  MastheadOperatorSet set;
  ASSERT_TRUE(set.LoadMastheadOperatorSet(
      TextRef("version=2\r\n" + kNorth + "\r\n" +
              ":actions=enable:dbname=SouthDesk:type=Administrator:cn=South:seq= 12 :\r\n"),
      true));
  ASSERT_EQ(set.Count(), 2u);
  const MastheadOperator& north = set.Operator(0);
  EXPECT_EQ(north.seq, 3u);
  EXPECT_EQ(StringOf(north.cn), "North Desk");
  EXPECT_EQ(StringOf(north.type), "Operator");
  EXPECT_EQ(StringOf(north.dbname), "northdesk");
  EXPECT_TRUE(north.actions);
  const MastheadOperator& south = set.Operator(1);
  EXPECT_EQ(south.seq, 12u);    // blanks in the number are skipped
  EXPECT_FALSE(south.actions);  // only "Enable" exactly
  EXPECT_THROW(set.Operator(2), BadOperatorIndex);
}

TEST(MastheadOperatorSet, DecodesPercentEscapesOnlyWhenAsked) {
  std::string text = "version=2\n:seq=3:cn=North%3aDesk:type=b:dbname=c:actions=Enable:\n";
  MastheadOperatorSet set;
  ASSERT_TRUE(set.LoadMastheadOperatorSet(TextRef(text), true));
  EXPECT_EQ(StringOf(set.Operator(0).cn), "North:Desk");
  ASSERT_TRUE(set.LoadMastheadOperatorSet(TextRef(text), false));
  EXPECT_EQ(StringOf(set.Operator(0).cn), "North%3aDesk");
}

TEST(MastheadOperatorSet, LooksOperatorsUpByNameIgnoringCaseAndByNumber) {
  MastheadOperatorSet set;
  set.AddMastheadOperator(3, U8("North"), U8("Operator"), U8("northdesk"), true);
  set.AddMastheadOperator(4, U8("South"), U8("Operator"), U8("SouthDesk"), false);
  set.AddMastheadOperator(5, U8("South again"), U8("Operator"), U8("southdesk"), false);
  EXPECT_EQ(set.FindOperator(U8("NORTHDESK")).seq, 3u);
  EXPECT_EQ(set.FindOperator(U8("southdesk")).seq, 4u);  // the first of that name
  EXPECT_EQ(StringOf(set.FindOperator(5u).dbname), "southdesk");
  EXPECT_EQ(&set.FindOperator(U8("west")), &MastheadOperator::AnyAdminOperator);
  EXPECT_EQ(&set.FindOperator(9u), &MastheadOperator::AnyAdminOperator);
  EXPECT_TRUE(set.ContainsOperator(U8("SOUTHDESK")));
  EXPECT_FALSE(set.ContainsOperator(U8("west")));

  set.RemoveOperator(U8("SouthDESK"));
  ASSERT_EQ(set.Count(), 1u);
  EXPECT_EQ(set.Operator(0).seq, 3u);
  set.Clear();
  EXPECT_EQ(set.Count(), 0u);
}

TEST(MastheadOperatorSet, AnyAdminOperatorIsAnAdministratorWithoutNumber) {
  const MastheadOperator& any = MastheadOperator::AnyAdminOperator;
  EXPECT_EQ(any.seq, 0u);
  EXPECT_EQ(StringOf(any.type), "Administrator");
  EXPECT_TRUE(StringOf(any.cn).empty());
  EXPECT_TRUE(StringOf(any.dbname).empty());
  EXPECT_FALSE(any.actions);
}

TEST(MastheadOperatorSet, EqualityNeedsTheSameOperatorsInTheSameOrder) {
  MastheadOperatorSet a, b;
  a.AddMastheadOperator(3, U8("North"), U8("Operator"), U8("northdesk"), true);
  a.AddMastheadOperator(4, U8("South"), U8("Operator"), U8("southdesk"), false);
  b.AddMastheadOperator(4, U8("South"), U8("Operator"), U8("southdesk"), false);
  b.AddMastheadOperator(3, U8("North"), U8("Operator"), U8("northdesk"), true);
  EXPECT_FALSE(a == b);

  MastheadOperatorSet c;
  c.AddMastheadOperator(1, U8("x"), U8("y"), U8("z"), false);
  c = a;
  EXPECT_TRUE(c == a);
  c.RemoveOperator(U8("northdesk"));
  c.AddMastheadOperator(3, U8("North"), U8("Operator"), U8("NorthDesk"), true);
  EXPECT_FALSE(c == a);  // order differs
  MastheadOperatorSet d;
  d.AddMastheadOperator(3, U8("North"), U8("Operator"), U8("NORTHDESK"), true);
  d.AddMastheadOperator(4, U8("South"), U8("Operator"), U8("southdesk"), false);
  EXPECT_TRUE(d == a);  // database names compare ignoring case
  MastheadOperatorSet e;
  e.AddMastheadOperator(3, U8("north"), U8("Operator"), U8("northdesk"), true);
  e.AddMastheadOperator(4, U8("South"), U8("Operator"), U8("southdesk"), false);
  EXPECT_FALSE(e == a);  // display names compare byte for byte
}

TEST(MastheadOperatorSet, Examples) {
  MastheadOperatorSet set;
  EXPECT_TRUE(set.LoadMastheadOperatorSet(U8("version=2\n:seq=3:cn=North Desk:type=Operator:"
                                             "dbname=northdesk:actions=Enable:\n"),
                                          true));
  EXPECT_EQ(set.FindOperator(U8("NorthDesk")).seq, 3u);
  EXPECT_TRUE(set.FindOperator(9u) == MastheadOperator::AnyAdminOperator);
}

}  // namespace

}  // namespace orv::masthead
