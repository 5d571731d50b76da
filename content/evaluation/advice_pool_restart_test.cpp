// The background evaluation across restarts: a child process that evaluates a changing
// message file pass after pass and saves its site, killed with SIGKILL at a random moment,
// leaves a site whose messages show the results of one pass, never a mix; the restarted
// pool evaluates the file again from there.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "content/evaluation/advice_pool.h"
#include "testing/content/background_evaluation_test_fixture.h"
#include "testing/foundation/kill_during_rounds.h"

using namespace orv::values;

namespace orv::evaluation {

using namespace orv::registry;

using namespace orv::agent_state;
using namespace orv::base;

namespace {

using namespace authoring;

constexpr int kChanging = 20;

class AdvicePoolRestartTest : public EvaluationFixture {
 protected:
  void TearDown() override {
    AdvicePool::DestroyAll();
    EvaluationFixture::TearDown();
  }
  // One message always relevant (so the file is never side-lined), then kChanging whose
  // clause is the round's.
  static std::string Text(bool on) {
    std::vector<std::string> parts{Leaf(1, Relevance("true"))};
    for (int k = 0; k < kChanging; ++k)
      parts.push_back(Leaf(
          100 + k, Relevance(on ? "2 > 1" : "2 < 1") + "subject: " + std::string(40, 'c') + nl));
    return Digest(parts);
  }
  // A new version arrives whole, as the gatherer puts it in place: written aside, renamed.
  void Rewrite(bool on) {
    const std::string path = SiteFolder("news") + "/changing.zqf";
    WriteFile(path + ".new", Text(on));
    ASSERT_EQ(std::rename((path + ".new").c_str(), path.c_str()), 0);
  }
  void Pass() {
    AdvicePool& pool = AdvicePool::The();
    pool.DoBackgroundAdviceEvaluation(TimeInterval::Second());
    for (int n = 0; n < 10000 && !pool.InSiteLoop(); ++n)
      pool.DoBackgroundAdviceEvaluation(TimeInterval::Second());
    ASSERT_TRUE(pool.InSiteLoop());
  }
  void Restart() {
    AdvicePool::DestroyAll();
    AdviceListFixture::Restart();
  }
};

TEST_F(AdvicePoolRestartTest, ChildKilledBetweenPassesAndSavesLeavesTheResultsOfOnePass) {
  AddFile(*site, "changing.zqf", Text(true));
  Pass();
  site->Save(kComputerId);
  Site::CloseSiteDataDb();
  std::mt19937 random(20261228);
  for (int trial = 0; trial < 4; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    const int roundsBeforeKill = 1 + static_cast<int>(random() % 3);
    ASSERT_NO_FATAL_FAILURE(KillDuringRounds(roundsBeforeKill, [&](const RoundDone& roundDone) {
      for (std::uint32_t round = 1;; ++round) {
        Rewrite(round % 2 == 0);
        Pass();
        site->Save(kComputerId);
        if (!roundDone())
          return;
      }
    }));
    ASSERT_NO_FATAL_FAILURE(Restart());
    ASSERT_EQ(index().Count(), static_cast<std::uint32_t>(kChanging + 2));
    EXPECT_TRUE(Has(1, MessageFlag::relevant));
    const bool first = Has(100, MessageFlag::relevant);
    for (int k = 1; k < kChanging; ++k)
      EXPECT_EQ(Has(100 + k, MessageFlag::relevant), first) << "message " << 100 + k;
    // The restarted pool brings the index in step with the file on disk.
    Pass();
    const bool onDisk = Has(100, MessageFlag::relevant);
    for (int k = 0; k < kChanging; ++k)
      EXPECT_EQ(Has(100 + k, MessageFlag::relevant), onDisk) << "message " << 100 + k;
    site->Save(kComputerId);
    AdvicePool::DestroyAll();
    NotationCache::TheNotationCache()->ReleaseAll();
    Site::CloseSiteDataDb();
    ASSERT_NO_FATAL_FAILURE(Restart());
  }
}

TEST_F(AdvicePoolRestartTest, SideLinedFileStaysSideLinedAcrossARestart) {
  std::vector<std::string> parts;
  for (int k = 0; k < 5; ++k)
    parts.push_back(Leaf(200 + k, Relevance("2 < 1")));
  AddFile(*site, "others.zqf", Digest(parts));
  AddFile(*site, "changing.zqf", Text(true));
  Pass();
  MessageFile* others = site->FindMessageFile(site->SiteFolder().Child(U8("others.zqf")));
  ASSERT_NE(others, nullptr);
  ASSERT_TRUE(others->SideLined());
  site->Save(kComputerId);
  ASSERT_NO_FATAL_FAILURE(Restart());
  others = site->FindMessageFile(site->SiteFolder().Child(U8("others.zqf")));
  ASSERT_NE(others, nullptr);
  EXPECT_TRUE(others->SideLined());
  EXPECT_EQ(others->GetSideLinedState().Count(), 1u);
  services.events.clear();
  Pass();
  EXPECT_TRUE(others->SideLined());
  EXPECT_EQ(index().FileCount(*others), 0u);
  for (const auto& [event, detail] : services.events)
    EXPECT_NE(event, EvaluationEvent::unSideLinedFile) << detail;
  EXPECT_TRUE(Has(100, MessageFlag::relevant));
}

}  // namespace

}  // namespace orv::evaluation
