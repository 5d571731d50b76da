#include "ui/agent/ui_interface.h"

#include "foundation/base/seams/seams.h"
#include "foundation/base/threads/checked_locks.h"

using namespace orv::control;
using namespace orv::base;

namespace orv::agent_ui {

namespace {

// The manager and the installed listener, under the state's lock.
struct ManagerState {
  base::CheckedMutex lock;
  std::shared_ptr<IOMan> manager ORV_GUARDED_BY(lock);
  UIListenerControl* listener ORV_GUARDED_BY(lock) = nullptr;
};

ManagerState& State() {
  static ManagerState state;
  return state;
}

}  // namespace

void SetUIListenerControl(UIListenerControl* listener) {
  base::seams::MarkInstalled(base::seams::Seam::UIListenerControl, listener != nullptr);
  ManagerState& state = State();
  base::CheckedHold held(state.lock);
  state.listener = listener;
}

UIDataQueue& GetUIMainToIOManQueue() {
  static UIDataQueue queue;
  return queue;
}

UIDataQueue& GetIOManToUIMainQueue() {
  static UIDataQueue queue;
  return queue;
}

UIDataQueue& GetIOManToFastQManQueue() {
  static UIDataQueue queue;
  return queue;
}

std::shared_ptr<IOMan> GetIOManPtr() {
  ManagerState& state = State();
  base::CheckedHold held(state.lock);
  return state.manager;
}

void UIMainInitialize(const IOManConfig& config) {
  // The queues first, so that they outlive the manager.
  UIDataQueue& toManager = GetUIMainToIOManQueue();
  UIDataQueue& toMain = GetIOManToUIMainQueue();
  UIDataQueue& toControl = GetIOManToCtrlManQueue();
  UIDataQueue& toFastQuery = GetIOManToFastQManQueue();
  ManagerState& state = State();
  base::CheckedHold held(state.lock);
  if (state.manager)
    return;
  IOManConfig withBridges = config;
  if (withBridges.listener == nullptr)
    withBridges.listener = state.listener;
  if (withBridges.clientState == nullptr)
    withBridges.clientState = &TheClientStateSnapshot();
  state.manager = std::make_shared<IOMan>(toManager, toMain, toControl, toFastQuery, withBridges);
}

void TerminateUI() {
  std::shared_ptr<IOMan> manager;
  {
    ManagerState& state = State();
    base::CheckedHold held(state.lock);
    manager.swap(state.manager);
  }
  if (!manager)
    return;
  manager->RequestStop();
  manager->Join();
  // Freed here, or by the last thread that still holds it.
}

void WriteToIOMan(std::unique_ptr<UIData> record) {
  GetUIMainToIOManQueue().WriteMessage(std::move(record));
}

void ReadFromIOMan(std::list<std::unique_ptr<UIData>>& into) {
  GetIOManToUIMainQueue().ReadMessages(into);
}

bool ExistsUILocalLogin() {
  std::shared_ptr<IOMan> manager = GetIOManPtr();
  return manager && manager->GetLocalLoginCount() > 0;
}

bool ExistsUIRemoteLogin() {
  std::shared_ptr<IOMan> manager = GetIOManPtr();
  return manager && manager->GetRemoteLoginCount() > 0;
}

bool ExistsMDVisible() {
  std::shared_ptr<IOMan> manager = GetIOManPtr();
  return manager && manager->ExistsMDVisible();
}

void SetUIUseLocale(bool useLocale) {
  if (std::shared_ptr<IOMan> manager = GetIOManPtr())
    manager->SetUseLocale(useLocale);
}

bool GetUIUseLocale() {
  std::shared_ptr<IOMan> manager = GetIOManPtr();
  return manager && manager->GetUseLocale();
}

bool PeekPendingUIMainCommand() {
  return GetIOManToUIMainQueue().PeekPendingMessage();
}
bool PeekPendingFastQMessage() {
  return GetIOManToFastQManQueue().PeekPendingMessage();
}

bool HasChildUIActive() {
  static const TimeInterval kTimeout = TimeInterval::Second() * 60;
  static Instant inactiveTime(0);
  Instant now = Instant::Now();
  if (GetIOManToCtrlManQueue().GetChildUIActiveOneShot())
    inactiveTime = now + kTimeout;
  if (now + kTimeout < inactiveTime)
    inactiveTime = now;  // the clock went back
  return inactiveTime > now;
}

}  // namespace orv::agent_ui
