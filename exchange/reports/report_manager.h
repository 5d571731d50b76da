#pragma once

// ReportManager: decides when the agent reports to its parent relay, builds one report with
// ReportFile (exchange/reports/report_file.h) and posts it; a successful post advances the stored
// report sequence number and clears what the report carried, a failed one arms the retry
// timer, and a streak of failures longer than "_ORVClient_RelaySelect_ResistFailureIntervalSeconds"
// asks for a new registration ("Report failure limit reached").
//
// The main loop calls DoWork once per pass after the background-evaluation slice and
// SendChangesAfterPass when an evaluation pass ends; the control commands call SendChanges,
// SendAll, ForceReport and IgnorePropertySchedules; the action engine SetReportPending and
// ForceReport; registration SetRefreshPending, SetPartialRefresh and
// ResetLastReportFailureTime.
//
// Attempts. A report is pending while a change it would carry waits (base::MarkReportPending,
// foundation/base/seams/report_pending.h: every writer of what a report compares marks it;
// SetReportPending is the same mark). DoWork, while a report is pending or forced, calls
// SendChanges at most once per minimum report interval counted from its own last call (a
// forced report at once). SendChangesAfterPass, the step after each evaluation pass, calls it
// only while a report is pending, forced or waiting for a pass, or while the content tells
// of changes no mark stands for (ReportContent::ChangesWaiting: a property due, a missing or
// changed message file); then only the gates of SendChanges hold it, the one on the last
// post and the retry timer's among them, so that an attempt that found nothing or that a
// gate refused before building holds back none after it. Until those two gates open, the
// step does not enter SendChanges (no "Entering Reporting Logic." at every pass): the first
// pass after the interval since the post, or after the retry time, posts. A report is built
// at most once per interval while nothing changes: a post holds the next for the interval, a
// report that found nothing clears the marks it saw, and what only the content tells of goes
// again at most once per interval after such a report. An attempt that a waiting restart
// command ended ("Report aborted with restart command pending", once per attempt) holds the
// next one for the interval even when forced: no report can be posted until the restart is
// taken, and the action engine posts its final report itself. The test build checks the
// marks: where the step finds nothing waiting it builds a report there and then (posting
// nothing), and aborts the agent, naming it, when that report holds anything. That report
// sees the message files as the step's look at the disk found them: a file written after
// that look is no change the step skipped, and the next look tells of it; so the action
// history as the engine's last step found it.
//
// Gates of SendChanges, in order (each refusal a verbose diagnostic line, result false):
//   client reset pending ("...client reset is pending.", clears the force), unregistered
//   ("...client is not registered.", clears the force), within the minimum report interval
//   of the last post or failed build unless forced (an absolute difference: a clock set back
//   passes), a merge of a changed message file in progress or, for a full report, no pass over all
//   sites completed yet, an open failure streak whose retry time has not come.
// One report (SendChangesOnce): required encryption without a compatible server refuses;
// while the user interface is accelerated and no action runs, reports wait for it (at least
// 5 skips and 5 minutes, SkipForChildUI);
// the encryption decision (required: always; optional: when the server is compatible and
// no crypto error asked for one report in the clear; none: never) and the masthead's
// certificate; the range (0 for a full report, the resend start of a partial one, else
// the sequence number; sequence 1 is always full); the carbon copy; the signing choice
// (client certificate when the server takes signed reports; the strongest allowed digest
// when it takes the newer digests, else the weakest); then the sections in order:
//   content.AddDeletionRecords, content.RunActionAnalyses, content.AddItemStates
//                                                          (the selection's; see ReportContent)
//   unsubscribe records, changed analysis results, all analysis results on a refresh
//                                                          (files of the action site's data
//                                                          folder, done here)
//   content.AddProperties
// and ReportEnd. A report without a line posts nothing and clears the pending flag.
//
// The post: "application/x-velkor-devuvazi-report" to OptionsManager::BuildReportUrl with
// the client certificate for the exchange only; success needs the relay's
// "x-velkor-devuvazi-status:" value 1. Success: sequence + 1, full flag cleared, the marks
// and records the report carried cleared (content.ReportPosted; ".usd" deleted, ".qtp"
// moved over ".qid"), the report sequence data saved. Failure: the retry timer
// (first failure: the minimum interval plus up to half of it; later 1.25 to 1.75 times the
// time since the previous failure, clamped to the minimum interval and the resist-failure
// interval) and the marks, files and sequence stay, so the next report carries the same
// content again. A hung socket fails that post only: the agent is not stopped.
//
// Crash safety: the full-report flag is stored before the post and cleared only after the
// success bookkeeping, so a report interrupted anywhere makes the next one a full report;
// the sequence number is stored before the marks are cleared, so a report cut after the
// relay took it is followed by a newer one carrying at least the same items.
//
// Seams. What the report carries of the content index, the sites and the property manager
// comes through ReportContent (the content selection installs its implementation; until
// then the report holds only the analysis files). What the manager asks of the rest of the
// agent (control state, registration capabilities, credentials, clock, logs, the action
// engine's part, the busy marker) goes through ReportEnvironment, which the program answers
// in full; ProcessReportEnvironment holds the answers of the parts below this library.
//
// Threads: the main thread only; no locks.
//
// Example:
//   ReportManager::The().SetReportPending();
//   ReportManager::The().DoWork();                    // once per main-loop pass

#include <openssl/x509.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "runtime/control/control_manager.h"
#include "runtime/control/report_encryption.h"
#include "runtime/control/retry_timer.h"
#include "runtime/control/skip_for_child_ui.h"
#include "foundation/base/seams/report_pending.h"
#include "foundation/base/text/ustring.h"
#include "foundation/base/time/instant.h"
#include "trust/crypto/certificate.h"
#include "trust/crypto/digest_table.h"
#include "foundation/files/file_location.h"
#include "net/http/authentication_handler.h"
#include "net/http/transport_status.h"
#include "exchange/reports/report_file.h"
#include "exchange/reports/report_sequence_data.h"
#include "trust/credentials/client_authentication.h"

namespace orv::reports {

// What one report covers.
struct ReportScope {
  uint32_t rangeStart = 0;  // 0: full report
  uint32_t sequence = 0;    // this report's number (ReportSequenceRangeEnd)
  bool full = false;
  bool partial = false;
  bool newerFormat = false;  // the server takes activated analyses
  // The test build's check of the step after a pass: the message files as the content's
  // last look at the disk (ChangesWaiting) found them, not as the disk has them since, and
  // the action history as the engine's last step found it (a state held back stays so until
  // that step reads it again and marks the report).
  bool asLastLook = false;
  base::Instant now;
};

// The content selection's side of a report (the content index, the sites, the property
// manager). Each Add writes its sections into the report in the report's order; a false
// result ends the attempt (a stop or a restart command came). Exceptions end the attempt
// as build errors.
class ReportContent {
 public:
  virtual ~ReportContent();
  // The sites' deleted-item stores, each under its site's header.
  virtual bool AddDeletionRecords(ReportFile& report, const ReportScope& scope) = 0;
  // The state lines site by site (difference lines, absolute lines of flagged files, those
  // of missing or changed files; scope.asLastLook: changed as the last look found them).
  virtual bool AddItemStates(ReportFile& report, const ReportScope& scope) = 0;
  // The action analyses: the state of each action as analysis results, written to the
  // action site's data folder for the analysis section of this report. Runs after the
  // deletion records and before the item states.
  virtual bool RunActionAnalyses(const ReportScope& scope) = 0;
  // Retrieved properties; due: whether property evaluation was asked for (forced, partial,
  // column update, or the report already holds lines).
  virtual bool AddProperties(ReportFile& report, const ReportScope& scope, bool forced,
                             bool ignoreSchedules) = 0;
  // The post of the report succeeded: clear the marks of what it carried and delete the
  // deletion stores and absolute flags; sequence is the number the report carried.
  virtual void ReportPosted(const ReportScope& scope) = 0;
  // Flag every message file for an absolute report (a full or partial refresh).
  virtual void MarkAllForAbsoluteReport() = 0;
  // A merge of a changed message file runs; a pass over all sites has completed.
  virtual bool MergeInProgress() = 0;
  virtual bool CompletedSitePass() = 0;
  // Whether a report built now would carry something that no pending mark stands for: a
  // property whose period began, or the items of a missing message file, which every report
  // states again; lookAtDisk: also the message files changed on disk (a file system look).
  virtual bool ChangesWaiting(base::Instant now, bool lookAtDisk) = 0;
};

// What the manager asks of the rest of the agent; every answer comes from the program that
// composes it (tests: FakeReportEnvironment, testing/exchange/fake_report_environment.h).
class ReportEnvironment {
 public:
  virtual ~ReportEnvironment();

  virtual base::Instant Now() = 0;
  virtual bool ClientResetPending() = 0;
  virtual bool Unregistered() = 0;
  virtual bool QuarantinePending() = 0;
  virtual bool StopRequested() = 0;
  // A restart the user accepted waits: the report ends and is not posted.
  virtual bool RestartCommandPending() = 0;
  virtual bool EncryptionCompatible() = 0;
  virtual bool SignedReportCompatible() = 0;
  virtual bool ShaNextCompatible() = 0;
  virtual bool ActivationsCompatible() = 0;
  virtual base::Instant ApparentServerDate() = 0;
  virtual bool HaveClientCertificate() = 0;
  virtual credentials::ClientAuthenticationCredentials ClientCredentials() = 0;
  // The action-site masthead's encryption certificate; null when it cannot be loaded.
  virtual crypto::AutoX509 EncryptionCertificate() = 0;
  virtual crypto::HashAlgorithms SignatureAlgorithms() = 0;
  // The action site's data folder (analysis results, unsubscribe records) and its epoch
  // file; nothing without an action site.
  virtual std::optional<files::FileLocation> ActionSiteDataFolder() = 0;
  virtual files::FileLocation EpochFile() = 0;
  // The action site's section header (for the analysis results).
  virtual ReportSiteHeading ActionSiteHeading() = 0;
  // The action engine brings its action states up to date before a report; whether it runs
  // an action.
  virtual void PrepareForReport() = 0;
  virtual bool ActionRunning() = 0;
  // The user interface is being accelerated (reports wait for it a while).
  virtual bool AccelerateForUI() = 0;
  // The agent's busy marker, set while one report is built and posted; returns the value it
  // had, which the report puts back.
  virtual bool SetBusy(bool busy) = 0;
  virtual void ForceRegister(control::RegisterOrRelaySelectReason reason) = 0;
  // Lets the rest of the agent run between the phases of a report (the CPU budget).
  virtual void Balance() = 0;
  // A report was posted: the evaluation pacing learns its time.
  virtual void ReportPostedAt(base::Instant when) = 0;
  // One report stage took this long: "{stage} {n} microseconds elapsed" under the label
  // "ReportTimer" in the diagnostic log, written only at detail 2000 or above.
  virtual void StageTime(const char* stage, int64_t microseconds) = 0;
  virtual void ClientLog(const base::UStringRef<base::UTF8>& text) = 0;
  virtual void Verbose(const base::UStringRef<base::UTF8>& text) = 0;
  virtual void Debug(const base::UStringRef<base::UTF8>& text) = 0;
};

// The answers of the agent's parts below the report manager, for a program to take by
// deriving from it: the system clock, the control manager, the registration state, client
// authentication, the action-site masthead, the allowed digests, the action site of the
// analysis property services (content/evaluation/analysis_property_list.h), the CPU budget,
// the evaluation pacing, the client log and the diagnostic log. The action engine's part
// (PrepareForReport, ActionRunning), the busy marker and a waiting restart belong to parts
// above this library: the program answers them.
class ProcessReportEnvironment : public ReportEnvironment {
 public:
  base::Instant Now() override;
  bool ClientResetPending() override;
  bool Unregistered() override;
  bool QuarantinePending() override;
  bool StopRequested() override;
  bool EncryptionCompatible() override;
  bool SignedReportCompatible() override;
  bool ShaNextCompatible() override;
  bool ActivationsCompatible() override;
  base::Instant ApparentServerDate() override;
  bool HaveClientCertificate() override;
  credentials::ClientAuthenticationCredentials ClientCredentials() override;
  crypto::AutoX509 EncryptionCertificate() override;
  crypto::HashAlgorithms SignatureAlgorithms() override;
  std::optional<files::FileLocation> ActionSiteDataFolder() override;
  files::FileLocation EpochFile() override;
  ReportSiteHeading ActionSiteHeading() override;
  bool AccelerateForUI() override;
  void ForceRegister(control::RegisterOrRelaySelectReason reason) override;
  void Balance() override;
  void ReportPostedAt(base::Instant when) override;
  void StageTime(const char* stage, int64_t microseconds) override;
  void ClientLog(const base::UStringRef<base::UTF8>& text) override;
  void Verbose(const base::UStringRef<base::UTF8>& text) override;
  void Debug(const base::UStringRef<base::UTF8>& text) override;
};

class ReportManager {
 public:
  static ReportManager& The();

  // Start-up installs both (borrowed; they must outlive their use); null removes them. A
  // report without an environment is a programming fault (the seam "ReportEnvironment").
  void SetEnvironment(ReportEnvironment* environment);
  void SetContent(ReportContent* content);
  // Back to the state of a fresh process (tests, and the agent's reset).
  void Reset();

  void DoWork();
  // The report step after a finished evaluation pass; true when a report was posted.
  bool SendChangesAfterPass();
  bool SendChanges();
  bool SendAll();
  void ForceReport() { forceReport_ = true; }
  void SetReportPending() { base::MarkReportPending(); }
  bool IsReportPending() const { return base::ReportPendingMarked(); }
  void SetRefreshPending();
  void SetPartialRefresh(uint32_t sequence);
  void SetForceColumnUpdate() { forceColumnUpdate_ = true; }
  void IgnorePropertySchedules() { ignorePropertySchedules_ = true; }
  void ResetLastReportFailureTime() { lastReportFailureTime_.reset(); }

  // The report retry timer, its settings read again after an hour or a clock set back.
  control::RetryTimer& GetRetryTimer();
  bool FailureStreakOpen() const { return lastReportFailureTime_.has_value(); }
  base::Instant LastReportTime() const { return lastReportTime_; }
  bool FullReportPending() const { return fullReport_; }

 private:
  ReportManager() = default;
  ReportManager(ReportManager&&) = default;
  ReportManager& operator=(ReportManager&&) = default;
  // The attempt before ended for a waiting restart command, less than an interval ago.
  bool HeldForRestart(base::Instant now);
  // Whether the step after a pass has anything to do: pending, forced, waiting for a pass,
  // or changes that only the content can tell of.
  bool ChangesWait(base::Instant now);
  // The gates of SendChanges on the last post (unless forced) and on the retry timer.
  bool WithinInterval(base::Instant now) const;
  bool RetryWaits(base::Instant now);
#ifdef ORV_REPORT_PENDING_CHECK
  // The test build's check of the pending mark: a report built where the step found nothing
  // waiting must find nothing to send.
  void CheckNothingWaits(base::Instant now);
#endif
  bool SendChangesOnce(base::Instant now);
  // check: build only, and say whether the report holds anything (nothing is posted).
  bool BuildAndPost(base::Instant now, control::ReportEncryption mode, bool check = false);
  bool AddAnalysisFiles(ReportFile& report, const ReportScope& scope);
  bool PostReport(ReportFile& report, const ReportScope& scope);
  bool DoUploadFile(const files::URL& url, const files::FileLocation& file);
  void PostSucceeded(ReportFile& report, const ReportScope& scope);
  void PostFailed(base::Instant now, bool previousFullFlag);
  ReportSequenceData& SequenceData();
  bool AbortReport();
  // The stage that just ended (timed for the diagnostic log); the CPU budget's turn.
  void Stage(const char* name);

  ReportEnvironment& Env();

  ReportEnvironment* environment_ = nullptr;
  ReportContent* content_ = nullptr;
  bool forceReport_ = false;
  bool fullReport_ = false;
  bool partialReport_ = false;
  uint32_t resendSequence_ = 0;
  bool forceColumnUpdate_ = false;
  bool ignorePropertySchedules_ = false;
  bool sendInTheClearOneTime_ = false;
  bool loggedEncrypted_ = false;
  bool loggedClearText_ = false;
  base::Instant lastReportTime_;  // 1970
  std::optional<base::Instant> lastReportFailureTime_;
  base::Instant lastAttempt_;  // 1970; the end of DoWork's last SendChanges
  // The last attempt ended for a waiting restart command, at restartHoldFrom_.
  bool heldForRestart_ = false;
  base::Instant restartHoldFrom_;
  // The scope of the report being built and posted, while one is (BuildAndPost).
  base::ReportOwnChanges* ownChanges_ = nullptr;
  // The pending marks the last built report saw (base::ReportPendingSerial).
  std::uint64_t builtSerial_ = 0;
  // A check build found what its own build changed: the change is pending now, for the next
  // report.
  bool checkMadeTheChange_ = false;
  std::chrono::steady_clock::time_point lastDiskLook_;
  // The last report built found nothing to send (none since a post).
  std::optional<base::Instant> foundNothingAt_;
  // The last attempt waited for a merge or a completed pass.
  bool awaitingPass_ = false;
  std::unique_ptr<control::RetryTimer> retryTimer_;
  base::Instant lastCheckedSettings_;
  uint32_t minRetrySeconds_ = 0;
  uint32_t maxRetrySeconds_ = 0;
  uint32_t intervalSeconds_ = 0;
  std::unique_ptr<ReportSequenceData> sequenceData_;
  control::SkipForChildUI skipForChildUI_{"report", 5, 5};
  std::chrono::steady_clock::time_point stageStart_;
};

// The post of one file to a relay URL as a report: true when the relay answered
// "x-velkor-devuvazi-status: 1". The client certificate is used for this exchange only.
bool PostReportFile(const files::URL& url, const files::FileLocation& file,
                    const credentials::ClientAuthenticationCredentials& credentials, bool (*stop)(),
                    http::TransportStatus& status, base::CopiedUString<base::UTF8>& relayStatus);

}  // namespace orv::reports
