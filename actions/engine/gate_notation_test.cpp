// The download gate's fields in the action's notation: written without changing the
// message's dates, saved with the site, loaded back after a restart of the agent's state,
// and the distribution start drawn again in a new relevant period.
#include <gtest/gtest.h>

#include "actions/engine/download_gating.h"
#include "content/evaluation/advice_list.h"
#include "testing/content/advice_list_test_fixture.h"
#include "content/evaluation/notation_cache.h"

using namespace orv::evaluation;
using namespace orv::base;

namespace orv::action_engine {

namespace {

class GateNotationTest : public AdviceListFixture {
 protected:
  MessageLocation& Entry(unsigned long long id) {
    const std::uint32_t i = index().FindContentId(id);
    EXPECT_NE(i, AdviceList::kNone) << id;
    return index().At(i);
  }
};

TEST_F(GateNotationTest, TheFieldsOutliveARestartOfTheAgent) {
  FileOf(*site, "actions.zqf", {Msg("Gated"), Msg("Untouched")}, 700);
  EXPECT_EQ(ReadGateNotation(Entry(700)).distributionStart, Instant());
  EXPECT_EQ(ReadGateNotation(Entry(700)).largestDownloadSize, 0u);
  const Instant changed = [&] {
    NotationReference n(Entry(700));
    return n->DateChanged();
  }();

  GateNotation fields;
  fields.distributionStart = Instant(1798000000123456LL);  // microseconds are kept
  fields.largestDownloadSize = 5000000000ULL;              // beyond 32 bits
  WriteGateNotation(Entry(700), fields);
  {
    NotationReference n(Entry(700));
    EXPECT_EQ(n->DateChanged(), changed);
  }
  site->Save(kComputerId);
  Restart();

  const GateNotation back = ReadGateNotation(Entry(700));
  EXPECT_EQ(back.distributionStart, fields.distributionStart);
  EXPECT_EQ(back.largestDownloadSize, fields.largestDownloadSize);
  EXPECT_FALSE(back.offer);
  const GateNotation other = ReadGateNotation(Entry(701));
  EXPECT_EQ(other.distributionStart, Instant());
  EXPECT_EQ(other.largestDownloadSize, 0u);

  // A new relevant period draws a new start; the largest size seen stays.
  const std::uint32_t i = index().FindContentId(700);
  index().At(i).SetRelevant(true, i, kRelevanceEvaluated);
  const GateNotation again = ReadGateNotation(Entry(700));
  EXPECT_EQ(again.distributionStart, Instant());
  EXPECT_EQ(again.largestDownloadSize, fields.largestDownloadSize);
}

}  // namespace

}  // namespace orv::action_engine
