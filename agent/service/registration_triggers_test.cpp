/*
 * These tests drive relay selection, the preferred-relay rule and the connection triggers through
 * a real ControlManager, with a clock and settings files that the tests control. A first fixture
 * keeps settings and storage in temporary folders and can imitate a process restart by dropping
 * cached state while the files stay. A second one works over a real site registry, because the
 * hop-count rule needs an action site. The state under test sits largely in process-wide
 * singletons, so both fixtures reset it before and after each test.
 */
#include "agent/service/registration_triggers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>

#include "runtime/control/control_manager.h"
#include "runtime/control/options_manager.h"
#include "runtime/control/options_manager_services.h"
#include "agent/service/gather_manager.h"
#include "agent/service/neighbour_services.h"
#include "foundation/base/threads/main_thread.h"
#include "net/http/authentication_handler.h"
#include "exchange/relay/relay_registration_attempts.h"
#include "foundation/files/storage_path.h"
#include "foundation/settings/option_cache.h"
#include "foundation/settings/registry_simulator.h"
#include "foundation/settings/subsection_store.h"
#include "foundation/settings/setting_value.h"
#include "testing/agent/neighbour_fakes.h"
#include "testing/foundation/settings_test_support.h"
#include "testing/exchange/site_fixture.h"

using namespace orv::relay;
using namespace orv::control;
using namespace orv::http;

namespace orv::service {

using namespace orv::registry;
using namespace orv::base;
using namespace orv::files;
using namespace orv::settings;

namespace {

// The section header is left open here. Setting adds the name and the closing bracket.
constexpr char kClientSection[] = "[Software\\Velkor\\RazovazevuDedoro\\Settings\\Client\\";
// Time stands still at this instant until a test moves now, so recorded times can be compared for
// equality.
const Instant kStart(1'800'000'000'000'000);

// The result points into text and does not own it, so text must outlive it. The length comes from
// strlen, so null is not allowed.
UStringRef<UTF8> View(const char* text) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(text);
  return UStringRef<UTF8>(p, p + std::strlen(text));
}

// Copies into a std::string, which gtest can compare with literals and print on failure.
std::string S(UStringRef<UTF8> text) {
  return std::string(reinterpret_cast<const char*>(text.begin()), text.SizeInUnits());
}

// Builds one complete settings section. For name "A" and value "1" the header ends in "Client\A]"
// and the next line is "value = 1". Each result ends in a newline, so several can be joined with
// +.
std::string Setting(const std::string& name, const std::string& value) {
  return std::string(kClientSection) + name + "]\nvalue = " + value + "\n";
}

// Address and port are the same for every entry, so tests tell entries apart by name and hop range
// alone.
HostSelectorEntry Relay(const char* name, std::uint8_t minHops, std::uint8_t maxHops) {
  HostSelectorEntry entry;
  entry.name = View(name);
  entry.address.address = IPAddressUnified(192, 0, 2, 44);
  entry.address.port = 52311;
  entry.minimumDistance = minHops;
  entry.maximumDistance = maxHops;
  return entry;
}

class RegistrationTriggersTest : public ::testing::Test {
 protected:
  // Every hook neutral unless the test installs its own.
  NeighbourFakes fakes;
  void SetUp() override {
    RequireMainThread();
    // The old storage paths are released before the new location is set, and the folders are
    // created only after that, so they land in this test's temporary folder.
    StoragePath::StoragePathMemManager::Release();
    StoragePath::SetStorageLocation(LocationAt(storage.Path()));
    StoragePath::CreateDataLocation();
    StoragePath::CreateGlobalLocation();
    // An empty settings file, so a test sees only the settings it writes itself.
    UseSettings("");
    ResetSelectedRelayState();
    ResetOptionsManagerState();
  }
  void TearDown() override {
    ResetSelectedRelayState();
    ResetOptionsManagerState();
    StoragePath::StoragePathMemManager::Release();
    // A connection trigger leaves a retry mark in this singleton, which would otherwise still be
    // set in the next test.
    GatherManager::The().ResetForTesting();
  }

  // Replaces the whole settings file and does not merge, so a test that changes one setting must
  // pass the others again. Both the registry simulator and the option cache are told to forget
  // what they read before; otherwise the new text could go unseen.
  void UseSettings(const std::string& text) {
    root.Write(kAgentConfig, text);
    ResetRegistrySimulator();
    OptionCache::The().MarkForReload();
  }

  // What a new process finds: the settings read again from their files, no cached state.
  void Restart() {
    ResetRegistrySimulator();
    OptionCache::The().MarkForReload();
    ResetOptionsManagerState();
    ResetSelectedRelayState();
  }

  std::unique_ptr<ControlManager> NewControl() {
    auto control = std::make_unique<ControlManager>(stopEvent, killFlag);
    // The clock reads now on each call, so moving now also moves time for control managers that
    // already exist. The lambda holds this, so a control manager must not outlive the fixture.
    control->SetClock([this] { return now; });
    return control;
  }

  TempFolder storage;
  TemporarySettingsRoot root;
  EventMaster stopEvent;
  std::atomic<bool> killFlag{false};
  Instant now = kStart;
  AuthenticationHandler handler;
};

// Follows a selection through the settings file into a new control manager. The first one is
// destroyed at the end of its block, so nothing can pass to the second in memory.
TEST_F(RegistrationTriggersTest, TheSelectedRelaySurvivesARestart) {
  const URL gather(U8("http://server.example:52311/cgi-bin/vkenterprise/actionsite"));
  {
    auto control = NewControl();
    SetSelectedHostSelectorEntry(Relay("relay.example", 2, 3));
    // Set so that the check below can show RelaySelected taking the request back.
    control->ForceRelaySelect(RegisterOrRelaySelectReason::RelaySelectCommand);
    RelaySelected(*control, URLInfo(gather));
    EXPECT_FALSE(control->GetForceRelaySelect());
    EXPECT_EQ(control->GetLastRelaySelectedTime(), now);
  }
  EXPECT_NE(root.Read(kAgentConfig).find("HostSelector"), std::string::npos);

  Restart();
  // Time moves on ten minutes, so the final check can tell the stored selection time, kStart, from
  // the present time.
  now += TimeInterval::Minute() * 10;
  auto control = NewControl();
  EXPECT_EQ(S(SelectedHostSelectorEntry().name.Ref()), "");
  // False says no selection is due, because a relay was found for this URL. The relay is empty
  // before this call and filled after it, which shows that this call is what loads it.
  EXPECT_FALSE(InitLastRelaySelectTime(*control, FileLocation(), gather));
  const HostSelectorEntry& selected = SelectedHostSelectorEntry();
  EXPECT_EQ(S(selected.name.Ref()), "relay.example");
  EXPECT_EQ(selected.address.port, 52311);
  EXPECT_EQ(selected.minimumDistance, 2);
  EXPECT_EQ(selected.maximumDistance, 3);
  EXPECT_EQ(control->GetLastRelaySelectedTime(), kStart);
}

// The URL must match exactly as text. A host in other letter case and a path with one more
// character are both turned down.
TEST_F(RegistrationTriggersTest, ASavedRelayIsReadOnlyForItsOwnUrl) {
  auto control = NewControl();
  SetSelectedHostSelectorEntry(Relay("relay.example", 1, 1));
  SaveSelectedRelay(*control, URLInfo(U8("http://server.example/actionsite")));
  struct Case {
    const char* url;
    bool loaded;
  } cases[] = {{"http://server.example/actionsite", true},
               {"http://SERVER.example/actionsite", false},
               {"http://server.example/actionsite2", false}};
  for (const Case& c : cases) {
    // The entry starts with a recognisable name, so a refused load can be seen to leave that name
    // alone.
    HostSelectorEntry entry = Relay("untouched", 9, 9);
    EXPECT_EQ(LoadSelectedRelay(*control, entry, URLInfo(View(c.url))), c.loaded) << c.url;
    EXPECT_EQ(S(entry.name.Ref()), c.loaded ? "relay.example" : "untouched") << c.url;
  }
}

TEST_F(RegistrationTriggersTest, AnUnreadableSavedRelayStartsSelectionFromScratch) {
  const URL gather(U8("http://server.example/actionsite"));
  settings::UnixPlatform::ORVGlobalOptionStore().SetString(U8("GatherUrl"), gather.Text());
  settings::UnixPlatform::ORVGlobalOptionStore().SetString(U8("HostSelector"), U8("%00%01"));
  // A relay is already in memory, so the empty name at the end shows that it was dropped and not
  // merely never set. The URL stored above is the one asked for, so a URL mismatch is not what
  // rejects the saved relay.
  SetSelectedHostSelectorEntry(Relay("before", 1, 1));
  auto control = NewControl();
  InitLastRelaySelectTime(*control, FileLocation(), gather);
  EXPECT_EQ(S(SelectedHostSelectorEntry().name.Ref()), "");
}

// Clearing must work at once and also last. The running control manager reports a selection due,
// and after a restart InitLastRelaySelectTime returns true because no saved relay is found.
TEST_F(RegistrationTriggersTest, ClearingTheSelectedRelayMakesASelectionDue) {
  const URL gather(U8("http://server.example/actionsite"));
  auto control = NewControl();
  SetSelectedHostSelectorEntry(Relay("relay.example", 1, 1));
  RelaySelected(*control, URLInfo(gather));
  bool delay = false;
  EXPECT_FALSE(control->NeedToRelaySelect(delay));

  ClearSelectedRelay(*control);
  HostSelectorEntry entry;
  EXPECT_FALSE(LoadSelectedRelay(*control, entry, URLInfo(gather)));
  EXPECT_TRUE(control->NeedToRelaySelect(delay));
  EXPECT_EQ(control->GetRelaySelectReason(),
            RegisterOrRelaySelectReason::ConfiguredIntervalReached);

  Restart();
  auto again = NewControl();
  EXPECT_TRUE(InitLastRelaySelectTime(*again, FileLocation(), gather));
}

// The cases agree with this rule: a list item loses its surrounding spaces and its dots become
// underscores, while the affiliation is taken as it stands and letter case does not count. So
// "Lab.East" in the list matches "LAB_EAST" but not "Lab.East". At most maxItems items are looked
// at from the front, and "*" matches no affiliation.
TEST(AffiliationInSeekList, OnlyTheListSideIsRewritten) {
  struct Case {
    const char* list;
    const char* affiliation;
    std::uint32_t maxItems;
    bool preferred;
  } cases[] = {
      {"Lab.East", "LAB_EAST", 1, true},
      {"Lab.East", "Lab.East", 1, false},
      {"  lab_east  ", "lab_east", 1, true},
      {"a;lab_east", "lab_east", 1, false},
      {"a;lab_east", "lab_east", 2, true},
      {"*", "lab_east", 5, false},
      {"", "lab_east", 5, false},
      {";lab_east", "lab_east", 2, true},
      {"*;other", "other", 2, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(AffiliationInSeekList(View(c.list), View(c.affiliation), c.maxItems), c.preferred)
        << c.list << " / " << c.affiliation << " / " << c.maxItems;
}

TEST_F(RegistrationTriggersTest, PreferredRelayByDownloadRelayOrAffiliation) {
  OptionsManager& options = OptionsManager::The();
  options.SetActionSiteInfo(URL(U8("http://server.example:52311/cgi-bin/vkenterprise/actionsite")));
  options.SetConfiguration(false, U8("relay1.example:52311"));
  auto control = NewControl();
  control->Registered();

  // The configured relay is relay1.example, so this host does not match. The secondary URL set
  // next does, although its host is in capitals.
  options.SetPrimaryDownloadRelayUrl(U8("http://other.example:52311/vkmirror/downloads/"));
  EXPECT_FALSE(IsPreferredRelay(*control));
  options.SetSecondaryDownloadRelayUrl(U8("http://RELAY1.example:52311/vkmirror/downloads/"));
  EXPECT_TRUE(IsPreferredRelay(*control));

  // An unregistered agent has no preferred relay, even while the download relay still matches.
  control->RunUnregistered(true);
  EXPECT_FALSE(IsPreferredRelay(*control));
  control->Registered();

  UseSettings(Setting("__RelaySelect_Automatic", "1") +
              Setting("_ORVClient_Register_Affiliation_SeekList", "x;Lab.East"));
  control->SetAffilliatedTo(U8("LAB_EAST"));
  EXPECT_FALSE(IsPreferredRelay(*control));  // the second item is not looked at
  // The list is given again because UseSettings replaces the file. With a limit of 2 the second
  // item, "Lab.East", is reached and matches "LAB_EAST".
  UseSettings(Setting("__RelaySelect_Automatic", "1") +
              Setting("_ORVClient_Register_Affiliation_SeekList", "x;Lab.East") +
              Setting("_ORVClient_PreferredRelay_MaxAffiliationsToCheck", "2"));
  EXPECT_TRUE(IsPreferredRelay(*control));
}

TEST_F(RegistrationTriggersTest, AConnectionEventWakesTheManagersWhenEnabled) {
  int downloads = 0;
  NeighbourServices::The().actions.nonTimerTriggerPendingDownloads = [&] { ++downloads; };
  auto control = NewControl();
  control->RunUnregistered(true);

  // Without the enabling setting the trigger does nothing. The same three effects are checked
  // again below with the setting on.
  TriggerConnectionEvent(*control, handler);
  EXPECT_FALSE(control->GetForceRegister());
  EXPECT_EQ(downloads, 0);
  EXPECT_FALSE(GatherManager::The().NonTimerRetry());

  UseSettings(Setting("_ORVClient_Comm_EnableConnectionTriggers", "1"));
  TriggerConnectionEvent(*control, handler);
  EXPECT_TRUE(control->GetForceRegister());
  EXPECT_EQ(control->GetRegistrationReason(), RegisterOrRelaySelectReason::TriggerConnectionEvent);
  EXPECT_EQ(downloads, 1);
  EXPECT_TRUE(GatherManager::The().NonTimerRetry());

  // A registered agent is not forced to register again.
  auto registered = NewControl();
  registered->Registered();
  TriggerConnectionEvent(*registered, handler);
  EXPECT_FALSE(registered->GetForceRegister());
  // The count goes from 1 to 2, so being registered holds back only the forced registration and
  // not the download trigger.
  EXPECT_EQ(downloads, 2);
}

TEST_F(RegistrationTriggersTest, ReconnectingIsAConnectionEvent) {
  UseSettings(Setting("_ORVClient_Comm_EnableConnectionTriggers", "1"));
  int events = 0;
  NeighbourServices::The().actions.nonTimerTriggerPendingDownloads = [&] { ++events; };
  auto control = NewControl();
  control->Registered();
  // With no connection setting in the file the agent counts as connected, and asking is not an
  // event.
  EXPECT_TRUE(GetConnectedToORVNetwork(*control, handler));
  EXPECT_EQ(events, 0);

  // Losing the connection is written to the settings file but raises no event.
  SetConnectedToORVNetwork(*control, false, handler);
  EXPECT_FALSE(control->connectedToNetwork);
  EXPECT_EQ(events, 0);
  EXPECT_FALSE(GetOptionValueBoolean(BooleanOptionId::ORVClient_Comm_ConnectedToORVNetwork));
  EXPECT_NE(root.Read(kAgentConfig).find("_ORVClient_Comm_ConnectedToORVNetwork"),
            std::string::npos);

  SetConnectedToORVNetwork(*control, true, handler);
  EXPECT_EQ(events, 1);
  // Only the change from disconnected to connected counts, so repeating the connected state adds
  // no event.
  SetConnectedToORVNetwork(*control, true, handler);
  EXPECT_EQ(events, 1);

  // The setting turned off by hand is what GetConnectedToORVNetwork follows.
  UseSettings(Setting("_ORVClient_Comm_EnableConnectionTriggers", "1") +
              Setting("_ORVClient_Comm_ConnectedToORVNetwork", "0"));
  EXPECT_FALSE(GetConnectedToORVNetwork(*control, handler));
  EXPECT_EQ(events, 1);
}

// The answers a program adds to the control manager's; none is asked here.
struct ProgramTriggers : TriggerRelaySelectionServices {
  using TriggerRelaySelectionServices::TriggerRelaySelectionServices;
  bool EvaluateRelevanceAsString(const UStringRef<UTF8>&, AutoUString<UTF8>&) override {
    ADD_FAILURE() << "not asked of the triggers";
    return false;
  }
  void SendRelaySelectNotice(const UStringRef<UTF8>&) override { ADD_FAILURE(); }
  void ResetLastReportFailureTime() override { ADD_FAILURE(); }
};

TEST_F(RegistrationTriggersTest, RelaySelectionServicesReachTheControlManager) {
  auto control = NewControl();
  ProgramTriggers services(*control);
  EXPECT_EQ(services.Now(), now);
  services.SetAffiliatedTo(U8("lab_east"));
  EXPECT_EQ(S(control->GetAffilliatedTo()), "lab_east");
  // Only agreement between the two is checked, not which answer they give.
  EXPECT_EQ(services.IPChanged(now), control->IPChanged(now));
  SetSelectedHostSelectorEntry(Relay("relay.example", 1, 1));
  services.RelaySelected(URLInfo(U8("http://server.example/actionsite")));
  HostSelectorEntry entry;
  EXPECT_TRUE(LoadSelectedRelay(*control, entry, URLInfo(U8("http://server.example/actionsite"))));
  // The selection time must reach the options manager too, as that is where this check reads it
  // from.
  Instant persisted;
  EXPECT_TRUE(OptionsManager::The().GetLastRelaySelectTime(persisted));
  EXPECT_EQ(persisted, now);
}

}  // namespace

namespace {

// The saved relay of the action site, over a real site registry.
class PreferredRelayBySavedHopsTest : public SiteFixture {
 protected:
  // Every hook neutral unless the test installs its own.
  NeighbourFakes fakes;
  void SetUp() override {
    SiteFixture::SetUp();
    RequireMainThread();
    ResetSelectedRelayState();
    ResetOptionsManagerState();
    OptionCache::The().MarkForReload();
  }
  void TearDown() override {
    // Cleared before SiteFixture::TearDown, so the services do not keep a pointer to a site of a
    // fixture that has gone.
    NeighbourServices::The().SetActionSite(nullptr);
    ResetSelectedRelayState();
    ResetOptionsManagerState();
    SiteFixture::TearDown();
  }
};

TEST_F(PreferredRelayBySavedHopsTest, ARelayFewHopsAwayIsPreferred) {
  Site* action = MakeSite("actionsite", SiteType(), "http://server.example:52311/actionsite");
  ASSERT_NE(action, nullptr);
  EventMaster event;
  std::atomic<bool> kill{false};
  ControlManager control(event, kill);
  control.Registered();
  OptionsManager::The().SetActionSiteInfo(action->SiteLocator());
  // This test sets no download relay and no affiliation, which leaves the saved hop count to
  // decide.
  OptionsManager::The().SetConfiguration(false, U8("relay1.example:52311"));

  EXPECT_FALSE(IsPreferredRelay(control));  // no action site known yet
  NeighbourServices::The().SetActionSite(action);
  EXPECT_FALSE(IsPreferredRelay(control));  // nothing saved

  // The larger hop count must be below the setting. With 4, a maximum of 3 passes and 4 does not;
  // with 1, only 0 passes; with 0, nothing does. The smaller count never decides a case.
  struct Case {
    std::uint8_t minHops, maxHops;
    const char* maximumSetting;
    bool preferred;
  } cases[] = {{0, 0, nullptr, true}, {0, 1, nullptr, false}, {1, 1, nullptr, false},
               {2, 3, "4", true},     {2, 4, "4", false},     {0, 0, "0", false}};
  for (const Case& c : cases) {
    // A null setting writes 1 explicitly, so no case inherits the value of the one before it.
    if (c.maximumSetting)
      ASSERT_TRUE(SetSettingValueNumeric(U8("_ORVClient_PreferredRelay_MaximumHopCount"),
                                         static_cast<std::uint32_t>(std::stoul(c.maximumSetting))));
    else
      ASSERT_TRUE(SetSettingValueNumeric(U8("_ORVClient_PreferredRelay_MaximumHopCount"), 1));
    OptionCache::The().MarkForReload();
    SetSelectedHostSelectorEntry(Relay("relay1.example", c.minHops, c.maxHops));
    // Saved under the action site's own URL, since a saved relay is read back only for the URL it
    // was saved with.
    SaveSelectedRelay(control, URLInfo(action->SiteLocator()));
    EXPECT_EQ(IsPreferredRelay(control), c.preferred)
        << int(c.minHops) << " " << int(c.maxHops) << " "
        << (c.maximumSetting ? c.maximumSetting : "");
  }
}

}  // namespace

}  // namespace orv::service
