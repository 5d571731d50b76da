#pragma once

// OptionsManager: the agent's one front end to its settings and its own persistent state.

#include <cstdint>

#include "agent/control/report_encryption.h"
#include "base/text/ustring.h"
#include "files/file_location.h"
#include "files/url.h"
#include "files/url_path.h"

class OptionsManager {
 public:
  static OptionsManager& The();

  // ---- cached controls, locations, listen port --------------------------------------------

  // ---- persistent agent state (global options) ---------------------------------------------

  // ---- relay URLs and relay lists -----------------------------------------------------------
  // Every upstream URL is built here from the addressing state that start-up (the action
  // site and its masthead's URLs) and relay selection and registration (the parent relay,
  // the control server) record. "scheme" below is the action site's scheme, "local" the
  // loopback address of the preferred family with ":" and the action site's port when it
  // has one, "relay" the selected parent's authority, "control" the control server (ending
  // in "/"). Nothing is percent-encoded or validated: empty parts are simply missing. A
  // builder whose prefix already holds a query adds its own field with "&", never a second
  // "?". Views returned below stay valid until the next call of the same getter or setter.
  //
  //   om.SetActionSiteInfo(URL(U8("http://server:52311/cgi-bin/vkenterprise/actionsite")));
  //   om.SetConfiguration(false, U8("relay1:52311"));
  //   om.GetRegistrationUrl(url);   // http://relay1:52311/cgi-bin/vkenterprise/clientregister.exe

  // Scheme, explicit port (kept when the URL has none) and host[:port] of the action site.
  void SetActionSiteInfo(const URL& actionSiteUrl);
  // A remote parent (or, with viaLocal, one reached through a relay on this computer).
  // With "__RelaySelect_Automatic" set, the primary relay becomes that parent's download
  // URL and the secondary relay is emptied.
  void SetConfiguration(bool viaLocal, const UStringRef<UTF8>& parentAddrPort);
  // SetConfiguration with the action site's own authority as the parent.
  void SetConfigurationMain(bool viaLocal);
  // This computer is the root server: local forms throughout, primary and secondary emptied.
  void SetConfigurationRoot();
  bool IsLocalRelayOrServer();
  bool IsControlledThroughLocalRelay();
  void GetRelaySelectAddrPort(CopiedUString<UTF8>& addrPort);
  void GetActionSiteScheme(CopiedUString<UTF8>& scheme);

  // Stores the control server with a trailing "/" added (empty stays empty).
  void SetRelayControlServer(const UStringRef<UTF8>& server);
  UStringRef<UTF8> RelayControlServer();

  // The registration URL for the current configuration; also records the parent in the
  // client settings "__Relay_Control_Server1" / "__Relay_Control_Server2" and remembers the
  // URL as the last attempted one.
  void GetRegistrationUrl(URL& url);
  // Empty before the first GetRegistrationUrl.
  void GetLastAttemptedRegistrationUrl(URL& url);
  // scheme://local/ or scheme://relay/.
  void GetBaseRelayUrl(URL& url);
  // Through the control server when known, else the masthead's URL.
  void BuildRegistrationUrl(URL& url);
  void BuildReportUrl(URL& url);
  // The gather request for a site: through the control server or the masthead's gather
  // mirror with "url=" and the site URL unchanged, else the site URL itself. The flag does
  // not change the result.
  void BuildGatherUrl(bool flag, const URLPath& siteUrl, URL& url);
  // scheme://control or scheme://action-site authority, without a trailing "/".
  void BuildUploadParentRelay(URL& url);
  void BuildLocalDownloadRelayUrl(URL& url);
  void BuildDynamicDownloadRequestUrl(URL& url);
  void BuildDynamicDownloadFileUrl(URL& url);
  // scheme://entry[:action-site port]/download path/ for one entry of the manual list.
  void BuildManualRelayUrl(const UStringRef<UTF8>& entry, URL& url);

  // The action-site masthead's URLs and fallback server, memory only.
  void SetRegistrationUrl(const URLPath& url);
  void SetReportUrl(const URLPath& url);
  void SetMirrorGatherUrl(const URLPath& url);
  void SetMirrorDownloadUrl(const URLPath& url);
  URLPath MirrorDownloadUrl();
  void SetFallbackServer(const UStringRef<UTF8>& server);
  UStringRef<UTF8> FallbackServer();

  // Relative CGI paths, read afresh at each call.
  UStringRef<UTF8> PathToDownloadRelayUrl();
  UStringRef<UTF8> PathToReportRelayCGI();
  UStringRef<UTF8> PathToRegistrationRelayCGI();
  UStringRef<UTF8> PathToGatherRelayCGI();

  // Relay lists (raw texts, entries separated by ";"), read afresh at each call. The
  // primary, secondary and manual setters first give their setting the effective date of
  // "__RelaySelect_Automatic" when it has one; the failover and quarantine setters do not
  // touch dates.
  URLPath PrimaryDownloadRelayUrl();
  void SetPrimaryDownloadRelayUrl(const UStringRef<UTF8>& url);
  URLPath SecondaryDownloadRelayUrl();
  void SetSecondaryDownloadRelayUrl(const UStringRef<UTF8>& url);
  UStringRef<UTF8> ManualRelayList();
  void SetManualRelayList(const UStringRef<UTF8>& list);
  UStringRef<UTF8> ManualRelayListByAddr();
  void SetManualRelayListByAddr(const UStringRef<UTF8>& list);
  URLPath FailoverRelayUrl();
  void SetFailoverRelayUrl(const UStringRef<UTF8>& url);
  URLPath FailoverRelayUrlByAddr();
  void SetFailoverRelayUrlByAddr(const UStringRef<UTF8>& url);
  UStringRef<UTF8> FailoverRelayList();
  void SetFailoverRelayList(const UStringRef<UTF8>& list);
  UStringRef<UTF8> QuarantineModeRelayList();
  void SetQuarantineModeRelayList(const UStringRef<UTF8>& list);
  bool QuarantineWhitelist();
  bool GetRelaySelectAutomatic();
  bool GetRelayEnableAutomaticSelect();
  UStringRef<UTF8> GetAffiliationSeekList();

  // ---- action lock, site allow-list, quarantine ---------------------------------------------

  // ---- proxy and other cached settings ------------------------------------------------------
  // Two proxies: the manual one of the settings (refreshed with the communication controls)
  // and the proxy in use, which relay selection locks once a registration through it
  // succeeded and which lives in the global options ("AutoProxyServer", "AutoProxyPort").
  // The proxy password is a secret: it is handed only to the transfer settings and never
  // written to a log. Views stay valid until the next refresh or lock.
  //
  //   om.LoadAutoProxyServerAndPort();
  //   om.LockProxyConfiguration(U8("proxy.example:8080"), 8080);
  //   if (om.GetProxyConfigChanged()) RebuildTransferSettings(om.GetProxyServer(), ...);

  UStringRef<UTF8> GetProxyUser();
  UStringRef<UTF8> GetProxyPass();
  // Always empty on this platform.
  UStringRef<UTF8> GetProxyDomain();
  // The proxy in use.
  UStringRef<UTF8> GetProxyServer();
  uint16_t GetProxyPort();
  // The proxy of the settings.
  UStringRef<UTF8> GetManualProxyServer();
  uint16_t GetManualProxyPort();
  ResolveHostAddressesOrderingMode GetIPFamilyPreferred();
  // Always false on this platform.
  bool GetEncryptedProxyCredInUse();
  // Reads the proxy in use from the global options.
  void LoadAutoProxyServerAndPort();
  // Records a new proxy in use (a server equal ignoring case changes nothing, even with
  // another port) and raises the change flag.
  void LockProxyConfiguration(const UStringRef<UTF8>& server, uint16_t port);
  // The change flag; cleared by the call.
  bool GetProxyConfigChanged();
  // This platform has no global proxy credentials: found := false, result false.
  bool LoadGlobalProxyAuthSettings(bool& found, bool flag);

  // Process-wide flags set by other components; none is persisted.
  void SetAuthenticationRequired(bool required);
  bool GetAuthenticationRequired();
  void SetRequireTLS12(bool required);
  bool GetRequireTLS12();
  void SetTranscodeRestartNeeded(bool needed);
  bool GetTranscodeRestartNeeded();
  void SetArchiveAllowUTF8(bool allow);
  bool ArchiveAllowUTF8();
  void SetSavedProcessStackLimit(uint32_t limit);
  uint32_t GetSavedProcessStackLimit();

  // Getters with a rule of their own.
  uint32_t GetMaxRegisterAttemptDelaySeconds();  // at least the minimum delay
  uint32_t GetRestartTimeoutMinutes();           // 0 becomes 4294967295
  CopiedUString<UTF8> GetThrottleGroup();        // else the computer id in decimal
  bool GetActionLocale(CopiedUString<UTF8>& locale);  // false, unchanged, when unset
  bool GetEnableSideLineOptimization();          // fixed at the first call
  bool GetRelayPersistentConnectionEnabled();
  ReportEncryption GetReportEncryption();
  bool GetUseUrlMoniker();
  const URL& GetTechSupportSite();
  const FileLocation& GetCertFile();

  // Plain getters: the option cache's value of the setting the name says.
  bool GetDownloadDirect();
  bool GetDownloadDirectOnFail();
  bool GetDownloadDirectRecovery();
  UStringRef<UTF8> GetDownloadDirectDomainlist();
  UStringRef<UTF8> GetDownloadDirectSubnetList();
  bool GetDownloadFastHashVerify();
  bool GetDownloadResetOnRelaySwitch();
  bool GetClientDownloadUntrustedSites();
  bool GetClientDownloadIgnoreDefaultCaCerts();
  UStringRef<UTF8> GetClientDownloadCaCertDirectory();
  UStringRef<UTF8> GetClientDownloadCaCertPath();
  uint32_t GetDownloadRetryMinutes();
  uint32_t GetDownloadRetryLimit();
  uint32_t GetDownloadChannelThreshold();
  bool GetDynamicThrottleEnabled();
  uint32_t GetDynamicThrottleMaxBytesPerSecond();
  uint32_t GetDynamicThrottleMinBytesPerSecond();
  uint32_t GetDynamicThrottlePercentage();
  uint32_t GetDownloadLimitBytesPerSecond();
  uint32_t GetDownloadInactivityTimeout();
  uint32_t GetUtilitiesCacheLimitMB();
  uint32_t GetDownloadsCacheLimitMB();
  uint32_t GetDownloadMinimumDiskFreeMB();
  uint32_t GetDownloadNormalStageDiskLimitMB();
  uint32_t GetDownloadPreCacheStageDiskLimitMB();
  uint32_t GetDownloadCheckAvailabilitySeconds();

  uint32_t GetRegistrationIntervalSeconds();
  uint32_t GetRegisterAttemptCount();
  uint32_t GetMinRegisterAttemptDelaySeconds();
  uint32_t GetAutomaticRoutesToTryBeforeFailover();
  bool RegisterWith51Relays();
  uint32_t GetRelaySelectIntervalSeconds();
  uint32_t GetRelaySelectMinRetryIntervalSeconds();
  uint32_t GetRelaySelectMaxRetryIntervalSeconds();
  uint32_t GetRelaySelectMaximumTTLToPing();
  uint32_t GetRelaySelectManualMaximumTTLToPing();
  uint32_t GetRelaySelectPingDelayMicroSeconds();
  uint32_t GetRelaySelectMaxPingResponseMilliseconds();
  bool GetRelaySelectPingMinimalRepetitionCounts();
  uint32_t GetResistFailureIntervalSeconds();
  uint32_t GetRelayChainDays();
  bool GetForceHttpsOnRelayCommunication();
  bool IsChildDMZRelay();
  UStringRef<UTF8> GetDMZParent();

  bool GetCommandPollEnable();
  uint32_t GetCommandPollIntervalSeconds();
  uint32_t GetRedirectionSourcePort();
  uint32_t GetRedirectionDestPort();
  bool GetWolForwardingEnabled();
  bool GetWolDebugLogging();
  uint32_t GetWolForwardingRate();
  UStringRef<UTF8> GetWolSubnetOverride();
  UStringRef<UTF8> GetWolForwardingPassword();
  bool GetPersistentConnectionEnabled();
  uint32_t GetPersistentConnectionRetries();
  uint32_t GetPersistentConnectionRetryInterval();
  UStringRef<UTF8> GetPersistentSubnetOverride();
  bool GetKestrinEnabled();
  bool GetKestrinUseBroadcast();
  UStringRef<UTF8> GetKestrinExcludedSubnetList();
  uint32_t GetA2ATimeoutIntervalSeconds();

  uint32_t MinimumReportInterval();
  uint32_t GetLogDays();
  uint32_t GetLogMaxSize();
  bool GetQuietEnable();
  UStringRef<UTF8> GetQuietStartTime();
  uint32_t GetQuietSeconds();
  bool GetActionLocaleEnable();
  uint32_t GetClientAPIPollingMilliseconds();
  UStringRef<UTF8> GetInspectorBlacklist();
  bool IsDMISysFirmwareDisabled();
  bool GetForceNotActiositeEvaluation();

 private:
  OptionsManager();
};
