#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "runtime/control/control_manager.h"
#include "runtime/control/options_manager.h"
#include "foundation/base/threads/main_thread.h"
#include "testing/agent/client_log_fixture.h"

namespace orv::control {

using namespace orv::registry;
using namespace orv::base;
using namespace orv::files;

namespace {

class CountingBudget : public CpuBudget {
 public:
  void Balance() override { ++balances; }
  int balances = 0;
};

// The sites of a real site database in a temporary storage root.
class SaveChangedSitesTest : public ClientLogFixture {
 protected:
  void SetUp() override {
    ClientLogFixture::SetUp();
    RequireMainThread();
    control.Hooks().debugMessage = [this](UStringRef<UTF8> line) {
      lines.push_back(StringOf(line));
    };
    OptionsManager::The().SetFullReportNeeded(false);
  }

  int Count(const std::string& line) const {
    int n = 0;
    for (const std::string& l : lines)
      n += l == line;
    return n;
  }

  EventMaster stopEvent;
  std::atomic<bool> killFlag{false};
  ControlManager control{stopEvent, killFlag};
  std::vector<std::string> lines;
  CountingBudget budget;
};

TEST_F(SaveChangedSitesTest, OnlyChangedSitesAreSaved) {
  Site* a = MakeSite("alpha", CustomSite("alpha"));
  Site* b = MakeSite("beta", CustomSite("beta"));
  Site* c = MakeSite("gamma", CustomSite("gamma"));
  b->Save(kComputerId);
  a->SetChanged();
  c->SetChanged();
  ASSERT_FALSE(b->Changed());

  control.SaveChangedSites(budget);
  EXPECT_EQ(lines, (std::vector<std::string>{"SaveChangedSites: saving site alpha",
                                             "SaveChangedSites: saving site gamma"}));
  EXPECT_FALSE(a->Changed());
  EXPECT_FALSE(c->Changed());
  EXPECT_EQ(Sql("select count(*) from SITEDATA_INFO;"), "3\n");
  EXPECT_FALSE(OptionsManager::The().GetFullReportNeeded());
  EXPECT_EQ(budget.balances, 4);  // once first, then after each of the three sites
}

TEST_F(SaveChangedSitesTest, ASiteThatCannotBeSavedAsksForAFullReportAndTheWalkGoesOn) {
  Site* a = MakeSite("alpha", CustomSite("alpha"));
  Site* c = MakeSite("gamma", CustomSite("gamma"));
  a->Save(kComputerId);
  c->Save(kComputerId);
  a->SetChanged();
  c->SetChanged();
  {
    ExclusiveDatabaseHolder writer(Db());  // a second writer holds the database
    control.SaveChangedSites(budget);
  }
  EXPECT_EQ(Count("SaveChangedSites: saving site alpha"), 1);
  EXPECT_EQ(Count("SaveChangedSites: saving site gamma"), 1);
  EXPECT_EQ(Count("Failed saving site, setup for full report."), 2);
  EXPECT_TRUE(OptionsManager::The().GetFullReportNeeded());
  // A save while the agent runs is no stop: the client log does not say one failed.
  for (const std::string& entry : EntryTexts())
    EXPECT_EQ(entry.find("The stop could not save"), std::string::npos) << entry;

  // Once the writer is gone the next walk saves them.
  lines.clear();
  control.SaveChangedSites(budget);
  EXPECT_EQ(Count("Failed saving site, setup for full report."), 0);
  EXPECT_FALSE(a->Changed());
  EXPECT_FALSE(c->Changed());
}

// The stop's save writes, of each site's files whose rows hold them already, at most its
// bound; when it leaves some, the client log says how many and a full report is marked as
// needed (the relay may know more of their items than their stored notations say). A stop
// that leaves none asks for no full report. A stop whose save fails (another writer holds the
// database) leaves every file and marks a full report too, saying so.
TEST_F(SaveChangedSitesTest, TheStopsSaveLeavesWhatIsBeyondItsBoundAndAsksForAFullReport) {
  const std::string left =
      "The stop left the notations of 3 changed files unsaved; the next start evaluates them "
      "again and sends a full report";
  struct Case {
    std::size_t waiting, left;
    bool fails;
  } cases[] = {{5, 0, false}, {2, 3, false}, {5, 5, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.waiting) + (c.fails ? ", failing" : ""));
    OptionsManager::The().SetFullReportNeeded(false);
    const std::string name = "site" + std::to_string(&c - cases);
    Site* s = MakeSite(name, CustomSite(name.c_str()));
    for (int i = 0; i < 5; ++i)
      AddFile(*s, "f" + std::to_string(i) + ".msg", "content")
          ->GetNotationFile()
          .Write(Record(0), 0);
    s->Save(kComputerId);
    for (MessageFileLoop loop(s); loop; ++loop)
      loop->GetNotationFile().Write(Record(1), 0);
    s->SetChanged();
    const std::size_t logged = EntryTexts().size();
    {
      std::optional<ExclusiveDatabaseHolder> writer;
      if (c.fails)
        writer.emplace(Db());
      control.SaveChangedSitesAtStop(budget, c.waiting);
    }
    EXPECT_EQ(s->UnsavedFileCount(), c.left);
    EXPECT_EQ(s->Changed(), c.left != 0);
    EXPECT_EQ(OptionsManager::The().GetFullReportNeeded(), c.left != 0);
    const std::vector<std::string> all = EntryTexts();
    const std::vector<std::string> entries(all.begin() + static_cast<std::ptrdiff_t>(logged),
                                           all.end());
    EXPECT_EQ(std::count(entries.begin(), entries.end(), left), c.left != 0 && !c.fails ? 1 : 0);
    const std::string failed = "The stop could not save site '" + name +
                               "'; the next start evaluates its changed files again and sends a "
                               "full report";
    EXPECT_EQ(std::count(entries.begin(), entries.end(), failed), c.fails ? 1 : 0);
  }
}

}  // namespace

}  // namespace orv::control
