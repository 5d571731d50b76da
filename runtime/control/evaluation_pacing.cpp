#include "runtime/control/evaluation_pacing.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>

#include "foundation/base/seams/seams.h"
#include "foundation/base_services/client_file_retry_log.h"
#include "runtime/control/client_log.h"
#include "runtime/control/diagnostic_log.h"
#include "trust/crypto/openssl_error.h"
#include "foundation/base/text/encoding_cast.h"
#include "foundation/base/time/time_text.h"
#include "foundation/files/retry.h"
#include "foundation/files/storage_path.h"
#include "trust/registry/site.h"

using namespace orv::http;

namespace orv::control {

using namespace orv::crypto;
using namespace orv::registry;

using namespace orv::telemetry;
using namespace orv::relevance_engine;
using namespace orv::base;
using namespace orv::base_services;
using namespace orv::files;

namespace {

EvaluationServices* installedServices = nullptr;
TimingInspectorInterrupterPort* installedPort = nullptr;
bool managerMade = false;

// The CPU-timer fallback is told once per process, whichever manager sees it.
bool cpuTimerFailureLogged = false;

// The process table is refreshed at most this often, at a cycle's first site as in a slice:
// at idle a cycle over content that has not changed lasts a few passes, and a refresh reads
// the whole of /proc.
constexpr TimeInterval kProcessTableCheckInterval = TimeInterval::Second() * 5;

const UStringRef<UTF8> kStateFileName = U8("__EMSerialization");
const UStringRef<UTF8> kStateFileNewName = U8("__EMSerialization.new");
const UStringRef<UTF8> kOldStateFileName = U8("__LastUDPTime");

// A site's evaluate flag; the sum of unprocessed files of evaluated sites follows it.
void SetSiteEvaluate(Site& site, bool evaluate) {
  if (site.m_countsUnprocessed == evaluate)
    return;
  site.SetChanged();
  site.m_countsUnprocessed = evaluate;
  if (evaluate)
    Site::m_sumOfEvaluateUnprocessMessageFileCount += site.m_unprocessedCount;
  else
    Site::m_sumOfEvaluateUnprocessMessageFileCount -= site.m_unprocessedCount;
}

bool IsActionSite(const Site& site) {
  return site.GetSiteType().isActionSite;
}

AutoUString<UTF8> Joined(UStringRef<UTF8> head, UStringRef<UTF8> tail) {
  AutoUString<UTF8> text = MakeUString(head);
  text += tail;
  return text;
}

AutoUString<UTF8> GmtText(Instant t) {
  USAsciiStringOfCapacity<31> text = TimeToText(t, TimeZone());
  return MakeUString(EncodingCast<UStringRef<UTF8>>(ConstData(text)));
}

// The whole file, or false when it cannot be read.
bool ReadWhole(const FileLocation& location, std::string& text) {
  AutoUString<Local8Bit> path = location.LibPath();
  int fd = ::open(reinterpret_cast<const char*>(path.begin()), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return false;
  char buffer[4096];
  ssize_t got = 0;
  text.clear();
  while ((got = ::read(fd, buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR))
    if (got > 0)
      text.append(buffer, static_cast<size_t>(got));
  ::close(fd);
  return got == 0;
}

// Writes the text beside the target and renames it over the target, so that a crash
// leaves either the old file or the new one whole.
bool ReplaceWhole(const FileLocation& target, const FileLocation& temporary,
                  const std::string& text) {
  AutoUString<Local8Bit> tempPath = temporary.LibPath();
  AutoUString<Local8Bit> targetPath = target.LibPath();
  const char* temp = reinterpret_cast<const char*>(tempPath.begin());
  int fd = ::open(temp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0)
    return false;
  size_t done = 0;
  bool ok = true;
  while (ok && done < text.size()) {
    ssize_t put = ::write(fd, text.data() + done, text.size() - done);
    if (put > 0)
      done += static_cast<size_t>(put);
    else if (put < 0 && errno != EINTR)
      ok = false;
  }
  ok = ok && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  ok = ok && ::rename(temp, reinterpret_cast<const char*>(targetPath.begin())) == 0;
  if (!ok)
    ::unlink(temp);
  return ok;
}

// The time text up to end, parsed; false when it does not parse.
bool ParseTime(const std::string& text, size_t begin, size_t end, Instant& out) {
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  try {
    out = Instant(TextToTime(UStringRef<UTF8>(p + begin, p + end)));
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

PacedMessage::~PacedMessage() = default;
EvaluationServices::~EvaluationServices() = default;

void InstallEvaluationServices(EvaluationServices* services) {
  base::seams::MarkInstalled(base::seams::Seam::EvaluationServices, services != nullptr);
  installedServices = services;
}

void InstallEvaluationContextPort(TimingInspectorInterrupterPort* port) {
  installedPort = port;
  if (managerMade)
    EvaluationManager::The().UseEvaluationContextPort(port);
}

void EvaluationControlAndLogs::Sleep(uint32_t ms) {
  ControlManager::The().Sleep(ms, 250, true);
}

void EvaluationControlAndLogs::RequestStop(StopReason reason) {
  ControlManager::The().SetStopRequest(reason);
}

void EvaluationControlAndLogs::ClientLog(UStringRef<UTF8> text) {
  Log::MakeEntry(text);
}

void EvaluationControlAndLogs::DebugMessage(UStringRef<UTF8> text) {
  EMsg::DebugMessage(text);
}

void EvaluationControlAndLogs::VerboseMessage(UStringRef<UTF8> text) {
  EMsg::VerboseMessage(text);
}

void EvaluationControlAndLogs::DiagnosticEvent(PacingEvent event, UStringRef<UTF8>) {
  switch (event) {
    case PacingEvent::Pausing:
      EMsg::Pausing();
      break;
    case PacingEvent::Resuming:
      EMsg::Resuming();
      break;
    case PacingEvent::UnexpectedEvaluationException:
      EMsg::UnexpectedEvaluationException();
      break;
  }
}

AutoUString<UTF8> EvaluationControlAndLogs::DiagnosticTextOfCurrentException() {
  return MakeDiagnosticMessage();
}

bool EvaluationControlAndLogs::CurrentExceptionIsControlAction() {
  try {
    throw;
  } catch (const ControlAction&) {
    return true;
  } catch (...) {
    return false;
  }
}

EvaluationPacingContext::EvaluationPacingContext(TimingInspectorInterrupterPortHelper& control,
                                                 const PacingTimeSource& time)
    : ownPort_(true, 480, 10, 60000, &control, TimeInterval::Zero(), time) {}

EvaluationManager& EvaluationManager::The() {
  if (!installedServices)
    throw std::logic_error("EvaluationManager: no evaluation services installed");
  static EvaluationManager manager(*installedServices, ControlManager::The(),
                                   StoragePath::GetGlobalLocation());
  // The control manager saves the state on a stop and books its sleeps through the manager.
  static const bool hooked = [] {
    ControlManagerHooks& hooks = ControlManager::The().Hooks();
    hooks.saveEvaluationStates = [] { manager.SaveEvaluationStates(); };
    hooks.startEvaluationTimeInterval = [](uint32_t phase) {
      return manager.StartEvaluationTimeInterval(phase);
    };
    managerMade = true;
    if (installedPort != nullptr)
      manager.UseEvaluationContextPort(installedPort);
    return true;
  }();
  (void)hooked;
  return manager;
}

EvaluationManager::EvaluationManager(EvaluationServices& services,
                                     TimingInspectorInterrupterPortHelper& control,
                                     const FileLocation& globalFolder, const PacingTimeSource& time)
    : services_(services),
      time_(time),
      globalFolder_(globalFolder),
      context_(control, time),
      cycleStopwatch_(time),
      phaseStopwatch_(time) {
  services_.SetProcessingActionFlag(true);
  ReadEvaluationStates();
  for (TimeInterval& bucket : phaseBuckets_)
    bucket = TimeInterval::Zero();
  phaseStopwatch_.Reset();
  phaseStopwatch_.Start();
  cycleStopwatch_.Reset();
  cycleStopwatch_.Start();
  GoNormal();
}

EvaluationManager::~EvaluationManager() = default;

// ---- Phase accounting.

uint32_t EvaluationManager::StartEvaluationTimeInterval(uint32_t phase) {
  if (phase >= kPhaseCount)
    return currentPhase_;
  uint32_t previous = currentPhase_;
  // Booked a dozen times a pass, mostly just after a pacing check read the clock: its
  // reading ends a phase and starts the next.
  TimeInterval elapsed = phaseStopwatch_.RestartAtLatest();
  if (elapsed > TimeInterval::Zero()) {
    phaseBuckets_[kPhaseTotal] += elapsed;
    phaseBuckets_[currentPhase_] += elapsed;
    currentPhase_ = phase;
  }
  return previous;
}

TimeInterval EvaluationManager::PhaseTime(uint32_t phase) const {
  return phase < kPhaseCount ? phaseBuckets_[phase] : TimeInterval::Zero();
}

// ---- Speeds.

void EvaluationManager::SetSpeed(OptionsManager::EvaluationSpeed speed, uint32_t sleepMs,
                                 uint32_t workMs, uint32_t trickleSleep) {
  OptionsManager& options = OptionsManager::The();
  options.SetEvaluationSpeed(speed);
  context_.Port().SetInterruptSleepTimes(sleepMs, workMs, options.GetInterruptSeconds() * 1000,
                                         options.GetEntitlement(), options.GetUseCpuTime());
  speedSet_ = true;
  speedSleepMs_ = sleepMs;
  speedWorkMs_ = workMs;
  // A slice may use the whole work time: the pass around it, every step balancing the
  // budget, costs more than a single buffer of content takes to evaluate.
  context_.timeSlice = TimeInterval::Millisecond() * int64_t{workMs};
  trickleSleep_ = trickleSleep;
  context_.trickleSleep = trickleSleep;
}

void EvaluationManager::UseEvaluationContextPort(TimingInspectorInterrupterPort* port) {
  context_.UsePort(port);
  seams::MarkInstalled(seams::Seam::EvaluationContextPort, port != nullptr);
  if (port == nullptr || !speedSet_)
    return;
  OptionsManager& options = OptionsManager::The();
  port->SetInterruptSleepTimes(speedSleepMs_, speedWorkMs_, options.GetInterruptSeconds() * 1000,
                               options.GetEntitlement(), options.GetUseCpuTime());
}

OptionsManager::EvaluationSpeed EvaluationManager::CurrentSpeed() const {
  return OptionsManager::The().GetEvaluationSpeed();
}

void EvaluationManager::GoIdle() {
  OptionsManager& o = OptionsManager::The();
  SetSpeed(OptionsManager::EvaluationSpeed::Idle, o.GetSleepIdle(), o.GetWorkIdle(),
           o.GetSlowTrickleSleep());
}

void EvaluationManager::GoNormal() {
  OptionsManager& o = OptionsManager::The();
  SetSpeed(OptionsManager::EvaluationSpeed::Normal, o.GetSleepNormal(), o.GetWorkNormal(), 1);
}

void EvaluationManager::GoUI() {
  OptionsManager& o = OptionsManager::The();
  SetSpeed(OptionsManager::EvaluationSpeed::UI, o.GetSleepUI(), o.GetWorkUI(), 1);
}

void EvaluationManager::GoFastHashVerify() {
  OptionsManager& o = OptionsManager::The();
  SetSpeed(OptionsManager::EvaluationSpeed::FastHashVerify, o.GetSleepFastHashVerify(),
           o.GetWorkFastHashVerify(), 1);
}

// ---- Restarts.

bool EvaluationManager::Locked(const Site& site) const {
  OptionsManager& options = OptionsManager::The();
  return options.IsLockedSiteEnabled() && options.IsLockedSite(site);
}

void EvaluationManager::RestartIdle(bool all) {
  services_.StopIdle();
  if (all)
    services_.ResetResumeState();
  bool processing = services_.GetProcessingAction();
  for (Site* site = Site::First(); site; site = site->Next())
    SetSiteEvaluate(*site, IsActionSite(*site) || (!Locked(*site) && (!processing || all)));
  if (!processing) {
    if (startupNormalSpeed_) {
      services_.VerboseMessage(U8("EvaluationManager::Restart NormalLock All"));
      GoNormal();
    } else {
      services_.VerboseMessage(U8("EvaluationManager::Restart Idle All"));
      GoIdle();
    }
  }
  boundaryHandled_ = false;
  wasAtFirstSite_ = services_.AtFirstSite();
  services_.StartIdle();
}

void EvaluationManager::RestartNormal() {
  services_.StopIdle();
  services_.DebugMessage(U8("EvaluationManager::Restart Fast Action Only"));
  services_.ResetResumeState();
  for (Site* site = Site::First(); site; site = site->Next())
    SetSiteEvaluate(*site, !Locked(*site) || IsActionSite(*site));
  GoNormal();
  boundaryHandled_ = false;
  wasAtFirstSite_ = services_.AtFirstSite();
  services_.StartIdle();
}

void EvaluationManager::ProcessActionSite(bool goNormal) {
  services_.StopIdle();
  for (Site* site = Site::First(); site; site = site->Next())
    SetSiteEvaluate(*site, IsActionSite(*site));
  if (goNormal)
    GoNormal();
  boundaryHandled_ = false;
  wasAtFirstSite_ = services_.AtFirstSite();
  services_.StartIdle();
}

void EvaluationManager::RestartLockedSites() {
  services_.StopIdle();
  OptionsManager& options = OptionsManager::The();
  bool processing = services_.GetProcessingAction();
  for (Site* site = Site::First(); site; site = site->Next())
    SetSiteEvaluate(*site, IsActionSite(*site) || (!Locked(*site) && !processing));
  for (Site* site = Site::First(); site; site = site->Next())
    if (!Locked(*site) && options.WasLockedSite(*site))
      services_.MarkSiteFilesForReading(*site);
  services_.ForEachLeadingMessage([&](PacedMessage& message) {
    const Site& site = message.GetSite();
    if (IsActionSite(site))
      return;
    bool lockedNow = Locked(site);
    bool lockedBefore = options.WasLockedSite(site);
    if (message.IsRelevant() && lockedNow && !lockedBefore)
      message.MakeRestricted();
    else if (!message.IsRelevant() && !lockedNow && lockedBefore)
      message.ResetEvaluation();
  });
  if (startupNormalSpeed_)
    GoNormal();
  else
    GoIdle();
  boundaryHandled_ = false;
  wasAtFirstSite_ = services_.AtFirstSite();
  services_.StartIdle();
}

void EvaluationManager::NewContentGathered() {
  SetCycleTainted();
  const OptionsManager::EvaluationSpeed speed = CurrentSpeed();
  if (speed == OptionsManager::EvaluationSpeed::Idle ||
      speed == OptionsManager::EvaluationSpeed::UI)
    GoNormal();
}

// ---- Action processing.

void EvaluationManager::SetProcessingAction() {
  services_.SetProcessingActionFlag(true);
  services_.DebugMessage(U8("EvaluationManager::SetProcessingAction (on)"));
  for (Site* site = Site::First(); site; site = site->Next())
    SetSiteEvaluate(*site, IsActionSite(*site));
}

void EvaluationManager::UpdateProcessingAction() {
  bool before = services_.GetProcessingAction();
  bool now = false;
  if (services_.GetProcessingRequested() || services_.ActionEngineBusy()) {
    now = true;
    services_.ClearProcessingRequested();
  }
  services_.SetProcessingActionFlag(now);
  if (now != before)
    services_.DebugMessage(now ? U8("EvaluationManager::UpdateProcessingAction (on)")
                               : U8("EvaluationManager::UpdateProcessingAction (off)"));
}

bool EvaluationManager::GetProcessingAction() const {
  return services_.GetProcessingAction();
}

void EvaluationManager::SetPowerHistory(const PowerHistory* history) {
  context_.powerHistory = history;
}

// ---- Is there work?

void EvaluationManager::SleepIdle() {
  services_.Sleep(OptionsManager::The().GetSleepIdle());
}

void EvaluationManager::RefreshProcessTableState() {
  if (services_.RefreshProcessTable()) {
    processTableFresh_ = true;
    highPriorityName_ = services_.HighPriorityProcessActive();
    OptionsManager::The().SetHighPriorityActive(highPriorityName_.SizeInUnits() != 0);
  }
  lastProcessTableCheck_ = services_.BackgroundTimer();
  processTableChecked_ = true;
}

bool EvaluationManager::ProcessTableDue() {
  return !processTableChecked_ ||
         services_.BackgroundTimer() - lastProcessTableCheck_ > kProcessTableCheckInterval;
}

bool EvaluationManager::PendingWork() {
  cycleCompleted_ = false;
  atFirstSite_ = services_.AtFirstSite();

  if (atFirstSite_ && !wasAtFirstSite_ && !boundaryHandled_) {
    TimeInterval cycle = cycleStopwatch_.ElapsedTime();
    if (cycle > TimeInterval::Zero()) {
      if (cycle > maximumCycleTime_)
        maximumCycleTime_ = cycle;
      lastCycleTimes_[ringIndex_] = cycle;
      ringIndex_ = (ringIndex_ + 1) % kCycleRing;
      if (cycleCount_ < kCycleRing)
        ++cycleCount_;
      TimeInterval sum;
      for (uint32_t i = 0; i < cycleCount_; ++i)
        sum += lastCycleTimes_[i];
      averageCycleTime_ = sum / cycleCount_;
    }
    boundaryHandled_ = true;
    wasAtFirstSite_ = atFirstSite_;
    if (!cycleTainted_)
      cycleCompleted_ = true;
    else
      cycleTainted_ = false;
    cycleStopwatch_.Reset();
    cycleStopwatch_.Start();
    // As the port found it: a reading of its own here at every boundary would cost a system
    // call a pass.
    if (!cpuTimerFailureLogged && context_.Port().UseCpuTime() &&
        context_.Port().CpuTimeUnavailable()) {
      cpuTimerFailureLogged = true;
      services_.ClientLog(U8("CPU usage timer failed, switching to elapsed time."));
    }
    return false;
  }
  wasAtFirstSite_ = atFirstSite_;

  if (services_.BackgroundEvaluationStopped()) {
    SleepIdle();
    return false;
  }

  context_.Port().SleepIfNeeded();

  // A pause for a high-priority process looks at every pass whether it still runs.
  if (atFirstSite_ && (pausedForPriority_ || ProcessTableDue()))
    RefreshProcessTableState();

  if (OptionsManager::The().GetHighPriorityActive()) {
    if (!pausedForPriority_) {
      pausedForPriority_ = true;
      services_.StopIdle();
      services_.DebugMessage(Joined(U8("High Priority Process Found : "), highPriorityName_.Ref()));
      services_.DiagnosticEvent(PacingEvent::Pausing, highPriorityName_.Ref());
      services_.StartIdle();
    }
    SleepIdle();
    return false;
  }
  if (pausedForPriority_) {
    services_.DiagnosticEvent(PacingEvent::Resuming, UStringRef<UTF8>());
    pausedForPriority_ = false;
  }

  if (atFirstSite_ && processTableFresh_) {
    processTableFresh_ = false;
    services_.RefreshConflictTables();
    trickleName_ = services_.TrickleProcessActive();
    if (trickleName_.SizeInUnits() != 0)
      services_.DebugMessage(Joined(U8("Trickle Process Running : "), trickleName_.Ref()));
  }

  context_.trickle = false;
  if (trickleName_.SizeInUnits() != 0) {
    context_.trickle = true;
    context_.trickleSleep = trickleSleep_;
    SleepIdle();
  }
  return true;
}

// ---- One slice.

void EvaluationManager::Evaluate() {
  try {
    if (atFirstSite_)
      services_.UpdateChangeTime();
    context_.Port().SleepIfNeeded();
    if (services_.BackgroundTimer() - lastProcessTableCheck_ > kProcessTableCheckInterval) {
      try {
        RefreshProcessTableState();
      } catch (...) {
        if (!services_.CurrentExceptionIsControlAction())
          services_.ClientLog(Joined(U8("Unhandled error updating Process Table: "),
                                     services_.DiagnosticTextOfCurrentException().Ref()));
      }
    }
    context_.Port().SleepIfNeeded();
    services_.DoBackgroundAdviceEvaluation(context_);
    boundaryHandled_ = false;
    context_.Port().SleepIfNeeded();
  } catch (...) {
    if (services_.CurrentExceptionIsControlAction())
      return;
    AutoUString<UTF8> text = services_.DiagnosticTextOfCurrentException();
    services_.ClientLog(Joined(U8("Unhandled error in background evaluation: "), text.Ref()));
    services_.DiagnosticEvent(PacingEvent::UnexpectedEvaluationException, text.Ref());
    services_.RequestStop(kUnexpectedEvaluationError);
  }
}

// ---- Command and report times.

void EvaluationManager::SetLastCommandTime() {
  Instant now = services_.GetApparentServerDate();
  if (now > lastCommandTime_)
    lastCommandTime_ = now;
}

void EvaluationManager::SetLastReportTime(Instant time) {
  if (time > lastReportTime_)
    lastReportTime_ = time;
}

// ---- Saved state.

FileLocation EvaluationManager::StateFile() const {
  return globalFolder_.Child(kStateFileName);
}

void EvaluationManager::SaveEvaluationStates() {
  try {
    AutoUString<UTF8> command = GmtText(lastCommandTime_);
    AutoUString<UTF8> report = GmtText(lastReportTime_);
    std::string text(reinterpret_cast<const char*>(command.begin()), command.SizeInUnits());
    text += ';';
    text.append(reinterpret_cast<const char*>(report.begin()), report.SizeInUnits());
    text += ';';
    ReplaceWhole(StateFile(), globalFolder_.Child(kStateFileNewName), text);
  } catch (...) {
    // Best effort: the times are only a hint for the next start.
  }
}

void EvaluationManager::ReadEvaluationStates() {
  try {
    std::string text;
    if (ReadWhole(StateFile(), text)) {
      size_t first = text.find(';');
      Instant command;
      if (ParseTime(text, 0, first == std::string::npos ? text.size() : first, command))
        lastCommandTime_ = command;
      if (first != std::string::npos) {
        size_t second = text.find(';', first + 1);
        Instant report;
        if (second != std::string::npos && ParseTime(text, first + 1, second, report))
          lastReportTime_ = report;
      }
      return;
    }
    FileLocation old = globalFolder_.Child(kOldStateFileName);
    if (ReadWhole(old, text)) {
      Instant command;
      if (ParseTime(text, 0, text.size(), command))
        lastCommandTime_ = command;
      DeleteFileWithRetry(old, ClientFileRetryLog::The());
    }
  } catch (...) {
    // Best effort: the times stay as they were.
  }
}

}  // namespace orv::control
