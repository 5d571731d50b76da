// The memory a re-gather holds at its most: the held list is compared by what it keeps of
// each entry and given back before the new list is read, so that a re-gather holds one
// whole list, not two.

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "testing/exchange/update_test_fixture.h"
#include "testing/foundation/held_memory.h"
#include "testing/trust/masthead_fixtures.h"

namespace orv::gather {

using namespace orv::evaluation;
using namespace orv::http;
using namespace orv::base;
using namespace orv::files;

namespace {

const bool sigpipeIgnored = [] {
  signal(SIGPIPE, SIG_IGN);
  return true;
}();

// Enough files that their lists outweigh what a gather holds besides.
constexpr int kFiles = 3000;

class RegatherMemory : public GatherUpdateFixture {
 protected:
  void SetUp() override {
    GatherUpdateFixture::SetUp();
    masthead = LocationAt(MastheadFixtures::The().File("action.masthead"));
  }

  TransportStatus Sync(const TestSite& served) {
    gather = std::make_unique<Gather>(AdviceList::TheAdviceList(), *site, hashes);
    return gather->SyncSite(Gather::Checker(), U8("Velkor ORVClient"), Gather::DeletionNotifier(),
                            masthead, URLPath(TextRef(served.GatherUrl())), false, auth);
  }

  // The most held at once while the call runs, beyond what was held before it.
  template <class Call>
  static std::size_t Peak(Call call) {
    const std::size_t before = HeldBytes();
    RestartPeakHeldBytes();
    call();
    return PeakHeldBytes() - before;
  }

  static TestSite::Files Items() {
    TestSite::Files files;
    char name[32];
    for (int i = 0; i < kFiles; ++i) {
      std::snprintf(name, sizeof name, "item-%05d.txt", i);
      files[name] = "item " + std::to_string(i) + "\n";
    }
    return files;
  }

  FileLocation masthead;
};

// The next version changes one file: its list is read whole all the same.
TEST_F(RegatherMemory, AReGatherHoldsOneWholeListAtATime) {
  TestRelay relay;
  TestSite served(relay, "example", Items());
  relay.SetPlan(SitesPlan({served.PlanEntry(R"("archive_headers": true)")}));
  std::size_t first = 0;
  first = Peak([&] { EXPECT_TRUE(Sync(served).GetSuccess()); });
  // What one whole list holds, read alone.
  const std::size_t list = Peak([&] { ServedList(served); });
  TestSite::Files next = Items();
  next["item-00000.txt"] = "changed\n";
  served.Change({{"item-00000.txt", "changed\n"}});
  const std::size_t again = Peak([&] { EXPECT_TRUE(Sync(served).GetSuccess()); });
  EXPECT_EQ(SiteFiles(), next);
  // Both lists whole together would hold a whole list more than the first gather did.
  EXPECT_LT(again, first + list / 2)
      << "first gather " << first << " bytes, re-gather " << again << ", one list " << list;
}

}  // namespace

}  // namespace orv::gather
