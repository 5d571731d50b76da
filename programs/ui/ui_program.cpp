// The system's headers come before the X headers, whose macros break them.
#include "programs/ui/ui_program.h"

#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstring>

#include "foundation/files/file_operations.h"
#include "foundation/xml/xml_element.h"
#include "programs/ui/translations.h"
#include "programs/ui/ui_commands.h"
#include "programs/ui/ui_dialogs.h"
#include "programs/ui/font_set.h"
#include "programs/ui/x_utilities.h"

#include <X11/Shell.h>
#include <X11/StringDefs.h>

using namespace orv::messages;
using namespace orv::base;
using namespace orv::xml;

namespace orv::xorvclientui {

// Never destroyed: the pipe threads are never joined and may still use them while exit()
// runs the static destructors.
UIMessageQueue& readQ = *new UIMessageQueue;
UIMessageQueue& writeQ = *new UIMessageQueue;

// A function-local static is built on first use, so the state exists for whichever caller comes
// first.
UIState& TheUIState() {
  static UIState state;
  return state;
}

namespace {

UIState& S() {
  return TheUIState();
}

// Turns the record into one XML document under the given root tag and appends it to writeQ.
// Sending therefore means queueing: the call returns before the agent has seen anything.
template <class Record>
void Queue(const Record& record, const char* root) {
  AutoUString<UTF8> document = ConvertToXML(record, root);
  writeQ.WriteMessage(UIMessage{
      0, std::string(reinterpret_cast<const char*>(document.begin()), document.SizeInUnits())});
}

// No pipe at all counts as a killed one, so RunProgram must set the pipe before anything calls
// this.
bool PipeKilled() {
  return S().pipe == nullptr || S().pipe->Killed();
}

// Reports the request but leaves it in the list. The caller has to erase it, or it could be
// reported again.
void SendTaken(const ActionRequest& request, bool cancel) {
  ActionTaken taken;
  taken.id = request.id;
  taken.isCancel = cancel;
  taken.isOffer = false;
  taken.originator = NullOr<UIText>(UIText(U8("ClientUI")));
  SendToClient(taken);
}

// The lengths must agree before memcmp runs, so a name that is just the beginning of another does
// not match and no byte past either name is read.
bool Named(const XMLElement& element, const char* name) {
  UStringRef<UTF8> n = element.Name();
  return n.SizeInUnits() == strlen(name) && memcmp(n.begin(), name, n.SizeInUnits()) == 0;
}

// The action request dialog is given back by the user's commands only while no window that
// holds it disabled is open. A command carries out a click made before the tick that runs
// it, and that tick's messages are handled first: a QuietModeStart among them disables the
// dialog under a new notice, and the command (a quiet-mode OK, a take, a closed details
// window) must not enable it again; the notice's own OK gives it back.
void GiveBackActionRequestDialog() {
  if (IsQuietModeDialogShown() || IsActionDetailsDialogShown() ||
      IsConfirmationRequestDialogShown())
    return;
  EnableActionRequestDialog();
}

// The take-all walk from where it stopped.
void ContinueTakeAll() {
  UIState& s = S();
  // Stops at each request that has a pre-action message and remembers the position after it. With
  // messages at positions 1 and 3 of four requests, the first call stops and stores 2, the next OK
  // stops and stores 4, and the one after that finds the walk finished. Nothing is sent until
  // then, so a cancel on the way leaves every request in place.
  for (size_t i = s.confirmAllActionsIt; i < s.actions.size(); ++i) {
    if (!s.actions[i].preActionMessage.IsNull()) {
      ShowConfirmationRequestDialog(s.actions[i].id);
      s.confirmAllActionsIt = i + 1;
      s.confirmingAllActions = true;
      return;
    }
  }
  RunAllActions();
  s.confirmingAllActions = false;
  GiveBackActionRequestDialog();
}

// Runs in the timer some time after the click, so a request may be gone by now. IDs are looked up
// afresh, and when one is missing nothing is sent but the dialog is still given back, as it would
// otherwise stay disabled.
void ExecuteCommand(const UICommand& c) {
  UIState& s = S();
  switch (c.type) {
    case UICmdTakeAllActions:
      s.confirmingAllActions = false;
      s.confirmAllActionsIt = 0;
      ContinueTakeAll();
      break;
    case UICmdActionDetails:
      ShowActionDetailsDialog(c.ID);
      break;
    case UICmdDetailsClosed:
    case UICmdQuietModeOK:
      GiveBackActionRequestDialog();
      break;
    case UICmdCancelAction: {
      size_t it = FindAction(c.ID);
      if (it < s.actions.size())
        RunOneAction(it, true);
      GiveBackActionRequestDialog();
      break;
    }
    case UICmdTakeAction: {
      size_t it = FindAction(c.ID);
      if (it < s.actions.size()) {
        if (!s.actions[it].preActionMessage.IsNull()) {
          // Leaves without giving the dialog back: the confirmation window keeps it disabled until
          // its own OK or Cancel comes through the queue.
          ShowConfirmationRequestDialog(c.ID);
          break;
        }
        RunOneAction(it, false);
      }
      GiveBackActionRequestDialog();
      break;
    }
    case UICmdSnooze:
      if (!s.actions.empty()) {
        TimeInterval minutes = TimeInterval::Minute() * c.minutes;
        // Positive minutes count from the present; zero and negative ones count from the reference
        // time in the command, so -15 means a quarter of an hour before it. The seconds are
        // widened to 64 bits before the multiplication, since the microseconds of a present-day
        // time do not fit 32.
        if (c.minutes > 0)
          PostponeTo(Instant::Now() + minutes);
        else
          PostponeTo(Instant(int64_t(c.seconds) * 1000000) + minutes);
        // The choice also becomes the remind interval, negative values included, and is handed to
        // the dialog the next time it is shown.
        SetRemindInterval(minutes);
      }
      break;
    case UICmdConfirmOK:
      // The same OK button serves a single take and the take-all walk; the flag tells which one
      // the answer belongs to.
      if (!s.confirmingAllActions) {
        size_t it = FindAction(c.ID);
        if (it < s.actions.size())
          RunOneAction(it, false);
        GiveBackActionRequestDialog();
      } else {
        ContinueTakeAll();
      }
      break;
    case UICmdConfirmCancel:
      // Ends a walk in progress. A later take-all starts again from the first request.
      s.confirmingAllActions = false;
      GiveBackActionRequestDialog();
      break;
    case UICmdOpen:
      UnixApp_ShowActionRequestDialog(false, s.remindInterval, s.snoozable);
      break;
  }
}

// Handles the children of one document; true when InitializationInfo ended the pass.
bool Dispatch(const XMLElement& root) {
  UIState& s = S();
  for (const XMLElement& child : root.Children()) {
    if (Named(child, "ActionRequest")) {
      ActionRequest request;
      ReadUIRecord(child, request);
      s.actions.push_back(request);
      UpdateActionRequestDialog();
      UnixApp_ShowActionRequestDialog(false, s.remindInterval, s.snoozable);
    } else if (Named(child, "InitializationInfo")) {
      // A repeated record is passed over: handling it would empty the base folder and reset the
      // settings while the program is running.
      if (s.initialized)
        continue;
      InitializationInfo info;
      ReadUIRecord(child, info);
      ProcessInitializationInfo(info);
      // Ends the pass so that the caller can set the remaining documents aside. They may open
      // windows, and during WaitForInit there is no display yet.
      return true;
    } else if (Named(child, "RemoveRequest")) {
      RemoveRequest remove;
      ReadUIRecord(child, remove);
      // The two tests are separate because All has to pass both: the ID is then dropped from the
      // requests and from the message windows.
      if (remove.type == RemoveRequest::Action || remove.type == RemoveRequest::All) {
        RemoveAction(remove.id);
        UpdateActionRequestDialog();
      }
      if (remove.type == RemoveRequest::Message || remove.type == RemoveRequest::All)
        RemoveMessageDialog(remove.id);
    } else if (Named(child, "MessageRequest")) {
      MessageRequest message;
      ReadUIRecord(child, message);
      // A completion message is neither persistent nor topmost, whatever the settings say.
      ShowMessageDialog(message, s.enablePersistent && !message.isCompletionMessage,
                        s.enableTopmost && !message.isCompletionMessage);
    } else if (Named(child, "QuietModeStart")) {
      s.inQuietMode = true;
      QuietModeStart quiet;
      ReadUIRecord(child, quiet);
      // The mode is recorded even when the dialog is hidden, because it also holds back the forced
      // runs; the notice needs a visible dialog.
      if (IsActionRequestDialogShown()) {
        ShowQuietModeDialog(Instant(quiet.startTime), Instant(quiet.endTime));
        DisableActionRequestDialog();
      }
    } else if (Named(child, "QuietModeEnd")) {
      s.inQuietMode = false;
      // Must come before the dialog is given back, which is refused as long as the notice is open.
      RemoveQuietModeDialog();
      if (IsActionRequestDialogShown()) {
        UpdateActionRequestDialog();
        GiveBackActionRequestDialog();
      }
    } else if (Named(child, "ActionRunningTopmost")) {
      bool enabled = false;
      XMLSerialize(child, "Enabled", enabled);
      s.enableTopmost = enabled;
    }
  }
  return false;
}

// One tick of the program: the agent's messages first, then the user's commands, so that a command
// meets the request list as the agent last left it, and then the work that depends on the clock.
void TimerFunc(XtPointer, XtIntervalId*) {
  if (PipeKilled())
    ExitCleanup(0, "CLOSED");
  ProcessMessagesFromClient();
  ProcessMessagesFromUI();
  UIState& s = S();
  if (s.initialized) {
    if (s.firstTick) {
      s.firstTick = false;
      CreateHiddenWindow();
    }
    // Nothing may escape into the toolkit, which is C: a refresh that fails loses this
    // tick's refresh and the next tick tries again.
    try {
      // Stays true on every tick until a snooze moves the time or the list runs empty, so the show
      // call is repeated each second and has to bear that.
      if (s.postponedTo < Instant::Now() && !s.actions.empty())
        UnixApp_ShowActionRequestDialog(false, s.remindInterval, s.snoozable);
      RemoveTimedoutMessageDialogs();
      ForceRunActions();
    } catch (...) {
      // See above: the next tick tries again.
    }
  }
  // Xt forgets a timeout once it has fired, so each tick arms the next. Leaving this function
  // without reaching this line would stop the timer for good.
  XtAppAddTimeOut(app_context, 1000, TimerFunc, nullptr);
}

// Reacts to a client message whose data begins with "open"; bytes after those four are ignored. It
// just queues the command, so the dialog opens inside the timer like every other window operation.
void HiddenEventProc(Widget, XtPointer, XEvent* event, Boolean*) {
  if (event->type == ClientMessage && memcmp(event->xclient.data.b, "open", 4) == 0)
    QueueCommand(UICmdOpen, 0, 0, 0);
}

}  // namespace

// Returns the number of requests when the ID is unknown, so callers must compare the result with
// the size before using it. Should an ID occur twice, the earlier entry is found.
size_t FindAction(uint64_t id) {
  const auto& actions = S().actions;
  for (size_t i = 0; i < actions.size(); ++i)
    if (actions[i].id == id)
      return i;
  return actions.size();
}

void SendToClient(const ActionTaken& record) {
  Queue(record, cUIToClientTag);
}
void SendToClient(const RemindTime& record) {
  Queue(record, cUIToClientTag);
}
void SendToClient(const RemindInterval& record) {
  Queue(record, cUIToClientTag);
}
void WriteXMLToClient(const ReadyForData& record) {
  Queue(record, cClientToUITag);
}
void WriteXMLToClient(const ClientUIErrorMessage& record) {
  Queue(record, cClientToUITag);
}

void SendWarningToClient(const ClientUIErrorMessage& message) {
  WriteXMLToClient(message);
}

// Queues the message twice and then blocks the calling thread until writeQ is empty, for at most
// 300 sleeps of one second. An agent that has stopped reading can thus delay the caller by about
// five minutes but not hold it forever.
void SendErrorToClient(const ClientUIErrorMessage& message) {
  WriteXMLToClient(message);
  WriteXMLToClient(message);
  for (int i = 0; i < 300 && !writeQ.IsEmpty(); ++i)
    sleep(1);
}

// An unknown ID is no error; the list simply stays as it is.
void RemoveAction(uint64_t id) {
  size_t it = FindAction(id);
  if (it < S().actions.size())
    S().actions.erase(S().actions.begin() + static_cast<ptrdiff_t>(it));
}

// The list is cleared after all requests are reported and before the dialog is updated, so the
// update already sees it empty.
void RunAllActions() {
  for (const ActionRequest& request : S().actions)
    SendTaken(request, false);
  S().actions.clear();
  UpdateActionRequestDialog();
  GiveBackActionRequestDialog();
}

// The position must be a valid index, which callers make sure of through FindAction. The report
// goes out before the erase, because it reads the request in place.
void RunOneAction(size_t position, bool cancel) {
  SendTaken(S().actions[position], cancel);
  S().actions.erase(S().actions.begin() + static_cast<ptrdiff_t>(position));
  UpdateActionRequestDialog();
}

// Quiet mode holds every forced run back. Deadlines that pass meanwhile are not lost: they are
// still earlier than the clock at the first tick after the mode ends and run then.
void ForceRunActions() {
  UIState& s = S();
  if (s.inQuietMode)
    return;
  Instant now = Instant::Now();
  bool refresh = false;
  // The index moves on only when nothing was erased, since an erase brings the following request
  // into the same position.
  for (size_t i = 0; i < s.actions.size();) {
    NullOr<Instant> deadline = s.actions[i].Deadline();
    if (s.actions[i].forceRun && !deadline.IsNull()) {
      if (*deadline < now) {
        SendTaken(s.actions[i], false);
        s.actions.erase(s.actions.begin() + static_cast<ptrdiff_t>(i));
        refresh = true;
        continue;
      }
      // Nothing is sent yet, but the dialog is refreshed on every tick of the last five minutes
      // before a forced run.
      if (*deadline < now + TimeInterval::Minute() * 5)
        refresh = true;
    }
    ++i;
  }
  if (refresh)
    UpdateActionRequestDialog();
}

// Changes the time the timer compares with the clock and tells the agent, so both hold the same
// value.
void PostponeTo(Instant t) {
  S().postponedTo = t;
  RemindTime record;
  record.timeObject = TimeObject(t, TimeZone());
  SendToClient(record);
}

void SetRemindInterval(TimeInterval interval) {
  S().remindInterval = interval;
  RemindInterval record;
  record.timeInterval = interval;
  SendToClient(record);
}

void ProcessInitializationInfo(const InitializationInfo& info) {
  UIState& s = S();
  s.baseDirectory = info.baseDirectory;
  // A link in the folder's place is removed, never followed: the support files are written
  // into a folder of the program's own.
  struct stat st;
  AutoUString<Local8Bit> path = s.baseDirectory.LibPath();
  // lstat looks at the entry itself, where stat would report on a link's target. An existing
  // folder is emptied so that no support file of an earlier run stays behind.
  if (lstat(reinterpret_cast<const char*>(path.begin()), &st) == 0) {
    if (S_ISLNK(st.st_mode)) {
      DeleteFile(s.baseDirectory);
      CreateDirectoryTree(s.baseDirectory);
    } else {
      ForceDeleteContents(s.baseDirectory);
    }
  } else {
    CreateDirectoryTree(s.baseDirectory);
  }
  for (const FileTransfer& file : info.supportFiles)
    file.WriteToFile(s.baseDirectory.Child(file.GetFileName().NameURef()));
  // Has to follow the loop above: the translation files are read back from the folder they were
  // just written to.
  LoadTranslationOverrides(s.baseDirectory, info);
  const InitialUISettings& settings = info.settings;
  // A null remind time leaves the postponement as it is.
  if (!settings.remindTime.IsNull())
    s.postponedTo = Instant(*settings.remindTime);
  s.remindInterval = settings.remindInterval;
  s.snoozable = settings.allowSnooze;
  s.enablePersistent = settings.persistRunningMessage;
  s.enableTopmost = settings.topmostRunningMessage;
  // Set last on purpose of order: if a step above throws, the flag stays false, WaitForInit goes
  // on waiting and a later record is still accepted.
  s.initialized = true;
}

void ProcessMessagesFromClient() {
  UIState& s = S();
  UIMessageFIFO batch;
  // Documents set aside by an earlier pass are older than those in readQ, so they make up a pass
  // of their own before the queue is read again.
  if (!s.saved.empty())
    batch.swap(s.saved);
  else
    readQ.ReadMessages(batch);
  try {
    while (!batch.empty()) {
      UIMessage message = std::move(batch.front());
      batch.pop_front();
      const auto* p = reinterpret_cast<const uint8_t*>(message.text.data());
      std::unique_ptr<XMLElement> root =
          SimpleXML::ParseXMLToTree(UStringRef<UTF8>(p, p + message.text.size()));
      if (root == nullptr)
        return;
      if (Dispatch(*root)) {
        // The current document is already popped, so the batch holds just the later ones. The
        // saved list is empty at this point, because a filled one was swapped out at the start.
        s.saved.swap(batch);
        return;
      }
    }
  } catch (...) {
    // The rest of this pass is dropped; the next tick reads new messages.
  }
}

void ProcessMessagesFromUI() {
  UICommandFIFO commands;
  // Takes what is queued now; a command added while these run waits for the next tick.
  uiCommandQ.ReadMessages(commands);
  for (auto& command : commands) {
    try {
      ExecuteCommand(*command);
    } catch (...) {
      // A command that fails is dropped; the dialogs go on with the next one.
    }
  }
}

// Handles the agent's messages before there is a display or a timer, until one of them completes
// the initialization. A killed pipe ends the wait through ExitCleanup.
void WaitForInit() {
  while (!S().initialized) {
    if (PipeKilled())
      ExitCleanup(0, "CLOSED");
    // The agent's messages are looked at once a second, or as soon as one arrives.
    readQ.WaitForMessages(std::chrono::milliseconds(1000));
    ProcessMessagesFromClient();
  }
}

// Makes a window that exists on the server and can receive client messages but is not put on the
// screen. The size is needed all the same: Xt refuses to realize a shell of zero width or height.
void CreateHiddenWindow() {
  Arg args[3];
  Cardinal n = 0;
  XtSetArg(args[n], XtNwidth, 32);
  ++n;
  XtSetArg(args[n], XtNheight, 32);
  ++n;
  XtSetArg(args[n], XtNmappedWhenManaged, False);
  ++n;
  Widget shell = XtAppCreateShell("ORVClientUIHiddenWindow", nullptr, applicationShellWidgetClass,
                                  display, args, n);
  XtRealizeWidget(shell);
  // Client messages have no event mask to select them by, hence the empty mask together with True
  // for nonmaskable events.
  XtInsertEventHandler(shell, NoEventMask, True, HiddenEventProc, nullptr, XtListHead);
}

void InitXApp(int argc, char** argv) {
  // The Xlib handlers are process-wide and need no display, so they are in place before the
  // connection is opened.
  XSetErrorHandler(X_ErrorHandler);
  XSetIOErrorHandler(X_IOErrorHandler);
  // Three nulls install Xt's default language procedure, which sets the locale while the display
  // is opened; it must therefore be chosen before that call.
  if (international)
    XtSetLanguageProc(nullptr, nullptr, nullptr);
  XtToolkitInitialize();
  app_context = XtCreateApplicationContext();
  OverrideWarningMsgHandler(app_context);
  display = XtOpenDisplay(app_context, nullptr, nullptr, "XORVClientUI", nullptr, 0, &argc, argv);
  if (display == nullptr)
    ExitCleanup(-1, "Error: failed XtOpenDisplay");
  // Opening the display can fall back to the C locale when Xlib does not support the user's. The
  // null argument asks for the locale in force without changing it, and if it is C after all, the
  // translations loaded earlier are taken out again.
  if (international) {
    const char* locale = setlocale(LC_ALL, nullptr);
    std::string name = locale != nullptr ? locale : "";
    if (name.empty() || name == "C" || name == "POSIX") {
      international = false;
      WithdrawTranslations();
    }
  }
  ConfigValidDefaultFontSet(display);
  XtAppSetErrorHandler(app_context, Xt_ErrorHandler);
  static XtActionsRec actions[] = {{const_cast<char*>("SystemMenuClose"), SystemMenuClose}};
  XtAppAddActions(app_context, actions, XtNumber(actions));
  XtAppAddTimeOut(app_context, 1000, TimerFunc, nullptr);
  XtAppMainLoop(app_context);
}

int RunProgram(int argc, char** argv) {
  UIState& s = S();
  // Comes first because everything below relies on it: the error hooks and ReadyForData write to
  // the queue it serves, and WaitForInit gives up when there is no pipe.
  s.pipe = std::make_shared<UnixPipe>(readQ, writeQ);
  s.pipe->Start(s.pipe, 0, 1);
  TheErrorReporting().warning = [](uint32_t code, const std::string& text) {
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    SendWarningToClient(ClientUIErrorMessage(code, UStringRef<UTF8>(p, p + text.size())));
  };
  TheErrorReporting().error = [](uint32_t code, const std::string& text) {
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    SendErrorToClient(ClientUIErrorMessage(code, UStringRef<UTF8>(p, p + text.size())));
  };
  WriteXMLToClient(ReadyForData());
  WaitForInit();
  // Must follow the wait, since loading the translations decides whether the program counts as
  // international, and that is read here before the display is opened.
  InitXApp(argc, argv);
  return 0;
}

}  // namespace orv::xorvclientui
