#include "runtime/control/control_manager.h"

#include <algorithm>
#include <utility>

#include "foundation/base/seams/seams.h"
#include "foundation/base/threads/main_thread.h"
#include "foundation/settings/registry_simulator.h"
#include "foundation/settings/setting_value.h"

using namespace orv::http;
using namespace orv::relevance_engine;
using namespace orv::base;
using namespace orv::settings;

namespace orv::control {

namespace {

struct StopReasonRow {
  std::int32_t value;
  const char* text;
};

// ORDER StopReason: one row per value, 1 to 36.
constexpr StopReasonRow kStopReasonTable[] = {
    {1, "No initial action site"},
    {2, "Initial registration failure"},
    {3, "Initial reset failure"},
    {4, "No action site"},
    {5, "Registration failure"},
    {6, "Reset failure"},
    {7, "Unexpected error"},
    {8, "Stop event detected"},
    {9, "Stop event detected while sleeping"},
    {10, "WM_QUIT message received"},
    {11, "Exit action while evaluating relevance"},
    {12, "Unexpected error while evaluating relevance"},
    {13, "WM_ENDSESSION message received"},
    {14, "WM_ENDSESSION message received while displaying UI"},
    {15, "Service manager stop request"},
    {16, "Service manager shutdown request"},
    {17, "Minimum system requirements not met"},
    {18, "Missing engine"},
    {19, "Incompatible engine"},
    {20, "Storage creation error"},
    {21, "Failed loading action site masthead"},
    {22, "Unexpected error loading action site masthead"},
    {23, "Failed loading action site from masthead"},
    {24, "Failed loading action site"},
    {25, "Unexpected error loading sites"},
    {26, "An instance of ORVClient.exe is already running"},
    {27, "Unexpected error at top level"},
    {28, "Failed setting up FIPS compatible OpenSSL"},
    {29, "Missing action site masthead"},
    {30, "New masthead extracted from plist, or ProfileDriven GlobalOption found"},
    {31, "Fatal communication error"},
    {32, "Failed to setup Windows Sockets"},
    {33, "Failed to load libORVcrypto shared library"},
    {34, "Failed to register to the Authenticating Relay with the provided password"},
    {35, "Failed to read the Allowed Sites file"},
    {36, "Failed to load the current client certificate because is expired"},
};
static_assert(sizeof kStopReasonTable / sizeof kStopReasonTable[0] == kStopReasonCount);
static_assert(kStopReasonTable[kStopReasonCount - 1].value ==
              static_cast<std::int32_t>(StopReason::ExpiredClientCertificate));

constexpr std::uint32_t kSleepPhase = 1;
constexpr std::uint32_t kDefaultSliceMs = 250;

}  // namespace

const char* StopReasonText(std::int32_t reason) {
  for (const StopReasonRow& row : kStopReasonTable)
    if (row.value == reason)
      return row.text;
  return "No reason specified";
}

const char* GetRegisterOrRelaySelectReasonDescription(RegisterOrRelaySelectReason reason) {
  static const char* const kTexts[] = {
      "No reason specified",
      "UI command",
      "Resend report command",
      "Register command",
      "Relay select command",
      "Trigger connection event",
      "Synchronize to server time",
      "Report failure limit reached",
      "Server is now up",
      "Backward clock shift",
      "IP address changed",
      "Configured interval reached",
      "Current relay is no longer valid",
      "Setting change",
      "Client reset",
      "Duplicate actionsite",
      "Need authentication certificate",
      "Epoch changed",
  };
  static_assert(sizeof kTexts / sizeof kTexts[0] ==
                std::size_t(RegisterOrRelaySelectReason::EpochChanged) + 1);
  auto value = static_cast<std::int32_t>(reason);
  if (value < 0 || std::size_t(value) >= sizeof kTexts / sizeof kTexts[0])
    return kTexts[0];
  return kTexts[value];
}

EventMaster ThreadKiller::m_Event;
std::atomic<bool> ThreadKiller::m_Kill{false};

void ThreadKiller::Kill() {
  m_Kill.store(true, std::memory_order_release);
  base::UnixPlatform::SetEvent(m_Event);
}

FourPartVersion ParseFourPartVersion(UStringRef<UTF8> text) {
  FourPartVersion version;
  std::size_t part = 0;
  std::uint64_t value = 0;
  for (const std::uint8_t* p = text.begin(); p < text.end() && part < 4; ++p) {
    if (*p == '.') {
      version.parts[part++] = static_cast<std::uint32_t>(value);
      value = 0;
    } else if (*p >= '0' && *p <= '9') {
      value = std::min<std::uint64_t>(value * 10 + (*p - '0'), 0xFFFFFFFFu);
    } else {
      // Not a number: this part reads as 0 up to the next dot.
      value = 0;
      while (p + 1 < text.end() && p[1] != '.')
        ++p;
    }
  }
  if (part < 4)
    version.parts[part] = static_cast<std::uint32_t>(value);
  return version;
}

ControlManager& ControlManager::The() {
  static ControlManager manager(ThreadKiller::m_Event, ThreadKiller::m_Kill);
  return manager;
}

ControlManager::ControlManager(EventMaster& stopEvent, std::atomic<bool>& killFlag)
    : stopEvent_(stopEvent), killFlag_(killFlag) {
  sliceSleeper_ = [this](std::uint32_t ms) {
    base::UnixPlatform::WaitForSingleEvent(stopEvent_, TimeInterval::Millisecond() * ms);
  };
  hooks_.isPendingCommand = [this] { return IsPendingCommand(); };
}

ControlManager::~ControlManager() = default;

void ControlManager::SetSliceSleeper(std::function<void(std::uint32_t)> sleeper) {
  sliceSleeper_ = std::move(sleeper);
}

void ControlManager::SetStopRequest(StopReason reason) {
  stopRequested_.store(true, std::memory_order_release);
  std::int32_t none = 0;
  stopReason_.compare_exchange_strong(none, static_cast<std::int32_t>(reason),
                                      std::memory_order_acq_rel);
  if (IsMainThread()) {
    if (hooks_.saveEvaluationStates)
      hooks_.saveEvaluationStates();
  } else {
    // The evaluation state belongs to the main thread; it saves it when it wakes.
    savePending_.store(true, std::memory_order_release);
  }
  killFlag_.store(true, std::memory_order_release);
  base::UnixPlatform::SetEvent(stopEvent_);
}

bool ControlManager::GetStopRequest() const {
  return stopRequested_.load(std::memory_order_acquire);
}

void ControlManager::ServeDeferredSave() {
  if (savePending_.exchange(false, std::memory_order_acq_rel) && hooks_.saveEvaluationStates)
    hooks_.saveEvaluationStates();
}

bool ControlManager::ServiceMessageLoop() {
  ServeDeferredSave();
  return !GetStopRequest();
}

StopReason ControlManager::GetStoredStopReason() const {
  return static_cast<StopReason>(stopReason_.load(std::memory_order_acquire));
}

StopReason ControlManager::GetStopReason() const {
  StopReason stored = GetStoredStopReason();
  if (stored == StopReason::ServiceManagerStopRequest ||
      stored == StopReason::ServiceManagerShutdownRequest)
    return StopReason::None;
  return stored;
}

const char* ControlManager::GetStopReasonDescription() const {
  return StopReasonText(GetStoredStopReason());
}

bool ControlManager::PendingMessage() {
  return (hooks_.isPendingCommand && hooks_.isPendingCommand()) ||
         seams::Call(seams::Seam::PeekPendingUIMainCommand, hooks_.peekPendingUIMainCommand,
                     false) ||
         seams::Call(seams::Seam::PeekPendingFastQMessage, hooks_.peekPendingFastQMessage, false) ||
         (hooks_.fastQueriesWaiting && hooks_.fastQueriesWaiting());
}

std::uint32_t ControlManager::Sleep(std::uint32_t totalMs, std::uint32_t sliceMs,
                                    bool interruptible) {
  if (bypassSleep_)
    return totalMs;
  SetAccelerateForUI(hooks_.hasChildUIActive ? hooks_.hasChildUIActive() : false);
  const bool booked = static_cast<bool>(hooks_.startEvaluationTimeInterval);
  const std::uint32_t previousPhase = booked ? hooks_.startEvaluationTimeInterval(kSleepPhase) : 0;
  if (sliceMs == 0)
    sliceMs = kDefaultSliceMs;
  std::uint32_t remaining = totalMs;
  while (remaining > 0) {
    ServeDeferredSave();
    if (GetStopRequest())
      break;
    if (interruptible && accelerateForPendingMessage_ && PendingMessage())
      break;
    if (interruptible && hooks_.gatherRoomReturned && hooks_.gatherRoomReturned())
      break;
    const std::uint32_t step = std::min(sliceMs, remaining);
    sliceSleeper_(step);
    remaining -= step;
  }
  if (booked)
    hooks_.startEvaluationTimeInterval(previousPhase);
  return remaining;
}

void ControlManager::DoSleep(std::uint32_t ms) {
  Sleep(ms, kDefaultSliceMs, true);
}

void ControlManager::ThrowIfMessage() {
  if (GetStopRequest() || (hooks_.isPendingCommand && hooks_.isPendingCommand()) ||
      accelerateForUI_)
    throw ControlAction();
}

void ControlManager::ThrowControlAction() {
  throw ControlAction();
}

void ControlManager::SetAccelerateForUI(bool accelerate) {
  if (accelerate && !accelerateForUI_) {
    accelerateForUI_ = true;
    if (hooks_.clientUICheck)
      hooks_.clientUICheck();
    if (hooks_.debugMessage)
      hooks_.debugMessage(U8("Starting childUI acceleration."));
  } else if (!accelerate && accelerateForUI_) {
    if (hooks_.debugMessage)
      hooks_.debugMessage(U8("Ending childUI acceleration."));
    seams::Call(seams::Seam::ResetChildUISkipCounters, hooks_.resetChildUISkipCounters);
    accelerateForUI_ = false;
  }
}

void ControlManager::UpdateAccelerateForPendingMessage() {
  // While the settings are as they were, the lookup gives what it gave.
  const std::uint64_t changes = settings::SettingsChangeCount();
  if (accelerateRead_ && changes == accelerateReadAtChange_)
    return;
  bool value = false;
  GetSettingValueBoolean(U8("_ORVClient_Resource_AccelerateForPendingMessage"), value, false);
  accelerateForPendingMessage_ = value;
  // Counted before the lookup: a change meanwhile is looked up again.
  accelerateReadAtChange_ = changes;
  accelerateRead_ = true;
}

void ControlManager::SetMinimumSupportedClient(UStringRef<UTF8> text) {
  if (text.SizeInUnits() == 0)
    return;
  minimumClient_ = ParseFourPartVersion(text);
}

void ControlManager::SetMinimumSupportedRelay(UStringRef<UTF8> text) {
  minimumRelay_ = text.SizeInUnits() == 0 ? FourPartVersion{} : ParseFourPartVersion(text);
}

// No service on this platform tells whether the network is up: it counts as up, and a
// transfer that fails says otherwise.
bool GetNetworkState() {
  return true;
}

void MarkInstalledSeams(const ControlManagerHooks& hooks) {
  seams::MarkHook(seams::Seam::PeekPendingUIMainCommand, hooks.peekPendingUIMainCommand);
  seams::MarkHook(seams::Seam::PeekPendingFastQMessage, hooks.peekPendingFastQMessage);
  seams::MarkHook(seams::Seam::ResetChildUISkipCounters, hooks.resetChildUISkipCounters);
  const auto named = [](std::string_view name, bool filled) {
    seams::MarkNamedInstalled(name, seams::kAgent, filled);
  };
  named("ControlManagerHooks.saveEvaluationStates", bool(hooks.saveEvaluationStates));
  named("ControlManagerHooks.startEvaluationTimeInterval", bool(hooks.startEvaluationTimeInterval));
  named("ControlManagerHooks.hasChildUIActive", bool(hooks.hasChildUIActive));
  named("ControlManagerHooks.clientUICheck", bool(hooks.clientUICheck));
  named("ControlManagerHooks.isPendingCommand", bool(hooks.isPendingCommand));
  named("ControlManagerHooks.fastQueriesWaiting", bool(hooks.fastQueriesWaiting));
  named("ControlManagerHooks.debugMessage", bool(hooks.debugMessage));
  named("ControlManagerHooks.createMailbox", bool(hooks.createMailbox));
  named("ControlManagerHooks.batteryFlags", bool(hooks.batteryFlags));
  named("ControlManagerHooks.gatherRoomReturned", bool(hooks.gatherRoomReturned));
}

void MarkInstalledSeams(const ControlCommandHooks& hooks) {
  const auto named = [](std::string_view name, bool filled) {
    seams::MarkNamedInstalled(name, seams::kAgent, filled);
  };
  named("ControlCommandHooks.commandWaits", bool(hooks.commandWaits));
  named("ControlCommandHooks.commandNotified", bool(hooks.commandNotified));
  named("ControlCommandHooks.setMayAnswerPeers", bool(hooks.setMayAnswerPeers));
  named("ControlCommandHooks.configureListener", bool(hooks.configureListener));
  named("ControlCommandHooks.setLastCommandTime", bool(hooks.setLastCommandTime));
}

}  // namespace orv::control
