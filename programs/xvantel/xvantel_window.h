#pragma once

// xvantel's window: a text area holding a question file ("Q: " lines and any other text)
// that is answered in place, built with the X Toolkit and the Athena widgets.
//
//   RunXvantelWindow      reads the usage-statistics configuration, opens the application
//                         (class "vantel"), chooses a usable default font set, creates the
//                         widgets "form", "quit", "vantel" (the evaluate button), "text",
//                         "filename" and "open", realizes the window and runs the event
//                         loop; never returns
//                         (Quit and the window manager's close end the process, status 0)
//   eval_command          the evaluate button: the process table is refreshed, the whole
//                         text goes through the question front end (evaluateFile) by way of
//                         two fresh temporary files and the answered file replaces the text;
//                         the insert point and the view go to its end
//   Eval_A, Eval_T, Eval_Q   the actions of Ctrl+A (answer), Ctrl+T (answer with a "T: "
//                         line per question) and Ctrl+Q (rewrite the text without its
//                         "A: ", "E: ", "T: " and "I: " lines)
//   SaveFile, LoadFile    the text area to a file and back
//   open_command          loads the file named after "filename: " in the file-name field
//   MessageBox            a small dialog with an "Ok" button, no grab
//   ConfigValidDefaultFontSet   keeps "xtDefaultFontSet" when it works, else tries the
//                         fallback pattern and then the fonts the server lists, taking the
//                         one that misses the fewest character sets; it runs before the
//                         text widgets exist, since they take their font set when created
//
// Keys: Ctrl+Q also opens the Athena text widget's own quoting of the next key (its
// "Ctrl+Q, key: insert-char" binding), so the key typed after Ctrl+Q is inserted as it is.
//
// Failures: an evaluation that fails or throws shows "Error processing temporary file." in
// a dialog and leaves the text unchanged; a file that cannot be read leaves the text
// unchanged, and so does one that is not text in the window's character set, with a dialog
// that names the file. Nothing here throws into the toolkit.
//
// Locale: the toolkit takes the environment's locale, with a character type in the local
// encoding's set (C.UTF-8 where the locale's is another), so that the text shows as the
// files hold it under "C", "POSIX" and Latin-1 locales too.
//
// Temporary files: the question and answer files are made with mkstemp in "/tmp" (made
// exclusively, mode 0600, no link followed) and removed after each evaluation.
//
// Threads: the program's one thread; everything runs in toolkit callbacks and actions.
//
// Example (the whole of main after the start-up of the shared code):
//   initSignals();                     // programs/query/query_tool_startup.h
//   ...
//   RunXvantelWindow(argc, argv, StoragePath::GetGlobalLocation().Child(U8("UsageData")));

#include <climits>
#include <string>
#include <vector>

#include "foundation/files/file_location.h"

// The toolkit's types, declared as its headers declare them: those headers define macros
// (None, Success, Status, ...) that clash with names of this system, so only the window's
// own source includes them, after everything else.
struct _WidgetRec;
struct _XtAppStruct;
struct _XDisplay;
union _XEvent;

namespace orv::xvantel {

typedef struct _WidgetRec* Widget;
typedef struct _XtAppStruct* XtAppContext;
typedef struct _XDisplay Display;
typedef union _XEvent XEvent;
typedef void* XtPointer;
typedef char* String;
typedef unsigned int Cardinal;

// The widgets, created in RunXvantelWindow; null before.
struct XvantelWidgets {
  XtAppContext app = nullptr;
  Widget topLevel = nullptr;
  Widget form = nullptr;
  Widget quit = nullptr;
  Widget evaluate = nullptr;  // "vantel"
  Widget text = nullptr;
  Widget fileName = nullptr;  // "filename"
  Widget open = nullptr;
};
XvantelWidgets& TheXvantelWidgets();

// usageFolder: the usage-statistics folder of the global data folder, whose configuration
// the process table reads first.
[[noreturn]] void RunXvantelWindow(int argc, char** argv, const files::FileLocation& usageFolder);

// Flags: null, or three bytes (evaluate, show time, show errors); null means
// (true, false, true).
void eval_command(Widget widget, XtPointer flags, XtPointer callData);
void Eval_A(Widget widget, XEvent* event, String* params, Cardinal* count);
void Eval_T(Widget widget, XEvent* event, String* params, Cardinal* count);
void Eval_Q(Widget widget, XEvent* event, String* params, Cardinal* count);
void SystemMenuClose(Widget widget, XEvent* event, String* params, Cardinal* count);

// The text area's bytes into the file (created or emptied; a link in its place is refused);
// false when the text is empty (nothing is written). A file that cannot be written raises
// the file layer's error.
bool SaveFile(const files::FileLocation& location);
// The file's lines joined with "\n" (no line end after the last) become the text; false,
// with the text unchanged, when the file cannot be read, and when it is not text in the
// window's character set (a message box says so and names the file).
bool LoadFile(const files::FileLocation& location);

void open_command(Widget widget, XtPointer clientData, XtPointer callData);
// Change callback of the file-name field; it changes nothing (a name is loaded with "open").
void text_call(Widget widget, XtPointer clientData, XtPointer callData);
void quit_command(Widget widget, XtPointer clientData, XtPointer callData);

void MessageBox(const char* text);
void close_dialog(Widget widget, XtPointer clientData, XtPointer callData);

void ConfigValidDefaultFontSet(Display* display);

// The file name in the file-name field's text: the characters after "filename: ", when the
// text is longer than that label and begins with it; otherwise false.
bool FileNameFromField(const std::string& field, std::string& name);

// The report of ConfigValidDefaultFontSet: the font sets that miss the fewest character
// sets seen so far, each as its description followed by the names of what it misses.
class FontSetReport {
 public:
  // A font set whose creation reported missing character sets (none: not recorded).
  void Record(const std::string& description, const std::vector<std::string>& missing);
  // Empties the list (a font set as good as the smallest seen was found).
  void Clear() { lines_.clear(); }

  int Smallest() const { return smallest_; }
  const std::vector<std::string>& Lines() const { return lines_; }

 private:
  std::vector<std::string> lines_;
  int smallest_ = INT_MAX;
};

}  // namespace orv::xvantel
