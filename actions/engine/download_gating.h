#pragma once

// The download gate: before an action may run, everything its script downloads must be
// present and verified in the agent's download cache. The state evaluation of an action asks
// the gate once per pass; the gate checks the action file's signature (for Downloads) before
// it believes the script's download commands, has the download list built, asks the download
// manager for the job's status and the relay for availability, starts jobs, applies the
// action's distribution period (a random start delay that spreads the load of many agents)
// and turns every outcome into one of:
//   may proceed      true
//   wait             false, with the constrained flag and a code on the action, and (with
//                    an item) a blocking-constraint record that tells the engine when to
//                    look again
//   fail             DownloadConfigurationError, DownloadJobFailed, DownloadJobHashMismatch
//                    (download_jobs.h), or the list builder's errors
//
//   GateAction          what the gate reads and writes of the action being evaluated (the
//                       state evaluation's working record derives from it)
//   GateNotation        the fields of the action's notation the gate reads and writes
//   ReadGateNotation, WriteGateNotation
//                       those fields from and into the notation itself
//   DownloadGateSettings the settings the gate reads
//   DownloadListBuilder the script walks the gate needs: the syntax check and the list
//   DownloadGate        the gate: ProcessDownloadPrefetch (script type, site, origin id,
//                       then the period and downloads), ProcessDistributionPeriodAndDownloads,
//                       ActionDownloadStatus, and the constraint set-ups
//
// Codes (GateCode): 201 origin id not a number, 202 no site, 208 distribution period,
// 209 waiting for downloads, 222 signature failed for Downloads (state only), 231 disk limit,
// 232 free disk space, 236 hash mismatch retried, 237 text did not transcode, 241 size limit,
// 247 no space for active downloads.
//
// An action on the list of actions waiting for downloads (pending_list.h) is not asked about
// again until the list says so (its interval, a ping with a free job slot, a trigger); then
// it leaves the list and its status is taken in full.
//
// A refusal is never an exception. The distribution start time is drawn once, only after the
// downloads are ready or available, and is reset to 0 when they stop being available before
// it arrives, so that a new delay is drawn.
//
// Example:
//   DownloadGate gate(host, engine, settings, builder);
//   GateNotation notation{...};
//   if (!gate.ProcessDistributionPeriodAndDownloads(period, action, notation, &item, false,
//                                                   false))
//     return false;        // waiting: action.blockingCode says why
//
// Main thread only; the download manager's jobs run on their own threads and are reached
// only through ActionDownloadJobs.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "actions/commands/download_list.h"
#include "actions/engine/download_jobs.h"
#include "foundation/base/text/ustring.h"
#include "foundation/base/time/instant.h"
#include "foundation/files/file_location.h"

namespace orv::registry {
class Site;
}  // namespace orv::registry
namespace orv::evaluation {
class MessageLocation;
}  // namespace orv::evaluation

namespace orv::action_engine {

class ActionEngineHost;
class ActionManager;
struct RelevantActionItem;

namespace GateCode {
inline constexpr std::uint8_t groupMemberReady = 8;
inline constexpr std::uint8_t originNotNumber = 201;
inline constexpr std::uint8_t noSite = 202;
inline constexpr std::uint8_t distributionWait = 208;
inline constexpr std::uint8_t downloadsPending = 209;
inline constexpr std::uint8_t signatureFailed = 222;
inline constexpr std::uint8_t diskLimited = 231;
inline constexpr std::uint8_t diskFreeLimited = 232;
inline constexpr std::uint8_t hashMismatchRetry = 236;
inline constexpr std::uint8_t notTranscoded = 237;
inline constexpr std::uint8_t sizeLimited = 241;
inline constexpr std::uint8_t noActiveSpace = 247;
}  // namespace GateCode

// The action script's content type code; other scripts pass the gate at once.
inline constexpr std::uint32_t cActionScriptType = 16417;

struct GateAction {
  std::uint64_t actionId = 0;
  std::uint32_t adviceIndex = 0;
  std::uint32_t scriptType = cActionScriptType;
  base::CopiedUString<base::UTF8> script;
  base::CopiedUString<base::UTF8> siteContext;    // the issuing site's URL
  base::CopiedUString<base::UTF8> pragleContext;  // the origin content id as text
  std::uint64_t originContentId = 0;
  const registry::Site* site = nullptr;
  base::CopiedUString<base::UTF8> siteName;
  files::FileLocation messageFile;  // the action's message file (the signature check)
  commands::DownloadList downloadList;
  std::uint64_t downloadSize = 0;  // bytes still to download, as last computed
  bool constrained = false;
  std::uint8_t blockingCode = 0;
};

struct GateNotation {
  base::Instant distributionStart;  // 0 while none is drawn
  std::uint64_t largestDownloadSize = 0;
  bool offer = false;
};

// The gate's fields as the action's notation keeps them (so they outlive a restart of the
// agent); writing changes the notation only when a field differs.
GateNotation ReadGateNotation(evaluation::MessageLocation& location);
void WriteGateNotation(evaluation::MessageLocation& location, const GateNotation& fields);

struct DownloadGateSettings {
  bool retryHashMismatch = true;            // "_ORVClient_Download_RetryHashMismatch"
  std::uint32_t sizeLimitMB = 4294967295u;  // "_ORVClient_Download_SizeLimitMB"; max: none
  bool fastHashVerify = false;              // "_ORVClient_Download_FastHashVerify"
  std::uint32_t minimumDiskFreeMB = 20;
  std::uint32_t preCacheStageDiskLimitMB = 250;
  std::uint32_t normalStageDiskLimitMB = 2048;
  bool mirrorDownloadUrlConfigured = false;
  bool preferredRelay = false;
  bool dynamicDownloadsCompatible = true;
  bool selfServiceOffers = false;
  // The content encoding's name: a text that did not convert waits until it changes.
  base::CopiedUString<base::UTF8> contentEncodingName;
};

// The syntax-only walk of a script (the download pre-pass on a scratch list, action id 0):
// whether it has download commands and a prefetch block. Unknown commands and every other
// syntax error raise (ActionSyntaxError and kin), as the full walk would.
void SyntaxCheckAction(const base::UStringRef<base::UTF8>& script,
                       const base::UStringRef<base::UTF8>& siteContext, bool& hasDownloadCommands,
                       bool& hasPrefetchBlock);

class DownloadListBuilder {
 public:
  virtual ~DownloadListBuilder() = default;
  // A syntax-only walk of the script.
  virtual void SyntaxCheckAction(const base::UStringRef<base::UTF8>& script,
                                 const base::UStringRef<base::UTF8>& siteContext,
                                 bool& hasDownloadCommands, bool& hasPrefetchBlock) = 0;
  // The action's download list; built: the walk reached the end.
  virtual void BuildDownloadListFromAction(GateAction& action, commands::DownloadList& list,
                                           bool& hasDownloadCommands, bool& built, int pace) = 0;
};

// The members of a multiple-action group as the group's download prefetch walks them (the
// group evaluation implements it over the group's message).
struct GroupMember {
  GateAction action;        // its header fields, site and script type
  GateNotation notation;    // written back by SetMember
  std::string scriptBytes;  // the member's script as stored
  bool relevant = true;
};
class GroupMembers {
 public:
  virtual ~GroupMembers() = default;
  // Member number (from 0); false past the last member.
  virtual bool Member(std::uint16_t number, GroupMember& member) = 0;
  // The member's notation after the gate looked at it.
  virtual void SetMember(std::uint16_t number, const GroupMember& member) = 0;
  // A member that may proceed: its download list is known (the peer cache hears of it, and
  // with continueWhenDiskLimited the files evicted for it are logged).
  virtual void MemberReady(std::uint16_t number, const GroupMember& member,
                           bool continueWhenDiskLimited) = 0;
};

class DownloadGate {
 public:
  DownloadGate(ActionEngineHost& host, ActionManager& engine, const DownloadGateSettings& settings,
               DownloadListBuilder& builder);
  // The agent's settings change while it runs (registration supplies the mirror URL): the
  // caller hands the current ones before each pass.
  void SetSettings(const DownloadGateSettings& settings) { settings_ = settings; }

  // Raw script bytes of the action's message and their conversion to UTF-8 (false: they
  // did not convert).
  using Transcode =
      std::function<bool(const std::string& bytes, base::CopiedUString<base::UTF8>& out)>;
  bool ProcessDownloadPrefetch(GateAction& action, GateNotation& notation, RelevantActionItem* item,
                               const std::string& scriptBytes, const Transcode& transcode,
                               std::uint32_t periodMinutes, bool preCache,
                               bool continueWhenDiskLimited);
  bool ProcessDistributionPeriodAndDownloads(std::uint32_t periodMinutes, GateAction& action,
                                             GateNotation& notation, RelevantActionItem* item,
                                             bool preCache, bool continueWhenDiskLimited);
  // Every member's downloads, from the member at the group item's cursor (downloadRound):
  // a member that may proceed gets code 8; the first that waits stops the walk and keeps the
  // cursor there. After the last member the walk is done (true) when it began at member 0 or
  // continueWhenDiskLimited is set; otherwise the cursor goes back to 0 and the next pass
  // checks every member again (false). Each member's code reaches its action state.
  bool ProcessGroupDownloadPrefetch(RelevantActionItem& groupItem, GroupMembers& members,
                                    const Transcode& transcode, std::uint32_t periodMinutes,
                                    bool preCache, bool continueWhenDiskLimited);
  bool ActionDownloadStatus(GateAction& action, RelevantActionItem* item, bool& ready,
                            bool& available, DownloadJobStatus& status, std::uint32_t& retryMinutes,
                            int pace, bool preCache);

  void SetupTimedConstraint(RelevantActionItem& item, const GateAction& action);
  void SetupChangeSettingConstraint(RelevantActionItem& item, const GateAction& action);
  void SetTranscodeConstraint(GateAction& action, RelevantActionItem* item);
  bool HandleHashMismatch(const DownloadHashMismatchInfo& info, const GateAction& action);

  // At start-up: every entry under the download root's site folders goes, except, with the
  // pre-cache stage enabled, those named by the decimal id of a relevant action or, since
  // nothing is evaluated yet, of an action whose message is still in the index. Deletion
  // reaches only below the data folder.
  void PurgeNonRelevantPreCacheDownloads(const files::FileLocation& downloadRoot,
                                         bool preCacheEnabled);
  // For each member id: a "removed" mark in its download folder (root / site / id) is
  // logged ("Removed pre-cached files due to setting.") and deleted.
  void LogRemovedFiles(const files::FileLocation& downloadRoot,
                       const base::UStringRef<base::UTF8>& siteName,
                       const std::vector<std::pair<std::uint32_t, std::uint64_t>>& members);

  // The masthead the signature check reads (the action masthead unless set).
  void SetMasthead(const files::FileLocation& masthead) {
    masthead_ = masthead;
    mastheadSet_ = true;
  }
  // The random source of the distribution delay (SecureRandom32 unless set).
  void SetRandom(std::function<std::uint32_t()> random) { random_ = std::move(random); }

 private:
  bool ActionInIndex(std::uint64_t actionId);
  bool ActOnStatus(DownloadJobStatus status, bool ready, bool available, GateAction& action,
                   RelevantActionItem* item, std::uint32_t retryMinutes, int pace, bool preCache,
                   bool continueWhenDiskLimited);
  bool JobRequest(GateAction& action, RelevantActionItem* item, int pace, bool preCache);
  void Wait209(GateAction& action, RelevantActionItem* item, DownloadJobStatus status,
               bool recordStatus);
  void Log(const GateAction& action, const std::string& line);

  ActionEngineHost& host_;
  ActionManager& engine_;
  DownloadGateSettings settings_;
  DownloadListBuilder& builder_;
  files::FileLocation masthead_;
  bool mastheadSet_ = false;
  std::function<std::uint32_t()> random_;
};

}  // namespace orv::action_engine
