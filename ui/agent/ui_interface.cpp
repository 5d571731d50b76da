#include "ui/agent/ui_interface.h"

#include <mutex>

#include "foundation/base/seams/seams.h"

using namespace orv::control;
using namespace orv::base;

namespace orv::agent_ui {

namespace {

std::mutex& ManagerLock() {
  static std::mutex lock;
  return lock;
}

std::shared_ptr<IOMan>& Manager() {
  static std::shared_ptr<IOMan> manager;  // guarded by ManagerLock()
  return manager;
}

UIListenerControl*& InstalledListener() {
  static UIListenerControl* listener = nullptr;  // guarded by ManagerLock()
  return listener;
}

}  // namespace

void SetUIListenerControl(UIListenerControl* listener) {
  base::seams::MarkInstalled(base::seams::Seam::UIListenerControl, listener != nullptr);
  std::lock_guard<std::mutex> held(ManagerLock());
  InstalledListener() = listener;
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
  std::lock_guard<std::mutex> held(ManagerLock());
  return Manager();
}

void UIMainInitialize(const IOManConfig& config) {
  // The queues first, so that they outlive the manager.
  UIDataQueue& toManager = GetUIMainToIOManQueue();
  UIDataQueue& toMain = GetIOManToUIMainQueue();
  UIDataQueue& toControl = GetIOManToCtrlManQueue();
  UIDataQueue& toFastQuery = GetIOManToFastQManQueue();
  std::lock_guard<std::mutex> held(ManagerLock());
  if (Manager())
    return;
  IOManConfig withBridges = config;
  if (withBridges.listener == nullptr)
    withBridges.listener = InstalledListener();
  if (withBridges.clientState == nullptr)
    withBridges.clientState = &TheClientStateSnapshot();
  Manager() = std::make_shared<IOMan>(toManager, toMain, toControl, toFastQuery, withBridges);
}

void TerminateUI() {
  std::shared_ptr<IOMan> manager;
  {
    std::lock_guard<std::mutex> held(ManagerLock());
    manager.swap(Manager());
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
