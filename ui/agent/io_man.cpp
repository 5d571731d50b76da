#include "ui/agent/io_man.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>

#include "runtime/control/control_manager.h"
#include "foundation/base/numbers/platform_file_quad_version.h"
#include "trust/crypto/openssl_error.h"
#include "inspectors/system/sessions.h"
#include "foundation/settings/user_settings.h"
#include "ui/agent/session_environment.h"
#include "ui/agent/ui_folders.h"
#include "ui/agent/ui_record_conversion.h"
#include "ui/agent/ui_target_groups.h"
#include "foundation/xml/xml_element.h"
#include "ui/messages/ui_frame.h"

using namespace orv::messages;
using namespace orv::control;
using namespace orv::system;
using namespace orv::http;

namespace orv::agent_ui {

using namespace orv::crypto;
using namespace orv::base;
using namespace orv::files;
using namespace orv::settings;

namespace {

constexpr std::int64_t kNoDeadline = INT64_MAX;

UStringRef<UTF8> View(const std::string& s) {
  const auto* begin = reinterpret_cast<const std::uint8_t*>(s.data());
  return UStringRef<UTF8>(begin, begin + s.size());
}

std::string Str(const UStringRef<UTF8>& s) {
  return std::string(reinterpret_cast<const char*>(s.begin()), s.SizeInUnits());
}

bool EqualsIgnoringCase(const std::string& a, const char* b) {
  std::size_t n = std::strlen(b);
  if (a.size() != n)
    return false;
  for (std::size_t i = 0; i < n; ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z')
      x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z')
      y = static_cast<char>(y - 'A' + 'a');
    if (x != y)
      return false;
  }
  return true;
}

TimeInterval Seconds(std::int64_t s) {
  return TimeInterval::Second() * s;
}

// Whether `then` lies after now or more than `seconds` before it (a clock that went back
// counts as time enough).
bool LongAgo(const Instant& then, const Instant& now, std::int64_t seconds) {
  return then > now || then + Seconds(seconds) < now;
}

bool IsUnset(const TimeObject& t) {
  return t.zone.offsetSeconds == 0 && Instant(t) == Instant::Jan_1_1970_GMT();
}

std::string Document(const AutoUString<UTF8>& text) {
  return Str(text.Ref());
}

// The entries directly inside the folder whose type (S_IFREG, S_IFDIR) is the one asked
// for; links are not followed.
void ListEntries(const std::string& folder, mode_t type,
                 const std::function<void(const std::string&)>& use) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr)
    return;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..")
      continue;
    struct stat st {};
    if (lstat((folder + "/" + name).c_str(), &st) == 0 && (st.st_mode & S_IFMT) == type)
      use(name);
  }
  closedir(dir);
}

void ListFiles(const std::string& folder, const std::function<void(const std::string&)>& use) {
  ListEntries(folder, S_IFREG, use);
}

void ListFolders(const std::string& folder, const std::function<void(const std::string&)>& use) {
  ListEntries(folder, S_IFDIR, use);
}

}  // namespace

ActionRequest ConvertActionRequest(const UIActionData& a, const TimeObject& deadline) {
  ActionRequest r;
  r.id = a.actionId;
  r.deadline = NullOr<TimeObject>(deadline);
  r.SetTitle(a.title.Ref());
  r.SetDescription(a.shortDescription.Ref());
  r.cancellable = a.cancellable;
  std::uint32_t command =
      a.includedCommandType != 0 ? a.includedCommandType : a.postActionCommandType;
  r.shutdown = command == kUIShutdownCommand;
  r.restart = command == kUIRestartCommand;
  r.includedCommand = a.includedCommandType != 0;
  if (a.previewWanted)
    r.preview = NullOr<UIText>(UIText(a.preview.Ref()));
  r.forceRun = a.postActionCommandType != 0 ? a.forceRun : a.forceValue != 0;
  r.requestSave = a.requestSave;
  if (a.preActionMessage.Ref().SizeInUnits() != 0)
    r.preActionMessage = NullOr<UIText>(UIText(a.preActionMessage.Ref()));
  r.useCannedStrings = a.cannedStrings;
  if (a.sourceActionTitle.Ref().SizeInUnits() != 0)
    r.sourceActionTitle = NullOr<UIText>(UIText(a.sourceActionTitle.Ref()));
  r.metaData = NullOr<UIText>(UIText(a.metadata.Ref()));
  return r;
}

class IOMan::Handling : public UIMessageHandlerHost {
 public:
  explicit Handling(IOMan& manager) : m_(manager) {}
  IOChannel* FindIOChannel(std::uint32_t channelId) override { return m_.FindIOChannel(channelId); }
  UIActionData* FindAction(std::uint64_t id) override {
    for (const auto& a : m_.actions_)
      if (a->actionId == id)
        return a.get();
    return nullptr;
  }
  std::unique_ptr<UIActionData> TakeAction(std::uint64_t id) override {
    for (auto it = m_.actions_.begin(); it != m_.actions_.end(); ++it)
      if ((*it)->actionId == id) {
        std::unique_ptr<UIActionData> a = std::move(*it);
        m_.actions_.erase(it);
        return a;
      }
    return nullptr;
  }
  void ToMain(std::unique_ptr<UIData> record) override {
    m_.ioManToUIMain_.WriteMessage(std::move(record));
  }
  void SendToAll(const std::string& document) override { m_.SendToAll(document); }
  void AlertClient() override { m_.AlertClient(); }
  void SetChildUIActive() override { m_.SetChildUIActive(); }
  void SetRestartCommand() override { m_.ioManToCtrlMan_.restartCommand = true; }
  bool IsGroupMember(const IOChannel& channel, const UStringRef<UTF8>& group) override {
    return agent_ui::IsGroupMember(channel, group);
  }
  std::int32_t ClientActionState(std::uint64_t id) override {
    const ClientStateSnapshot* state = m_.config_.clientState;
    return state != nullptr ? state->ClientActionState(id) : ActionProgress::Ready;
  }
  void Log(const UStringRef<UTF8>& text, bool debug) override { m_.ITListenerLog(text, debug); }
  bool AnyChannelVisible() override {
    for (const ChannelRef& c : m_.channels_)
      if (c->visible)
        return true;
    return false;
  }
  DownloadProgress DownloadProgressOf(std::uint64_t id) override {
    const ClientStateSnapshot* state = m_.config_.clientState;
    if (state == nullptr)
      return DownloadProgress(id, false, 0, 0);
    const DownloadEstimate estimate = state->DownloadEstimateOf(id);
    return DownloadProgress(id, estimate.totalKnown, estimate.totalBytes, estimate.collectedBytes);
  }

 private:
  IOMan& m_;
};

IOMan::IOMan(UIDataQueue& uiMainToIOMan, UIDataQueue& ioManToUIMain, UIDataQueue& ioManToCtrlMan,
             UIDataQueue& ioManToFastQMan, const IOManConfig& config)
    : uiMainToIOMan_(uiMainToIOMan),
      ioManToUIMain_(ioManToUIMain),
      ioManToCtrlMan_(ioManToCtrlMan),
      ioManToFastQMan_(ioManToFastQMan),
      config_(config),
      settings_(config.settings),
      kept_(config.uiCacheFolder.IsEmpty() ? std::string()
                                           : Str(config.uiCacheFolder.PathRef().Ref())),
      useLocale_(config.settings.useLocale) {
  OpenStores();
  handlingHost_ = std::make_unique<Handling>(*this);
  handler_ = std::make_unique<UIMessageHandler>(*handlingHost_, kept_, settings_);
  handler_->SetActionHistory(history_);
  LoadPendingHides();
  kept_.SetActionHistory(history_);
  if (EqualsIgnoringCase(config.uiEnableMode, "local"))
    uiEnableMode_ = 1;
  else if (EqualsIgnoringCase(config.uiEnableMode, "none"))
    uiEnableMode_ = kUIEnableModeDisabled;
  if (EqualsIgnoringCase(config.uiMissingHoldMode, "all"))
    uiMissingHoldMode_ = 2;
  else if (EqualsIgnoringCase(config.uiMissingHoldMode, "none"))
    uiMissingHoldMode_ = 0;
  // This system keeps no file versions, so the program is always startable.
  uiProgramStartable_ = true;
  uiMainToIOMan_.SetArrivalWake([this] { WakeLoop(); });
  inboundMessages_.SetArrivalWake([this] { WakeLoop(); });
  thread_ = std::thread([this] { ThreadMain(); });
}

// The action history's own log lines (a damaged file put aside) reach the agent's log.
class IOManActionHistoryLogger : public ActionHistoryLogger {
 public:
  explicit IOManActionHistoryLogger(IOMan& manager) : manager_(manager) {}
  void Log(const UStringRef<UTF8>& text) override { manager_.ITListenerLog(text, false); }

 private:
  IOMan& manager_;
};

namespace {

// From a handler: the store's failure and the reason of the exception being handled.
void LogStoreFailure(IOMan& manager, const char* what) {
  AutoUString<UTF8> line = MakeUString(EncodingCast<UStringRef<UTF8>>(what));
  line += MakeDiagnosticMessage().Ref();
  manager.ITListenerLog(line.Ref(), false);
}

}  // namespace

void IOMan::OpenStores() {
  history_ = config_.actionHistory;
  historyOpen_ = history_ != nullptr;
  OpenHistoryWhenDue();
  if (!config_.userSettingsLocation.IsEmpty()) {
    try {
      userSettings_ = std::make_unique<UserSettings>(config_.userSettingsLocation);
    } catch (...) {
      LogStoreFailure(*this, "UserSettings failed to initialize: ");
    }
  }
}

void IOMan::OpenHistoryWhenDue() {
  if (history_ != nullptr || !config_.withActionHistory ||
      config_.actionHistoryLocation.IsEmpty() || TimeMark::Now() < nextHistoryOpen_)
    return;
  try {
    IOManActionHistoryLogger logger(*this);
    // The engine's rule: a connection that cannot write (the file marked immutable, its file
    // system read-only) is a history not opened, opened again until it can write.
    ownedHistory_ =
        OpenWritableActionHistory(config_.actionHistoryLocation, logger,
                                  TimeInterval::Millisecond() * kHistoryOpenWaitMilliseconds);
    // Once open, a request waits for the engine's commits rather than failing the user, but
    // never past a stop: a lock another process keeps holds up no stop of the agent.
    ownedHistory_->SetBusyHandler([this](int) { return WaitOutLock(); });
  } catch (...) {
    ownedHistory_.reset();
    // On the monotonic clock: a wall clock set back holds no opening back.
    nextHistoryOpen_ = TimeMark(TimeMark::Now().Microseconds() +
                                (TimeInterval::Second() * kHistoryRetrySeconds).Microseconds());
    if (!historyOpenFailed_)
      LogStoreFailure(*this, "ActionHistoryIO failed to initialize: ");
    historyOpenFailed_ = true;
    return;
  }
  history_ = ownedHistory_.get();
  if (handler_)
    handler_->SetActionHistory(history_);
  kept_.SetActionHistory(history_);
  historyOpen_ = true;
  if (historyOpenFailed_)
    ITListenerLog(U8("ActionHistoryIO initialized"), false);
  historyOpenFailed_ = false;
  nextHideWrite_ = TimeMark();  // what the users hid meanwhile is written at once
}

bool IOMan::WaitOutLock() {
  if (ThreadKiller::IsKilled())
    return false;
  if (writingHides_ && TimeMark::Now() >= hideWriteGiveUp_)
    return false;  // kept and tried again later: the loop goes on meanwhile
  base::CheckedHold held(stopLock_);
  stopWake_.wait_for(held.ForWait(), std::chrono::milliseconds(kLockPollMilliseconds),
                     [this]() ORV_REQUIRES(stopLock_) { return stop_; });
  return !stop_;
}

void IOMan::LoadPendingHides() {
  if (!config_.withActionHistory || config_.actionHistoryLocation.IsEmpty())
    return;
  try {
    pendingHidesFile_ = PendingOfferHidesLocation(config_.actionHistoryLocation);
  } catch (...) {
    return;  // a history location without a folder: no record beside it
  }
  handler_->KeepUnsavedHides(LoadPendingOfferHides(pendingHidesFile_));
  handler_->SetUnsavedHidesRecord(
      [this](const std::vector<OfferHide>& hides) { SavePendingHides(hides); });
  handler_->SetHideWriteScope([this](bool writing) {
    writingHides_ = writing;
    hideWriteGiveUp_ =
        TimeMark(TimeMark::Now().Microseconds() +
                 (TimeInterval::Millisecond() * kHistoryOpenWaitMilliseconds).Microseconds());
  });
}

void IOMan::SavePendingHides(const std::vector<OfferHide>& hides) {
  if (SavePendingOfferHides(pendingHidesFile_, hides)) {
    pendingHidesSaveFailed_ = false;
    return;
  }
  // The hides stay kept in memory; the next change tries the record again.
  if (!pendingHidesSaveFailed_)
    ITListenerLog(U8("The hidden offers waiting for the action history could not be recorded"),
                  false);
  pendingHidesSaveFailed_ = true;
}

void IOMan::DropHistoryThatCannotWrite() {
  if (ownedHistory_ == nullptr)
    return;
  if (handler_)
    handler_->SetActionHistory(nullptr);
  kept_.SetActionHistory(nullptr);
  history_ = nullptr;
  ownedHistory_.reset();
  historyOpen_ = false;
  nextHistoryOpen_ = TimeMark(TimeMark::Now().Microseconds() +
                              (TimeInterval::Second() * kHistoryRetrySeconds).Microseconds());
  ITListenerLog(U8("ActionHistoryIO failed to initialize: attempt to write a readonly database"),
                false);
  historyOpenFailed_ = true;
}

void IOMan::WriteUnsavedHidesWhenDue() {
  if (history_ == nullptr || !handler_ || !handler_->HasUnsavedHides() ||
      TimeMark::Now() < nextHideWrite_)
    return;
  if (handler_->WriteUnsavedHides()) {
    DropHistoryThatCannotWrite();
    return;
  }
  if (handler_->HasUnsavedHides())
    nextHideWrite_ = TimeMark(TimeMark::Now().Microseconds() +
                              (TimeInterval::Second() * kHistoryRetrySeconds).Microseconds());
}

IOMan::~IOMan() {
  RequestStop();
  Join();
  // After these no writer of the queues calls into this object.
  uiMainToIOMan_.SetArrivalWake({});
  inboundMessages_.SetArrivalWake({});
}

void IOMan::WakeLoop() {
  {
    base::CheckedHold held(stopLock_);
    woken_ = true;
  }
  stopWake_.notify_all();
}

void IOMan::RequestStop() {
  {
    base::CheckedHold held(stopLock_);
    stop_ = true;
  }
  stopWake_.notify_all();
}

void IOMan::Join() {
  if (thread_.joinable())
    thread_.join();
}

bool IOMan::StopRequested() const {
  if (ThreadKiller::IsKilled())
    return true;
  base::CheckedHold held(stopLock_);
  return stop_;
}

Instant IOMan::Now() const {
  return config_.clock ? config_.clock() : Instant::Now();
}

void IOMan::ThreadMain() {
  SessionInfo::Initialize();
  try {
    Run();
  } catch (...) {
    // An escape ends the loop only; the finished flag below still lets the agent go on.
  }
  SessionInfo::Shutdown();
  threadFinished_ = true;
}

void IOMan::Run() {
  while (!StopRequested()) {
    Instant now = Now();
    OpenHistoryWhenDue();
    WriteUnsavedHidesWhenDue();
    RefreshIOChannels(now);
    InitializeNewIOChannels();
    if (StopRequested())
      break;
    Process_UIMain_To_IOMan(now);
    if (StopRequested())
      break;
    Process_IThread_To_IOMan();
    if (StopRequested())
      break;
    EnforceDeadlines(now);
    // Ended UI processes are reaped here too, so that none waits for its channel's next start.
    ReapUIProcesses();
    SleepLogic();
  }
  StopSequence();
}

void IOMan::SleepLogic() {
  auto pause =
      config_.pauseForTest.count() != 0
          ? config_.pauseForTest
          : std::chrono::milliseconds(powerSaveMode_.load() != kPowerStateNormal ? 1000 : 100);
  base::CheckedHold held(stopLock_);
  stopWake_.wait_for(held.ForWait(), pause,
                     [this]() ORV_REQUIRES(stopLock_) { return stop_ || woken_; });
  // Whatever was queued before this point is read by the next pass.
  woken_ = false;
}

void IOMan::StopSequence() {
  for (const ChannelRef& channel : channels_) {
    IOChannelStatus status;
    status.tryCount = channel->tryCount;
    channel->Kill(status);
  }
  // Each channel's destructor joins its two threads, which the kill has woken.
  channels_.clear();
  ReapUIProcesses();
}

// ---- logins and channels ----

std::uint32_t IOMan::GetLocalLoginCount() const {
  base::CheckedHold held(countLock_);
  return localLoginCount_;
}

std::uint32_t IOMan::GetRemoteLoginCount() const {
  base::CheckedHold held(countLock_);
  return remoteLoginCount_;
}

void IOMan::SetLoginCounts(std::uint32_t local, std::uint32_t remote) {
  base::CheckedHold held(countLock_);
  localLoginCount_ = local;
  remoteLoginCount_ = remote;
}

void IOMan::SetUseLocale(bool useLocale) {
  useLocale_ = useLocale;
  restartKilledChannels_ = true;
}

IOChannel* IOMan::FindIOChannel(std::uint32_t loginId) const {
  for (const ChannelRef& channel : channels_)
    if (channel->GetLoginId() == loginId)
      return channel.get();
  return nullptr;
}

// Failed UIs count as logins of interest in hold mode "all" always, in "failed" when they
// failed, never in "none".
std::uint32_t IOMan::GetKilledOrDisabledChannelCount(bool remote) const {
  if (uiMissingHoldMode_ == 0)
    return 0;
  std::uint32_t count = 0;
  for (const ChannelRef& channel : channels_)
    if (channel->remote == remote && (channel->Killed() || channel->startRefused))
      ++count;
  return count;
}

std::uint32_t IOMan::GetLoginCountOfInterest(bool remote) const {
  std::uint32_t logins = remote ? GetRemoteLoginCount() : GetLocalLoginCount();
  if (uiMissingHoldMode_ == 2)
    return logins;
  std::uint32_t failed = GetKilledOrDisabledChannelCount(remote);
  return logins > failed ? logins - failed : 0;
}

void IOMan::LogKillEvent(IOChannel& channel) {
  if (channel.GetKillEventLogged())
    return;
  channel.SetKillEventLogged();
  ioManToUIMain_.WriteMessage(
      std::make_unique<UISessionErrorData>(channel.GetKillReason(), channel.GetUserName()));
}

void IOMan::TryToStartChannel(IOChannel& channel, const SessionInfo& login) {
  channel.Reset();
  channel.SetProcRoot(config_.procRoot);
  channel.SetWritePauseForTest(static_cast<std::uint32_t>(config_.pauseForTest.count()));
  IOChannelStatus status;
  if (uiProgramStartable_) {
    status = channel.Start(login, config_.uiProgram, config_.uiArgument, uiEnableMode_);
    if (status.code == IOChannelStatus::UIDisabled)
      channel.startRefused = true;
    else if (status.code != IOChannelStatus::Started && !channel.Killed())
      channel.Kill(status);
  } else {
    status.code = kVersionRefusedCode;
    status.failedBeforeLaunch = true;
    channel.startRefused = true;
  }
  if (channel.ShouldLogUIUserLogin())
    ioManToUIMain_.WriteMessage(std::make_unique<UIUserLoginData>(status, login.GetUIUserName()));
}

void IOMan::RefreshIOChannels(const Instant& now) {
  if (LongAgo(lastPurgeDomainGroupTime_, now, kGroupCachePurgeSeconds)) {
    lastPurgeDomainGroupTime_ = now;
    PurgeOldDomainGroupCacheEntries(now, now - Seconds(kGroupCacheAgeSeconds));
  }
  // A console user the main thread stored since the last refresh is read at once: the first
  // refresh may well come before the main thread's first look at the console.
  const bool published = LoginsPublishedSinceRefresh();
  if (!published && now >= lastKilledChannelCheckTime_ &&
      now < lastKilledChannelCheckTime_ + Seconds(kChannelCheckSeconds))
    return;
  lastKilledChannelCheckTime_ = now;

  bool force = false;
  for (const ChannelRef& channel : channels_) {
    if (!channel->Killed())
      continue;
    LogKillEvent(*channel);
    if (restartKilledChannels_ ||
        (!channel->GetKillReason().failedBeforeLaunch &&
         !LongAgo(channel->GetStateChangeTime(), now, kRecentKillSeconds)))
      force = true;
  }
  if (!force && !published && now >= lastRefreshTime_ &&
      now < lastRefreshTime_ + Seconds(kRefreshSeconds))
    return;
  lastRefreshTime_ = now;
  // Read before the list: a change stored while the list is read makes another refresh.
  seenConsoleUserChanges_ = ConsoleUserChangeCount();

  try {
    std::vector<SessionInfo> logins;
    if (config_.logins) {
      logins = config_.logins();
    } else {
      SessionInfo::RefreshList();
      logins = SessionInfo::GetList();
    }
    std::uint32_t local = 0, remote = 0;
    for (const SessionInfo& login : logins)
      ++(login.m_isConsole ? local : remote);
    SetLoginCounts(local, remote);
    auto loginOf = [&logins](std::uint32_t id) -> const SessionInfo* {
      for (const SessionInfo& login : logins)
        if (static_cast<std::uint32_t>(login.m_sessionId) == id)
          return &login;
      return nullptr;
    };

    bool changed = false;
    for (auto it = channels_.begin(); it != channels_.end();) {
      IOChannel& channel = **it;
      bool exists = loginOf(channel.GetLoginId()) != nullptr;
      bool drop = false;
      if (!exists) {
        channel.Outbound().WriteMessage(UIMessage{channel.GetLoginId(), std::string()});
        drop = true;
      } else if (channel.Killed()) {
        drop = restartKilledChannels_ ||
               LongAgo(channel.GetStateChangeTime(), now, kDeadChannelDropSeconds);
      } else if (channel.tryCount != 0 &&
                 LongAgo(channel.GetStateChangeTime(), now, kTryCountResetSeconds)) {
        channel.tryCount = 0;
      }
      if (exists && channel.ChildAppStateChanged())
        changed = true;
      if (!drop) {
        ++it;
        continue;
      }
      PurgeDomainGroupCacheEntries(-1, channel.GetLoginId());
      IOChannelStatus zero;
      ioManToUIMain_.WriteMessage(
          std::make_unique<UISessionErrorData>(zero, channel.GetUserName()));
      std::uint32_t id = channel.GetLoginId();
      badMessagesInARow_.erase(id);
      it = channels_.erase(it);  // the channel's destructor joins its threads
      ioManToUIMain_.WriteMessage(std::make_unique<UIActivityTrackingLogOff>(id));
      changed = true;
    }
    restartKilledChannels_ = false;

    for (const SessionInfo& login : logins) {
      auto id = static_cast<std::uint32_t>(login.m_sessionId);
      IOChannel* channel = FindIOChannel(id);
      if (channel == nullptr) {
        bool childApp = settings_.pelmv2Mode == 1;
        channels_.push_back(std::make_shared<IOChannel>(id, inboundMessages_, *this,
                                                        login.GetUIUserName(), childApp));
        channels_.back()->remote = !login.m_isConsole;
        TryToStartChannel(*channels_.back(), login);
        ioManToUIMain_.WriteMessage(std::make_unique<UIActivityTrackingLogOn>(id));
        changed = true;
      } else if (channel->Killed() && channel->GetKillReason().code != kNeverRestartCode) {
        if (channel->GetKillReason().failedBeforeLaunch) {
          if (LongAgo(channel->GetStateChangeTime(), now, kRetryBeforeLaunchSeconds)) {
            channel->Unkill();
            TryToStartChannel(*channel, login);
            changed = true;
          }
        } else if (channel->tryCount < IOChannelStatus::cMaxIOChannelRetryCount &&
                   LongAgo(channel->GetStateChangeTime(), now, kRetryAfterLaunchSeconds)) {
          ++channel->tryCount;
          channel->Unkill();
          TryToStartChannel(*channel, login);
          changed = true;
        }
      }
    }
    if (changed)
      RecomputeActionConstraints();
  } catch (...) {
    // The refresh ends here; the next one comes at the next check.
  }
  lastRefreshTime_ = Now();
}

bool IOMan::LoginsPublishedSinceRefresh() const {
  return ConsoleUserChangeCount() != seenConsoleUserChanges_;
}

bool IOMan::UIStartingFor(const UIActionData& a) const {
  for (const ChannelRef& channel : channels_)
    if (!channel->Killed() && !channel->startRefused && channel->GetInitState() != 2 &&
        IsApplicableChannel(channel.get(), a.remote, a.targetGroup.Ref()))
      return true;
  return false;
}

bool IOMan::NoFailedUIFor(const UIActionData& a) const {
  return GetKilledOrDisabledChannelCount(false) == 0 &&
         (!a.remote || GetKilledOrDisabledChannelCount(true) == 0);
}

void IOMan::RecomputeActionConstraints() {
  for (auto it = actions_.begin(); it != actions_.end();) {
    UIActionData& a = **it;
    if (a.needsUser) {
      if (GetLoginCountOfInterest(false) != 0 || (a.remote && GetLoginCountOfInterest(true) != 0)) {
        ++it;
        continue;
      }
      std::unique_ptr<UIActionData> taken = std::move(*it);
      it = actions_.erase(it);
      Release(std::move(taken), true);
      continue;
    }
    std::uint8_t code = UIChangeActionConstraintData::kNoUserToAsk;
    bool loginExists = GetLocalLoginCount() != 0 || (a.remote && GetRemoteLoginCount() != 0);
    if (a.userInterfaceWanted && loginExists)
      for (const ChannelRef& channel : channels_)
        if (channel->GetInitState() == 2 &&
            IsApplicableChannel(channel.get(), a.remote, a.targetGroup.Ref())) {
          code = UIChangeActionConstraintData::kUserCanBeAsked;
          break;
        }
    if (code != a.constraintCode) {
      a.constraintCode = code;
      ioManToUIMain_.WriteMessage(std::make_unique<UIChangeActionConstraintData>(
          a.actionId, code, a.postActionCommandType));
    }
    ++it;
  }
  FindEarliestDeadline();
}

void IOMan::InitializeNewIOChannels() {
  for (const ChannelRef& ref : channels_) {
    IOChannel& channel = *ref;
    if (channel.GetInitState() == 2)
      continue;
    if (channel.GetInitState() != 1 && !channel.Killed() && !channel.startRefused)
      continue;
    InitializeIOChannel(channel);
    if (channel.GetInitState() != 2)
      continue;
    for (auto it = actions_.begin(); it != actions_.end();) {
      UIActionData& a = **it;
      if (a.groupFilter && IsApplicableChannel(&channel, a.remote, a.targetGroup.Ref())) {
        std::unique_ptr<UIActionData> taken = std::move(*it);
        it = actions_.erase(it);
        taken->accepted = true;
        ioManToUIMain_.WriteMessage(std::move(taken));
      } else {
        ++it;
      }
    }
  }
}

void IOMan::InitializeIOChannel(IOChannel& channel) {
  auto fixDeadline = [&](UIActionData& a) {
    if (IsUnset(a.deadline)) {
      a.deadline = EffectiveDeadline(a, Now());
      ioManToUIMain_.WriteMessage(std::make_unique<UISetRunAtTimeData>(a.deadline, a.actionId));
    }
    LowerEarliestDeadline(a.deadline);
  };
  if (channel.Killed() || channel.startRefused) {
    for (const auto& held : actions_)
      if (!held->groupFilter &&
          IsApplicableChannel(&channel, held->remote, held->targetGroup.Ref()))
        fixDeadline(*held);
    channel.SetInitialized();
    return;
  }
  try {
    SupportFileSet files;
    SupportFileInFolderSet inFolders;
    if (!config_.uiCacheFolder.IsEmpty()) {
      std::string folder = Str(config_.uiCacheFolder.PathRef().Ref());
      // Offer pages and the unprocessed dashboards stay here: a page may be meant for
      // another user's group.
      ListFiles(folder, [&](const std::string& name) {
        if (ShouldSendToClient(name))
          files.insert(config_.uiCacheFolder.Child(View(name)));
      });
      ListFolders(folder, [&](const std::string& sub) {
        FileLocation inner = config_.uiCacheFolder.Child(View(sub));
        ListFiles(folder + "/" + sub, [&](const std::string& name) {
          if (ShouldSendToClient(name))
            inFolders.emplace(inner.Child(View(name)), inner.Name());
        });
      });
    }
    std::string label = std::to_string(channel.GetLoginId()) + "_" + Str(channel.GetUserName());
    settings_.useLocale = useLocale_.load();
    InitializationInfo info(files, inFolders, config_.uiLoginFolder, View(label), settings_);
    try {
      PrepareUserUIFolder(info.baseDirectory.Parent(), Str(info.baseDirectory.Name().NameURef()),
                          Str(channel.GetUserName()));
    } catch (...) {
      ITListenerLog(View("UI folder of " + Str(channel.GetUserName()) +
                         " not made: " + Str(MakeDiagnosticMessage().Ref())),
                    true);
    }
    std::vector<FileTransfer> leftOut;
    AutoUString<UTF8> document = ConvertToXMLWithin(info, kMaxUIFrameLength, leftOut);
    for (const FileTransfer& file : leftOut)
      ITListenerLog(View("UI support file left out of the initialization info (too large): " +
                         Str(file.GetFileName().NameURef())),
                    false);
    channel.Outbound().WriteMessage(UIMessage{channel.GetLoginId(), Document(document)});

    for (const auto& held : actions_) {
      UIActionData& a = *held;
      if (a.groupFilter || !IsApplicableChannel(&channel, a.remote, a.targetGroup.Ref()))
        continue;
      fixDeadline(a);
      channel.Outbound().WriteMessage(UIMessage{
          channel.GetLoginId(), Document(ConvertToXML(ConvertActionRequest(a, a.deadline)))});
      a.constraintCode = UIChangeActionConstraintData::kUserCanBeAsked;
      ioManToUIMain_.WriteMessage(std::make_unique<UIChangeActionConstraintData>(
          a.actionId, a.constraintCode, a.postActionCommandType));
    }
    auto applies = [&](const UStringRef<UTF8>& group, bool remote) {
      return IsApplicableChannel(&channel, remote, group);
    };
    auto offerInfo = [&](std::uint64_t offerId) {
      return handler_->OfferInfo(offerId, channel.GetUserName());
    };
    kept_.ForgetTold(channel.GetLoginId());
    auto told = [&](const UIOfferData& offer, const OfferUserState&) {
      kept_.Told(offer.offerId, channel.GetLoginId(),
                 Document(ConvertToXML(ConvertOffer(offer, false, false))));
    };
    for (std::string& document : kept_.CurrentDocuments(applies, offerInfo, Now(), told))
      channel.Outbound().WriteMessage(UIMessage{channel.GetLoginId(), std::move(document)});
    if (currentQuietMode_) {
      channel.Outbound().WriteMessage(UIMessage{
          channel.GetLoginId(), Document(ConvertToXML(ConvertQuietModeStart(*currentQuietMode_)))});
    }
    channel.SetInitialized();
  } catch (...) {
    if (WriteRefusedUntilReopened())
      DropHistoryThatCannotWrite();
    channel.Outbound().WriteMessage(UIMessage{channel.GetLoginId(), std::string()});
  }
}

// ---- routing of the main thread's records ----

TimeObject IOMan::EffectiveDeadline(const UIActionData& a, const Instant& now) const {
  if (!IsUnset(a.deadline))
    return a.deadline;
  return TimeObject(now + Seconds(a.relativeDeadline), TimeZone::Local());
}

void IOMan::LowerEarliestDeadline(const TimeObject& deadline) {
  Instant at(deadline);
  if (at < earliestDeadline_)
    earliestDeadline_ = at;
}

IOMan::SendResult IOMan::SendToIOChannels(const std::string& document,
                                          const UStringRef<UTF8>& group, bool remoteAllowed) {
  SendResult result;
  for (const ChannelRef& channel : channels_) {
    if (!IsApplicableChannel(channel.get(), remoteAllowed, group))
      continue;
    if (channel->startRefused) {
      result.refusedSeen = true;
      continue;
    }
    if (channel->GetInitState() != 2 || channel->Killed())
      continue;
    channel->Outbound().WriteMessage(UIMessage{channel->GetLoginId(), document});
    result.sent = true;
  }
  return result;
}

void IOMan::Release(std::unique_ptr<UIActionData> action, bool acceptedIfCommand) {
  if (acceptedIfCommand && action->postActionCommandType != 0)
    action->accepted = true;
  else
    action->notShown = true;
  ioManToUIMain_.WriteMessage(std::move(action));
}

void IOMan::RemoveAction(std::uint64_t id) {
  actions_.remove_if([id](const std::unique_ptr<UIActionData>& a) { return a->actionId == id; });
}

void IOMan::Process_UIMain_To_IOMan(const Instant& now) {
  std::list<std::unique_ptr<UIData>> records;
  uiMainToIOMan_.ReadMessages(records);
  for (std::unique_ptr<UIData>& record : records) {
    try {
      Route(record, now);
    } catch (...) {
      // That record is lost alone; the next one is routed.
      if (WriteRefusedUntilReopened())
        DropHistoryThatCannotWrite();
    }
    record.reset();
  }
}

void IOMan::Route(std::unique_ptr<UIData>& record, const Instant& now) {
  switch (record->GetKind()) {
    case UIActionData::kTypeId: {
      std::unique_ptr<UIActionData> action;
      DynamicCast(action, record);
      LocalUIDataeAction(std::move(action), now);
      break;
    }
    case UIRemoveAllData::kTypeId: {
      std::unique_ptr<UIRemoveAllData> r;
      DynamicCast(r, record);
      RemoveAction(r->actionId);
      kept_.RemoveAll(r->actionId);
      SendToAll(Document(ConvertToXML(RemoveRequest(RemoveRequest::All, r->actionId, true))));
      break;
    }
    case UIRemoveActionData::kTypeId: {
      std::unique_ptr<UIRemoveActionData> r;
      DynamicCast(r, record);
      RemoveAction(r->actionId);
      for (const std::string& document : ConvertRecord(*r, {now, settings_.trayMode}))
        SendToAll(document);
      break;
    }
    case UIStartQuietModeData::kTypeId: {
      std::unique_ptr<UIStartQuietModeData> r;
      DynamicCast(r, record);
      SendToAll(Document(ConvertToXML(ConvertQuietModeStart(*r))));
      currentQuietMode_ = std::move(r);
      break;
    }
    case UIEndQuietModeData::kTypeId:
      SendToAll(Document(ConvertToXML(QuietModeEnd())));
      currentQuietMode_.reset();
      break;
    case UIStartDeepPowerSaveModeData::kTypeId:
      SendToAll(Document(ConvertToXML(PowerSaveModeStart())));
      powerSaveMode_ = kPowerStateDeep;
      break;
    case UIStartLightPowerSaveModeData::kTypeId:
      SendToAll(Document(ConvertToXML(PowerSaveModeStart())));
      powerSaveMode_ = kPowerStateLight;
      break;
    case UIStartNormalPowerSaveModeData::kTypeId:
      SendToAll(Document(ConvertToXML(PowerSaveModeEnd())));
      powerSaveMode_ = kPowerStateNormal;
      break;
    case UIData::ListenerConfiguration: {
      std::unique_ptr<UIListenerConfigurationData> r;
      DynamicCast(r, record);
      if (config_.listener == nullptr)
        break;
      if (r->listenEnabled)
        config_.listener->ListenTo(*r);
      else
        config_.listener->Shutdown();
      break;
    }
    default:
      RouteKept(record, now);
      break;
  }
}

void IOMan::RouteKept(std::unique_ptr<UIData>& record, const Instant& now) {
  const RecordConversionContext context{now, settings_.trayMode};
  auto sendAll = [&](const UIData& r) {
    for (const std::string& document : ConvertRecord(r, context))
      SendToAll(document);
  };
  switch (record->GetKind()) {
    case UIOfferData::kTypeId: {
      std::unique_ptr<UIOfferData> offer;
      DynamicCast(offer, record);
      UIOfferData& kept = kept_.KeepOffer(std::move(offer));
      // Each user sees the offer with their own state of it.
      for (const ChannelRef& channel : channels_) {
        if (!IsApplicableChannel(channel.get(), kept.remote, kept.targetGroup.Ref()) ||
            channel->startRefused || channel->GetInitState() != 2 || channel->Killed())
          continue;
        // The engine hands a waiting offer over at each of its passes: a UI is told it again
        // only when what it says changed, or its user hid it (the announcement is made
        // once, at the first), and only then is the user's state of it read.
        if (!kept_.Told(kept.offerId, channel->GetLoginId(),
                        Document(ConvertToXML(ConvertOffer(kept, false, false)))))
          continue;
        OfferUserState state;
        try {
          state = handler_->OfferInfo(kept.offerId, channel->GetUserName());
        } catch (...) {
          kept_.ForgetTold(kept.offerId, channel->GetLoginId());  // not told: the next time
          throw;
        }
        channel->Outbound().WriteMessage(
            UIMessage{channel->GetLoginId(),
                      Document(ConvertToXML(ConvertOffer(kept, state.newToUser, state.hidden)))});
      }
      break;
    }
    case UIMessageData::kTypeId: {
      const auto& m = dynamic_cast<const UIMessageData&>(*record);
      kept_.KeepMessage(m, now);
      for (const std::string& document : ConvertRecord(m, context))
        SendToIOChannels(document, m.targetGroup.Ref(), m.remote);
      break;
    }
    case UIRemoveMessageData::kTypeId:
      kept_.ForgetMessage(dynamic_cast<const UIRemoveMessageData&>(*record).messageId);
      sendAll(*record);
      break;
    case UIActionProgressData::kTypeId: {
      std::unique_ptr<UIActionProgressData> progress;
      DynamicCast(progress, record);
      sendAll(kept_.KeepProgress(std::move(progress)));
      break;
    }
    case UIRemoveOfferData::kTypeId: {
      const auto& r = dynamic_cast<const UIRemoveOfferData&>(*record);
      kept_.RemoveOffer(r.offerId, r.deleted);
      sendAll(r);
      break;
    }
    case UIPageAvailableData::kTypeId: {
      const auto& page = dynamic_cast<const UIPageAvailableData&>(*record);
      for (const ChannelRef& channel : channels_) {
        if (channel->GetProcessOrdinal() != page.targetChannelId)
          continue;
        if (channel->GetInitState() == 2 && !channel->Killed() && !channel->startRefused)
          for (const std::string& document : ConvertRecord(page, context))
            channel->Outbound().WriteMessage(UIMessage{channel->GetLoginId(), document});
        break;
      }
      break;
    }
    case UITrayModeMessage::kTypeId:
      settings_.trayMode = dynamic_cast<const UITrayModeMessage&>(*record).trayMode;
      sendAll(*record);
      break;
    case UIActionScriptData::kTypeId: {
      std::unique_ptr<UIActionScriptData> script;
      DynamicCast(script, record);
      for (const std::string& document : ConvertRecord(*script, context))
        SendToIOChannels(document, script->targetGroup.Ref(), script->remote);
      kept_.KeepScript(std::move(script));
      break;
    }
    case UIOfferRelevanceChangeData::kTypeId: {
      const auto& r = dynamic_cast<const UIOfferRelevanceChangeData&>(*record);
      // A changed offer may be accepted again.
      if (UIOfferData* offer = kept_.FindOffer(r.offerId)) {
        offer->accepted = false;
        offer->relevant = r.relevant;
      }
      for (const std::string& document : ConvertRecord(r, context))
        SendToIOChannels(document, r.targetGroup.Ref(), r.remote);
      break;
    }
    default: {
      // The other kinds reaching a UI become their documents (none for the kinds that
      // never travel this way); messages, scripts and relevance changes go to their group.
      UStringRef<UTF8> group;
      bool remote = true;
      if (record->GetKind() == UIMessageData::kTypeId) {
        const auto& m = static_cast<const UIMessageData&>(*record);
        group = m.targetGroup.Ref();
        remote = m.remote;
      } else if (record->GetKind() == UIActionScriptData::kTypeId) {
        const auto& m = static_cast<const UIActionScriptData&>(*record);
        group = m.targetGroup.Ref();
        remote = m.remote;
      } else if (record->GetKind() == UIOfferRelevanceChangeData::kTypeId) {
        const auto& m = static_cast<const UIOfferRelevanceChangeData&>(*record);
        group = m.targetGroup.Ref();
        remote = m.remote;
      }
      RecordConversionContext context{now, settings_.trayMode};
      for (const std::string& document : ConvertRecord(*record, context))
        SendToIOChannels(document, group, remote);
      // What later UI processes are told at their start.
      switch (record->GetKind()) {
        case UIUpdatePowerHistoryIdleThreshold::kTypeId:
          settings_.idleThreshold =
              static_cast<const UIUpdatePowerHistoryIdleThreshold&>(*record).idleThreshold;
          break;
        case UIMainDialogEnable::kTypeId:
          settings_.hasMainDialog = static_cast<const UIMainDialogEnable&>(*record).enabled;
          break;
        case UITrayModeMessage::kTypeId:
          settings_.trayMode = static_cast<const UITrayModeMessage&>(*record).trayMode;
          break;
        case UIBalloonModeMessage::kTypeId:
          settings_.balloonMode = static_cast<const UIBalloonModeMessage&>(*record).balloonMode;
          break;
        default:
          break;
      }
      break;
    }
  }
}

void IOMan::LocalUIDataeAction(std::unique_ptr<UIActionData> a, const Instant& now) {
  using C = UIChangeActionConstraintData;
  if (a->groupFilter) {
    for (const ChannelRef& channel : channels_)
      if (!channel->Killed() && !channel->startRefused && channel->GetInitState() == 2 &&
          IsApplicableChannel(channel.get(), a->remote, a->targetGroup.Ref())) {
        a->accepted = true;
        ioManToUIMain_.WriteMessage(std::move(a));
        return;
      }
    a->constraintCode = C::kNoUserToAsk;
    ioManToUIMain_.WriteMessage(
        std::make_unique<C>(a->actionId, C::kNoUserToAsk, a->postActionCommandType));
    actions_.push_back(std::move(a));
    return;
  }
  // The logins a user-needing request is weighed against are the main thread's latest.
  if (a->needsUser && LoginsPublishedSinceRefresh())
    RefreshIOChannels(now);
  if (a->needsUser && GetLoginCountOfInterest(false) == 0 &&
      (!a->remote || GetLoginCountOfInterest(true) == 0)) {
    Release(std::move(a), true);
    return;
  }
  TimeObject deadline = EffectiveDeadline(*a, now);
  LowerEarliestDeadline(deadline);
  SendResult result = SendToIOChannels(Document(ConvertToXML(ConvertActionRequest(*a, deadline))),
                                       a->targetGroup.Ref(), a->remote);
  // A UI process launched for the user but not yet ready is waited for: it gets the request
  // when it is (InitializeIOChannel), and the user is asked; should it end first, its
  // initialisation gives the request a deadline.
  if (!result.sent && a->needsUser && NoFailedUIFor(*a) && !UIStartingFor(*a)) {
    a->notShown = true;
    ioManToUIMain_.WriteMessage(std::move(a));
    return;
  }
  if (IsUnset(a->deadline) && (result.sent || result.refusedSeen)) {
    a->deadline = deadline;
    ioManToUIMain_.WriteMessage(std::make_unique<UISetRunAtTimeData>(deadline, a->actionId));
  }
  a->constraintCode = result.sent ? C::kUserCanBeAsked : C::kNoUserToAsk;
  ioManToUIMain_.WriteMessage(
      std::make_unique<C>(a->actionId, a->constraintCode, a->postActionCommandType));
  actions_.push_back(std::move(a));
}

// ---- messages of the UI processes ----

void IOMan::Process_IThread_To_IOMan() {
  std::list<UIMessage> messages;
  inboundMessages_.ReadMessages(messages);
  for (const UIMessage& message : messages) {
    IOChannel* channel = FindIOChannel(message.channelId);
    const bool announcedBefore = channel != nullptr && channel->GetInitState() == 1;
    try {
      Process_Input_Message(message);
      badMessagesInARow_.erase(message.channelId);
      // A UI process that announced itself is initialised by the next pass, without a pause.
      if (channel != nullptr && !announcedBefore && channel->GetInitState() == 1)
        WakeLoop();
    } catch (...) {
      // One unreadable message is dropped; a second in a row closes that channel only.
      if (++badMessagesInARow_[message.channelId] >= 2 && channel != nullptr) {
        channel->Outbound().WriteMessage(UIMessage{message.channelId, std::string()});
        badMessagesInARow_.erase(message.channelId);
      }
    }
  }
}

void IOMan::Process_Input_Message(const UIMessage& message) {
  UIMessageHandler::Result result =
      handler_->HandleDocument(message.channelId, message.text, Now());
  mainDialogVisible_ = handler_->MainDialogVisible();
  if (result.historyCannotWrite)
    DropHistoryThatCannotWrite();
  // A message that could not be read counts as a bad one of that channel (the others of
  // its document were handled).
  if (result.dropped != 0)
    throw InvalidUIMessage();
}

// ---- deadlines ----

bool IOMan::MayBeForced(const UIActionData& a) const {
  return a.userInterfaceWanted && a.forceValue != 0 &&
         (GetLocalLoginCount() != 0 || (a.remote && GetRemoteLoginCount() != 0));
}

// True when no applicable initialised channel is alive and at least one has failed.
bool IOMan::OnlyFailedChannelsFor(const UIActionData& a) const {
  bool failed = false;
  for (const ChannelRef& channel : channels_) {
    if (channel->GetInitState() != 2 ||
        !IsApplicableChannel(channel.get(), a.remote, a.targetGroup.Ref()))
      continue;
    if (!channel->Killed() && !channel->startRefused)
      return false;
    failed = true;
  }
  return failed;
}

void IOMan::FindEarliestDeadline() {
  earliestDeadline_ = Instant(kNoDeadline);
  for (const auto& held : actions_)
    if (MayBeForced(*held) && OnlyFailedChannelsFor(*held))
      LowerEarliestDeadline(held->deadline);
}

void IOMan::EnforceDeadlines(const Instant& now) {
  if (now < earliestDeadline_)
    return;
  earliestDeadline_ = Instant(kNoDeadline);
  for (auto it = actions_.begin(); it != actions_.end();) {
    UIActionData& a = **it;
    if (IsUnset(a.deadline) || !MayBeForced(a) || !OnlyFailedChannelsFor(a)) {
      ++it;
      continue;
    }
    if (now >= Instant(a.deadline)) {
      std::unique_ptr<UIActionData> taken = std::move(*it);
      it = actions_.erase(it);
      Release(std::move(taken), true);
      continue;
    }
    LowerEarliestDeadline(a.deadline);
    ++it;
  }
}

// ---- the notification listener's outlets ----

void IOMan::ITListenerLog(const UStringRef<UTF8>& text, bool debug) {
  ioManToCtrlMan_.WriteMessage(std::make_unique<UILogData>(text, debug));
}

void IOMan::ITListenerCommand(const ControlCommand& command) {
  const ClientCommandID code = command.command;
  if (powerSaveMode_.load() == kPowerStateDeep && code != ClientCommandID::WakeFromDeepSleep &&
      code != ClientCommandID::PushNotification)
    return;
  switch (code) {
    case ClientCommandID::WakeFromDeepSleep:
      ioManToCtrlMan_.SetWakeFromDeepSleepCommand();
      ioManToCtrlMan_.WriteMessage(std::make_unique<UIControlCommandData>(command));
      break;
    case ClientCommandID::RealtimeQuery:
      ioManToFastQMan_.WriteMessage(std::make_unique<UIControlCommandData>(command));
      break;
    // the persistent connection and the peer download cache take these
    case ClientCommandID::PushNotification:
    case ClientCommandID::ForwardMessage:
    case ClientCommandID::OpenPersistentConnection:
    case ClientCommandID::PeerCacheMessage:
      break;
    default:
      ioManToCtrlMan_.WriteMessage(std::make_unique<UIControlCommandData>(command));
      break;
  }
}

void IOMan::AlertClient() {
  if (powerSaveMode_.load() == kPowerStateDeep)
    ioManToCtrlMan_.SetWakeFromDeepSleepCommand();
}

void IOMan::SetChildUIActive() {
  ioManToCtrlMan_.SetChildUIActiveOneShot();
}

}  // namespace orv::agent_ui
