#include "agent/control/control_commands.h"

#include <algorithm>
#include <cstring>

#include "agent/control/control_manager.h"

void ControlCommand::SetPayload(const std::uint8_t* bytes, std::size_t size) {
  payloadSize = std::min(size, kPayloadSize);
  if (payloadSize != 0)
    std::memcpy(payload.data(), bytes, payloadSize);
}

UIData::~UIData() = default;

UILogData::UILogData(const UStringRef<UTF8>& text, bool debugFlag)
    : message(text), debug(debugFlag) {}

UIDataQueue::UIDataQueue(std::size_t capacity) : capacity_(capacity) {}

bool UIDataQueue::WriteMessage(std::unique_ptr<UIData> record) {
  AutoMutexAquisition hold(mutex_);
  if (records_.size() >= capacity_) {
    ++dropped_;
    return false;
  }
  records_.push_back(std::move(record));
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
  return record;
}

std::uint64_t UIDataQueue::TakeDroppedCount() {
  AutoMutexAquisition hold(mutex_);
  return std::exchange(dropped_, 0);
}

void UIDataQueue::Clear() {
  AutoMutexAquisition hold(mutex_);
  records_.clear();
  dropped_ = 0;
  wakeFromDeepSleep_ = false;
  UnixPlatform::ResetEvent(deepSleepEvent_);
}

void UIDataQueue::SetWakeFromDeepSleepCommand() {
  AutoMutexAquisition hold(mutex_);
  wakeFromDeepSleep_ = true;
  UnixPlatform::SetEvent(deepSleepEvent_);
}

void UIDataQueue::ClearWakeFromDeepSleepCommand() {
  AutoMutexAquisition hold(mutex_);
  wakeFromDeepSleep_ = false;
  UnixPlatform::ResetEvent(deepSleepEvent_);
}

bool UIDataQueue::GetWakeFromDeepSleepCommand() {
  AutoMutexAquisition hold(mutex_);
  return wakeFromDeepSleep_;
}

UIDataQueue& GetIOManToCtrlManQueue() {
  static UIDataQueue queue;
  return queue;
}

bool ReadCommand(ControlCommand&, UIDataQueue&) { return false; }

bool PeekPendingCtrlCommand(UIDataQueue& queue) {
  return queue.PeekKind(UIData::ControlCommandRecord);
}

void ControlManager::ListenForCommands() {}
bool ControlManager::IsPendingCommand() { return haveCommand_; }
ControlCommand ControlManager::GetPendingCommand() { return ControlCommand(); }
void ControlManager::NewMessageArrived() { haveCommand_ = true; }
