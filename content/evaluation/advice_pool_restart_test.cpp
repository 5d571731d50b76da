// The background evaluation across restarts: a child process that evaluates a changing
// message file pass after pass and saves its site, killed with SIGKILL at a random moment,
// leaves a site whose messages show the results of one pass, never a mix; the restarted
// pool evaluates the file again from there.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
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

// A new version that flips every message of a file, merged and evaluated as the gatherer
// leaves it, then a restart with the save after it refused or intact: whatever the file's
// stored state (side-lined, or notations), the restarted pool evaluates the text on disk.
struct FlipCase {
  const char* name;
  bool relevantBefore;  // false: the file was side-lined when the site was saved
  bool flipped;
  bool savedAfter;
};
void PrintTo(const FlipCase& c, std::ostream* out) {
  *out << c.name;
}

class FlippedFileAcrossARestart : public AdvicePoolRestartTest,
                                  public ::testing::WithParamInterface<FlipCase> {
 protected:
  static constexpr int kFlips = 5;
  // The two versions differ in length too, as the agent tells a changed file by its size
  // and date.
  static std::string Flips(bool on) {
    std::vector<std::string> parts;
    for (int k = 0; k < kFlips; ++k)
      parts.push_back(Leaf(300 + k, Relevance(on ? "2 > 1" : "2 < 1") +
                                        "subject: " + (on ? "on" : "off, the other") + nl));
    return Digest(parts);
  }
  MessageFile* Flipping() {
    return site->FindMessageFile(site->SiteFolder().Child(U8("flips.zqf")));
  }
};

TEST_P(FlippedFileAcrossARestart, IsEvaluatedFromItsTextOnDisk) {
  const FlipCase& c = GetParam();
  AddFile(*site, "changing.zqf", Text(true));
  AddFile(*site, "flips.zqf", Flips(c.relevantBefore));
  Pass();
  ASSERT_NE(Flipping(), nullptr);
  ASSERT_EQ(Flipping()->SideLined(), !c.relevantBefore);
  site->Save(kComputerId);

  bool relevantNow = c.relevantBefore;
  if (c.flipped) {
    relevantNow = !relevantNow;
    // The gatherer's way: the new text renamed into place, the file unprocessed and no
    // longer side-lined, merged at once; then a pass evaluates it.
    const std::string path = SiteFolder("news") + "/flips.zqf";
    WriteFile(path + ".new", Flips(relevantNow));
    ASSERT_EQ(std::rename((path + ".new").c_str(), path.c_str()), 0);
    Flipping()->SetSideLined(false);
    Pass();
    for (int k = 0; k < kFlips; ++k)
      ASSERT_EQ(Has(300 + k, MessageFlag::relevant), relevantNow) << "message " << 300 + k;
  }
  if (c.savedAfter)
    site->Save(kComputerId);
  AdvicePool::DestroyAll();
  ASSERT_NO_FATAL_FAILURE(Restart());
  log.debug.clear();
  services.events.clear();
  Pass();
  Pass();
  MessageFile* f = Flipping();
  ASSERT_NE(f, nullptr);
  if (relevantNow) {
    EXPECT_FALSE(f->SideLined());
    for (int k = 0; k < kFlips; ++k)
      EXPECT_TRUE(Has(300 + k, MessageFlag::relevant)) << "message " << 300 + k;
  } else {
    for (int k = 0; k < kFlips; ++k) {
      const std::uint32_t i = index().FindContentId(300 + k);
      EXPECT_TRUE(i == AdviceList::kNone || !index()[i].Has(MessageFlag::relevant))
          << "message " << 300 + k;
    }
  }
  EXPECT_TRUE(Has(1, MessageFlag::relevant));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FlippedFileAcrossARestart,
    ::testing::Values(FlipCase{"SideLinedThenRelevantSaveRefused", false, true, false},
                      FlipCase{"SideLinedThenRelevantSaved", false, true, true},
                      FlipCase{"RelevantThenSideLinedSaveRefused", true, true, false},
                      FlipCase{"RelevantThenSideLinedSaved", true, true, true},
                      FlipCase{"SideLinedUntouched", false, false, false},
                      FlipCase{"RelevantUntouched", true, false, false}),
    [](const ::testing::TestParamInfo<FlipCase>& i) { return std::string(i.param.name); });

}  // namespace

}  // namespace orv::evaluation
