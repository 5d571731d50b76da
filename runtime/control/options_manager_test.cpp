#include "runtime/control/options_manager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "runtime/control/internal/communication_controls.h"
#include "net/http/socket_capabilities.h"
#include "testing/agent/options_test_support.h"

using namespace orv::http;
using namespace orv::base;
using namespace orv::settings;

namespace orv::control {

namespace {

using Speed = OptionsManager::EvaluationSpeed;

class OptionsManagerTest : public OptionsManagerFixture {};

// The slice of action work: (work time of the pace x action percent) / 100, at least 1.
TEST_F(OptionsManagerTest, ActionWorkFollowsThePaceAndNeverFallsToZero) {
  struct Case {
    const char* workIdle;  // null: no settings at all
    const char* actionPercent;
    uint32_t speed;
    uint32_t expected;
  } cases[] = {
      {nullptr, nullptr, 0, 2},                        // (10 x 20) / 100
      {nullptr, nullptr, 1, 10},                       // normal: 50 x 20
      {nullptr, nullptr, 2, 4},                        // UI: 20 x 20
      {nullptr, nullptr, 3, 4},                        // fast hash verify: 20 x 20
      {nullptr, nullptr, 4, 2},                        // no sleep has no work time of its own: idle
      {nullptr, nullptr, 9, 2},                        // a value of no pace: idle
      {"1", "1", 0, 1},                                // 1 x 1 / 100 is 0, which becomes 1
      {"500", "99", 0, 495},     {"9999", "0", 0, 5},  // the limits apply: 500 x 1 / 100
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.speed << " " << (c.workIdle ? c.workIdle : "-"));
    if (c.workIdle) {
      SetClientSetting("_ORVClient_Resource_WorkIdle", c.workIdle);
      SetClientSetting("_ORVClient_Resource_ActionPercent", c.actionPercent);
    }
    OptionsManager& options = OptionsManager::The();
    options.RefreshRealtimeControls();
    options.SetEvaluationSpeed(static_cast<Speed>(c.speed));
    EXPECT_EQ(options.GetActionWork(), c.expected);
  }
}

TEST_F(OptionsManagerTest, TheFirstUseStartsIdleWithTheRealtimeControlsRead) {
  OptionsManager& options = OptionsManager::The();
  EXPECT_EQ(&options, &OptionsManager::The());
  EXPECT_EQ(services.accelerateUpdates, 1);  // one refresh, by the first call only
  EXPECT_EQ(options.GetEvaluationSpeed(), Speed::Idle);
  EXPECT_EQ(options.GetWorkIdle(), 10u);
  EXPECT_EQ(options.GetSleepIdle(), 480u);
  EXPECT_EQ(options.GetSleepNormal(), 50u);
  EXPECT_EQ(options.GetSlowTrickleSleep(), 32u);
  EXPECT_EQ(options.GetInterruptSeconds(), 60u);
  EXPECT_EQ(options.GetEntitlement(), 0u);
  EXPECT_TRUE(options.GetUseCpuTime());
  EXPECT_FALSE(options.GetPowerSaveEnable());
  const uint32_t timeouts[6] = {options.GetPowerSaveTimeout0(), options.GetPowerSaveTimeout1(),
                                options.GetPowerSaveTimeout2(), options.GetPowerSaveTimeout3(),
                                options.GetPowerSaveTimeout4(), options.GetPowerSaveTimeout5()};
  const uint32_t defaults[6] = {10, 20, 60, 720, 1440, 2880};
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(timeouts[i], defaults[i]) << i;
  // The other groups wait for their first refresh.
  EXPECT_EQ(options.GetQCWorkTime(), 0u);
  EXPECT_EQ(options.GetKestrinPriority(), 0u);
}

void SetModificationTime(const std::string& path, int64_t seconds) {
  timeval times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimes(path.c_str(), times), 0);
}

// The power-save values are read by name from the settings as parsed afresh, so a settings
// file replaced under the agent is seen at the next realtime refresh.
TEST_F(OptionsManagerTest, RealtimeRefreshReparsesTheSettingsFiles) {
  OptionsManager& options = OptionsManager::The();
  const std::string client = "[Software\\Velkor\\RazovazevuDedoro\\Settings\\Client\\";
  root.Write(kAgentConfig, client + "_ORVClient_Resource_PowerSaveTimeout3]\nvalue = 99\n" +
                               client + "_ORVClient_Resource_PowerSaveEnable]\nvalue = 1\n" +
                               client + "_ORVClient_Resource_PowerSaveTimeout5]\nvalue = x\n");
  SetModificationTime(root.Path(kAgentConfig), 2000000000);
  options.RefreshRealtimeControls();
  EXPECT_EQ(options.GetPowerSaveTimeout3(), 99u);
  EXPECT_TRUE(options.GetPowerSaveEnable());
  EXPECT_FALSE(options.GetPowerSaveDeepSleepEnable());
  EXPECT_EQ(options.GetPowerSaveTimeout5(), 2880u);  // unreadable: the default
  EXPECT_EQ(services.accelerateUpdates, 2);
}

// The power-save values are read again after any change of the settings, however it came:
// written here, or by another process that kept the file's size and times.
TEST_F(OptionsManagerTest, RealtimeRefreshSeesEveryChangeOfThePowerSaveValues) {
  OptionsManager& options = OptionsManager::The();
  options.RefreshRealtimeControls();
  EXPECT_EQ(options.GetPowerSaveTimeout2(), 60u);
  SetClientSetting("_ORVClient_Resource_PowerSaveTimeout2", "77");
  options.RefreshRealtimeControls();
  EXPECT_EQ(options.GetPowerSaveTimeout2(), 77u);
  options.RefreshRealtimeControls();
  EXPECT_EQ(options.GetPowerSaveTimeout2(), 77u);

  const std::string path = root.Path(kAgentConfig);
  std::string text = root.Read(kAgentConfig);
  const std::size_t at = text.find("= 77");
  ASSERT_NE(at, std::string::npos) << text;
  text.replace(at, 4, "= 55");
  struct stat before;
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  const pid_t child = ::fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    const int fd = ::open(path.c_str(), O_WRONLY);
    const bool written =
        fd >= 0 && ::pwrite(fd, text.data(), text.size(), 0) == ssize_t(text.size());
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ::_exit(written && ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  options.RefreshRealtimeControls();
  EXPECT_EQ(options.GetPowerSaveTimeout2(), 55u);
}

// Each group reports a change on its first refresh (every value starts at zero), then only
// when one of its values changed.
TEST_F(OptionsManagerTest, EachGroupReportsOnlyRealChanges) {
  OptionsManager& options = OptionsManager::The();
  struct Case {
    const char* group;
    std::function<bool()> refresh;
    const char* setting;
    const char* value;
  } cases[] = {
      {"query", [&] { return options.RefreshQueryControls(); }, "_ORVClient_Query_WorkTime", "11"},
      {"file server", [&] { return options.RefreshHttpServerControls(); },
       "_ORVClient_HTTPServer_HostName", "Host"},
      {"file server", [&] { return options.RefreshHttpServerControls(); },
       "_ORVClient_HTTPServer_HostName", "host"},  // texts compare with case
      {"file server", [&] { return options.RefreshHttpServerControls(); },
       "_ORVClient_HTTPServer_UseKeepAlive", "0"},
      {"peer", [&] { return options.RefreshPeerControls(); }, "_ORVClient_Kestrin_MaxLogSize",
       "1000"},
      {"peer", [&] { return options.RefreshPeerControls(); }, "_ORVClient_Kestrin_DebugOutPath",
       "/tmp/peer.log"},
      {"communication", [&] { return options.RefreshCommunicationControls(false); },
       "_ORVClient_Comm_ProxyServer", "proxy.example"},
      {"communication", [&] { return options.RefreshCommunicationControls(false); },
       "_ORVClient_Comm_IPCommunicationsMode", "OnlyIpv4"},
      {"communication", [&] { return options.RefreshCommunicationControls(false); },
       "_ORVClient_Comm_ProxyAutoDetect", "1"},
  };
  EXPECT_TRUE(options.RefreshQueryControls());
  EXPECT_TRUE(options.RefreshHttpServerControls());
  EXPECT_TRUE(options.RefreshPeerControls());
  // Every communication value is empty, zero or false by default: nothing changed.
  EXPECT_FALSE(options.RefreshCommunicationControls(false));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.group) + " " + c.setting + " " + c.value);
    EXPECT_FALSE(c.refresh());
    SetClientSetting(c.setting, c.value);
    EXPECT_TRUE(c.refresh());
    EXPECT_FALSE(c.refresh());
  }
  EXPECT_EQ(options.GetQCWorkTime(), 11u);
  EXPECT_EQ(options.GetQCIdleTimeout(), 600u);
  EXPECT_EQ(options.GetKestrinMaxLogSize(), 1000u);
  EXPECT_EQ(options.GetKestrinPriority(), 100u);
  EXPECT_EQ(StringOf(options.GetKestrinDebugOutPath().PathRef()), "/tmp/peer.log");
  const auto& communication = options_manager_internal::Communication();
  EXPECT_EQ(StringOf(communication.proxyServer), "proxy.example");
  EXPECT_EQ(communication.ipFamilyPreferred, ResolveHostAddressesOrderingMode::OnlyIpv4);
  EXPECT_TRUE(communication.useAutoProxyDetect);
}

// The file server is on only while the peer cache is enabled and not passive, so switching
// the peer cache to passive is a change of the file-server group.
TEST_F(OptionsManagerTest, APassivePeerCacheTurnsTheFileServerOff) {
  OptionsManager& options = OptionsManager::The();
  SetClientSetting("_ORVClient_Kestrin_Enabled", "1");
  options.RefreshHttpServerControls();
  EXPECT_FALSE(options.RefreshHttpServerControls());
  SetClientSetting("_ORVClient_Kestrin_IsPassive", "1");
  EXPECT_TRUE(options.RefreshHttpServerControls());
  EXPECT_TRUE(options.RefreshPeerControls());
  EXPECT_TRUE(options.GetKestrinIsPassive());
}

TEST_F(OptionsManagerTest, AddressFamilyModesComeFromTheirTextsInAnyCase) {
  struct Case {
    const char* text;
    ResolveHostAddressesOrderingMode mode;
  } cases[] = {
      {"Ipv6ThenIpv4", ResolveHostAddressesOrderingMode::Ipv6ThenIpv4},
      {"OnlyIpv4", ResolveHostAddressesOrderingMode::OnlyIpv4},
      {"onlyipv4", ResolveHostAddressesOrderingMode::OnlyIpv4},
      {"OnlyIpv6", ResolveHostAddressesOrderingMode::Ipv4ThenIpv6},
      {"", ResolveHostAddressesOrderingMode::Ipv4ThenIpv6},
      {"Ipv4ThenIpv6", ResolveHostAddressesOrderingMode::Ipv4ThenIpv6},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SocketHelpers::GetEnumResolveHostAddressesOrderingModeFromOptionString(
                  TextRef<UTF8>(c.text)),
              c.mode)
        << c.text;
}

// A stored listen port is taken while the cached port is still the default; 65535 is a
// port, 70000 is not. Once another port is cached, the store is no longer read.
TEST_F(OptionsManagerTest, ListenPortTakesEveryStoredPortNumber) {
  OptionsManager& options = OptionsManager::The();
  SubsectionStore& store = settings::UnixPlatform::ORVGlobalOptionStore();
  struct Case {
    uint32_t stored;
    uint16_t expected;
  } cases[] = {{70000, 6603}, {65536, 6603}, {65535, 65535}, {8000, 8000}, {6603, 6603}};
  for (const Case& c : cases) {
    ResetOptionsManagerState();
    ASSERT_TRUE(store.SetUInt32(U8("ListenPort"), c.stored));
    EXPECT_EQ(options.ListenPort(), c.expected) << c.stored;
  }

  ResetOptionsManagerState();
  ASSERT_TRUE(store.SetUInt32(U8("ListenPort"), 70000));
  EXPECT_EQ(options.ListenPort(), 6603);
  ASSERT_TRUE(store.SetUInt32(U8("ListenPort"), 7000));
  EXPECT_EQ(options.ListenPort(), 7000);  // still read while the default was cached
  ASSERT_TRUE(store.SetUInt32(U8("ListenPort"), 7001));
  EXPECT_EQ(options.ListenPort(), 7000);
}

TEST_F(OptionsManagerTest, SetListenPortCachesAndStoresThePort) {
  OptionsManager& options = OptionsManager::The();
  options.SetListenPort(8000, U8("00:11:22:33:44:55;10.0.0.0/8"));
  EXPECT_EQ(StoredGlobalOption("ListenPort"), "8000");
  ASSERT_TRUE(settings::UnixPlatform::ORVGlobalOptionStore().SetUInt32(U8("ListenPort"), 9000));
  EXPECT_EQ(options.ListenPort(), 8000);
  EXPECT_EQ(StringOf(options.GetWOLNetInfo()), "00:11:22:33:44:55;10.0.0.0/8");
  EXPECT_TRUE(options.ListenEnable());
}

// A lasting fault is logged once; it is logged again only after a successful refresh.
TEST_F(OptionsManagerTest, AFailingProxyPasswordReadIsLoggedOncePerFault) {
  OptionsManager& options = OptionsManager::The();
  ASSERT_TRUE(SetOptionValueString(StringOptionId::ORVClient_Comm_ProxyPass, U8("secret")));
  SetClientSetting("_ORVClient_Comm_ProxyServer", "proxy.example");
  OptionCache::The().MarkForReload();
  protection.failing = true;
  EXPECT_TRUE(options.RefreshCommunicationControls(false));  // the server still changed
  EXPECT_FALSE(options.RefreshCommunicationControls(false));
  EXPECT_FALSE(options.RefreshCommunicationControls(false));
  const std::string line = "Error reading proxy password setting: SwitchableProtection::OpenFailed";
  EXPECT_EQ(services.clientLines, std::vector<std::string>{line});
  EXPECT_EQ(StringOf(options_manager_internal::Communication().proxyServer), "proxy.example");

  protection.failing = false;
  EXPECT_TRUE(options.RefreshCommunicationControls(false));
  EXPECT_EQ(StringOf(options_manager_internal::Communication().proxyPass), "secret");
  EXPECT_EQ(services.clientLines.size(), 1u);

  OptionCache::The().MarkForReload();
  protection.failing = true;
  options.RefreshCommunicationControls(false);
  options.RefreshCommunicationControls(false);
  EXPECT_EQ(services.clientLines, (std::vector<std::string>{line, line}));
  // What was read before the fault stays.
  EXPECT_EQ(StringOf(options_manager_internal::Communication().proxyPass), "secret");
}

TEST_F(OptionsManagerTest, AFailingSecretRefreshIsLoggedOncePerFault) {
  OptionsManager& options = OptionsManager::The();
  ASSERT_TRUE(SetOptionValueString(StringOptionId::ORVClient_SecureRegistration, U8("token")));
  OptionCache::The().MarkForReload();
  protection.failing = true;
  options.RefreshObfuscatedKeys();
  options.RefreshObfuscatedKeys();
  const std::string line = "Refresh of password settings failed: SwitchableProtection::OpenFailed";
  EXPECT_EQ(services.clientLines, std::vector<std::string>{line});
  protection.failing = false;
  options.RefreshObfuscatedKeys();
  OptionCache::The().MarkForReload();
  protection.failing = true;
  options.RefreshObfuscatedKeys();
  EXPECT_EQ(services.clientLines, (std::vector<std::string>{line, line}));
}

// The storage root comes from the global options once; a later change waits for a restart.
TEST_F(OptionsManagerTest, StorageLocationsAreFixedAtTheirFirstUse) {
  OptionsManager& options = OptionsManager::The();
  EXPECT_EQ(StringOf(options.StorageLocation().PathRef()), root.Path("var/opt/ORVClient"));
  ResetOptionsManagerState();
  SubsectionStore& store = settings::UnixPlatform::ORVGlobalOptionStore();
  ASSERT_TRUE(store.SetString(U8("StoragePath"), U8("/srv/agent")));
  EXPECT_EQ(StringOf(options.StorageLocation().PathRef()), "/srv/agent");
  ASSERT_TRUE(store.SetString(U8("StoragePath"), U8("/srv/other")));
  EXPECT_EQ(StringOf(options.StorageLocation().PathRef()), "/srv/agent");
  EXPECT_EQ(StringOf(options.KeyStorageLocation().PathRef()), "/srv/agent/KeyStorage");
}

}  // namespace

}  // namespace orv::control
