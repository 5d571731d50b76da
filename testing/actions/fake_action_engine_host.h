/*
 * Stands in for the agent around the action engine, so that a test can set what the engine sees
 * and check what it did. The engine addresses actions by their index in entries, and its state
 * changes are written back to those rows. Many calls leave a line in calls through Note, while
 * requests, log lines and user interface records are also or instead kept in vectors of their own.
 * Time passes only when the test changes now, steps the wall clock or sets a takeCost. Hooks such
 * as take, completion, onClear and onClientLog let a test act in the middle of an engine call.
 */
#pragma once

// The running agent as the action engine's tests and benchmarks see it: a table of message
// index entries with their action states, a clock the test moves, and a record of every
// call the engine makes (as text, in order). TakeAction answers through `take`, which the
// test sets; the restart command goes to a recorder, never to the system.

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "actions/engine/action_manager.h"
#include "actions/engine/restart_command.h"

class RecordingCommandRunner : public orv::action_engine::SystemCommandRunner {
 public:
  // Answers 0 whatever the arguments are; a test checks runs to see which commands would have been
  // started.
  int Run(const std::vector<std::string>& argv) override {
    runs.push_back(argv);
    return 0;
  }
  std::vector<std::vector<std::string>> runs;
};

// Constraint answers that are fixed except for the two public flags, so a test that needs another
// answer has to override the method.
class FakeConstraintEnvironment : public orv::action_engine::ConstraintEnvironment {
 public:
  bool ExistsUILocalLogin() override { return localLogin; }
  bool ExistsUIRemoteLogin() override { return false; }
  bool HasSiteWithUrl(const orv::base::UStringRef<orv::base::UTF8>&) override { return true; }
  bool EvaluateRelevance(const orv::base::UStringRef<orv::base::UTF8>&, unsigned,
                         const orv::base::UStringRef<orv::base::UTF8>&) override {
    return false;
  }
  bool IsActionLockActive() override { return actionLock; }
  // The same flag answers for the agent as a whole and for each site; a lock on a single site
  // cannot be expressed here.
  bool IsActionLockActiveForSite(const orv::base::UStringRef<orv::base::UTF8>&) override {
    return actionLock;
  }
  // Always a default Instant, unlike the host's own ApparentServerDate, which follows the test
  // clock.
  orv::base::Instant ApparentServerDate() override { return orv::base::Instant(); }
  bool MirrorDownloadUrlConfigured() override { return false; }
  bool DownloadsAvailable(std::uint64_t, const orv::action_engine::PendingDownloadList*) override {
    return false;
  }
  std::uint32_t DownloadManagerStatus(std::uint64_t, const orv::base::UStringRef<orv::base::UTF8>&,
                                      bool) override {
    return 0;
  }
  std::uint32_t EngineDownloadStatus(std::uint64_t) override { return 0; }
  void PeerUpdateDownloadStatus(std::uint64_t) override {}
  bool IsActionSiteName(const orv::base::UStringRef<orv::base::UTF8>&) override { return true; }
  std::uint32_t DownloadSizeLimitMB() override { return 0; }
  bool IsPreferredRelay() override { return false; }
  bool LockedSiteEnabled() override { return false; }
  bool IsLockedSite(const orv::base::UStringRef<orv::base::UTF8>&) override { return false; }
  orv::base::CopiedUString<orv::base::UTF8> ContentEncodingName() override {
    return orv::base::CopiedUString<orv::base::UTF8>();
  }

  bool localLogin = false;
  bool actionLock = false;
};

class FakeActionEngineHost : public orv::action_engine::ActionEngineHost {
 public:
  // One action as the engine sees it. The leader field is an index into entries, not a content id.
  struct Row {
    orv::action_engine::AdviceEntryInfo info;
    orv::evaluation::ActionState state;
    std::uint32_t leader = UINT32_MAX;  // UINT32_MAX: not in a group
    bool groupLeader = false;
    // Written by SetInActionList, so a test can see whether the engine counts the action as
    // listed.
    bool inList = false;
  };
  // A complete, received, relevant single action on an action site, not failed.
  static Row Action(std::uint64_t id) {
    Row e;
    e.info.flags =
        orv::evaluation::MessageFlag::complete | orv::evaluation::MessageFlag::leaf |
        orv::evaluation::MessageFlag::relevant | orv::evaluation::MessageFlag::beenReceived |
        orv::evaluation::MessageFlag::beenRelevant | orv::evaluation::MessageFlag::beenTargeted;
    e.info.contentId = id;
    e.info.actionSite = true;
    e.state.actionFlags = 0;
    return e;
  }
  // Stores a copy and returns its index: the first row gets 0, the second 1. Later changes must go
  // to entries[index], as the row passed in is no longer connected.
  std::uint32_t Add(const Row& e) {
    entries.push_back(e);
    return static_cast<std::uint32_t>(entries.size() - 1);
  }

  std::uint32_t AdviceCount() override { return static_cast<std::uint32_t>(entries.size()); }
  // The at() calls here and below throw std::out_of_range for an index that was never added, so a
  // wrong index from the engine shows at once.
  orv::action_engine::AdviceEntryInfo Entry(std::uint32_t i) override { return entries.at(i).info; }
  bool IsMultiActionGroupLeader(std::uint32_t i) override { return entries.at(i).groupLeader; }
  // True for a row with the leaf flag or one marked as group leader; the rows made by Action have
  // the leaf flag.
  bool IsLeafOrGroupLeader(std::uint32_t i) override {
    return (entries.at(i).info.flags & orv::evaluation::MessageFlag::leaf) != 0 ||
           entries.at(i).groupLeader;
  }
  std::uint32_t GroupLeaderIndex(std::uint32_t i) override {
    // A row outside a group is its own leader, so index 3 without a leader answers 3.
    return entries.at(i).leader == UINT32_MAX ? i : entries.at(i).leader;
  }
  orv::evaluation::ActionState State(std::uint32_t i) override { return entries.at(i).state; }
  void SetState(std::uint32_t i, const orv::evaluation::ActionState& s) override {
    entries.at(i).state = s;
  }
  void SetInActionList(std::uint32_t i, bool on) override { entries.at(i).inList = on; }

  orv::action_engine::ConstraintEnvironment& Constraints() override { return constraints; }
  bool TakeAction(const orv::action_engine::TakeActionRequest& r,
                  orv::action_engine::RelevantActionItem* item, bool& remove) override {
    // The request is recorded and the clock moved before take runs, so the hook already sees the
    // later time: with a takeCost of 5 seconds, a call made at second 100 finds now at 105.
    taken.push_back(r);
    now += takeCost;
    // Without a hook the action is not taken, and item and remove stay as the engine passed them.
    return take ? take(r, item, remove) : false;
  }
  void ProcessActionCompletion(std::uint64_t id, std::uint32_t i) override {
    // Noted before the hook runs, so anything the hook causes comes later in calls.
    Note("completed " + std::to_string(id) + " at " + std::to_string(i));
    if (completion)
      completion(id, i);
  }
  void GatherActionSite(std::uint32_t i) override { Note("gather site of " + std::to_string(i)); }
  void EndGroupNoLongerRelevant(std::uint32_t i) override {
    Note("group ended " + std::to_string(i));
  }
  void MarkRunTaken(std::uint32_t i, bool failed) override {
    using namespace orv::evaluation;
    // A reference into the row, so the next Entry call shows the new flags to the engine.
    MessageFlags& flags = entries.at(i).info.flags;
    // The failed bit follows this run alone: a success after a failure clears it. The failedValid
    // bit is set either way, which tells a run that succeeded from an action that has not run.
    flags = (failed ? flags | MessageFlag::failed : flags & ~MessageFlag::failed) |
            MessageFlag::failedValid;
    flags &= ~MessageFlag::becameApplicable;
    Note("run taken " + std::to_string(i) + (failed ? " failed" : ""));
  }
  void CancelDownload(std::uint64_t id, std::uint32_t) override {
    Note("cancel " + std::to_string(id));
  }
  bool RemoveFromPendingList(std::uint64_t id) override {
    Note("unpend " + std::to_string(id));
    // True only if the id was waiting, so a second call for the same id answers false. The note is
    // made in both cases.
    return pending.erase(id) != 0;
  }
  void DeleteFromPeerCache(std::uint64_t id) override { Note("uncache " + std::to_string(id)); }
  // Looks for a member whose leader field equals the given index. The leader's own row counts only
  // if its leader field names itself.
  bool GroupContainsAction(std::uint32_t leader, std::uint64_t id) override {
    for (const Row& r : entries)
      if (r.leader == leader && r.info.contentId == id)
        return true;
    return false;
  }
  void SetReportPending() override { Note("report pending"); }
  void TellUI(UIRemoval what, std::uint64_t id) override {
    // A removal kind other than the three tested here is written as "action".
    const char* name = what == UIRemoval::all       ? "all"
                       : what == UIRemoval::offer   ? "offer"
                       : what == UIRemoval::message ? "message"
                                                    : "action";
    Note(std::string("ui remove ") + name + " " + std::to_string(id));
  }
  // The count starts at 0 and rises after the comparison: with stopAfter 2 the first two calls
  // answer false and the third and later ones true. While stopAfter is negative the calls are not
  // counted, so setting it in mid-test counts from that moment.
  bool StopRequested() override { return stopAfter >= 0 && stopCalls++ >= stopAfter; }
  orv::base::Instant Now() override { return now; }
  // The monotonic clock moves with `now` except by the steps of StepWallClock.
  orv::base::TimeMark MonotonicNow() override {
    // Subtracting the steps leaves only time that really passed. After a step of +60 seconds now
    // is 60 higher and so is wallClockSteps, and the monotonic value is unchanged; a test that
    // adds to now directly moves both clocks.
    return orv::base::TimeMark((now - wallClockSteps).Microseconds());
  }
  // The wall clock set forward (or back, by a negative step) as a time server sets it.
  void StepWallClock(orv::base::TimeInterval by) {
    now += by;
    wallClockSteps += by;
  }
  bool RetryHashMismatch() override { return retryHashMismatch; }
  bool SiteHasActionMark(const orv::registry::Site& site) override {
    // Compares addresses, so the test must pass the very Site object the engine will use; while
    // the pointer is null no site matches.
    return &site == actionMarkedSite;
  }
  bool AccelerateForUI() override { return accelerateForUI; }
  bool InDesiredFipsMode() override { return inDesiredFipsMode; }
  bool DesiredFipsMode() override { return desiredFipsMode; }
  bool TakeTranscodeRestartNeeded() override {
    // Answers true once and clears the flag, so the engine sees each request for a restart a
    // single time.
    const bool was = transcodeRestartNeeded;
    transcodeRestartNeeded = false;
    return was;
  }
  bool ClientRestart() override {
    Note("client restart");
    return clientRestartWorks;
  }
  void SetStopRequest(std::uint32_t reason) override { Note("stop " + std::to_string(reason)); }

  void RecordActiveActionForResume(std::uint64_t id, bool complete, std::int32_t exitCode,
                                   bool exitCodeValid) override {
    // Booleans appear as 1 or 0, for example "keep 12 complete 1 exit 0 valid 1".
    Note("keep " + std::to_string(id) + " complete " + std::to_string(complete) + " exit " +
         std::to_string(exitCode) + " valid " + std::to_string(exitCodeValid));
  }
  void ClearActiveActionRecord() override {
    Note("clear active");
    // Both records are written before onClear runs, so the hook finds the clearing already listed.
    activeRecord.push_back("clear");
    if (onClear)
      onClear();
  }
  // Called as the record goes: what a kill just after it would leave.
  std::function<void()> onClear;
  void RecordActiveActionStartKept() override { activeRecord.push_back("start kept"); }
  void RecordActiveActionEnded() override { activeRecord.push_back("end saved"); }
  void RecordActiveActionPeriodEnded() override { activeRecord.push_back("period ended"); }
  // Keeps only the latest line and time and adds nothing to calls or activeRecord.
  void RecordActiveActionEnd(std::uint16_t line, const orv::base::Instant& end) override {
    recordedEndLine = line;
    recordedEndTime = end;
  }
  std::uint16_t recordedEndLine = 0;
  orv::base::Instant recordedEndTime;
  // What the engine recorded of the running action's record, in order.
  std::vector<std::string> activeRecord;
  void LogActionMessage(std::uint32_t i, const std::string& line) override {
    Note("log " + std::to_string(i) + " " + line);
  }
  class HistoryLines : public orv::settings::ActionHistoryLogger {
   public:
    void Log(const orv::base::UStringRef<orv::base::UTF8>& text) override {
      // Copies the bytes, because the text reference need not outlive the call.
      lines.emplace_back(reinterpret_cast<const char*>(text.begin()), text.SizeInUnits());
    }
    std::vector<std::string> lines;
  };
  orv::settings::ActionHistoryLogger& HistoryLogger() override { return historyLog; }
  orv::base::Instant ApparentServerDate() override { return now; }
  std::uint32_t HistoryKeepDays() override { return historyKeepDays; }
  bool NextUIReply(orv::action_engine::EngineUIReply& reply) override {
    // Replies are handed out in the order the test queued them, one for each call. When none is
    // left, reply is not touched.
    if (replies.empty())
      return false;
    reply = replies.front();
    replies.erase(replies.begin());
    return true;
  }
  void LogActionErrorNumber(std::uint64_t id, std::uint32_t, std::uint32_t code) override {
    Note("error " + std::to_string(id) + " " + std::to_string(code));
  }
  void OfferAccepted(std::uint32_t i) override { Note("offer accepted " + std::to_string(i)); }
  // A line reads like "response 12 #1 2 'user'", with the instantiation after the # and the quotes
  // making an empty user visible.
  void RecordUserResponse(std::uint64_t id, std::uint32_t instantiation, std::uint32_t response,
                          const std::string& user) override {
    Note("response " + std::to_string(id) + " #" + std::to_string(instantiation) + " " +
         std::to_string(response) + " '" + user + "'");
  }
  void CreatePreliminaryActionHistory(orv::action_engine::RelevantActionItem& item) override {
    Note("history " + std::to_string(item.actionId));
  }
  void MarkActionAnalysisForEvaluation(std::uint32_t, std::uint64_t id) override {
    Note("analysis " + std::to_string(id));
  }
  void SetRemindTime(const orv::base::Instant&) override { Note("remind time"); }
  void SetRemindIntervalSeconds(std::uint32_t s) override {
    Note("remind interval " + std::to_string(s));
  }
  void SetRunAtTime(std::uint32_t i, const orv::base::Instant&) override {
    Note("run at " + std::to_string(i));
  }
  void MakePageAvailable(const std::string& name, const std::string& text,
                         std::uint32_t number) override {
    Note("page " + name + " " + text + " " + std::to_string(number));
  }
  void ActivityEvent(std::uint32_t type, std::uint32_t event, const orv::base::Instant&,
                     std::uint32_t session) override {
    Note("activity " + std::to_string(type) + " " + std::to_string(event) + " " +
         std::to_string(session));
  }
  bool SelfServiceEnabled() override { return selfService; }
  bool SelfServiceAppConfigured() override { return selfServiceApp; }
  void SendUISetting(UISetting setting, std::int64_t value) override {
    Note("ui setting " + std::to_string(static_cast<std::uint32_t>(setting)) + " " +
         std::to_string(value));
  }

  bool IsAnyRestartPending() override { return restartPending; }
  void SetGlobalRestartPending() override {
    // Stays set until the test resets it; ClearRestartCommand only leaves a note.
    restartPending = true;
    Note("restart pending");
  }
  void ForceReport() override { Note("force report"); }
  void SendChanges() override { Note("send changes"); }
  void ClearRestartCommand() override { Note("clear restart command"); }
  bool SkipFinalRestartReport() override { return skipFinalReport; }
  std::uint32_t RestartTimeoutMinutes() override { return restartTimeoutMinutes; }
  void SetRestartAttempted() override { Note("restart attempted"); }
  // Counts each save, but marks the sites as saved only if savesCommit is set. To play a save that
  // does not commit, a test sets both sitesSaved and savesCommit to false; saves then grows while
  // ChangedSitesSaved keeps answering false.
  void SaveChangedSites() override {
    ++saves;
    if (savesCommit)
      sitesSaved = true;
  }
  bool ChangedSitesSaved() override { return sitesSaved; }
  orv::action_engine::SystemCommandRunner& CommandRunner() override { return runner; }
  void ClientLog(const std::string& line) override {
    // Stored before the hook runs, so the hook sees this line as the last in clientLog. Client log
    // lines do not appear in calls.
    clientLog.push_back(line);
    if (onClientLog)
      onClientLog(line);
  }
  // Called at each client-log line: what a kill at that line would leave.
  std::function<void(const std::string&)> onClientLog;
  void DebugLog(const std::string& line) override { debugLog.push_back(line); }
  // Reads the constraint environment's flag, so the engine gets one answer on both paths.
  bool ExistsUILocalLogin() override { return constraints.localLogin; }
  bool ExistsUIRemoteLogin() override { return false; }
  void SendOffer(const orv::action_engine::UIOfferRequest& offer) override {
    // The full record is kept for checks of its fields, and the note places it in order among the
    // other calls; the three senders below do the same.
    offers.push_back(offer);
    Note("ui offer " + std::to_string(offer.actionId));
  }
  void SendActionRequest(const orv::action_engine::UIActionRequest& request) override {
    requests.push_back(request);
    Note("ui request " + std::to_string(request.actionId));
  }
  void SendUIMessage(const orv::action_engine::UIMessageRequest& message) override {
    messages.push_back(message);
    Note("ui message " + std::to_string(message.actionId));
  }
  void SendActionProgress(const orv::action_engine::UIProgressRequest& progress) override {
    progressRecords.push_back(progress);
    Note("ui progress " + std::to_string(progress.actionId));
  }
  std::string LastActionStateText(std::uint64_t) override { return lastStateText; }

  void Note(const std::string& s) {
    // Switching recordCalls off stops only this list; taken, clientLog, activeRecord and the other
    // vectors keep growing.
    if (recordCalls)
      calls.push_back(s);
  }
  // Every call recorded so far, one per line (for finding a line in a failure message).
  std::string CallsText() const {
    std::string all;
    for (const std::string& c : calls)
      all += c + "\n";
    return all;
  }

  // A row's position is its index for the engine and for leader fields, so erasing a row in
  // mid-test would shift the ones after it.
  std::vector<Row> entries;
  std::set<std::uint64_t> pending;  // actions waiting for downloads
  FakeConstraintEnvironment constraints;
  RecordingCommandRunner runner;
  std::function<bool(const orv::action_engine::TakeActionRequest&,
                     orv::action_engine::RelevantActionItem*, bool&)>
      take;
  std::vector<orv::action_engine::TakeActionRequest> taken;
  std::vector<std::string> calls;
  std::vector<std::string> clientLog;
  std::vector<std::string> debugLog;
  // Starts 20000 days after a default Instant, so a time that was never set lies far in the past
  // rather than at the present.
  orv::base::Instant now = orv::base::Instant() + orv::base::TimeInterval::Day() * 20000;
  orv::base::TimeInterval wallClockSteps;
  // With the default of zero, taking an action uses no time on the test clock.
  orv::base::TimeInterval takeCost = orv::base::TimeInterval::Zero();
  // What the agent's completion does after its note (its evaluation of the message).
  std::function<void(std::uint64_t, std::uint32_t)> completion;
  int stopAfter = -1;  // StopRequested answers true from this call on; -1: never
  int stopCalls = 0;
  bool retryHashMismatch = false;
  bool restartPending = false;
  // The sites: whether each holds its last change committed, and whether a save commits.
  bool sitesSaved = true;
  bool savesCommit = true;
  int saves = 0;
  bool skipFinalReport = false;
  std::uint32_t restartTimeoutMinutes = 0;
  bool recordCalls = true;
  std::vector<orv::action_engine::EngineUIReply> replies;
  bool selfService = false;
  bool selfServiceApp = false;
  const orv::registry::Site* actionMarkedSite =
      nullptr;  // the one site whose kind carries the mark
  HistoryLines historyLog;
  std::uint32_t historyKeepDays = 365;
  bool accelerateForUI = false;
  // Separate from desiredFipsMode: the host does not compare the two, so a test sets each answer
  // itself.
  bool inDesiredFipsMode = true;
  bool desiredFipsMode = false;
  bool transcodeRestartNeeded = false;
  bool clientRestartWorks = true;
  // The records sent to the user interface, in order.
  std::vector<orv::action_engine::UIOfferRequest> offers;
  std::vector<orv::action_engine::UIActionRequest> requests;
  std::vector<orv::action_engine::UIMessageRequest> messages;
  std::string lastStateText;
  std::vector<orv::action_engine::UIProgressRequest> progressRecords;
};
