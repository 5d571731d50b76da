// Sites from mastheads, the action-site masthead's settings and the UI notification hooks,
// in process, over a real storage folder and settings root with the example deployment's
// masthead fixtures.

#include "agent/service/masthead_sites.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/control/control_manager.h"
#include "runtime/control/options_manager.h"
#include "agent/service/action_site_masthead.h"
#include "agent/service/neighbour_services.h"
#include "agent/service/ui_connect.h"
#include "content/evaluation/advice_pool.h"
#include "content/evaluation/message_location.h"
#include "content/evaluation/notation_cache.h"
#include "foundation/files/file_operations.h"
#include "foundation/files/retry.h"
#include "foundation/files/url_path.h"
#include "trust/masthead/masthead.h"
#include "trust/registry/site.h"
#include "trust/registry/site_map_holder.h"
#include "trust/registry/site_services.h"
#include "testing/agent/agent_site_fixture.h"
#include "testing/agent/neighbour_fakes.h"
#include "trust/signatures/allowable_hash_algorithms.h"

using namespace orv::control;
using namespace orv::evaluation;
using namespace orv::http;

namespace orv::service {

using namespace orv::crypto;
using namespace orv::masthead;
using namespace orv::registry;
using namespace orv::signatures;
using namespace orv::base;
using namespace orv::files;

namespace {

constexpr char kActionURL[] = "http://relay.example.test:52311/sites/action/gather";

class MastheadSitesTest : public AgentSiteFixture {
 protected:
  // Every hook neutral unless the test installs its own.
  NeighbourFakes fakes;
  void SetUp() override {
    AgentSiteFixture::SetUp();
    InstallAgentParts();
    isClientInitialized = false;
  }
  void TearDown() override {
    // The pool the sites were added to goes with them, as at shutdown.
    AdvicePool::DestroyAll();
    isClientInitialized = false;
    AgentSiteFixture::TearDown();
  }
  FileLocation Fixture(const std::string& name) const { return LocationAt(FixturePath(name)); }
  std::string LocalFolder(const Site& site) const {
    return SiteFolder(Text(site.Name())) + "/__Local";
  }
};

TEST_F(MastheadSitesTest, ActionMastheadIsAcceptedAndOthersAreRefused) {
  struct Case {
    const char* fixture;
    bool accepted;
    const char* event;  // the refusal's diagnostic event
  } cases[] = {
      {"action.masthead", true, ""},
      {"actionsite.masthead", true, ""},
      {"enterprise.masthead", false, "MastheadIncompatible"},
      {"tampered.masthead", false, "MastheadInvalidSignature"},
      {"not-masthead.masthead", false, "MastheadLoadFailure"},
      {"untrusted-root.masthead", false, "MastheadInvalidSignature"},
  };
  for (const Case& c : cases) {
    ::unlink(EventFile().c_str());
    Masthead masthead;
    EXPECT_EQ(LoadActionSiteMasthead(masthead, Fixture(c.fixture)), c.accepted) << c.fixture;
    std::vector<std::string> events = Events("Masthead");
    if (c.accepted) {
      EXPECT_TRUE(events.empty()) << c.fixture;
    } else {
      ASSERT_EQ(events.size(), 1u) << c.fixture;
      EXPECT_EQ(events[0].substr(0, std::string(c.event).size()), c.event) << c.fixture;
    }
  }
}

TEST_F(MastheadSitesTest, TransferTakesTheDeploymentSettings) {
  Masthead masthead;
  ASSERT_TRUE(LoadActionSiteMasthead(masthead, Fixture("action.masthead")));
  OptionsManager& options = OptionsManager::The();
  options.SetActionLockOmitSite(U8("http://relay.example.test:52311/sites/stale"));
  AllowableHashAlgorithms::The().SetAlgorithms(HashAlgorithms(), HashAlgorithms());
  TransferActionSiteMastheadInformation(masthead);

  EXPECT_EQ(ControlManager::The().GetMinimumSupportedClient(), ParseFourPartVersion(U8("9.5")));
  EXPECT_EQ(ControlManager::The().GetMinimumSupportedRelay(), ParseFourPartVersion(U8("9.5.1")));
  EXPECT_EQ(Text(options.MirrorDownloadUrl().Text()),
            "http://relay.example.test:52311/mirror/download");
  // The omit list is replaced, not added to.
  EXPECT_TRUE(
      options.GetActionLockOmitSite(U8("http://relay.example.test:52311/sites/omitted-one")));
  EXPECT_TRUE(
      options.GetActionLockOmitSite(U8("http://relay.example.test:52311/sites/omitted-two")));
  EXPECT_FALSE(options.GetActionLockOmitSite(U8("http://relay.example.test:52311/sites/stale")));
  EXPECT_TRUE(options.GetRequireTLS12());
  EXPECT_EQ(Text(AllowableHashAlgorithms::The().GetDownloadAlgorithms().ToString().Ref()),
            "sha256,sha1");

  // Applied again from the kept lists after someone else changed the process-wide ones.
  AllowableHashAlgorithms::The().SetAlgorithms(HashAlgorithms(), HashAlgorithms());
  UpdateAllowedHashAlgorithms();
  EXPECT_EQ(Text(AllowableHashAlgorithms::The().GetDownloadAlgorithms().ToString().Ref()),
            "sha256,sha1");

  // The masthead names a content encoding the agent does not use: a restart is asked for.
  EXPECT_TRUE(options.GetTranscodeRestartNeeded());
  std::vector<std::string> lines = LogLinesWith("Detected Masthead ZQF Encoding change from");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(" to ISO-8859-1. Scheduling restart"), std::string::npos) << lines[0];
}

TEST_F(MastheadSitesTest, ActionSiteIsMadeOnceAndRefreshedAfterwards) {
  Site* site = AddSiteFromMasthead(LocationAt(MastheadPath()), true);
  ASSERT_NE(site, nullptr);
  EXPECT_EQ(Text(site->SiteLocator().Text()), kActionURL);
  EXPECT_EQ(ReadFile(LocalFolder(*site) + "/Masthead"), ReadFile(MastheadPath()));
  EXPECT_EQ(ReadFile(LocalFolder(*site) + "/masthead"), ReadFile(MastheadPath()));
  EXPECT_EQ(site->PublisherRepeat(), 7u * 24 * 3600);  // "Week"
  NeighbourServices::The().SetActionSite(site);

  // Found again: the same site, its masthead copies replaced, one change counted.
  WriteFile(LocalFolder(*site) + "/Masthead", "stale");
  uint32_t changes = SiteMapHolder::GetInstance();
  EXPECT_EQ(AddSiteFromMasthead(LocationAt(MastheadPath()), true), site);
  EXPECT_EQ(ReadFile(LocalFolder(*site) + "/Masthead"), ReadFile(MastheadPath()));
  EXPECT_EQ(SiteMapHolder::GetInstance(), changes + 1);
  EXPECT_EQ(Text(site->ReplyTo()), "admin@example.test");

  // An action masthead of another URL never makes a second action site.
  EXPECT_EQ(AddSiteFromMasthead(Fixture("actionsite.masthead"), true), nullptr);
  EXPECT_EQ(Events("ReplaceMastheadFailed").size(), 1u);
  EXPECT_EQ(Site::Count(), 1u);
}

TEST_F(MastheadSitesTest, SisterSitesAreMadeOnceAndAskForAFullReportOnlyDuringStartUp) {
  UseMasthead("actionsite.masthead");
  Site* action = AddSiteFromMasthead(LocationAt(MastheadPath()), true);
  ASSERT_NE(action, nullptr);
  NeighbourServices::The().SetActionSite(action);
  OptionsManager::The().SetFullReportNeeded(false);

  Site* op = AddOperatorSiteFromMasthead(LocationAt(MastheadPath()), U8("northdesk"), 1);
  ASSERT_NE(op, nullptr);
  EXPECT_EQ(Text(op->SiteLocator().Text()), "http://relay.example.test:52311/sites/opsite1");
  EXPECT_TRUE(op->GetSiteType().isOperatorSite);
  EXPECT_TRUE(OptionsManager::The().GetFullReportNeeded());
  EXPECT_EQ(
      Events("DebugMessage Sending full report as creating directory for site: opsite1").size(),
      1u);
  // An existing site comes back untouched.
  WriteFile(LocalFolder(*op) + "/Masthead", "kept");
  EXPECT_EQ(AddOperatorSiteFromMasthead(LocationAt(MastheadPath()), U8("northdesk"), 1), op);
  EXPECT_EQ(ReadFile(LocalFolder(*op) + "/Masthead"), "kept");

  // After start-up a new site asks for no full report.
  isClientInitialized = true;
  OptionsManager::The().SetFullReportNeeded(false);
  Site* custom = AddCustomSiteFromMasthead(LocationAt(MastheadPath()), U8("CustomSite_Web"));
  ASSERT_NE(custom, nullptr);
  EXPECT_EQ(Text(custom->SiteLocator().Text()),
            "http://relay.example.test:52311/sites/CustomSite_Web");
  EXPECT_FALSE(OptionsManager::The().GetFullReportNeeded());
  EXPECT_EQ(LogLinesWith("Adding custom site (CustomSite_Web)").size(), 1u);
  EXPECT_EQ(AddCustomSiteFromMasthead(LocationAt(MastheadPath()), U8("CustomSite_Web")), custom);
  EXPECT_EQ(LogLinesWith("Adding custom site (CustomSite_Web)").size(), 1u);

  Site* mailbox = AddMailboxSiteFromMasthead(LocationAt(MastheadPath()), 4711);
  ASSERT_NE(mailbox, nullptr);
  EXPECT_TRUE(mailbox->GetSiteType().isMailboxSite);
  EXPECT_EQ(Site::FindMailboxSite(), mailbox);
  EXPECT_EQ(Site::Count(), 4u);

  // A masthead that does not read gives none and makes nothing.
  EXPECT_EQ(AddOperatorSiteFromMasthead(Fixture("tampered.masthead"), U8("x"), 7), nullptr);
  EXPECT_EQ(Site::Count(), 4u);
}

TEST_F(MastheadSitesTest, UIHooksCountAndIndexTheSites) {
  // Plain registry services: the content files below are not messages.
  SiteServices::Install(nullptr);
  EXPECT_EQ(UIConnect::GetSiteCount(), 0u);
  EXPECT_EQ(UIConnect::GetSite(0), nullptr);
  Site* a = MakeSite("alpha", OperatorSite(1));
  Site* b = MakeSite("beta", OperatorSite(2));
  EXPECT_EQ(UIConnect::GetSiteCount(), 2u);
  EXPECT_EQ(UIConnect::GetSite(0), Site::First());
  EXPECT_EQ(UIConnect::GetSite(1), Site::First()->Next());
  EXPECT_EQ(UIConnect::GetSite(2), nullptr);

  uint32_t before = SiteMapHolder::GetInstance();
  UIConnect::NewSite(*a);
  EXPECT_EQ(SiteMapHolder::GetInstance(), before);
  UIConnect::UpdateSite(*a);
  UIConnect::UpdateSite(*b);
  EXPECT_EQ(SiteMapHolder::GetInstance(), before + 2);
  EXPECT_FALSE(UIConnect::ProgressActive());
  EXPECT_FALSE(UIConnect::ProgressGetStopped());

  std::vector<std::pair<uint32_t, uint32_t>> removed;
  NeighbourServices::The().actions.removeAdviceIndices = [&](uint32_t f, uint32_t s) {
    removed.emplace_back(f, s);
  };
  UIConnect::RemoveAdviceIndices(3, 9);
  EXPECT_EQ(removed, (std::vector<std::pair<uint32_t, uint32_t>>{{3, 9}}));

  // A relevance change: the location is marked for the user (once), the engine hears of it
  // every time, and the change is counted every time.
  ForceDirectoryExistence(a->SiteFolder());
  WriteFile(Text(a->SiteFolder().Child(U8("one.msg")).GetDisplayPath().Ref()), "x");
  MessageFile* file = a->AddMessageFile(a->SiteFolder().Child(U8("one.msg")));
  ASSERT_NE(file, nullptr);
  file->GetNotationFile().Write(Record(0, 0x18), 0);
  MessageLocation location(*file, 0, PersistentMessageLocationData{});
  std::vector<bool> heard;
  NeighbourServices::The().actions.locationRelevant = [&](MessageLocation& l, bool relevant) {
    EXPECT_EQ(&l, &location);
    heard.push_back(relevant);
  };
  before = SiteMapHolder::GetInstance();
  UIConnect::LocationRelevant(location, true);
  EXPECT_TRUE(location.Has(MessageFlag::userNotify));
  UIConnect::LocationRelevant(location, false);
  EXPECT_TRUE(location.Has(MessageFlag::userNotify));
  EXPECT_EQ(heard, (std::vector<bool>{true, false}));
  EXPECT_EQ(SiteMapHolder::GetInstance(), before + 2);
  // The cached notation refers to the location, which ends with this scope.
  NotationCache::TheNotationCache()->ReleaseAll();
}

}  // namespace

namespace {

// A file-system failure while the masthead goes into a new site's folder removes the site
// again and reports the failure by kind.
TEST_F(MastheadSitesTest, AFailedMastheadInstallRemovesTheNewSite) {
  // A folder with content stands where the masthead file goes.
  std::string blocked = SiteFolder("Example Action Site") + "/__Local/Masthead/kept";
  ASSERT_EQ(::system(("mkdir -p " + ShellQuote(blocked)).c_str()), 0);
  // The retries of the file operations do not wait here.
  FileRetryPauseFunction previous = SetFileRetryPause([](unsigned) {});
  Site* site = AddSiteFromMasthead(LocationAt(MastheadPath()), true);
  SetFileRetryPause(previous);
  EXPECT_EQ(site, nullptr);
  EXPECT_EQ(Site::Count(), 0u);
  EXPECT_EQ(Site::FindSite(URL(U8(kActionURL))), nullptr);
  std::vector<std::string> events = Events("File");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], "FileIOError");
}

}  // namespace

}  // namespace orv::service
