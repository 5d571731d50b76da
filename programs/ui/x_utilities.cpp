// The system's headers come before the X headers, whose macros (None, Bool, Status) would
// break them.
// The system's headers come before the X headers, whose macros (None, Bool, Status) break
// them.
#include "foundation/base/format/format_override.h"
#include "foundation/base/text/local8bit.h"
#include "programs/ui/font_set.h"
#include "programs/ui/x_utilities.h"

#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <X11/Shell.h>
#include <X11/StringDefs.h>
#include <X11/Xaw/List.h>
#include <X11/Xaw/Scrollbar.h>

namespace orv::xorvclientui {

using namespace orv::base;

XtAppContext app_context = nullptr;
Display* display = nullptr;

namespace {

// Filled by OverrideWarningMsgHandler, which is to run once: installing again in the same context
// would store WarningMsgHandler here and make it call itself.
XtErrorMsgHandler previousWarningHandler = nullptr;

constexpr char kXErrorPrefix[] = "XError: ";
constexpr char kXtErrorPrefix[] = "XtError: ";

}  // namespace

ErrorReporting& TheErrorReporting() {
  // Built on the first call and kept for the whole process; callers install their functions
  // through the returned reference.
  static ErrorReporting reporting;
  return reporting;
}

void ExitCleanup(int code, const char* /*reason*/) {
  if (app_context != nullptr) {
    XtDestroyApplicationContext(app_context);
    app_context = nullptr;
  }
  sleep(2);
  // Only the low eight bits of the code reach the parent, so -1 is seen there as status 255.
  exit(code);
}

// Has no return statement because ExitCleanup never returns, so Xlib does not carry on after a
// protocol error.
int X_ErrorHandler(Display* d, XErrorEvent* event) {
  char buffer[2048];
  // sizeof counts the closing NUL. Without it the prefix is 8 bytes, so the error text starts
  // right after the blank and has 2040 bytes of room.
  size_t prefix = sizeof kXErrorPrefix - 1;
  memcpy(buffer, kXErrorPrefix, prefix);
  XGetErrorText(d, event->error_code, buffer + prefix, static_cast<int>(sizeof buffer - prefix));
  buffer[sizeof buffer - 1] = 0;
  ExitCleanup(-1, buffer);
}

// Xlib ends the process itself when such a handler returns; leaving through ExitCleanup makes the
// status 0.
int X_IOErrorHandler(Display*) {
  ExitCleanup(0, "CLOSED");
}

void Xt_ErrorHandler(String message) {
  std::string text = std::string(kXtErrorPrefix) + (message != nullptr ? message : "");
  if (text.size() > 2047)
    text.resize(2047);
  ExitCleanup(-1, text.c_str());
}

std::string MissingCharsetReport(const std::string& name, const char* type,
                                 const std::vector<std::string>& missing) {
  std::string report = name;
  if (type != nullptr) {
    report += std::string(" (") + type + ") ( missing charsets:";
    for (const std::string& m : missing)
      report += " " + m;
    report += " )";
  }
  return report;
}

std::string NoFontReport(const std::string& name, const char* type) {
  std::string report = name;
  if (type != nullptr)
    report += std::string(" (") + type + ")";
  return report;
}

namespace {

// When the conversion throws, the local bytes are returned unchanged: the report still goes out,
// and the exception does not pass into the toolkit code that called the handler.
std::string ToUTF8Text(const std::string& local) {
  try {
    const auto* p = reinterpret_cast<const uint8_t*>(local.data());
    AutoUString<UTF8> u = base::UnixPlatform::ToUTF8(UStringRef<Local8Bit>(p, p + local.size()));
    return std::string(reinterpret_cast<const char*>(u.begin()), u.SizeInUnits());
  } catch (...) {
    return local;
  }
}

}  // namespace

void WarningMsgHandler(String name, String type, String klass, String defaultText, String* params,
                       Cardinal* count) {
  std::string warningName = name != nullptr ? name : "";
  const std::vector<std::string>& missing = GetMissingCharSets();
  // Depends only on the recorded list, not on what this warning is about. A "noFont" warning with
  // charsets missing therefore sends this report first and the error after it.
  if (!missing.empty() && TheErrorReporting().warning)
    TheErrorReporting().warning(1, ToUTF8Text(MissingCharsetReport(warningName, type, missing)));
  if (warningName == "noFont") {
    std::string report = NoFontReport(warningName, type);
    if (TheErrorReporting().error)
      TheErrorReporting().error(1, ToUTF8Text(report));
    // Does not return, so the previous handler never sees "noFont".
    ExitCleanup(0, report.c_str());
  }
  if (previousWarningHandler != nullptr)
    previousWarningHandler(name, type, klass, defaultText, params, count);
}

void OverrideWarningMsgHandler(XtAppContext context) {
  previousWarningHandler = XtAppSetWarningMsgHandler(context, WarningMsgHandler);
}

void SystemMenuClose(Widget widget, XEvent* event, String*, Cardinal*) {
  Display* d = XtDisplay(widget);
  // True means look up only: an atom the server does not know comes back as None instead of being
  // created, hence the None test on the protocols atom below.
  Atom deleteWindow = XInternAtom(d, "WM_DELETE_WINDOW", True);
  Atom protocols = XInternAtom(d, "WM_PROTOCOLS", True);
  if (event != nullptr && event->type == ClientMessage && protocols != None &&
      event->xclient.message_type == protocols &&
      static_cast<Atom>(event->xclient.data.l[0]) == deleteWindow)
    ExitCleanup(0, "CLOSED");
}

void CenteredPosition(int screenWidth, int screenHeight, int shellWidth, int shellHeight,
                      Position& x, Position& y) {
  x = static_cast<Position>((screenWidth - shellWidth) / 2);
  y = static_cast<Position>((screenHeight - shellHeight) / 2);
}

// The shell's size must be known by now. With width and height still 0, its top left corner would
// land on the centre, at 512, 384 on a 1024 by 768 screen.
void CenterDialogOnDisplay(Widget shell) {
  Dimension width = 0, height = 0;
  XtVaGetValues(shell, XtNwidth, &width, XtNheight, &height, nullptr);
  Display* d = XtDisplay(shell);
  int screen = DefaultScreen(d);
  Position x, y;
  CenteredPosition(DisplayWidth(d, screen), DisplayHeight(d, screen), width, height, x, y);
  XtVaSetValues(shell, XtNx, x, XtNy, y, nullptr);
}

// "#override" replaces just these four bindings and keeps the scrollbar's others. StartScroll
// comes first because it begins the scroll that MoveThumb and NotifyThumb act in; NotifyThumb then
// runs the jump callbacks.
void OverrideScrollbarTranslations(Widget scrollbar) {
  static const char kTable[] =
      "#override\n"
      "\t\t<Btn1Down>: StartScroll(Continuous) MoveThumb() NotifyThumb()\n"
      "\t\t<Btn3Down>: StartScroll(Continuous) MoveThumb() NotifyThumb()\n"
      "\t\t<Btn1Motion>: MoveThumb() NotifyThumb()\n"
      "\t\t<Btn3Motion>: MoveThumb() NotifyThumb()\n";
  XtOverrideTranslations(scrollbar, XtParseTranslationTable(kTable));
}

void ScrollSelectedItemIntoView(Widget viewport, Widget list) {
  XawListReturnStruct* current = XawListShowCurrent(list);
  if (current == nullptr)
    return;
  int index = current->list_index;
  // The caller owns the returned structure. The index is copied out first, and freeing before the
  // next test covers the return for no selection too.
  XtFree(reinterpret_cast<char*>(current));
  if (index == XAW_LIST_NONE)
    return;
  int count = 0;
  XtVaGetValues(list, XtNnumberStrings, &count, nullptr);
  Widget vertical = XtNameToWidget(viewport, "vertical");
  if (vertical == nullptr || count <= 0)
    return;
  // The share of the list above the item: index 5 of 20 gives 0.25. The count was checked above,
  // so this never divides by zero.
  float fraction = static_cast<float>(index) / static_cast<float>(count);
  // The jump callbacks take a pointer to a float. Calling them directly moves the view as a drag
  // of the thumb would.
  XtCallCallbacks(vertical, XtNjumpProc, &fraction);
}

AutoUString<Local8Bit> ControlLiteral(const UStringRef<UTF8>& label) {
  AutoUString<UTF8> text = MakeUString(UFormat(label, label));
  return base::UnixPlatform::MakeLocalString(text.Ref());
}

// C linkage gives the symbol its plain name despite the namespace, which is how the Athena library
// finds it.
extern "C" int _Xaw_iswalnum(wchar_t character) {
  char bytes[MB_LEN_MAX];
  int n = wctomb(bytes, character);
  if (n <= 0)
    return 0;
  // Just the first byte is judged: in UTF-8 an accented e starts with 0xC3, which is no letter by
  // itself, so the result is 0. The cast keeps bytes above 0x7F from reaching isalnum as negative
  // values.
  return isalnum(static_cast<unsigned char>(bytes[0])) ? 1 : 0;
}

}  // namespace orv::xorvclientui
