#include "actions/engine/pending_list.h"

#include <algorithm>
#include <string>

#include "actions/engine/action_manager.h"
#include "foundation/base/bytes/checksum.h"
#include "foundation/base/bytes/encoders.h"

namespace orv::action_engine {

using namespace orv::base;

namespace {

// Newest first.
std::vector<PendingList::Entry>& List() {
  static std::vector<PendingList::Entry> list;
  return list;
}

std::function<Instant()>& Clock() {
  static std::function<Instant()> clock;
  return clock;
}

Instant Now() {
  return Clock() ? Clock()() : Instant::Now();
}

void Push(PendingList::Entry e) {
  List().insert(List().begin(), std::move(e));
}

void Ping(PendingList::Entry& e) {
  e.pinged = true;
  e.since = Now();
  e.interval = PendingList::cPingInterval;
}

}  // namespace

const char* DownloadJobStatusName(DownloadJobStatus status) {
  static constexpr const char* names[] = {"Busy",
                                          "ConfigurationError",
                                          "JobReady",
                                          "JobFailed",
                                          "JobInProgress",
                                          "NoJob",
                                          "JobWaitingForRetry",
                                          "JobDiskLimited",
                                          "JobDiskFreeLimited",
                                          "JobHashMismatch",
                                          "JobSizeLimited",
                                          "ActiveDownloadsNoSpace"};
  static_assert(sizeof(names) / sizeof(names[0]) == cDownloadJobStatusCount);
  const auto v = static_cast<std::uint32_t>(status);
  return v < cDownloadJobStatusCount ? names[v] : "Unknown";
}

bool NewStyleDownloadRequest(const std::vector<PendingDownloadItem>& items) {
  return !items.empty() && !items.front().wholeAction;
}

std::uint32_t CRCOfHexHash(ConstData hexHash) {
  const std::string bytes = HexDecode(hexHash);
  if (bytes.size() > 64)
    throw DataOverflow();
  ChecksumReceiver crc;
  crc.Start();
  crc.Receive(ConstData(bytes.data(), bytes.size()));
  crc.ReceiveEnd();
  return crc.Checksum();
}

void PendingList::Add(std::uint64_t actionId, const Instant& since, const TimeInterval& interval,
                      const std::vector<PendingDownloadItem>& items, DownloadJobStatus status) {
  if (items.empty())
    return;
  Entry whole;
  whole.actionId = actionId;
  whole.since = since;
  whole.interval = interval;
  whole.status = status;
  if (!NewStyleDownloadRequest(items)) {
    Push(whole);
    return;
  }
  // Checksums first, so that a bad hash adds nothing.
  std::vector<Entry> add;
  bool flagged = false;
  for (const PendingDownloadItem& item : items) {
    if (item.wholeAction) {
      flagged = true;
      break;
    }
    Entry e = whole;
    e.wholeAction = false;
    e.hashCrc = CRCOfHexHash(ConstData(item.hash.data(), item.hash.size()));
    add.push_back(e);
  }
  for (Entry& e : add)
    Push(std::move(e));
  if (flagged)
    Push(whole);
}

bool PendingList::InList(std::uint64_t actionId) {
  return std::any_of(List().begin(), List().end(),
                     [&](const Entry& e) { return e.actionId == actionId; });
}

bool PendingList::InList(std::uint64_t actionId, Instant& since, TimeInterval& interval,
                         bool& triggered, bool& pinged) {
  bool seen = false;
  for (const Entry& e : List()) {
    if (e.actionId != actionId)
      continue;
    seen = true;
    since = e.since;
    interval = e.interval;
    triggered = e.triggered;
    if (e.wholeAction) {
      pinged = e.pinged;
      return true;
    }
    if (!e.pinged) {
      pinged = false;
      return true;
    }
  }
  // Only pinged item entries: every item was pinged.
  if (seen)
    pinged = true;
  return seen;
}

DownloadJobStatus PendingList::GetStatus(std::uint64_t actionId) {
  for (const Entry& e : List())
    if (e.actionId == actionId)
      return e.status;
  return DownloadJobStatus::NoJob;
}

bool PendingList::HasRecievedPing() {
  return std::any_of(List().begin(), List().end(), [](const Entry& e) { return e.pinged; });
}

void PendingList::SetReceivedPing(std::uint64_t actionId) {
  for (Entry& e : List()) {
    if (e.actionId == actionId) {
      Ping(e);
      return;
    }
  }
}

void PendingList::SetReceivedCRCPing(std::uint32_t crc) {
  for (Entry& e : List())
    if (e.hashCrc == crc)
      Ping(e);
}

void PendingList::TriggerRetries() {
  for (Entry& e : List())
    e.triggered = true;
}

void PendingList::TriggerBlockedByBusy() {
  std::erase_if(List(), [](const Entry& e) { return e.status == DownloadJobStatus::Busy; });
}

bool PendingList::RemoveFromList(std::uint64_t actionId) {
  return std::erase_if(List(), [&](const Entry& e) { return e.actionId == actionId; }) > 0;
}

void PendingList::Cleanup() {
  List().clear();
}

const std::vector<PendingList::Entry>& PendingList::Entries() {
  return List();
}

void PendingList::SetClock(std::function<Instant()> now) {
  Clock() = std::move(now);
}

// ---- The engine's members over the list.

void ActionManager::SetCheckAvailabilitySeconds(std::uint32_t seconds) {
  checkAvailabilitySeconds_ = std::clamp<std::uint32_t>(seconds, 60, 3600);
}

TimeInterval ActionManager::CheckAvailabilityInterval() const {
  return TimeInterval::Second() * checkAvailabilitySeconds_;
}

void ActionManager::AddToDownloadPendingList(std::uint64_t actionId, const TimeInterval& interval,
                                             const std::vector<PendingDownloadItem>& items,
                                             DownloadJobStatus status) {
  if (PendingList::InList(actionId))
    return;
  host_.DebugLog("Action " + std::to_string(actionId) + ": Adding to pending list.");
  PendingList::Add(actionId, host_.Now(), interval, items, status);
}

bool ActionManager::RemoveFromDownloadPendingList(std::uint64_t actionId) {
  return PendingList::RemoveFromList(actionId);
}

void ActionManager::ReceivedDownloadPing(std::uint64_t actionId) {
  PendingList::SetReceivedPing(actionId);
}

void ActionManager::ReceivedDownloadCRCPing(std::uint32_t crc) {
  PendingList::SetReceivedCRCPing(crc);
}

void ActionManager::TriggerDownloadsBlockedByBusy() {
  PendingList::TriggerBlockedByBusy();
}

void ActionManager::NonTimerTriggerPendingDownloads() {
  nonTimerTrigger_ = true;
  PendingList::TriggerRetries();
}

bool ActionManager::HasDownloadWaiting() const {
  return PendingList::HasRecievedPing();
}

DownloadJobStatus ActionManager::DownloadStatus(std::uint64_t actionId) const {
  return PendingList::GetStatus(actionId);
}

bool ActionManager::TakeNonTimerTrigger() {
  const bool was = nonTimerTrigger_;
  nonTimerTrigger_ = false;
  return was;
}

bool ActionManager::AllDownloadsAvailable(std::uint64_t actionId,
                                          const std::vector<PendingDownloadItem>& items,
                                          DownloadJobStatus& status) {
  ActionDownloadJobs* jobs = downloadJobs_;
  if (jobs == nullptr)
    return false;
  if (jobs->NeedsPeerProcessing(actionId) || jobs->IsPeerProcessingDownloads(actionId)) {
    if (!jobs->PeerReady())
      return false;
    if (!jobs->PeerDownloadsAvailable(actionId, items))
      return false;
    if (jobs->PeerJobStatus(actionId) != 2)
      return true;
    // The peer job failed over: the relay decides.
    PendingList::RemoveFromList(actionId);
  }
  return NewStyleDownloadRequest(items) ? jobs->ItemizedDownloadsAvailable(actionId, items, status)
                                        : jobs->DownloadsAvailable(actionId, items, status);
}

bool ActionManager::DownloadsAvailable(std::uint64_t actionId,
                                       const std::vector<PendingDownloadItem>& items) {
  const Instant now = host_.Now();
  Instant since;
  TimeInterval interval;
  bool triggered = false;
  bool pinged = false;
  DownloadJobStatus status = DownloadJobStatus::NoJob;
  if (!PendingList::InList(actionId, since, interval, triggered, pinged)) {
    if (items.empty())
      return true;
    if (AllDownloadsAvailable(actionId, items, status))
      return true;
    PendingList::Add(actionId, now, CheckAvailabilityInterval(), items, status);
    return false;
  }
  if (items.empty()) {
    PendingList::RemoveFromList(actionId);
    return true;
  }
  // A clock set back past the window counts as outside it: the action is asked about again.
  const bool inWindow = since - interval <= now && now <= since + interval;
  const bool slotAfterPing = pinged && downloadJobs_ != nullptr && downloadJobs_->JobOpen();
  const bool peer = downloadJobs_ != nullptr && downloadJobs_->NeedsPeerProcessing(actionId);
  if (!triggered && inWindow && !slotAfterPing && !peer)
    return false;

  if (downloadJobs_ != nullptr && downloadJobs_->IsPeerRemoveList(actionId))
    PendingList::RemoveFromList(actionId);
  status = DownloadJobStatus::NoJob;
  if (AllDownloadsAvailable(actionId, items, status))
    return true;
  if (triggered) {
    PendingList::Add(actionId, since, interval, items, status);
    return false;
  }
  if (inWindow && !slotAfterPing)
    return false;
  PendingList::Add(actionId, now, CheckAvailabilityInterval(), items, status);
  return false;
}

}  // namespace orv::action_engine
