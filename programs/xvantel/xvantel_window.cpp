#include "programs/xvantel/xvantel_window.h"

#include <langinfo.h>
#include <sys/wait.h>

#include <cctype>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "foundation/base_services/temporary_files.h"
#include "content/evaluation/question_front_end.h"
#include "foundation/charsets/encoding_startup.h"
#include "foundation/files/line_loop.h"
#include "foundation/files/open_file.h"
#include "inspectors/system/process_table.h"

// Last: the toolkit's macros must not meet the headers above.
#include <X11/Intrinsic.h>
#include <X11/Shell.h>
#include <X11/StringDefs.h>
#include <X11/Xaw/AsciiText.h>
#include <X11/Xaw/Command.h>
#include <X11/Xaw/Dialog.h>
#include <X11/Xaw/Form.h>
#include <X11/Xaw/Text.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>

using namespace orv::evaluation;
using namespace orv::system;
using namespace orv::base;
using namespace orv::base_services;
using namespace orv::charsets;
using namespace orv::files;

namespace orv::xvantel {

namespace {

constexpr char kPrompt[] = "Q: ";
constexpr char kFileNameLabel[] = "filename: ";
constexpr int kFileNameLabelLength = 10;
constexpr char kEvaluationFailed[] = "Error processing temporary file.";
constexpr char kFallbackFontSet[] = "-*-*-*-R-*-*-*-120-*-*-*-*,*";
constexpr char kSearchFontNames[] = "-*-*-*-r-*-*-*-120-*-*-*-*";

constexpr char kTranslations[] =
    "#override\n\t\t<Message>WM_PROTOCOLS:  SystemMenuClose()\n\t\tCtrl<Key>Q: Eval_Q()\n";
constexpr char kAccelerators[] =
    "#override\n\t\tCtrl<Key>T:\tEval_T()\n\t\tCtrl<Key>A:\tEval_A()\n";

// eval_command's flags: evaluate, show time, show errors.
const char kAnswerFlags[3] = {1, 0, 1};
const char kTimedFlags[3] = {1, 1, 1};
const char kStripFlags[3] = {0, 0, 0};

// The action a translation in the user's resources may name to swallow a key.
void Nothing(Widget, XEvent*, String*, Cardinal*) {}

// A number for a varargs resource list: the toolkit reads every value as a whole XtArgVal,
// and the upper half of an int passed there is not defined.
constexpr XtArgVal Number(long value) {
  return static_cast<XtArgVal>(value);
}

XtActionsRec actionTable[] = {
    {const_cast<String>("Eval_Q"), Eval_Q},
    {const_cast<String>("Eval_A"), Eval_A},
    {const_cast<String>("Eval_T"), Eval_T},
    {const_cast<String>("SystemMenuClose"), SystemMenuClose},
    // Named in the table only; a binding to it does nothing.
    {const_cast<String>("Nothing"), Nothing},
};

Atom wmDeleteWindow = None;

[[noreturn]] void EndProgram() {
  XvantelWidgets& w = TheXvantelWidgets();
  if (w.app != nullptr && w.topLevel != nullptr)
    XtDestroyApplicationContext(w.app);
  std::exit(0);
}

// One font set tried by ConfigValidDefaultFontSet; freed with the object.
struct TriedFontSet {
  TriedFontSet(Display* display, const std::string& pattern) : display(display) {
    char** missingList = nullptr;
    int missingCount = 0;
    char* defaultString = nullptr;
    fontSet = XCreateFontSet(display, pattern.c_str(), &missingList, &missingCount, &defaultString);
    for (int i = 0; i < missingCount; ++i)
      missing.emplace_back(missingList[i]);
    if (missingList != nullptr)
      XFreeStringList(missingList);
  }
  ~TriedFontSet() {
    if (fontSet != nullptr)
      XFreeFontSet(display, fontSet);
  }
  TriedFontSet(const TriedFontSet&) = delete;
  TriedFontSet& operator=(const TriedFontSet&) = delete;

  bool Complete() const { return fontSet != nullptr && missing.empty(); }
  int MissingCount() const { return static_cast<int>(missing.size()); }

  Display* display;
  XFontSet fontSet = nullptr;
  std::vector<std::string> missing;
};

bool NamesUTF8(const char* name) {
  std::string folded;
  for (const char* c = name; c != nullptr && *c != 0; ++c)
    if (*c != '-' && *c != '_')
      folded += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
  return folded == "utf8";
}

// The toolkit's language procedure. The window's text is in the local encoding (question
// and answer files are), and the text widget reads its bytes in the character set of
// LC_CTYPE: so the locale is the one the toolkit's own procedure takes, with a character
// type in the local encoding's set when the locale's is another. Under "C", "POSIX" or a
// Latin-1 locale the text would otherwise not show (the widget drops what it cannot
// read) or show as other characters than it holds.
String WindowLanguage(Display*, String language, XtPointer) {
  if (std::setlocale(LC_ALL, language) == nullptr)
    XtWarning("locale not supported by C library, locale unchanged");
  if (NamesUTF8(GetLocalEncodingName().c_str()) && !NamesUTF8(nl_langinfo(CODESET)))
    std::setlocale(LC_CTYPE, "C.UTF-8");
  if (!XSupportsLocale()) {
    XtWarning("locale not supported by Xlib, locale set to C");
    std::setlocale(LC_ALL, "C");
  }
  if (XSetLocaleModifiers("") == nullptr)
    XtWarning("X locale modifiers not supported, using default");
  return std::setlocale(LC_CTYPE, nullptr);
}

// After an evaluation the insert point goes to the end of the answers, and the view with
// it: that is where the next question is typed.
void ShowTheEnd() {
  Widget text = TheXvantelWidgets().text;
  XawTextPosition end = XawTextSourceScan(XawTextGetSource(text), 0, XawstAll, XawsdRight, 1, True);
  XawTextSetInsertionPoint(text, end);
}

}  // namespace

XvantelWidgets& TheXvantelWidgets() {
  static XvantelWidgets widgets;
  return widgets;
}

bool FileNameFromField(const std::string& field, std::string& name) {
  if (field.size() <= static_cast<size_t>(kFileNameLabelLength) ||
      field.compare(0, kFileNameLabelLength, kFileNameLabel) != 0)
    return false;
  name = field.substr(kFileNameLabelLength);
  return true;
}

void FontSetReport::Record(const std::string& description,
                           const std::vector<std::string>& missing) {
  int count = static_cast<int>(missing.size());
  if (count > smallest_)
    return;
  if (count < smallest_) {
    lines_.clear();
    smallest_ = count;
  }
  lines_.push_back(description);
  lines_.insert(lines_.end(), missing.begin(), missing.end());
}

bool SaveFile(const FileLocation& location) {
  XvantelWidgets& w = TheXvantelWidgets();
  String text = nullptr;
  XtVaGetValues(w.text, XtNstring, &text, nullptr);
  if (text == nullptr || text[0] == 0)
    return false;
  // Made new or emptied; a link in its place is refused, never written through.
  FileWritingPath out(location, OpenNewFileOrAsNewFile);
  FileWriter writer(out, 0);
  writer << ConstData(reinterpret_cast<const unsigned char*>(text), std::strlen(text));
  out.Close();
  return true;
}

bool LoadFile(const FileLocation& location) {
  std::string joined;
  try {
    FileReadingPath in(location, false);
    unsigned char area[4096];
    // The bytes stay as they are in the file: the loop only finds the line ends.
    FileLineLoop loop(Data(area, sizeof area), in, 0, GetLocalEncoding(), true);
    bool first = true;
    bool continuing = false;
    for (; !loop.Finished(); ++loop) {
      if (!continuing && !first)
        joined += '\n';
      first = false;
      UStringRef<IANANamedTextEncoding> line = loop.CurrentLine();
      joined.append(reinterpret_cast<const char*>(line.begin()), line.SizeInUnits());
      // A piece of a line longer than the buffer has no ending; the line goes on.
      continuing = loop.CurrentEnding().SizeInUnits() == 0;
    }
  } catch (...) {
    return false;
  }
  // The text widget would drop the whole text for bytes that are no characters of its set.
  if (std::mbstowcs(nullptr, joined.c_str(), 0) == static_cast<size_t>(-1)) {
    AutoUString<Local8Bit> path = location.LibPath();
    const std::string name(reinterpret_cast<const char*>(path.begin()), path.SizeInUnits());
    MessageBox((std::string("The file ") + name + " is not text in " + nl_langinfo(CODESET) +
                "; the window keeps its text.")
                   .c_str());
    return false;
  }
  XtVaSetValues(TheXvantelWidgets().text, XtNstring, joined.c_str(), nullptr);
  return true;
}

void eval_command(Widget, XtPointer flags, XtPointer) {
  const char* f = flags != nullptr ? static_cast<const char*>(flags) : kAnswerFlags;
  bool evaluate = f[0] != 0;
  bool showTime = f[1] != 0;
  bool showErrors = f[2] != 0;
  try {
    FileLocation folder("/tmp");
    TemporaryFileLocation question(folder);
    TemporaryFileLocation answer(folder);
    if (!SaveFile(question))
      return;
    // The running programs as they are now, for the application inspectors.
    ProcessTable::TheProcessTable().BeginLoopOnFirstUse();
    if (evaluateFile(question, answer, showErrors, showTime, evaluate, false)) {
      if (LoadFile(answer))
        ShowTheEnd();
    } else
      MessageBox(kEvaluationFailed);
  } catch (...) {
    MessageBox(kEvaluationFailed);
  }
}

void Eval_A(Widget widget, XEvent*, String*, Cardinal*) {
  eval_command(widget, const_cast<char*>(kAnswerFlags), nullptr);
}

void Eval_T(Widget widget, XEvent*, String*, Cardinal*) {
  eval_command(widget, const_cast<char*>(kTimedFlags), nullptr);
}

void Eval_Q(Widget widget, XEvent*, String*, Cardinal*) {
  eval_command(widget, const_cast<char*>(kStripFlags), nullptr);
}

void SystemMenuClose(Widget, XEvent* event, String*, Cardinal*) {
  if (event == nullptr || event->type != ClientMessage)
    return;
  Display* display = event->xclient.display;
  if (event->xclient.message_type != XInternAtom(display, "WM_PROTOCOLS", False))
    return;
  if (static_cast<Atom>(event->xclient.data.l[0]) !=
      XInternAtom(display, "WM_DELETE_WINDOW", False))
    return;
  EndProgram();
}

void open_command(Widget, XtPointer, XtPointer) {
  XvantelWidgets& w = TheXvantelWidgets();
  String field = nullptr;
  XtVaGetValues(w.fileName, XtNstring, &field, nullptr);
  std::string name;
  if (field == nullptr || !FileNameFromField(field, name))
    return;
  XtVaSetValues(w.fileName, XtNstring, kFileNameLabel, nullptr);
  XawTextSetInsertionPoint(w.fileName, kFileNameLabelLength);
  XtVaSetValues(w.fileName, XtNdisplayPosition, Number(0), nullptr);
  if (!LoadFile(FileLocation(name.c_str())))
    std::fprintf(stderr, "xvantel: cannot read '%s'.\n", name.c_str());
}

void text_call(Widget, XtPointer, XtPointer) {
  // A name is loaded only with "open": no key typed in the field ends a name.
}

void quit_command(Widget, XtPointer, XtPointer) {
  EndProgram();
}

void close_dialog(Widget, XtPointer clientData, XtPointer) {
  XtDestroyWidget(static_cast<Widget>(clientData));
}

void MessageBox(const char* text) {
  XvantelWidgets& w = TheXvantelWidgets();
  Widget popup = XtVaCreatePopupShell("xvantel", transientShellWidgetClass, w.topLevel, nullptr);
  Widget dialog =
      XtVaCreateManagedWidget("messagebox", dialogWidgetClass, popup, XtNlabel, text, nullptr);
  XawDialogAddButton(dialog, "Ok", close_dialog, popup);
  XtPopup(popup, XtGrabNone);
}

void ConfigValidDefaultFontSet(Display* display) {
  FontSetReport report;
  std::set<std::string> tried;

  XrmDatabase database = XtDatabase(display);
  char* type = nullptr;
  XrmValue value{};
  if (XrmGetResource(database, "xtDefaultFontSet", "XtDefaultFontSet", &type, &value) &&
      type != nullptr) {
    if (std::strcmp(type, XtRFontSet) == 0)
      return;
    if (std::strcmp(type, XtRString) == 0 && value.addr != nullptr) {
      std::string named(static_cast<const char*>(value.addr));
      TriedFontSet resource(display, named);
      tried.insert(named);
      if (resource.MissingCount() > 0)
        report.Record("Resource font type: " + named, resource.missing);
      if (resource.Complete())
        return;
    }
  }

  {
    TriedFontSet fallback(display, kFallbackFontSet);
    tried.insert(kFallbackFontSet);
    if (fallback.MissingCount() > 0)
      report.Record(std::string("Default Xt font type: ").append(kFallbackFontSet),
                    fallback.missing);
    if (fallback.Complete())
      return;
  }

  std::string best;
  int bestHeight = INT_MAX;
  int count = 0;
  char** names = XListFonts(display, kSearchFontNames, 1000, &count);
  for (int i = 0; i < count; ++i) {
    std::string name(names[i]);
    size_t cut = std::string::npos;
    int dashes = 0;
    for (size_t at = 0; at < name.size(); ++at) {
      if (name[at] == '-' && ++dashes == 13) {
        cut = at + 1;
        break;
      }
    }
    if (cut == std::string::npos)
      continue;
    std::string pattern = name.substr(0, cut) + "*,*";
    if (!tried.insert(pattern).second)
      continue;
    TriedFontSet candidate(display, pattern);
    // A font set that misses nothing is recorded too: it is as good as any can be and
    // must win over one that misses something.
    if (candidate.MissingCount() > 0 || candidate.fontSet != nullptr)
      report.Record("Search font type: " + pattern, candidate.missing);
    if (candidate.fontSet != nullptr && candidate.MissingCount() == report.Smallest()) {
      report.Clear();
      int height = XExtentsOfFontSet(candidate.fontSet)->max_logical_extent.height;
      if (best.empty() || height < bestHeight) {
        best = pattern;
        bestHeight = height;
      }
    }
  }
  if (names != nullptr)
    XFreeFontNames(names);

  if (!best.empty()) {
    XrmPutStringResource(&database, "XtDefaultFontSet", best.c_str());
    std::fprintf(stderr, "Missing charsets detected. Using best fit font '%s'.\n", best.c_str());
  }
  if (!report.Lines().empty()) {
    std::fputs("Missing charsets detected, no font found. Required charsets:\n", stderr);
    for (const std::string& line : report.Lines())
      std::fprintf(stderr, "'%s'\n", line.c_str());
  }
}

void RunXvantelWindow(int argc, char** argv, const FileLocation& usageFolder) {
  XvantelWidgets& w = TheXvantelWidgets();
  // As each evaluation mode of the tools starts.
  ProcessTable::TheProcessTable().RefreshConfigurationStatistics(usageFolder);
  XtSetLanguageProc(nullptr, WindowLanguage, nullptr);
  w.topLevel = XtOpenApplication(&w.app, "vantel", nullptr, 0, &argc, argv, nullptr,
                                 applicationShellWidgetClass, nullptr, 0);
  XtAppAddActions(w.app, actionTable, XtNumber(actionTable));
  XtAccelerators accelerators = XtParseAcceleratorTable(kAccelerators);
  XtTranslations translations = XtParseTranslationTable(kTranslations);

  // Before the text widgets exist: they take their font set when they are created.
  ConfigValidDefaultFontSet(XtDisplay(w.topLevel));

  w.form = XtVaCreateManagedWidget("form", formWidgetClass, w.topLevel, nullptr);
  w.quit = XtVaCreateManagedWidget("quit", commandWidgetClass, w.form, XtNlabel, "Quit", nullptr);
  XtAddCallback(w.quit, XtNcallback, quit_command, nullptr);
  w.evaluate =
      XtVaCreateManagedWidget("vantel", commandWidgetClass, w.form, XtNlabel, "Vantel",
                              XtNfromHoriz, w.quit, XtNaccelerators, accelerators, nullptr);
  XtAddCallback(w.evaluate, XtNcallback, eval_command, nullptr);
  // The caret after the prompt: the first keys typed are the first question.
  w.text = XtVaCreateManagedWidget(
      "text", asciiTextWidgetClass, w.form, XtNfromVert, w.evaluate, XtNtype,
      Number(XawAsciiString), XtNstring, kPrompt, XtNinsertPosition, Number(sizeof kPrompt - 1),
      XtNwidth, Number(400), XtNheight, Number(500), XtNscrollHorizontal,
      Number(XawtextScrollAlways), XtNscrollVertical, Number(XawtextScrollAlways), XtNeditType,
      Number(XawtextEdit), XtNinternational, Number(True), nullptr);
  XtOverrideTranslations(w.text, translations);
  w.fileName = XtVaCreateManagedWidget(
      "filename", asciiTextWidgetClass, w.form, XtNfromHoriz, w.evaluate, XtNtype,
      Number(XawAsciiString), XtNstring, kFileNameLabel, XtNwidth, Number(200), XtNeditType,
      Number(XawtextEdit), XtNinsertPosition, Number(kFileNameLabelLength), XtNinternational,
      Number(True), nullptr);
  w.open = XtVaCreateManagedWidget("open", commandWidgetClass, w.form, XtNlabel, "open", nullptr);
  XtAddCallback(w.open, XtNcallback, open_command, nullptr);
  XtVaSetValues(w.open, XtNfromHoriz, w.fileName, nullptr);
  Widget source = XawTextGetSource(w.fileName);
  XtVaSetValues(source, XtNdataCompression, Number(False), nullptr);
  XtAddCallback(source, XtNcallback, text_call, nullptr);
  XtInstallAccelerators(w.text, w.evaluate);

  XtRealizeWidget(w.topLevel);
  XtOverrideTranslations(w.topLevel, translations);
  Display* display = XtDisplay(w.topLevel);
  wmDeleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
  XSetWMProtocols(display, XtWindow(w.topLevel), &wmDeleteWindow, 1);
  XtAppMainLoop(w.app);
  EndProgram();
}

}  // namespace orv::xvantel
