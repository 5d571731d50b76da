#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "runtime/control/diagnostic_log.h"
#include "runtime/control/internal/relay_state.h"
#include "runtime/control/options_manager.h"
#include "testing/agent/options_test_support.h"

using namespace orv::http;
using namespace orv::base;
using namespace orv::files;
using namespace orv::settings;

namespace orv::control {

namespace {

class ProxyTest : public OptionsManagerFixture {
 protected:
  void SetUp() override {
    OptionsManagerFixture::SetUp();
    options_manager_internal::ResetProxyState();
    options_manager_internal::ResetRelayState();
    emsg_internal::ResetState();
  }
  void TearDown() override {
    emsg_internal::ResetState();
    options_manager_internal::ResetRelayState();
    options_manager_internal::ResetProxyState();
    OptionsManagerFixture::TearDown();
  }

  // A new process: nothing of the proxy state is left but what the files hold.
  static void Restart() {
    options_manager_internal::ResetProxyState();
    ResetOptionsManagerState();
    ResetRegistrySimulator();
    OptionCache::The().MarkForReload();
  }

  static SubsectionStore& Global() { return settings::UnixPlatform::ORVGlobalOptionStore(); }
};

// The proxy in use lives in the global options: loaded at start, replaced by a lock, and
// found again after a restart. A stored port above 65535 is no port.
TEST_F(ProxyTest, TheProxyInUseSurvivesARestart) {
  OptionsManager& om = OptionsManager::The();
  ASSERT_TRUE(Global().SetString(U8("AutoProxyServer"), U8("proxy1.example")));
  ASSERT_TRUE(Global().SetUInt32(U8("AutoProxyPort"), 8080));
  Restart();
  EXPECT_EQ(StringOf(om.GetProxyServer()), "");  // nothing before the load
  om.LoadAutoProxyServerAndPort();
  EXPECT_EQ(StringOf(om.GetProxyServer()), "proxy1.example");
  EXPECT_EQ(om.GetProxyPort(), 8080);
  EXPECT_FALSE(om.GetProxyConfigChanged());  // loading is no change

  om.LockProxyConfiguration(U8("proxy2.example"), 3128);
  EXPECT_EQ(StoredGlobalOption("AutoProxyServer"), "proxy2.example");
  EXPECT_EQ(StoredGlobalOption("AutoProxyPort"), "3128");
  Restart();
  om.LoadAutoProxyServerAndPort();
  EXPECT_EQ(StringOf(om.GetProxyServer()), "proxy2.example");
  EXPECT_EQ(om.GetProxyPort(), 3128);

  ASSERT_TRUE(Global().SetUInt32(U8("AutoProxyPort"), 70000));
  om.LoadAutoProxyServerAndPort();
  EXPECT_EQ(om.GetProxyPort(), 0);
}

// A server equal to the one in use, in any letter case, changes nothing, not even the port;
// any other server (the empty one: no proxy) replaces it and raises the flag once.
TEST_F(ProxyTest, LockingReportsOnlyANewServer) {
  OptionsManager& om = OptionsManager::The();
  struct Step {
    const char* server;
    uint16_t port;
    bool changed;
    const char* inUse;
    uint16_t portInUse;
  } steps[] = {
      {"Proxy.Example", 8080, true, "Proxy.Example", 8080},
      {"proxy.example", 9090, false, "Proxy.Example", 8080},
      {"PROXY.EXAMPLE", 8080, false, "Proxy.Example", 8080},
      {"other.example", 8080, true, "other.example", 8080},
      {"", 0, true, "", 0},
      {"", 8080, false, "", 0},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(std::string(s.server) + ":" + std::to_string(s.port));
    om.LockProxyConfiguration(TextRef(std::string(s.server)), s.port);
    EXPECT_EQ(om.GetProxyConfigChanged(), s.changed);
    EXPECT_FALSE(om.GetProxyConfigChanged());  // the flag is consumed by the first read
    EXPECT_EQ(StringOf(om.GetProxyServer()), s.inUse);
    EXPECT_EQ(om.GetProxyPort(), s.portInUse);
    EXPECT_EQ(StoredGlobalOption("AutoProxyServer"), s.inUse);
    EXPECT_EQ(StoredGlobalOption("AutoProxyPort"), std::to_string(s.portInUse));
  }
}

// The manual proxy and the credentials follow the settings at each communication refresh;
// the proxy in use is another one and stays as locked.
TEST_F(ProxyTest, ManualProxyAndCredentialsComeFromTheSettings) {
  OptionsManager& om = OptionsManager::The();
  SetClientSetting("_ORVClient_Comm_ProxyServer", "manual.example");
  SetClientSetting("_ORVClient_Comm_ProxyPort", "3128");
  SetClientSetting("_ORVClient_Comm_ProxyUser", "agent");
  ASSERT_TRUE(SetOptionValueString(StringOptionId::ORVClient_Comm_ProxyPass, U8("pa55")));
  SetClientSetting("_ORVClient_Comm_IPCommunicationsMode", "Ipv6ThenIpv4");
  om.LockProxyConfiguration(U8("inuse.example"), 8080);
  EXPECT_TRUE(om.RefreshCommunicationControls(false));
  EXPECT_EQ(StringOf(om.GetManualProxyServer()), "manual.example");
  EXPECT_EQ(om.GetManualProxyPort(), 3128);
  EXPECT_EQ(StringOf(om.GetProxyUser()), "agent");
  EXPECT_EQ(StringOf(om.GetProxyPass()), "pa55");
  EXPECT_EQ(StringOf(om.GetProxyDomain()), "");
  EXPECT_FALSE(om.GetEncryptedProxyCredInUse());
  EXPECT_EQ(om.GetIPFamilyPreferred(), ResolveHostAddressesOrderingMode::Ipv6ThenIpv4);
  EXPECT_EQ(StringOf(om.GetProxyServer()), "inuse.example");
  EXPECT_EQ(om.GetProxyPort(), 8080);
  bool found = true;
  EXPECT_FALSE(om.LoadGlobalProxyAuthSettings(found, true));
  EXPECT_FALSE(found);

  SetClientSetting("_ORVClient_Comm_ProxyPort", "99999");  // beyond a port: the limit
  SetClientSetting("_ORVClient_Comm_IPCommunicationsMode", "OnlyIpv4");
  EXPECT_TRUE(om.RefreshCommunicationControls(false));
  EXPECT_EQ(om.GetManualProxyPort(), 65535);
  EXPECT_EQ(om.GetIPFamilyPreferred(), ResolveHostAddressesOrderingMode::OnlyIpv4);
  EXPECT_EQ(StringOf(om.GetProxyServer()), "inuse.example");
}

// The proxy password reaches the transfer settings only: no log line and no settings file
// holds it in the clear, whatever the agent does with the proxy and the relays.
TEST_F(ProxyTest, TheProxyPasswordIsNeverShown) {
  OptionsManager& om = OptionsManager::The();
  const std::string secret = "Zq7-proxy-secret";
  std::string log = storage.File("emsg.log");
  SetClientSetting("_ORVClient_EMsg_Detail", "10000");
  SetClientSetting("_ORVClient_EMsg_File", log);
  EMsg::SetLogDetail();
  SetClientSetting("_ORVClient_Comm_ProxyServer", "manual.example");
  SetClientSetting("_ORVClient_Comm_ProxyUser", "agent");
  ASSERT_TRUE(SetOptionValueString(StringOptionId::ORVClient_Comm_ProxyPass, TextRef(secret)));
  om.RefreshCommunicationControls(true);
  om.RefreshObfuscatedKeys();
  om.LoadAutoProxyServerAndPort();
  om.LockProxyConfiguration(om.GetManualProxyServer(), om.GetManualProxyPort());
  om.SetActionSiteInfo(URL(U8("http://server:52311/actionsite")));
  om.SetConfiguration(false, U8("relay1:52311"));
  URL url;
  om.GetRegistrationUrl(url);
  om.SetRelayControlServer(U8("relay1:52311"));
  ASSERT_EQ(StringOf(om.GetProxyPass()), secret);

  ASSERT_NE(ReadFile(log), "");  // the log was written
  EXPECT_EQ(ReadFile(log).find(secret), std::string::npos);
  for (const std::string& line : services.clientLines)
    EXPECT_EQ(line.find(secret), std::string::npos) << line;
  for (const std::string& line : services.debugLines)
    EXPECT_EQ(line.find(secret), std::string::npos) << line;
  EXPECT_EQ(root.Read(kAgentConfig).find(secret), std::string::npos);
}

TEST_F(ProxyTest, ProcessWideFlags) {
  OptionsManager& om = OptionsManager::The();
  EXPECT_FALSE(om.GetAuthenticationRequired());
  EXPECT_FALSE(om.GetRequireTLS12());
  EXPECT_FALSE(om.GetTranscodeRestartNeeded());
  EXPECT_FALSE(om.ArchiveAllowUTF8());
  EXPECT_EQ(om.GetSavedProcessStackLimit(), 0u);
  om.SetAuthenticationRequired(true);
  om.SetRequireTLS12(true);
  om.SetTranscodeRestartNeeded(true);
  om.SetArchiveAllowUTF8(true);
  om.SetSavedProcessStackLimit(8388608);
  EXPECT_TRUE(om.GetAuthenticationRequired());
  EXPECT_TRUE(om.GetRequireTLS12());
  EXPECT_TRUE(om.GetTranscodeRestartNeeded());
  EXPECT_TRUE(om.ArchiveAllowUTF8());
  EXPECT_EQ(om.GetSavedProcessStackLimit(), 8388608u);
  Restart();  // none is kept
  EXPECT_FALSE(om.GetAuthenticationRequired());
  EXPECT_FALSE(om.GetRequireTLS12());
  EXPECT_EQ(om.GetSavedProcessStackLimit(), 0u);
}

TEST_F(ProxyTest, GettersWithRulesOfTheirOwn) {
  OptionsManager& om = OptionsManager::The();
  struct Case {
    std::vector<std::pair<const char*, const char*>> settings;
    std::function<std::string()> get;
    std::string expected;
  } cases[] = {
      {{}, [&] { return std::to_string(om.GetRestartTimeoutMinutes()); }, "60"},
      {{{"_ORVClient_ActionManager_ForceShutdownAbandonMinutes", "0"}},
       [&] { return std::to_string(om.GetRestartTimeoutMinutes()); },
       "4294967295"},
      {{{"_ORVClient_ActionManager_ForceShutdownAbandonMinutes", "7"}},
       [&] { return std::to_string(om.GetRestartTimeoutMinutes()); },
       "7"},
      {{}, [&] { return std::to_string(om.GetMaxRegisterAttemptDelaySeconds()); }, "120"},
      {{{"_ORVClient_Register_AttemptMaxDelaySeconds", "10"},
        {"_ORVClient_Register_AttemptMinDelaySeconds", "60"}},
       [&] { return std::to_string(om.GetMaxRegisterAttemptDelaySeconds()); },
       "60"},
      {{{"_ORVClient_Register_AttemptMaxDelaySeconds", "90"},
        {"_ORVClient_Register_AttemptMinDelaySeconds", "60"}},
       [&] { return std::to_string(om.GetMaxRegisterAttemptDelaySeconds()); },
       "90"},
      {{}, [&] { return std::to_string(uint32_t(om.GetReportEncryption())); }, "1"},
      {{{"_ORVClient_Report_Encryption", "REQUIRED"}},
       [&] { return std::to_string(uint32_t(om.GetReportEncryption())); },
       "0"},
      {{{"_ORVClient_Report_Encryption", "Optional"}},
       [&] { return std::to_string(uint32_t(om.GetReportEncryption())); },
       "1"},
      {{{"_ORVClient_Report_Encryption", "none"}},
       [&] { return std::to_string(uint32_t(om.GetReportEncryption())); },
       "2"},
      {{{"_ORVClient_Report_Encryption", ""}},
       [&] { return std::to_string(uint32_t(om.GetReportEncryption())); },
       "2"},
      {{}, [&] { return StringOf(om.GetThrottleGroup()); }, "0"},  // before registration
      {{{"_ORVClient_Download_ThrottleGroup", "site-7"}},
       [&] { return StringOf(om.GetThrottleGroup()); },
       "site-7"},
      {{{"_ORVClient_Download_ThrottleGroup", ""}},
       [&] { return StringOf(om.GetThrottleGroup()); },
       ""},  // present, though empty
      {{}, [&] { return std::to_string(om.GetRelayPersistentConnectionEnabled()); }, "0"},
      {{{"_ORVRelay_PersistentConnection_OpenParent", "1"}},
       [&] { return std::to_string(om.GetRelayPersistentConnectionEnabled()); },
       "1"},
      {{{"_ORVHexport_PersistentConnection_OpenParent", "1"}},
       [&] { return std::to_string(om.GetRelayPersistentConnectionEnabled()); },
       "1"},
      {{}, [&] { return std::to_string(om.GetUseUrlMoniker()); }, "0"},
      {{{"_ORVClient_Comm_TunnelCertificate", "/etc/tunnel.pem"}},
       [&] { return StringOf(om.GetCertFile().PathRef()); },
       "/etc/tunnel.pem"},
  };
  int row = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(row++);
    Restart();
    root.Write(kAgentConfig, "");
    ResetRegistrySimulator();
    for (const auto& [name, value] : c.settings)
      SetClientSetting(name, value);
    OptionCache::The().MarkForReload();
    EXPECT_EQ(c.get(), c.expected);
  }
}

TEST_F(ProxyTest, ThrottleGroupFallsBackToTheComputerId) {
  OptionsManager& om = OptionsManager::The();
  om.SetComputerId(4000000123ull * 3);
  EXPECT_EQ(StringOf(om.GetThrottleGroup()), "12000000369");
}

TEST_F(ProxyTest, ActionLocaleOnlyWhenSet) {
  OptionsManager& om = OptionsManager::The();
  CopiedUString<UTF8> locale(U8("kept"));
  EXPECT_FALSE(om.GetActionLocale(locale));
  EXPECT_EQ(StringOf(locale), "kept");
  SetClientSetting("_ORVClient_ActionManager_Locale", "de_DE.UTF-8");
  EXPECT_TRUE(om.GetActionLocale(locale));
  EXPECT_EQ(StringOf(locale), "de_DE.UTF-8");
}

TEST_F(ProxyTest, SideLineOptimizationIsFixedAtTheFirstCall) {
  OptionsManager& om = OptionsManager::The();
  SetClientSetting("_ORVClient_Resource_EnableSideLineOptimization", "0");
  EXPECT_FALSE(om.GetEnableSideLineOptimization());
  SetClientSetting("_ORVClient_Resource_EnableSideLineOptimization", "1");
  EXPECT_FALSE(om.GetEnableSideLineOptimization());
}

TEST_F(ProxyTest, TechSupportSiteIsOneHttpUrl) {
  OptionsManager& om = OptionsManager::The();
  const URL& site = om.GetTechSupportSite();
  EXPECT_EQ(&site, &om.GetTechSupportSite());
  URLInfo info(site);
  EXPECT_EQ(StringOf(info.Scheme()), "http");
  EXPECT_TRUE(info.HasAuthority());
}

// Each plain getter reads its own setting: its default first, then the value the settings
// file gives.
TEST_F(ProxyTest, PlainGettersReadTheirSettings) {
  OptionsManager& om = OptionsManager::The();
  using Get = std::function<std::string()>;
  auto n = [](uint32_t v) { return std::to_string(v); };
  auto b = [](bool v) { return std::string(v ? "1" : "0"); };
  auto t = [](const UStringRef<UTF8>& v) { return StringOf(v); };
  struct Case {
    const char* setting;
    Get get;
    const char* byDefault;
    const char* value;  // set in the file, then expected back
  } cases[] = {
      {"_ORVClient_Download_Direct", [&] { return b(om.GetDownloadDirect()); }, "0", "1"},
      {"_ORVClient_Download_DirectOnFail", [&] { return b(om.GetDownloadDirectOnFail()); }, "0",
       "1"},
      {"_ORVClient_Download_DirectRecovery", [&] { return b(om.GetDownloadDirectRecovery()); }, "0",
       "1"},
      {"_ORVClient_Download_Direct_Domainlist", [&] { return t(om.GetDownloadDirectDomainlist()); },
       "", "a.example;b.example"},
      {"_ORVClient_Download_Direct_SubnetList", [&] { return t(om.GetDownloadDirectSubnetList()); },
       "", "10.0.0.0/8"},
      {"_ORVClient_Download_FastHashVerify", [&] { return b(om.GetDownloadFastHashVerify()); }, "0",
       "1"},
      {"_ORVClient_Download_ResetOnRelaySwitch",
       [&] { return b(om.GetDownloadResetOnRelaySwitch()); }, "0", "1"},
      {"_ORVClient_Download_UntrustedSites",
       [&] { return b(om.GetClientDownloadUntrustedSites()); }, "0", "1"},
      {"_ORVClient_Download_IgnoreDefaultCaCerts",
       [&] { return b(om.GetClientDownloadIgnoreDefaultCaCerts()); }, "0", "1"},
      {"_ORVClient_Download_CaCertDirectory",
       [&] { return t(om.GetClientDownloadCaCertDirectory()); }, "", "/etc/certs"},
      {"_ORVClient_Download_CaCertPath", [&] { return t(om.GetClientDownloadCaCertPath()); }, "",
       "/etc/certs/ca.pem"},
      {"_ORVClient_Download_RetryMinutes", [&] { return n(om.GetDownloadRetryMinutes()); }, "1",
       "9"},
      {"_ORVClient_Download_RetryLimit", [&] { return n(om.GetDownloadRetryLimit()); }, "6", "9"},
      {"_ORVClient_Download_ChannelThreshold", [&] { return n(om.GetDownloadChannelThreshold()); },
       "500000", "9"},
      {"_ORVClient_Download_DynamicThrottleEnabled",
       [&] { return b(om.GetDynamicThrottleEnabled()); }, "0", "1"},
      {"_ORVClient_Download_DynamicThrottleMaxBytesPerSecond",
       [&] { return n(om.GetDynamicThrottleMaxBytesPerSecond()); }, "4294967295", "9"},
      {"_ORVClient_Download_DynamicThrottleMinBytesPerSecond",
       [&] { return n(om.GetDynamicThrottleMinBytesPerSecond()); }, "0", "9"},
      {"_ORVClient_Download_DynamicThrottlePercentage",
       [&] { return n(om.GetDynamicThrottlePercentage()); }, "0", "9"},
      {"_ORVClient_Download_LimitBytesPerSecond",
       [&] { return n(om.GetDownloadLimitBytesPerSecond()); }, "0", "9"},
      {"_ORVClient_Download_InactivityTimeout",
       [&] { return n(om.GetDownloadInactivityTimeout()); }, "300", "9"},
      {"_ORVClient_Download_UtilitiesCacheLimitMB",
       [&] { return n(om.GetUtilitiesCacheLimitMB()); }, "10", "9"},
      {"_ORVClient_Download_DownloadsCacheLimitMB",
       [&] { return n(om.GetDownloadsCacheLimitMB()); }, "20", "9"},
      {"_ORVClient_Download_MinimumDiskFreeMB",
       [&] { return n(om.GetDownloadMinimumDiskFreeMB()); }, "20", "9"},
      {"_ORVClient_Download_NormalStageDiskLimitMB",
       [&] { return n(om.GetDownloadNormalStageDiskLimitMB()); }, "2048", "9"},
      {"_ORVClient_Download_PreCacheStageDiskLimitMB",
       [&] { return n(om.GetDownloadPreCacheStageDiskLimitMB()); }, "250", "9"},
      {"_ORVClient_Download_CheckAvailabilitySeconds",
       [&] { return n(om.GetDownloadCheckAvailabilitySeconds()); }, "600", "61"},
      {"_ORVClient_Register_IntervalSeconds",
       [&] { return n(om.GetRegistrationIntervalSeconds()); }, "21600", "601"},
      {"_ORVClient_Register_AttemptCount", [&] { return n(om.GetRegisterAttemptCount()); }, "2",
       "9"},
      {"_ORVClient_Register_AttemptMinDelaySeconds",
       [&] { return n(om.GetMinRegisterAttemptDelaySeconds()); }, "30", "9"},
      {"_ORVClient_Register_AutomaticRoutesToTryBeforeFailover",
       [&] { return n(om.GetAutomaticRoutesToTryBeforeFailover()); }, "3", "9"},
      {"_ORVClient_RegistrationManager_RegisterWith51Relays",
       [&] { return b(om.RegisterWith51Relays()); }, "0", "1"},
      {"_ORVClient_RelaySelect_IntervalSeconds",
       [&] { return n(om.GetRelaySelectIntervalSeconds()); }, "21600", "601"},
      {"_ORVClient_RelaySelect_MinRetryIntervalSeconds",
       [&] { return n(om.GetRelaySelectMinRetryIntervalSeconds()); }, "60", "9"},
      {"_ORVClient_RelaySelect_MaxRetryIntervalSeconds",
       [&] { return n(om.GetRelaySelectMaxRetryIntervalSeconds()); }, "7200", "9"},
      {"_ORVClient_RelaySelect_MaximumTTLToPing",
       [&] { return n(om.GetRelaySelectMaximumTTLToPing()); }, "20", "9"},
      {"_ORVClient_RelaySelect_ManualMaximumTTLToPing",
       [&] { return n(om.GetRelaySelectManualMaximumTTLToPing()); }, "255", "9"},
      {"_ORVClient_RelaySelect_PingDelayMicroSeconds",
       [&] { return n(om.GetRelaySelectPingDelayMicroSeconds()); }, "200", "9"},
      {"_ORVClient_RelaySelect_MaxPingResponseMilliseconds",
       [&] { return n(om.GetRelaySelectMaxPingResponseMilliseconds()); }, "30", "9"},
      {"_ORVClient_Relay_PingMinimalRepetitionCounts",
       [&] { return b(om.GetRelaySelectPingMinimalRepetitionCounts()); }, "1", "0"},
      {"_ORVClient_RelaySelect_ResistFailureIntervalSeconds",
       [&] { return n(om.GetResistFailureIntervalSeconds()); }, "600", "9"},
      {"_ORVClient_Relay_Chain_Days", [&] { return n(om.GetRelayChainDays()); }, "10", "9"},
      {"_ORVClient_Comm_ForceHttpsOnRelay",
       [&] { return b(om.GetForceHttpsOnRelayCommunication()); }, "0", "1"},
      {"_ORVRelay_DMZ_ChildEnable", [&] { return b(om.IsChildDMZRelay()); }, "0", "1"},
      {"__ORVRelay_DMZ_ParentRelay", [&] { return t(om.GetDMZParent()); }, "", "dmz:52311"},
      {"_ORVClient_Comm_CommandPollEnable", [&] { return b(om.GetCommandPollEnable()); }, "0", "1"},
      {"_ORVClient_Comm_CommandPollIntervalSeconds",
       [&] { return n(om.GetCommandPollIntervalSeconds()); }, "900", "61"},
      {"_ORVClient_Comm_TunnelRedirectionPort", [&] { return n(om.GetRedirectionSourcePort()); },
       "0", "9"},
      {"_ORVClient_Comm_TunnelRedirectionDestinationPort",
       [&] { return n(om.GetRedirectionDestPort()); }, "0", "9"},
      {"_ORVClient_Comm_WakeOnLanForwardingEnable", [&] { return b(om.GetWolForwardingEnabled()); },
       "0", "1"},
      {"_ORVClient_Comm_WakeOnLanForwardingDebugLogging",
       [&] { return b(om.GetWolDebugLogging()); }, "0", "1"},
      {"_ORVClient_Comm_WakeOnLanForwardingPacketsPerSecond",
       [&] { return n(om.GetWolForwardingRate()); }, "10", "9"},
      {"_ORVClient_Comm_WakeOnLanSubnetCidrOverride", [&] { return t(om.GetWolSubnetOverride()); },
       "", "10.1.0.0/16"},
      {"_ORVClient_PersistentConnection_Enabled",
       [&] { return b(om.GetPersistentConnectionEnabled()); }, "0", "1"},
      {"_ORVClient_PersistentConnection_RetryLimit",
       [&] { return n(om.GetPersistentConnectionRetries()); }, "4", "9"},
      {"_ORVClient_PersistentConnection_RetryIntervalSeconds",
       [&] { return n(om.GetPersistentConnectionRetryInterval()); }, "180", "9"},
      {"_ORVClient_PersistentConnection_SubnetCidrOverride",
       [&] { return t(om.GetPersistentSubnetOverride()); }, "", "10.2.0.0/16"},
      {"_ORVClient_Kestrin_Enabled", [&] { return b(om.GetKestrinEnabled()); }, "0", "1"},
      {"_ORVClient_Kestrin_UseBroadcast", [&] { return b(om.GetKestrinUseBroadcast()); }, "0", "1"},
      {"_ORVClient_Kestrin_ExcludedSubnetList",
       [&] { return t(om.GetKestrinExcludedSubnetList()); }, "", "10.3.0.0/16"},
      {"_ORVClient_A2A_TimeoutSeconds", [&] { return n(om.GetA2ATimeoutIntervalSeconds()); }, "180",
       "61"},
      {"_ORVClient_Report_MinimumInterval", [&] { return n(om.MinimumReportInterval()); }, "60",
       "9"},
      {"_ORVClient_Log_Days", [&] { return n(om.GetLogDays()); }, "10", "9"},
      {"_ORVClient_Log_MaxSize", [&] { return n(om.GetLogMaxSize()); }, "524288", "9"},
      {"_ORVClient_Resource_QuietEnable", [&] { return b(om.GetQuietEnable()); }, "0", "1"},
      {"_ORVClient_Resource_QuietStartTime", [&] { return t(om.GetQuietStartTime()); }, "",
       "22:00"},
      {"_ORVClient_Resource_QuietSeconds", [&] { return n(om.GetQuietSeconds()); }, "0", "9"},
      {"_ORVClient_ActionManager_LocaleEnable", [&] { return b(om.GetActionLocaleEnable()); }, "1",
       "0"},
      {"_ORVClient_ClientAPI_PollingIntervalMilliseconds",
       [&] { return n(om.GetClientAPIPollingMilliseconds()); }, "200", "201"},
      {"_ORVClient_Inspector_Blacklist", [&] { return t(om.GetInspectorBlacklist()); }, "",
       "file;folder"},
      {"_ORVClient_DMI_SysFirmwareDisable", [&] { return b(om.IsDMISysFirmwareDisabled()); }, "0",
       "1"},
      {"_ORVClient_Comm_ForceNotActionsiteEvaluation",
       [&] { return b(om.GetForceNotActiositeEvaluation()); }, "0", "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    EXPECT_EQ(c.get(), c.byDefault);
    SetClientSetting(c.setting, c.value);
    EXPECT_EQ(c.get(), c.value);
  }
}

}  // namespace

}  // namespace orv::control
