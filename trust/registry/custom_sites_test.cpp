// Custom sites following the settings section "CustomSites", added from the action-site
// masthead fixture, on a temporary storage and settings root.

#include "trust/registry/custom_sites.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/settings/platform_defaults.h"
#include "foundation/settings/setting_store.h"
#include "foundation/charsets/encoding_startup.h"
#include "testing/trust/crypto_fixtures.h"
#include "testing/trust/masthead_fixtures.h"
#include "testing/exchange/site_fixture.h"
#include "testing/exchange/site_recorder.h"

namespace orv::registry {

using namespace orv::base;
using namespace orv::charsets;
using namespace orv::files;

namespace {

constexpr char kActionURL[] = "http://relay.example.test:52311/sites/actionsite";
constexpr char kNext[] = "http://relay.example.test:52311/sites/";

TEST(CustomSiteURLTest, BuiltNextToTheActionSite) {
  URL action(U8("http://relay:52311/cgi/actionsite"));
  EXPECT_EQ(StringOf(BuildCustomSiteGatherURL(action, U8("CustomSite_Web")).Text()),
            "http://relay:52311/cgi/CustomSite_Web");
  // The prefix ignores case; the tag is taken as written.
  EXPECT_EQ(StringOf(BuildCustomSiteGatherURL(action, U8("customSITE_web")).Text()),
            "http://relay:52311/cgi/customSITE_web");
  EXPECT_EQ(StringOf(BuildCustomSiteGatherURL(action, U8("CustomSite_a/b?c#d e")).Text()),
            "http://relay:52311/cgi/CustomSite_a%2fb%3fc%23d%20e");
  EXPECT_THROW(BuildCustomSiteGatherURL(action, U8("Custom_Web")), BadSiteTag);
  EXPECT_THROW(BuildCustomSiteGatherURL(action, U8("")), BadSiteTag);
  // The URL is checked first, byte for byte.
  EXPECT_THROW(BuildCustomSiteGatherURL(URL(U8("http://relay/ActionSite")), U8("Custom_Web")),
               BadActionsiteURL);
  EXPECT_THROW(BuildCustomSiteGatherURL(URL(U8("http://relay/xactionsite")), U8("CustomSite_W")),
               BadActionsiteURL);
}

class CustomSitesTest : public SiteFixture {
 protected:
  void SetUp() override {
    SiteFixture::SetUp();
    ORV_REQUIRE_TOOL("openssl", "sqlite3");
    StartCryptoForTests();
    InitializeICU();
    InitializeEncoding("US-ASCII", true);
    ::setenv("ORVClientActionMastheadPath",
             MastheadFixtures::The().File("actionsite.masthead").c_str(), 1);
    settings::UnixPlatform::ForgetPlatformDefaults();
    recorder.Install();
  }
  void TearDown() override {
    SiteFixture::TearDown();
    ::unsetenv("ORVClientActionMastheadPath");
    settings::UnixPlatform::ForgetPlatformDefaults();
  }
  Site* ActionSite(const std::string& url = kActionURL) {
    return MakeSite("actionsite", SiteType(true, 0, U8(""), U8(""), false), url);
  }
  static void Subscribe(const std::string& tag) {
    ASSERT_TRUE(settings::UnixPlatform::ORVSettingStore().Set(
        U8("CustomSites"), TextRef(tag), U8("1"), Instant(1700000000000000LL), nullptr));
  }
  static void Unsubscribe(const std::string& tag) {
    ASSERT_TRUE(
        settings::UnixPlatform::ORVSettingStore().RemoveSetting(U8("CustomSites"), TextRef(tag)));
  }
  // "name url" of every custom site, in registry order.
  static std::vector<std::string> CustomSites() {
    std::vector<std::string> sites;
    for (Site* s = Site::First(); s; s = s->Next())
      if (s->GetSiteType().isCustomSite)
        sites.push_back(StringOf(s->Name()) + " " + StringOf(s->SiteLocator().Text()));
    return sites;
  }
  static std::string At(const std::string& tag) { return kNext + tag; }

  SiteRecorder recorder;
};

TEST_F(CustomSitesTest, WithoutAnActionSiteNothingChanges) {
  Subscribe("CustomSite_Web");
  Site* old = MakeSite("CustomSite_Old", CustomSite("CustomSite_Old"), At("CustomSite_Old"));
  ASSERT_NE(old, nullptr);
  EXPECT_THROW(ResolveCustomSites(), BadActionsiteURL);
  EXPECT_EQ(CustomSites(), std::vector<std::string>{"CustomSite_Old " + At("CustomSite_Old")});
  EXPECT_EQ(recorder.Take(), std::vector<std::string>{});
}

TEST_F(CustomSitesTest, SubscribedSitesAreAddedAndUnsubscribedRemoved) {
  ASSERT_NE(ActionSite(), nullptr);
  Subscribe("CustomSite_Web");
  Subscribe("CustomSite_Mail Team");
  ResolveCustomSites();
  EXPECT_EQ(CustomSites(), (std::vector<std::string>{
                               "CustomSite_Mail Team " + At("CustomSite_Mail%20Team"),
                               "CustomSite_Web " + At("CustomSite_Web"),
                           }));
  EXPECT_EQ(recorder.Take("log: "), (std::vector<std::string>{
                                        "log: Adding custom site (CustomSite_Web)",
                                        "log: Adding custom site (CustomSite_Mail Team)",
                                    }));
  EXPECT_EQ(recorder.siteSetChanges, 2u);
  EXPECT_EQ(Sql("select SiteName, SiteType from SITEDATA_INFO where SiteName like 'Custom%' "
                "order by SiteName;"),
            "CustomSite_Mail Team|>Custom Site:CustomSite_Mail Team\n"
            "CustomSite_Web|>Custom Site:CustomSite_Web\n");

  // In line already: nothing happens, the encoded tag reads back as the setting's name.
  Site* web = Site::FindSiteWithName(U8("CustomSite_Web"));
  ResolveCustomSites();
  EXPECT_EQ(recorder.Take(), std::vector<std::string>{});
  EXPECT_EQ(Site::FindSiteWithName(U8("CustomSite_Web")), web);
  EXPECT_EQ(recorder.siteSetChanges, 2u);

  Unsubscribe("CustomSite_Web");
  ResolveCustomSites();
  EXPECT_EQ(recorder.Take(), (std::vector<std::string>{
                                 "log: Removing custom site.  Site no longer subscribed.",
                                 "notify: CustomSite_Web",
                             }));
  EXPECT_EQ(CustomSites(),
            std::vector<std::string>{"CustomSite_Mail Team " + At("CustomSite_Mail%20Team")});
  EXPECT_FALSE(Exists(LocationAt(SiteFolder("CustomSite_Web"))));
  EXPECT_EQ(Sql("select count(*) from SITEDATA_INFO where SiteName = 'CustomSite_Web';"), "0\n");
  EXPECT_NE(Site::FindSiteWithName(U8("actionsite")), nullptr);
}

TEST_F(CustomSitesTest, MovedActionSiteRemovesAsMismatch) {
  Site* action = ActionSite("http://relay.example.test:52311/old/actionsite");
  ASSERT_NE(action, nullptr);
  Subscribe("CustomSite_Web");
  ASSERT_NE(MakeSite("CustomSite_Web", CustomSite("CustomSite_Web"),
                     "http://relay.example.test:52311/old/CustomSite_Web"),
            nullptr);
  action->SetSiteLocator(URL(TextRef(std::string(kActionURL))));
  ResolveCustomSites();
  // Removed, then added again from the masthead, at the masthead's URL.
  EXPECT_EQ(recorder.Take(), (std::vector<std::string>{
                                 "log: Removing custom site (url mismatch)",
                                 "notify: CustomSite_Web",
                                 "log: Adding custom site (CustomSite_Web)",
                             }));
  EXPECT_EQ(CustomSites(), std::vector<std::string>{"CustomSite_Web " + At("CustomSite_Web")});
  EXPECT_EQ(recorder.siteSetChanges, 2u);
}

TEST_F(CustomSitesTest, ActionSiteNotEndingInActionsite) {
  ASSERT_NE(ActionSite("http://relay.example.test:52311/sites/action/gather"), nullptr);
  Subscribe("CustomSite_Web");
  ASSERT_NE(MakeSite("CustomSite_Web", CustomSite("CustomSite_Web"), At("CustomSite_Web")),
            nullptr);
  ResolveCustomSites();
  EXPECT_EQ(recorder.Take(),
            (std::vector<std::string>{
                "log: Removing custom site for unknown reason.",
                "notify: CustomSite_Web",
                "log: Not adding custom site (CustomSite_Web): the action site's URL does not end "
                "in /actionsite",
            }));
  EXPECT_EQ(CustomSites(), std::vector<std::string>{});
}

// A registered custom site whose tag lacks the prefix stops the run before anything changes:
// the unsubscribed site before it stays, the subscribed one is not added.
TEST_F(CustomSitesTest, BadRegisteredTagChangesNothing) {
  ASSERT_NE(ActionSite(), nullptr);
  Subscribe("CustomSite_Web");
  ASSERT_NE(MakeSite("CustomSite_Gone", CustomSite("CustomSite_Gone"), At("CustomSite_Gone")),
            nullptr);
  ASSERT_NE(MakeSite("zz", CustomSite("zz"), At("zz")), nullptr);
  EXPECT_THROW(ResolveCustomSites(), BadCustomSiteTag);
  EXPECT_EQ(CustomSites(), (std::vector<std::string>{"CustomSite_Gone " + At("CustomSite_Gone"),
                                                     "zz " + At("zz")}));
  EXPECT_EQ(recorder.Take(), std::vector<std::string>{});
}

TEST_F(CustomSitesTest, EntriesAreComparedByteForByte) {
  ASSERT_NE(ActionSite(), nullptr);
  Subscribe("customsite_web");
  Subscribe("NotACustomSite");  // no URL can be built: skipped, and logged
  ASSERT_NE(MakeSite("CustomSite_Web", CustomSite("CustomSite_Web"), At("CustomSite_Web")),
            nullptr);
  ResolveCustomSites();
  EXPECT_EQ(recorder.Take("log: "), (std::vector<std::string>{
                                        "log: Removing custom site.  Site no longer subscribed.",
                                        "log: Adding custom site (customsite_web)",
                                        "log: Not adding custom site (NotACustomSite): not a "
                                        "custom site name",
                                    }));
  EXPECT_EQ(CustomSites(), std::vector<std::string>{"customsite_web " + At("customsite_web")});
}

TEST_F(CustomSitesTest, EmptySectionRemovesEveryCustomSite) {
  ASSERT_NE(ActionSite(), nullptr);
  for (const char* tag : {"CustomSite_A", "CustomSite_B"})
    ASSERT_NE(MakeSite(tag, CustomSite(tag), At(tag)), nullptr);
  ASSERT_NE(MakeSite("later", SiteType(), "http://relay.example.test:52311/sites/later"), nullptr);
  ResolveCustomSites();
  EXPECT_EQ(CustomSites(), std::vector<std::string>{});
  EXPECT_EQ(recorder.Take("notify: "),
            (std::vector<std::string>{"notify: CustomSite_A", "notify: CustomSite_B"}));
  EXPECT_NE(Site::FindSiteWithName(U8("later")), nullptr);
  EXPECT_NE(Site::FindSiteWithName(U8("actionsite")), nullptr);
}

// Setting names that would leave the data folder as a site's folder name.
TEST_F(CustomSitesTest, SubscribedNamesStayInTheDataFolder) {
  ASSERT_NE(ActionSite(), nullptr);
  Subscribe("CustomSite_../../escaped");
  Subscribe("CustomSite_x/..");
  Subscribe("CustomSite_caf\xc3\xa9");
  ResolveCustomSites();
  EXPECT_EQ(CustomSites(), (std::vector<std::string>{
                               "CustomSite_caf\xc3\xa9 " + At("CustomSite_caf%c3%a9"),
                               "escaped " + At("CustomSite_..%2f..%2fescaped"),
                           }));
  EXPECT_FALSE(Exists(LocationAt(root.Path() + "/escaped")));
  EXPECT_TRUE(Exists(LocationAt(SiteFolder("escaped"))));
  // Stable: each tag reads back from its URL as the setting names it.
  recorder.Take();
  ResolveCustomSites();
  EXPECT_EQ(recorder.Take("log: "),
            std::vector<std::string>{"log: Adding custom site (CustomSite_x/..)"});
  EXPECT_EQ(CustomSites().size(), 2u);
}

}  // namespace

}  // namespace orv::registry
