// Sites added from the masthead fixtures (signed by the example deployment) on a temporary
// storage root.

#include "trust/registry/site_adding.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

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

// Checks how masthead fixtures become sites through AddSite and SiteAddingServices, and what an
// attempt leaves behind. The fixture tests load a masthead, hand it to AddSite alone or with an
// operator name and number, a computer id or a custom-site tag, and inspect the Site that comes
// back, or the null. Depending on the test they then compare side effects: folders and their
// permission bits, rows of SITEDATA_INFO, and the events and full reports kept by the recorder.
// The recorder is installed before a test and the services are cleared after it.
unsigned Mode(const std::string& path) {
  struct stat status;
  return ::stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// The names of the folders in a folder, sorted, each followed by " ".
std::string Folders(const std::string& folder) {
  // Only directories are listed, so a database file in the folder does not show up and an empty
  // string means that no site folder is there.
  return CheckedOutput("find " + ShellQuote(folder) +
                       " -mindepth 1 -maxdepth 1 -type d -printf '%f\\n' | sort | tr '\\n' ' '");
}

class SiteAddingTest : public SiteFixture {
 protected:
  void SetUp() override {
    SiteFixture::SetUp();
    ORV_REQUIRE_TOOL("openssl", "sqlite3");
    StartCryptoForTests();
    // File names in UTF-8, as on an agent with a UTF-8 locale.
    InitializeICU();
    InitializeEncoding("US-ASCII", true);
    // Installed last, once the base fixture is set up. TearDown runs the base first as well, so
    // the recorder is still in place while the base is torn down.
    recorder.Install();
  }
  void TearDown() override {
    SiteFixture::TearDown();
    // The recorder is a member and is destroyed with the fixture, so the services must not stay
    // installed beyond this point.
    SiteAddingServices::Install(nullptr);
  }
  FileLocation Fixture(const std::string& name) {
    return LocationAt(MastheadFixtures::The().File(name));
  }
  // The masthead loaded without the usability checks of ParseMasthead.
  void Load(Masthead& masthead, const std::string& name) {
    GuardReceiverBase plain;
    // No result is handed back, so a test that depends on a valid signature has to assert
    // IsAuthorized itself.
    masthead.Load(Fixture(name), Fixture(name), plain);
  }

  SiteRecorder recorder;
};

TEST(SisterURLTest, LastPathSegmentIsReplaced) {
  // The cases cover where the last segment ends. After a trailing slash the segment is empty and
  // the name is appended, a URL without a path gains a slash first, and the slash in "?x=1/2"
  // belongs to the query, so "b" is replaced and the query kept.
  struct Case {
    const char* url;
    const char* operatorURL;
  } cases[] = {
      {"http://relay:52311/cgi-bin/gather.exe/actionsite",
       "http://relay:52311/cgi-bin/gather.exe/opsite12"},
      {"http://relay:52311/sites/", "http://relay:52311/sites/opsite12"},
      {"http://relay:52311", "http://relay:52311/opsite12"},
      {"http://relay:52311/a/b?x=1/2", "http://relay:52311/a/opsite12?x=1/2"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(StringOf(BuildOperatorGatherURL(URL(TextRef(c.url)), 12).Text()), c.operatorURL)
        << c.url;
  // The mailbox variant follows the same rule with another prefix: "actionsite" gives way to
  // "mailboxsite" plus the computer id.
  EXPECT_EQ(
      StringOf(BuildMailboxSiteGatherURL(URL(U8("http://relay/sites/actionsite")), 4711).Text()),
      "http://relay/sites/mailboxsite4711");
}

TEST_F(SiteAddingTest, ActionMastheadAddsTheActionSite) {
  Masthead masthead;
  ASSERT_TRUE(ParseMasthead(Fixture("action.masthead"), masthead, true));
  AddSite adder(masthead);
  // True allows the full report that is counted below; the enterprise test passes false and
  // expects none.
  Site* site = adder.GetSite(true);
  ASSERT_NE(site, nullptr);
  EXPECT_EQ(StringOf(site->Name()), "Example Action Site");
  EXPECT_EQ(StringOf(site->SiteLocator().Text()),
            "http://relay.example.test:52311/sites/action/gather");
  EXPECT_TRUE(site->GetSiteType().isActionSite);
  EXPECT_FALSE(site->GetSiteType().isOperatorSite || site->GetSiteType().isCustomSite ||
               site->GetSiteType().isMailboxSite);
  EXPECT_EQ(site->GetMastheadType(), MastheadTypeAction);
  EXPECT_EQ(StringOf(site->OrganizationName()), "Example Org Common");
  EXPECT_EQ(StringOf(site->ReplyTo()), "admin@example.test");
  EXPECT_EQ(Mode(SiteFolder("Example Action Site")), 0755u);
  EXPECT_EQ(Sql("select SiteName, SiteURL from SITEDATA_INFO;"),
            "Example Action Site|http://relay.example.test:52311/sites/action/gather\n");
  // The folder was new: one full report.
  EXPECT_EQ(recorder.fullReports, 1u);
  EXPECT_EQ(recorder.Take("debug: Sending"),
            std::vector<std::string>{
                "debug: Sending full report as creating directory for site: Example Action Site"});

  // Remembered: the same site, without adding again.
  EXPECT_EQ(adder.GetSite(true), site);
  EXPECT_EQ(recorder.fullReports, 1u);
  // Another adder finds the URL registered and adds nothing.
  EXPECT_EQ(AddSite(masthead).GetSite(true), nullptr);
  // The null from the second adder means that nothing was added, not that the site is unknown: the
  // first one is still registered.
  EXPECT_EQ(Site::Count(), 1u);
}

TEST_F(SiteAddingTest, EnterpriseMastheadAddsAContentSite) {
  Masthead masthead;
  // It states no masthead version: not usable through ParseMasthead.
  EXPECT_FALSE(ParseMasthead(Fixture("enterprise.masthead"), masthead, false));
  EXPECT_EQ(recorder.Take("event: "), std::vector<std::string>{"event: MastheadIncompatible"});

  // The same file that ParseMasthead just refused is loaded directly, which shows that its
  // signature holds and only the version check stood in the way.
  Load(masthead, "enterprise.masthead");
  ASSERT_TRUE(masthead.IsAuthorized());
  Site* site = AddSite(masthead).GetSite(false);
  ASSERT_NE(site, nullptr);
  EXPECT_EQ(StringOf(site->Name()), "Example Site");
  EXPECT_EQ(StringOf(site->SiteLocator().Text()), "http://relay.example.test:52311/sites/example");
  EXPECT_FALSE(site->GetSiteType().isActionSite);
  EXPECT_EQ(site->GetMastheadType(), MastheadTypeEnterprise);
  EXPECT_EQ(StringOf(site->OrganizationName()), "Example Org");  // no common name
  EXPECT_EQ(recorder.fullReports, 0u);
  EXPECT_EQ(Sql("select count(*) from SITEDATA_INFO;"), "1\n");
}

TEST_F(SiteAddingTest, SisterSitesOfTheActionMasthead) {
  Masthead masthead;
  // The action site itself is not added in this test, so sister sites need only its masthead. The
  // final query lists just the two of them.
  ASSERT_TRUE(ParseMasthead(Fixture("action.masthead"), masthead, false));

  Site* op = AddSite(masthead, U8("northdesk"), 12).GetSite(false);
  ASSERT_NE(op, nullptr);
  EXPECT_EQ(StringOf(op->Name()), "opsite12");
  // The gather URL ends in "/action/gather", so its last segment "gather" becomes "opsite12" and
  // "/action/" stays.
  EXPECT_EQ(StringOf(op->SiteLocator().Text()),
            "http://relay.example.test:52311/sites/action/opsite12");
  EXPECT_TRUE(op->GetSiteType().isOperatorSite);
  EXPECT_EQ(StringOf(op->GetSiteType().GetOperatorName()), "northdesk");
  EXPECT_EQ(op->GetSiteType().GetSequenceNumber(), 12u);

  Site* mailbox = AddSite(masthead, kComputerId).GetSite(false);
  ASSERT_NE(mailbox, nullptr);
  // The computer id appears in the URL only; the name, and with it the folder, is the same
  // whatever the id.
  EXPECT_EQ(StringOf(mailbox->Name()), "mailboxsite");
  EXPECT_EQ(StringOf(mailbox->SiteLocator().Text()),
            "http://relay.example.test:52311/sites/action/mailboxsite4711");
  EXPECT_TRUE(mailbox->GetSiteType().isMailboxSite);
  // A mailbox folder is open to its owner alone, unlike the 0755 of action and custom sites.
  EXPECT_EQ(Mode(SiteFolder("mailboxsite")), 0700u);

  // This gather URL does not end with "/actionsite": no custom site can live next to it.
  EXPECT_EQ(AddSite(masthead, U8("CustomSite_Web")).GetSite(false), nullptr);
  EXPECT_EQ(Sql("select SiteName from SITEDATA_INFO order by SiteName;"),
            "mailboxsite\nopsite12\n");
}

TEST_F(SiteAddingTest, RefusedMastheadAddsNothing) {
  struct Case {
    const char* file;
    const char* event;
  } cases[] = {
      {"tampered.masthead", "event: MastheadInvalidSignature"},
      {"wrong-registrar.masthead", "event: MastheadInvalidSignature"},
      {"untrusted-root.masthead", "event: MastheadInvalidSignature"},
      {"no-gather-url.masthead", "event: MastheadInvalidSignature"},  // the chain check needs it
      {"not-masthead.masthead", "event: MastheadLoadFailure"},
      {"missing.masthead", "event: MastheadLoadFailure"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Masthead masthead;
    EXPECT_FALSE(ParseMasthead(Fixture(c.file), masthead, true));
    // The masthead object is used on purpose after its parse failed: AddSite has to refuse it by
    // itself.
    EXPECT_EQ(AddSite(masthead).GetSite(true), nullptr);
    EXPECT_EQ(AddSite(masthead, U8("northdesk"), 1).GetSite(true), nullptr);
    EXPECT_EQ(
        SiteAddingServices::The().AddCustomSiteFromMasthead(Fixture(c.file), U8("CustomSite_Web")),
        nullptr);
    EXPECT_EQ(
        SiteAddingServices::The().AddOperatorSiteFromMasthead(Fixture(c.file), U8("northdesk"), 1),
        nullptr);
    // Three attempts read the file, the direct parse and the two service calls, and each reports
    // once. Take also removes what it returns, or the second case would find six events.
    EXPECT_EQ(recorder.Take("event: "), std::vector<std::string>(3, c.event));
    EXPECT_EQ(Site::Count(), 0u);
    EXPECT_EQ(recorder.fullReports, 0u);
    EXPECT_EQ(Folders(Data()), "");
  }
}

// Custom-site names come from the settings: each names at most one folder, directly in the
// data folder, and enters the URL percent-encoded.
TEST_F(SiteAddingTest, CustomSiteNamesStayOnePathComponent) {
  struct Case {
    // A std::string because two names hold a NUL byte, where a plain literal would end. The length
    // 14 is 11 characters of "CustomSite_", then "a", NUL and "b".
    std::string name;
    // The folder is the part after the last slash, so "CustomSite_a/b" gives "b" while the URL
    // keeps the whole tag. A last part that is empty or ".." makes no site, and a backslash
    // separates too; "CustomSite_.." passes because it is one ordinary name.
    const char* folder;  // null: no site
    const char* urlTag;
  } cases[] = {
      {"CustomSite_Web", "CustomSite_Web", "CustomSite_Web"},
      {"CustomSite_Web Team", "CustomSite_Web Team", "CustomSite_Web%20Team"},
      {"CustomSite_a/b", "b", "CustomSite_a%2fb"},
      {"CustomSite_../../../outside", "outside", "CustomSite_..%2f..%2f..%2foutside"},
      {"CustomSite_x/..", nullptr, nullptr},
      {"CustomSite_x\\..", nullptr, nullptr},
      {"CustomSite_x/", nullptr, nullptr},
      {"CustomSite_..", "CustomSite_..", "CustomSite_.."},
      {std::string("CustomSite_a\0b", 14), nullptr, nullptr},
      {std::string("CustomSite_a\0", 13), nullptr, nullptr},
      {"CustomSite_caf\xc3\xa9", "CustomSite_caf\xc3\xa9", "CustomSite_caf%c3%a9"},
      {"CustomSite_\xff\xfe", "CustomSite_\xff\xfe", "CustomSite_%ff%fe"},
      {"CustomSite_q?x#y%41", "CustomSite_q?x#y%41", "CustomSite_q%3fx%23y%2541"},
      {"../CustomSite_x", nullptr, nullptr},  // not a tag
  };
  Masthead masthead;
  ASSERT_TRUE(ParseMasthead(Fixture("actionsite.masthead"), masthead, false));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Site* site = AddSite(masthead, TextRef(c.name)).GetSite(false);
    if (!c.folder) {
      EXPECT_EQ(site, nullptr);
      // Zero holds here only because each accepted case deletes its site at the end of its turn.
      EXPECT_EQ(Site::Count(), 0u);
      EXPECT_EQ(Folders(Data()), "");
      continue;
    }
    ASSERT_NE(site, nullptr);
    EXPECT_TRUE(site->GetSiteType().isCustomSite);
    EXPECT_EQ(StringOf(site->GetSiteType().GetCustomSiteTag()), c.name);
    EXPECT_EQ(StringOf(site->Name()), c.folder);
    EXPECT_EQ(StringOf(site->SiteLocator().Text()),
              std::string("http://relay.example.test:52311/sites/") + c.urlTag);
    EXPECT_EQ(Mode(SiteFolder(c.folder)), 0755u);
    // Removes the site and its folder, so that the next case and the final folder checks start
    // from an empty data folder.
    Site::DeleteSite(*site);
  }
  // Nothing was made beside the data folder, and nothing is left in it but the database.
  EXPECT_EQ(Folders(root.Path()), "__ORVData ");
  EXPECT_EQ(Folders(Data()), "");
}

// A custom-site name with a non-action masthead makes no custom site: its URL still must be
// built next to an "actionsite" URL.
TEST_F(SiteAddingTest, CustomSiteNameWithAnEnterpriseMasthead) {
  Masthead masthead;
  // ParseMasthead would refuse this fixture for its missing version, so it is loaded directly to
  // get as far as AddSite.
  Load(masthead, "enterprise.masthead");
  EXPECT_EQ(AddSite(masthead, U8("CustomSite_Web")).GetSite(false), nullptr);
  EXPECT_EQ(Site::Count(), 0u);
}

}  // namespace

}  // namespace orv::registry
