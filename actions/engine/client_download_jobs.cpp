#include "actions/engine/client_download_jobs.h"

#include <sys/stat.h>

#include <string>

#include "actions/downloads/download_availability.h"
#include "actions/downloads/download_cache.h"
#include "actions/downloads/job_thread.h"
#include "foundation/files/file_loop.h"
#include "foundation/files/file_operations.h"
#include "foundation/settings/setting_value.h"

using namespace orv::peercache;
using namespace orv::downloads;
using namespace orv::commands;
using namespace orv::http;
using namespace orv::base;
using namespace orv::files;
using namespace orv::settings;

namespace orv::action_engine {

namespace {

static_assert(static_cast<std::uint32_t>(DownloadManager::ActiveDownloadsNoSpace) + 1 ==
              cDownloadJobStatusCount);
static_assert(static_cast<std::uint32_t>(DownloadManager::JobNeeded) ==
              static_cast<std::uint32_t>(DownloadJobStatus::NoJob));

std::string Text(const UStringRef<UTF8>& text) {
  return std::string(reinterpret_cast<const char*>(text.begin()), text.SizeInUnits());
}

std::string PathOf(const FileLocation& location) {
  const AutoUString<Local8Bit> path = location.LibPath();
  return std::string(reinterpret_cast<const char*>(path.begin()), path.SizeInUnits());
}

// Bytes of the regular files below folder, except below skip; a folder deeper than the job
// folders' layout is not walked.
std::uint64_t BytesBelow(const FileLocation& folder, const std::string& skip, int depth) {
  if (depth > 8)
    return 0;
  std::uint64_t total = 0;
  try {
    for (FileLoop loop(folder, U8(""), false); loop.Unfinished(); ++loop) {
      try {
        const FileLocation entry = loop->Location();
        const std::string path = PathOf(entry);
        if (path == skip)
          continue;
        struct stat status;
        if (::lstat(path.c_str(), &status) != 0)
          continue;
        if (S_ISREG(status.st_mode))
          total += static_cast<std::uint64_t>(status.st_size);
        else if (S_ISDIR(status.st_mode))
          total += BytesBelow(entry, skip, depth + 1);
      } catch (...) {
        // An entry that vanished or cannot be examined is not counted.
      }
    }
  } catch (...) {
    // A folder that cannot be listed holds nothing to count.
  }
  return total;
}

}  // namespace

DownloadJobStatus EngineDownloadStatus(DownloadManager::Status status) {
  const auto number = static_cast<std::uint32_t>(status);
  return number < cDownloadJobStatusCount ? static_cast<DownloadJobStatus>(number)
                                          : DownloadJobStatus::ConfigurationError;
}

PendingDownloadItem EnginePendingItem(const RelevantDownloadItem& item) {
  PendingDownloadItem pending;
  pending.hash = Text(item.hashValue.Ref());
  pending.wholeAction = item.byOrdinal;
  return pending;
}

// ---- Jobs.

void HandJobSettings() {
  const auto number = [](const char* name, std::uint32_t maximum, std::uint32_t otherwise) {
    std::uint32_t value = otherwise;
    const auto* p = reinterpret_cast<const std::uint8_t*>(name);
    GetSettingValueNumeric(UStringRef<UTF8>(p, p + std::char_traits<char>::length(name)), value, 0,
                           maximum, otherwise);
    return value;
  };
  const auto on = [](const char* name) {
    bool value = false;
    const auto* p = reinterpret_cast<const std::uint8_t*>(name);
    GetSettingValueBoolean(UStringRef<UTF8>(p, p + std::char_traits<char>::length(name)), value,
                           false);
    return value;
  };
  std::uint32_t threshold = 0;
  if (GetSettingValueNumeric(U8("_ORVClient_Download_ChannelThreshold"), threshold, 0, 0xFFFFFFFFu,
                             0))
    DownloadManager::SetThinPipeThreshHold(threshold);
  JobThread::SetMaxRetries(number("_ORVClient_Download_RetryLimit", 100, 6));
  JobThread::SetRetryIntervalMinutes(number("_ORVClient_Download_RetryMinutes", 480, 1));
  JobThread::SetDownloadLimitBytesPerSecond(
      number("_ORVClient_Download_LimitBytesPerSecond", 0xFFFFFFFFu, 0));
  AutoUString<UTF8> group;
  bool found = false;
  GetSettingValueString(U8("_ORVClient_Download_ThrottleGroup"), group, found);
  JobThread::SetThrottleGroup(found ? group.Ref() : U8(""));
  JobThread::SetDynamicThrottleSettings(
      on("_ORVClient_Download_DynamicThrottleEnabled"),
      number("_ORVClient_Download_DynamicThrottleMaxBytesPerSecond", 0xFFFFFFFFu, 0xFFFFFFFFu),
      number("_ORVClient_Download_DynamicThrottleMinBytesPerSecond", 0xFFFFFFFFu, 0),
      number("_ORVClient_Download_DynamicThrottlePercentage", 100, 0));
  JobThread::SetDownloadInactivityTimeout(
      number("_ORVClient_Download_InactivityTimeout", 0xFFFFFFFFu, 300));
  JobThread::SetDownloadDirectRecovery(on("_ORVClient_Download_DirectRecovery"));
}

DownloadJobStatus ClientDownloadJobs::ClientDownloadStatus(
    std::uint64_t actionId, const UStringRef<UTF8>& siteName, const DownloadList& list,
    std::uint32_t& retryMinutes, DownloadHashMismatchInfo& mismatch, int pace, bool) {
  statusActionId_ = actionId;
  statusSite_ = CopiedUString<UTF8>(siteName);
  // The manager marks the records it verified; the engine builds its list again each pass.
  DownloadList records(list);
  DownloadHashMismatchErrorInfo mismatches;
  std::uint32_t recovery = 0;
  const DownloadManager::Status status = manager_.ClientDownloadStatus(
      actionId, siteName, records, retryMinutes, mismatches, false, pace, recovery);
  configurations_[actionId].m_recoveryRetryCount = recovery;
  if (!mismatches.Empty()) {
    mismatch.file = Text(mismatches.Positions().Ref());
    mismatch.calculatedHash = Text(mismatches.Digests().Ref());
  }
  return EngineDownloadStatus(status);
}

DownloadJobStatus ClientDownloadJobs::ProcessJobRequest(std::uint64_t actionId,
                                                        const UStringRef<UTF8>& siteName,
                                                        const DownloadList& list,
                                                        DownloadList& jobList,
                                                        const DownloadJobRequest& request) {
  HandJobSettings();
  // An action whose files all come from peers was never asked about at the relay: its
  // connection settings (the client certificate the peers admit) are taken here.
  DownloadConfiguration& configuration = ConnectedConfiguration(actionId);
  configuration.m_peerConfiguration =
      peer_ != nullptr && peer_->IsKestrinAction(actionId) != JobNone ? peer_->ConfigFiles()
                                                                      : nullptr;
  const DownloadManager::Status status =
      manager_.ProcessJobRequest(actionId, siteName, list, jobList, configuration,
                                 {.precachedActionIds = request.readyMemberIds,
                                  .retryEnabled = true,
                                  .enforceDiskLimits = true,
                                  .diskAllowance = request.grantedBytes,
                                  .minimumDiskFree = request.minimumFreeBytes},
                                 request.pace);
  return EngineDownloadStatus(status);
}

void ClientDownloadJobs::Cancel(std::uint64_t actionId, const UStringRef<UTF8>& siteName) {
  manager_.Cancel(actionId, siteName);
  Forget(actionId);
}

void ClientDownloadJobs::ClearFailure(std::uint64_t actionId, const UStringRef<UTF8>& siteName) {
  manager_.ClearFailure(actionId, siteName);
}

bool ClientDownloadJobs::JobOpen() {
  return manager_.JobOpen();
}

std::uint64_t ClientDownloadJobs::GetActualDownloadSize(const DownloadList& list) {
  return manager_.GetActualDownloadSize(list, 0);
}

void ClientDownloadJobs::BuildNeedToDownloadFiles(const DownloadList& list,
                                                  std::vector<PendingDownloadItem>& items,
                                                  int pace) {
  items.clear();
  const FileLocation folder = manager_.JobFolder(statusActionId_, statusSite_.Ref());
  std::vector<RelevantDownloadItem>& needed = needed_[statusActionId_];
  manager_.BuildNeedToDownloadFiles(folder, folder.Child(U8("named")), list, needed, pace);
  for (const RelevantDownloadItem& item : needed)
    items.push_back(EnginePendingItem(item));
}

std::uint64_t ClientDownloadJobs::SpaceUsedByOthers(std::uint64_t actionId,
                                                    const UStringRef<UTF8>& siteName) {
  const FileLocation& storage = manager_.GetStoragePath();
  if (storage.IsEmpty())
    return 0;
  return BytesBelow(storage, PathOf(manager_.JobFolder(actionId, siteName)), 0);
}

// ---- Availability.

bool ClientDownloadJobs::ItemsOf(std::uint64_t actionId,
                                 const std::vector<PendingDownloadItem>& items,
                                 std::vector<RelevantDownloadItem>& out) const {
  out.clear();
  const auto walked = needed_.find(actionId);
  if (walked == needed_.end())
    return false;
  std::vector<bool> taken(walked->second.size(), false);
  for (const PendingDownloadItem& item : items) {
    bool found = false;
    for (std::size_t i = 0; i < walked->second.size() && !found; ++i) {
      const RelevantDownloadItem& candidate = walked->second[i];
      if (taken[i] || Text(candidate.hashValue.Ref()) != item.hash ||
          candidate.byOrdinal != item.wholeAction)
        continue;
      taken[i] = true;
      out.push_back(candidate);
      found = true;
    }
    if (!found)
      return false;
  }
  return true;
}

DownloadConfiguration& ClientDownloadJobs::ConnectedConfiguration(std::uint64_t actionId) {
  DownloadConfiguration& configuration = configurations_[actionId];
  const DownloadAvailabilityHooks& hooks = DownloadAvailability();
  if (hooks.proxy) {
    const DownloadProxySettings proxy = hooks.proxy();
    configuration.m_proxyUser = proxy.user;
    configuration.m_proxyPassword = proxy.password;
    configuration.m_proxyDomain = proxy.domain;
    configuration.m_proxyServer = proxy.server;
    configuration.m_proxyPort = proxy.port;
    configuration.m_encryptedProxyCredentials = proxy.encryptedCredentials;
    configuration.m_requireTLS12 = proxy.requireTLS12;
    configuration.m_ipFamilyPreferred = proxy.ipFamilyPreferred;
  }
  if (hooks.credentials)
    configuration.m_clientCredentials = hooks.credentials();
  return configuration;
}

bool ClientDownloadJobs::Ask(std::uint64_t actionId, const std::vector<PendingDownloadItem>& items,
                             DownloadJobStatus& status, bool itemized) {
  std::vector<RelevantDownloadItem> relevant;
  if (!ItemsOf(actionId, items, relevant))
    return false;
  DownloadConfiguration& configuration = ConnectedConfiguration(actionId);
  DownloadManager::Status answer = DownloadManager::JobNeeded;
  bool available = false;
  try {
    available = itemized ? ::ItemizedDownloadsAvailable(actionId, configuration, relevant, answer)
                         : ::DownloadsAvailable(actionId, configuration, relevant, answer);
  } catch (const ErrorPreparingDownloadRequestPostFile&) {
    // A file that cannot be asked about is not available; the engine asks again later.
    available = false;
  }
  if (answer != DownloadManager::JobNeeded)
    status = EngineDownloadStatus(answer);
  return available;
}

bool ClientDownloadJobs::DownloadsAvailable(std::uint64_t actionId,
                                            const std::vector<PendingDownloadItem>& items,
                                            DownloadJobStatus& status) {
  return Ask(actionId, items, status, false);
}

bool ClientDownloadJobs::ItemizedDownloadsAvailable(std::uint64_t actionId,
                                                    const std::vector<PendingDownloadItem>& items,
                                                    DownloadJobStatus& status) {
  return Ask(actionId, items, status, true);
}

bool ClientDownloadJobs::MoveFiles(std::uint64_t actionId, const UStringRef<UTF8>& siteName,
                                   const FileLocation& folder) {
  // Without the job's placed files there is nothing to run with: the manager alone would
  // answer that an absent folder moved well.
  const bool placed = Exists(manager_.JobFolder(actionId, siteName).Child(U8("named")));
  const bool moved = placed && manager_.MoveFiles(actionId, siteName, folder);
  Forget(actionId);
  return moved;
}

// ---- Peers.

bool ClientDownloadJobs::NeedsPeerProcessing(std::uint64_t actionId) {
  return peer_ != nullptr && peer_->NeedsPeerProcessing(actionId);
}

bool ClientDownloadJobs::IsPeerProcessingDownloads(std::uint64_t actionId) {
  return peer_ != nullptr && peer_->IsPeerProcessingDownloads(actionId);
}

bool ClientDownloadJobs::PeerReady() {
  return peer_ != nullptr && peer_->ListenerEnabled();
}

bool ClientDownloadJobs::PeerDownloadsAvailable(std::uint64_t actionId,
                                                const std::vector<PendingDownloadItem>& items) {
  std::vector<RelevantDownloadItem> relevant;
  if (peer_ == nullptr || !ItemsOf(actionId, items, relevant))
    return false;
  try {
    return ::PeerDownloadsAvailable(*peer_, actionId, relevant);
  } catch (const ErrorPreparingDownloadRequestPostFile&) {
    // Asked again at the next check.
    return false;
  }
}

std::uint32_t ClientDownloadJobs::PeerJobStatus(std::uint64_t actionId) {
  return peer_ != nullptr ? static_cast<std::uint32_t>(peer_->GetActionJobStatus(actionId)) : 0u;
}

// A disabled cache keeps nothing of an action: the pending list is left as it is.
bool ClientDownloadJobs::IsPeerRemoveList(std::uint64_t actionId) {
  return peer_ != nullptr && peer_->Enabled() && peer_->IsPeerRemoveList(actionId);
}

bool ClientDownloadJobs::IsPeerPassive(std::uint64_t) {
  return peer_ != nullptr && peer_->IsPassive();
}

void ClientDownloadJobs::SetPeerDownloadBlocked(std::uint64_t actionId) {
  if (peer_ != nullptr)
    peer_->SetKestrinDownloadBlocked(actionId);
}

bool ClientDownloadJobs::PeerNeedsRetry(std::uint64_t actionId) {
  return peer_ != nullptr && peer_->KestrinNeedsRetry(actionId);
}

bool ClientDownloadJobs::PeerDownloadFailed(std::uint64_t actionId) {
  return peer_ != nullptr && peer_->KestrinDownloadFailed(actionId);
}

void ClientDownloadJobs::SetPeerJobStatus(std::uint64_t actionId, std::uint32_t status) {
  if (peer_ != nullptr && status <= JobFailed)
    peer_->SetActionJobStatus(actionId, static_cast<KestrinJobStatus>(status));
}

void ClientDownloadJobs::RemoveAllPeerActionFiles(std::uint64_t actionId) {
  if (peer_ != nullptr)
    peer_->RemoveAllActionFiles(actionId);
}

void ClientDownloadJobs::Forget(std::uint64_t actionId) {
  configurations_.erase(actionId);
  needed_.erase(actionId);
}

// ---- Relations.

void ClientDownloadRelations::Relate(const DownloadList& list) {
  relator_.reset();
  list_ = list;
  relator_ = std::make_unique<DownloadListRelator>(list_);
}

const RelatedFilenameInfo* ClientDownloadRelations::At(uint32_t index) const {
  return relator_ != nullptr && index < relator_->Count() ? &(*relator_)[index] : nullptr;
}

bool ClientDownloadRelations::Folded(uint32_t index) const {
  const RelatedFilenameInfo* relation = At(index);
  return relation != nullptr && !relation->ProducesWork();
}

AutoUString<UTF8> ClientDownloadRelations::WorkName(uint32_t index) const {
  AutoUString<UTF8> name;
  if (At(index) != nullptr)
    name = MakeUString(list_.GetDownloadFileInfo(index).GetDownloadWorkName().Ref());
  return name;
}

bool ClientDownloadRelations::HasHash(uint32_t index) const {
  const RelatedFilenameInfo* relation = At(index);
  return relation != nullptr && relation->HashKnown();
}

bool ClientDownloadRelations::VerifyHash(uint32_t index, const FileLocation& file, int boostMode,
                                         AutoUString<UTF8>& computed) {
  const RelatedFilenameInfo* relation = At(index);
  if (relation == nullptr || !relation->HashKnown())
    return false;
  if (kick_ == nullptr)
    kick_ = std::make_unique<TemporaryCpuKick>(boostMode);
  CopiedUString<UTF8> digest;
  const VerifyHashResult result =
      ::VerifyHash(file, relation->HashValue(), relation->HashAlgorithm(), digest, *kick_);
  computed = MakeUString(digest.Ref());
  return result == HashMatches;
}

bool ClientDownloadRelations::PushTargetFilesIntoPlace(uint32_t index,
                                                       const FileLocation& downloadFolder,
                                                       const FileLocation& namedFolder,
                                                       const FileLocation* source, bool first,
                                                       bool second) {
  const RelatedFilenameInfo* relation = At(index);
  if (relation == nullptr)
    return false;
  try {
    // The job makes the folder only when it fetches; files found in place need it too.
    if (!Exists(namedFolder))
      ForceDirectoryExistence(namedFolder, DirectoryCreatingInfo(0777));
    return relation->PushTargetFilesIntoPlace(downloadFolder, namedFolder,
                                              source != nullptr ? *source : FileLocation(), first,
                                              second) == RelatedFilenameInfo::AllInPlace;
  } catch (const DebuggableException&) {
    // Not in place: the file is fetched again rather than the action failed.
    return false;
  }
}

bool ClientDownloadRelations::EndBoost() {
  if (kick_ == nullptr)
    return false;
  const bool raised = kick_->SavedSpeed() != -1;
  kick_.reset();
  return raised;
}

void ClientPeerCacheHandOff::AddListToPeerCache(const UStringRef<UTF8>& siteName, uint64_t actionId,
                                                const DownloadList& list) {
  manager_.AddListToKestrinCache(siteName, actionId, list, ClientDownloadManager::CopySource);
}

}  // namespace orv::action_engine
