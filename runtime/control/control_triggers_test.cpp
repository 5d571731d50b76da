#include "runtime/control/control_triggers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runtime/control/control_manager.h"
#include "runtime/control/options_manager.h"
#include "runtime/control/retry_timer.h"
#include "foundation/base/threads/main_thread.h"
#include "foundation/settings/option_cache.h"
#include "testing/net/interface_fixtures.h"
#include "testing/foundation/settings_test_support.h"

using namespace orv::http;
using namespace orv::base;
using namespace orv::files;
using namespace orv::settings;

namespace orv::control {

namespace {

using Reason = RegisterOrRelaySelectReason;

constexpr char kClientSection[] = "[Software\\Velkor\\RazovazevuDedoro\\Settings\\Client\\";
const Instant kStart(1'800'000'000'000'000);

std::string S(UStringRef<UTF8> text) {
  return std::string(reinterpret_cast<const char*>(text.begin()), text.SizeInUnits());
}

std::string Setting(const std::string& name, const std::string& value) {
  return std::string(kClientSection) + name + "]\nvalue = " + value + "\n";
}

std::vector<InterfaceRecord> Holding(const std::vector<std::string>& addresses) {
  std::vector<InterfaceRecord> records = {LinkRecord("eth0", 2, {0, 1, 2, 3, 4, 5})};
  for (const std::string& a : addresses)
    records.push_back(IPRecord("eth0", kUpBroadcast, a, "255.255.255.0"));
  return records;
}

// A control manager over its own stop event, its own clock and a fixture address list,
// in a temporary settings root.
class TriggersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RequireMainThread();
    UseSettings("");
    interfaces.records = Holding({"192.0.2.1"});
    previousSource = SetInterfaceRecordSource(&interfaces);
    control.SetClock([this] { return now; });
    control.Hooks().debugMessage = [this](UStringRef<UTF8> line) { lines.push_back(S(line)); };
  }
  void TearDown() override { SetInterfaceRecordSource(previousSource); }

  void UseSettings(const std::string& text) {
    root.Write(kAgentConfig, text);
    OptionCache::The().MarkForReload();
    OptionsManager::The().RefreshRealtimeControls();
  }

  // Registered and a relay selected at now, the address list read: nothing is due.
  void Settle() {
    control.InitIPAddressList();
    control.Registered();
    control.NoteRelaySelectTime(now);
    bool relay = false, delay = false;
    control.NeedToRegister(FileLocation(), relay, delay);
    control.ClearForceRegister();
    control.ClearForceRelaySelect();
  }

  // A control manager of its own at kStart, settled as Settle() does, the relay selected
  // at `selected` (kStart when none is given).
  std::unique_ptr<ControlManager> Settled(Instant selected = kStart) {
    auto manager = std::make_unique<ControlManager>(caseEvent, caseKill);
    manager->SetClock([this] { return now; });
    now = kStart;
    manager->InitIPAddressList();
    manager->Registered();
    manager->NoteRelaySelectTime(selected);
    bool relay = false, delay = false;
    manager->NeedToRegister(FileLocation(), relay, delay);
    return manager;
  }

  bool Due(bool& relay, bool& delay) {
    relay = false;
    delay = false;
    return control.NeedToRegister(FileLocation(), relay, delay);
  }

  bool Has(const std::string& line) const {
    for (const std::string& l : lines)
      if (l == line)
        return true;
    return false;
  }

  TemporarySettingsRoot root;
  FixtureInterfaces interfaces;
  const InterfaceRecordSource* previousSource = nullptr;
  EventMaster stopEvent;
  std::atomic<bool> killFlag{false};
  ControlManager control{stopEvent, killFlag};
  EventMaster caseEvent;
  std::atomic<bool> caseKill{false};
  Instant now = kStart;
  std::vector<std::string> lines;
};

TEST_F(TriggersTest, NothingIsDueRightAfterARegistrationAndASelection) {
  Settle();
  now += TimeInterval::Minute() * 5;
  bool relay = true, delay = true;
  EXPECT_FALSE(Due(relay, delay));
  EXPECT_FALSE(relay);
  EXPECT_FALSE(delay);
  EXPECT_FALSE(control.GetForceRegister());
}

TEST_F(TriggersTest, AtStartRegistrationAndSelectionAreDue) {
  bool relay = false, delay = false;
  EXPECT_TRUE(Due(relay, delay));
  EXPECT_TRUE(relay);
  EXPECT_EQ(control.GetRegistrationReason(), Reason::ConfiguredIntervalReached);
  EXPECT_EQ(control.GetRelaySelectReason(), Reason::ConfiguredIntervalReached);
  EXPECT_FALSE(delay);  // a first call never counts an address change
}

TEST_F(TriggersTest, ClockSetBackMoreThanFiveMinutesForcesBoth) {
  struct Case {
    int minutesBack;
    bool forced;
    std::uint32_t draw;  // the relay-select timer's skew: none, or nearly its whole range
  } cases[] = {{10, true, 0},   {4, false, 0},   {6, true, 0},
               {10, true, ~0u}, {4, false, ~0u}, {6, true, ~0u}};
  for (const Case& c : cases) {
    retry_timer_internal::SetSources([&c] { return c.draw; }, nullptr);
    auto settled = Settled();
    ControlManager& manager = *settled;
    bool relay = false, delay = false;
    now -= TimeInterval::Minute() * c.minutesBack;
    EXPECT_EQ(manager.NeedToRegister(FileLocation(), relay, delay), c.forced) << c.minutesBack;
    EXPECT_EQ(manager.GetForceRegister(), c.forced) << c.minutesBack;
    EXPECT_EQ(relay, c.forced) << c.minutesBack;
    if (c.forced) {
      EXPECT_EQ(manager.GetRegistrationReason(), Reason::BackwardClockShift);
      EXPECT_EQ(manager.GetRelaySelectReason(), Reason::BackwardClockShift);
    }
  }
  retry_timer_internal::SetSources(nullptr, nullptr);
}

TEST_F(TriggersTest, TheFirstReasonStays) {
  control.ForceRegister(Reason::IPAddressChanged);
  control.ForceRegister(Reason::RegisterCommand);
  EXPECT_EQ(control.GetRegistrationReason(), Reason::IPAddressChanged);
  control.ForceRelaySelect(Reason::EpochChanged);
  control.ForceRelaySelect(Reason::RelaySelectCommand);
  EXPECT_EQ(control.GetRelaySelectReason(), Reason::EpochChanged);
  control.Registered();
  EXPECT_FALSE(control.GetForceRegister());
  EXPECT_TRUE(control.GetForceRelaySelect());  // only a selection or going unregistered ends it
  control.RunUnregistered(true);
  EXPECT_FALSE(control.GetForceRelaySelect());
  control.ForceRegister(Reason::RegisterCommand);
  EXPECT_EQ(control.GetRegistrationReason(), Reason::RegisterCommand);
}

TEST_F(TriggersTest, RegistrationIntervalComesFromTheSetting) {
  struct Case {
    std::string setting;
    int seconds;  // after the registration
    bool due;
  } cases[] = {
      {"", 21599, false},      {"", 21601, true},      {"600", 599, false},
      {"600", 601, true},      {"10", 599, false},     {"10", 601, true},  // clamped to 600
      {"90000", 82799, false}, {"90000", 82801, true},                     // clamped to 82800
  };
  for (const Case& c : cases) {
    UseSettings(c.setting.empty() ? "" : Setting("_ORVClient_Register_IntervalSeconds", c.setting));
    // A selection far in the future keeps the relay-selection timer quiet.
    auto settled = Settled(kStart + TimeInterval::Day() * 2);
    ControlManager& manager = *settled;
    bool relay = false, delay = false;
    // Each minute a pass, as the service loop does, so the clock never looks set back.
    for (int t = 60; t < c.seconds; t += 60) {
      now = kStart + TimeInterval::Second() * t;
      manager.NeedToRegister(FileLocation(), relay, delay);
    }
    now = kStart + TimeInterval::Second() * c.seconds;
    manager.NeedToRegister(FileLocation(), relay, delay);
    EXPECT_EQ(manager.GetForceRegister(), c.due) << c.setting << " " << c.seconds;
    if (c.due) {
      EXPECT_EQ(manager.GetRegistrationReason(), Reason::ConfiguredIntervalReached);
    }
  }
}

TEST_F(TriggersTest, AnUnregisteredAgentHasNoIntervalTrigger) {
  Settle();
  control.RunUnregistered(true);
  now += TimeInterval::Hour() * 7;
  bool relay = false, delay = false;
  control.NeedToRegister(FileLocation(), relay, delay);
  EXPECT_FALSE(control.GetForceRegister());
}

TEST_F(TriggersTest, ShortDelaySuppressesTheDecisionLongDelayDoesNot) {
  Settle();
  control.ForceRegister(Reason::UICommand);
  control.DelayReRegistration(TimeInterval::Second() * 200);
  bool relay = false, delay = false;
  now += TimeInterval::Second() * 199;
  EXPECT_FALSE(Due(relay, delay));
  now += TimeInterval::Second() * 2;
  EXPECT_TRUE(Due(relay, delay));

  control.DelayReRegistration(TimeInterval::Second() * 400);
  EXPECT_TRUE(Due(relay, delay));
  EXPECT_EQ(control.GetRegistrationReason(), Reason::UICommand);
}

TEST_F(TriggersTest, TheAddressListIsReadAtMostOnceAMinute) {
  control.IPChanged(now);
  const int reads = interfaces.reads;
  now += TimeInterval::Second() * 30;
  control.IPChanged(now);
  EXPECT_EQ(interfaces.reads, reads);
  now += TimeInterval::Second() * 31;
  control.IPChanged(now);
  EXPECT_EQ(interfaces.reads, reads + 1);

  // Set back: no read until the clock is a minute past the last check again.
  const Instant lastCheck = now;
  now -= TimeInterval::Hour();
  control.IPChanged(now);
  now = lastCheck + TimeInterval::Second() * 59;
  control.IPChanged(now);
  EXPECT_EQ(interfaces.reads, reads + 1);
  now = lastCheck + TimeInterval::Second() * 60;
  control.IPChanged(now);
  EXPECT_EQ(interfaces.reads, reads + 2);
}

TEST_F(TriggersTest, AnAddressChangeForcesBothOnceEach) {
  struct Case {
    std::string settings;
    bool forced;
    bool delay;
  } cases[] = {
      {"", true, true},
      {Setting("_ORVClient_RelaySelect_DelayOnIPChange", "0"), true, false},
      {Setting("_ORVClient_RelaySelect_DisableIPChangeTrigger", "1"), false, false},
  };
  for (const Case& c : cases) {
    UseSettings(c.settings);
    interfaces.records = Holding({"192.0.2.1"});
    auto settled = Settled();
    ControlManager& manager = *settled;
    bool relay = false, delay = false;

    interfaces.records = Holding({"192.0.2.7"});
    now += TimeInterval::Minute() * 2;
    relay = delay = false;
    EXPECT_EQ(manager.NeedToRegister(FileLocation(), relay, delay), c.forced) << c.settings;
    EXPECT_EQ(manager.GetForceRegister(), c.forced) << c.settings;
    EXPECT_EQ(manager.GetForceRelaySelect(), c.forced) << c.settings;
    EXPECT_EQ(delay, c.delay) << c.settings;
    if (c.forced) {
      EXPECT_EQ(manager.GetRegistrationReason(), Reason::IPAddressChanged);
      EXPECT_EQ(manager.GetRelaySelectReason(), Reason::IPAddressChanged);
    }

    // The same change is not counted again by either decision.
    manager.Registered();
    manager.RunUnregistered(true);
    manager.Registered();
    now += TimeInterval::Minute() * 2;
    relay = delay = false;
    EXPECT_FALSE(manager.NeedToRegister(FileLocation(), relay, delay)) << c.settings;
    EXPECT_FALSE(delay);
  }
}

TEST_F(TriggersTest, TheWakeOnLanAdapterStillPresentIsNoChange) {
  struct Case {
    std::string settings;
    bool unregistered;
    bool counted;
  } cases[] = {
      {"", false, false},
      {Setting("_ORVClient_RelaySelect_AlwaysOnIPListChange", "1"), false, true},
      {"", true, true},
  };
  for (const Case& c : cases) {
    UseSettings(c.settings);
    OptionsManager::The().SetListenPort(52311, U8("00-11-22-33-44-55_192.0.2.0/24_192.0.2.1_1"));
    EventMaster event;
    std::atomic<bool> kill{false};
    ControlManager manager(event, kill);
    manager.SetClock([this] { return now; });
    now = kStart;
    interfaces.records = Holding({"192.0.2.1"});
    const Instant first = manager.IPChanged(now);
    if (c.unregistered)
      manager.RunUnregistered(true);
    interfaces.records = Holding({"192.0.2.1", "192.0.2.9"});
    now += TimeInterval::Minute() * 2;
    const Instant second = manager.IPChanged(now);
    EXPECT_EQ(second != first, c.counted) << c.settings << c.unregistered;
  }
  OptionsManager::The().SetListenPort(52311, U8(""));
}

TEST_F(TriggersTest, AnUnreadableAdapterLeavesTheChangeStanding) {
  OptionsManager::The().SetListenPort(52311, U8("not an adapter"));
  interfaces.records = Holding({"192.0.2.1"});
  const Instant first = control.IPChanged(now);
  interfaces.records = Holding({"192.0.2.2"});
  now += TimeInterval::Minute() * 2;
  EXPECT_NE(control.IPChanged(now), first);
  EXPECT_TRUE(Has("IPList changed."));
  OptionsManager::The().SetListenPort(52311, U8(""));
}

TEST_F(TriggersTest, AFailedAttemptHoldsTheNextSelectionBack) {
  struct Case {
    bool attempted;
    bool heldBack;
  } cases[] = {{false, true}, {true, false}};
  for (const Case& c : cases) {
    EventMaster event;
    std::atomic<bool> kill{false};
    ControlManager manager(event, kill);
    manager.SetClock([this] { return now; });
    now = kStart;
    manager.RunUnregistered(c.attempted);
    EXPECT_TRUE(manager.IsUnregistered());
    EXPECT_EQ(manager.NextRelaySelectTry() > now, c.heldBack) << c.attempted;
    EXPECT_EQ(manager.GetLastTriedToRegisterTime() == now, c.heldBack);
  }
}

TEST_F(TriggersTest, RegisteredAllowsGatheringUnregisteredEndsTheRequests) {
  EXPECT_FALSE(control.AllowGather());
  control.ForceRegister(Reason::RegisterCommand);
  control.RunUnregistered(true);
  EXPECT_TRUE(control.IsUnregistered());
  EXPECT_FALSE(control.GetForceRegister());
  control.Registered();
  EXPECT_FALSE(control.IsUnregistered());
  EXPECT_TRUE(control.AllowGather());
  EXPECT_EQ(control.GetLastRegisteredTime(), now);
  control.ClearAllowGather();
  EXPECT_FALSE(control.AllowGather());
}

TEST_F(TriggersTest, TheRelaySelectionTimerFollowsItsSettings) {
  control.NoteRelaySelectTime(now);
  const Instant defaultNext = control.NextRelaySelectTry();
  EXPECT_GT(defaultNext, now + TimeInterval::Second() * (21600 * 15 / 16 - 1));
  EXPECT_LE(defaultNext, now + TimeInterval::Second() * 21600);
  UseSettings(Setting("_ORVClient_RelaySelect_IntervalSeconds", "600"));
  now += TimeInterval::Second() * 30;  // within the minute: not looked at
  EXPECT_EQ(control.NextRelaySelectTry(), defaultNext);
  now += TimeInterval::Second() * 31;
  EXPECT_LE(control.NextRelaySelectTry(), kStart + TimeInterval::Second() * 600);
}

TEST_F(TriggersTest, ConnectedAddressKeepsPlainIPv4) {
  struct Case {
    const char* text;
    IPAddressUnified address;
  } cases[] = {
      {"::ffff:10.1.2.3", IPAddressUnified(10, 1, 2, 3)},
      {"10.1.2.3", IPAddressUnified(10, 1, 2, 3)},
      {"2001:db8::1", IPAddressUnified(0x2001, 0xdb8, 0, 0, 0, 0, 0, 1)},
      {"not an address", IPAddressUnified()},
      {"", IPAddressUnified()},
  };
  for (const Case& c : cases) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(c.text);
    control.SetConnectedAddress(UStringRef<UTF8>(p, p + std::strlen(c.text)));
    EXPECT_TRUE(control.GetConnectedAddress() == c.address) << c.text;
    EXPECT_EQ(S(control.ConnectedAddress()), c.text);
  }
}

TEST(PowerSaveLevel, FlagsAndNetworkPickTheLevel) {
  struct Case {
    std::int32_t flags;
    bool connected;
    int level;
  } cases[] = {{0x81, true, 0},  {0x01, true, 0},  {0x80, true, 0},
               {0x02, true, 1},  {0x00, true, 2},  {0x04, true, 2},
               {0x81, false, 3}, {0x02, false, 4}, {0x08, false, 5}};
  for (const Case& c : cases)
    EXPECT_EQ(PowerSaveLevel(c.flags, c.connected), c.level) << c.flags << c.connected;
}

TEST_F(TriggersTest, PowerSaveTimeoutSkipsOnceAfterEachChange) {
  std::int32_t flags = 0x81;
  bool reports = true;
  control.Hooks().batteryFlags = [&](std::int32_t& out) {
    out = flags;
    return reports;
  };
  // 0x81 differs from the initial 0x01.
  EXPECT_EQ(control.EvaluatePowerSaveTimeout(true), 0u);
  EXPECT_TRUE(Has("EvaluatePowerSaveTimeout::Switch in power level detected skip sleep"));
  EXPECT_EQ(control.EvaluatePowerSaveTimeout(true), 10u * 60000);
  EXPECT_TRUE(Has("EvaluatePowerSaveTimeout::Level 0"));
  EXPECT_EQ(control.EvaluatePowerSaveTimeout(false), 720u * 60000);
  EXPECT_EQ(control.EvaluatePowerSaveTimeout(true), 0u);
  EXPECT_TRUE(Has("EvaluatePowerSaveTimeout::Network connect detected skip sleep"));
  flags = 0x02;
  EXPECT_EQ(control.EvaluatePowerSaveTimeout(true), 0u);
  EXPECT_EQ(control.EvaluatePowerSaveTimeout(true), 20u * 60000);
  EXPECT_EQ(control.EvaluatePowerSaveTimeout(false), 1440u * 60000);
  flags = 0x00;
  EXPECT_EQ(control.EvaluatePowerSaveTimeout(false), 0u);
  EXPECT_EQ(control.EvaluatePowerSaveTimeout(false), 2880u * 60000);
  // A query that reports nothing reads as no system battery.
  reports = false;
  EXPECT_EQ(control.EvaluatePowerSaveTimeout(false), 0u);
  EXPECT_EQ(control.EvaluatePowerSaveTimeout(false), 720u * 60000);
}

TEST_F(TriggersTest, PowerSaveTimeoutUsesTheSettings) {
  UseSettings(Setting("_ORVClient_Resource_PowerSaveTimeout0", "0") +
              Setting("_ORVClient_Resource_PowerSaveTimeout3", "4294967295"));
  control.Hooks().batteryFlags = [](std::int32_t& out) {
    out = 0x81;
    return true;
  };
  control.EvaluatePowerSaveTimeout(true);
  EXPECT_EQ(control.EvaluatePowerSaveTimeout(true), 0u);
  EXPECT_EQ(control.EvaluatePowerSaveTimeout(false), 4294967295ull * 60000);
}

}  // namespace

}  // namespace orv::control
