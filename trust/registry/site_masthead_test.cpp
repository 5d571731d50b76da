// Loading the master action site checks its masthead (signed by the example deployment).

#include <gtest/gtest.h>

#include <string>

#include "foundation/charsets/encoding_startup.h"
#include "trust/masthead/masthead.h"
#include "testing/trust/crypto_fixtures.h"
#include "testing/trust/masthead_fixtures.h"
#include "testing/exchange/site_fixture.h"

namespace orv::registry {

using namespace orv::masthead;
using namespace orv::base;
using namespace orv::charsets;
using namespace orv::files;

namespace {

class SiteMastheadTest : public SiteFixture {
 protected:
  void SetUp() override {
    SiteFixture::SetUp();
    ORV_REQUIRE_TOOL("openssl", "sqlite3");
    StartCryptoForTests();
    InitializeEncoding("US-ASCII", false);
  }
  // The master action site at url, its masthead the fixture's action masthead, saved.
  void SaveActionSite(const std::string& url) {
    Site* s = MakeSite("actionsite", SiteType(true, 0, U8(""), U8(""), false), url);
    ASSERT_NE(s, nullptr);
    WriteFile(SiteFolder("actionsite") + "/__Local/Masthead",
              MastheadFixtures::The().Bytes("action.masthead"));
    AddFile(*s, "actions.msg");
    s->Save(kComputerId);
    Site::DestroyAll();
  }
};

TEST_F(SiteMastheadTest, MastheadOfTheSiteURLLoads) {
  SaveActionSite("http://relay.example.test:52311/sites/action/gather");
  Site* s = Site::Load(U8("actionsite"), nullptr, kComputerId);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->GetMastheadType(), MastheadTypeAction);
  EXPECT_EQ(s->MessageFileCount(), 1u);
}

TEST_F(SiteMastheadTest, MastheadOfAnotherURLDeletesTheSite) {
  SaveActionSite("http://relay.example.test:52311/sites/other/gather");
  EXPECT_EQ(Site::Load(U8("actionsite"), nullptr, kComputerId), nullptr);
  EXPECT_EQ(Site::Count(), 0u);
  EXPECT_FALSE(Exists(LocationAt(SiteFolder("actionsite"))));
  EXPECT_EQ(Sql("select count(*) from SITEDATA_INFO;"), "0\n");
}

TEST_F(SiteMastheadTest, UnreadableMastheadLeavesNoSite) {
  SaveActionSite("http://relay.example.test:52311/sites/action/gather");
  WriteFile(SiteFolder("actionsite") + "/__Local/Masthead",
            MastheadFixtures::The().Bytes("tampered.masthead"));
  EXPECT_ANY_THROW(Site::Load(U8("actionsite"), nullptr, kComputerId));
  EXPECT_EQ(Site::Count(), 0u);
  EXPECT_EQ(Sql("select count(*) from SITEDATA_INFO;"), "1\n");  // the row stays
}

}  // namespace

}  // namespace orv::registry
