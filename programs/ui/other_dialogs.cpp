// The small dialogs around the action request dialog: the action script preview, the
// confirmation of a pre-action message, the agent's messages and the quiet-mode notice.
// Buttons only queue commands (or, for a message, close its own window); the timer carries
// the commands out.
//
// The system's headers come before the X headers, whose macros break them.
#include <list>
#include <optional>
#include <string>

#include "foundation/base/format/format_override.h"
#include "ui/messages/ui_messages.h"
#include "programs/ui/dialog_texts.h"
#include "programs/ui/localized_strings.h"
#include "programs/ui/translations.h"
#include "programs/ui/ui_commands.h"
#include "programs/ui/ui_dialogs.h"
#include "programs/ui/ui_program.h"
#include "programs/ui/x_utilities.h"

#include <X11/Shell.h>
#include <X11/StringDefs.h>
#include <X11/Xatom.h>
#include <X11/Xaw/AsciiText.h>
#include <X11/Xaw/Command.h>
#include <X11/Xaw/Form.h>
#include <X11/Xaw/Label.h>

using namespace orv::messages;
using namespace orv::base;

namespace orv::xorvclientui {

namespace {

Dimension WidthOf(Widget w) {
  Dimension width = 0;
  XtVaGetValues(w, XtNwidth, &width, nullptr);
  return width;
}
int BorderOf(Widget w) {
  Dimension border = 0;
  XtVaGetValues(w, XtNborderWidth, &border, nullptr);
  return border;
}

Widget Shell(const std::string& title) {
  return XtVaAppCreateShell(nullptr, nullptr, applicationShellWidgetClass, display, XtNtitle,
                            title.c_str(), XtNinternational, international, nullptr);
}

// The read-only, word-wrapped text box every dialog here shows its text in.
Widget TextBox(const char* name, Widget form, int width, Widget below, const std::string& text) {
  return XtVaCreateManagedWidget(
      name, asciiTextWidgetClass, form, XtNtype, XawAsciiString, XtNwidth, width, XtNheight, 100,
      XtNscrollVertical, XawtextScrollAlways, XtNwrap, XawtextWrapWord, XtNdisplayCaret, False,
      XtNfromVert, below, XtNstring, text.c_str(), XtNinternational, international, nullptr);
}

Widget Button(const char* name, Widget form, const std::string& label, Widget below,
              XtCallbackProc proc, XtPointer data) {
  Widget w = XtVaCreateManagedWidget(name, commandWidgetClass, form, XtNlabel, label.c_str(),
                                     XtNfromVert, below, XtNinternational, international, nullptr);
  XtAddCallback(w, XtNcallback, proc, data);
  return w;
}

// The button flush right under the widget.
void FlushRight(Widget button, Widget above) {
  XtVaSetValues(button, XtNhorizDistance, WidthOf(above) - WidthOf(button) + BorderOf(above),
                nullptr);
}

// Realized, centred, with the window manager's close request in its protocols (left to the
// window manager: a window here closes by its buttons only).
void Finish(Widget shell, Widget text) {
  XtRealizeWidget(shell);
  CenterDialogOnDisplay(shell);
  Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
  XSetWMProtocols(display, XtWindow(shell), &deleteWindow, 1);
  if (text != nullptr) {
    Widget bar = XtNameToWidget(text, "vScrollbar");
    if (bar != nullptr)
      OverrideScrollbarTranslations(bar);
  }
}

// A dialog that could not be built ends the program after telling the agent which.
[[noreturn]] void Failed(const UStringRef<UTF8>& which) {
  SendErrorToClient(ClientUIErrorMessage(ClientUIErrorMessage::kDialogTextFailed, which));
  ExitCleanup(0, "TranscodeError");
}

const ActionRequest* Pending(uint64_t id) {
  size_t it = FindAction(id);
  return it < TheUIState().actions.size() ? &TheUIState().actions[it] : nullptr;
}

// The action script preview.

struct Details {
  Widget toplevel = nullptr, text = nullptr, ok = nullptr;
  LocalText title, preview, okLabel;
};
Details& DD() {
  static Details d;
  return d;
}

void HideActionDetailsDialog() {
  Details& d = DD();
  if (d.toplevel == nullptr)
    return;
  XtDestroyWidget(d.toplevel);
  d.toplevel = nullptr;
}

void details_ok_command(Widget, XtPointer, XtPointer) {
  HideActionDetailsDialog();
  QueueCommand(UICmdDetailsClosed, 0, 0, 0);
}

void CreateActionDetailsDialog(uint64_t id) {
  Details& d = DD();
  const ActionRequest* request = Pending(id);
  d.preview = request != nullptr && !request->preview.IsNull() ? Shown((*request->preview).Ref())
                                                               : LocalText();
  d.title = Translated(U8("Action Script Preview"));
  d.okLabel = Translated(U8("OK"));
  Widget shell = Shell(d.title);
  Widget form = XtVaCreateManagedWidget("form", formWidgetClass, shell, nullptr);
  d.text = TextBox("actiondetails", form, 500, nullptr, d.preview);
  d.ok = Button("ok", form, d.okLabel, d.text, details_ok_command, nullptr);
  FlushRight(d.ok, d.text);
  d.toplevel = shell;
  Finish(shell, d.text);
}

// The confirmation of a pre-action message.

struct Confirmation {
  Widget toplevel = nullptr, actionTitle = nullptr, caption = nullptr, message = nullptr;
  Widget ok = nullptr, cancel = nullptr;
  LocalText title, actionTitleText, text, captionText, okLabel, cancelLabel;
  uint64_t actionId = 0;
  // Grows to a wider caption and never shrinks, so later confirmations keep the width.
  int32_t messageControlWidth = 500;
};
Confirmation& CD() {
  static Confirmation c;
  return c;
}

void HideConfirmationRequestDialog() {
  Confirmation& c = CD();
  if (c.toplevel == nullptr)
    return;
  XtDestroyWidget(c.toplevel);
  c.toplevel = nullptr;
}

void confirm_ok_command(Widget, XtPointer, XtPointer) {
  HideConfirmationRequestDialog();
  QueueCommand(UICmdConfirmOK, CD().actionId, 0, 0);
}
void confirm_cancel_command(Widget, XtPointer, XtPointer) {
  HideConfirmationRequestDialog();
  QueueCommand(UICmdConfirmCancel, CD().actionId, 0, 0);
}

void CreateConfirmationRequestDialog(uint64_t id) {
  Confirmation& c = CD();
  c.actionId = id;
  const ActionRequest* request = Pending(id);
  c.text = request != nullptr && !request->preActionMessage.IsNull()
               ? Shown((*request->preActionMessage).Ref())
               : LocalText();
  c.actionTitleText = request != nullptr ? Shown(request->title.Ref()) : LocalText();
  c.title = Translated(U8("Confirmation Required"));
  c.okLabel = Translated(U8("OK"));
  c.cancelLabel = Translated(U8("Cancel"));
  c.captionText =
      Translated(U8("This action requires you to acknowledge the following confirmation message:"));
  Widget shell = Shell(c.title);
  Widget form = XtVaCreateManagedWidget("form", formWidgetClass, shell, nullptr);
  c.actionTitle = XtVaCreateManagedWidget(
      "actiontitle", labelWidgetClass, form, XtNborderWidth, 0, XtNjustify, XtJustifyLeft, XtNlabel,
      c.actionTitleText.c_str(), XtNinternational, international, nullptr);
  c.caption = XtVaCreateManagedWidget(
      "staticlabel", labelWidgetClass, form, XtNborderWidth, 0, XtNjustify, XtJustifyLeft, XtNlabel,
      c.captionText.c_str(), XtNfromVert, c.actionTitle, XtNinternational, international, nullptr);
  int captionWidth = WidthOf(c.caption);
  if (captionWidth > c.messageControlWidth)
    c.messageControlWidth = captionWidth;
  c.message = TextBox("actionconfirmation", form, c.messageControlWidth, c.caption, c.text);
  c.cancel = Button("cancel", form, c.cancelLabel, c.message, confirm_cancel_command, nullptr);
  c.ok = Button("ok", form, c.okLabel, c.message, confirm_ok_command, nullptr);
  int W = WidthOf(c.message), B = BorderOf(c.message);
  int wCancel = WidthOf(c.cancel), wOK = WidthOf(c.ok);
  // Without fromHoriz the form counts from its left edge: Cancel flush right, OK to its left
  // with six borders between them.
  XtVaSetValues(c.cancel, XtNhorizDistance, W - wCancel + B, nullptr);
  XtVaSetValues(c.ok, XtNhorizDistance, W - wOK - wCancel - 5 * B, nullptr);
  c.toplevel = shell;
  Finish(shell, c.message);
}

// The agent's messages, one window per message ID.

struct MessageDialog {
  LocalText title, body, okLabel;
  uint64_t id = 0;
  bool isCompletion = false;
  bool persistent = false;
  bool topmost = false;
  std::optional<Instant> expiry;  // none: never
  Widget shell = nullptr, messageText = nullptr, dismissButton = nullptr;
};
// A list, so that the records stay where they are while their widgets point at their texts.
std::list<MessageDialog>& Messages() {
  static std::list<MessageDialog> messages;
  return messages;
}

AutoUString<UTF8> GetMessageTitle(const MessageRequest& request) {
  if (request.isCompletionMessage) {
    static constexpr char kTitle[] = "Velkor notification:";
    return MakeUString(UFormat(U8(kTitle), U8(kTitle)));
  }
  return MakeUString(request.title.Ref());
}

AutoUString<UTF8> GetMessageBody(const MessageRequest& request) {
  if (request.isCompletionMessage) {
    static constexpr char kBody[] = "Action \"{actionTitle}\" has completed.";
    return MakeUString(UFormat(U8(kBody), U8(kBody)) + request.title.Ref());
  }
  return MakeUString(request.message.Ref());
}

// Asks the window manager to keep the window above the others, or to stop; without a window
// manager that knows the request, nothing is asked.
void MakeItTopmost(Window window, bool on) {
  Atom above = XInternAtom(display, "_NET_WM_STATE_ABOVE", True);
  Atom state = XInternAtom(display, "_NET_WM_STATE", True);
  if (above == None || state == None)
    return;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = state;
  event.xclient.format = 32;
  event.xclient.data.l[0] = on ? 1 : 0;
  event.xclient.data.l[1] = static_cast<long>(above);
  XSendEvent(display, DefaultRootWindow(display), False,
             SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

void SetTexts(MessageDialog& m, const MessageRequest& request) {
  m.isCompletion = request.isCompletionMessage;
  m.expiry.reset();
  if (!request.timeout.IsNull())
    m.expiry = Instant::Now() + *request.timeout;
  m.body = Shown(GetMessageBody(request).Ref());
  m.title = Shown(GetMessageTitle(request).Ref());
}

void ShowOK(MessageDialog& m) {
  if (m.persistent)
    XUnmapWindow(display, XtWindow(m.dismissButton));
  else
    XMapWindow(display, XtWindow(m.dismissButton));
}

void UpdateMessageDialog(MessageDialog& m) {
  XtVaSetValues(m.shell, XtNtitle, m.title.c_str(), nullptr);
  XtVaSetValues(m.messageText, XtNstring, m.body.c_str(), nullptr);
  ShowOK(m);
  MakeItTopmost(XtWindow(m.shell), m.topmost);
}

void DestroyMessage(std::list<MessageDialog>::iterator it) {
  XtDestroyWidget(it->shell);
  Messages().erase(it);
}

void dismiss_command(Widget, XtPointer shell, XtPointer) {
  auto& messages = Messages();
  for (auto it = messages.begin(); it != messages.end(); ++it)
    if (it->shell == static_cast<Widget>(shell)) {
      DestroyMessage(it);
      return;
    }
}

void CreateMessageDialog(MessageDialog& m, const MessageRequest& request) {
  m.id = request.id;
  SetTexts(m, request);
  m.okLabel = Translated(U8("OK"));
  m.shell = Shell(m.title);
  Widget form = XtVaCreateManagedWidget("form", formWidgetClass, m.shell, nullptr);
  m.messageText = TextBox("actionmessage", form, 500, nullptr, m.body);
  m.dismissButton = XtVaCreateManagedWidget(
      "dismiss", commandWidgetClass, form, XtNlabel, m.okLabel.c_str(), XtNfromVert, m.messageText,
      XtNmappedWhenManaged, False, XtNinternational, international, nullptr);
  XtAddCallback(m.dismissButton, XtNcallback, dismiss_command, m.shell);
  FlushRight(m.dismissButton, m.messageText);
  XtRealizeWidget(m.shell);
  ShowOK(m);
  MakeItTopmost(XtWindow(m.shell), m.topmost);
  Finish(m.shell, m.messageText);
}

// The quiet-mode notice.

struct QuietMode {
  Widget toplevel = nullptr, message = nullptr, ok = nullptr;
  LocalText title, text, okLabel;
};
QuietMode& QD() {
  static QuietMode q;
  return q;
}

void quiet_ok_command(Widget, XtPointer, XtPointer) {
  RemoveQuietModeDialog();
  QueueCommand(UICmdQuietModeOK, 0, 0, 0);
}

void CreateQuietModeDialog(Instant start, Instant end) {
  QuietMode& q = QD();
  q.title = Translated(U8("Not Currently Available"));
  q.text = Local(LocalizedStrings::QuietModeExplanation(start, end));
  q.okLabel = Translated(U8("OK"));
  Widget shell = Shell(q.title);
  Widget form = XtVaCreateManagedWidget("form", formWidgetClass, shell, nullptr);
  q.message = XtVaCreateManagedWidget("staticlabel", labelWidgetClass, form, XtNborderWidth, 0,
                                      XtNjustify, XtJustifyLeft, XtNlabel, q.text.c_str(),
                                      XtNinternational, international, nullptr);
  q.ok = Button("ok", form, q.okLabel, q.message, quiet_ok_command, nullptr);
  // Centred under the message.
  XtVaSetValues(q.ok, XtNhorizDistance,
                BorderOf(q.message) + (WidthOf(q.message) - WidthOf(q.ok)) / 2, nullptr);
  q.toplevel = shell;
  Finish(shell, nullptr);
}

}  // namespace

void ShowActionDetailsDialog(uint64_t id) {
  if (DD().toplevel != nullptr || display == nullptr)
    return;
  try {
    CreateActionDetailsDialog(id);
  } catch (...) {
    Failed(U8("ActionDetailsDialog"));
  }
}

void ShowConfirmationRequestDialog(uint64_t id) {
  if (CD().toplevel != nullptr || display == nullptr)
    return;
  try {
    CreateConfirmationRequestDialog(id);
  } catch (...) {
    Failed(U8("ConfirmationDialog"));
  }
}

void ShowMessageDialog(const MessageRequest& request, bool persistent, bool topmost) {
  // Before the display is open there is nowhere to show it: the message is dropped.
  if (display == nullptr)
    return;
  try {
    for (MessageDialog& m : Messages())
      if (m.id == request.id) {
        SetTexts(m, request);
        m.persistent = persistent;
        m.topmost = topmost;
        UpdateMessageDialog(m);
        return;
      }
    MessageDialog m;
    m.persistent = persistent;
    m.topmost = topmost;
    Messages().push_back(std::move(m));
    try {
      CreateMessageDialog(Messages().back(), request);
    } catch (...) {
      if (Messages().back().shell != nullptr)
        XtDestroyWidget(Messages().back().shell);
      Messages().pop_back();
      throw;
    }
  } catch (...) {
    Failed(U8("MessageDialog"));
  }
}

void RemoveMessageDialog(uint64_t id) {
  auto& messages = Messages();
  for (auto it = messages.begin(); it != messages.end(); ++it)
    if (it->id == id) {
      DestroyMessage(it);
      return;
    }
}

void RemoveTimedoutMessageDialogs() {
  Instant now = Instant::Now();
  auto& messages = Messages();
  for (auto it = messages.begin(); it != messages.end();) {
    auto next = std::next(it);
    if (it->expiry.has_value() && *it->expiry <= now)
      DestroyMessage(it);
    it = next;
  }
}

void ShowQuietModeDialog(Instant start, Instant end) {
  if (QD().toplevel != nullptr || display == nullptr)
    return;
  try {
    CreateQuietModeDialog(start, end);
  } catch (...) {
    Failed(U8("QuietModeDialog"));
  }
}

bool IsActionDetailsDialogShown() {
  return DD().toplevel != nullptr;
}

bool IsConfirmationRequestDialogShown() {
  return CD().toplevel != nullptr;
}

bool IsQuietModeDialogShown() {
  return QD().toplevel != nullptr;
}

void RemoveQuietModeDialog() {
  QuietMode& q = QD();
  if (q.toplevel == nullptr)
    return;
  XtDestroyWidget(q.toplevel);
  q.toplevel = nullptr;
}

}  // namespace orv::xorvclientui
