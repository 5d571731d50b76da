#pragma once

// The agent's one door to its user-interface side: the record queues between the main
// thread and the UI I/O manager's thread, and the manager itself (io_man.h). The main loop,
// the control manager and the action engine call these; they never touch the manager.
// Every function works whether or not the UI side was started: the queries answer false
// while it does not exist, and records written meanwhile wait in their queue.
//
//   UIMainInitialize     creates the manager (its thread starts); a second call does nothing
//   TerminateUI          stops the manager's thread, joins it, then frees the manager
//   WriteToIOMan         a record for the UI side (the queue's duplicate rule applies)
//   ReadFromIOMan        every record the UI side has for the main thread
//   ExistsUILocalLogin, ExistsUIRemoteLogin, ExistsMDVisible, SetUIUseLocale, GetUIUseLocale
//   PeekPendingUIMainCommand, PeekPendingFastQMessage   lock-free emptiness tests
//   HasChildUIActive     true for 60 s after the child UI's last sign
//   GetIOManToFastQManQueue, GetIOManPtr
//   SetUIListenerControl the notification listener that the manager reconfigures, installed
//                        by the agent before UIMainInitialize (ui_agent_bridges.h)
//
// UIMainInitialize gives the manager the installed listener and the agent's state snapshot
// (TheClientStateSnapshot) unless its configuration names others.
// The control queue and ReadCommand are runtime/control's (GetIOManToCtrlManQueue).
//
// GetIOManPtr hands out a counted reference: a thread that holds it keeps the manager
// alive until it lets go, so no caller ever uses a freed manager; after TerminateUI it is
// null.
//
// Threads: UIMainInitialize, TerminateUI, WriteToIOMan, ReadFromIOMan and HasChildUIActive
// on the main thread; the getters on any thread.
//
// Example:
//   UIMainInitialize(config);
//   WriteToIOMan(std::move(actionRecord));
//   std::list<std::unique_ptr<UIData>> answers;
//   ReadFromIOMan(answers);
//   TerminateUI();

#include <list>
#include <memory>

#include "runtime/control/control_commands.h"
#include "ui/agent/io_man.h"

namespace orv::agent_ui {

void UIMainInitialize(const IOManConfig& config);
void TerminateUI();
void WriteToIOMan(std::unique_ptr<control::UIData> record);
void ReadFromIOMan(std::list<std::unique_ptr<control::UIData>>& into);
bool ExistsUILocalLogin();
bool ExistsUIRemoteLogin();
bool ExistsMDVisible();
void SetUIUseLocale(bool useLocale);
bool GetUIUseLocale();
bool PeekPendingUIMainCommand();
bool PeekPendingFastQMessage();
bool HasChildUIActive();
control::UIDataQueue& GetUIMainToIOManQueue();
control::UIDataQueue& GetIOManToUIMainQueue();
control::UIDataQueue& GetIOManToFastQManQueue();
std::shared_ptr<IOMan> GetIOManPtr();
// Not owned; it outlives the manager. Null: listener configuration records are dropped.
void SetUIListenerControl(UIListenerControl* listener);

}  // namespace orv::agent_ui
