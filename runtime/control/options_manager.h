#pragma once

// OptionsManager: the agent's one front end to its settings and its own persistent state.
// Every manager reaches it through OptionsManager::The(); the object has no data members,
// all its state is process-wide variables of its source files, so every reference sees the
// same values.
//
// Cached controls. Hot paths (evaluation pacing, the query co-process, the embedded file
// server, the peer download cache, the transfers) read plain variables that the refresh
// calls fill from the option cache (foundation/settings/option_cache.h):
//   RefreshRealtimeControls    re-parses the settings files (UnixPlatform::RefreshOptions),
//                              re-reads the pacing and power-save values, then tells the
//                              control manager to recompute its accelerate flag; no result
//   RefreshQueryControls, RefreshHttpServerControls, RefreshPeerControls,
//   RefreshCommunicationControls
//                              re-read one group each and return true when any value of it
//                              differs from the previous refresh (texts exactly, locations
//                              as locations); the first refresh compares with zero, false
//                              and empty
//   RefreshObfuscatedKeys      reads the seven secret settings (values discarded) so that
//                              the store decodes them once
// The constructor sets the speed to Idle and runs RefreshRealtimeControls; every other
// group keeps its zero values until its first refresh.
//
// Locations and listen port. StorageLocation reads the global option "StoragePath" (default
// "/var/opt/ORVClient") on its first call only; KeyStorageLocation is its child
// "KeyStorage". ListenPort reads the global option "ListenPort" while the cached port still
// is 6603 and takes a stored value only when it is at most 65535; SetListenPort caches the
// port and the wake-on-LAN text and writes "ListenPort" without a flush.
//
// Persistent state. The agent's own facts in the global options store
// (UnixPlatform::ORVGlobalOptionStore, key "Software\Velkor\RazovazevuDedoro\GlobalOptions"),
// a few client settings and three files of the global data folder. Getters read the store
// on every call unless stated; a text getter's view stays valid until the next call of the
// same getter (GetBootTime returns an owned copy); a location getter's reference is to a
// process-wide location that the next call of that getter overwrites.
//
// Failures: SetComputerId and SetRegistrationCount throw GlobalOptionStoreError after
// writing their client-log line when the write (or a confirmed flush) fails. A write that
// fails only for lack of space (the disk of the settings file is full) is not such a failure:
// the store keeps the value in memory, where the agent reads it, and the next rewrite of the
// settings file that succeeds writes it; the client log says so once, and
// WriteKeptSettings, on each pass of the service loop, tries that rewrite. While failed
// rewrites of any kind keep values in memory, the client log says so once, with the
// reason, and once again when the file holds them ("Settings kept in memory: ...",
// "Settings written again: ..."); WriteKeptSettingsAtStop writes them at every stop. Every other
// write ignores or only logs its failure; the state the agent keeps for itself (the report
// sequence numbers, the times, what it records of its relay and its actions) stays in memory
// whatever the rewrite met (settings::KeptSettingsWrites) and reaches the file with the next
// rewrite that succeeds, so that a report never gets a number again. Unreadable or absent
// values give their defaults.
// Messages go to the client log and the diagnostic log through the services installed in
// runtime/control/options_manager_services.h.
//
// Threads: main thread only. The() runs RequireMainThread (foundation/base/threads/main_thread.h)
// on every call, so a call from another thread stops the process. Nothing is locked; workers get
// copies of the values when the main thread configures them.
//
// Example:
//   OptionsManager& options = OptionsManager::The();
//   options.SetEvaluationSpeed(OptionsManager::EvaluationSpeed::Normal);
//   uint32_t slice = options.GetActionWork();                 // 10 with default settings
//   if (options.RefreshPeerControls()) ReconfigurePeerCache();
//   options.SetComputerId(id);                                // may throw GlobalOptionStoreError
//   uint64_t me = options.ComputerId();

#include <cstdint>

#include "net/http/address_ordering.h"
#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/text/ustring.h"
#include "foundation/base/time/instant.h"
#include "foundation/files/file_location.h"

namespace orv::registry {
class Site;
}  // namespace orv::registry

namespace orv::control {

// A write of the global options that must not be lost (computer id, registration count)
// failed. Its text is its class name.
class GlobalOptionStoreError : public base::DebuggableException {};

}  // namespace orv::control

// Types of the relay URL and cached-setting regions.
#include "runtime/control/report_encryption.h"
#include "foundation/files/url.h"
#include "foundation/files/url_path.h"

namespace orv::control {}  // namespace orv::control

// Types of the action lock and allow-list region.
#include <set>
#include "inspectors/agent/system_record.h"

namespace orv::control {

class OptionsManager {
 public:
  static OptionsManager& The();

  // ---- cached controls, locations, listen port --------------------------------------------

  // The pace that evaluation pacing sets; GetActionWork takes the work time of the pace
  // (NoSleep and any value outside 0-4 take the idle work time).
  enum class EvaluationSpeed : uint32_t {
    Idle = 0,
    Normal = 1,
    UI = 2,
    FastHashVerify = 3,
    NoSleep = 4,
  };

  // Re-parses the settings files, re-reads the realtime controls and the power-save values,
  // then asks the control manager to recompute its accelerate-for-pending-message flag.
  void RefreshRealtimeControls();
  // Reads the seven secret settings; a failure is logged once ("Refresh of password
  // settings failed: {msg}") until a refresh succeeds again.
  void RefreshObfuscatedKeys();
  // Each: true when a value of the group changed since the previous refresh.
  bool RefreshQueryControls();
  bool RefreshHttpServerControls();
  bool RefreshPeerControls();
  // The proxy user and password (a failed read is logged once, "Error reading proxy password
  // setting: {msg}"), the proxy server, the address-family mode, the proxy port and the
  // auto-detect flag. The flag is passed on to the global proxy-credentials source.
  bool RefreshCommunicationControls(bool flag);

  // Realtime controls (milliseconds unless stated).
  uint32_t GetWorkIdle() const;
  uint32_t GetSleepIdle() const;
  uint32_t GetWorkNormal() const;
  uint32_t GetSleepNormal() const;
  uint32_t GetWorkUI() const;
  uint32_t GetSleepUI() const;
  uint32_t GetWorkFastHashVerify() const;
  uint32_t GetSleepFastHashVerify() const;
  uint32_t GetSlowTrickleSleep() const;
  uint32_t GetInterruptSeconds() const;  // seconds
  uint32_t GetEntitlement() const;       // percent
  bool GetUseCpuTime() const;
  bool GetPowerSaveEnable() const;
  bool GetPowerSaveDeepSleepEnable() const;
  // Minutes; defaults 10, 20, 60, 720, 1440, 2880.
  uint32_t GetPowerSaveTimeout0() const;
  uint32_t GetPowerSaveTimeout1() const;
  uint32_t GetPowerSaveTimeout2() const;
  uint32_t GetPowerSaveTimeout3() const;
  uint32_t GetPowerSaveTimeout4() const;
  uint32_t GetPowerSaveTimeout5() const;

  void SetEvaluationSpeed(EvaluationSpeed speed);
  EvaluationSpeed GetEvaluationSpeed() const;
  // (work time of the current speed x action percent) / 100, at least 1 (milliseconds).
  uint32_t GetActionWork() const;
  void SetHighPriorityActive(bool active);
  bool GetHighPriorityActive() const;

  // Query co-process controls (zero until RefreshQueryControls).
  uint32_t GetQCIdleTimeout() const;
  uint32_t GetQCSleepTime() const;
  uint32_t GetQCWorkTime() const;
  uint32_t GetQCInterruptSeconds() const;
  uint32_t GetQCMoMaxQueryTime() const;
  uint32_t GetQCNmoMaxQueryTime() const;

  // Peer download cache controls (zero until RefreshPeerControls).
  bool GetKestrinIsPassive() const;
  uint32_t GetKestrinPriority() const;
  uint32_t GetKestrinResponseTimeout() const;
  uint32_t GetKestrinWaitingRemote() const;
  uint32_t GetKestrinDownloadTimeout() const;
  uint32_t GetKestrinMulticastIntervalMillis() const;
  files::FileLocation GetKestrinDebugOutPath() const;
  uint32_t GetKestrinMaxLogSize() const;
  bool GetKestrinUseNoSpaceDownload() const;

  // Fixed after their first call for the life of the process.
  const files::FileLocation& StorageLocation();
  const files::FileLocation& KeyStorageLocation();

  uint16_t ListenPort();
  // Caches both and writes the global option "ListenPort" (no flush); the text is kept in
  // memory only.
  void SetListenPort(uint16_t port, const base::UStringRef<base::UTF8>& wolNetInfo);
  // Valid until the next SetListenPort.
  base::UStringRef<base::UTF8> GetWOLNetInfo() const;
  // "_ORVClient_Comm_ListenEnable" (default true).
  bool ListenEnable() const;

  // ---- persistent agent state (global options) ---------------------------------------------

  // "ComputerId": cached once non-zero; 0 means none yet. A failed write logs "Error
  // writing computer id to GlobalOptions." and throws GlobalOptionStoreError (the cache is
  // unchanged), unless it was kept in memory for lack of space (see Failures).
  uint64_t ComputerId();
  void SetComputerId(uint64_t id);
  // "RegCount" (default 0). The write is flushed; a failed write (unless kept in memory for
  // lack of space), or a failed flush that is confirmed by reading back or stopped by
  // "_ORVClient_Register_StopOnFlushError", throws GlobalOptionStoreError after its
  // client-log lines.
  uint32_t GetRegistrationCount();
  void SetRegistrationCount(uint32_t count);
  // Writes the settings that failed rewrites of the settings file kept in memory for lack of
  // space, at most every two seconds (a full disk costs one failed try each time); the
  // service loop calls it on each pass, so they reach the file soon after space returns.
  // True when settings that a full disk had kept were written since its last call that
  // passed the two seconds (by it or by any other write): space has returned.
  bool WriteKeptSettings();
  // At a stop: the same rewrite at once, whenever it was last tried, so that the file holds
  // every value kept in memory when it can be written.
  void WriteKeptSettingsAtStop();
  // Default 1 each; flushed; failures only produce diagnostic lines.
  uint32_t GetReportSequenceNumber();
  void SetReportSequenceNumber(uint32_t number);
  uint32_t GetLastFullReportSequenceNumber();
  void SetLastFullReportSequenceNumber(uint32_t number);
  // The empty marker file "__fullReportNeeded" of the global data folder; file errors are
  // swallowed.
  bool GetFullReportNeeded();
  void SetFullReportNeeded(bool needed);
  // "LastKnownClockShift", whole seconds (truncated towards zero).
  base::TimeInterval GetLastKnownClockShift();
  void SetLastKnownClockShift(base::TimeInterval shift);
  // "LastRelaySelectTime", whole seconds, cached. False (time unchanged) when none is known.
  bool GetLastRelaySelectTime(base::Instant& time);
  void SetLastRelaySelectTime(base::Instant time);
  base::UStringRef<base::UTF8> GetServerName();
  void SetServerName(const base::UStringRef<base::UTF8>& name);
  uint32_t GetServerId();
  void SetServerId(uint32_t id);
  base::UStringRef<base::UTF8> GetLastClientVersionString();
  void SetLastClientVersionString(const base::UStringRef<base::UTF8>& version);
  base::UStringRef<base::UTF8> GetRelayVersionString();
  void SetLastRelayVersionString(const base::UStringRef<base::UTF8>& version);
  base::UStringRef<base::UTF8> GetRegistrationServerVersionString();
  void SetRegistrationServerVersionString(const base::UStringRef<base::UTF8>& version);
  // "GatherManualOnly" (written as 1 or 0), "GatherOnlyDuringUserPeriod" (non-zero is
  // true), the user period in seconds after midnight (defaults 21600 and 79200).
  bool GatherManualOnly();
  void SetGatherManualOnly(bool manualOnly);
  bool GatherOnlyDuringUserPeriod();
  uint32_t GatherUserPeriodStart();
  uint32_t GatherUserPeriodEnd();
  // Default 1800 seconds.
  uint32_t GetPostponedActionRemindIntervalSeconds();
  void SetPostponedActionRemindIntervalSeconds(uint32_t seconds);
  // Whole seconds; false (time unchanged) when absent.
  bool GetPostponedActionRemindTime(base::Instant& time);
  void SetPostponedActionRemindTime(base::Instant time);
  // The record of the action that is or was last running.
  uint64_t GetActiveActionId();
  uint8_t GetActiveActionFailureReason();
  void SetActiveActionId(uint64_t id, uint8_t failureReason);
  bool GetActiveActionComplete();
  void SetActiveActionComplete(bool complete);
  void SetActiveActionFailedState(bool failed);
  int32_t GetActiveActionLastWaitExitCode();
  bool GetActiveActionLastWaitExitCodeValid();
  void SetActiveActionLastWaitExitCode(int32_t exitCode, bool valid);
  // The action history holds the recorded action's start: its lines may have run, so a next
  // start ends it whatever the history holds by then.
  bool GetActiveActionStartKept();
  void SetActiveActionStartKept(bool on);
  // A save holds the recorded action's end (its completion ran); only the history's end of
  // the run may still be owed.
  bool GetActiveActionEnded();
  void SetActiveActionEnded(bool on);
  // The relevant period of the recorded action's run ended while its end waited for the
  // history.
  bool GetActiveActionPeriodEnded();
  void SetActiveActionPeriodEnded(bool on);
  // The line the recorded action's end left (a single action's; 0 when none was kept), for a
  // next start that closes the history's run from the record.
  std::uint16_t GetActiveActionEndLine();
  void SetActiveActionEndLine(std::uint16_t line);
  // The time the recorded action's end was made, as its end's row holds it; 0 when none was
  // kept.
  base::Instant GetActiveActionEndTime();
  void SetActiveActionEndTime(base::Instant time);
  bool GetRestartAttempted();
  void SetRestartAttempted(bool attempted);
  // "BootTime": an owned copy, empty when absent.
  base::AutoUString<base::UTF8> GetBootTime();
  void SetBootTime(const base::UStringRef<base::UTF8>& text);
  // Carbon-copy folders of reports; the empty location when unset.
  const files::FileLocation& GetCarbonCopyLocation();
  const files::FileLocation& GetEncryptedCarbonCopyPath();
  const files::FileLocation& GetRemoteQueryCarbonCopyLocation();
  // Client settings "_ORVClient_LastShutdown_Reason", and "_ORVClient_EngineFailure_Time"
  // (now, local time) with "_ORVClient_EngineFailure_Content".
  void SetShutdownReason(const base::UStringRef<base::UTF8>& reason);
  void SetRelevanceResetFailed(const base::UStringRef<base::UTF8>& content);
  // "__revocations" in the global data folder.
  files::FileLocation GetRevocationLocation();
  // Copies a non-empty source over the action-site masthead; true when the target exists
  // afterwards. Never throws.
  bool SetActionMasthead(const files::FileLocation& source);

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
  void SetActionSiteInfo(const files::URL& actionSiteUrl);
  // A remote parent (or, with viaLocal, one reached through a relay on this computer).
  // With "__RelaySelect_Automatic" set, the primary relay becomes that parent's download
  // URL and the secondary relay is emptied.
  void SetConfiguration(bool viaLocal, const base::UStringRef<base::UTF8>& parentAddrPort);
  // SetConfiguration with the action site's own authority as the parent.
  void SetConfigurationMain(bool viaLocal);
  // This computer is the root server: local forms throughout, primary and secondary emptied.
  void SetConfigurationRoot();
  bool IsLocalRelayOrServer();
  bool IsControlledThroughLocalRelay();
  void GetRelaySelectAddrPort(base::CopiedUString<base::UTF8>& addrPort);
  void GetActionSiteScheme(base::CopiedUString<base::UTF8>& scheme);

  // Stores the control server with a trailing "/" added (empty stays empty).
  void SetRelayControlServer(const base::UStringRef<base::UTF8>& server);
  base::UStringRef<base::UTF8> RelayControlServer();

  // The registration URL for the current configuration; also records the parent in the
  // client settings "__Relay_Control_Server1" / "__Relay_Control_Server2" and remembers the
  // URL as the last attempted one.
  void GetRegistrationUrl(files::URL& url);
  // Empty before the first GetRegistrationUrl.
  void GetLastAttemptedRegistrationUrl(files::URL& url);
  // scheme://local/ or scheme://relay/.
  void GetBaseRelayUrl(files::URL& url);
  // Through the control server when known, else the masthead's URL.
  void BuildRegistrationUrl(files::URL& url);
  void BuildReportUrl(files::URL& url);
  // The gather request for a site: through the control server or the masthead's gather
  // mirror with "url=" and the site URL unchanged, else the site URL itself. The flag does
  // not change the result.
  void BuildGatherUrl(bool flag, const files::URLPath& siteUrl, files::URL& url);
  // scheme://control or scheme://action-site authority, without a trailing "/".
  void BuildUploadParentRelay(files::URL& url);
  void BuildLocalDownloadRelayUrl(files::URL& url);
  void BuildDynamicDownloadRequestUrl(files::URL& url);
  void BuildDynamicDownloadFileUrl(files::URL& url);
  // scheme://entry[:action-site port]/download path/ for one entry of the manual list.
  void BuildManualRelayUrl(const base::UStringRef<base::UTF8>& entry, files::URL& url);

  // The action-site masthead's URLs and fallback server, memory only.
  void SetRegistrationUrl(const files::URLPath& url);
  void SetReportUrl(const files::URLPath& url);
  void SetMirrorGatherUrl(const files::URLPath& url);
  void SetMirrorDownloadUrl(const files::URLPath& url);
  files::URLPath MirrorDownloadUrl();
  void SetFallbackServer(const base::UStringRef<base::UTF8>& server);
  base::UStringRef<base::UTF8> FallbackServer();

  // Relative CGI paths, read afresh at each call.
  base::UStringRef<base::UTF8> PathToDownloadRelayUrl();
  base::UStringRef<base::UTF8> PathToReportRelayCGI();
  base::UStringRef<base::UTF8> PathToRegistrationRelayCGI();
  base::UStringRef<base::UTF8> PathToGatherRelayCGI();

  // Relay lists (raw texts, entries separated by ";"), read afresh at each call. The
  // primary, secondary and manual setters first give their setting the effective date of
  // "__RelaySelect_Automatic" when it has one; the failover and quarantine setters do not
  // touch dates.
  files::URLPath PrimaryDownloadRelayUrl();
  void SetPrimaryDownloadRelayUrl(const base::UStringRef<base::UTF8>& url);
  files::URLPath SecondaryDownloadRelayUrl();
  void SetSecondaryDownloadRelayUrl(const base::UStringRef<base::UTF8>& url);
  base::UStringRef<base::UTF8> ManualRelayList();
  void SetManualRelayList(const base::UStringRef<base::UTF8>& list);
  base::UStringRef<base::UTF8> ManualRelayListByAddr();
  void SetManualRelayListByAddr(const base::UStringRef<base::UTF8>& list);
  files::URLPath FailoverRelayUrl();
  void SetFailoverRelayUrl(const base::UStringRef<base::UTF8>& url);
  files::URLPath FailoverRelayUrlByAddr();
  void SetFailoverRelayUrlByAddr(const base::UStringRef<base::UTF8>& url);
  base::UStringRef<base::UTF8> FailoverRelayList();
  void SetFailoverRelayList(const base::UStringRef<base::UTF8>& list);
  base::UStringRef<base::UTF8> QuarantineModeRelayList();
  void SetQuarantineModeRelayList(const base::UStringRef<base::UTF8>& list);
  bool QuarantineWhitelist();
  bool GetRelaySelectAutomatic();
  bool GetRelayEnableAutomaticSelect();
  base::UStringRef<base::UTF8> GetAffiliationSeekList();

  // ---- action lock, site allow-list, quarantine ---------------------------------------------
  // Action lock. The lock end is an Instant with two reserved values: 0 locked with no end,
  // 1 unlocked; any other value is the moment the lock ends. It is kept in the dated client
  // setting "__LockState" ("true", "false" or the end as a time text with a zero offset).
  // The controller and the excluded sites live in memory; the controller's text is also
  // written to the global options entry "ActionLockController".
  //
  // "nobody", "client" or "console" in any case sets that controller and stores the text as
  // given; any other text sets Nobody and stores "nobody".
  void SetActionLockController(base::UStringRef<base::UTF8> text);
  agent_inspectors::InspectorSystemData::ActionLockController GetActionLockController() const;
  // The sites whose actions ignore the lock, by exact (case-sensitive) URL text.
  void SetActionLockOmitSite(base::UStringRef<base::UTF8> siteUrl);
  void ResetActionLockOmit();
  bool GetActionLockOmitSite(base::UStringRef<base::UTF8> siteUrl) const;
  // Writes "__LockState" with the effective date; the store's result.
  bool SetActionLockExpireDate(base::Instant end, base::Instant effective);
  // True, filling end, when a valid lock state is stored. A stored text of 64 bytes or more
  // is cleared and counts as none; one that does not parse counts as none (kept).
  bool GetActionLockExpireDate(base::Instant& end);
  // The action-site masthead's initial value: "on", "off" or a number of seconds.
  void SetActionLockInitialMastheadValue(base::UStringRef<base::UTF8> value);
  // When no valid lock state is stored: stores the masthead's initial value as seen at now
  // ("on" no end, "off" unlocked, n seconds now + n, empty now) with effective date 0.
  void SetActionLockInitial(base::Instant now);
  // When no valid lock state is stored and the global options hold "ActionLockExpire":
  // stores it (and "ActionLockEffective", 0 when absent) as the lock state.
  void TransferOldActionLock();

  // Site allow-list: the current start's list and the previous start's, sets of URLs that
  // may hold URL("ALL") and URL("NONE"). Memory only. An empty list locks nothing; a list
  // holding "ALL" locks exactly the custom sites and the master action site (operator and
  // mailbox sites stay open); any other list locks every site whose URL it does not hold
  // ("NONE" matches no site).
  void SetLockAvailableSites(const std::set<files::URL>& sites);
  void SetOldLockAvailableSites(const std::set<files::URL>& sites);
  const std::set<files::URL>& GetLockAvailableSites() const;
  const std::set<files::URL>& GetOldLockAvailableSites() const;
  bool IsLockedSite(const registry::Site& site) const;
  bool WasLockedSite(const registry::Site& site) const;
  // The current list is not empty.
  bool IsLockedSiteEnabled() const;

  // Quarantine: the global options entry "IsQuarantined" (default false). The getter reads
  // the entry again each time.
  bool GetIsQuarantined();
  void SetIsQuarantined(bool quarantined);

  // ---- proxy and other cached settings ------------------------------------------------------
  // Two proxies: the manual one of the settings (refreshed with the communication controls)
  // and the proxy in use, which relay selection locks once a registration through it
  // succeeded and which lives in the global options ("AutoProxyServer", "AutoProxyPort").
  // The proxy password is a secret: it is handed only to the transfer settings and never
  // written to a log. Views stay valid until the next refresh or lock.
  //
  //   om.LoadAutoProxyServerAndPort();
  //   om.LockProxyConfiguration(U8("proxy.example"), 8080);
  //   if (om.GetProxyConfigChanged()) RebuildTransferSettings(om.GetProxyServer(), ...);

  base::UStringRef<base::UTF8> GetProxyUser();
  base::UStringRef<base::UTF8> GetProxyPass();
  // Always empty on this platform.
  base::UStringRef<base::UTF8> GetProxyDomain();
  // The proxy in use.
  base::UStringRef<base::UTF8> GetProxyServer();
  uint16_t GetProxyPort();
  // The proxy of the settings.
  base::UStringRef<base::UTF8> GetManualProxyServer();
  uint16_t GetManualProxyPort();
  http::ResolveHostAddressesOrderingMode GetIPFamilyPreferred();
  // Always false on this platform.
  bool GetEncryptedProxyCredInUse();
  // Reads the proxy in use from the global options.
  void LoadAutoProxyServerAndPort();
  // Records a new proxy in use (a server equal ignoring case changes nothing, even with
  // another port) and raises the change flag.
  void LockProxyConfiguration(const base::UStringRef<base::UTF8>& server, uint16_t port);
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
  uint32_t GetMaxRegisterAttemptDelaySeconds();                   // at least the minimum delay
  uint32_t GetRestartTimeoutMinutes();                            // 0 becomes 4294967295
  base::CopiedUString<base::UTF8> GetThrottleGroup();             // else the computer id in decimal
  bool GetActionLocale(base::CopiedUString<base::UTF8>& locale);  // false, unchanged, when unset
  bool GetEnableSideLineOptimization();                           // fixed at the first call
  bool GetRelayPersistentConnectionEnabled();
  ReportEncryption GetReportEncryption();
  bool GetUseUrlMoniker();
  const files::URL& GetTechSupportSite();
  const files::FileLocation& GetCertFile();

  // Plain getters: the option cache's value of the setting the name says.
  bool GetDownloadDirect();
  bool GetDownloadDirectOnFail();
  bool GetDownloadDirectRecovery();
  base::UStringRef<base::UTF8> GetDownloadDirectDomainlist();
  base::UStringRef<base::UTF8> GetDownloadDirectSubnetList();
  bool GetDownloadFastHashVerify();
  bool GetDownloadResetOnRelaySwitch();
  bool GetClientDownloadUntrustedSites();
  bool GetClientDownloadIgnoreDefaultCaCerts();
  base::UStringRef<base::UTF8> GetClientDownloadCaCertDirectory();
  base::UStringRef<base::UTF8> GetClientDownloadCaCertPath();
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
  base::UStringRef<base::UTF8> GetDMZParent();

  bool GetCommandPollEnable();
  uint32_t GetCommandPollIntervalSeconds();
  uint32_t GetRedirectionSourcePort();
  uint32_t GetRedirectionDestPort();
  bool GetWolForwardingEnabled();
  bool GetWolDebugLogging();
  uint32_t GetWolForwardingRate();
  base::UStringRef<base::UTF8> GetWolSubnetOverride();
  base::UStringRef<base::UTF8> GetWolForwardingPassword();
  bool GetPersistentConnectionEnabled();
  uint32_t GetPersistentConnectionRetries();
  uint32_t GetPersistentConnectionRetryInterval();
  base::UStringRef<base::UTF8> GetPersistentSubnetOverride();
  bool GetKestrinEnabled();
  bool GetKestrinUseBroadcast();
  base::UStringRef<base::UTF8> GetKestrinExcludedSubnetList();
  uint32_t GetA2ATimeoutIntervalSeconds();

  uint32_t MinimumReportInterval();
  uint32_t GetLogDays();
  uint32_t GetLogMaxSize();
  bool GetQuietEnable();
  base::UStringRef<base::UTF8> GetQuietStartTime();
  uint32_t GetQuietSeconds();
  bool GetActionLocaleEnable();
  uint32_t GetClientAPIPollingMilliseconds();
  base::UStringRef<base::UTF8> GetInspectorBlacklist();
  bool IsDMISysFirmwareDisabled();
  bool GetForceNotActiositeEvaluation();

 private:
  OptionsManager();
  ~OptionsManager() = default;
};

}  // namespace orv::control
