// Operator sites following the operator list of the action masthead fixture and the
// settings section "Administrators", on a temporary storage and settings root. The fixture
// lists northdesk (number 1, an operator) and SouthDesk (number 2, an administrator).

#include "trust/registry/operator_sites.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/settings/setting_store.h"
#include "foundation/charsets/encoding_startup.h"
#include "trust/masthead/masthead.h"
#include "testing/trust/crypto_fixtures.h"
#include "testing/trust/masthead_fixtures.h"
#include "testing/exchange/site_fixture.h"
#include "testing/exchange/site_recorder.h"

namespace orv::registry {

using namespace orv::masthead;
using namespace orv::mime;
using namespace orv::base;
using namespace orv::charsets;
using namespace orv::files;

namespace {

constexpr char kActionURL[] = "http://relay.example.test:52311/sites/action/gather";
constexpr char kSister[] = "http://relay.example.test:52311/sites/action/";

class OperatorSitesTest : public SiteFixture {
 protected:
  void SetUp() override {
    SiteFixture::SetUp();
    ORV_REQUIRE_TOOL("openssl", "sqlite3");
    StartCryptoForTests();
    InitializeEncoding("US-ASCII", false);
    recorder.Install();
    manager = MastheadOperatorSetManager();
  }
  FileLocation Fixture(const std::string& name) {
    return LocationAt(MastheadFixtures::The().File(name));
  }
  bool Update(const std::string& name) {
    Masthead masthead;
    GuardReceiverBase plain;
    masthead.Load(Fixture(name), Fixture(name), plain);
    return manager.UpdateSet(Fixture(name), masthead);
  }
  static void Administrators(const std::vector<std::string>& names) {
    settings::UnixPlatform::ORVSettingStore().RemoveSettings(U8("Administrators"));
    for (const std::string& name : names)
      ASSERT_TRUE(settings::UnixPlatform::ORVSettingStore().Set(
          U8("Administrators"), TextRef(name), U8("1"), Instant(1700000000000000LL), nullptr));
  }
  // "operator-name number url" of every operator site, in registry order.
  static std::vector<std::string> OperatorSites() {
    std::vector<std::string> sites;
    for (Site* s = Site::First(); s; s = s->Next())
      if (s->GetSiteType().isOperatorSite)
        sites.push_back(StringOf(s->GetSiteType().GetOperatorName()) + " " +
                        std::to_string(s->GetSiteType().GetSequenceNumber()) + " " +
                        StringOf(s->SiteLocator().Text()));
    return sites;
  }

  SiteRecorder recorder;
  MastheadOperatorSetManager manager;
};

TEST_F(OperatorSitesTest, UpdateSetSaysWhetherTheListChanged) {
  EXPECT_TRUE(Update("action.masthead"));
  EXPECT_EQ(manager.GetMastheadOperatorSet().Count(), 2u);
  EXPECT_EQ(manager.GetMastheadOperatorSet().FindOperator(U8("northdesk")).seq, 1u);
  EXPECT_FALSE(Update("action.masthead"));
  EXPECT_EQ(
      recorder.Take("debug: "),
      std::vector<std::string>(2, "debug: Valid operator set loaded from action site masthead"));
  // The enterprise masthead has no operator list: the held set empties.
  EXPECT_TRUE(Update("enterprise.masthead"));
  EXPECT_EQ(manager.GetMastheadOperatorSet().Count(), 0u);
  EXPECT_FALSE(Update("enterprise.masthead"));
  EXPECT_EQ(recorder.Take("debug: "),
            std::vector<std::string>(2, "debug: No valid operator set in action site masthead"));
}

TEST_F(OperatorSitesTest, SitesFollowTheListAndTheSettings) {
  struct Existing {
    const char* operatorName;
    unsigned number;
    std::string url;
  };
  struct Case {
    const char* what;
    std::vector<std::string> administrators;
    std::vector<Existing> existing;
    std::vector<std::string> lines;  // log and notify lines
    std::vector<std::string> sites;  // afterwards
  };
  const std::string op1 = std::string(kSister) + "opsite1";
  const std::string op2 = std::string(kSister) + "opsite2";
  const std::string added = "log: Adding operator site (northdesk)";
  const std::string invalid = "log: Removing operator site (operator no longer valid)";
  const Case cases[] = {
      {"nobody named", {}, {}, {}, {}},
      {"an operator named", {"northdesk"}, {}, {added}, {"northdesk 1 " + op1}},
      {"an administrator named", {"SouthDesk"}, {}, {}, {}},
      {"an unknown name", {"nobody"}, {}, {}, {}},
      {"already in line", {"northdesk"}, {{"northdesk", 1, op1}}, {}, {"northdesk 1 " + op1}},
      {"no longer named", {}, {{"northdesk", 1, op1}}, {invalid, "notify: opsite1"}, {}},
      {"renumbered",
       {"northdesk"},
       {{"northdesk", 2, op2}},
       {invalid, "notify: opsite2", added},
       {"northdesk 1 " + op1}},
      {"an administrator's site",
       {"SouthDesk"},
       {{"SouthDesk", 2, op2}},
       {invalid, "notify: opsite2"},
       {}},
      {"vanished operator",
       {"gone"},
       {{"gone", 3, std::string(kSister) + "opsite3"}},
       {invalid, "notify: opsite3"},
       {}},
      {"the action site moved",
       {"northdesk"},
       {{"northdesk", 1, "http://relay.example.test:52311/old/opsite1"}},
       {"log: Removing operator site (url mismatch)", "notify: opsite1", added},
       {"northdesk 1 " + op1}},
  };
  ASSERT_TRUE(Update("action.masthead"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Site::DestroyAll();
    for (const Existing& e : c.existing) {
      Site* s = MakeSite("opsite" + std::to_string(e.number),
                         SiteType(true, e.number, TextRef(e.operatorName), U8(""), false), e.url);
      ASSERT_NE(s, nullptr);
    }
    Site* content = MakeSite("content", SiteType());
    ASSERT_NE(content, nullptr);
    Administrators(c.administrators);
    recorder.Take();
    manager.ResolveOperatorSites(Fixture("action.masthead"), URL(U8(kActionURL)));
    std::vector<std::string> lines;
    for (const std::string& line : recorder.Take())
      if (line.compare(0, 4, "log:") == 0 || line.compare(0, 7, "notify:") == 0)
        lines.push_back(line);
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(OperatorSites(), c.sites);
    EXPECT_EQ(Site::FindSiteWithName(U8("content")), content);
  }
}

// The settings name an operator byte for byte, the operator list ignoring case: a site under
// another spelling goes and comes back under the settings' one. (The settings keep the
// spelling a name was first written with, so this runs on a settings root of its own.)
TEST_F(OperatorSitesTest, NameInAnotherCase) {
  ASSERT_TRUE(Update("action.masthead"));
  ASSERT_NE(MakeSite("opsite1", SiteType(true, 1, U8("northdesk"), U8(""), false),
                     std::string(kSister) + "opsite1"),
            nullptr);
  Administrators({"NorthDesk"});
  manager.ResolveOperatorSites(Fixture("action.masthead"), URL(U8(kActionURL)));
  EXPECT_EQ(recorder.Take("log: "),
            (std::vector<std::string>{"log: Removing operator site (operator no longer valid)",
                                      "log: Adding operator site (NorthDesk)"}));
  EXPECT_EQ(OperatorSites(),
            std::vector<std::string>{"NorthDesk 1 " + std::string(kSister) + "opsite1"});
}

// Without a valid operator list every operator site goes and none is added.
TEST_F(OperatorSitesTest, EmptyListRemovesEveryOperatorSite) {
  ASSERT_TRUE(Update("action.masthead"));
  ASSERT_TRUE(Update("enterprise.masthead"));
  ASSERT_NE(MakeSite("opsite1", SiteType(true, 1, U8("northdesk"), U8(""), false),
                     std::string(kSister) + "opsite1"),
            nullptr);
  Administrators({"northdesk"});
  manager.ResolveOperatorSites(Fixture("action.masthead"), URL(U8(kActionURL)));
  EXPECT_EQ(OperatorSites(), std::vector<std::string>{});
  EXPECT_EQ(recorder.Take("log: "),
            std::vector<std::string>{"log: Removing operator site (operator no longer valid)"});
}

}  // namespace

}  // namespace orv::registry
