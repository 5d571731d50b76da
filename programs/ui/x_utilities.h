#pragma once

// The X toolkit pieces XORVClientUI's start-up and dialogs share: the exit routine, the X
// error and warning handlers, the window manager's close action, dialog placement and
// scrolling aids, the conversion of built-in labels into widget text, and the character
// class the Athena text widget asks for.
//
// Exit: every way out of the program goes through ExitCleanup (destroys the application
// context when there is one, waits 2 seconds so the write thread can send what is queued,
// exits with the code). X protocol and toolkit errors end with -1, a lost server connection
// and the window manager's delete request with 0. Toolkit warnings end the program only for
// "noFont", after reporting it to the agent; every warning is reported when charsets were
// missing from the font set (programs/ui/font_set.h), then passed to the previous handler.
//
// Main thread only (X callbacks and the timer).
//
// Example:
//   Position x, y;
//   CenteredPosition(1024, 768, 400, 300, x, y);   // 312, 234

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/base/text/ustring.h"

#include <X11/Intrinsic.h>

namespace orv::xorvclientui {

// Set by the X start-up; null before.
extern XtAppContext app_context;
extern Display* display;

// Ends the process; does not return. The reason is not written anywhere.
[[noreturn]] void ExitCleanup(int code, const char* reason);

// What the warning handler and its callers send to the agent: a ClientUIErrorMessage with
// the code and text, once (warning) or twice with a wait for the queue to drain (error).
// Installed by the program's start-up; absent, nothing is sent.
struct ErrorReporting {
  std::function<void(uint32_t code, const std::string& text)> warning;
  std::function<void(uint32_t code, const std::string& text)> error;
};
ErrorReporting& TheErrorReporting();

int X_ErrorHandler(Display* display, XErrorEvent* event);
int X_IOErrorHandler(Display* display);
// Of the toolkit's handler type, which carries the attribute in its type.
void Xt_ErrorHandler(String message) __attribute__((noreturn));
void WarningMsgHandler(String name, String type, String klass, String defaultText, String* params,
                       Cardinal* count);
// Installs WarningMsgHandler in the context, keeping the handler it replaces.
void OverrideWarningMsgHandler(XtAppContext context);

// The warning handler's report: the name; with a type, " (", the type, ") ", then
// "( missing charsets:", a space before each entry and " )". Without a type, the name.
std::string MissingCharsetReport(const std::string& name, const char* type,
                                 const std::vector<std::string>& missing);
// The "noFont" report: the name, with a type followed by " (", the type and ")".
std::string NoFontReport(const std::string& name, const char* type);

// The X action "SystemMenuClose": the window manager's WM_DELETE_WINDOW ends the program.
void SystemMenuClose(Widget widget, XEvent* event, String* params, Cardinal* count);

// (screen - shell) / 2 in each direction, rounded toward zero (negative for a large shell).
void CenteredPosition(int screenWidth, int screenHeight, int shellWidth, int shellHeight,
                      Position& x, Position& y);
void CenterDialogOnDisplay(Widget shell);
// Pressing the left or right button on the scrollbar moves the thumb there and drags it.
void OverrideScrollbarTranslations(Widget scrollbar);
// Moves the viewport's vertical scrollbar to the list's selected item.
void ScrollSelectedItemIntoView(Widget viewport, Widget list);

// The label through the translations, expanded, in the local encoding (NUL-terminated);
// a character the encoding lacks raises.
base::AutoUString<base::Local8Bit> ControlLiteral(const base::UStringRef<base::UTF8>& label);

// The character class the Athena text widget calls: whether the character's multibyte form
// in the current locale starts with a letter or digit.
extern "C" int _Xaw_iswalnum(wchar_t character);

}  // namespace orv::xorvclientui
