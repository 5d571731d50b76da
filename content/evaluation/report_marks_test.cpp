// Report marks carried by a report and cleared when it succeeds, over real message files
// and notation stores: only marks not renewed since the report was made go, entries that
// moved are found again, entries that left are skipped, and the cleared mark is what the
// notation store holds afterwards.
#include "content/evaluation/report_marks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "content/evaluation/advice_list.h"
#include "testing/content/advice_list_test_fixture.h"
#include "content/evaluation/notation_cache.h"
#include "foundation/base/seams/report_pending.h"

namespace orv::evaluation {

using namespace orv::registry;

namespace {

class ReportMarksTest : public AdviceListFixture {
 protected:
  static void Settle() { NotationCache::TheNotationCache()->ReleaseAll(); }
  static bool StoredMark(uint32_t i) {
    Notation n;
    ReadNotation(index().At(i).File(), n, index()[i].Ordinal());
    return (n.Flags() & MessageFlag::userNotify) != 0;
  }
  static bool Marked(uint32_t i) { return index()[i].Has(MessageFlag::userNotify); }
};

TEST_F(ReportMarksTest, AMarkGoesOnlyWhenTheReportThatCarriedItSucceeds) {
  enum class Between { nothing, changedAgain, markedForAnalysis };
  struct Case {
    const char* id;
    bool carried;
    Between between;  // what happens to the message while the report is under way
    bool succeeded;
    bool markAfter;
    // Whether a report is still pending for it, when the report's own thread (whose marks
    // count for none) made the change in between.
    bool pendingAfter;
  };
  const Case cases[] = {
      {"carried-succeeded", true, Between::nothing, true, false, false},
      {"carried-failed", true, Between::nothing, false, true, false},
      {"not-carried", false, Between::nothing, true, true, false},
      {"changed-again-while-posting", true, Between::changedAgain, true, true, true},
      {"analysis-due-while-posting", true, Between::markedForAnalysis, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    AdviceList::ReleaseAll();
    NotationCache::TheNotationCache()->ReleaseAll();
    FileOf(*site, std::string(c.id) + ".zqf", {Msg("A0")}, 10);
    index().At(0).SetRelevant(true, 0, kRelevanceEvaluated);
    ASSERT_TRUE(Marked(0));

    CarriedReportMarks carried;
    if (c.carried)
      carried.Carry(index(), 0);
    base::ClearReportPending(base::ReportPendingSerial());
    base::ReportOwnChanges own;
    if (c.between == Between::changedAgain) {
      index().At(0).SetRelevant(false, 0, kRelevanceEvaluated);
      index().At(0).SetRelevant(true, 0, kRelevanceEvaluated);
    } else if (c.between == Between::markedForAnalysis) {
      index().MarkForAnalysis(0);
    }
    if (c.succeeded)
      carried.Succeeded(index());
    else
      carried.Forget();
    EXPECT_EQ(carried.Count(), 0u);
    EXPECT_EQ(Marked(0), c.markAfter);
    own.Done();
    EXPECT_EQ(base::ReportPendingMarked(), c.pendingAfter);
    Settle();
    EXPECT_EQ(StoredMark(0), c.markAfter);
  }
}

TEST_F(ReportMarksTest, MovedEntriesAreFoundAndGoneOnesSkipped) {
  MessageFile* first = FileOf(*site, "a.zqf", {Msg("A0"), Msg("A1")}, 10);
  FileOf(*site, "b.zqf", {Msg("B0"), Msg("B1"), Msg("B2")}, 20);
  for (uint32_t i = 0; i < index().Count(); ++i)
    index().At(i).SetRelevant(true, i, kRelevanceEvaluated);
  CarriedReportMarks carried;
  for (uint32_t i = 0; i < index().Count(); ++i)
    carried.Carry(index(), i);
  carried.Carry(index(), index().Count());  // beyond the end: not carried
  EXPECT_EQ(carried.Count(), 5u);
  index().At(3).SetUserNotify(false);  // reported otherwise meanwhile: nothing to clear

  Settle();
  index().Problematic(*first, true);  // b.zqf's entries move down by two
  ASSERT_EQ(index().Count(), 3u);
  carried.Succeeded(index());
  for (uint32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_FALSE(Marked(i));
  }
  Settle();
  for (uint32_t i = 0; i < 3; ++i)
    EXPECT_FALSE(StoredMark(i));
}

TEST_F(ReportMarksTest, AMarkOfAnEarlierProcessIsClearedToo) {
  FileOf(*site, "a.zqf", {Msg("A0"), Msg("A1")}, 10);
  index().At(1).SetRelevant(true, 1, kRelevanceEvaluated);
  Settle();
  // The same messages rebuilt from their stored data as at start-up: a mark made by an
  // earlier process has no serial of this one.
  MessageFile* file = &index()[0].File();
  const PersistentMessageLocationData d0 = index()[0].LocationData();
  const PersistentMessageLocationData d1 = index()[1].LocationData();
  AdviceList::ReleaseAll();
  index().AddEntry(*file, d0, 10);
  index().AddEntry(*file, d1, 11);
  ASSERT_TRUE(Marked(1));
  ASSERT_FALSE(Marked(0));

  CarriedReportMarks carried;
  carried.Carry(index(), 0);
  carried.Carry(index(), 1);
  EXPECT_EQ(carried.Count(), 1u);
  carried.Succeeded(index());
  EXPECT_FALSE(Marked(1));
  Settle();
  EXPECT_FALSE(StoredMark(1));
}

}  // namespace

}  // namespace orv::evaluation
