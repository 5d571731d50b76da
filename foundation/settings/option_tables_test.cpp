// The option tables as one table test: every row's id, setting name, limits, default, value
// list and protected name, checked through the cache's own operations on an empty store
// (defaults, names, validation at and beyond the limits, the protected copy of a secret).

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "foundation/settings/option_cache.h"
#include "foundation/settings/protected_settings.h"
#include "foundation/settings/secret_protection.h"
#include "foundation/base/text/text_ops.h"
#include "testing/foundation/test_support.h"
#include "testing/foundation/settings_test_support.h"

namespace orv::settings {

using namespace orv::base;

namespace {

// One expected row, held apart from the cache's own tables: a limit, default or name changed in
// one place fails the test until the other follows.
struct NumericRow {
  // Cast to the enum by the tests. The cache uses an id as the row's position, so the ids here run
  // from 0 without gaps.
  int id;
  const char* name;
  // Both limits are valid values themselves. The default may lie outside them: row 22 allows 0 to
  // 63 and has 4294967295. A maximum of 4294967295 is the largest 32-bit number, so such a row is
  // bounded above only by the type.
  uint32_t minimum, maximum, otherwise;
};
// Has no limits, because a boolean option accepts just the texts 0 and 1, which the test tries for
// each row.
struct BooleanRow {
  int id;
  const char* name;
  // The value read from the empty store, where no setting overrides it.
  bool otherwise;
};
// Rows come in three sorts, told apart by the last two fields: free text, a text from a list, and
// a secret with a protected copy.
struct StringRow {
  int id;
  const char* name;
  // Checked only for rows without a protected name. The test gives each secret a stored value, so
  // the default of a secret does not come into play.
  const char* otherwise;
  // The texts that validation must accept. An empty vector stands for a row that accepts any text,
  // not for one that accepts none.
  std::vector<std::string> allowed;
  // The section of the side file that holds the protected copy; empty for a row that is no secret.
  // It cannot be derived from the setting name by one rule: row 2 drops the leading underscore,
  // row 48 keeps it, and row 50 has the unrelated Proxy_Password.
  const char* protectedName;
};
// Has neither a default nor limits: a missing setting reads as the empty location, and validation
// accepts any text.
struct FileLocationRow {
  int id;
  const char* name;
};

// The expected default of string row 45. The whole text is compared, query part included, so a
// change of the version in the query has to be made here as well as in the cache's table. The host
// is a link-local address, which routers do not forward.
constexpr char kMetadataURL[] = "http://169.254.169.254/metadata/instance?api-version=2023-07-01";

// clang-format off
// Every numeric row: id, setting name, minimum, maximum, default.
const NumericRow kNumericRows[] = {
    {0, "_ORVClient_ActionManager_HistoryKeepDays", 0u, 4294967295u, 365u},
    {1, "_ORVClient_ActionManager_HistoryDisplayDaysUser", 0u, 4294967295u, 30u},
    {2, "_ORVClient_ActionManager_HistoryDisplayDaysTech", 0u, 4294967295u, 30u},
    {3, "_ORVClient_Resource_TrackingCount", 0u, 5000u, 10u},
    {4, "_ORVClient_Resource_TrackingCycleSeconds", 0u, 86400u, 0u},
    {5, "_ORVClient_Resource_TrackingMaxFiles", 1u, 4294967295u, 10u},
    {6, "_ORVClient_EMsg_Detail", 0u, 4294967295u, 0u},
    {7, "_ORVClient_EMsg_MaxSize", 0u, 104857600u, 52428800u},
    {8, "_ORVClient_EMsg_NTEventLog", 0u, 4294967295u, 0u},
    {9, "_ORVClient_Resource_WorkIdle", 1u, 500u, 10u},
    {10, "_ORVClient_Resource_SleepIdle", 1u, 3600000u, 480u},
    {11, "_ORVClient_Resource_WorkNormal", 1u, 500u, 50u},
    {12, "_ORVClient_Resource_SleepNormal", 1u, 3600000u, 50u},
    {13, "_ORVClient_Resource_WorkUI", 1u, 500u, 20u},
    {14, "_ORVClient_Resource_SleepUI", 1u, 3600000u, 60u},
    {15, "_ORVClient_Resource_WorkFastHashVerify", 1u, 500u, 20u},
    {16, "_ORVClient_Resource_SleepFastHashVerify", 1u, 3600000u, 60u},
    {17, "_ORVClient_Resource_SlowTrickleSleep", 1u, 1000u, 32u},
    {18, "_ORVClient_Resource_InterruptSeconds", 1u, 600u, 60u},
    {19, "_ORVClient_Resource_ActionPercent", 1u, 99u, 20u},
    {20, "_ORVClient_Resource_Entitlement", 0u, 100u, 0u},
    {21, "_ORVClient_Resource_FlushWorkingSetSeconds", 0u, 86400u, 600u},
    {22, "_ORVClient_Resource_PreferredProcessor", 0u, 63u, 4294967295u},
    {23, "_ORVClient_Resource_StartupSleepSeconds", 0u, 300u, 0u},
    {24, "_ORVClient_Resource_DashboardEvalSeconds", 1u, 300u, 60u},
    {25, "_ORVClient_Comm_ProxyPort", 0u, 65535u, 0u},
    {26, "_ORVClient_Comm_WakeOnLanForwardingPacketsPerSecond", 1u, 100u, 10u},
    {27, "_ORVClient_Comm_CommandPollIntervalSeconds", 60u, 31536000u, 900u},
    {28, "_ORVClient_RelaySelect_IntervalSeconds", 600u, 31536000u, 21600u},
    {29, "_ORVClient_RelaySelect_MinRetryIntervalSeconds", 0u, 31536000u, 60u},
    {30, "_ORVClient_RelaySelect_MaxRetryIntervalSeconds", 1u, 31536000u, 7200u},
    {31, "_ORVClient_RelaySelect_MaximumTTLToPing", 1u, 255u, 20u},
    {32, "_ORVClient_RelaySelect_ManualMaximumTTLToPing", 0u, 255u, 255u},
    {33, "_ORVClient_RelaySelect_PingDelayMicroSeconds", 0u, 1000000u, 200u},
    {34, "_ORVClient_RelaySelect_MaxPingResponseMilliseconds", 0u, 1000u, 30u},
    {35, "_ORVClient_Register_AttemptMaxDelaySeconds", 1u, 600u, 120u},
    {36, "_ORVClient_Register_AttemptMinDelaySeconds", 1u, 120u, 30u},
    {37, "_ORVClient_Register_AttemptCount", 1u, 10u, 2u},
    {38, "_ORVClient_Register_AutomaticRoutesToTryBeforeFailover", 1u, 4294967295u, 3u},
    {39, "_ORVClient_Report_MinimumInterval", 0u, 86400u, 60u},
    {40, "_ORVClient_Report_MinimumAnalysisInterval", 5u, 3600u, 60u},
    {41, "_ORVClient_Download_RetryMinutes", 0u, 480u, 1u},
    {42, "_ORVClient_Download_RetryLimit", 0u, 100u, 6u},
    {43, "_ORVClient_Download_ChannelThreshold", 0u, 100000000u, 500000u},
    {44, "_ORVClient_Download_DynamicThrottleMaxBytesPerSecond", 0u, 4294967295u, 4294967295u},
    {45, "_ORVClient_Download_DynamicThrottleMinBytesPerSecond", 0u, 4294967295u, 0u},
    {46, "_ORVClient_Download_DynamicThrottlePercentage", 0u, 100u, 0u},
    {47, "_ORVClient_Download_LimitBytesPerSecond", 0u, 4294967295u, 0u},
    {48, "_ORVClient_Download_InactivityTimeout", 0u, 4294967295u, 300u},
    {49, "_ORVClient_RelaySelect_ResistFailureIntervalSeconds", 0u, 21600u, 600u},
    {50, "_ORVClient_Download_UtilitiesCacheLimitMB", 0u, 4294967295u, 10u},
    {51, "_ORVClient_Download_DownloadsCacheLimitMB", 0u, 4294967295u, 20u},
    {52, "_ORVClient_Download_MinimumDiskFreeMB", 0u, 4294967295u, 20u},
    {53, "_ORVClient_Download_NormalStageDiskLimitMB", 0u, 4294967295u, 2048u},
    {54, "_ORVClient_Download_PreCacheStageDiskLimitMB", 0u, 4294967295u, 250u},
    {55, "_ORVClient_Download_CheckAvailabilitySeconds", 60u, 3600u, 600u},
    {56, "_ORVClient_Download_SizeLimitMB", 0u, 4294967295u, 4294967295u},
    {57, "_ORVClient_PreferredRelay_MaximumHopCount", 0u, 255u, 1u},
    {58, "_ORVClient_PreferredRelay_MaxAffiliationsToCheck", 1u, 255u, 1u},
    {59, "_ORVClient_Register_IntervalSeconds", 600u, 82800u, 21600u},
    {60, "_ORVClient_Comm_TunnelRedirectionPort", 0u, 65535u, 0u},
    {61, "_ORVClient_Comm_TunnelRedirectionDestinationPort", 0u, 65535u, 0u},
    {62, "_ORVClient_Log_Days", 0u, 366u, 10u},
    {63, "_ORVClient_Log_MaxSize", 0u, 4294967295u, 524288u},
    {64, "_ORVClient_Resource_QuietSeconds", 0u, 4294967295u, 0u},
    {65, "_ORVClient_ActionManager_ForceShutdownAbandonMinutes", 0u, 4294967295u, 60u},
    {66, "_ORVClient_Inspector_RSoP_WMI_Refresh_Seconds", 0u, 4294967295u, 3600u},
    {67, "_ORVClient_Comm_ProxyAutoDetectTryDirect", 0u, 2u, 1u},
    {68, "_ORVClient_Comm_ProxyManualTryDirect", 0u, 2u, 0u},
    {69, "_ORVClient_ClientAPI_PollingIntervalMilliseconds", 200u, 3600000u, 200u},
    {70, "_ORVClient_Inspector_ActiveDirectory_Cache_MaxUsers", 0u, 4294967295u, 3u},
    {71, "_ORVClient_Inspector_ActiveDirectory_Refresh_Seconds", 1200u, 4294967295u, 43200u},
    {72, "_ORVClient_Inspector_ActiveDirectory_UserRefresh_Seconds", 1200u, 4294967295u, 4294967295u},
    {73, "_ORVClient_PowerHistory_IdleThresholdSeconds", 60u, 86400u, 600u},
    {74, "_ORVClient_PowerHistory_TrackingWindowDays", 1u, 90u, 14u},
    {75, "_ORVClient_PowerHistory_MonitorPollPeriodSeconds", 30u, 86400u, 60u},
    {76, "_ORVClient_PowerHistory_ForcedCleanupPeriodMinutes", 5u, 86400u, 60u},
    {77, "_ORVClient_PowerHistory_MaximumNumberOfEvents", 10u, 200000u, 20000u},
    {78, "_ORVClient_ActionManager_PrefetchPlugInTimeoutSeconds", 60u, 6000u, 60u},
    {79, "_ORVClient_ActionManager_CompletionDialogTimeoutSeconds", 0u, 4294967295u, 15u},
    {80, "_ORVClient_ActionManager_InitialMainDialogWidth", 0u, 1600u, 800u},
    {81, "_ORVClient_ActionManager_InitialMainDialogHeight", 0u, 1200u, 600u},
    {82, "_ORVClient_Query_IdleTimeout", 60u, 3600u, 600u},
    {83, "_ORVClient_Query_SleepTime", 1u, 3600000u, 480u},
    {84, "_ORVClient_Query_WorkTime", 1u, 500u, 10u},
    {85, "_ORVClient_Query_InterruptSeconds", 60u, 3600u, 600u},
    {86, "_ORVClient_Query_MOMaxQueryTime", 1u, 3600u, 60u},
    {87, "_ORVClient_Query_NMOMaxQueryTime", 1u, 3600u, 10u},
    {88, "_ORVClient_SiteDB_MaxCacheSize", 1u, 10000u, 5000u},
    {89, "_ORVClient_SiteDB_MinCacheSize", 0u, 1000u, 1000u},
    {90, "_ORVClient_PersistentConnection_RetryLimit", 0u, 100u, 4u},
    {91, "_ORVClient_PersistentConnection_RetryIntervalSeconds", 1u, 4294967295u, 180u},
    {92, "_ORVClient_Kestrin_Priority", 1u, 1000u, 100u},
    {93, "_ORVClient_Kestrin_ResponseTimeoutSeconds", 5u, 300u, 30u},
    {94, "_ORVClient_Kestrin_WaitingRemoteTimeoutSeconds", 300u, 3600u, 300u},
    {95, "_ORVClient_Kestrin_SendDownloadTimeoutSeconds", 120u, 1800u, 120u},
    {96, "_ORVClient_Kestrin_DownloadsCacheLimitMB", 0u, 4294967295u, 2048u},
    {97, "_ORVClient_Kestrin_MinimumDiskFreeMB", 0u, 4294967295u, 20u},
    {98, "_ORVClient_Kestrin_MinimumCacheDays", 0u, 4294967295u, 0u},
    {99, "_ORVClient_Kestrin_MaximumCacheDays", 1u, 4294967295u, 20u},
    {100, "_ORVClient_Kestrin_MaxLogSize", 0u, 1073741824u, 4194304u},
    {101, "_ORVClient_Kestrin_MaxActiveFileDownloads", 1u, 50u, 5u},
    {102, "_ORVClient_Kestrin_MulticastIntervalMilliseconds", 1u, 50u, 10u},
    {103, "_ORVClient_Relay_Chain_Days", 0u, 366u, 10u},
    {104, "_ORVClient_CloudContext_IMDSConfig", 0u, 2u, 0u},
    {105, "_ORVClient_HTTPServer_MaxConnections", 1u, 128u, 20u},
    {106, "_ORVClient_HTTPServer_MaxRequestLineLength", 0u, 4294967295u, 32768u},
    {107, "_ORVClient_HTTPServer_ReadTimeOut", 0u, 4294967295u, 60u},
    {108, "_ORVClient_HTTPServer_WriteTimeOut", 0u, 4294967295u, 300u},
    {109, "_ORVClient_HTTPServer_ThrottleKBPS", 0u, 4294967295u, 0u},
    {110, "_ORVGather_Log_FileSizeLimit", 0u, 4294967295u, 10485760u},
    {111, "_ORVGather_Log_GatherFailedAsError", 0u, 4294967295u, 1u},
    {112, "_ORVGather_Log_VerboseFlag", 0u, 4294967295u, 0u},
    {113, "_ORVGather_Indexer_WaitTime", 0u, 4294967295u, 32u},
    {114, "_ORVGather_Download_CacheLimitMB", 0u, 4294967295u, 1024u},
    {115, "_ORVGather_Download_DiffCacheLimitMB", 0u, 4294967295u, 4u},
    {116, "_ORVGather_Download_RetryMinutes", 0u, 4294967295u, 1u},
    {117, "_ORVGather_Download_MaxRetryMinutes", 0u, 4294967295u, 10u},
    {118, "_ORVGather_Download_RetryLimit", 0u, 4294967295u, 432u},
    {119, "_ORVGather_Download_ChannelThreshold", 0u, 4294967295u, 500000u},
    {120, "_ORVGather_Download_LimitBytesPerSecond", 0u, 4294967295u, 0u},
    {121, "_ORVGather_Download_DynamicThrottleEnabled", 0u, 4294967295u, 0u},
    {122, "_ORVGather_Download_DynamicThrottleMaxBytesPerSecond", 0u, 4294967295u, 4294967295u},
    {123, "_ORVGather_Download_DynamicThrottleMinBytesPerSecond", 0u, 4294967295u, 0u},
    {124, "_ORVGather_Download_DynamicThrottlePercentage", 0u, 100u, 0u},
    {125, "_ORVGather_Download_InactivityTimeout", 0u, 4294967295u, 30u},
    {126, "_ORVGather_Download_NumVersionsToServe", 0u, 4294967295u, 7u},
    {127, "_ORVGather_Download_MaxDownloadJobs", 0u, 4294967295u, 4294967295u},
    {128, "_ORVClient_A2A_TimeoutSeconds", 60u, 600u, 180u},
    {129, "_ORVClient_ActionManager_OverrideTimeoutSeconds", 0u, 4294967295u, 0u},
};

// Every boolean row: id, setting name, default.
const BooleanRow kBooleanRows[] = {
    {0, "_ORVClient_Comm_ConnectedToORVNetwork", true},
    {1, "_ORVClient_Comm_EnableConnectionTriggers", false},
    {2, "_ORVClient_ActionManager_HasMainDialog", true},
    {3, "_ORVClient_ActionManager_SpecialPrefetchPlugInInterruptedRetry", false},
    {4, "_ORVClient_Register_StopOnFlushError", false},
    {5, "_ORVClient_Resource_EnableMiniDump", true},
    {6, "_ORVClient_Resource_UseCpuTime", true},
    {7, "_ORVClient_Resource_Use32BitCounterWorkAround", false},
    {8, "_ORVClient_Comm_ListenEnable", true},
    {9, "_ORVClient_Comm_WakeOnLanForwardingEnable", false},
    {10, "_ORVClient_Comm_WakeOnLanForwardingDebugLogging", false},
    {11, "_ORVClient_Comm_CommandPollEnable", false},
    {12, "_ORVClient_Relay_EnableAutomaticSelection", false},
    {13, "_ORVClient_Relay_PingMinimalRepetitionCounts", true},
    {14, "_ORVClient_Download_DirectOnFail", false},
    {15, "_ORVClient_Download_Direct", false},
    {16, "_ORVClient_Download_MirrorBypass", false},
    {17, "_ORVClient_Download_DynamicThrottleEnabled", false},
    {18, "_ORVClient_Download_PreCacheStageEnabled", true},
    {19, "_ORVClient_Download_PreCacheStageContinueWhenDiskLimited", false},
    {20, "_ORVClient_RegistrationManager_RegisterWith51Relays", false},
    {21, "_ORVClient_ActionManager_LocaleEnable", true},
    {22, "_ORVClient_Comm_SkipInternetActiveTest", true},
    {23, "_ORVClient_Resource_EnableSideLineOptimization", true},
    {24, "_ORVClient_Resource_QuietEnable", false},
    {25, "_ORVClient_Comm_UseUrlMoniker", false},
    {26, "_ORVClient_ActionManager_RPMConflictExists", true},
    {27, "__RelaySelect_Automatic", false},
    {28, "_ORVClient_ActionManager_UIAllowSnooze", true},
    {29, "_ORVClient_ActionManager_UIAlwaysTopmost", false},
    {30, "_ORVClient_ActionManager_UIActionRunningTopmost", false},
    {31, "_ORVClient_ActionManager_ActionRunningTray", false},
    {32, "_ORVClient_ActionManager_PresentOfferAfterAllConstraints", false},
    {33, "_ORVClient_ActionManager_DisplaySingleActionSummary", true},
    {34, "_ORVClient_EMsg_EvalLog", false},
    {35, "_ORVClient_Comm_ProxyAutoDetect", false},
    {36, "_ORVClient_PowerHistory_EnablePowerHistory", false},
    {37, "_ORVClient_RelaySelect_DisableIPChangeTrigger", false},
    {38, "_ORVClient_RelaySelect_DelayOnIPChange", true},
    {39, "_ORVClient_RelaySelect_AlwaysOnIPListChange", false},
    {40, "_ORVClient_RelaySelect_Quarantine_Whitelist", false},
    {41, "_ORVClient_ActionManager_HideProgressTab", false},
    {42, "_ORVClient_Comm_IgnoreForceRefresh", false},
    {43, "_ORVClient_ActionManager_SuppressCompletionDialog", false},
    {44, "_ORVClient_ActionManager_SkipFinalRestartReport", false},
    {45, "_ORVClient_Download_DebugFailedDownloads", false},
    {46, "_ORVClient_Download_RetryHashMismatch", true},
    {47, "_ORVClient_Inspector_ActiveDirectory_Disable", false},
    {48, "_ORVClient_UsageManager_EnableAppUsage", false},
    {49, "_ORVClient_UsageManager_EnableAppUsageSummary", false},
    {50, "_ORVClient_UsageManager_EnableAppUsageSummaryPath", false},
    {51, "_ORVClient_Inspector_ForceSpotlightAppSearch", false},
    {52, "_ORVClient_ProcessInfo_DisableProcessAccessHelpers", false},
    {53, "_ORVClient_PersistentConnection_Enabled", false},
    {54, "_ORVClient_Kestrin_Enabled", false},
    {55, "_ORVClient_Kestrin_IsPassive", false},
    {56, "_ORVClient_Kestrin_UseBroadcast", false},
    {57, "_ORVClient_Kestrin_UseNoSpaceDownload", false},
    {58, "_ORVClient_ActionManager_Pelmv3Enable", false},
    {59, "_ORVClient_Comm_ForceHttpsOnRelay", false},
    {60, "_ORVClient_Download_UntrustedSites", false},
    {61, "_ORVClient_Download_IgnoreDefaultCaCerts", false},
    {62, "_ORVClient_HTTPServer_UseKeepAlive", true},
    {63, "_ORVGather_Comm_UseUrlMoniker", true},
    {64, "_ORVGather_Comm_UseDownloadService", false},
    {65, "_ORVGather_Download_HasHashIndex", false},
    {66, "_ORVGather_Download_HasUrlIndex", false},
    {67, "_ORVGather_Download_CheckParentFlag", true},
    {68, "_ORVGather_Download_CheckInternetFlag", true},
    {69, "_ORVClient_Resource_GPSEnable", false},
    {70, "_ORVClient_ActionManager_PersistRunningMessage", false},
    {71, "_ORVRelay_DMZ_ChildEnable", false},
    {72, "_ORVRelay_PersistentConnection_OpenParent", false},
    {73, "_ORVHexport_PersistentConnection_OpenParent", false},
    {74, "_ORVClient_DMI_SysFirmwareDisable", false},
    {75, "_ORVClient_Comm_ForceNotActionsiteEvaluation", false},
    {76, "_ORVClient_Download_DirectRecovery", false},
    {77, "_ORVClient_Download_FastHashVerify", false},
    {78, "_ORVClient_PowerShell_DisableExecPolicyBypass", false},
    {79, "_ORVClient_Download_ResetOnRelaySwitch", false},
};

// Every string row: id, setting name, default, allowed texts (none: any), protected name.
const StringRow kStringRows[] = {
    {0, "_ORVClient_ActionManager_UIArg", "", {}, ""},
    {1, "_ORVClient_Comm_ProxyUser", "", {}, ""},
    {2, "_ORVClient_Comm_ProxyPass", "", {}, "ORVClient_Comm_ProxyPass"},
    {3, "_ORVClient_Comm_ProxyServer", "", {}, ""},
    {4, "_ORVClient_Comm_WakeOnLanSubnetCidrOverride", "", {}, ""},
    {5, "_ORVClient_Comm_WakeOnLanForwardingSubnetPassword", "", {}, "ORVClient_Comm_WakeOnLanForwardingSubnetPassword"},
    {6, "__PathToDownloadRelayUrl", "vkmirror/downloads", {}, ""},
    {7, "__PathToReportRelayCGI", "cgi-bin/vkenterprise/PostResults.exe", {}, ""},
    {8, "__PathToRegistrationRelayCGI", "cgi-bin/vkenterprise/clientregister.exe", {}, ""},
    {9, "__PathToGatherRelayCGI", "cgi-bin/vkenterprise/ORVGatherMirror.exe", {}, ""},
    {10, "_ORVClient_Download_ThrottleGroup", "", {}, ""},
    {11, "_ORVClient_ActionManager_Locale", "", {}, ""},
    {12, "_ORVClient_Resource_QuietStartTime", "", {}, ""},
    {13, "__RelayServer1", "", {}, ""},
    {14, "__RelayServer1ByAddr", "", {}, ""},
    {15, "__RelayServer2", "", {}, ""},
    {16, "__RelayServer2ByAddr", "", {}, ""},
    {17, "_ORVClient_RelaySelect_TertiaryRelayList", "", {}, ""},
    {18, "_ORVClient_RelaySelect_TertiaryRelayListByAddr", "", {}, ""},
    {19, "_ORVClient_RelaySelect_FailoverRelay", "", {}, ""},
    {20, "_ORVClient_RelaySelect_FailoverRelayByAddr", "", {}, ""},
    {21, "_ORVClient_RelaySelect_FailoverRelayList", "", {}, ""},
    {22, "_ORVClient_RelaySelect_QuarantineModeRelayList", "", {}, ""},
    {23, "_ORVClient_Report_Encryption", "optional", {"required", "optional", "none"}, ""},
    {24, "_ORVClient_Cryptography_FipsMode", "optional", {"required", "optional", "none"}, ""},
    {25, "__LockState", "", {}, ""},
    {26, "_ORVClient_ActionManager_HistoryModeUser", "UI", {"UI", "NonTrivial", "All", "None"}, ""},
    {27, "_ORVClient_ActionManager_HistoryModeTech", "All", {"UI", "NonTrivial", "All", "None"}, ""},
    {28, "_ORVClient_ActionManager_TrayMode", "OffersTray", {"NoTray", "ActionsTray", "OffersTray", "AlwaysTray"}, ""},
    {29, "_ORVClient_ActionManager_BalloonMode", "HalfBalloon", {"NoBalloon", "HalfBalloon", "AlwaysBalloon"}, ""},
    {30, "_ORVClient_ActionManager_UIEnableMode", "All", {"All", "Local", "None"}, ""},
    {31, "_ORVClient_ActionManager_UIRemote", "", {}, ""},
    {32, "_ORVClient_ActionManager_SelfServiceApp", "", {}, ""},
    {33, "_ORVClient_ActionManager_Pelmv2Mode", "PelmV2UINone", {"PelmV2UINone", "PelmV2UIAll", "PelmV2UIDashboard"}, ""},
    {34, "_ORVClient_Register_Affiliation_SeekList", "", {}, ""},
    {35, "_ORVClient_LastShutdown_Reason", "", {}, ""},
    {36, "_ORVClient_EngineFailure_Time", "", {}, ""},
    {37, "_ORVClient_EngineFailure_Content", "", {}, ""},
    {38, "_ORVClient_Inspector_Blacklist", "", {}, ""},
    {39, "_ORVClient_Comm_IPCommunicationsMode", "", {"Ipv4ThenIpv6", "Ipv6ThenIpv4", "OnlyIpv4"}, ""},
    {40, "_ORVClient_ActionManager_InitialUITab", "", {}, ""},
    {41, "_ORVClient_UsageManager_EnableAppUsageSummaryApps", "", {}, ""},
    {42, "_ORVClient_PersistentConnection_SubnetCidrOverride", "", {}, ""},
    {43, "_ORVClient_Download_CaCertDirectory", "", {}, ""},
    {44, "_ORVClient_Download_CaCertPath", "", {}, ""},
    {45, "_ORVClient_CloudContext_AzureIMDSVersion", kMetadataURL, {}, ""},
    {46, "_ORVGather_Comm_ParentRelayURL", "", {}, ""},
    {47, "_ORVGather_Download_ThrottleGroup", "", {}, ""},
    {48, "_ORVClient_SecureRegistration", "", {}, "_ORVClient_SecureRegistration"},
    {49, "_ORVServer_Database_Password", "", {}, "ORVServer_Database_Password"},
    {50, "_Enterprise Server_ClientRegister_ProxyPass", "", {}, "Proxy_Password"},
    {51, "_ORVRelay_Comm_KeyExchangePassword", "", {}, "ORVRelay_Comm_KeyExchangePassword"},
    {52, "_ORVRelay_Comm_ClientCertUpdatePassword", "", {}, "ORVRelay_Comm_ClientCertUpdatePassword"},
    {53, "_ORVRelay_Diagnostics_Password", "", {}, "ORVRelay_Diagnostics_Password"},
    {54, "_ORVClient_ActionManager_OverrideDisposition", "abandon", {"abandon", "terminate"}, ""},
    {55, "_ORVClient_HTTPServer_HostName", "", {}, ""},
    {56, "_ORVClient_HTTPServer_BindAddressList", "", {}, ""},
    {57, "__ORVRelay_DMZ_ParentRelay", "", {}, ""},
    {58, "_ORVClient_Download_Direct_Domainlist", "", {}, ""},
    {59, "_ORVClient_Kestrin_ExcludedSubnetList", "", {}, ""},
    {60, "_ORVClient_Download_Direct_SubnetList", "", {}, ""},
};

// Every file-location row: id, setting name.
const FileLocationRow kFileLocationRows[] = {
    {0, "_ORVClient_Resource_TrackingFile"},
    {1, "_ORVClient_EMsg_File"},
    {2, "_ORVClient_ActionManager_UISessionDirectory"},
    {3, "_ORVClient_Comm_TunnelCertificate"},
    {4, "_ORVGather_Download_HashIndexPath"},
    {5, "_ORVGather_Indexer_TriggerPath"},
    {6, "_ORVGather_Download_UrlIndexPath"},
    {7, "_ORVClient_Kestrin_DebugOutPath"},
};
// clang-format on

std::string S(const UStringRef<UTF8>& t) {
  // Built from the start and the length, so no terminator is needed. The result is a copy and does
  // not change when the cache publishes another value.
  return std::string(reinterpret_cast<const char*>(t.begin()), t.SizeInUnits());
}

// Returns the verdict on the text and fails the test when the name belongs to no option. Without
// that second part a misspelled name would go unnoticed, since a name that no table holds counts
// as valid whatever the text is.
bool Valid(const std::string& name, const std::string& text) {
  bool isOption = false;
  const bool valid = IsValidOptionValue(TextRef(name), TextRef(text), isOption);
  // EXPECT rather than ASSERT, because a fatal assertion returns without a value and so compiles
  // only in a function returning void.
  EXPECT_TRUE(isOption) << name;
  return valid;
}

// Gives each test a temporary settings root and a cache whose rows are all marked, so that the
// first read of a row looks at this root and not at values left in memory.
class OptionTables : public ::testing::Test {
 protected:
  void SetUp() override {
    // Has to be in place before a secret is read, since its protected text is opened through the
    // installed protection.
    SecretTextProtection::Install(&protection);
    // The cache is one instance for the whole process. Rows loaded by an earlier test would
    // otherwise go on serving that test's values.
    OptionCache::The().MarkForReload();
  }
  void TearDown() override {
    // Rows loaded here hold values of a root that is about to be removed; the mark makes the next
    // user of the cache read them again.
    OptionCache::The().MarkForReload();
    // The members are destroyed after TearDown, so a pointer left installed would point to an
    // object that is gone.
    SecretTextProtection::Install(nullptr);
  }

  // Recognizes its texts by the P: in front: what the side file holds as P:secret reads as secret.
  MarkingProtection protection{"P:", true};
  // Declared after the protection, hence created after it and destroyed before it.
  TemporarySettingsRoot root;
};

// Ties each row together from two directions: the id must give the name and the default, and the
// name must lead validation to the same row's limits. Two rows with swapped names or limits fail
// here.
TEST_F(OptionTables, NumericRows) {
  // Stops the test at once on a different count, so an option added to the ids without a row above
  // fails here instead of going untested.
  ASSERT_EQ(std::size(kNumericRows), kNumericOptionCount);
  for (const NumericRow& row : kNumericRows) {
    const auto id = static_cast<NumericOptionId>(row.id);
    EXPECT_EQ(S(GetOptionValueNumericName(id)), row.name);
    EXPECT_EQ(GetOptionValueNumeric(id), row.otherwise) << row.name;  // never clamped
    // The limits belong to the valid range: row 62 must accept both 0 and 366.
    EXPECT_TRUE(Valid(row.name, std::to_string(row.minimum))) << row.name;
    EXPECT_TRUE(Valid(row.name, std::to_string(row.maximum))) << row.name;
    // Nothing lies below a minimum of 0. In unsigned arithmetic 0 - 1 wraps to 4294967295, which
    // row 0 would rightly accept, and the check below would fail.
    if (row.minimum > 0) {
      // One below the minimum: row 27, with a minimum of 60, must refuse 59.
      EXPECT_FALSE(Valid(row.name, std::to_string(row.minimum - 1))) << row.name;
    }
    // Rows whose maximum is the largest 32-bit number are left out, as no 32-bit number lies above
    // it.
    if (row.maximum < 4294967295u) {
      // The sum is made in 64 bits, so it cannot wrap. Row 62 tries 367 and row 25 tries 65536.
      EXPECT_FALSE(Valid(row.name, std::to_string(uint64_t(row.maximum) + 1))) << row.name;
    }
  }
}

// Needs no edge arithmetic as the numeric test does: the accepted texts are the same two for each
// row, so only the name and the default differ between rows.
TEST_F(OptionTables, BooleanRows) {
  // Also guards the casts below: with equal counts, the ids listed above run exactly to the end of
  // the boolean table.
  ASSERT_EQ(std::size(kBooleanRows), kBooleanOptionCount);
  for (const BooleanRow& row : kBooleanRows) {
    const auto id = static_cast<BooleanOptionId>(row.id);
    EXPECT_EQ(S(GetOptionValueBooleanName(id)), row.name);
    // Read from an empty store, so the answer is the table's default. A wrong default would
    // otherwise show only on machines where the setting is missing.
    EXPECT_EQ(GetOptionValueBoolean(id), row.otherwise) << row.name;
    EXPECT_TRUE(Valid(row.name, "0"));
    EXPECT_TRUE(Valid(row.name, "1"));
    // The first number past the two accepted ones; validation refuses it instead of taking any
    // number other than 0 as true.
    EXPECT_FALSE(Valid(row.name, "2"));
  }
}

// A setting the store keeps only in its side file must be read from there, or what was
// written can never be read back.
TEST_F(OptionTables, EverySecretTheStoreProtectsHasItsProtectedName) {
  // The store's own list of secrets, separate from the option tables. The store writes the
  // protected copy under the name it finds here and the cache reads it under the name in its row,
  // so the two have to be equal.
  const ClientObfSettingMapping& map = ClientObfSettingMapping::The();
  for (const StringRow& row : kStringRows) {
    // Goes one way only: a setting that the store protects must have its protected name in the
    // table. Rows that the store does not protect are passed over, whatever their protected name.
    if (!map.DoesRequireObfuscation(TextRef(row.name)))
      continue;
    // Compared as std::string, so the letters count and not the addresses. A protected setting
    // whose row has no protected name fails too, because the left side is then empty.
    EXPECT_EQ(std::string(row.protectedName), StringOf(map.GetObfKeyName(TextRef(row.name))))
        << row.name;
  }
}

// Works in two passes: the first collects the file contents for all the secrets, the second reads
// each row and checks it. Rows that are no secrets get no entry in either file, so they show their
// defaults.
TEST_F(OptionTables, StringRows) {
  ASSERT_EQ(std::size(kStringRows), kStringOptionCount);
  // Every secret is stored as the empty text, its protected copy in the agent's side file.
  std::string config, side;
  for (const StringRow& row : kStringRows) {
    // A first character that is the terminator means an empty protected name, so the row is no
    // secret and needs no entry.
    if (*row.protectedName == '\0')
      continue;
    // The setting has to be there with an empty value, as this is what sends the read of a secret
    // on to the side file.
    config += std::string("[Software\\Velkor\\RazovazevuDedoro\\Settings\\Client\\") + row.name +
              "]\nvalue = \"\"\n";
    // The secret contains the row's own setting name, so two rows with exchanged protected names
    // are caught: row 49 must read as "secret _ORVServer_Database_Password" and nothing else.
    side += std::string("[") + row.protectedName + "]\nvalue = P:secret " + row.name + "\n";
  }
  // Both files are written before the first read of a string row. SetUp has marked the rows and
  // none was loaded since, so no further mark is needed.
  root.Write(kAgentConfig, config);
  root.Write(kAgentSideFile, side);
  for (const StringRow& row : kStringRows) {
    const auto id = static_cast<StringOptionId>(row.id);
    EXPECT_EQ(S(GetOptionValueStringName(id)), row.name);
    // Starts as true, so a row without a stored value passes only if the call sets it to false.
    bool found = true;
    const std::string value = S(GetOptionValueString(id, found));
    if (*row.protectedName != '\0') {
      // The text arrives without its P: mark, which shows that the cache opened it and did not
      // hand out the side file's content as it stands.
      EXPECT_EQ(value, std::string("secret ") + row.name);
      // A secret counts as found although the setting itself holds an empty value, because the
      // protected copy supplies the text.
      EXPECT_TRUE(found) << row.name;
    } else {
      // Covers rows with a value list as well: row 28 gives OffersTray, in the letter case of the
      // table.
      EXPECT_EQ(value, row.otherwise) << row.name;
      EXPECT_FALSE(found) << row.name;
    }
    for (const std::string& member : row.allowed)
      EXPECT_TRUE(Valid(row.name, member)) << row.name << " " << member;
    // One check for both sorts of row: a row with a list must refuse the text, which is in none of
    // the lists, and a row without a list must accept it. A list forgotten on either side makes
    // the two answers differ.
    EXPECT_EQ(Valid(row.name, "NotAMember"), row.allowed.empty()) << row.name;
  }
}

// Checks less per row than the other tables, as a location has only its name; what remains is that
// the name is right and that a missing setting is reported as such.
TEST_F(OptionTables, FileLocationRows) {
  ASSERT_EQ(std::size(kFileLocationRows), kFileLocationOptionCount);
  for (const FileLocationRow& row : kFileLocationRows) {
    const auto id = static_cast<FileLocationOptionId>(row.id);
    // Asked of the instance, because the free functions give the names of numeric, boolean and
    // string options but not of file locations.
    EXPECT_EQ(S(OptionCache::The().GetValueFileLocationName(id)), row.name);
    bool found = true;
    // The empty location alone would not tell a missing setting from one stored without a path;
    // the flag checked next does.
    EXPECT_TRUE(GetOptionValueFileLocation(id, found).IsEmpty()) << row.name;
    EXPECT_FALSE(found);
    // The text is not judged for a location, so this tests the lookup: Valid fails when the name
    // is not found among the options.
    EXPECT_TRUE(Valid(row.name, "anything at all"));
  }
}

// Needs no fixture, since no setting is read or written. The check matters because the cache takes
// an id as a row number: with two rows exchanged, each id would silently serve the other's
// setting.
TEST(OptionTableIds, ARowOutOfPlaceIsASettingTableError) {
  // CheckRowIds is a template that uses only the id member, so a local type with an int can take
  // the place of the real rows.
  struct Row {
    int id;
  };
  const Row inOrder[] = {{0}, {1}, {2}};
  // Holds the same three ids with the last two exchanged, so a check for missing or repeated ids
  // would find nothing. Comparing with the position fails at index 1, where the id is 2.
  const Row moved[] = {{0}, {2}, {1}};
  // The count is passed along because the array arrives as a pointer, which does not carry its
  // length.
  EXPECT_NO_THROW(option_cache_internal::CheckRowIds(inOrder, 3));
  EXPECT_THROW(option_cache_internal::CheckRowIds(moved, 3), SettingTableError);
  // The real tables. The constructor makes the same check, so a misplaced row could already raise
  // the error from The, which is called inside the macro and therefore reported as a failure too.
  EXPECT_NO_THROW(OptionCache::The().ValidateSettingTable());
}

}  // namespace

}  // namespace orv::settings
