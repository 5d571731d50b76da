// The service loop's own decisions: registration held back while a child UI drives the
// agent, the gather requests kept while gathering is not allowed, the per-pass refresh
// functions in their order; and, over a real site registry and the test relay, the version a
// gather command asks for, the agent-to-agent peer's seed notices and quarantine state, and
// the power history's settings.
#include "programs/agent/service_loop.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/control/client_log.h"
#include "runtime/control/control_commands.h"
#include "runtime/control/control_manager.h"
#include "runtime/control/options_manager.h"
#include "runtime/control/options_manager_services.h"
#include "runtime/control/skip_for_child_ui.h"
#include "programs/agent/agent_shutdown.h"
#include "agent/service/busy_tracker.h"
#include "agent/service/gather_manager.h"
#include "agent/service/neighbour_services.h"
#include "foundation/base/numbers/small_utils.h"
#include "foundation/files/file_loop.h"
#include "foundation/files/file_operations.h"
#include "foundation/files/storage_path.h"
#include "net/http/authentication_handler.h"
#include "foundation/settings/option_cache.h"
#include "foundation/settings/registry_simulator.h"
#include "foundation/settings/setting_value.h"
#include "testing/agent/neighbour_fakes.h"
#include "testing/exchange/update_test_fixture.h"
#include "testing/trust/masthead_fixtures.h"
#include "testing/relay/relay_selection_support.h"

using namespace orv::service;
using namespace orv::telemetry;
using namespace orv::relay;
using namespace orv::control;
using namespace orv::evaluation;
using namespace orv::http;

namespace orv::orvclient {

using namespace orv::registry;
using namespace orv::base;
using namespace orv::files;
using namespace orv::settings;

namespace {

Instant gNow;

class ServiceLoopTest : public ::testing::Test {
 protected:
  // Every hook neutral unless the test installs its own.
  NeighbourFakes fakes;
  void SetUp() override {
    gNow = Instant::Now();
    control().SetClock([] { return gNow; });
    // The agent's own: the UI letting go starts every skip period anew.
    control().Hooks().resetChildUISkipCounters = &SkipForChildUI::ResetAll;
  }
  void TearDown() override {
    control().SetAccelerateForUI(false);
    SkipRegistrationForChildUI(control());  // ends a skip period a test left open
    control().Hooks().resetChildUISkipCounters = nullptr;
    control().SetClock(nullptr);
  }
  static ControlManager& control() { return ControlManager::The(); }
};

TEST_F(ServiceLoopTest, ChildUiHoldsRegistrationBackForFiveSkipsAndFiveMinutes) {
  control().SetAccelerateForUI(true);
  // Five passes within seconds: each skips.
  for (int pass = 0; pass < 5; ++pass) {
    EXPECT_TRUE(SkipRegistrationForChildUI(control())) << pass;
    gNow = gNow + TimeInterval::Second();
  }
  // Five skips, but not five minutes yet: still skipped.
  EXPECT_TRUE(SkipRegistrationForChildUI(control()));
  // Five minutes after the first skip the pass registers.
  gNow = gNow + TimeInterval::Minute() * 5;
  EXPECT_FALSE(SkipRegistrationForChildUI(control()));
  // The UI lets go: registration runs, and a new period starts from nothing.
  control().SetAccelerateForUI(false);
  EXPECT_FALSE(SkipRegistrationForChildUI(control()));
  control().SetAccelerateForUI(true);
  EXPECT_TRUE(SkipRegistrationForChildUI(control()));
}

TEST_F(ServiceLoopTest, GatherRequestsStayWhileGatheringIsNotAllowed) {
  control().ClearAllowGather();
  control().gatherAllPending = true;
  control().gatherActionPending = true;
  control().gatherMailboxPending = true;
  control().gatherSelectedPending = true;
  AuthenticationHandler handler;
  EXPECT_FALSE(ProcessGather(handler, ClientBusyTracker::The()));
  EXPECT_TRUE(control().gatherAllPending);
  EXPECT_TRUE(control().gatherActionPending);
  EXPECT_TRUE(control().gatherMailboxPending);
  EXPECT_TRUE(control().gatherSelectedPending);
}

std::string gCalls;
void First() {
  gCalls += "1";
}
void Second() {
  gCalls += "2";
}

TEST_F(ServiceLoopTest, DownloadsAreCancelledWhenRegistrationMovedToAnotherRelayAddress) {
  NeighbourServices services;
  std::vector<bool> cancels;
  std::vector<std::string> asked;
  bool direct = false;
  services.downloads.cancelOngoingDownloads = [&](bool relayChanged) {
    cancels.push_back(relayChanged);
  };
  services.downloads.checkDownloadDirectSubnetList = [&](UStringRef<UTF8> address) {
    asked.push_back(
        std::string(reinterpret_cast<const char*>(address.begin()), address.SizeInUnits()));
    return direct;
  };
  const auto set = [](const char* text) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(text);
    control().SetConnectedAddress(UStringRef<UTF8>(p, p + std::strlen(text)));
  };
  struct Case {
    const char* id;
    const char* before;
    const char* after;
    bool direct;  // the new address is in the direct-download subnets
    std::vector<bool> cancels;
    std::vector<std::string> asked;
  } cases[] = {
      {"same relay", "10.1.2.3", "10.1.2.3", false, {}, {}},
      {"same relay, mapped", "10.1.2.3", "::ffff:10.1.2.3", false, {}, {}},
      {"another relay", "10.1.2.3", "10.1.2.4", false, {true}, {"10.1.2.4"}},
      {"another relay, downloaded directly", "10.1.2.3", "10.1.2.4", true, {}, {"10.1.2.4"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    cancels.clear();
    asked.clear();
    direct = c.direct;
    set(c.before);
    const IPAddressUnified previous = control().GetConnectedAddress();
    set(c.after);
    CancelDownloadsOnRelayMove(previous, control(), services);
    EXPECT_EQ(cancels, c.cancels);
    EXPECT_EQ(asked, c.asked);
  }
  set("");
}

TEST_F(ServiceLoopTest, CacheRefreshCallsEachFunctionInRegistrationOrder) {
  MainLoopCacheRefresh refresh;
  refresh.CallFunctions();  // none registered: nothing happens
  EXPECT_EQ(gCalls, "");
  refresh.Register(&Second);
  refresh.Register(&First);
  refresh.CallFunctions();
  refresh.CallFunctions();
  EXPECT_EQ(gCalls, "2121");
}

// ---- Over a site registry in a temporary storage root.

class ServiceLoopSites : public GatherUpdateFixture {
 protected:
  // Every hook neutral unless the test installs its own.
  NeighbourFakes fakes;
  FakeRelaySelection relaySelection;
  void SetUp() override {
    GatherUpdateFixture::SetUp();
    orv::relay::SetRelaySelectionServices(&relaySelection);
    if (IsSkipped())
      return;
    Site::DeleteSite(*site);  // the fixture's own site is not served here
    site = nullptr;
    OptionCache::The().MarkForReload();
    ResetOptionsManagerState();
    GatherManager::The().ResetForTesting();
    NeighbourServices::The().SetActionSite(nullptr);
    StoragePath::SetExecutableLocation(LocationAt(root.Path() + "/ORVClient"));
    StoragePath::CreateGlobalLocation();
    StoragePath::CreateLogLocation();
    client_log_internal::ResetForTesting();
    ControlManager::The().SetBypassSleep(true);
  }
  void TearDown() override {
    ControlManager::The().SetBypassSleep(false);
    client_log_internal::ResetForTesting();
    GatherManager::The().ResetForTesting();
    NeighbourServices::The().SetActionSite(nullptr);
    ResetOptionsManagerState();
    orv::relay::SetRelaySelectionServices(nullptr);
    GatherUpdateFixture::TearDown();
  }

  // The served site subscribed as the master action site, verified by the example
  // deployment's masthead.
  Site* SubscribeActionSite(const TestSite& served) {
    Site* s = Site::CreateSite(SiteType(true, 0, U8(""), U8(""), false), URL(TextRef(served.Url())),
                               U8("actionsite"), U8(""));
    EXPECT_NE(s, nullptr);
    if (s == nullptr)
      return nullptr;
    const std::string path = StringOf(StoragePath::SiteMastheadLocation(s->DataFolder()).PathRef());
    EXPECT_EQ(std::system(("mkdir -p " + ShellQuote(path.substr(0, path.rfind('/')))).c_str()), 0);
    WriteFile(path, MastheadFixtures::The().Bytes("action.masthead"));
    NeighbourServices::The().SetActionSite(s);
    return s;
  }

  std::string ClientLog() {
    Log::Close();
    std::string all;
    for (FileLoop loop(LocationAt(root.Path() + "/__ORVData/__Global/Logs"), U8(""), false);
         loop.Unfinished(); ++loop)
      if (loop->IsFile())
        all += ReadFile(StringOf(loop->Location().PathRef()));
    return all;
  }

  BusyTracker busy;
};

TEST_F(ServiceLoopSites, AGatherCommandRecordsTheVersionItAsksTheActionSiteToReach) {
  TestRelay relay;
  TestSite served(relay, "actionsite", {{"a.txt", "alpha\n"}});
  relay.SetPlan(SitesPlan({served.PlanEntry()}));
  Site* action = SubscribeActionSite(served);
  ASSERT_NE(action, nullptr);
  ControlManager::The().Registered();  // gathering is allowed

  struct Case {
    ClientCommandID command;
    bool isMV;
    ClientCommandID followUp;
  };
  const Case cases[] = {
      {ClientCommandID::GatherAction, false, ClientCommandID::GatherAction},
      {ClientCommandID::GatherActionMV, true, ClientCommandID::GatherAction},
      {ClientCommandID::ForceRefresh, false, ClientCommandID::ForceRefresh},
      {ClientCommandID::ForceRefreshMV, true, ClientCommandID::ForceRefresh},
  };
  std::uint32_t asked = 40;
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.command));
    GatherManager::The().ClearRequestedVersion(*action);
    ControlCommand pending;
    ++asked;  // never the site's version: the gather runs
    HandleControlCommand(ControlCommand(c.command, asked, 0), pending, action, auth, busy);
    std::uint32_t version = 0;
    bool isMV = !c.isMV;
    ASSERT_TRUE(GatherManager::The().GetRequestedVersion(*action, version, isMV));
    EXPECT_EQ(version, asked);
    EXPECT_EQ(isMV, c.isMV);
    EXPECT_EQ(pending.command, c.followUp);
  }

  // The site's own version: nothing is asked of it.
  GatherManager::The().ClearRequestedVersion(*action);
  ControlCommand pending;
  HandleControlCommand(ControlCommand(ClientCommandID::GatherAction, action->CurrentVersion(), 0),
                       pending, action, auth, busy);
  std::uint32_t version = 0;
  bool isMV = false;
  EXPECT_FALSE(GatherManager::The().GetRequestedVersion(*action, version, isMV));
  EXPECT_EQ(pending.command, ClientCommandID::None);
}

// An agent-to-agent peer a test drives: its session, its quarantine answers and what it
// was sent.
struct FakePeer {
  bool newSession = true;
  bool openFailed = false;
  int failuresBeforeAnswer = 0;  // -1: never answers
  bool quarantined = false;
  int stateQuestions = 0;
  std::vector<std::string> notices;

  void Install() {
    PeerServices& p = NeighbourServices::The().peer;
    p.isNewSession = [this] { return newSession; };
    p.isNewPipeOpenFailed = [this] { return openFailed; };
    p.sendComputerNameChangeNotice = [this](bool seed, UStringRef<UTF8> name) {
      notices.push_back(std::string(seed ? "seed " : "") + "name " + StringOf(name));
    };
    p.sendComputerIdChangeNotice = [this](bool seed, UStringRef<UTF8> id) {
      notices.push_back(std::string(seed ? "seed " : "") + "id " + StringOf(id));
    };
    p.sendRelaySelectNotice = [this](bool seed, UStringRef<UTF8> authority) {
      notices.push_back(std::string(seed ? "seed " : "") + "relay " + StringOf(authority));
    };
    p.getQuarantineState = [this](bool& state) {
      ++stateQuestions;
      // The first question's answer is not used; the count starts after it.
      if (stateQuestions == 1) {
        state = !quarantined;
        return 0;
      }
      if (failuresBeforeAnswer < 0 || stateQuestions - 1 <= failuresBeforeAnswer)
        return 1;
      state = quarantined;
      return 0;
    };
    p.isQuarantineEnabled = [] { return true; };
    p.isSyncRemediationEnabled = [] { return false; };
  }
};

TEST_F(ServiceLoopSites, ANewPeerSessionGetsTheSeedNoticesOnceAndTheQuarantineState) {
  OptionsManager& options = OptionsManager::The();
  options.SetRegistrationUrl(URLPath(U8("http://relay%2Dtwo.example:52311/cgi-bin/reg")));
  options.SetIsQuarantined(true);  // with no quarantine relay list
  FakePeer peer;
  peer.failuresBeforeAnswer = 3;
  peer.quarantined = false;
  peer.Install();

  bool sent = false;
  CheckPeerSession(sent, U8("host-one"));
  EXPECT_TRUE(sent);
  ASSERT_EQ(peer.notices.size(), 3u);
  EXPECT_EQ(peer.notices[0], "seed name host-one");
  EXPECT_EQ(peer.notices[1], "seed id " + std::to_string(options.ComputerId()));
  EXPECT_EQ(peer.notices[2], "seed relay relay-two.example:52311");
  // One unused question, three failures, one answer.
  EXPECT_EQ(peer.stateQuestions, 5);
  EXPECT_FALSE(options.GetIsQuarantined());

  // The same session: nothing is sent again.
  CheckPeerSession(sent, U8("host-one"));
  EXPECT_EQ(peer.notices.size(), 3u);
  EXPECT_EQ(peer.stateQuestions, 5);

  // The session ends; the next one is seeded again, and a peer that never answers leaves
  // the saved state after 40 tries.
  peer.newSession = false;
  CheckPeerSession(sent, U8("host-one"));
  EXPECT_FALSE(sent);
  peer.newSession = true;
  peer.failuresBeforeAnswer = -1;
  peer.stateQuestions = 0;
  CheckPeerSession(sent, U8("host-two"));
  EXPECT_TRUE(sent);
  EXPECT_EQ(peer.stateQuestions, 41);
  ASSERT_EQ(peer.notices.size(), 6u);
  EXPECT_EQ(peer.notices[3], "seed name host-two");

  const std::string log = ClientLog();
  for (const char* line :
       {"New Session active. Sending Seed Notifications.", "Quarantine Capability on",
        "Remediation Capability off", "Quarantine State from Sarnel is Off",
        "Quarantine State mismatch. Reverting to non-quarantine state.",
        "Failed to get Quarantine state from A2A. Using previously saved quarantine state."})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
}

TEST_F(ServiceLoopSites, APeerThatCannotOpenItsTransportIsNotSeeded) {
  FakePeer peer;
  peer.openFailed = true;
  peer.Install();
  bool sent = true;
  CheckPeerSession(sent, U8("host-one"));
  EXPECT_FALSE(sent);
  EXPECT_TRUE(peer.notices.empty());
  EXPECT_EQ(peer.stateQuestions, 0);
}

TEST_F(ServiceLoopSites, ThePowerHistoryStartsOnceWithItsSettings) {
  const std::pair<const char*, std::uint32_t> numbers[] = {
      {"_ORVClient_PowerHistory_TrackingWindowDays", 14},
      {"_ORVClient_PowerHistory_MonitorPollPeriodSeconds", 30},
      {"_ORVClient_PowerHistory_ForcedCleanupPeriodMinutes", 90},
      {"_ORVClient_PowerHistory_IdleThresholdSeconds", 600},
      {"_ORVClient_PowerHistory_MaximumNumberOfEvents", 5000},
  };
  for (const auto& [name, value] : numbers)
    ASSERT_TRUE(SetSettingValueNumeric(TextRef(name), value)) << name;
  ASSERT_TRUE(SetSettingValueBoolean(U8("_ORVClient_PowerHistory_EnablePowerHistory"), true));

  std::vector<PowerHistorySettings> started;
  int passes = 0;
  TelemetryServices& telemetry = NeighbourServices::The().telemetry;
  telemetry.powerHistoryInitialize = [&](const PowerHistorySettings& s) { started.push_back(s); };
  telemetry.powerHistoryProcessEventsAndMonitors = [&] { ++passes; };

  bool begun = false;
  for (int pass = 0; pass < 3; ++pass)
    ProcessPowerHistory(begun);
  EXPECT_EQ(passes, 3);
  ASSERT_EQ(started.size(), 1u);
  const PowerHistorySettings& s = started[0];
  EXPECT_EQ(s.trackingWindowDays, 14u);
  EXPECT_EQ(s.monitorPollPeriodSeconds, 30u);
  EXPECT_EQ(s.forcedCleanupPeriodMinutes, 90u);
  EXPECT_EQ(s.periodSeconds, 120u);
  EXPECT_EQ(s.idleThresholdSeconds, 600u);
  EXPECT_EQ(s.maximumNumberOfEvents, 5000u);
  EXPECT_TRUE(s.enabled);
  EXPECT_EQ(StringOf(s.location.Ref()), StringOf(StoragePath::GetPowerHistoryLocation().PathRef()));
  EXPECT_NE(StringOf(s.location.Ref()).find("PowerHistory.db"), std::string::npos);
}

TEST_F(ServiceLoopSites, ThePowerHistorySettingsKeepTheirDefaultsAndLimits) {
  // Unset settings take their defaults; a value outside its limits is brought inside them.
  ASSERT_TRUE(SetSettingValueNumeric(U8("_ORVClient_PowerHistory_TrackingWindowDays"), 0));
  ASSERT_TRUE(SetSettingValueNumeric(U8("_ORVClient_PowerHistory_MaximumNumberOfEvents"), 900000));
  const PowerHistorySettings s = ReadPowerHistorySettings();
  EXPECT_EQ(s.trackingWindowDays, 1u);
  EXPECT_EQ(s.monitorPollPeriodSeconds, 60u);
  EXPECT_EQ(s.forcedCleanupPeriodMinutes, 60u);
  EXPECT_EQ(s.idleThresholdSeconds, 600u);
  EXPECT_EQ(s.maximumNumberOfEvents, 200000u);
  EXPECT_FALSE(s.enabled);
}

// ---- Kept settings at a stop.

class KeptSettingsAtAStop : public ServiceLoopSites {
 protected:
  // The agent's own state changed while every rewrite of the settings file fails (a folder
  // stands where its rewrite lock goes, so the lock can be neither opened nor taken), then
  // the file made writable again and the agent stopped with stop(): the file holds the
  // state, and the client log said once that it was kept, with the reason, and once that it
  // was written. With freedAsTheUiEnds the file becomes writable only when the stop ends the
  // user interface, after the shutdown line's own write failed: only the stop's last write
  // of the kept settings is left to carry them.
  void KeptUntil(const std::function<void(AutoUString<UTF8>&)>& stop,
                 bool freedAsTheUiEnds = false) {
    const std::string file = StringOf(AgentSettingsFileLocation().PathRef());
    const std::string lock = file + ".lock";
    OptionsManager& options = OptionsManager::The();
    options.SetReportSequenceNumber(3);
    ASSERT_EQ(std::remove(lock.c_str()) == 0 || errno == ENOENT, true);
    ASSERT_EQ(::mkdir(lock.c_str(), 0700), 0);
    options.SetReportSequenceNumber(41);
    options.SetLastFullReportSequenceNumber(40);
    options.SetServerName(U8("relay-41.example"));
    EXPECT_EQ(options.GetReportSequenceNumber(), 41u);
    // Each failed rewrite and each try at a stop leaves the file as it was.
    options.WriteKeptSettingsAtStop();
    options.WriteKeptSettingsAtStop();
    options.SetReportSequenceNumber(42);
    EXPECT_EQ(ReadFile(file).find("relay-41"), std::string::npos);
    bool freed = false;
    auto free = [&] {
      if (!freed) {
        ASSERT_EQ(::rmdir(lock.c_str()), 0);
      }
      freed = true;
    };
    if (freedAsTheUiEnds)
      NeighbourServices::The().ui.terminate = [&] { free(); };
    else
      free();

    AutoUString<UTF8> description;
    stop(description);
    EXPECT_TRUE(freed);
    // The file holds them, read afresh.
    std::map<std::string, std::string> held;
    {
      std::istringstream lines(ReadFile(file));
      bool inside = false;
      for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line[0] == '[') {
          inside = line == "[Software\\Velkor\\RazovazevuDedoro\\GlobalOptions]";
        } else if (const std::size_t eq = line.find('='); inside && eq != std::string::npos) {
          std::string name = line.substr(0, line.find_last_not_of(' ', eq - 1) + 1);
          held[name] = line.substr(line.find_first_not_of(' ', eq + 1));
        }
      }
    }
    EXPECT_EQ(held["ReportSequenceNumber"], "42") << ReadFile(file);
    EXPECT_EQ(held["LastFullReportSequenceNumber"], "40") << ReadFile(file);
    EXPECT_EQ(held["ServerName"], "relay-41.example") << ReadFile(file);
    ResetRegistrySimulator();  // what the file holds, not what memory kept
    EXPECT_EQ(options.GetReportSequenceNumber(), 42u);
    EXPECT_EQ(options.GetLastFullReportSequenceNumber(), 40u);
    EXPECT_EQ(StringOf(options.GetServerName()), "relay-41.example");
    const std::string log = ClientLog();
    const std::string kept =
        "Settings kept in memory: the settings file cannot be written (Is a directory); they "
        "are written when it can be.";
    const std::string written =
        "Settings written again: the settings file holds the settings kept in memory.";
    EXPECT_EQ(Count(log, kept), 1u) << log;
    EXPECT_EQ(Count(log, written), 1u) << log;
    EXPECT_LT(log.find(kept), log.find(written)) << log;
  }
  static std::size_t Count(const std::string& text, const std::string& line) {
    std::size_t n = 0;
    for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
      ++n;
    return n;
  }
};

TEST_F(KeptSettingsAtAStop, AnOrderlyStopWritesThem) {
  KeptUntil([](AutoUString<UTF8>& description) { ShutdownFromClockShift(description); });
}

TEST_F(KeptSettingsAtAStop, TheStopAfterAnUnexpectedErrorWritesThem) {
  KeptUntil([](AutoUString<UTF8>& description) {
    ControlManager::The().SetStopRequest(StopReason::UnexpectedError);
    ShortShutdownTail(description);
  });
}

// The shutdown line stores the stop's reason, a rewrite that carries every kept value when it
// succeeds; when it fails, the stop's own last write still carries them.
TEST_F(KeptSettingsAtAStop, TheStopWritesThemAfterTheShutdownLinesWriteFailed) {
  KeptUntil(
      [](AutoUString<UTF8>& description) {
        ControlManager::The().SetStopRequest(StopReason::UnexpectedError);
        ShortShutdownTail(description);
      },
      true);
}

}  // namespace

}  // namespace orv::orvclient
