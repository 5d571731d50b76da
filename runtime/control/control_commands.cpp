#include "runtime/control/control_commands.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "runtime/control/client_log.h"
#include "runtime/control/control_manager.h"
#include "runtime/control/diagnostic_log.h"
#include "runtime/control/options_manager.h"
#include "relevance/engine/evaluation_pacing.h"
#include "relevance/engine/inspector_context.h"

using namespace orv::http;
using namespace orv::relevance_engine;
using namespace orv::base;

namespace orv::control {

namespace {

std::string Text(UStringRef<UTF8> text) {
  return std::string(reinterpret_cast<const char*>(text.begin()), text.SizeInUnits());
}

UStringRef<UTF8> Utf8Of(const std::string& s) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  return UStringRef<UTF8>(p, p + s.size());
}

}  // namespace

void ControlCommand::SetPayload(const std::uint8_t* bytes, std::size_t size) {
  payloadSize = std::min(size, kPayloadSize);
  if (payloadSize != 0)
    std::memcpy(payload.data(), bytes, payloadSize);
}

UIData::~UIData() = default;

UILogData::UILogData(const UStringRef<UTF8>& text, bool debugFlag)
    : message(text), debug(debugFlag) {
  const TimeObject now = NowLocalTime();
  char clock[16];
  std::snprintf(clock, sizeof clock, "%02u:%02u:%02u", unsigned(now.time.hour),
                unsigned(now.time.minute), unsigned(now.time.second));
  timeOfDay = clock;
}

UIDataQueue::UIDataQueue(std::size_t capacity) : capacity_(capacity) {}

UIControlCommandData* UIDataQueue::WaitingCommandRepeated(const UIData& record) const {
  if (record.GetKind() != UIData::ControlCommandRecord)
    return nullptr;
  const ControlCommand& next = static_cast<const UIControlCommandData&>(record).command;
  for (const std::unique_ptr<UIData>& waiting : records_) {
    if (waiting->GetKind() != UIData::ControlCommandRecord)
      continue;
    auto& earlier = static_cast<UIControlCommandData&>(*waiting);
    if (earlier.command.command != next.command)
      continue;
    switch (next.command) {
      case ClientCommandID::GatherAction:
      case ClientCommandID::GatherActionMV:
        return &earlier;
      case ClientCommandID::GatherHash:
      case ClientCommandID::GatherHashMV:
        if (earlier.command.argument2 == next.argument2)
          return &earlier;
        break;
      default:
        if (earlier.command.argument1 == next.argument1 &&
            earlier.command.argument2 == next.argument2)
          return &earlier;
        break;
    }
  }
  return nullptr;
}

bool UIDataQueue::WriteMessage(std::unique_ptr<UIData> record) {
  if (!record)
    return false;
  AutoMutexAquisition hold(mutex_);
  if (UIControlCommandData* waiting = WaitingCommandRepeated(*record)) {
    // A gather notification names the relay's newest version: the waiting one, which the
    // main thread compares with the site's version when it takes it, must carry that
    // version, or a site already at the older one would skip the gather and the newer
    // version would wait for the next scheduled gather.
    const ClientCommandID id = waiting->command.command;
    if (id == ClientCommandID::GatherAction || id == ClientCommandID::GatherActionMV ||
        id == ClientCommandID::GatherHash || id == ClientCommandID::GatherHashMV)
      waiting->command = static_cast<const UIControlCommandData&>(*record).command;
    return false;
  }
  if (records_.size() >= capacity_) {
    ++dropped_;
    return false;
  }
  records_.push_back(std::move(record));
  pending_.store(true, std::memory_order_release);
  if (arrivalWake_)
    arrivalWake_();
  return true;
}

void UIDataQueue::SetArrivalWake(std::function<void()> wake) {
  AutoMutexAquisition hold(mutex_);
  arrivalWake_ = std::move(wake);
}

void UIDataQueue::ReadMessages(std::list<std::unique_ptr<UIData>>& into) {
  std::deque<std::unique_ptr<UIData>> taken;
  {
    AutoMutexAquisition hold(mutex_);
    taken.swap(records_);
    pending_.store(false, std::memory_order_release);
  }
  for (std::unique_ptr<UIData>& record : taken)
    into.push_back(std::move(record));
}

bool UIDataQueue::ReadMessage(std::unique_ptr<UIData>& record) {
  std::unique_ptr<UIData> oldest = Take();
  if (!oldest)
    return false;
  record = std::move(oldest);  // deletes what the caller held, outside the lock
  return true;
}

bool UIDataQueue::PeekKind(std::uint32_t kind) {
  AutoMutexAquisition hold(mutex_);
  return std::any_of(records_.begin(), records_.end(),
                     [kind](const std::unique_ptr<UIData>& r) { return r->GetKind() == kind; });
}

std::size_t UIDataQueue::Size() {
  AutoMutexAquisition hold(mutex_);
  return records_.size();
}

std::unique_ptr<UIData> UIDataQueue::Take() {
  AutoMutexAquisition hold(mutex_);
  if (records_.empty())
    return nullptr;
  std::unique_ptr<UIData> record = std::move(records_.front());
  records_.pop_front();
  pending_.store(!records_.empty(), std::memory_order_release);
  return record;
}

std::uint64_t UIDataQueue::TakeDroppedCount() {
  AutoMutexAquisition hold(mutex_);
  return std::exchange(dropped_, 0);
}

void UIDataQueue::SetWakeFromDeepSleepCommand() {
  AutoMutexAquisition hold(mutex_);
  wakeFromDeepSleep_ = true;
  base::UnixPlatform::SetEvent(deepSleepEvent_);
}

void UIDataQueue::ClearWakeFromDeepSleepCommand() {
  AutoMutexAquisition hold(mutex_);
  wakeFromDeepSleep_ = false;
  base::UnixPlatform::ResetEvent(deepSleepEvent_);
}

bool UIDataQueue::GetWakeFromDeepSleepCommand() {
  AutoMutexAquisition hold(mutex_);
  return wakeFromDeepSleep_;
}

UIDataQueue& GetIOManToCtrlManQueue() {
  static UIDataQueue queue;
  return queue;
}

bool ReadCommand(ControlCommand& command, UIDataQueue& queue) {
  if (std::uint64_t dropped = queue.TakeDroppedCount(); dropped != 0)
    Log::MakeEntry(Utf8Of(std::to_string(dropped) +
                          " queued records were dropped while the main thread was busy."));
  while (std::unique_ptr<UIData> record = queue.Take()) {
    switch (record->GetKind()) {
      case UIData::ControlCommandRecord:
        command = static_cast<UIControlCommandData&>(*record).command;
        return true;
      case UIData::LogRecord: {
        auto& log = static_cast<UILogData&>(*record);
        std::string line = "[ThreadTime:" + log.timeOfDay + "] ";
        line.append(reinterpret_cast<const char*>(log.message.Ref().begin()),
                    log.message.Ref().SizeInUnits());
        if (log.debug)
          EMsg::DebugMessage(Utf8Of(line));
        else
          Log::MakeEntry(Utf8Of(line));
        break;
      }
      default:
        break;
    }
  }
  return false;
}

bool PeekPendingCtrlCommand(UIDataQueue& queue) {
  return queue.PeekKind(UIData::ControlCommandRecord);
}

// ---- the control manager's command slot ----------------------------------------------------

namespace {

// The network information holds one adapter record per ";"-separated entry.
std::vector<WakeOnLANAdapterInfo> ParseAdapters(const std::string& text) {
  std::vector<WakeOnLANAdapterInfo> adapters;
  std::size_t begin = 0;
  while (begin <= text.size()) {
    std::size_t end = text.find(';', begin);
    if (end == std::string::npos)
      end = text.size();
    if (end > begin)
      adapters.push_back(TextToWakeOnLANAdapterInfo(Utf8Of(text.substr(begin, end - begin))));
    begin = end + 1;
  }
  return adapters;
}

}  // namespace

void ControlManager::ListenForCommands() {
  OptionsManager& options = OptionsManager::The();
  auto record = std::make_unique<UIListenerConfigurationData>();
  record->listenEnabled = options.ListenEnable();
  const std::string netInfo = Text(options.GetWOLNetInfo());
  record->wolAdapterInfo = Utf8Of(netInfo);
  const bool forwarding = options.GetWolForwardingEnabled();
  if (record->listenEnabled && forwarding) {
    record->wolForwardingRate = options.GetWolForwardingRate();
    const std::string password = Text(options.GetWolForwardingPassword());
    std::memcpy(record->wolPassword.data(), password.data(),
                std::min(password.size(), record->wolPassword.size()));
    record->wolDebug = options.GetWolDebugLogging() && EMsg::GetUDPMessagesEnabled();
    try {
      record->adapters = ParseAdapters(netInfo);
      record->wolForwardingEnabled = true;
      Log::MakeEntry(
          Utf8Of("Configuring listener as wake-on-lan forwarder(AdapterInfo=" + netInfo + ")."));
    } catch (...) {
      record->adapters.clear();
      Log::MakeEntry(
          Utf8Of("Configuring listener failed to initialize as wake-on-lan "
                 "forwarder(AdapterInfo=" +
                 netInfo + ")."));
    }
  } else if (record->listenEnabled) {
    Log::MakeEntry(U8("Configuring listener without wake-on-lan"));
  } else {
    Log::MakeEntry(U8("Configuring listener disabled"));
  }
  if (commandHooks_.setMayAnswerPeers)
    commandHooks_.setMayAnswerPeers(record->listenEnabled && !IsUnregistered());
  record->listenPort = options.ListenPort();
  record->ipFamilyPreferred = static_cast<std::uint32_t>(options.GetIPFamilyPreferred());
  if (commandHooks_.configureListener)
    commandHooks_.configureListener(std::move(record));
}

bool ControlManager::IsPendingCommand() {
  if (haveCommand_)
    return true;
  // Log records met on the way reach the logs even when no command is there.
  command_ = ControlCommand();
  if (!ReadCommand(command_, *commandQueue_))
    return false;
  if (commandHooks_.setLastCommandTime)
    commandHooks_.setLastCommandTime();
  if (command_.command == ClientCommandID::None)
    return false;
  const bool waits = !commandHooks_.commandWaits || commandHooks_.commandWaits(command_);
  if (waits)
    NewMessageArrived();
  return haveCommand_;
}

ControlCommand ControlManager::GetPendingCommand() {
  if (!IsPendingCommand())
    return ControlCommand();
  haveCommand_ = false;
  EMsg::NewCommandUsed(static_cast<unsigned>(command_.command), command_.argument1,
                       command_.argument2);
  // A notification proves that the server is reachable again.
  if (IsUnregistered() && !GetForceRegister())
    ForceRegister(RegisterOrRelaySelectReason::ServerIsNowUp);
  return command_;
}

void ControlManager::NewMessageArrived() {
  // An evaluation just under way is not cut short at once by the command.
  const InspectorInterrupter& current = InspectorContextMaintainer::CurrentInterrupter();
  if (auto* port = dynamic_cast<const InspectorInterrupterPort*>(&current))
    const_cast<InspectorInterrupterPort*>(port)->StartTooSoonTimer();
  if (commandHooks_.commandNotified)
    commandHooks_.commandNotified(command_);
  haveCommand_ = true;
}

}  // namespace orv::control
