#include "agent/service/power_save.h"

#include <algorithm>
#include <string>

#include "runtime/control/client_log.h"
#include "runtime/control/control_manager.h"
#include "runtime/control/options_manager.h"
#include "agent/service/command_polling.h"
#include "agent/service/neighbour_services.h"
#include "foundation/base/seams/seams.h"
#include "foundation/base/threads/background_worker.h"
#include "inspectors/system/process_table.h"
#include "exchange/relay/relay_selector.h"
#include "exchange/reports/report_manager.h"

using namespace orv::reports;
using namespace orv::relay;
using namespace orv::control;
using namespace orv::system;
using namespace orv::http;
using namespace orv::base;

namespace orv::service {

namespace {

// The kinds of the UI notices.
constexpr int kDeepPowerSaveNotice = 32;
constexpr int kLightPowerSaveNotice = 33;
constexpr int kNormalPowerSaveNotice = 34;

constexpr std::uint64_t kMinute = 60000;
// The longest single wait of deep sleep.
constexpr std::uint64_t kLongestWait = 4294967294u;
constexpr std::uint32_t kSleepPhase = 1;

UStringRef<UTF8> View(const std::string& text) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
  return UStringRef<UTF8>(p, p + text.size());
}

void RefreshProcessTableQuietly() {
  try {
    RefreshProcessTable();
  } catch (...) {
    // A statistics file that cannot be written is tried again at the next refresh.
  }
}

bool Idle(ControlManager& control) {
  NeighbourServices& n = NeighbourServices::The();
  ControlManagerHooks& hooks = control.Hooks();
  if (Require(n.ui.existsVisibleDialog, false))
    return false;
  if (OptionsManager::The().GetEvaluationSpeed() != OptionsManager::EvaluationSpeed::Idle)
    return false;
  if (Require(PowerSaveHooks().processingActions, false))
    return false;
  if (seams::Call(seams::Seam::PeekPendingFastQMessage, hooks.peekPendingFastQMessage, false) ||
      Require(n.realtime.queriesWaiting, false))
    return false;
  if (Require(n.compliance.hasWork, false) || Require(n.actions.hasRunnableAction, false))
    return false;
  if (!GetNetworkState())
    return true;
  if (ReportManager::The().IsReportPending() || Require(n.downloads.existsActiveJob, false))
    return false;
  const RelaySelectorState state = RelaySelector::The().State();
  if (state != RelaySelectorState::NotStarted && state != RelaySelectorState::Finished)
    return false;
  if (control.gatherAllPending || control.gatherActionPending || control.gatherSelectedPending)
    return false;
  bool delay = false;
  if (control.NeedToRelaySelect(delay) || control.GetForceRegister())
    return false;
  return !Require(n.actions.hasDownloadWaiting, false);
}

// Waits for the wake event or a stop, at most ms; true when an event ended the wait.
bool DeepSleep(ControlManager& control, std::uint64_t ms) {
  EventMaster& wake = control.CommandQueue().GetDeepSleepEvent();
  while (ms > 0) {
    const std::uint64_t step = std::min(ms, kLongestWait);
    if (base::UnixPlatform::WaitForTwoEvents(
            wake, control.StopEvent(),
            TimeInterval::Millisecond() * static_cast<std::int64_t>(step)) != nullptr)
      return true;
    ms -= step;
  }
  return false;
}

bool LightPowerSave(ControlManager& control, std::uint64_t timeout) {
  NeighbourServices& n = NeighbourServices::The();
  ControlManagerHooks& hooks = control.Hooks();
  const Instant ipSeen = control.IPChanged(control.Now());
  std::uint64_t elapsed = 0;
  for (;;) {
    elapsed += kMinute;
    if (control.Sleep(static_cast<std::uint32_t>(kMinute), 500, true) != 0) {
      if (seams::Call(seams::Seam::PeekPendingUIMainCommand, hooks.peekPendingUIMainCommand, false))
        control.Diagnostic(U8("Power save mode exited due ClientUI activity."));
      else if (seams::Call(seams::Seam::PeekPendingFastQMessage, hooks.peekPendingFastQMessage,
                           false))
        control.Diagnostic(U8("Power Save mode exited because a Query was received."));
      else
        control.Diagnostic(U8("Power Save mode exited due to sleep interruption."));
      return false;
    }
    timeout = control.EvaluatePowerSaveTimeout(GetNetworkState());
    if (Require(n.actions.hasDownloadWaiting, false)) {
      control.Diagnostic(U8("Power save mode exited due to download becoming available."));
      return false;
    }
    if (control.IPChanged(control.Now()) != ipSeen) {
      control.Diagnostic(U8("Power save mode exited due to IP address change."));
      return false;
    }
    if (Require(n.compliance.hasWork, false)) {
      control.Diagnostic(U8("Power save mode exited due to client API manager work."));
      return false;
    }
    RefreshProcessTableQuietly();
    if (elapsed >= timeout)
      return true;
  }
}

}  // namespace

bool RefreshProcessTable() {
  return ProcessTable::TheProcessTable().BeginLoop();
}

PowerSaveServices& PowerSaveHooks() {
  static PowerSaveServices hooks;
  return hooks;
}

bool EnterPowerSaveMode(ControlManager& control, AuthenticationHandler& handler) {
  OptionsManager& options = OptionsManager::The();
  const bool deep = options.GetPowerSaveDeepSleepEnable();
  if (!options.GetPowerSaveEnable() && !deep)
    return false;
  if (!Idle(control))
    return false;

  ControlManagerHooks& hooks = control.Hooks();
  const bool booked = static_cast<bool>(hooks.startEvaluationTimeInterval);
  const std::uint32_t previousPhase = booked ? hooks.startEvaluationTimeInterval(kSleepPhase) : 0;
  const std::uint64_t timeout = control.EvaluatePowerSaveTimeout(GetNetworkState());
  if (timeout == 0) {
    if (booked)
      hooks.startEvaluationTimeInterval(previousPhase);
    return true;
  }

  NeighbourServices& n = NeighbourServices::The();
  RefreshProcessTableQuietly();
  BackgroundWorker* queries = Require(n.realtime.worker, nullptr);
  if (queries != nullptr)
    queries->Pause(30);
  Require(n.compliance.pause);
  const std::string minutes = std::to_string(timeout / kMinute);

  bool ranItsCourse = false;
  if (deep) {
    Require(n.ui.notifyPowerSave, kDeepPowerSaveNotice);
    Log::MakeEntry(View("Entering Client Power DeepSleep mode (" + minutes + "mins)"));
    ranItsCourse = !DeepSleep(control, timeout);
    if (!ranItsCourse)
      control.Diagnostic(U8("Power save DeepSleep mode exited due to event."));
    Require(n.ui.notifyPowerSave, kNormalPowerSaveNotice);
    CommandPollingManager::The().PollForCommands(handler, true);
  } else {
    Require(n.ui.notifyPowerSave, kLightPowerSaveNotice);
    Log::MakeEntry(View("Entering Client Power save mode (" + minutes + "mins)"));
    ranItsCourse = LightPowerSave(control, timeout);
    Require(n.ui.notifyPowerSave, kNormalPowerSaveNotice);
  }

  if (booked)
    hooks.startEvaluationTimeInterval(previousPhase);
  if (!ranItsCourse) {
    control.CommandQueue().ClearWakeFromDeepSleepCommand();
    Log::MakeEntry(U8("Interrupted Client power save mode"));
  } else {
    Log::MakeEntry(U8("Exiting Client power save mode"));
  }
  RefreshProcessTableQuietly();
  if (queries != nullptr)
    queries->Resume(30);
  Require(n.compliance.resume);
  Require(PowerSaveHooks().resetTooSoonTimer);
  return ranItsCourse;
}

}  // namespace orv::service
