#pragma once

// EvaluationManager: how fast the agent evaluates the relevance of its content in the
// background, and on which sites. The service loop runs one time slice of background
// evaluation per pass; this manager
//   - sets the work and sleep times of the evaluation context's timing port for the four
//     speeds (idle, normal, UI, fast hash verify) from the "_ORVClient_Resource_..." settings;
//   - chooses which sites are evaluated when evaluation restarts (all, only the action
//     sites, only the sites the site allow-list permits);
//   - decides each pass whether a slice runs (PendingWork): a pass that meets a cycle
//     boundary only books the cycle, a high-priority process pauses evaluation, a trickle
//     process slows it down;
//   - runs the slice (Evaluate) with its error handling: a ControlAction ends it quietly,
//     any other exception stops the agent with reason 12;
//   - measures evaluation cycles (the last 10, their average and maximum) and books the
//     loop's time into the 13 phase buckets;
//   - keeps the times of the last command and the last report across restarts in the file
//     "__EMSerialization" of the global data folder.
//
// Neighbours. The background evaluation pool, the message index, the process table, the
// action engine, the registration's server clock, the control manager's sleep and stop,
// and the two logs are reached through EvaluationServices, which the agent installs at
// start-up (InstallEvaluationServices) and tests replace by a fake. The manager's clocks
// read a PacingTimeSource (relevance/engine/evaluation_pacing.h), so a fake time source
// drives the cycle and phase measurements.
//
// Failures: a slice's unexpected exception is logged, recorded and turned into a stop
// request (reason 12); a process-table refresh that fails is logged and the slice goes on;
// the saved-state file is best effort both ways (a failed read leaves the times 0, a failed
// write is ignored). The file is written to a temporary file and renamed over the old one,
// so a crash mid-write leaves the previous state.
//
// Threads: main thread only, the singleton included. The slice is interrupted from within
// (the control manager's ThrowIfMessage), never from another thread.
//
// Example:
//   EvaluationManager& pacing = EvaluationManager::The();
//   pacing.RestartIdle(true);                         // every allowed site, idle speed
//   for (;;) {                                        // the service loop
//     uint32_t before = pacing.StartEvaluationTimeInterval(kPhaseRelevance);
//     if (pacing.PendingWork()) pacing.Evaluate();
//     pacing.StartEvaluationTimeInterval(before);
//   }
//   pacing.SaveEvaluationStates();                    // on a stop request

#include <cstdint>
#include <functional>
#include <memory>

#include "runtime/control/control_manager.h"
#include "runtime/control/options_manager.h"
#include "foundation/base/text/ustring.h"
#include "foundation/base/time/instant.h"
#include "foundation/files/file_location.h"
#include "relevance/engine/evaluation_pacing.h"

namespace orv::registry {
class Site;
}  // namespace orv::registry
namespace orv::telemetry {
class PowerHistory;
}  // namespace orv::telemetry

namespace orv::control {

// The phase buckets of the service loop's time (the evaluation-cycle durations that the
// agent-state inspectors show).
enum EvaluationPhase : uint32_t {
  kPhaseTotal = 0,
  kPhaseSleep = 1,
  kPhaseRelaySelect = 2,
  kPhaseGather = 3,
  kPhaseQuiet = 4,
  kPhaseArchive = 5,
  kPhaseComplianceApi = 6,
  kPhaseActions = 7,
  kPhaseRelevance = 8,
  kPhaseProperties = 9,
  kPhaseReports = 10,
  kPhaseQueries = 11,
  kPhaseOther = 12,
  kPhaseCount = 13,
};

// The events of the diagnostic log that pacing records.
enum class PacingEvent { Pausing, Resuming, UnexpectedEvaluationException };

// The pacing part of the agent's evaluation context: the timing port that meters work and
// sleep, the trickle flag and sleep, the time slice of one background pass and the power
// history. Owned by the EvaluationManager; the background evaluation reads it.
class EvaluationPacingContext {
 public:
  // The port starts at idle times (sleep 480, work 10, interrupt 60 s, CPU time). control
  // and time must outlive the context.
  EvaluationPacingContext(relevance_engine::TimingInspectorInterrupterPortHelper& control,
                          const relevance_engine::PacingTimeSource& time);
  EvaluationPacingContext(const EvaluationPacingContext&) = delete;
  EvaluationPacingContext& operator=(const EvaluationPacingContext&) = delete;

  // The port that the background evaluation paces itself by: the context's own until the
  // program hands it the port of its evaluation context (UsePort), the one the inspectors
  // find through the current inspector context.
  relevance_engine::TimingInspectorInterrupterPort& Port() { return *port_; }
  const relevance_engine::TimingInspectorInterrupterPort& Port() const { return *port_; }
  // port must outlive its use; nullptr goes back to the context's own port.
  void UsePort(relevance_engine::TimingInspectorInterrupterPort* port) {
    port_ = port ? port : &ownPort_;
  }

  bool trickle = false;
  uint32_t trickleSleep = 32;
  base::TimeInterval timeSlice;
  const orv::telemetry::PowerHistory* powerHistory = nullptr;

 private:
  relevance_engine::TimingInspectorInterrupterPort ownPort_;
  relevance_engine::TimingInspectorInterrupterPort* port_ = &ownPort_;
};

// One content message as RestartLockedSites sees it: a leaf or a group leader of the message
// index.
class PacedMessage {
 public:
  virtual ~PacedMessage();
  virtual const registry::Site& GetSite() const = 0;
  virtual bool IsRelevant() const = 0;
  // Makes the message not relevant, logged with the reason for restricted messages
  // ("Restricted - ").
  virtual void MakeRestricted() = 0;
  // Forgets its recorded evaluation results, so that it is evaluated anew.
  virtual void ResetEvaluation() = 0;
};

// What the manager needs of the rest of the agent. Every call is made on the main thread.
class EvaluationServices {
 public:
  virtual ~EvaluationServices();

  // ---- The background evaluation pool and its message index.
  virtual void StopIdle() = 0;
  virtual void StartIdle() = 0;
  // Evaluation starts again from the first site.
  virtual void ResetResumeState() = 0;
  // The background evaluation stands at its first site (a new cycle has begun).
  virtual bool AtFirstSite() = 0;
  // The pool's background evaluation is stopped.
  virtual bool BackgroundEvaluationStopped() = 0;
  virtual bool GetProcessingAction() = 0;
  virtual void SetProcessingActionFlag(bool processing) = 0;
  virtual bool GetProcessingRequested() = 0;
  virtual void ClearProcessingRequested() = 0;
  // One slice of background evaluation with the context's time slice. May throw the
  // control manager's ControlAction, and anything the evaluation throws.
  virtual void DoBackgroundAdviceEvaluation(EvaluationPacingContext& context) = 0;
  // The background timer: time of background evaluation so far.
  virtual base::TimeInterval BackgroundTimer() = 0;
  // The evaluation receiver's change time is brought up to date.
  virtual void UpdateChangeTime() = 0;
  // Every message file of the site is read again.
  virtual void MarkSiteFilesForReading(registry::Site& site) = 0;
  // Calls visit for each message of the index that is a leaf or a group leader.
  virtual void ForEachLeadingMessage(const std::function<void(PacedMessage&)>& visit) = 0;

  // ---- The process table.
  // Refreshes the table when due; true when it was refreshed.
  virtual bool RefreshProcessTable() = 0;
  // Name of a running high-priority (resp. trickle) process; empty when none.
  virtual base::AutoUString<base::UTF8> HighPriorityProcessActive() = 0;
  virtual base::AutoUString<base::UTF8> TrickleProcessActive() = 0;
  // Rebuilds the conflict and trickle-conflict tables from the settings.
  virtual void RefreshConflictTables() = 0;

  // ---- The action engine and registration.
  // Actions were created or deleted, or an action is active.
  virtual bool ActionEngineBusy() = 0;
  // The server-adjusted current time.
  virtual base::Instant GetApparentServerDate() = 0;

  // ---- The control manager and the logs (EvaluationControlAndLogs holds the agent's).
  // Sleeps ms in slices that end on a stop request.
  virtual void Sleep(uint32_t ms) = 0;
  // Asks the agent to stop for the reason.
  virtual void RequestStop(StopReason reason) = 0;
  // An entry of the client log.
  virtual void ClientLog(base::UStringRef<base::UTF8> text) = 0;
  // Debug and verbose lines of the diagnostic log.
  virtual void DebugMessage(base::UStringRef<base::UTF8> text) = 0;
  virtual void VerboseMessage(base::UStringRef<base::UTF8> text) = 0;
  // The diagnostic log's fixed event (the detail is not part of it).
  virtual void DiagnosticEvent(PacingEvent event, base::UStringRef<base::UTF8> detail) = 0;
  // The text of the exception being handled; inside a handler only.
  virtual base::AutoUString<base::UTF8> DiagnosticTextOfCurrentException() = 0;
  // Whether the exception being handled is the control manager's ControlAction; inside a
  // handler only.
  virtual bool CurrentExceptionIsControlAction() = 0;
};

// The control manager's and the logs' answers, for a program whose pacing sleeps and stops
// through ControlManager::The() and writes the agent's logs: Sleep in 250 ms slices
// (ControlManager::Sleep), RequestStop (ControlManager::SetStopRequest), the client log
// (Log::MakeEntry), the diagnostic log's lines and events (EMsg), the exception's text
// (MakeDiagnosticMessage) and the ControlAction test. The rest stays the program's.
class EvaluationControlAndLogs : public EvaluationServices {
 public:
  void Sleep(uint32_t ms) override;
  void RequestStop(StopReason reason) override;
  void ClientLog(base::UStringRef<base::UTF8> text) override;
  void DebugMessage(base::UStringRef<base::UTF8> text) override;
  void VerboseMessage(base::UStringRef<base::UTF8> text) override;
  void DiagnosticEvent(PacingEvent event, base::UStringRef<base::UTF8> detail) override;
  base::AutoUString<base::UTF8> DiagnosticTextOfCurrentException() override;
  bool CurrentExceptionIsControlAction() override;
};

// The agent's services for EvaluationManager::The(); installed once at start-up, before the
// first The(). The pointer is borrowed and must outlive the manager. The singleton's timing
// port sleeps through ControlManager::The().
void InstallEvaluationServices(EvaluationServices* services);

// The timing port of the agent's evaluation context (the one the inspectors find through the
// current inspector context), on which EvaluationManager::The() sets the speeds from then on,
// or from its creation when it comes later; nullptr before that context goes. Borrowed.
void InstallEvaluationContextPort(relevance_engine::TimingInspectorInterrupterPort* port);

class EvaluationManager {
 public:
  static constexpr uint32_t kCycleRing = 10;
  // Stop reason of an unexpected exception in a slice.
  static constexpr StopReason kUnexpectedEvaluationError =
      StopReason::UnexpectedErrorWhileEvaluatingRelevance;

  // The manager over the installed services and ControlManager::The(), made on first use;
  // it then installs the control manager's hooks that save the evaluation state on a stop
  // and book sleeps as phase 1. Raises std::logic_error when no services are installed.
  static EvaluationManager& The();

  // Constructs as the first The() does: fields as initialised, the pool's action-processing
  // flag set, the saved state read from globalFolder, the buckets zero, both stopwatches
  // started, normal speed. All references must outlive the manager.
  EvaluationManager(
      EvaluationServices& services, relevance_engine::TimingInspectorInterrupterPortHelper& control,
      const files::FileLocation& globalFolder,
      const relevance_engine::PacingTimeSource& time = relevance_engine::RealPacingTimeSource());
  EvaluationManager(const EvaluationManager&) = delete;
  EvaluationManager& operator=(const EvaluationManager&) = delete;
  ~EvaluationManager();

  // Books the time since the last switch to the current phase (and to the total) and makes
  // phase current, but only when that time is positive; returns the phase current before.
  // A phase of 13 or more changes nothing and returns the current phase.
  uint32_t StartEvaluationTimeInterval(uint32_t phase);

  void GoIdle();
  void GoNormal();
  void GoUI();
  void GoFastHashVerify();

  // Site choice on restart (see the overview); each stops the pool's idle evaluation first
  // and starts it again last.
  void RestartIdle(bool all);
  void RestartNormal();
  void ProcessActionSite(bool goNormal);
  void RestartLockedSites();

  // Whether a slice should run this pass; may sleep the idle sleep time.
  bool PendingWork();
  // Runs one slice.
  void Evaluate();

  // A gather brought message files that wait for their first evaluation. The pass over
  // them goes at the pace of the first pass after a start (normal), whatever pace the passes
  // before it took (a pass after a failed gather, over the little held then, goes idle), and
  // the cycle does not count as complete. The pace goes back to idle as after every pass,
  // once a whole pass has run. FastHashVerify is left as it is.
  void NewContentGathered();

  void UpdateProcessingAction();
  void SetProcessingAction();
  bool GetProcessingAction() const;

  void SetPowerHistory(const orv::telemetry::PowerHistory* history);

  void SetLastCommandTime();
  void SetLastReportTime(base::Instant time);
  base::Instant LastCommandTime() const { return lastCommandTime_; }
  base::Instant LastReportTime() const { return lastReportTime_; }

  // "__EMSerialization": the two times as GMT time texts, each followed by ";".
  void SaveEvaluationStates();
  // Reads that file, or the older "__LastUDPTime" (the command time alone, deleted after).
  void ReadEvaluationStates();

  // ---- State read by the service loop, the inspectors and the tests.
  // The speed last set here (the options manager keeps it).
  OptionsManager::EvaluationSpeed CurrentSpeed() const;
  uint32_t CurrentPhase() const { return currentPhase_; }
  base::TimeInterval PhaseTime(uint32_t phase) const;
  bool CycleCompleted() const { return cycleCompleted_; }
  // Content or configuration changed during the cycle (message files left waiting by a
  // site synchronisation, relay selection, actions): the cycle does not count as complete.
  void SetCycleTainted() { cycleTainted_ = true; }
  bool CycleTainted() const { return cycleTainted_; }
  void ClearCycleTaintedForTesting() { cycleTainted_ = false; }
  bool StartupNormalSpeed() const { return startupNormalSpeed_; }
  void SetStartupNormalSpeed(bool normal) { startupNormalSpeed_ = normal; }
  bool PausedForPriority() const { return pausedForPriority_; }
  uint32_t TrickleSleep() const { return trickleSleep_; }
  base::TimeInterval MaximumCycleTime() const { return maximumCycleTime_; }
  base::TimeInterval AverageCycleTime() const { return averageCycleTime_; }
  uint32_t CycleCount() const { return cycleCount_; }
  uint32_t SavedPhase() const { return savedPhase_; }
  void SetSavedPhase(uint32_t phase) { savedPhase_ = phase; }
  EvaluationPacingContext& Context() { return context_; }
  // The speeds are set on port from now on, starting with the times of the current speed;
  // the agent hands over its evaluation context's port at start-up. nullptr (before that
  // context goes) returns to the manager's own port.
  void UseEvaluationContextPort(relevance_engine::TimingInspectorInterrupterPort* port);

 private:
  void SetSpeed(OptionsManager::EvaluationSpeed speed, uint32_t sleepMs, uint32_t workMs,
                uint32_t trickleSleep);
  void SleepIdle();
  void RefreshProcessTableState();
  // More than the refresh period of background-timer time since the last refresh, or none yet.
  bool ProcessTableDue();
  bool Locked(const registry::Site& site) const;
  files::FileLocation StateFile() const;

  EvaluationServices& services_;
  const relevance_engine::PacingTimeSource& time_;
  files::FileLocation globalFolder_;

  bool atFirstSite_ = true;
  bool wasAtFirstSite_ = true;
  bool cycleTainted_ = true;
  bool cycleCompleted_ = false;
  bool boundaryHandled_ = false;
  bool processTableFresh_ = true;
  bool pausedForPriority_ = false;
  bool startupNormalSpeed_ = false;
  uint32_t trickleSleep_ = 32;
  // The sleep and work times of the last SetSpeed, for a port handed over later.
  bool speedSet_ = false;
  uint32_t speedSleepMs_ = 0;
  uint32_t speedWorkMs_ = 0;
  base::TimeInterval lastProcessTableCheck_;
  bool processTableChecked_ = false;  // lastProcessTableCheck_ holds a refresh
  EvaluationPacingContext context_;
  relevance_engine::PacingStopwatch cycleStopwatch_;
  base::TimeInterval maximumCycleTime_;
  base::TimeInterval averageCycleTime_;
  base::TimeInterval lastCycleTimes_[kCycleRing];
  uint32_t cycleCount_ = 0;
  uint32_t ringIndex_ = 0;
  base::Instant lastCommandTime_;
  base::Instant lastReportTime_;
  relevance_engine::PacingStopwatch phaseStopwatch_;
  uint32_t currentPhase_ = kPhaseOther;
  uint32_t savedPhase_ = kPhaseOther;
  base::TimeInterval phaseBuckets_[kPhaseCount];
  base::AutoUString<base::UTF8> highPriorityName_;
  base::AutoUString<base::UTF8> trickleName_;
};

}  // namespace orv::control
