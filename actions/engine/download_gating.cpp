#include "actions/engine/download_gating.h"

#include <algorithm>
#include <charconv>

#include "actions/engine/action_manager.h"
#include "actions/engine/action_signature.h"
#include "actions/engine/pending_list.h"
#include "actions/commands/mirror_download_action_parser.h"
#include "foundation/base/bytes/data.h"
#include "content/evaluation/action_data.h"
#include "content/evaluation/message_location.h"
#include "content/evaluation/notation_cache.h"
#include "trust/crypto/random.h"
#include "foundation/files/file_loop.h"
#include "foundation/files/file_operations.h"
#include "foundation/files/storage_path.h"

using namespace orv::commands;
using namespace orv::control;
using namespace orv::evaluation;

namespace orv::action_engine {

using namespace orv::crypto;
using namespace orv::base;
using namespace orv::files;

namespace {

constexpr std::uint64_t kMB = std::uint64_t{1} << 20;

std::string Str(const UStringRef<UTF8>& t) {
  return std::string(reinterpret_cast<const char*>(t.begin()), t.SizeInUnits());
}

UStringRef<UTF8> Ref(const std::string& s) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  return UStringRef<UTF8>(p, p + s.size());
}

bool ParseId(const UStringRef<UTF8>& text, std::uint64_t& id) {
  const char* b = reinterpret_cast<const char*>(text.begin());
  const char* e = b + text.SizeInUnits();
  if (b == e)
    return false;
  auto [end, error] = std::from_chars(b, e, id);
  return error == std::errc() && end == e;
}

void Constrain(GateAction& action, std::uint8_t code) {
  action.constrained = true;
  action.blockingCode = code;
}

const std::vector<PendingDownloadItem>& Items(RelevantActionItem* item) {
  static const std::vector<PendingDownloadItem> none;
  return item != nullptr && item->downloads ? item->downloads->items : none;
}

// The constraint record of a wait that ends with a change at the site or its downloads.
void Record(RelevantActionItem& item, const GateAction& action, std::uint8_t code) {
  item.constraint.Reset();
  item.constraint.actionId = action.actionId;
  item.constraint.code = code;
  item.constraint.text = action.siteContext;
}

}  // namespace

void SyntaxCheckAction(const UStringRef<UTF8>& script, const UStringRef<UTF8>& siteContext,
                       bool& hasDownloadCommands, bool& hasPrefetchBlock) {
  MirrorDownloadActionParser parser;
  DownloadList scratch;
  WinVersion minimum;
  bool downloads = false;
  parser.BuildMirrorDownloadList(script, scratch, minimum, downloads,
                                 {.syntaxCheck = true, .siteName = siteContext});
  hasDownloadCommands = downloads;
  hasPrefetchBlock = parser.PrefetchBlockSeen();
}

DownloadGate::DownloadGate(ActionEngineHost& host, ActionManager& engine,
                           const DownloadGateSettings& settings, DownloadListBuilder& builder)
    : host_(host), engine_(engine), settings_(settings), builder_(builder) {}

void DownloadGate::Log(const GateAction& action, const std::string& line) {
  host_.LogActionMessage(action.adviceIndex, line);
}

bool DownloadGate::ProcessDownloadPrefetch(GateAction& action, GateNotation& notation,
                                           RelevantActionItem* item, const std::string& scriptBytes,
                                           const Transcode& transcode, std::uint32_t periodMinutes,
                                           bool preCache, bool continueWhenDiskLimited) {
  if (action.scriptType != cActionScriptType)
    return true;
  if (action.site == nullptr) {
    PendingList::RemoveFromList(action.actionId);
    Constrain(action, GateCode::noSite);
    return false;
  }
  if (!ParseId(action.pragleContext.Ref(), action.originContentId)) {
    PendingList::RemoveFromList(action.actionId);
    Constrain(action, GateCode::originNotNumber);
    return false;
  }
  if (scriptBytes.empty())
    return true;
  CopiedUString<UTF8> text;
  if (!transcode(scriptBytes, text)) {
    SetTranscodeConstraint(action, item);
    return false;
  }
  action.script = std::move(text);
  OriginPragleID origin(action.originContentId);
  return ProcessDistributionPeriodAndDownloads(periodMinutes, action, notation, item, preCache,
                                               continueWhenDiskLimited);
}

bool DownloadGate::ProcessGroupDownloadPrefetch(RelevantActionItem& groupItem,
                                                GroupMembers& members, const Transcode& transcode,
                                                std::uint32_t periodMinutes, bool preCache,
                                                bool continueWhenDiskLimited) {
  const std::uint16_t cursor = groupItem.downloadRound;
  GroupMember member;
  for (std::uint16_t number = cursor; members.Member(number, member); ++number) {
    if (!member.relevant)
      continue;
    const bool ready =
        ProcessDownloadPrefetch(member.action, member.notation, &groupItem, member.scriptBytes,
                                transcode, periodMinutes, preCache, continueWhenDiskLimited);
    if (ready) {
      Constrain(member.action, GateCode::groupMemberReady);
      if (continueWhenDiskLimited &&
          (groupItem.downloadStateFlags[1] || groupItem.downloadStateFlags[2])) {
        auto& ids = groupItem.subActionIds;
        if (std::find(ids.begin(), ids.end(), member.action.actionId) == ids.end())
          ids.push_back(member.action.actionId);
      }
      members.MemberReady(number, member, continueWhenDiskLimited);
    }
    ActionState state = host_.State(member.action.adviceIndex);
    const bool failed = member.action.constrained;
    if (((state.actionFlags & ActionStateFlag::codeInForce) != 0) != failed ||
        state.actionCode != member.action.blockingCode) {
      state.actionFlags =
          static_cast<std::uint16_t>(failed ? state.actionFlags | ActionStateFlag::codeInForce
                                            : state.actionFlags & ~ActionStateFlag::codeInForce);
      state.actionCode = member.action.blockingCode;
      host_.SetState(member.action.adviceIndex, state);
    }
    members.SetMember(number, member);
    if (!ready) {
      groupItem.downloadRound = number;
      return false;
    }
  }
  if (continueWhenDiskLimited || cursor == 0)
    return true;
  groupItem.downloadRound = 0;
  return false;
}

bool DownloadGate::ProcessDistributionPeriodAndDownloads(std::uint32_t periodMinutes,
                                                         GateAction& action, GateNotation& notation,
                                                         RelevantActionItem* item, bool preCache,
                                                         bool continueWhenDiskLimited) {
  if (item != nullptr &&
      item->constraint.downloadStatus ==
          static_cast<std::uint32_t>(DownloadJobStatus::ActiveDownloadsNoSpace) &&
      !item->downloadStateFlags[2] && item->constraint.code != GateCode::noActiveSpace) {
    item->downloadStateFlags[0] = true;
    host_.SetReportPending();
  }

  int pace = 0;
  const ActionState state = host_.State(action.adviceIndex);
  if (item != nullptr && item->acceleratedUI && notation.offer &&
      (state.actionFlags & ActionStateFlag::offerAccepted) != 0) {
    pace = 1;
  } else if (!preCache && !continueWhenDiskLimited && settings_.fastHashVerify) {
    pace = 2;
    host_.ClientLog(
        "The CPU usage will be increased because _ORVClient_Download_FastHashVerify is enabled");
  }

  bool ready = false, available = false;
  DownloadJobStatus status = DownloadJobStatus::NoJob;
  std::uint32_t retryMinutes = 0;
  // Read after each status call: the syntax check inside it sets the flag.
  const auto hasCommands = [&] { return item != nullptr && item->downloadStateFlags[1]; };
  auto proceedOn = [&] {
    return item == nullptr || !item->downloadStateFlags[1] || ready || available;
  };

  if (periodMinutes > 0) {
    const Instant start = notation.distributionStart;
    const Instant server = host_.ApparentServerDate();
    bool asked = false, known = false;
    if (start == Instant()) {
      known = ActionDownloadStatus(action, item, ready, available, status, retryMinutes, pace,
                                   preCache);
      asked = true;
      if (known && proceedOn()) {
        const std::uint32_t r = random_ ? random_() : SecureRandom32();
        const std::uint64_t delay = static_cast<std::uint64_t>(static_cast<double>(r) *
                                                               periodMinutes * 60.0 / 4294967295.0);
        notation.distributionStart =
            server + TimeInterval::Second() * static_cast<std::int64_t>(delay);
        Log(action,
            "Action temporal distribution - delay for " + std::to_string(delay) + " seconds.");
        return false;
      }
    }
    bool wait = true;
    if (server >= notation.distributionStart) {
      if (!asked)
        known = ActionDownloadStatus(action, item, ready, available, status, retryMinutes, pace,
                                     preCache);
      if (!known) {
        wait = false;
      } else if (proceedOn()) {
        if (hasCommands() && !ready) {
          Log(action, "Distributed - DownloadsAvailable");
        } else if (!(settings_.selfServiceOffers && notation.offer &&
                     (state.actionFlags & ActionStateFlag::offerAccepted) == 0)) {
          Log(action, "Distributed - time has arrived");
        }
        wait = false;
      } else {
        // The downloads went away before the time came: a new delay is drawn once they are back.
        notation.distributionStart = Instant();
      }
    }
    if (wait) {
      Constrain(action, GateCode::distributionWait);
      if (item != nullptr) {
        item->constraint.Reset();
        item->constraint.actionId = action.actionId;
        item->constraint.code = GateCode::distributionWait;
        item->constraint.mirror = hasCommands();
        item->constraint.time = notation.distributionStart;
      }
      return false;
    }
  } else {
    const bool known =
        ActionDownloadStatus(action, item, ready, available, status, retryMinutes, pace, preCache);
    if (known && hasCommands() &&
        (status == DownloadJobStatus::Busy || status == DownloadJobStatus::JobFailed ||
         status == DownloadJobStatus::NoJob ||
         (status == DownloadJobStatus::JobHashMismatch && !settings_.retryHashMismatch))) {
      if (!ready && !available) {
        Constrain(action, GateCode::downloadsPending);
        if (item != nullptr)
          Record(*item, action, GateCode::downloadsPending);
        return false;
      }
      Log(action, "Non-Distributed - DownloadsAvailable");
    }
  }
  notation.largestDownloadSize = std::max(notation.largestDownloadSize, action.downloadSize);
  return ActOnStatus(status, ready, available, action, item, retryMinutes, pace, preCache,
                     continueWhenDiskLimited);
}

bool DownloadGate::ActOnStatus(DownloadJobStatus status, bool ready, bool available,
                               GateAction& action, RelevantActionItem* item,
                               std::uint32_t retryMinutes, int pace, bool preCache,
                               bool continueWhenDiskLimited) {
  ActionDownloadJobs* jobs = engine_.DownloadJobs();
  const std::uint64_t id = action.actionId;
  const bool peer = jobs != nullptr && jobs->IsPeerProcessingDownloads(id);
  // A limit of this agent: its peers fetch the action's files without it.
  const auto peerPassive = [&](const char* line) {
    if (peer && !jobs->IsPeerPassive(id)) {
      Log(action, line);
      jobs->SetPeerDownloadBlocked(id);
    }
  };
  // The peer download gave up: the files come from the relay on the next request.
  const auto fallBackOnRelay = [&] {
    PendingList::RemoveFromList(id);
    Constrain(action, GateCode::downloadsPending);
    if (item != nullptr)
      Record(*item, action, GateCode::downloadsPending);
    jobs->ClearFailure(id, action.siteName.Ref());
    return false;
  };
  switch (status) {
    case DownloadJobStatus::JobSizeLimited:
      Log(action, "JobSizeLimited - try again when Download Limit changes");
      Constrain(action, GateCode::sizeLimited);
      if (item != nullptr)
        SetupChangeSettingConstraint(*item, action);
      peerPassive("JobSizeLimited in peer action - set this client as passive");
      return false;
    case DownloadJobStatus::JobDiskLimited:
      if (continueWhenDiskLimited) {
        Log(action, "Bypassing JobDiskLimited due to pre-cache setting");
        if (jobs != nullptr)
          jobs->ClearFailure(id, action.siteName.Ref());
        return true;
      }
      Log(action, "JobDiskLimited - try again in 10 minutes");
      Constrain(action, GateCode::diskLimited);
      if (item != nullptr)
        SetupTimedConstraint(*item, action);
      peerPassive("JobDiskLimited in peer action - set this client as passive");
      return false;
    case DownloadJobStatus::JobDiskFreeLimited:
      Log(action, "JobDiskFreeLimited - try again in 10 minutes");
      Constrain(action, GateCode::diskFreeLimited);
      if (item != nullptr)
        SetupTimedConstraint(*item, action);
      peerPassive("JobDiskFreeLimited in peer action - set this client as passive");
      return false;
    case DownloadJobStatus::JobHashMismatch:
      if (peer && !(settings_.retryHashMismatch && jobs->PeerNeedsRetry(id))) {
        Log(action, "JobHashMismatch in peer action - fallback on relay");
        fallBackOnRelay();
        jobs->SetPeerJobStatus(id, 5);
        jobs->RemoveAllPeerActionFiles(id);
        return false;
      }
      if (!peer && !settings_.retryHashMismatch) {
        Log(action, "JobHashMismatch - cancel and fail action");
        if (jobs != nullptr)
          jobs->Cancel(id, action.siteName.Ref());
        throw DownloadJobHashMismatch();
      }
      Log(action, "JobHashMismatch - try again in 10 minutes");
      Constrain(action, GateCode::hashMismatchRetry);
      if (item != nullptr)
        SetupTimedConstraint(*item, action);
      return false;
    case DownloadJobStatus::ActiveDownloadsNoSpace:
      Log(action, "ActiveDownloadsNoSpace - try again in 10 minutes");
      Constrain(action, GateCode::noActiveSpace);
      if (item != nullptr)
        Record(*item, action, GateCode::noActiveSpace);
      return false;
    case DownloadJobStatus::JobFailed:
      if (jobs != nullptr && jobs->PeerDownloadFailed(id)) {
        fallBackOnRelay();
        jobs->RemoveAllPeerActionFiles(id);
        return false;
      }
      Log(action, "JobFailed - cancel and fail action");
      if (jobs != nullptr)
        jobs->Cancel(id, action.siteName.Ref());
      throw DownloadJobFailed();
    default:
      break;
  }
  if (!available)
    return ready;

  switch (status) {
    case DownloadJobStatus::Busy:
      Log(action, "Busy - retry in an hour");
      engine_.AddToDownloadPendingList(action.actionId, TimeInterval::Hour(), Items(item), status);
      break;
    case DownloadJobStatus::ConfigurationError:
      Log(action, "ConfigurationError - failing action");
      throw DownloadConfigurationError();
    case DownloadJobStatus::JobReady:
      Log(action, "JobReady - ok to start");
      return true;
    case DownloadJobStatus::JobInProgress:
      host_.DebugLog("JobInProgress - add to pending list");
      engine_.AddToDownloadPendingList(action.actionId, TimeInterval::Hour(), Items(item), status);
      break;
    case DownloadJobStatus::JobWaitingForRetry:
      host_.DebugLog("JobWaitingForRetry - add to pending list eta + 10");
      engine_.AddToDownloadPendingList(
          action.actionId, TimeInterval::Second() * (std::int64_t{retryMinutes} * 60 + 10),
          Items(item), status);
      break;
    case DownloadJobStatus::NoJob:
      return JobRequest(action, item, pace, preCache);
    default:
      break;
  }
  Wait209(action, item, status,
          status == DownloadJobStatus::JobInProgress ||
              status == DownloadJobStatus::JobWaitingForRetry || status == DownloadJobStatus::Busy);
  return false;
}

void DownloadGate::Wait209(GateAction& action, RelevantActionItem* item, DownloadJobStatus status,
                           bool recordStatus) {
  Constrain(action, GateCode::downloadsPending);
  if (item == nullptr || !recordStatus)
    return;
  item->constraint.Reset();
  item->constraint.actionId = action.actionId;
  item->constraint.code = GateCode::downloadsPending;
  item->constraint.downloadStatus = static_cast<std::uint32_t>(status);
  item->constraint.groupDownloads = true;
  item->constraint.text = action.siteContext;
}

bool DownloadGate::JobRequest(GateAction& action, RelevantActionItem* item, int pace,
                              bool preCache) {
  ActionDownloadJobs* jobs = engine_.DownloadJobs();
  DownloadJobStatus result = DownloadJobStatus::Busy;
  DownloadList jobList;
  DownloadJobRequest request;
  request.timerTriggered = !engine_.TakeNonTimerTrigger();
  request.minimumFreeBytes = std::uint64_t{settings_.minimumDiskFreeMB} * kMB;
  std::uint64_t limit = std::uint64_t{settings_.preCacheStageDiskLimitMB};
  if (!preCache)
    limit += settings_.normalStageDiskLimitMB;
  limit *= kMB;
  request.pace = pace;
  request.preCache = preCache;
  if (item != nullptr)
    request.readyMemberIds = item->subActionIds;
  if (jobs != nullptr) {
    const std::uint64_t others = jobs->SpaceUsedByOthers(action.actionId, action.siteName.Ref());
    request.grantedBytes = others < limit ? limit - others : 0;
    result = jobs->ProcessJobRequest(action.actionId, action.siteName.Ref(), action.downloadList,
                                     jobList, request);
  }
  switch (result) {
    case DownloadJobStatus::JobInProgress:
      // The user interface learns that the action's files are on their way.
      host_.SendUISetting(ActionEngineHost::UISetting::StartingDownload,
                          static_cast<std::int64_t>(action.actionId));
      Log(action, "Submitting download request");
      for (std::uint32_t i = 0; i < jobList.GetCount(); ++i) {
        const DownloadFileInfo& file = jobList.GetDownloadFileInfo(i);
        const std::string line = "Download url: '" + Str(file.URL().Text()) + "'";
        if (file.Required())
          Log(action, line);
        else
          host_.DebugLog(line + " (skip non relevant)");
      }
      break;
    case DownloadJobStatus::JobReady:
      Log(action, "JobReady - ok to start");
      return true;
    case DownloadJobStatus::Busy:
      Log(action, "Busy after ProcessJobRequest -  add to pending list for 1 hour");
      engine_.AddToDownloadPendingList(action.actionId, TimeInterval::Hour(), Items(item), result);
      break;
    default:
      Log(action, "Error after ProcessJobRequest -  add to pending list for 1 minute");
      engine_.AddToDownloadPendingList(action.actionId, TimeInterval::Minute(), Items(item),
                                       result);
      break;
  }
  Wait209(action, item, result,
          result == DownloadJobStatus::JobInProgress || result == DownloadJobStatus::Busy);
  return false;
}

bool DownloadGate::ActionDownloadStatus(GateAction& action, RelevantActionItem* item, bool& ready,
                                        bool& available, DownloadJobStatus& status,
                                        std::uint32_t& retryMinutes, int pace, bool preCache) {
  ready = false;
  available = false;
  status = DownloadJobStatus::NoJob;
  if (item == nullptr || action.site == nullptr || action.scriptType != cActionScriptType ||
      (!item->downloadStateFlags[0] && !item->downloadStateFlags[1])) {
    ready = true;
    return true;
  }
  if (PendingList::InList(action.actionId) && !item->downloadStateFlags[0]) {
    // The list decides when to ask again (its interval, a ping, a trigger); once the
    // downloads are there the action leaves it and its status is taken in full. Without
    // that an action once listed would wait for good.
    if (!engine_.DownloadsAvailable(action.actionId, Items(item)))
      return true;
    PendingList::RemoveFromList(action.actionId);
  }
  if (item->downloadStateFlags[0]) {
    item->downloadStateFlags[0] = false;
    bool commands = false, prefetch = false;
    builder_.SyntaxCheckAction(action.script.Ref(), action.siteContext.Ref(), commands, prefetch);
    item->downloadStateFlags[1] = commands;
    item->downloadStateFlags[2] = prefetch;
  }
  if (!item->downloadStateFlags[1] && !item->downloadStateFlags[2]) {
    ready = true;
    return true;
  }
  if (!item->downloadGate) {
    // The script's download commands are believed only once its file is proved genuine.
    CopiedUString<UTF8> signer;
    const bool ok =
        mastheadSet_ ? CheckActionSignatureFor(ActionSignaturePurpose::downloads, host_, *item,
                                               action.messageFile, action.site, signer, masthead_)
                     : CheckActionSignatureFor(ActionSignaturePurpose::downloads, host_, *item,
                                               action.messageFile, action.site, signer);
    if (!ok)
      return false;
  }
  bool commands = item->downloadStateFlags[1];
  bool built = false;
  try {
    builder_.BuildDownloadListFromAction(action, action.downloadList, commands, built, pace);
  } catch (const DownloadHashMismatchErrorInfo& found) {
    // A file of the finished job did not match when the walk put it in place (the walk
    // deleted it): the same outcome as a mismatch the download manager's status finds.
    DownloadHashMismatchInfo mismatch;
    mismatch.file = Str(found.Positions().Ref());
    mismatch.calculatedHash = Str(found.Digests().Ref());
    status = DownloadJobStatus::JobHashMismatch;
    return HandleHashMismatch(mismatch, action);
  }
  item->downloadStateFlags[1] = commands;
  if (!commands) {
    ready = true;
    return true;
  }
  if (!settings_.mirrorDownloadUrlConfigured) {
    item->awaitingRegistration = true;
    Constrain(action, GateCode::downloadsPending);
    return true;
  }
  ActionDownloadJobs* jobs = engine_.DownloadJobs();
  if (jobs == nullptr) {
    // No download manager: the action waits, never runs without its files.
    Constrain(action, GateCode::downloadsPending);
    return true;
  }
  if (built && !settings_.preferredRelay && settings_.sizeLimitMB != 4294967295u) {
    const std::uint64_t size = jobs->GetActualDownloadSize(action.downloadList);
    if (size > std::uint64_t{settings_.sizeLimitMB} * kMB) {
      action.downloadSize = size;
      status = DownloadJobStatus::JobSizeLimited;
      return true;
    }
  }
  DownloadHashMismatchInfo mismatch;
  status = jobs->ClientDownloadStatus(action.actionId, action.siteName.Ref(), action.downloadList,
                                      retryMinutes, mismatch, pace, preCache);
  switch (status) {
    case DownloadJobStatus::JobFailed:
      return false;
    case DownloadJobStatus::JobInProgress:
    case DownloadJobStatus::JobWaitingForRetry:
      return true;
    case DownloadJobStatus::JobHashMismatch:
      return HandleHashMismatch(mismatch, action);
    default:
      break;
  }
  if (!built) {
    ready = true;
    return true;
  }
  if (!item->downloads)
    item->downloads = std::make_shared<PendingDownloadList>();
  std::vector<PendingDownloadItem>& items = item->downloads->items;
  items.clear();
  jobs->BuildNeedToDownloadFiles(action.downloadList, items, pace);
  const std::uint64_t size = jobs->GetActualDownloadSize(action.downloadList);
  if (!items.empty()) {
    if (action.downloadList.HasDynamicDownload() && !settings_.dynamicDownloadsCompatible) {
      item->awaitingRegistration = true;
      Constrain(action, GateCode::downloadsPending);
    } else if (engine_.DownloadsAvailable(action.actionId, items)) {
      action.downloadSize = size;
      available = true;
    } else if (engine_.DownloadStatus(action.actionId) ==
               DownloadJobStatus::ActiveDownloadsNoSpace) {
      status = DownloadJobStatus::ActiveDownloadsNoSpace;
    }
  } else {
    ready = true;
  }
  return true;
}

void DownloadGate::SetupTimedConstraint(RelevantActionItem& item, const GateAction& action) {
  BufferOfSize<64> now;
  now << NowLocalTime();
  const std::string clause =
      "absolute value of (now - local time \"" +
      std::string(reinterpret_cast<const char*>(now.Used().Start()), now.Used().Length()) +
      "\") > 10 * minute";
  item.constraint.SetConstraint(action.actionId, action.blockingCode, action.siteContext.Ref(),
                                Ref(clause));
  if (ActionDownloadJobs* jobs = engine_.DownloadJobs())
    jobs->ClearFailure(action.actionId, action.siteName.Ref());
}

void DownloadGate::SetupChangeSettingConstraint(RelevantActionItem& item,
                                                const GateAction& action) {
  item.constraint.Reset();
  item.constraint.actionId = action.actionId;
  item.constraint.code = action.blockingCode;
  item.constraint.text =
      CopiedUString<UTF8>(MakeUString(Ref(std::to_string(settings_.sizeLimitMB))));
}

void DownloadGate::SetTranscodeConstraint(GateAction& action, RelevantActionItem* item) {
  PendingList::RemoveFromList(action.actionId);
  Constrain(action, GateCode::notTranscoded);
  if (item != nullptr)
    item->constraint.SetEncodingConstraint(action.actionId, settings_.contentEncodingName.Ref());
  Log(action, "Action bytes did not transcode to UTF8.");
}

bool DownloadGate::HandleHashMismatch(const DownloadHashMismatchInfo& info,
                                      const GateAction& action) {
  Log(action, "Download attempt failed due to hash mismatch. Calculated Hash for file " +
                  info.file + ":" + info.calculatedHash);
  return settings_.retryHashMismatch;
}

// At start-up no message has been evaluated yet, so the engine's list is empty and no
// notation need hold the relevance the last run found: the folder of an action whose message
// is still in the index stays, the resume point of a download the stop cut. The list's
// removal of the action (no longer relevant) or the message's deletion cancels its job and
// takes the folder, as for any other job.
bool DownloadGate::ActionInIndex(std::uint64_t actionId) {
  const std::uint32_t count = host_.AdviceCount();
  for (std::uint32_t i = 0; i < count; ++i) {
    const AdviceEntryInfo e = host_.Entry(i);
    if (e.contentId == actionId && e.actionSite && (e.flags & MessageFlag::complete) != 0)
      return true;
  }
  return false;
}

void DownloadGate::PurgeNonRelevantPreCacheDownloads(const FileLocation& downloadRoot,
                                                     bool preCacheEnabled) {
  std::vector<FileLocation> gone;
  for (FileLoop sites(downloadRoot, U8(""), false); sites.Unfinished(); ++sites) {
    if (!sites->IsDirectory())
      continue;
    for (FileLoop entries(sites->Location(), U8(""), false); entries.Unfinished(); ++entries) {
      std::uint64_t id = 0;
      const bool keep = preCacheEnabled && ParseId(entries->Name().NameURef(), id) &&
                        (engine_.IsRelevantAction(id) || ActionInIndex(id));
      if (!keep)
        gone.push_back(entries->Location());
    }
  }
  for (const FileLocation& location : gone)
    StoragePath::DeleteIfEqualToOrBelowDataLocation(location);
}

void DownloadGate::LogRemovedFiles(
    const FileLocation& downloadRoot, const UStringRef<UTF8>& siteName,
    const std::vector<std::pair<std::uint32_t, std::uint64_t>>& members) {
  const FileLocation siteFolder =
      siteName.SizeInUnits() == 0 ? downloadRoot : downloadRoot.Child(siteName);
  for (const auto& [adviceIndex, actionId] : members) {
    const FileLocation mark = siteFolder.Child(Ref(std::to_string(actionId))).Child(U8("removed"));
    if (!Exists(mark))
      continue;
    host_.LogActionMessage(adviceIndex, "Removed pre-cached files due to setting.");
    ForceNonexistence(mark);
  }
}

GateNotation ReadGateNotation(MessageLocation& location) {
  NotationReference n(location);
  const ActionState& s = n->GetActionState();
  GateNotation fields;
  fields.distributionStart = s.DistributionStart();
  fields.largestDownloadSize = s.LargestDownloadSize();
  fields.offer = location.Has(MessageFlag::offer);
  return fields;
}

void WriteGateNotation(MessageLocation& location, const GateNotation& fields) {
  NotationReference n(location);
  const ActionState& s = n->GetActionState();
  if (s.DistributionStart() == fields.distributionStart &&
      s.LargestDownloadSize() == fields.largestDownloadSize)
    return;
  // The gate's bookkeeping is no change of the message: its dates stay.
  ActionState& w = n.SetMutable()->GetActionState();
  w.SetDistributionStart(fields.distributionStart);
  w.SetLargestDownloadSize(fields.largestDownloadSize);
}

}  // namespace orv::action_engine
