#pragma once

// XORVClientUI's spine: start-up, the wait for the agent's InitializationInfo, the X toolkit
// start-up, the one-second timer, the dispatch of the agent's messages to the dialogs, the
// execution of the user's decisions and the messages sent back.
//
// Order of start-up (RunProgram): start the pipe transport on descriptors 0 and 1, queue
// the greeting ReadyForData (versions 1, 1, 1, 1, ClientUIPid 0), wait for the
// InitializationInfo (handling the agent's messages once a second; a killed pipe ends the
// program with 0), then start the X toolkit and run its loop.
//
// Every tick of the timer: end with 0 when the pipe was killed; handle the agent's
// messages (one pass: the messages kept back after InitializationInfo first, else every
// message queued; a failure ends the pass and drops the rest of it); execute the queued
// commands (a failing one is dropped alone); then, once initialised: create the hidden
// window on the first tick, show the action request dialog when requests are pending and
// the postponement has passed, and take the force-run requests whose deadline passed
// (outside quiet mode).
//
// A command gives the action request dialog back (enables it) only while no details or
// confirmation window and no quiet-mode notice is open: the messages of a tick are handled
// before its commands, so a QuietModeStart may have disabled the dialog under a new notice
// since the click that queued the command; the notice's own OK gives the dialog back.
//
// What the program sends: ActionTaken (Originator "ClientUI", IsOffer false), RemindTime
// (with a zero zone offset) and RemindInterval under the root "UIToClient"; ReadyForData and
// ClientUIErrorMessage under "ClientToUI".
//
// Threads: everything here belongs to the main thread; the pipe threads meet it only
// through readQ and writeQ.

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/base/time/instant.h"
#include "foundation/files/file_location.h"
#include "ui/messages/initialization_info.h"
#include "ui/messages/ui_messages.h"
#include "programs/ui/unix_pipe.h"

namespace orv::xorvclientui {

// The messages read from the agent and those waiting to be written; they live until the
// process ends.
extern UIMessageQueue& readQ;
extern UIMessageQueue& writeQ;

// The program's state, one instance (TheUIState()).
struct UIState {
  std::vector<messages::ActionRequest> actions;  // pending requests in arrival order
  base::Instant postponedTo;                     // the timer shows no dialog before this
  base::TimeInterval remindInterval;
  bool snoozable = true;
  bool enablePersistent = false;
  bool enableTopmost = false;
  files::FileLocation baseDirectory;
  bool initialized = false;
  bool inQuietMode = false;
  bool confirmingAllActions = false;
  size_t confirmAllActionsIt = 0;  // where the take-all walk goes on
  UIMessageFIFO saved;             // kept back after InitializationInfo
  bool firstTick = true;
  std::shared_ptr<UnixPipe> pipe;
};
UIState& TheUIState();

// The whole program; returns only if the X loop ever does (0).
int RunProgram(int argc, char** argv);

void WaitForInit();
void InitXApp(int argc, char** argv);
void ProcessMessagesFromClient();
void ProcessInitializationInfo(const messages::InitializationInfo& info);
void ProcessMessagesFromUI();
void RunAllActions();
void RunOneAction(size_t position, bool cancel);
void ForceRunActions();
void PostponeTo(base::Instant t);
void SetRemindInterval(base::TimeInterval interval);
void RemoveAction(uint64_t id);
void CreateHiddenWindow();

// The document of a record queued for the agent.
void SendToClient(const messages::ActionTaken& record);
void SendToClient(const messages::RemindTime& record);
void SendToClient(const messages::RemindInterval& record);
void WriteXMLToClient(const messages::ReadyForData& record);
void WriteXMLToClient(const messages::ClientUIErrorMessage& record);
// Once; twice, then waits (at most 300 one-second checks) until the write queue is empty.
void SendWarningToClient(const messages::ClientUIErrorMessage& message);
void SendErrorToClient(const messages::ClientUIErrorMessage& message);

// The first pending request with the ID; actions.size() when none.
size_t FindAction(uint64_t id);

}  // namespace orv::xorvclientui
