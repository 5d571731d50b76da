#include "exchange/relay/registration_manager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/control/control_manager.h"
#include "exchange/relay/registration_headers.h"
#include "testing/agent/options_test_support.h"
#include "testing/relay/relay_selection_support.h"

using namespace orv::control;
using namespace orv::base;
using namespace orv::settings;

namespace orv::relay {

namespace {

constexpr int64_t kSecond = 1000000;
// 2026-12-27 10:00:00 GMT.
constexpr Instant kLocalNow(1798365600LL * kSecond);

class RegistrationManagerTest : public OptionsManagerFixture {
 protected:
  void SetUp() override {
    OptionsManagerFixture::SetUp();
    ResetRegistrationManagerState();
    SetRegistrationServices(&fake);
    ControlManager::The().ClearForceRegister();
    ControlManager::The().Registered();
  }
  void TearDown() override {
    ResetRegistrationManagerState();
    SetRegistrationServices(nullptr);
    ControlManager::The().ClearForceRegister();
    ControlManager::The().Registered();
    OptionsManagerFixture::TearDown();
  }
  static int64_t StoredShiftSeconds() {
    return OptionsManager::The().GetLastKnownClockShift().Microseconds() / kSecond;
  }

  FakeRegistrationServices fake;
};

TEST_F(RegistrationManagerTest,
       BeforeRegistrationTheDateIsLocalTimeLessTheSavedShiftOnTheMonotonicClock) {
  OptionsManager::The().SetLastKnownClockShift(TimeInterval::Second() * 90);
  RegistrationManager::The();
  EXPECT_EQ(RegistrationManager::GetApparentServerDate(), kLocalNow - TimeInterval::Second() * 90);

  // The local clock jumps a day; the monotonic clock moves 2.5 seconds.
  fake.now = kLocalNow + TimeInterval::Day();
  fake.monotonicMs += 2500;
  EXPECT_EQ(RegistrationManager::GetApparentServerDate(),
            kLocalNow - TimeInterval::Second() * 90 + TimeInterval::Millisecond() * 2500);
}

TEST_F(RegistrationManagerTest, AServerDateBecomesTheBaseAndItsShiftIsSaved) {
  RegistrationManager& manager = RegistrationManager::The();
  Instant expected = RegistrationManager::GetApparentServerDate();
  // RFC 7231's example date, 32 years before the fake local time.
  manager.CorrectTime(U8("Sun, 06 Nov 1994 08:49:37 GMT"), false, expected);
  const Instant server(784111777LL * kSecond);
  EXPECT_EQ(RegistrationManager::GetApparentServerDate(), server);
  EXPECT_EQ(StoredShiftSeconds(), (kLocalNow - server).Microseconds() / kSecond);
  fake.monotonicMs += 1500;
  EXPECT_EQ(RegistrationManager::GetApparentServerDate(),
            server + TimeInterval::Millisecond() * 1500);
  ASSERT_EQ(fake.clientLines.size(), 1u);
  EXPECT_EQ(fake.clientLines[0].rfind("Server time is less than expected.  Reducing apparent "
                                      "server time by ",
                                      0),
            0u);

  // The other two forms of the same moment give the same base.
  for (const char* form : {"Sunday, 06-Nov-94 08:49:37 GMT", "Sun Nov  6 08:49:37 1994"}) {
    manager.CorrectTime(TextRef<UTF8>(form), false, server);
    EXPECT_EQ(RegistrationManager::GetApparentServerDate(), server) << form;
  }
}

TEST_F(RegistrationManagerTest, DriftOfMoreThanAMinuteIsLogged) {
  const Instant server = kLocalNow;
  struct Case {
    int64_t expectedMinusServer;  // microseconds
    const char* line;             // null: nothing logged
  } cases[] = {
      {60 * kSecond, nullptr},
      {-60 * kSecond, nullptr},
      {0, nullptr},
      {60 * kSecond + 1, "Server time is less than expected.  Reducing apparent server time by "},
      {-60 * kSecond - 1,
       "Server time is greater than expected.  Increasing apparent server time by "},
  };
  RegistrationManager& manager = RegistrationManager::The();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expectedMinusServer);
    fake.clientLines.clear();
    manager.CorrectTime(server, false, server + TimeInterval(c.expectedMinusServer));
    if (!c.line) {
      EXPECT_TRUE(fake.clientLines.empty());
      continue;
    }
    ASSERT_EQ(fake.clientLines.size(), 1u);
    const std::string& line = fake.clientLines[0];
    EXPECT_EQ(line.rfind(c.line, 0), 0u) << line;
    // The interval named is the size of the drift, never negative.
    std::string interval = line.substr(std::string(c.line).size());
    EXPECT_FALSE(interval.empty());
    EXPECT_NE(interval[0], '-') << line;
  }
  EXPECT_TRUE(fake.clockSets.empty());
}

TEST_F(RegistrationManagerTest, AMalformedOrEarlyDateLeavesTheClockStateAsItWas) {
  RegistrationManager& manager = RegistrationManager::The();
  const Instant server(784111777LL * kSecond);
  manager.CorrectTime(server, false, server);
  int64_t shift = StoredShiftSeconds();
  fake.now = kLocalNow + TimeInterval::Hour();

  EXPECT_THROW(manager.CorrectTime(U8("Sun, 06 Nov 1994 08:49"), false, server), BadHttpDate);
  EXPECT_THROW(manager.CorrectTime(U8("yesterday"), true, server), BadHttpDate);
  // Not after 1970-01-01: never the base of the apparent date.
  manager.CorrectTime(U8("Thu, 01 Jan 1970 00:00:00 GMT"), true, server);
  manager.CorrectTime(Instant(-5 * kSecond), true, server);
  // No date at all.
  manager.CorrectTime(U8(""), true, server);

  EXPECT_EQ(RegistrationManager::GetApparentServerDate(), server);
  EXPECT_EQ(StoredShiftSeconds(), shift);
  EXPECT_TRUE(fake.clockSets.empty());
}

TEST_F(RegistrationManagerTest, ShiftsAreSavedInWholeSecondsTowardZero) {
  struct Case {
    int64_t localMinusServer;
    int64_t stored;
  } cases[] = {{-1500000, -1}, {1500000, 1}, {-999999, 0}, {-2000000, -2}, {0, 0}};
  for (const auto& c : cases) {
    RegistrationManager::SaveLastKnownClockShift(kLocalNow - TimeInterval(c.localMinusServer));
    EXPECT_EQ(StoredShiftSeconds(), c.stored) << c.localMinusServer;
  }
}

TEST_F(RegistrationManagerTest, SyncToServerTimeSetsTheClockThroughTheSeamFromThenOn) {
  RegistrationManager& manager = RegistrationManager::The();
  EXPECT_TRUE(manager.SyncToServerTime());
  EXPECT_TRUE(manager.GetSyncToServerTime());
  EXPECT_TRUE(ControlManager::The().GetForceRegister());
  EXPECT_EQ(ControlManager::The().GetRegistrationReason(),
            RegisterOrRelaySelectReason::SynchronizeToServerTime);

  const Instant server(784111777LL * kSecond);
  manager.CorrectTime(U8("Sun, 06 Nov 1994 08:49:37 GMT"), manager.GetSyncToServerTime(),
                      kLocalNow);
  EXPECT_EQ(fake.clockSets, std::vector<Instant>{server});
  EXPECT_EQ(fake.clientLines, std::vector<std::string>{"Set time from registration server time"});
  EXPECT_TRUE(fake.debugLines.empty());

  fake.setClockWorks = false;
  manager.CorrectTime(server + TimeInterval::Second(), manager.GetSyncToServerTime(), kLocalNow);
  EXPECT_EQ(fake.clockSets.size(), 2u);
  EXPECT_EQ(fake.debugLines, std::vector<std::string>{"Failed to set time"});
  EXPECT_TRUE(manager.GetSyncToServerTime());
}

TEST_F(RegistrationManagerTest, ExpiryAgainstTheApparentDate) {
  RegistrationManager& manager = RegistrationManager::The();
  manager.CorrectTime(U8("Sun, 06 Nov 1994 08:49:37 GMT"), false, kLocalNow);
  EXPECT_TRUE(manager.IsExpired(U8("Sun, 06 Nov 1994 08:49:37 +0000"), true));  // at: expired
  EXPECT_TRUE(manager.IsExpired(U8("Sun, 06 Nov 1994 08:49:36 +0000"), true));
  EXPECT_FALSE(manager.IsExpired(U8("Sun, 06 Nov 1994 08:49:38 +0000"), true));
  EXPECT_TRUE(manager.IsExpired(U8("06 Nov 1994 09:49:37 +0100"), true));
  EXPECT_TRUE(manager.IsExpired(U8("not a date"), true));
  EXPECT_TRUE(manager.IsExpired(U8(""), false));

  // Without a zone in the text the flag picks the zone: here local time is one hour east.
  const char* saved = std::getenv("TZ");
  std::string savedZone = saved ? saved : "";
  setenv("TZ", "UTC-1", 1);
  RefreshTimeZoneInfo();
  EXPECT_TRUE(manager.IsExpired(U8("06 Nov 1994 09:49:37"), false));
  EXPECT_FALSE(manager.IsExpired(U8("06 Nov 1994 09:49:38"), false));
  EXPECT_FALSE(manager.IsExpired(U8("06 Nov 1994 08:49:38"), true));
  EXPECT_TRUE(manager.IsExpired(U8("06 Nov 1994 08:49:37"), true));
  if (saved)
    setenv("TZ", savedZone.c_str(), 1);
  else
    unsetenv("TZ");
  RefreshTimeZoneInfo();
}

// Capability tests over the stored versions (server, relay).
TEST_F(RegistrationManagerTest, CapabilityThresholds) {
  using Test = bool (RegistrationManager::*)() const;
  struct Case {
    const char* name;
    Test test;
    const char* server;
    const char* relay;
    bool expected;
  } cases[] = {
      {"activations at", &RegistrationManager::IsActivationsCompatible, "6.0.0.165", "", true},
      {"activations below", &RegistrationManager::IsActivationsCompatible, "6.0.0.164", "", false},
      {"encryption", &RegistrationManager::IsEncryptionCompatible, "7.1.1.0", "7.1.1.0", true},
      {"encryption old relay", &RegistrationManager::IsEncryptionCompatible, "9.0", "7.1.0.9",
       false},
      {"upload at", &RegistrationManager::IsUploadCompatible, "4.1.3.3", "", false},
      {"upload above", &RegistrationManager::IsUploadCompatible, "4.1.3.4", "", true},
      {"app logging", &RegistrationManager::IsappLoggingCompatible, "6.0.0.148", "", true},
      {"app logging below", &RegistrationManager::IsappLoggingCompatible, "6.0.0.147", "", false},
      {"broken urls", &RegistrationManager::ServerNeedsBrokenUrls, "5.9.99.99", "", true},
      {"broken urls at", &RegistrationManager::ServerNeedsBrokenUrls, "6.0.0.0", "", false},
      {"broken urls none", &RegistrationManager::ServerNeedsBrokenUrls, "", "", true},
      {"broken urls invalid", &RegistrationManager::ServerNeedsBrokenUrls, "x.y", "", true},
      {"register me 60 at", &RegistrationManager::ServerUsesRegisterMe60, "6.0.0.346", "", false},
      {"register me 60", &RegistrationManager::ServerUsesRegisterMe60, "6.0.0.347", "", true},
      {"dynamic downloads", &RegistrationManager::IsDynamicDownloadsCompatible, "7.2", "7.2.0.0",
       true},
      {"dynamic downloads relay", &RegistrationManager::IsDynamicDownloadsCompatible, "7.2",
       "7.1.9.9", false},
      {"archive 64", &RegistrationManager::IsArchive64Compatible, "7.5.0.486", "", true},
      {"archive 64 below", &RegistrationManager::IsArchive64Compatible, "7.5.0.485", "", false},
      {"authentication", &RegistrationManager::IsAuthenticationCompatible, "8.5.595.0", "8.5.595.0",
       true},
      {"authentication relay", &RegistrationManager::IsAuthenticationCompatible, "10.0",
       "8.5.594.9", false},
      {"signed report", &RegistrationManager::IsSignedReportCompatible, "8.5.595.0", "", true},
      {"mailbox", &RegistrationManager::IsMailboxCompatible, "8.5.862.0", "8.5.862.0", true},
      {"mailbox server", &RegistrationManager::IsMailboxCompatible, "8.5.861.0", "9.0", false},
      {"sha next", &RegistrationManager::IsShaNextCompatible, "9.1.316.0", "", true},
      {"sha next below", &RegistrationManager::IsShaNextCompatible, "9.1.315.99", "", false},
      // A two-part server version equals the threshold over its two parts.
      {"fast eval two parts", &RegistrationManager::IsFastEvalCompatible, "9.3", "9.3.0.0", true},
      {"fast eval relay", &RegistrationManager::IsFastEvalCompatible, "9.3", "9.2.9.9", false},
      {"no versions", &RegistrationManager::IsSignedReportCompatible, "", "", false},
  };
  RegistrationManager& manager = RegistrationManager::The();
  for (const auto& c : cases) {
    OptionsManager::The().SetRegistrationServerVersionString(TextRef<UTF8>(c.server));
    OptionsManager::The().SetLastRelayVersionString(TextRef<UTF8>(c.relay));
    EXPECT_EQ((manager.*c.test)(), c.expected) << c.name;
  }
}

TEST_F(RegistrationManagerTest, SettingsAndStateThatOverrideTheVersions) {
  RegistrationManager& manager = RegistrationManager::The();
  OptionsManager::The().SetRegistrationServerVersionString(U8("1.0"));
  EXPECT_FALSE(manager.IsappLoggingCompatible());
  ControlManager::The().RunUnregistered(true);
  EXPECT_TRUE(manager.IsappLoggingCompatible());
  ControlManager::The().Registered();

  OptionsManager::The().SetRegistrationServerVersionString(U8("10.0.14.63"));
  EXPECT_TRUE(manager.ServerUsesRegisterMe60());
  SetClientSetting("_ORVClient_RegistrationManager_RegisterWith51Relays", "1");
  OptionCache::The().MarkForReload();
  EXPECT_FALSE(manager.ServerUsesRegisterMe60());
}

}  // namespace

}  // namespace orv::relay
