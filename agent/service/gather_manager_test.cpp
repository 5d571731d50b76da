// Gather scheduling against real sites served by the test relay on loopback: due and
// not-due sites, the one-minute pacing and the gather switches, forced passes, gather-by-hash,
// back-off after failures, a relay that cuts an answer, and the action-site epoch.

#include "agent/service/gather_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "runtime/control/client_log.h"
#include "runtime/control/control_manager.h"
#include "runtime/control/evaluation_pacing.h"
#include "runtime/control/options_manager.h"
#include "runtime/control/options_manager_services.h"
#include "agent/service/action_site_checks.h"
#include "agent/service/busy_tracker.h"
#include "agent/service/neighbour_services.h"
#include "foundation/base/bytes/checksum.h"
#include "foundation/files/file_loop.h"
#include "foundation/files/file_operations.h"
#include "foundation/files/storage_path.h"
#include "foundation/settings/option_cache.h"
#include "foundation/settings/subsection_store.h"
#include "testing/agent/neighbour_fakes.h"
#include "testing/exchange/update_test_fixture.h"
#include "exchange/gather/site_relevance.h"
#include "testing/foundation/death_tests.h"
#include "testing/foundation/file_system_faults.h"
#include "testing/trust/masthead_fixtures.h"

using namespace orv::gather;
using namespace orv::control;
using namespace orv::evaluation;
using namespace orv::http;

namespace orv::service {

using namespace orv::registry;
using namespace orv::base;
using namespace orv::files;
using namespace orv::settings;

namespace {

using Files = std::map<std::string, std::string>;

// The pass's clock: the real one moved by a number of seconds, so that marks (which take the
// real now) and the pass agree.
std::int64_t gOffsetSeconds = 0;
Instant ShiftedNow() {
  return Instant::Now() + TimeInterval::Second() * gOffsetSeconds;
}

std::uint32_t UrlChecksum(const std::string& url) {
  ChecksumReceiver crc;
  crc.Start();
  crc.Receive(ConstData(url.data(), url.size()));
  return crc.Checksum();
}

SiteType MasterActionSite() {
  return SiteType(true, 0, U8(""), U8(""), false);
}

// A relay serving the master action site "actionsite" and one other site.
struct ActionSiteAndOther {
  explicit ActionSiteAndOther(const std::string& otherName)
      : action(relay, "actionsite", {{"a.txt", "alpha\n"}}),
        other(relay, otherName, {{"b.txt", "beta\n"}}) {
    relay.SetPlan(SitesPlan({action.PlanEntry(), other.PlanEntry()}));
  }
  TestRelay relay;
  TestSite action;
  TestSite other;
};

class GatherSchedule : public GatherUpdateFixture {
 protected:
  // Every hook neutral unless the test installs its own.
  NeighbourFakes fakes;
  void SetUp() override {
    GatherUpdateFixture::SetUp();
    if (IsSkipped())
      return;
    previousZone_ = std::getenv("TZ") != nullptr ? std::getenv("TZ") : "";
    hadZone_ = std::getenv("TZ") != nullptr;
    ::setenv("TZ", "GMT", 1);
    ::tzset();
    // The fixture's own site is not served here.
    Site::DeleteSite(*site);
    site = nullptr;
    OptionCache::The().MarkForReload();
    ResetOptionsManagerState();
    GatherManager::The().ResetForTesting();
    gOffsetSeconds = 0;
    GatherManager::The().SetClockForTesting(&ShiftedNow);
    ResetControl();
    NeighbourServices::The().SetActionSite(nullptr);
  }
  void TearDown() override {
    client_log_internal::ResetForTesting();
    GatherManager::The().ResetForTesting();
    NeighbourServices::The().SetActionSite(nullptr);
    ResetControl();
    ResetOptionsManagerState();
    if (hadZone_)
      ::setenv("TZ", previousZone_.c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
    GatherUpdateFixture::TearDown();
  }
  static void ResetControl() {
    ControlManager& c = ControlManager::The();
    c.ClearClientResetPending();
    c.ClearForceRegister();
    c.a2aQuarantinePending = false;
    c.gatherMailboxPending = false;
    c.Hooks().gatherRoomReturned = nullptr;
  }

  // A registry site for a served site, verified by the example deployment's masthead.
  Site* Subscribe(const TestSite& served, const std::string& name,
                  const SiteType& type = SiteType()) {
    Site* s = Site::CreateSite(type, URL(TextRef(served.Url())), TextRef(name), U8(""));
    EXPECT_NE(s, nullptr);
    if (s == nullptr)
      return nullptr;
    const FileLocation masthead = StoragePath::SiteMastheadLocation(s->DataFolder());
    const std::string path = StringOf(masthead.PathRef());
    EXPECT_EQ(std::system(("mkdir -p " + ShellQuote(path.substr(0, path.rfind('/')))).c_str()), 0);
    WriteFile(path, MastheadFixtures::The().Bytes("action.masthead"));
    return s;
  }

  // The served action site subscribed as the master action site and made the action site.
  Site* SubscribeActionSite(const TestSite& served) {
    Site* s = Subscribe(served, "actionsite", MasterActionSite());
    NeighbourServices::The().SetActionSite(s);
    return s;
  }

  bool Pass(bool forced = false) {
    return GatherManager::The().AutomaticGather(forced, auth, busy);
  }
  // The directory requests the relay saw for a site since request `from`.
  static int DirectoryRequests(const TestRelay& relay, const std::string& siteName, int from = 0) {
    int n = 0;
    for (int i = from; i < relay.Requests(); ++i) {
      const std::string head = relay.Head(i);
      if (head.find("x_velkor_directory: signed") != std::string::npos &&
          head.find("/sites/" + siteName) != std::string::npos)
        ++n;
    }
    return n;
  }
  static std::int64_t Seconds(Instant t) { return t.Microseconds() / 1000000; }
  // The site's row as the database holds it.
  std::string Stored(const std::string& name, const char* column) const {
    return Sql(std::string("select ") + column + " from SITEDATA_INFO where SiteName='" + name +
               "';");
  }

  // The client log written into the storage root; everything it holds, as text.
  void OpenClientLog() {
    StoragePath::SetExecutableLocation(LocationAt(root.Path() + "/ORVClient"));
    StoragePath::CreateGlobalLocation();
    StoragePath::CreateLogLocation();
    client_log_internal::ResetForTesting();
  }
  std::string ClientLog() {
    Log::Close();
    std::string all;
    const std::string folder = root.Path() + "/__ORVData/__Global/Logs";
    for (FileLoop loop(LocationAt(folder), U8(""), false); loop.Unfinished(); ++loop)
      if (loop->IsFile())
        all += ReadFile(StringOf(loop->Location().PathRef()));
    return all;
  }

  BusyTracker busy;

 private:
  std::string previousZone_;
  bool hadZone_ = false;
};

TEST_F(GatherSchedule, ADueSiteIsGatheredOnceAndThenWaitsForItsPeriod) {
  TestRelay relay;
  TestSite served(relay, "example", {{"a.txt", "alpha\n"}});
  relay.SetPlan(SitesPlan({served.PlanEntry()}));
  Site* s = Subscribe(served, "example");
  ASSERT_NE(s, nullptr);

  EXPECT_FALSE(Pass());
  EXPECT_EQ(DirectoryRequests(relay, "example"), 1);
  EXPECT_EQ(s->CurrentVersion(), 1u);
  EXPECT_TRUE(s->Statistics().lastStatus);
  // Never gathered before: more than five periods missed, so the anchor is now.
  EXPECT_LE(std::llabs(Seconds(s->Statistics().lastScheduled) - Seconds(ShiftedNow())), 2);
  EXPECT_FALSE(busy.IsBusy());
  // The state reached the site database.
  EXPECT_EQ(Stored("example", "Stats_LastStatus"), "1\n");

  // A new version on the relay is not fetched before the period is over.
  served.Change({{"b.txt", "beta\n"}});
  relay.SetPlan(SitesPlan({served.PlanEntry()}));
  gOffsetSeconds = 61;
  Pass();
  gOffsetSeconds = 86400 - 120;
  Pass();
  EXPECT_EQ(DirectoryRequests(relay, "example"), 1);
  EXPECT_EQ(s->CurrentVersion(), 1u);
  // One period later it is due again.
  gOffsetSeconds = 86400 + 5;
  Pass();
  EXPECT_EQ(DirectoryRequests(relay, "example"), 2);
  EXPECT_EQ(s->CurrentVersion(), 2u);
}

TEST_F(GatherSchedule, TheSynchronizationLinesOfSuccessAndFailure) {
  OpenClientLog();
  // A locator whose decoded form is not ASCII is shown as stored.
  const std::string encoded = "http://relay.example:52311/sites/caf%C3%A9";
  Site* s = Site::CreateSite(SiteType(), URL(TextRef(encoded)), U8("cafe"), U8(""));
  ASSERT_NE(s, nullptr);
  ASSERT_NE(StringOf(s->SiteLocatorDecoded()).find("caf\xC3\xA9"), std::string::npos);
  s->SetVersionInfo(7, ManyVersionOfSize<128>());
  const URL gatherUrl(TextRef(encoded));
  LogSiteSynchronization(*s, TransportStatus::Success(), gatherUrl, auth);
  Site* plain = Site::CreateSite(SiteType(), URL(U8("http://relay.example:52311/sites/plain")),
                                 U8("plain"), U8(""));
  ASSERT_NE(plain, nullptr);
  plain->SetVersionInfo(3, TextToManyVersion(ConstData("3,0,2,0")));
  auth.credentials.useTls = true;
  LogSiteSynchronization(*plain, TransportStatus::Success(), gatherUrl, auth);
  LogSiteSynchronization(*plain, TransportStatus::ObjectNotFound(U8("no such site")), gatherUrl,
                         auth);
  const std::string log = ClientLog();
  for (const std::string& line :
       {"   Successful Synchronization with site 'cafe' (version 7) - '" + encoded + "'\n",
        std::string("   Successful Synchronization with site 'plain' (version 3,0,2) - "
                    "'https://relay.example:52311/sites/plain'\n"),
        std::string("   FAILED to Synchronize - ")})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  EXPECT_NE(log.find(" - no such site\n"), std::string::npos) << log;
}

TEST_F(GatherSchedule, ASynchronizationThatLeavesMessageFilesWaitingMarksNewContent) {
  Site* s = Site::CreateSite(SiteType(), URL(U8("http://relay.example:52311/sites/plain")),
                             U8("plain"), U8(""));
  ASSERT_NE(s, nullptr);
  const URL gatherUrl(U8("http://relay.example:52311/sites/plain"));
  const std::uint32_t saved = Site::m_sumOfEvaluateUnprocessMessageFileCount;
  const struct {
    std::uint32_t waiting;
    bool success;
    bool tainted;
  } cases[] = {{0, true, false}, {2, true, true}, {2, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.waiting);
    EvaluationManager::The().ClearCycleTaintedForTesting();
    Site::m_sumOfEvaluateUnprocessMessageFileCount = c.waiting;
    LogSiteSynchronization(*s,
                           c.success ? TransportStatus::Success()
                                     : TransportStatus::ObjectNotFound(U8("no such site")),
                           gatherUrl, auth);
    EXPECT_EQ(EvaluationManager::The().CycleTainted(), c.tainted);
  }
  Site::m_sumOfEvaluateUnprocessMessageFileCount = saved;
  EvaluationManager::The().SetCycleTainted();
}

TEST_F(GatherSchedule, TheAnchorKeepsThePublisherPhaseUnlessFivePeriodsWereMissed) {
  TestRelay relay;
  TestSite served(relay, "example", {{"a.txt", "alpha\n"}});
  relay.SetPlan(SitesPlan({served.PlanEntry()}));
  Site* s = Subscribe(served, "example");
  ASSERT_NE(s, nullptr);
  s->SetPublisherRepeat(3600);
  struct Case {
    std::int64_t agoSeconds;
    std::int64_t expectedAfterOld;  // -1: the current moment
  } cases[] = {{3 * 3600 + 600, 3 * 3600}, {7 * 3600, -1}, {3600, 3600}};
  for (const Case& c : cases) {
    const Instant now = ShiftedNow();
    const Instant old = now - TimeInterval::Second() * c.agoSeconds;
    s->Statistics().lastScheduled = old;
    GatherManager::The().TriggerNonTimerRetry();  // past the one-minute pacing
    Pass();
    const std::int64_t got = Seconds(s->Statistics().lastScheduled);
    if (c.expectedAfterOld < 0)
      EXPECT_LE(std::llabs(got - Seconds(ShiftedNow())), 2) << c.agoSeconds;
    else
      EXPECT_EQ(got, Seconds(old) + c.expectedAfterOld) << c.agoSeconds;
  }
}

TEST_F(GatherSchedule, PacingAndTheGatherSwitchesDecideWhetherAPassRuns) {
  GatherManager& gm = GatherManager::The();
  SubsectionStore& global = settings::UnixPlatform::ORVGlobalOptionStore();
  // 2026-12-15, seconds after midnight GMT.
  const Instant midnight(INT64_C(1797292800) * 1000000);
  auto at = [&](std::int64_t s) { return midnight + TimeInterval::Second() * s; };

  // The first unforced pass sets the last check; 59 s later nothing, 60 s later again.
  EXPECT_TRUE(gm.TimeToCheckForAutomaticGather(false, at(0)));
  gm.SetClockForTesting([] { return Instant(INT64_C(1797292800) * 1000000); });
  Pass();  // an empty registry: the pass only moves the last check
  EXPECT_FALSE(gm.TimeToCheckForAutomaticGather(false, at(59)));
  EXPECT_TRUE(gm.TimeToCheckForAutomaticGather(false, at(60)));
  EXPECT_TRUE(gm.TimeToCheckForAutomaticGather(true, at(1)));
  // A clock set back lets the check through.
  EXPECT_TRUE(gm.TimeToCheckForAutomaticGather(false, at(-10)));

  // Quarantine toggling postpones and moves the last check; a pending reset only skips.
  ControlManager::The().a2aQuarantinePending = true;
  EXPECT_FALSE(gm.TimeToCheckForAutomaticGather(true, at(1000)));
  ControlManager::The().a2aQuarantinePending = false;
  EXPECT_FALSE(gm.TimeToCheckForAutomaticGather(false, at(1059)));
  EXPECT_TRUE(gm.TimeToCheckForAutomaticGather(false, at(1060)));
  ControlManager::The().SetSoftClientResetPending();
  EXPECT_FALSE(gm.TimeToCheckForAutomaticGather(true, at(5000)));
  ControlManager::The().ClearClientResetPending();
  EXPECT_TRUE(gm.TimeToCheckForAutomaticGather(true, at(5000)));

  // A non-timer retry skips the pacing once.
  EXPECT_FALSE(gm.TimeToCheckForAutomaticGather(false, at(1001)));
  gm.TriggerNonTimerRetry();
  EXPECT_TRUE(gm.TimeToCheckForAutomaticGather(false, at(1001)));

  // The user period, both ends included; forced passes run at any time.
  ASSERT_TRUE(global.SetUInt32(U8("GatherOnlyDuringUserPeriod"), 1));
  struct Case {
    std::int64_t second;
    bool unforced;
  } cases[] = {{6 * 3600 - 1, false}, {6 * 3600, true}, {22 * 3600, true}, {22 * 3600 + 1, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(gm.TimeToCheckForAutomaticGather(false, at(c.second)), c.unforced) << c.second;
    EXPECT_TRUE(gm.TimeToCheckForAutomaticGather(true, at(c.second))) << c.second;
  }
  ASSERT_TRUE(global.SetUInt32(U8("GatherOnlyDuringUserPeriod"), 0));
  OptionsManager::The().SetGatherManualOnly(true);
  EXPECT_FALSE(gm.TimeToCheckForAutomaticGather(false, at(12 * 3600)));
  EXPECT_TRUE(gm.TimeToCheckForAutomaticGather(true, at(12 * 3600)));
  OptionsManager::The().SetGatherManualOnly(false);
  EXPECT_TRUE(gm.TimeToCheckForAutomaticGather(false, at(12 * 3600)));
}

TEST_F(GatherSchedule, ForcedPassesGatherDueAndMarkedSitesOnly) {
  TestRelay relay;
  TestSite one(relay, "one", {{"a.txt", "alpha\n"}});
  TestSite two(relay, "two", {{"b.txt", "beta\n"}});
  relay.SetPlan(SitesPlan({one.PlanEntry(), two.PlanEntry()}));
  Site* a = Subscribe(one, "one");
  Site* b = Subscribe(two, "two");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  b->SetScheduleOption(ManualSchedule);
  Pass();
  EXPECT_EQ(a->CurrentVersion(), 1u);
  EXPECT_EQ(b->CurrentVersion(), 0u);
  // A manual site is never gathered by an unforced pass, marked or not.
  b->MarkForAutomaticGather();
  GatherManager::The().TriggerNonTimerRetry();
  Pass();
  EXPECT_EQ(b->CurrentVersion(), 0u);

  one.Change({{"a.txt", "changed\n"}});
  two.Change({{"b.txt", "changed\n"}});
  relay.SetPlan(SitesPlan({one.PlanEntry(), two.PlanEntry()}));
  // A forced pass gathers the marked manual site, not the publisher site within its period.
  const int before = relay.Requests();
  Pass(true);
  EXPECT_EQ(b->CurrentVersion(), 2u);
  EXPECT_EQ(DirectoryRequests(relay, "one", before), 0);
  EXPECT_EQ(a->CurrentVersion(), 1u);
  // Marking that one site makes it due.
  GatherManager::The().GatherSite(*a, auth, busy);
  EXPECT_EQ(a->CurrentVersion(), 2u);
}

TEST_F(GatherSchedule, GatherByHashMarksTheMatchingSitesAndTheActionSiteGoesFirst) {
  ActionSiteAndOther served("aaa");
  TestRelay& relay = served.relay;
  TestSite& action = served.action;
  TestSite& other = served.other;
  Site* master = SubscribeActionSite(action);
  Site* external = Subscribe(other, "aaa");
  ASSERT_NE(master, nullptr);
  ASSERT_NE(external, nullptr);
  int scans = 0;
  NeighbourServices::The().actions.setScanForHighPriorityActions = [&] { ++scans; };

  Pass();
  ASSERT_EQ(master->CurrentVersion(), 1u);
  ASSERT_EQ(external->CurrentVersion(), 1u);
  EXPECT_GE(scans, 1);  // the action-site check ran for the action site
  // The action site came before "aaa", which the site list holds first.
  int firstAction = -1, firstOther = -1;
  for (int i = 0; i < relay.Requests(); ++i) {
    const std::string head = relay.Head(i);
    if (firstAction < 0 && head.find("/sites/actionsite") != std::string::npos)
      firstAction = i;
    if (firstOther < 0 && head.find("/sites/aaa") != std::string::npos)
      firstOther = i;
  }
  EXPECT_LT(firstAction, firstOther);

  action.Change({{"a.txt", "changed\n"}});
  other.Change({{"b.txt", "changed\n"}});
  relay.SetPlan(SitesPlan({action.PlanEntry(), other.PlanEntry()}));
  GatherManager& gm = GatherManager::The();

  // The preview changes nothing.
  bool current = true;
  CopiedUString<UTF8> name, version;
  EXPECT_TRUE(
      gm.WouldGatherMatchingSites(current, name, version, 2, false, UrlChecksum(action.Url())));
  EXPECT_FALSE(current);
  EXPECT_EQ(StringOf(name), "actionsite");
  EXPECT_EQ(StringOf(version), "1");
  EXPECT_FALSE(
      gm.WouldGatherMatchingSites(current, name, version, 1, false, UrlChecksum(other.Url())));
  EXPECT_TRUE(current);
  EXPECT_FALSE(gm.WouldGatherMatchingSites(current, name, version, 2, false, 12345));
  EXPECT_FALSE(current);
  EXPECT_EQ(master->CurrentVersion(), 1u);

  // Already current: nothing marked.
  bool actionMarked = true, otherMarked = true;
  EXPECT_FALSE(gm.GatherMatchingSites(actionMarked, otherMarked, current, 1, false,
                                      UrlChecksum(other.Url()), auth, busy));
  EXPECT_TRUE(current);
  EXPECT_FALSE(actionMarked || otherMarked);
  EXPECT_EQ(external->CurrentVersion(), 1u);

  // The action site's checksum: only the action site is gathered.
  EXPECT_TRUE(gm.GatherMatchingSites(actionMarked, otherMarked, current, 2, false,
                                     UrlChecksum(action.Url()), auth, busy));
  EXPECT_TRUE(actionMarked);
  EXPECT_FALSE(otherMarked);
  EXPECT_FALSE(current);
  EXPECT_EQ(master->CurrentVersion(), 2u);
  EXPECT_EQ(external->CurrentVersion(), 1u);
  std::uint32_t requested = 0;
  bool isMV = true;
  ASSERT_TRUE(gm.GetRequestedVersion(*master, requested, isMV));
  EXPECT_EQ(requested, 2u);
  EXPECT_FALSE(isMV);

  EXPECT_TRUE(gm.GatherMatchingSites(actionMarked, otherMarked, current, 2, false,
                                     UrlChecksum(other.Url()), auth, busy));
  EXPECT_TRUE(otherMarked);
  EXPECT_FALSE(actionMarked);
  EXPECT_EQ(external->CurrentVersion(), 2u);
}

TEST_F(GatherSchedule, AFailedSiteBacksOffAndANonTimerRetryTriesAtOnce) {
  TestRelay relay;
  TestSite served(relay, "example", {{"a.txt", "alpha\n"}});
  // The relay serves no site: every directory request fails.
  relay.SetPlan(SitesPlan({}));
  Site* s = Subscribe(served, "example");
  ASSERT_NE(s, nullptr);
  GatherManager& gm = GatherManager::The();

  struct Step {
    std::int64_t at;  // seconds after the first attempt
    bool attempted;
    std::uint32_t failures;
  } steps[] = {{0, true, 1},   {30, false, 1},   {90, true, 2},  {360, false, 2},
               {420, true, 3}, {2190, false, 3}, {2250, true, 4}};
  int seen = 0;
  for (const Step& step : steps) {
    gOffsetSeconds = step.at;
    Pass(true);  // forced: past the one-minute pacing, the back-off still holds
    const int now = DirectoryRequests(relay, "example");
    EXPECT_EQ(now > seen, step.attempted) << step.at;
    seen = now;
    EXPECT_EQ(s->Statistics().failuresCount, step.failures) << step.at;
    EXPECT_FALSE(s->Statistics().lastStatus);
  }
  // The back-off survives in memory only; the failure count reached the database.
  EXPECT_EQ(Stored("example", "Stats_FailuresCount"), "4\n");

  // A non-timer retry tries at once, and its failure adds no new wait.
  const Instant waitBefore = s->m_nextGatherTime;
  gm.TriggerNonTimerRetry();
  Pass();
  EXPECT_GT(DirectoryRequests(relay, "example"), seen);
  seen = DirectoryRequests(relay, "example");
  EXPECT_EQ(s->m_nextGatherTime, waitBefore);
  EXPECT_FALSE(s->m_nonTimerRetry);
  Pass(true);
  EXPECT_EQ(DirectoryRequests(relay, "example"), seen);

  // A retry moment far ahead (the clock was set back) moves to one second ahead.
  s->m_nextGatherTime = ShiftedNow() + TimeInterval::Hour() * 2;
  Pass(true);
  EXPECT_LE(Seconds(s->m_nextGatherTime) - Seconds(ShiftedNow()), 1);
  EXPECT_EQ(DirectoryRequests(relay, "example"), seen);

  // Served again: the next attempt after the wait succeeds and clears the counts.
  relay.SetPlan(SitesPlan({served.PlanEntry()}));
  gOffsetSeconds += 2;
  Pass(true);
  EXPECT_EQ(s->CurrentVersion(), 1u);
  EXPECT_TRUE(s->Statistics().lastStatus);
  EXPECT_EQ(s->Statistics().failuresCount, 0u);
}

// A site the relay does not serve yet: each gather of it fails.
struct UnservedSite {
  UnservedSite() : served(relay, "example", {{"a.txt", "alpha\n"}}) {
    relay.SetPlan(SitesPlan({}));
  }
  TestRelay relay;
  TestSite served;
};

// A failure on a full disk waits for room, not for the back-off: RoomReturned holds once the
// site's file system gained room, and the retry it calls for gathers at once. A failure on a
// disk with room, and a moment's room less than the bound, call for nothing. (The room is the
// test's: a mount namespace of the test's own would not reach the transfer's threads.)
std::uint64_t gRoom = 0;
// When set, the disk reads full (kFullBelow / 8) until this answers true, then it has room.
std::function<bool()> gFreed;
std::uint64_t TestRoom(const FileLocation&) {
  if (gFreed)
    return gFreed() ? 1ull << 30 : GatherManager::kFullBelow / 8;
  return gRoom;
}

TEST_F(GatherSchedule, AFailureOnAFullDiskIsTriedAgainOnceRoomReturns) {
  UnservedSite unserved;
  TestRelay& relay = unserved.relay;
  TestSite& served = unserved.served;
  Site* s = Subscribe(served, "example");
  ASSERT_NE(s, nullptr);
  GatherManager& gm = GatherManager::The();
  gm.SetRoomForTesting(&TestRoom);
  gRoom = 1ull << 30;
  Pass(true);
  ASSERT_FALSE(s->Statistics().lastStatus);
  gRoom *= 2;
  EXPECT_FALSE(gm.RoomReturned()) << "a failure with room on its disk";

  constexpr std::uint64_t kFull = GatherManager::kFullBelow;
  const int seen = DirectoryRequests(relay, "example");
  for (const std::uint64_t full : {kFull / 8, kFull - 1}) {
    SCOPED_TRACE(full);
    gRoom = full;
    s->MarkForAutomaticGather();
    gOffsetSeconds += 2;
    Pass(true);
    ASSERT_FALSE(s->Statistics().lastStatus);
    EXPECT_FALSE(gm.RoomReturned()) << "still full";
    gRoom = full + kFull - 1;
    EXPECT_FALSE(gm.RoomReturned()) << "a moment's room";
    gRoom = full + kFull;
    EXPECT_TRUE(gm.RoomReturned());
    EXPECT_FALSE(gm.RoomReturned()) << "once";
  }
  // Space that returns while the agent pays for the failed gather in sleeps, before its
  // site's save, is room returned, not the room the failure left.
  // The disk freed as a user frees it: once the client log tells the failure, while the
  // agent pays for the gather in sleeps before its site's save.
  OpenClientLog();
  const auto failures = [this] {
    const std::string log = ClientLog();
    std::size_t count = 0;
    for (std::size_t at = log.find("FAILED to Synchronize"); at != std::string::npos;
         at = log.find("FAILED to Synchronize", at + 1))
      ++count;
    return count;
  };
  const std::size_t told = failures();
  gFreed = [&] { return failures() > told; };
  s->MarkForAutomaticGather();
  gOffsetSeconds += 2;
  Pass(true);
  ASSERT_FALSE(s->Statistics().lastStatus);
  EXPECT_TRUE(gm.RoomIsBack()) << "freed before the save";
  EXPECT_TRUE(gm.RoomIsBack()) << "asked again, still waiting";
  EXPECT_TRUE(gm.RoomReturned());
  EXPECT_FALSE(gm.RoomIsBack()) << "taken";
  gFreed = nullptr;

  // A retry triggered otherwise (settings written again) leaves no wait for room behind.
  gRoom = kFull / 8;
  s->MarkForAutomaticGather();
  gOffsetSeconds += 2;
  Pass(true);
  gm.TriggerNonTimerRetry();
  gRoom = 1ull << 30;
  EXPECT_FALSE(gm.RoomReturned());

  // Once served, the retry that room calls for gathers at once, past the one-minute pacing.
  gRoom = kFull / 8;
  s->MarkForAutomaticGather();
  gOffsetSeconds += 2;
  Pass(true);
  relay.SetPlan(SitesPlan({served.PlanEntry()}));
  gRoom = 1ull << 30;
  ASSERT_TRUE(gm.RoomReturned());
  const int before = DirectoryRequests(relay, "example");
  EXPECT_GT(before, seen);
  gm.TriggerNonTimerRetry();
  Pass();
  EXPECT_GT(DirectoryRequests(relay, "example"), before) << "tried at once";
  EXPECT_TRUE(s->Statistics().lastStatus);
  EXPECT_EQ(s->CurrentVersion(), 1u);
}

// A site archive refused before its download for want of the room it and what it unpacks to
// need (the site's gather folder on a tmpfs of the test's own, of 1 MiB): room past a full
// disk's returning is not room returned while it is short of that need.
TEST_F(GatherSchedule, ARefusedArchiveWaitsForTheRoomItNeeds) {
  TestRelay relay;
  TestSite served(relay, "example", {{"large.bin", std::string(std::size_t(4) << 20, 'x')}});
  relay.SetPlan(SitesPlan({served.PlanEntry()}));
  Site* s = Subscribe(served, "example");
  ASSERT_NE(s, nullptr);
  const std::string gatherFolder = StringOf(s->GatherFolder().PathRef());
  std::filesystem::create_directories(gatherFolder);
  PrivateTmpfs small(gatherFolder, "1m");
  if (!small.Mounted())
    GTEST_SKIP() << "a tmpfs of the test's own over the gather folder: " << small.Why();
  GatherManager& gm = GatherManager::The();
  gm.SetRoomForTesting(&TestRoom);
  constexpr std::uint64_t kFull = GatherManager::kFullBelow;
  OpenClientLog();
  gRoom = 2 * kFull;  // more than a full disk's, far less than the archive's 8 MiB
  Pass(true);
  ASSERT_FALSE(s->Statistics().lastStatus);
  EXPECT_NE(ClientLog().find("Not enough free disk space for the site archive"), std::string::npos)
      << ClientLog();
  gRoom = 4 * kFull;
  EXPECT_FALSE(gm.RoomReturned()) << "past the failure's room, short of the archive's need";
  gRoom = 16 * kFull;
  EXPECT_TRUE(gm.RoomReturned());
}

// The room a retry waits for is counted from the least room a failure left: read once the
// synchronization failed and again once its site's save was tried, whichever came lower.
// The room read by each call, in turn; the last answer stays.
std::vector<std::uint64_t> gRooms;
std::size_t gRoomCalls = 0;
std::uint64_t RoomInTurn(const FileLocation&) {
  const std::uint64_t room = gRooms[std::min(gRoomCalls, gRooms.size() - 1)];
  ++gRoomCalls;
  return room;
}

TEST_F(GatherSchedule, TheRetryWaitsForRoomOverTheLowerOfTheFailuresTwoReadings) {
  UnservedSite unserved;
  Site* s = Subscribe(unserved.served, "example");
  ASSERT_NE(s, nullptr);
  GatherManager& gm = GatherManager::The();
  gm.SetRoomForTesting(&RoomInTurn);
  constexpr std::uint64_t kFull = GatherManager::kFullBelow;
  struct Case {
    const char* name;
    std::uint64_t afterSync, afterSave;
  };
  for (const Case& c : {Case{"the save's reading higher", kFull / 8, kFull / 2},
                        Case{"the save's reading lower", kFull / 2, kFull / 8}}) {
    SCOPED_TRACE(c.name);
    gRooms = {c.afterSync, c.afterSave};
    gRoomCalls = 0;
    s->MarkForAutomaticGather();
    gOffsetSeconds += 2;
    Pass(true);
    ASSERT_FALSE(s->Statistics().lastStatus);
    ASSERT_EQ(gRoomCalls, 2u) << "read once the sync failed and once its save was tried";
    const std::uint64_t least = std::min(c.afterSync, c.afterSave);
    gRooms = {least + kFull - 1};
    EXPECT_FALSE(gm.RoomReturned()) << "short of the least reading's room";
    gRooms = {least + kFull};
    EXPECT_TRUE(gm.RoomReturned());
  }
}

// Room that returns after a failure on a full disk ends the sleep it interrupts, once: a loop
// that sleeps inside one pass of the service loop keeps its later pauses until the service
// loop takes the room, and a new failure's room ends a sleep again. The agent's hook, on a
// manager of the test's own with a slice sleeper that counts.
TEST_F(GatherSchedule, RoomThatReturnsEndsTheSleepItInterruptsOnce) {
  UnservedSite unserved;
  Site* s = Subscribe(unserved.served, "example");
  ASSERT_NE(s, nullptr);
  GatherManager& gm = GatherManager::The();
  gm.SetRoomForTesting(&TestRoom);
  InstallGatherCallbacks();
  ASSERT_TRUE(ControlManager::The().Hooks().gatherRoomReturned);
  EventMaster event;
  std::atomic<bool> kill{false};
  ControlManager control(event, kill);
  control.Hooks().gatherRoomReturned = ControlManager::The().Hooks().gatherRoomReturned;
  std::uint32_t slices = 0;
  control.SetSliceSleeper([&](std::uint32_t) { ++slices; });
  // A pause of 120 s in slices of 250 ms: how many slices it slept.
  const auto pause = [&] {
    slices = 0;
    control.Sleep(120000, 250, true);
    return slices;
  };
  constexpr std::uint64_t kFull = GatherManager::kFullBelow;
  for (int failure = 0; failure < 2; ++failure) {
    SCOPED_TRACE(failure);
    gRoom = kFull / 8;
    s->MarkForAutomaticGather();
    gOffsetSeconds += 2;
    Pass(true);
    ASSERT_FALSE(s->Statistics().lastStatus);
    EXPECT_EQ(pause(), 480u) << "still full";
    gRoom = 1ull << 30;
    EXPECT_EQ(pause(), 0u) << "the room ends the sleep it interrupts";
    EXPECT_EQ(pause(), 480u) << "and no later one";
    EXPECT_EQ(pause(), 480u);
    EXPECT_TRUE(gm.RoomIsBack()) << "still waiting for the service loop";
    EXPECT_TRUE(gm.RoomReturned());
    EXPECT_EQ(pause(), 480u) << "taken";
  }
}

TEST_F(GatherSchedule, ARelayThatCutsAnAnswerLeavesTheSiteAndTheNextPassRetries) {
  TestRelay relay;
  const Files plain = {{"a.txt", "alpha\n"}, {"b.txt", std::string(20000, 'b')}};
  TestSite served(relay, "example", plain);
  relay.SetPlan(SitesPlan({served.PlanEntry()}));
  Site* s = Subscribe(served, "example");
  ASSERT_NE(s, nullptr);
  Pass();
  ASSERT_EQ(s->CurrentVersion(), 1u);

  served.Change({{"b.txt", std::string(30000, 'c')}});
  // Every answer of the kind is cut (times 0), whichever way the gatherer fetches.
  for (const char* fault : {R"({"kind": "close", "match": "site-directory", "times": 0})",
                            R"({"kind": "close", "match": "site-file", "times": 0},
           {"kind": "close", "match": "site-full-archive", "times": 0},
           {"kind": "close", "match": "site-diff-archive", "times": 0})"}) {
    relay.SetPlan(SitesPlan({served.PlanEntry()}, std::string(R"("faults": [)") + fault + "]"));
    s->MarkForAutomaticGather();
    Pass(true);
    EXPECT_EQ(s->CurrentVersion(), 1u) << fault;
    EXPECT_EQ(ReadFile(SiteFolder("example") + "/b.txt"), std::string(20000, 'b')) << fault;
    EXPECT_EQ(Stored("example", "CurrentVersion"), "1\n") << fault;
  }
  // Without the faults, the next pass after the back-off gets the new version.
  relay.SetPlan(SitesPlan({served.PlanEntry()}));
  gOffsetSeconds = 2000;
  Pass(true);
  EXPECT_EQ(s->CurrentVersion(), 2u);
  EXPECT_EQ(ReadFile(SiteFolder("example") + "/b.txt"), std::string(30000, 'c'));
}

TEST_F(GatherSchedule, SitesWhoseRelevanceChangedAreMarked) {
  ActionSiteAndOther served("never");
  const TestSite& never = served.other;
  Site* s = SubscribeActionSite(served.action);
  ASSERT_NE(s, nullptr);
  Pass();
  ASSERT_EQ(s->CurrentVersion(), 1u);
  ASSERT_EQ(s->m_siteFlagsTag & 3u, kSiteRelevanceKnown | kSiteRelevant);
  NeighbourServices::The().SetActionSite(nullptr);
  // A site without a stored list counts as changed; an operator site without an action
  // site is left alone.
  Site* fresh = Subscribe(never, "never");
  Site* op = Subscribe(never, "opsite", OperatorSite(2));
  ASSERT_NE(fresh, nullptr);
  ASSERT_NE(op, nullptr);
  const Instant scheduled = s->Statistics().lastScheduled;
  fresh->Statistics().lastScheduled = ShiftedNow();
  op->Statistics().lastScheduled = ShiftedNow();

  GatherManager& gm = GatherManager::The();
  EXPECT_TRUE(gm.CheckSiteRelevanceChanges(auth));
  EXPECT_EQ(s->Statistics().lastScheduled, scheduled);  // the same answer: not marked
  EXPECT_EQ(fresh->Statistics().lastScheduled, Instant());
  EXPECT_NE(op->Statistics().lastScheduled, Instant());

  // The answer recorded differs from the one the list gives now: marked.
  fresh->Statistics().lastScheduled = ShiftedNow();
  s->m_siteFlagsTag = (s->m_siteFlagsTag & ~3u) | kSiteRelevanceKnown;
  EXPECT_TRUE(gm.CheckSiteRelevanceChanges(auth));
  EXPECT_EQ(s->Statistics().lastScheduled, Instant());
  EXPECT_EQ(s->m_siteFlagsTag & 3u, kSiteRelevanceKnown | kSiteRelevant);
}

TEST_F(GatherSchedule, TheMailboxSiteWaitsForRelaysThatKnowIt) {
  OpenClientLog();
  ActionSiteAndOther served("mailboxsite4711");
  TestRelay& relay = served.relay;
  Site* master = SubscribeActionSite(served.action);
  ASSERT_NE(master, nullptr);
  Site* mailbox = Subscribe(served.other, "mailboxsite4711", MailboxSite());
  ASSERT_NE(mailbox, nullptr);
  InstallGatherCallbacks();
  ASSERT_TRUE(ControlManager::The().Hooks().createMailbox);

  // Relays that do not know mailbox sites: the site is not asked for, none is made.
  Pass();
  EXPECT_EQ(master->CurrentVersion(), 1u);
  EXPECT_EQ(DirectoryRequests(relay, "mailboxsite4711"), 0);
  EXPECT_EQ(mailbox->CurrentVersion(), 0u);
  ControlManager::The().Hooks().createMailbox();
  EXPECT_FALSE(ControlManager::The().gatherMailboxPending);

  OptionsManager::The().SetRegistrationServerVersionString(U8("9.5.0.0"));
  OptionsManager::The().SetLastRelayVersionString(U8("9.5.0.0"));
  // A mailbox site that exists is kept as it is.
  ControlManager::The().Hooks().createMailbox();
  EXPECT_FALSE(ControlManager::The().gatherMailboxPending);
  EXPECT_EQ(Site::FindMailboxSite(), mailbox);
  EXPECT_EQ(ClientLog().find("mailboxsite and"), std::string::npos);
  // Marked, it goes first in the next pass; the action site is not due.
  GatherManager::The().MarkMailboxToGather();
  const int before = relay.Requests();
  Pass(true);
  EXPECT_EQ(mailbox->CurrentVersion(), 1u);
  EXPECT_EQ(DirectoryRequests(relay, "actionsite", before), 0);

  // Without one, it is made from the action masthead and asked for, or the failure logged.
  Site::DeleteSite(*mailbox);
  ControlManager::The().Hooks().createMailbox();
  const std::string log = ClientLog();
  if (ControlManager::The().gatherMailboxPending) {
    EXPECT_NE(Site::FindMailboxSite(), nullptr);
    EXPECT_NE(log.find("Created mailboxsite and marking to gather"), std::string::npos) << log;
  } else {
    EXPECT_EQ(Site::FindMailboxSite(), nullptr);
    EXPECT_NE(log.find("Error creating mailboxsite"), std::string::npos) << log;
  }
  ControlManager::The().Hooks().createMailbox = nullptr;
}

// A stop asked for while one site synchronises ends the pass before the next site, and that
// site's synchronisation at its next file: its version is not recorded, so that the next start
// takes it again. The stop cannot be taken back, so the pass runs in a child process.
TEST_F(GatherSchedule, AStopDuringAPassEndsItBeforeTheNextSite) {
  ActionSiteAndOther served("zzz");
  TestRelay& relay = served.relay;
  Site* master = SubscribeActionSite(served.action);
  Site* external = Subscribe(served.other, "zzz");
  ASSERT_NE(master, nullptr);
  ASSERT_NE(external, nullptr);
  // The action-site check runs inside the action site's synchronisation.
  NeighbourServices::The().actions.setScanForHighPriorityActions = [] {
    ControlManager::The().SetStopRequest(StopReason::ServiceManagerStopRequest);
  };
  ORV_EXPECT_EXIT(
      {
        Pass();
        const bool ok = master->CurrentVersion() == 0 && external->CurrentVersion() == 0 &&
                        DirectoryRequests(relay, "zzz") == 0;
        std::_Exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  // The parent's pass, without the stop, gathers both.
  NeighbourServices::The().actions.setScanForHighPriorityActions = [] {};
  Pass();
  EXPECT_EQ(external->CurrentVersion(), 1u);
}

}  // namespace

}  // namespace orv::service
