// The action request dialog: the pending requests with their deadlines, the title and
// description of the selected one (or a summary of all), and the five decisions. Buttons
// queue commands; the timer carries them out and re-enables the dialog.
//
// The system's headers come before the X headers, whose macros break them.
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "foundation/base/format/format_override.h"
#include "foundation/base/format/time_format.h"
#include "foundation/base/format/value_formatters.h"
#include "foundation/base/text/local8bit.h"
#include "programs/ui/action_request_store.h"
#include "programs/ui/action_summary.h"
#include "programs/ui/dialog_texts.h"
#include "programs/ui/localized_strings.h"
#include "programs/ui/snooze_choices.h"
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
#include <X11/Xaw/List.h>
#include <X11/Xaw/Viewport.h>

using namespace orv::messages;
using namespace orv::base;

namespace orv::xorvclientui {

namespace {

struct Dialog {
  Widget toplevel = nullptr;
  Widget form = nullptr, actionTitle = nullptr, actionDescription = nullptr;
  Widget actionListStatic = nullptr, postponeListViewport = nullptr, postponeList = nullptr;
  Widget takeAll = nullptr, take = nullptr, cancel = nullptr, details = nullptr;
  Widget snoozeStatic = nullptr, snoozeViewport = nullptr, snoozeCombo = nullptr;
  Widget snoozeButton = nullptr;

  // Row texts and their IDs.
  std::vector<std::string> postponeTexts;
  std::vector<String> postponeStrings;
  std::vector<uint64_t> postponeIds;
  int32_t postponeIndex = -1;

  struct SnoozeItem {
    std::string text;  // local 8-bit
    int32_t minutes;
  };
  std::vector<SnoozeItem> snoozeItems;
  std::vector<String> snoozeStrings;
  int32_t snoozeIndex = -1;
  TimeInterval remindInterval = TimeInterval::Minute() * 5;
  bool allowSnooze = true;

  bool singleSelection = false, noSelection = true, cancellable = true, canPreview = false;
  bool snoozeable = true, hasDeadline = false;
  Instant earliestDeadline = Instant(INT64_MAX);
  bool enabled = false;

  // Captions kept for the widgets (label resources are copied by Athena, the text string
  // is not).
  std::string title, takeAllLabel, detailsLabel, cancelLabel, takeLabel, listHeader, snoozeCaption,
      snoozeLabel, titleLine, description;
};

Dialog& D() {
  static Dialog d;
  return d;
}

void SetLabel(Widget w, std::string& keep, const std::string& text) {
  keep = text;
  XtVaSetValues(w, XtNlabel, keep.c_str(), nullptr);
}

void SetSensitive(Widget w, bool on) {
  XtSetSensitive(w, on ? True : False);
}

std::vector<Widget> Controls() {
  Dialog& d = D();
  return {d.takeAll, d.details, d.cancel, d.take, d.snoozeButton, d.snoozeCombo, d.postponeList};
}

void PopulatePostponeList() {
  Dialog& d = D();
  XtUnmanageChild(d.postponeList);
  d.postponeTexts.clear();
  d.postponeStrings.clear();
  d.postponeIds.clear();
  for (const ActionRequest& request : TheUIState().actions) {
    std::string row = Shown(request.title.Ref());
    if (row.empty())
      continue;
    NullOr<Instant> deadline = request.Deadline();
    if (!deadline.IsNull())
      row += "  --  " + Local(base::UnixPlatform::FormattedLocalTime(*deadline).Ref());
    d.postponeTexts.push_back(row);
    d.postponeIds.push_back(request.id);
  }
  for (std::string& t : d.postponeTexts)
    d.postponeStrings.push_back(t.data());
  if (d.postponeStrings.empty())
    XawListChange(d.postponeList, nullptr, 0, 0, True);
  else
    XawListChange(d.postponeList, const_cast<const char**>(d.postponeStrings.data()),
                  static_cast<int>(d.postponeStrings.size()), 0, True);
  XtManageChild(d.postponeList);
}

void UpdateSelectedAction() {
  Dialog& d = D();
  if (static_cast<uint32_t>(d.postponeIndex) >= d.postponeStrings.size())
    d.postponeIndex = -1;
  if (d.postponeIndex >= 0) {
    XawListHighlight(d.postponeList, d.postponeIndex);
    ScrollSelectedItemIntoView(d.postponeListViewport, d.postponeList);
  }
}

const ActionRequest* SelectedAction() {
  Dialog& d = D();
  if (d.postponeIndex < 0 || static_cast<size_t>(d.postponeIndex) >= d.postponeIds.size())
    return nullptr;
  size_t it = FindAction(d.postponeIds[d.postponeIndex]);
  return it < TheUIState().actions.size() ? &TheUIState().actions[it] : nullptr;
}

void RecalculateState() {
  Dialog& d = D();
  d.singleSelection = d.postponeIndex >= 0;
  d.noSelection = !d.singleSelection;
  d.cancellable = true;
  d.canPreview = false;
  d.snoozeable = d.allowSnooze;
  Instant now = Instant::Now();
  const ActionRequest* selected = SelectedAction();
  if (selected != nullptr && !selected->cancellable)
    d.cancellable = false;
  d.hasDeadline = false;
  d.earliestDeadline = Instant(INT64_MAX);
  for (const ActionRequest& r : TheUIState().actions) {
    NullOr<Instant> deadline = r.Deadline();
    if (!deadline.IsNull()) {
      d.hasDeadline = true;
      if (*deadline < d.earliestDeadline)
        d.earliestDeadline = *deadline;
      if (*deadline < now + TimeInterval::Minute() * 5)
        d.snoozeable = false;
    }
    if (!r.preview.IsNull())
      d.canPreview = true;
  }
}

void SetDescription(const std::string& text) {
  Dialog& d = D();
  d.description = text;
  XtVaSetValues(d.actionDescription, XtNstring, d.description.c_str(), nullptr);
}

std::string CountText(size_t n) {
  if (n == 0)
    return Translated(U8("There are no pending actions."));
  if (n == 1)
    return Translated(U8("There is 1 pending action."));
  AutoUString<UTF8> number =
      base::UnixPlatform::FormattedNumber(static_cast<unsigned long long>(n));
  static constexpr char kKey[] = "There are {x} pending actions.";
  return Local(MakeUString(UFormat(U8(kKey), U8(kKey)) + number.Ref()).Ref());
}

void PopulateSnoozeCombo() {
  Dialog& d = D();
  if (!d.snoozeable)
    return;
  d.snoozeItems.clear();
  std::vector<SnoozeChoice> choices = SnoozeChoices(d.hasDeadline);
  for (const SnoozeChoice& c : choices) {
    const auto* p = reinterpret_cast<const uint8_t*>(c.text);
    d.snoozeItems.push_back({Translated(UStringRef<UTF8>(p, p + strlen(c.text))), c.minutes});
  }
  d.snoozeIndex = static_cast<int32_t>(PreselectedSnoozeChoice(choices, d.remindInterval));
  XtUnmanageChild(d.snoozeCombo);
  d.snoozeStrings.clear();
  for (auto& item : d.snoozeItems)
    d.snoozeStrings.push_back(item.text.data());
  if (d.snoozeStrings.empty())
    XawListChange(d.snoozeCombo, nullptr, 0, 0, True);
  else
    XawListChange(d.snoozeCombo, const_cast<const char**>(d.snoozeStrings.data()),
                  static_cast<int>(d.snoozeStrings.size()), 0, True);
  XtManageChild(d.snoozeCombo);
  XawListHighlight(d.snoozeCombo, d.snoozeIndex);
  ScrollSelectedItemIntoView(d.snoozeViewport, d.snoozeCombo);
}

void OnStateChanged() {
  Dialog& d = D();
  const auto& actions = TheUIState().actions;
  if (actions.empty()) {
    SetLabel(d.snoozeButton, d.snoozeLabel, Translated(U8("Close")));
    SetSensitive(d.snoozeButton, true);
    SetSensitive(d.snoozeCombo, false);
    SetLabel(d.cancel, d.cancelLabel, Translated(U8("Cancel Action")));
    SetSensitive(d.cancel, false);
    SetSensitive(d.details, false);
    XtVaSetValues(d.details, XtNmappedWhenManaged, False, nullptr);
    SetSensitive(d.takeAll, false);
    SetLabel(d.take, d.takeLabel, Translated(U8("Take Action")));
    SetSensitive(d.take, false);
    SetLabel(d.actionTitle, d.titleLine, CountText(d.postponeStrings.size()));
    SetDescription("");
    return;
  }
  SetLabel(d.snoozeButton, d.snoozeLabel, Translated(U8("Snooze")));
  SetSensitive(d.takeAll, true);
  RecalculateState();
  XtVaSetValues(d.details, XtNmappedWhenManaged, d.canPreview ? True : False, nullptr);
  const ActionRequest* selected = SelectedAction();
  if (selected != nullptr) {
    SetLabel(d.take, d.takeLabel, Translated(U8("Take Action")));
    SetLabel(d.cancel, d.cancelLabel, Translated(U8("Cancel Action")));
    SetLabel(d.actionTitle, d.titleLine, Shown(selected->title.Ref()));
    AutoUString<UTF8> summary = ActionSummary(*selected);
    static constexpr char kFormat[] = "{actionDescription}\n\n{actionSummary}";
    AutoUString<UTF8> text = MakeUString(FormatPlusArguments(U8(kFormat)) +
                                         selected->shortDescription.Ref() + summary.Ref());
    SetDescription(Shown(text.Ref()));
    SetSensitive(d.details, !selected->preview.IsNull());
  } else {
    SetSensitive(d.details, false);
    SetLabel(d.take, d.takeLabel, Translated(U8("Take Actions")));
    SetLabel(d.cancel, d.cancelLabel, Translated(U8("Cancel Actions")));
    SetLabel(d.actionTitle, d.titleLine, CountText(d.postponeStrings.size()));
    ActionRequestStore store;
    store.UpdateActions(actions);
    std::set<uint64_t> ids;
    for (const ActionRequest& r : actions)
      ids.insert(r.id);
    SetDescription(Shown(ActionSummary(ids, store, true).Ref()));
  }
  SetSensitive(d.take, selected != nullptr);
  SetSensitive(d.snoozeButton, d.snoozeable);
  SetSensitive(d.snoozeCombo, d.snoozeable);
  SetSensitive(d.cancel, selected != nullptr && d.cancellable);
  PopulateSnoozeCombo();
}

void Disable() {
  DisableActionRequestDialog();
}

uint64_t SelectedId() {
  Dialog& d = D();
  return d.postponeIndex >= 0 && static_cast<size_t>(d.postponeIndex) < d.postponeIds.size()
             ? d.postponeIds[d.postponeIndex]
             : 0;
}

void takeAllActions_command(Widget, XtPointer, XtPointer) {
  Disable();
  QueueCommand(UICmdTakeAllActions, 0, 0, 0);
}
void takeActions_command(Widget, XtPointer, XtPointer) {
  if (D().postponeIndex < 0)
    return;
  Disable();
  QueueCommand(UICmdTakeAction, SelectedId(), 0, 0);
}
void cancelAction_command(Widget, XtPointer, XtPointer) {
  if (D().postponeIndex < 0)
    return;
  Disable();
  QueueCommand(UICmdCancelAction, SelectedId(), 0, 0);
}
void actionDetails_command(Widget, XtPointer, XtPointer) {
  if (D().postponeIndex < 0)
    return;
  Disable();
  QueueCommand(UICmdActionDetails, SelectedId(), 0, 0);
}
void snooze_command(Widget, XtPointer, XtPointer) {
  Dialog& d = D();
  if (d.snoozeIndex != -1 && static_cast<size_t>(d.snoozeIndex) < d.snoozeItems.size()) {
    int32_t minutes = d.snoozeItems[d.snoozeIndex].minutes;
    int64_t seconds = d.earliestDeadline.Microseconds() / 1000000;
    HideActionRequestDialog();
    QueueCommand(UICmdSnooze, 0, minutes, seconds);
  }
  if (TheUIState().actions.empty())
    HideActionRequestDialog();
}
void SnoozeComboCB(Widget, XtPointer, XtPointer callData) {
  auto* chosen = static_cast<XawListReturnStruct*>(callData);
  D().snoozeIndex = chosen->list_index;
}
void PostponeListSelect(Widget, XEvent*, String*, Cardinal*) {
  Dialog& d = D();
  if (!d.enabled)
    return;
  XawListReturnStruct* current = XawListShowCurrent(d.postponeList);
  d.postponeIndex = -1;
  if (current != nullptr) {
    d.postponeIndex = current->list_index;
    XtFree(reinterpret_cast<char*>(current));
  }
  UpdateSelectedAction();
  OnStateChanged();
}

Widget Button(const char* name, const std::string& label, Widget below, XtCallbackProc proc) {
  Widget w = XtVaCreateManagedWidget(name, commandWidgetClass, D().form, XtNlabel, label.c_str(),
                                     XtNfromVert, below, XtNinternational, international, nullptr);
  XtAddCallback(w, XtNcallback, proc, nullptr);
  return w;
}

Dimension WidthOf(Widget w) {
  Dimension width = 0;
  XtVaGetValues(w, XtNwidth, &width, nullptr);
  return width;
}

void WidenForScrollbar(Widget viewport) {
  Widget vertical = XtNameToWidget(viewport, "vertical");
  if (vertical == nullptr)
    return;
  XtUnmanageChild(viewport);
  XtVaSetValues(viewport, XtNwidth, WidthOf(viewport) + WidthOf(vertical), nullptr);
  XtManageChild(viewport);
}

void CreateActionRequestDialog() {
  Dialog& d = D();
  d.title = Local(LocalizedStrings::ActionRequestTitle());
  d.takeAllLabel = Local(LocalizedStrings::TakeAllActions());
  d.detailsLabel = Local(LocalizedStrings::ActionHistoryTitle());
  d.cancelLabel = Translated(U8("Cancel Actions"));
  d.takeLabel = Translated(U8("Take Actions"));
  d.listHeader = Translated(U8("Title")) + Translated(U8("  --  ")) + Translated(U8("Deadline"));
  d.snoozeCaption = Local(LocalizedStrings::SnoozeCaption());
  d.snoozeLabel = Translated(U8("Snooze"));

  d.toplevel = XtVaAppCreateShell(nullptr, nullptr, applicationShellWidgetClass, display, XtNtitle,
                                  d.title.c_str(), XtNinternational, international, nullptr);
  d.form = XtVaCreateManagedWidget("form", formWidgetClass, d.toplevel, nullptr);
  d.actionTitle = XtVaCreateManagedWidget("actiontitle", labelWidgetClass, d.form, XtNwidth, 500,
                                          XtNborderWidth, 0, XtNjustify, XtJustifyLeft,
                                          XtNinternational, international, nullptr);
  d.actionDescription = XtVaCreateManagedWidget(
      "actiondesc", asciiTextWidgetClass, d.form, XtNtype, XawAsciiString, XtNwidth, 500, XtNheight,
      70, XtNscrollVertical, XawtextScrollAlways, XtNwrap, XawtextWrapWord, XtNfromVert,
      d.actionTitle, XtNdisplayCaret, False, XtNinternational, international, nullptr);
  d.actionListStatic =
      XtVaCreateManagedWidget("actionListLabel", labelWidgetClass, d.form, XtNborderWidth, 0,
                              XtNfromVert, d.actionDescription, XtNvertDistance, 10, XtNlabel,
                              d.listHeader.c_str(), XtNinternational, international, nullptr);
  d.postponeListViewport = XtVaCreateManagedWidget(
      "viewport", viewportWidgetClass, d.form, XtNfromVert, d.actionListStatic, XtNheight, 100,
      XtNwidth, 485, XtNallowVert, True, XtNforceBars, True, nullptr);
  d.postponeList = XtVaCreateManagedWidget(
      "", listWidgetClass, d.postponeListViewport, XtNdefaultColumns, 1, XtNforceColumns, True,
      XtNverticalList, True, XtNinternational, international, nullptr);
  static XtActionsRec actions[] = {{const_cast<char*>("PostponeListSelect"), PostponeListSelect}};
  XtAppAddActions(app_context, actions, XtNumber(actions));
  XtOverrideTranslations(d.postponeList,
                         XtParseTranslationTable("<Btn1Up>: Notify() PostponeListSelect()\n"));
  d.takeAll =
      Button("takeAllActions", d.takeAllLabel, d.postponeListViewport, takeAllActions_command);
  d.take = Button("takeActions", d.takeLabel, d.postponeListViewport, takeActions_command);
  d.cancel = Button("cancelAction", d.cancelLabel, d.postponeListViewport, cancelAction_command);
  d.details =
      Button("actionDetails", d.detailsLabel, d.postponeListViewport, actionDetails_command);

  Dimension border = 0;
  XtVaGetValues(d.actionDescription, XtNborderWidth, &border, nullptr);
  int B = border;
  int W = WidthOf(d.actionDescription);
  int wTakeAll = WidthOf(d.takeAll), wTake = WidthOf(d.take), wCancel = WidthOf(d.cancel),
      wDetails = WidthOf(d.details);
  auto place = [&] {
    XtVaSetValues(d.take, XtNhorizDistance, W - wTake + B, nullptr);
    XtVaSetValues(d.cancel, XtNhorizDistance, W - wCancel - wTake - 5 * B, nullptr);
    XtVaSetValues(d.details, XtNhorizDistance, W - wCancel - wDetails - wTake - 11 * B, nullptr);
  };
  // Without fromHoriz the form counts each distance from its left edge: Take flush right
  // under the description, Cancel and Details to its left, six borders between neighbours.
  place();
  int needed = wTakeAll + wCancel + wDetails + wTake + 20 * B;
  if (needed > W) {
    W = needed;
    place();
    XtVaSetValues(d.actionTitle, XtNwidth, W - B, nullptr);
    XtVaSetValues(d.actionDescription, XtNwidth, W - B, nullptr);
    XtVaSetValues(d.postponeListViewport, XtNwidth, W - B - 15, nullptr);
    XawFormDoLayout(d.form, True);
  }

  d.snoozeStatic = XtVaCreateManagedWidget(
      "snoozeLabel", labelWidgetClass, d.form, XtNborderWidth, 0, XtNfromVert, d.takeAll, XtNlabel,
      d.snoozeCaption.c_str(), XtNinternational, international, nullptr);
  d.snoozeViewport = XtVaCreateManagedWidget("snoozeViewport", viewportWidgetClass, d.form,
                                             XtNfromVert, d.snoozeStatic, XtNheight, 40, XtNwidth,
                                             400, XtNallowVert, True, XtNforceBars, True, nullptr);
  d.snoozeCombo = XtVaCreateManagedWidget("", listWidgetClass, d.snoozeViewport, XtNdefaultColumns,
                                          1, XtNforceColumns, True, XtNverticalList, True,
                                          XtNinternational, international, nullptr);
  XtAddCallback(d.snoozeCombo, XtNcallback, SnoozeComboCB, nullptr);
  d.snoozeButton = XtVaCreateManagedWidget("snoozeButton", commandWidgetClass, d.form, XtNlabel,
                                           d.snoozeLabel.c_str(), XtNfromVert, d.snoozeStatic,
                                           XtNinternational, international, nullptr);
  XtAddCallback(d.snoozeButton, XtNcallback, snooze_command, nullptr);
  XtVaSetValues(d.snoozeButton, XtNhorizDistance, W - WidthOf(d.snoozeButton) + B, nullptr);

  XtRealizeWidget(d.toplevel);
  WidenForScrollbar(d.postponeListViewport);
  WidenForScrollbar(d.snoozeViewport);
  CenterDialogOnDisplay(d.toplevel);
  Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
  XSetWMProtocols(display, XtWindow(d.toplevel), &deleteWindow, 1);
  for (Widget viewport : {d.postponeListViewport, d.snoozeViewport}) {
    Widget vertical = XtNameToWidget(viewport, "vertical");
    if (vertical != nullptr)
      OverrideScrollbarTranslations(vertical);
  }
  Widget textBar = XtNameToWidget(d.actionDescription, "vScrollbar");
  if (textBar != nullptr)
    OverrideScrollbarTranslations(textBar);
  ScrollSelectedItemIntoView(d.postponeListViewport, d.postponeList);
  ScrollSelectedItemIntoView(d.snoozeViewport, d.snoozeCombo);
  d.enabled = true;
}

}  // namespace

void UnixApp_ShowActionRequestDialog(bool, TimeInterval remindInterval, bool allowSnooze) {
  Dialog& d = D();
  // Before the display is open there is nothing to show it on; the timer shows it later.
  if (d.toplevel != nullptr || display == nullptr)
    return;
  d.remindInterval = remindInterval;
  d.allowSnooze = allowSnooze;
  d.snoozeable = allowSnooze;
  try {
    CreateActionRequestDialog();
  } catch (...) {
    SendErrorToClient(
        ClientUIErrorMessage(ClientUIErrorMessage::kDialogTextFailed, U8("ActionRequestDialog")));
    ExitCleanup(0, "TranscodeError");
  }
  UpdateActionRequestDialog();
}

bool IsActionRequestDialogShown() {
  return D().toplevel != nullptr;
}

bool IsActionRequestDialogEnabled() {
  return D().enabled;
}

void HideActionRequestDialog() {
  Dialog& d = D();
  if (d.toplevel == nullptr)
    return;
  XtDestroyWidget(d.toplevel);
  d.toplevel = nullptr;
}

void UpdateActionRequestDialog() {
  Dialog& d = D();
  if (d.toplevel == nullptr || !d.enabled)
    return;
  PopulatePostponeList();
  UpdateSelectedAction();
  OnStateChanged();
}

void DisableActionRequestDialog() {
  Dialog& d = D();
  if (d.toplevel != nullptr)
    for (Widget w : Controls())
      SetSensitive(w, false);
  d.enabled = false;
}

void EnableActionRequestDialog() {
  Dialog& d = D();
  if (d.toplevel != nullptr)
    for (Widget w : Controls())
      SetSensitive(w, true);
  d.enabled = true;
  UpdateActionRequestDialog();
}

}  // namespace orv::xorvclientui
