#pragma once

// IOMan: the UI I/O manager, the agent's one object on the user-interface side. It runs a
// thread of its own that keeps one IOChannel (one UI process) for every logged-on user
// and moves UI records between the agent's main thread and those processes: records from
// the main thread become documents for the UI processes, the processes' answers become
// records for the main thread.
//
//   IOManConfig              what the manager is started with: the UI program, its cache
//                            and login folders, the UI settings, the two mode texts, seams
//   IOMan                    the thread and its loop; the queue side of the notification
//                            listener (ITListenerLog, ITListenerCommand)
//   ConvertActionRequest     the "ActionRequest" of an action record with a deadline
//
// A listener configuration record from the control manager (kind 20) is applied to the
// notification listener (IOManConfig::listener): listen when its listen flag is set, shut
// down otherwise; a failure of the listener is dropped with the record.
//
// One pass of the loop, every 100 ms (1 s while the agent saves power), and at once when a
// record from the main thread or a message of a UI process is queued: the channel check
// (at most every 3 s: killed channels reported, restarted or dropped; the login list read
// again at most every 30 s, or at once after a recent kill), the initialisation of UI
// processes that announced themselves ("ReadyForData"), the routing of the records from
// the main thread, the handling of the UI processes' messages, the deadlines the manager
// enforces itself when no UI process can show an action request.
//
// Logins: SessionInfo's list (inspectors/system/sessions.h); the login id of a channel is
// the login's session id. Each UI process runs as its login's user (IOChannel::Start
// refuses root and, when the agent is not root, any other user than its own).
//
// A new UI process receives, in this order: "InitializationInfo" (fitted to the frame
// limit: the largest support files are left out, with a log line, when it would not fit),
// the held action requests that apply to it (each with its deadline fixed), the kept
// records still current (ui_kept_records.h: offers with its user's state of them, action
// scripts, progress, message requests), "QuietModeStart" when a quiet mode is in force.
// Its support files are the cache files that ShouldSendToClient accepts (no offer pages, no
// unprocessed dashboards), directly in the cache and one folder down; before they go, its
// user's folder in the login folder is made for that user (ui_folders.h; a failure is
// logged and the UI makes its folder itself).
//
// The UI processes' documents are handled by UIMessageHandler (ui_message_handling.h); the
// records for the UI processes are converted by ui_record_conversion.h.
//
// Failures: a record whose routing raises is lost alone; a message from a UI process that
// cannot be read is dropped alone, and a second unreadable one in a row from the same
// process closes that channel (the others go on); nothing a UI process sends ends the
// thread. A UI process that dies is restarted after 300 s, at most twice (the count returns
// to 0 after an hour without a kill); one that could not be launched is retried every 30 s.
//
// Stop: the loop ends when ThreadKiller's flag or the manager's own stop request is set;
// it then kills every channel (their threads wake and close their pipe ends; the UI
// processes see end of file) and frees them, joining their threads. The destructor asks
// for the stop and joins the thread before anything is freed.
//
// Threads: the loop and everything it calls run on the manager's thread; RequestStop,
// ThreadFinished, the login counts, ExistsMDVisible, SetUseLocale and ITListenerLog may be
// called from any thread.
//
// Example:
//   IOManConfig config;
//   config.uiProgram = "/opt/orv/XORVClientUI";
//   IOMan manager(toManager, toMain, toControl, toFastQuery, config);   // thread runs
//   toManager.WriteMessage(std::move(actionRecord));
//   ... toMain.ReadMessages(answers) ...    // UIActionData marked accepted or cancelled

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "runtime/control/control_commands.h"
#include "foundation/base/time/clock.h"
#include "foundation/base/time/instant.h"
#include "foundation/files/file_location.h"
#include "foundation/settings/pending_offer_hides.h"
#include "ui/agent/io_channel.h"
#include "ui/agent/ui_agent_bridges.h"
#include "ui/agent/ui_data.h"
#include "ui/agent/ui_kept_records.h"
#include "ui/agent/ui_message_handling.h"
#include "ui/agent/ui_message_queue.h"
#include "ui/messages/initialization_info.h"
#include "ui/messages/ui_messages.h"
#include "foundation/base/threads/checked_locks.h"

namespace orv::settings {
class UserSettings;
}  // namespace orv::settings

namespace orv::agent_ui {

struct IOManConfig {
  std::string uiProgram;              // the UI program's path
  std::string uiArgument;             // its extra argument; empty for none
  files::FileLocation uiCacheFolder;  // its files (not its folders) go to every new UI process
  files::FileLocation uiLoginFolder;  // the folder of the UI processes' per-login folders
  messages::InitialUISettings settings;
  std::string uiEnableMode = "All";          // "local", "none", anything else: all
  std::string uiMissingHoldMode = "failed";  // "all", "none", anything else: failed
  // Seams for tests: the clock of the loop (Instant::Now when empty) and the process
  // folder the channels read the session environment from.
  std::function<base::Instant()> clock;
  std::string procRoot = "/proc";
  // The pause of the loop and of its channels' write threads when nothing is queued, in
  // place of their own (0: theirs).
  std::chrono::milliseconds pauseForTest{0};
  // The logins (SessionInfo's list when empty).
  std::function<std::vector<system::SessionInfo>()> logins;
  // The stores the manager opens for its lifetime: the action history (the users' offer
  // states, the history requests; only with `withActionHistory`) and the user settings. An
  // empty location, or a store that cannot be opened (logged as "ActionHistoryIO failed to
  // initialize: " or "UserSettings failed to initialize: " and the reason), leaves the
  // manager without it; without an action history every offer is new to every user. An
  // action history that could not be opened (locked by another process, a full disk, a
  // folder it may not write, a file that opens for reading only; as the engine's rule goes,
  // a connection that cannot write is a history not opened, and one whose write is refused
  // so is closed) is opened again by the manager's loop at most once in
  // kHistoryRetrySeconds of the monotonic clock, its failure logged once and its opening after it
  // as "ActionHistoryIO initialized"; each opening waits at most kHistoryOpenWaitMilliseconds for a
  // lock, so that it never holds up the agent's start or the manager's loop. Once open, a
  // statement waits for another process's lock until a stop is asked for, and then fails, so
  // that no lock holds up the agent's stop. A hide a user makes meanwhile is kept until the
  // history takes it, in memory and in the pending hides record beside the history
  // (foundation/settings/pending_offer_hides.h; written before the hide's own write is
  // tried), which the next start takes after a stop or a kill.
  bool withActionHistory = false;
  files::FileLocation actionHistoryLocation;
  files::FileLocation userSettingsLocation;
  // A store to use instead of opening one (not owned; it outlives the manager). For tests.
  settings::ActionHistoryIO* actionHistory = nullptr;
  // The notification listener that listener configuration records (kind 20) reconfigure
  // (not owned; it outlives the manager); none: those records are dropped.
  UIListenerControl* listener = nullptr;
  // The main thread's published state, for the UI processes' progress questions (not
  // owned; it outlives the manager); none: the agent answers "Ready" and a download total
  // that is not known.
  const ClientStateSnapshot* clientState = nullptr;
};

// The document of an action request; the deadline is the record's, or now plus its
// relative deadline when the record has none.
messages::ActionRequest ConvertActionRequest(const UIActionData& action,
                                             const base::TimeObject& deadline);

class IOMan : public IOChannelHost {
 public:
  static constexpr std::int64_t kGroupCachePurgeSeconds = 600;
  static constexpr std::int64_t kGroupCacheAgeSeconds = 3600;
  static constexpr std::int64_t kChannelCheckSeconds = 3;
  static constexpr std::int64_t kRefreshSeconds = 30;
  static constexpr std::int64_t kRecentKillSeconds = 120;
  static constexpr std::int64_t kDeadChannelDropSeconds = 86400;
  static constexpr std::int64_t kTryCountResetSeconds = 3600;
  static constexpr std::int64_t kRetryBeforeLaunchSeconds = 30;
  static constexpr std::int64_t kRetryAfterLaunchSeconds = 300;
  static constexpr std::int64_t kHistoryRetrySeconds = 5;
  static constexpr std::int64_t kHistoryOpenWaitMilliseconds = 250;
  static constexpr std::int64_t kLockPollMilliseconds = 20;
  static constexpr std::int32_t kNeverRestartCode = IOChannelStatus::NeverRestart;
  static constexpr std::int32_t kVersionRefusedCode = IOChannelStatus::VersionRefused;
  static constexpr std::uint32_t kRestartCommandType = 28;

  IOMan(control::UIDataQueue& uiMainToIOMan, control::UIDataQueue& ioManToUIMain,
        control::UIDataQueue& ioManToCtrlMan, control::UIDataQueue& ioManToFastQMan,
        const IOManConfig& config);
  ~IOMan() override;
  IOMan(const IOMan&) = delete;
  IOMan& operator=(const IOMan&) = delete;

  void RequestStop();
  void Join();  // after RequestStop (or ThreadKiller's flag): waits for the thread
  bool ThreadFinished() const { return threadFinished_.load(); }

  std::uint32_t GetPowerState() const override { return powerSaveMode_.load(); }
  bool ExistsMDVisible() const { return mainDialogVisible_.load(); }
  void SetUseLocale(bool useLocale);
  bool GetUseLocale() const { return useLocale_.load(); }
  std::uint32_t GetLocalLoginCount() const;
  std::uint32_t GetRemoteLoginCount() const;

  // The notification listener's outlets: a log line for the control manager (any
  // thread), a decoded command (the manager's thread).
  void ITListenerLog(const base::UStringRef<base::UTF8>& text, bool debug);
  void ITListenerCommand(const control::ControlCommand& command);
  void AlertClient();
  void SetChildUIActive();

  std::int32_t UIEnableMode() const { return uiEnableMode_; }
  bool HasActionHistory() const { return historyOpen_.load(); }
  bool HasUserSettings() const { return userSettings_ != nullptr; }
  std::int32_t UIMissingHoldMode() const { return uiMissingHoldMode_; }

 private:
  using ChannelRef = std::shared_ptr<IOChannel>;

  struct SendResult {
    bool sent = false;
    bool refusedSeen = false;
  };

  void OpenStores();  // the action history and user settings, at construction
  // Opens the action history when it is wanted, not open, and its next try is due.
  void OpenHistoryWhenDue();
  // The history refused a write as its connection cannot write at all (its file moved away
  // while open): an owned store is closed (logged as a failed opening), and opened again at
  // the pace of the openings.
  void DropHistoryThatCannotWrite();
  // The users' hides the history has not taken yet are written while it is open: at once
  // after an opening, then at most once in kHistoryRetrySeconds while a write fails.
  void WriteUnsavedHidesWhenDue();
  // The owned history's wait for another process's lock: a pause of kLockPollMilliseconds,
  // cut short by a stop; false (give up) once a stop is asked for, and for a write of the
  // hides once it waited kHistoryOpenWaitMilliseconds.
  bool WaitOutLock();
  // The hides the history has not taken are kept in the pending hides record beside it
  // (foundation/settings/pending_offer_hides.h): those of an earlier run are taken at the
  // start, and the record follows every change of the list.
  void LoadPendingHides();
  void SavePendingHides(const std::vector<settings::OfferHide>& hides);
  void ThreadMain();
  void Run();
  bool StopRequested() const;
  base::Instant Now() const;
  void SleepLogic();
  // Ends the current or next pause of the loop (called by the queues it reads).
  void WakeLoop();
  void StopSequence();

  // Channels and logins.
  void RefreshIOChannels(const base::Instant& now);
  bool LoginsPublishedSinceRefresh() const;
  // An applicable UI process for the request is launched but has not yet been initialised.
  bool UIStartingFor(const UIActionData& a) const;
  // No killed or refused UI counts for the request (GetKilledOrDisabledChannelCount).
  bool NoFailedUIFor(const UIActionData& a) const;
  void TryToStartChannel(IOChannel& channel, const system::SessionInfo& login);
  void LogKillEvent(IOChannel& channel);
  void InitializeNewIOChannels();
  void InitializeIOChannel(IOChannel& channel);
  void RecomputeActionConstraints();
  IOChannel* FindIOChannel(std::uint32_t loginId) const;
  void SetLoginCounts(std::uint32_t local, std::uint32_t remote);
  std::uint32_t GetLoginCountOfInterest(bool remote) const;
  std::uint32_t GetKilledOrDisabledChannelCount(bool remote) const;

  // Routing of the main thread's records.
  void Process_UIMain_To_IOMan(const base::Instant& now);
  void Route(std::unique_ptr<control::UIData>& record, const base::Instant& now);
  void LocalUIDataeAction(std::unique_ptr<UIActionData> action, const base::Instant& now);
  SendResult SendToIOChannels(const std::string& document,
                              const base::UStringRef<base::UTF8>& group, bool remoteAllowed);
  // Every channel, remote ones too; a notice that no channel took needs no answer.
  void SendToAll(const std::string& document) { SendToIOChannels(document, {}, true); }
  base::TimeObject EffectiveDeadline(const UIActionData& action, const base::Instant& now) const;
  void RemoveAction(std::uint64_t id);
  void Release(std::unique_ptr<UIActionData> action, bool acceptedIfCommand);

  // Messages of the UI processes.
  void Process_IThread_To_IOMan();
  void Process_Input_Message(const UIMessage& message);
  // The handling's view of the manager (ui_message_handling.h).
  class Handling;
  // The kinds routed with the kept records: offers, messages, progress, pages, scripts,
  // relevance changes, UI settings.
  void RouteKept(std::unique_ptr<control::UIData>& record, const base::Instant& now);

  // Deadlines.
  bool MayBeForced(const UIActionData& action) const;
  bool OnlyFailedChannelsFor(const UIActionData& action) const;
  void FindEarliestDeadline();
  void EnforceDeadlines(const base::Instant& now);
  void LowerEarliestDeadline(const base::TimeObject& deadline);

  control::UIDataQueue& uiMainToIOMan_;
  control::UIDataQueue& ioManToUIMain_;
  control::UIDataQueue& ioManToCtrlMan_;
  control::UIDataQueue& ioManToFastQMan_;
  const IOManConfig config_;
  std::unique_ptr<settings::ActionHistoryIO> ownedHistory_;
  settings::ActionHistoryIO* history_ = nullptr;  // ownedHistory_ or the configured one
  std::atomic<bool> historyOpen_{false};          // history_ is set, for other threads
  base::TimeMark nextHistoryOpen_;
  bool historyOpenFailed_ = false;
  base::TimeMark nextHideWrite_;          // WriteUnsavedHidesWhenDue's next try
  files::FileLocation pendingHidesFile_;  // empty: no record (no history location)
  bool pendingHidesSaveFailed_ = false;   // logged once until a save works again
  // While the hides are written, a lock is waited for until hideWriteGiveUp_ only.
  bool writingHides_ = false;
  base::TimeMark hideWriteGiveUp_;
  std::unique_ptr<settings::UserSettings> userSettings_;
  messages::InitialUISettings settings_;  // the values sent to every new UI process
  std::int32_t uiEnableMode_ = 0;
  std::int32_t uiMissingHoldMode_ = 1;
  bool uiProgramStartable_ = true;

  UIMessageQueue inboundMessages_;
  std::vector<ChannelRef> channels_;
  std::list<std::unique_ptr<UIActionData>> actions_;
  std::unique_ptr<UIStartQuietModeData> currentQuietMode_;
  std::map<std::uint32_t, std::uint32_t> badMessagesInARow_;  // by channel id
  UIKeptRecords kept_;  // offers, progress, scripts, message requests (actions_: the requests)
  std::unique_ptr<Handling> handlingHost_;
  std::unique_ptr<UIMessageHandler> handler_;
  base::Instant earliestDeadline_{INT64_MAX};

  base::Instant lastRefreshTime_ = base::Instant::Jan_1_1970_GMT();
  base::Instant lastPurgeDomainGroupTime_ = base::Instant::Jan_1_1970_GMT();
  base::Instant lastKilledChannelCheckTime_ = base::Instant::Jan_1_1970_GMT();
  // The console-user change count the last login refresh read: a newer one (the main thread
  // stored a console user since) makes the next refresh come at once.
  std::uint64_t seenConsoleUserChanges_ = 0;

  std::atomic<bool> restartKilledChannels_{false};
  std::atomic<bool> useLocale_{false};
  std::atomic<bool> mainDialogVisible_{false};
  std::atomic<std::uint32_t> powerSaveMode_{kPowerStateNormal};

  mutable base::CheckedMutex countLock_;
  std::uint32_t localLoginCount_ ORV_GUARDED_BY(countLock_) = 0;
  std::uint32_t remoteLoginCount_ ORV_GUARDED_BY(countLock_) = 0;

  mutable base::CheckedMutex stopLock_;
  std::condition_variable stopWake_;  // a stop or a queued record or message
  bool stop_ ORV_GUARDED_BY(stopLock_) = false;
  bool woken_ ORV_GUARDED_BY(stopLock_) = false;  // something was queued since the last pause
  std::atomic<bool> threadFinished_{false};
  std::thread thread_;
};

}  // namespace orv::agent_ui
