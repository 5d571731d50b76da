// The message index across restarts: a saved site loads its index entries back from the
// stored notations, and a child process killed with SIGKILL in the middle of its saves
// leaves an index that shows the old or the new state of every message, never a mix.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "content/evaluation/advice_list.h"
#include "testing/content/advice_list_test_fixture.h"
#include "content/evaluation/notation_cache.h"
#include "testing/foundation/kill_during_rounds.h"

namespace orv::evaluation {

using namespace orv::registry;

namespace {

class AdviceListRestartTest : public AdviceListFixture {
 protected:
  static constexpr int kFiles = 4;
  static constexpr int kMessages = 25;

  void Fill() {
    for (int f = 0; f < kFiles; ++f) {
      std::vector<std::string> messages;
      for (int m = 0; m < kMessages; ++m)
        messages.push_back(Msg("F" + std::to_string(f) + " M" + std::to_string(m),
                               std::string(static_cast<size_t>(40 * m), 'b')));
      FileOf(*site, "f" + std::to_string(f) + ".zqf", messages,
             static_cast<unsigned long long>(1000 * (f + 1)));
    }
  }
  // What the index shows of each message: file, ordinal, flags, range, parent and id.
  static std::vector<std::string> Shown() {
    std::vector<std::string> rows;
    AdviceList& a = index();
    for (uint32_t i = 0; i < a.Count(); ++i) {
      const MessageLocation& e = a[i];
      rows.push_back(StringOf(e.File().Location().PathRef()) + " " + std::to_string(e.Ordinal()) +
                     " " + std::to_string(e.Flags()) + " " + std::to_string(e.RangeBegin()) + "-" +
                     std::to_string(e.RangeEnd()) + " " + std::to_string(e.ParentDistance()) + " " +
                     std::to_string(e.ContentId()));
    }
    return rows;
  }
};

TEST_F(AdviceListRestartTest, ASavedSiteLoadsItsIndexBack) {
  Fill();
  index().SetUserNotify(3, true);
  index().At(30).SetRelevant(true, 30, kRelevanceEvaluated);
  index().SetInTrash(60, true, false);
  index().At(99).SetPragleID(777);
  std::vector<std::string> before = Shown();
  site->Save(kComputerId);
  Restart();
  // The files may come back in another order; each file's run is as it was.
  std::vector<std::string> after = Shown();
  std::sort(before.begin(), before.end());
  std::sort(after.begin(), after.end());
  EXPECT_EQ(after, before);
  // The entries read their headers and notations as before.
  uint32_t relevant = index().FindContentId(2005);
  ASSERT_NE(relevant, AdviceList::kNone);
  EXPECT_EQ(Title(relevant), "F1 M5");
  uint32_t renamed = index().FindContentId(777);
  ASSERT_NE(renamed, AdviceList::kNone);
  EXPECT_EQ(Title(renamed), "F3 M24");
  EXPECT_EQ(index().FindContentId(4024), AdviceList::kNone);
  NotationReference n(index().At(relevant));
  EXPECT_TRUE(n->Flags() & MessageFlag::relevant);
  EXPECT_EQ(n->Flags(), index()[relevant].Flags());
  EXPECT_EQ(index()[renamed].Fingerprint(), kNoFingerprint);
  EXPECT_EQ(index().StartFile(index().At(relevant).File()) + 5, relevant);
}

TEST_F(AdviceListRestartTest, AChildKilledWhileSavingLeavesTheOldOrTheNewState) {
  Fill();
  site->Save(kComputerId);
  Restart();
  ASSERT_EQ(index().Count(), static_cast<uint32_t>(kFiles * kMessages));
  Site::CloseSiteDataDb();
  std::mt19937 random(20261227);
  for (int trial = 0; trial < 5; ++trial) {
    int roundsBeforeKill = 1 + static_cast<int>(random() % 4);
    ASSERT_NO_FATAL_FAILURE(KillDuringRounds(roundsBeforeKill, [&](const RoundDone& roundDone) {
      // Each round turns two flags of every message on (odd rounds) or off (even ones)
      // and saves the site.
      for (uint32_t round = 1;; ++round) {
        bool on = round % 2 == 1;
        for (uint32_t i = 0; i < index().Count(); ++i) {
          index().SetAnalysis(i, on);
          index().At(i).SetSuppressReporting(on);
        }
        site->Save(kComputerId);
        if (!roundDone())
          return;
      }
    }));

    Restart();
    ASSERT_EQ(index().Count(), static_cast<uint32_t>(kFiles * kMessages)) << "trial " << trial;
    const MessageFlags both = MessageFlag::analysis | MessageFlag::suppressReporting;
    MessageFlags first = index()[0].Flags() & both;
    // One round for all: the round saved last, or the next one when the kill came after
    // its commit.
    EXPECT_TRUE(first == 0 || first == both) << "trial " << trial;
    for (uint32_t i = 0; i < index().Count(); ++i) {
      EXPECT_EQ(index()[i].Flags() & both, first) << "trial " << trial << " entry " << i;
      NotationReference n(index().At(i));
      EXPECT_EQ(n->Flags(), index()[i].Flags()) << "trial " << trial << " entry " << i;
    }
    NotationCache::TheNotationCache()->ReleaseAll();
    Site::CloseSiteDataDb();
  }
}

}  // namespace

}  // namespace orv::evaluation
