/*
 * Checks the lookup against a list built from three messages, two of them with different analysis
 * dates. The index that says which entry is being evaluated is shared state, so the test sets it
 * before each call and clears it at the end.
 */
#include "content/evaluation/analysis_manager.h"

#include <gtest/gtest.h>

#include "content/evaluation/advice_list.h"
#include "testing/content/advice_list_test_fixture.h"
#include "content/evaluation/notation_cache.h"

namespace orv::evaluation {

using namespace orv::base;
using namespace orv::files;

namespace {

class AnalysisManagerTest : public AdviceListFixture {
 protected:
  void SetUp() override {
    AdviceListFixture::SetUp();
    MakeSite("actions", SiteType(true, 0, U8(""), U8(""), false));
  }
};

TEST_F(AnalysisManagerTest, GivesTheDateAnalyzedOfTheEntryBeingEvaluated) {
  FileOf(*site, "a.zqf", {Msg("A0"), Msg("A1"), Msg("A2")}, 10);
  const Instant first(1600000000LL * 1000000);
  const Instant second(1700000000LL * 1000000);
  index().At(1).SetDateAnalyzed(first);
  index().At(2).SetDateAnalyzed(second);
  // Out of the cache: the date must come from the stored notation.
  NotationCache::TheNotationCache()->ReleaseAll();

  // A date that no entry has, so a failed call that wrote anything would show.
  const Instant untouched(123LL * 1000000);
  InspectorAnalysisData data;
  data.lastAnalyzed = untouched;
  index().SetCurrentEvaluationIndex(AdviceList::kNone);
  EXPECT_FALSE(AnalysisManager::GetCurrentAnalysisData(&data));
  EXPECT_EQ(data.lastAnalyzed, untouched);
  // The first index past the end must fail just as kNone does.
  index().SetCurrentEvaluationIndex(index().Count());
  EXPECT_FALSE(AnalysisManager::GetCurrentAnalysisData(&data));
  EXPECT_EQ(data.lastAnalyzed, untouched);

  index().SetCurrentEvaluationIndex(2);
  EXPECT_TRUE(AnalysisManager::GetCurrentAnalysisData(&data));
  EXPECT_EQ(data.lastAnalyzed, second);
  // Going back from entry 2 to entry 1 shows that the answer follows the current index.
  index().SetCurrentEvaluationIndex(1);
  EXPECT_TRUE(AnalysisManager::GetCurrentAnalysisData(&data));
  EXPECT_EQ(data.lastAnalyzed, first);
  index().SetCurrentEvaluationIndex(AdviceList::kNone);
}

}  // namespace

}  // namespace orv::evaluation
