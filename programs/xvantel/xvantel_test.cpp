// xvantel: the window's pure parts, its start-up failures, and the window itself driven as a
// user drives it, on a display of its own (Xvfb) with xdotool.
//
// Reading the window's text: the program is started with the toolkit's standard "-xrm"
// option binding F5 to the Athena text widget's own "select-all(PRIMARY)" action, and the
// test reads PRIMARY with xsel. While one widget keeps PRIMARY, the X server hands xsel's
// request to xvantel behind every key and click sent before it, and xvantel answers it only
// after handling them. But a busy xvantel may not yet have taken PRIMARY for the widget
// asked (the other widget, which held it, then refuses), or may still be evaluating when
// xsel gives up. So every read waits for the state the test expects: it reads again until
// the text is the one wanted or a bound passes, and the last reading is what is checked.
// The bound only stops a broken run; nothing waits on time.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "testing/foundation/folder_in_places.h"
#include "testing/foundation/process_threads.h"
#include "testing/foundation/test_support.h"
#include "testing/foundation/x_windows.h"
#include "programs/xvantel/xvantel_window.h"

extern char** environ;

namespace orv::xvantel {

// Sends the window a WM_PROTOCOLS client message naming the protocol, as a window manager
// does, and waits until the server has it; defined at the end, with the X headers.
bool SendWindowManagerProtocol(const std::string& display, unsigned long window,
                               const char* protocol);

namespace {

// ---------------------------------------------------------------------------------------
// The pure parts.

TEST(XvantelFileNameField, NameIsWhatFollowsTheLabel) {
  struct Case {
    const char* field;
    bool found;
    const char* name;
  } cases[] = {
      {"filename: /tmp/q.txt", true, "/tmp/q.txt"},
      {"filename: a", true, "a"},
      {"filename:  lead", true, " lead"},
      {"filename: ", false, ""},  // nothing after the label
      {"filename:", false, ""},
      {"", false, ""},
      {"filename:/tmp/q.txt", false, ""},  // the label was edited
      {"Filename: /tmp/q.txt", false, ""},
      {"file: /tmp/q.txt", false, ""},
  };
  for (const Case& c : cases) {
    std::string name = "unchanged";
    EXPECT_EQ(FileNameFromField(c.field, name), c.found) << c.field;
    if (c.found)
      EXPECT_EQ(name, c.name) << c.field;
    else
      EXPECT_EQ(name, "unchanged") << c.field;
  }
}

TEST(XvantelFontSetReport, KeepsOnlyTheFontSetsMissingFewest) {
  FontSetReport report;
  EXPECT_EQ(report.Smallest(), INT_MAX);
  report.Record("Resource font type: a", {"KSC5601.1987-0", "JISX0208.1983-0"});
  EXPECT_EQ(report.Smallest(), 2);
  // More missing than the smallest: not recorded.
  report.Record("Default Xt font type: b", {"x", "y", "z"});
  // As many: appended.
  report.Record("Search font type: c", {"p", "q"});
  EXPECT_EQ(report.Lines(),
            (std::vector<std::string>{"Resource font type: a", "KSC5601.1987-0", "JISX0208.1983-0",
                                      "Search font type: c", "p", "q"}));
  // Fewer: the list starts again.
  report.Record("Search font type: d", {"r"});
  EXPECT_EQ(report.Smallest(), 1);
  EXPECT_EQ(report.Lines(), (std::vector<std::string>{"Search font type: d", "r"}));
  // A font set that misses nothing beats every one that misses something.
  report.Record("Search font type: e", {});
  EXPECT_EQ(report.Smallest(), 0);
  EXPECT_EQ(report.Lines(), (std::vector<std::string>{"Search font type: e"}));
  report.Clear();
  EXPECT_TRUE(report.Lines().empty());
  EXPECT_EQ(report.Smallest(), 0);
}

// ---------------------------------------------------------------------------------------
// Processes.

struct Environment {
  std::vector<std::pair<std::string, std::string>> set;
  std::vector<std::string> unset;
};

// Starts argv with the environment changed as asked; stdout and stderr go to the file
// given (or stay), and fd keep stays open in the child. With own, the program sees that
// folder in its places.
pid_t Spawn(const std::vector<std::string>& argv, const Environment& env,
            const std::string& outputFile, int keep = -1, const FolderInPlaces* own = nullptr) {
  std::vector<std::string> entries;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry(*e);
    std::string name = entry.substr(0, entry.find('='));
    bool drop = false;
    for (const auto& s : env.set)
      drop = drop || s.first == name;
    for (const auto& u : env.unset)
      drop = drop || u == name;
    if (!drop)
      entries.push_back(entry);
  }
  for (const auto& s : env.set)
    entries.push_back(s.first + "=" + s.second);
  std::vector<char*> envp;
  for (std::string& e : entries)
    envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (std::string& a : args)
    argp.push_back(a.data());
  argp.push_back(nullptr);

  pid_t pid = fork();
  if (pid == 0) {
    if (!outputFile.empty()) {
      int fd = open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (fd >= 0) {
        dup2(fd, 1);
        dup2(fd, 2);
        close(fd);
      }
    }
    if (keep >= 0)
      fcntl(keep, F_SETFD, 0);
    if (own != nullptr)
      own->Apply();
    execve(argp[0], argp.data(), envp.data());
    _exit(127);
  }
  if (pid < 0)
    throw std::runtime_error("fork failed");
  return pid;
}

// The exit status, or -1 when it did not exit normally; waits without limit.
int WaitFor(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Up to limit for the process to end by itself; -2 when it is still running then.
int WaitAtMost(pid_t pid, std::chrono::seconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid)
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (std::chrono::steady_clock::now() > deadline)
      return -2;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// A settings root with the agent's settings file holding the global options given.
void WriteGlobalOptions(const TempFolder& root, const std::string& lines) {
  std::string folder = root.File("var/opt/ORVClient");
  ASSERT_EQ(RunCommand("mkdir -p " + ShellQuote(folder)), 0);
  WriteFile(folder + "/orvclient.config",
            "\n[Software\\Velkor\\RazovazevuDedoro\\GlobalOptions]\n" + lines + "\n");
}

// ---------------------------------------------------------------------------------------
// Start-up, before any display is opened.

struct StartupRun {
  int status;
  std::string output;
};

StartupRun RunXvantelWithoutDisplay(const TempFolder& root, const Environment& extra) {
  Environment env = extra;
  env.set.emplace_back("ORVClientSystemRoot", root.Path());
  env.unset.push_back("DISPLAY");
  std::string log = root.File("xvantel.log");
  int status = WaitFor(Spawn({ORV_XVANTEL_PATH}, env, log));
  return {status, ReadFile(log)};
}

// What xvantel writes and how it ends when no display can be opened: everything before the
// window is done by then.
TEST(XvantelStartup, MessagesAndFatalErrorsBeforeTheWindow) {
  TempFolder root;
  std::string defaultMasthead = root.File("etc/opt/ORVClient/actionsite.azqm");
  const std::string kNoDisplay = "Can't open display";
  struct Case {
    const char* name;
    std::string globalOptions;
    Environment env;
    int status;  // -1: the toolkit's own failure to open the display (not 0, not 255)
    std::vector<std::string> present;
    std::vector<std::string> absent;
  } cases[] = {
      {"an empty storage setting",
       "StoragePath = \"\"",
       {},
       255,
       {"Error: Can't find data location.\n"},
       {"ORVClientActionMastheadPath", kNoDisplay}},
      {"the default masthead is named",
       "StoragePath = " + root.File("store"),
       {{}, {"ORVClientActionMastheadPath"}},
       -1,
       {"ORVClientActionMastheadPath not set, using " + defaultMasthead + "\n", kNoDisplay},
       {"Error: Can't find"}},
      {"a masthead from the environment is taken without a word, missing or not",
       "StoragePath = " + root.File("store"),
       {{{"ORVClientActionMastheadPath", root.File("nowhere.azqm")}}, {}},
       -1,
       {kNoDisplay},
       {"ORVClientActionMastheadPath", "Unexpected exception"}},
      {"a crypto library that cannot be loaded",
       "StoragePath = " + root.File("store"),
       {{{"ORV_LIBPATH", root.File("no-library-here")}}, {}},
       255,
       {"Unexpected exception from RefreshFipsModeFromConfiguration.\n"},
       {kNoDisplay}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteGlobalOptions(root, c.globalOptions);
    StartupRun run = RunXvantelWithoutDisplay(root, c.env);
    if (c.status >= 0) {
      EXPECT_EQ(run.status, c.status);
    } else {
      EXPECT_NE(run.status, 0);
      EXPECT_NE(run.status, 255);
    }
    for (const std::string& text : c.present)
      EXPECT_NE(run.output.find(text), std::string::npos) << text << " in\n" << run.output;
    for (const std::string& text : c.absent)
      EXPECT_EQ(run.output.find(text), std::string::npos) << text << " in\n" << run.output;
  }
}

// ---------------------------------------------------------------------------------------
// The window.

constexpr char kSelectAll[] = "#override <Key>F5: select-all(PRIMARY)";
// The text widget also binds F6 to its own "end-of-file()": a click below the last line may
// put the insertion point on the last line that has text (before an answer's last
// character), where typed text would become part of that answer; F6 after the click
// leaves nothing to where the click landed.
constexpr char kTextKeys[] = "#override <Key>F5: select-all(PRIMARY)\\n<Key>F6: end-of-file()";

class XvantelWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    RequireTools();
    if (IsSkipped() || HasFatalFailure())
      return;
    StartDisplay();
    if (HasFatalFailure())
      return;
    StartXvantel();
  }

  void RequireTools() {
    ORV_REQUIRE_TOOL("Xvfb", "xdotool", "xsel", "xwininfo", "xwd", "xwdtopnm", "pnmtopng",
                     "timeout");
    WriteGlobalOptions(root_, "StoragePath = " + root_.File("store"));
  }

  void TearDown() override {
    StopXvantel();
    xvfb_.Stop();
  }

  void StopXvantel() {
    if (xvantel_ > 0) {
      kill(xvantel_, SIGTERM);
      WaitFor(xvantel_);
    }
    xvantel_ = -1;
  }

  void StartDisplay() {
    ASSERT_TRUE(xvfb_.Start(root_.File("xvfb.log"), "640x720x24"))
        << "Xvfb did not start: " << ReadFile(root_.File("xvfb.log"));
    display_ = xvfb_.Name();
  }

  void StartXvantel(const std::vector<std::string>& more = {}, const Environment& extra = {}) {
    Environment env = extra;
    env.set.emplace_back("DISPLAY", display_);
    env.set.emplace_back("ORVClientSystemRoot", root_.Path());
    env.unset.push_back("ORVClientActionMastheadPath");
    // Xlib keeps its locale and font caches for the life of the process.
    WriteFile(root_.File("lsan.supp"), "leak:libX11.so\nleak:libXt.so\nleak:libXaw.so\n");
    env.set.emplace_back("LSAN_OPTIONS", "suppressions=" + root_.File("lsan.supp"));
    std::vector<std::string> args = {ORV_XVANTEL_PATH, "-xrm",
                                     std::string("*text.translations: ") + kTextKeys, "-xrm",
                                     std::string("*filename.translations: ") + kSelectAll};
    args.insert(args.end(), more.begin(), more.end());
    // The window's question and answer files, which it makes in /tmp, in the test's folder;
    // the settings and the sites it reads there are trusted as on the machine. The program
    // and every folder its environment names stay in view wherever they are.
    std::vector<std::string> kept = {ORV_XVANTEL_PATH, root_.Path()};
    for (const auto& variable : env.set)
      if (variable.second.rfind('/', 0) == 0)
        kept.push_back(variable.second);
    const FolderInPlaces tmp(root_.File("tmp"), {"/tmp"}, kept, root_.Path());
    xvantel_ = Spawn(args, env, root_.File("xvantel.log"), -1, &tmp);
    // On a busy machine the server now and then refuses a client for a moment ("Can't open
    // display"), and the search ends at once with nothing: it is asked again.
    std::string ids;
    for (auto deadline = std::chrono::steady_clock::now() + kBound;
         ids.empty() && std::chrono::steady_clock::now() < deadline;) {
      ids = X("timeout 60 xdotool search --sync --onlyvisible --classname '^xvantel$'");
      if (ids.empty())
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    window_ = ids.substr(0, ids.find('\n'));
    ASSERT_FALSE(window_.empty()) << ReadFile(root_.File("xvantel.log"));
    FindWidgets();
    if (HasFatalFailure())
      return;
    // Until the text widget answers for PRIMARY once, keys may reach the window before it
    // handles them.
    ASSERT_EQ(TextIs("Q: "), "Q: ") << ReadFile(root_.File("xvantel.log"));
  }

  // The locales a test runs under: those of every machine, and two that localedef makes.
  struct LocaleCase {
    const char* locale;
    bool made;  // by MakeLocales
  };
  static constexpr LocaleCase kLocales[] = {{"C", false},
                                            {"POSIX", false},
                                            {"C.UTF-8", false},
                                            {"en_US.ISO-8859-1", true},
                                            {"en_US.UTF-8", true}};
  static constexpr const char* kMadeLocales =
      "the locales en_US.ISO-8859-1 and en_US.UTF-8 made by localedef (locales package)";
  // Makes the locales of kLocales that not every machine has in the folder; false when
  // they cannot be made.
  static bool MakeLocales(const TempFolder& folder) {
    return HaveTool("localedef") &&
           RunCommand("localedef -i en_US -f ISO-8859-1 " +
                      ShellQuote(folder.File("en_US.ISO-8859-1")) + " >/dev/null 2>&1") == 0 &&
           RunCommand("localedef -i en_US -f UTF-8 " + ShellQuote(folder.File("en_US.UTF-8")) +
                      " >/dev/null 2>&1") == 0;
  }
  // body once in a fresh xvantel under each locale of kLocales in turn. The locales that
  // not every machine has come last: a machine that cannot make them skips the rest.
  void UnderEveryLocale(const std::function<void()>& body) {
    TempFolder locales;
    const bool made = MakeLocales(locales);
    for (const LocaleCase& c : kLocales) {
      SCOPED_TRACE(c.locale);
      if (c.made)
        ORV_REQUIRE_PEER(made, kMadeLocales);
      StopXvantel();
      Environment env{{{"LANG", c.locale}, {"LC_ALL", c.locale}, {"LOCPATH", locales.Path()}},
                      {"LC_CTYPE"}};
      StartXvantel({}, env);
      if (HasFatalFailure())
        return;
      latin1_ = std::string(c.locale).find("ISO-8859-1") != std::string::npos;
      body();
      latin1_ = false;
      if (HasFatalFailure())
        return;
    }
  }
  // Whether UnderEveryLocale's body runs under the ISO-8859-1 locale, whose local encoding
  // reads each byte of a file as a character of its own.
  bool latin1_ = false;
  // The UTF-8 text the window shows for bytes under the locale of the body: the bytes
  // themselves under a UTF-8 locale, each byte its own character under ISO-8859-1, where
  // the text widget shows none of the control characters 0x80 to 0x9F.
  std::string AsLocal(const std::string& bytes) const {
    if (!latin1_)
      return bytes;
    std::string text;
    for (unsigned char b : bytes) {
      if (b >= 0x80 && b < 0xA0)
        continue;
      if (b < 0x80) {
        text += char(b);
      } else {
        text += char(0xC0 | (b >> 6));
        text += char(0x80 | (b & 0x3F));
      }
    }
    return text;
  }
  // Names the file in the file-name field and clicks "open".
  void OpenNamed(const std::string& file) {
    PointAtFileName();
    Do("xdotool type --delay 5 " + ShellQuote(file));
    ASSERT_EQ(FileNameFieldIs("filename: " + file), "filename: " + file);
    ClickOpen();
  }
  // A command run against the test's display; its output.
  std::string X(const std::string& command) {
    return CommandOutput("DISPLAY=" + display_ + " " + command);
  }
  void Do(const std::string& command) {
    ASSERT_EQ(RunCommand("DISPLAY=" + display_ + " " + command), 0) << command;
  }

  // Where the widgets are, from the server's windows: the form's five children are the
  // text area (the largest) and, left to right in the row above it, "quit", the evaluate
  // button, "filename" and "open". Fonts decide the sizes, so nothing is assumed.
  using Box = WindowBox;
  std::vector<Box> Children(const std::string& window) { return ChildWindows(display_, window); }
  void FindWidgets() {
    std::string listing = X("xwininfo -children -id " + window_);
    std::smatch form;
    ASSERT_TRUE(std::regex_search(listing, form, std::regex(R"(\n\s+(0x[0-9a-f]+) )"))) << listing;
    std::vector<Box> boxes = Children(form[1]);
    ASSERT_EQ(boxes.size(), 5u) << X("xwininfo -tree -id " + window_);
    std::sort(boxes.begin(), boxes.end(),
              [](const Box& a, const Box& b) { return a.width * a.height > b.width * b.height; });
    text_ = boxes[0];
    std::sort(boxes.begin() + 1, boxes.end(), [](const Box& a, const Box& b) { return a.x < b.x; });
    quit_ = boxes[1];
    evaluate_ = boxes[2];
    fileName_ = boxes[3];
    open_ = boxes[4];
  }

  void PointAt(const Box& box) { Do("xdotool mousemove " + box.Centre()); }
  void ClickAt(const Box& box) { Do("xdotool mousemove " + box.Centre() + " click 1"); }
  // Low in the text area, below the last line: the pointer there is in the text widget.
  void PointAtText() {
    Do("xdotool mousemove " + std::to_string(text_.x + text_.width / 2) + " " +
       std::to_string(text_.y + text_.height - 60));
  }
  void PointAtFileName() { PointAt(fileName_); }
  void ClickQuit() { ClickAt(quit_); }
  void ClickOpen() { ClickAt(open_); }
  // Types at the end of the text, which is before, and waits until the text holds what was
  // typed: the next key or click then finds the window done with these keys.
  void TypeAtEndOfText(const std::string& before, const std::string& typed) {
    PointAtText();
    Do("xdotool click 1 key F6 type --delay 5 " + ShellQuote(typed));
    std::string text = TextIs(before + typed);
    ASSERT_EQ(text, before + typed) << "the file-name field: " << FileNameFieldIs("filename: ");
  }
  void Key(const std::string& keys) {
    PointAtText();
    Do("xdotool key " + keys);
  }
  // The text widget reads Ctrl+Q as the start of its own two-key quoting sequence too, so
  // the key after it is taken as quoted; a lone Shift ends the sequence harmlessly.
  void CtrlQ() { Key("ctrl+q Shift_L"); }

  using Wanted = std::function<bool(const std::string&)>;
  // Only a run that is broken gets this far: the longest evaluation on a loaded machine
  // takes a few seconds.
  static constexpr std::chrono::seconds kBound{120};

  // The text of the widget under the pointer, read until wanted holds or the bound passes;
  // the last reading.
  std::string Selected(const Wanted& wanted) {
    auto deadline = std::chrono::steady_clock::now() + kBound;
    for (;;) {
      Do("xdotool key F5");
      // xsel can wait on an owner for ever; its own limit does not cover every wait.
      std::string text = X("timeout 10 xsel -o -p -t 2000");
      if (wanted(text) || std::chrono::steady_clock::now() > deadline)
        return text;
    }
  }
  std::string TextWhen(const Wanted& wanted) {
    PointAtText();
    return Selected(wanted);
  }
  std::string TextIs(const std::string& text) {
    return TextWhen([&](const std::string& got) { return got == text; });
  }
  std::string TextMatches(const std::regex& pattern) {
    return TextWhen([&](const std::string& got) { return std::regex_match(got, pattern); });
  }
  std::string FileNameFieldIs(const std::string& text) {
    PointAtFileName();
    return Selected([&](const std::string& got) { return got == text; });
  }

  // Windows named xvantel: the top level, and each message box shell.
  size_t WindowCount() {
    std::string ids = X("xdotool search --classname '^xvantel$'");
    size_t n = 0;
    for (char c : ids)
      n += c == '\n';
    return n;
  }
  // Read until there are count of them or the bound passes; the last count.
  size_t WindowCountIs(size_t count) {
    auto deadline = std::chrono::steady_clock::now() + kBound;
    for (;;) {
      size_t n = WindowCount();
      if (n == count || std::chrono::steady_clock::now() > deadline)
        return n;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  // Kept in the build folder for a person to look at. Selecting the file-name field first
  // takes the highlight off the text, and its answer comes after the text was redrawn.
  void Screenshot(const std::string& name) {
    PointAtFileName();
    Selected([](const std::string&) { return true; });
    std::string folder = ORV_XVANTEL_ARTIFACTS;
    ASSERT_EQ(RunCommand("mkdir -p " + ShellQuote(folder)), 0);
    Do("xwd -silent -root | xwdtopnm 2>/dev/null | pnmtopng > " +
       ShellQuote(folder + "/" + name + ".png"));
  }

  TempFolder root_;
  std::string display_;
  std::string window_;
  XvfbDisplay xvfb_;
  pid_t xvantel_ = -1;
  Box text_{}, quit_{}, evaluate_{}, fileName_{}, open_{};
};

TEST_F(XvantelWindow, CtrlAAndTheEvaluateButtonAnswerTheTypedQuestions) {
  const std::regex answered(
      "Q: 1\\+1\nA: 2\n\n"
      "Q: \\(3 \\* 4\\) as string\nA: 12\n\n"
      "Q: nonsense that is no relevance\nE: [^\n]+\n");
  TypeAtEndOfText("Q: ", "1+1\nQ: (3 * 4) as string\nQ: nonsense that is no relevance");
  Key("ctrl+a");
  std::string text = TextMatches(answered);
  Screenshot("answered");
  EXPECT_TRUE(std::regex_match(text, answered)) << text;
  // The button answers too; the earlier answers are dropped and given again.
  TypeAtEndOfText(text, "Q: 2*5");
  ClickAt(evaluate_);
  const std::regex again(
      "Q: 1\\+1\nA: 2\n\n"
      "Q: \\(3 \\* 4\\) as string\nA: 12\n\n"
      "Q: nonsense that is no relevance\nE: [^\n]+\n\n"
      "Q: 2\\*5\nA: 10\n");
  text = TextMatches(again);
  EXPECT_TRUE(std::regex_match(text, again)) << text;
}

// The window's program answers on its one thread and watches nothing of the kernel's, also
// after questions that read the time zone and the settings.
TEST_F(XvantelWindow, AnswersOnOneThreadWithoutWatches) {
  TypeAtEndOfText("Q: ",
                  "exists now\nQ: exists computer name and not exists setting \"x\" of client");
  Key("ctrl+a");
  const std::regex answered("Q: exists now\nA: True\n\nQ: [^\n]*\nA: True\n");
  std::string text = TextMatches(answered);
  EXPECT_TRUE(std::regex_match(text, answered)) << text;
  EXPECT_EQ(ThreadsOf(xvantel_), 1u);
  EXPECT_EQ(InotifyWatchesOf(xvantel_), 0u);
}

TEST_F(XvantelWindow, CtrlTAddsATimeLineToEachQuestion) {
  TypeAtEndOfText("Q: ", "2+3\nQ: 4+5");
  Key("ctrl+t");
  const std::regex timed("Q: 2\\+3\nA: 5\nT: [0-9]+\n\nQ: 4\\+5\nA: 9\nT: [0-9]+\n");
  std::string text = TextMatches(timed);
  EXPECT_TRUE(std::regex_match(text, timed)) << text;
}

TEST_F(XvantelWindow, CtrlQRemovesTheAnswerLinesAndKeepsTheRest) {
  TypeAtEndOfText("Q: ", "1+1\nA: 2\nE: an old error\nT: 17\nI: integer\na note\nQ: 2+2\nA: 5");
  CtrlQ();
  EXPECT_EQ(TextIs("Q: 1+1\na note\nQ: 2+2"), "Q: 1+1\na note\nQ: 2+2");
  // Stripped questions are answered again.
  Key("ctrl+a");
  EXPECT_EQ(TextIs("Q: 1+1\nA: 2\n\na note\nQ: 2+2\nA: 4\n"),
            "Q: 1+1\nA: 2\n\na note\nQ: 2+2\nA: 4\n");
}

TEST_F(XvantelWindow, AfterAnEvaluationTheNextKeysGoToTheEndOfTheAnswers) {
  // Enough questions that their answers run past the bottom of the text area.
  std::string questions = "1";
  std::string answered = "Q: 1\nA: 1\n";
  for (int i = 2; i <= 25; ++i) {
    questions += "\nQ: " + std::to_string(i);
    answered += "\nQ: " + std::to_string(i) + "\nA: " + std::to_string(i) + "\n";
  }
  TypeAtEndOfText("Q: ", questions);
  Key("ctrl+a");
  EXPECT_EQ(TextIs(answered), answered);
  // Typed without a click: at the insert point.
  PointAtText();
  Do("xdotool type --delay 5 " + ShellQuote("Q: 6*7"));
  EXPECT_EQ(TextIs(answered + "Q: 6*7"), answered + "Q: 6*7");
  Screenshot("end_in_view");
}

TEST_F(XvantelWindow, OpenLoadsTheNamedQuestionFile) {
  std::string file = root_.File("questions.txt");
  WriteFile(file, "Q: 6*7\r\nsome other text\r\nQ: \"abc\" & \"def\"\r\n");
  PointAtFileName();
  Do("xdotool type --delay 5 " + ShellQuote(file));
  ASSERT_EQ(FileNameFieldIs("filename: " + file), "filename: " + file);
  ClickOpen();
  const std::string opened = "Q: 6*7\nsome other text\nQ: \"abc\" & \"def\"";
  EXPECT_EQ(TextIs(opened), opened);
  // The name was taken out of the field, the label stays.
  EXPECT_EQ(FileNameFieldIs("filename: "), "filename: ");
  Key("ctrl+a");
  const std::string answered =
      "Q: 6*7\nA: 42\n\nsome other text\nQ: \"abc\" & \"def\"\nA: abcdef\n";
  std::string text = TextIs(answered);
  Screenshot("opened_and_answered");
  EXPECT_EQ(text, answered);
}

TEST_F(XvantelWindow, TheFirstKeysTypedInAFreshWindowAreTheFirstQuestion) {
  // No click: the keys go where the window put the caret.
  PointAtText();
  Do("xdotool type --delay 5 " + ShellQuote("1+1"));
  EXPECT_EQ(TextIs("Q: 1+1"), "Q: 1+1");
  Key("ctrl+a");
  EXPECT_EQ(TextIs("Q: 1+1\nA: 2\n"), "Q: 1+1\nA: 2\n");
}

// A question line with a character the content encoding lacks is refused, not answered about
// a stand-in character; it stays in the window as written, its reason after it on Ctrl+A,
// and alone on Ctrl+Q, so the question is there to mend.
TEST_F(XvantelWindow, AQuestionTheContentEncodingCannotHoldStaysInTheWindow) {
  StopXvantel();
  ASSERT_EQ(RunCommand("mkdir -p " + ShellQuote(root_.File("var/opt/ORVClient"))), 0);
  WriteFile(root_.File("var/opt/ORVClient/orvclient.config"),
            "\n[Software\\Velkor\\RazovazevuDedoro\\Settings\\Client\\"
            "_ORVClient_ZqfEncoding_IANAName]\nvalue                          = windows-1252\n");
  StartXvantel({}, Environment{{{"LANG", "C.UTF-8"}, {"LC_ALL", "C.UTF-8"}}, {}});
  ASSERT_FALSE(HasFatalFailure());
  // U+65E5 has no windows-1252 byte; a "?" in its place would make the comparison true.
  const std::string refused = "Q: \"\xe6\x97\xa5\" = character 63";
  std::string file = root_.File("questions.txt");
  WriteFile(file, "Q: 1\n" + refused + "\nQ: 2\n");
  PointAtFileName();
  Do("xdotool type --delay 5 " + ShellQuote(file));
  ASSERT_EQ(FileNameFieldIs("filename: " + file), "filename: " + file);
  ClickOpen();
  const std::string opened = "Q: 1\n" + refused + "\nQ: 2";
  ASSERT_EQ(TextIs(opened), opened);
  Key("ctrl+a");
  const std::string answered = "Q: 1\nA: 1\n\n" + refused +
                               "\nE: Relevance expressions are restricted to ZQF character set. "
                               "Invalid character: \\x65E5\nQ: 2\nA: 2\n";
  std::string text = TextIs(answered);
  Screenshot("refused_question");
  EXPECT_EQ(text, answered);
  CtrlQ();
  EXPECT_EQ(TextIs(opened), opened);
}

// Under every locale the window shows a question file as it is written in the local
// encoding (UTF-8 under each but the ISO-8859-1 one, where each byte is a character),
// answers values the content encoding (ISO-8859-1 here, as the example masthead names)
// cannot hold, and keeps its other lines as they are. A file that is no text in the local
// encoding leaves the window's text as it was, and a message says why.
TEST_F(XvantelWindow, TheTextShowsAndIsAnsweredUnderEveryLocale) {
  ASSERT_EQ(RunCommand("mkdir -p " + ShellQuote(root_.File("var/opt/ORVClient")) + " " +
                       ShellQuote(root_.File("cjk")) + " " + ShellQuote(root_.File("accent"))),
            0);
  WriteFile(root_.File("var/opt/ORVClient/orvclient.config"),
            "\n[Software\\Velkor\\RazovazevuDedoro\\Settings\\Client\\"
            "_ORVClient_ZqfEncoding_IANAName]\nvalue                          = ISO-8859-1\n");
  // One name in each folder: the order of names is the collating locale's.
  const std::string cjk = "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e.txt";
  const std::string accent = "e\xcc\x81.txt";  // e and a combining acute accent
  WriteFile(root_.File("cjk/" + cjk), "");
  WriteFile(root_.File("accent/" + accent), "");
  const std::string listings = "Q: names of files of folder \"" + root_.File("cjk") +
                               "\"\nQ: names of files of folder \"" + root_.File("accent") + "\"";
  const std::string others = "note: kept\n  indented: x\nSubject:  two spaces";
  const std::string opened = listings + "\n" + others + "\nQ: \"caf\xc3\xa9\" & \"!\"";
  const std::string answered = "Q: names of files of folder \"" + root_.File("cjk") +
                               "\"\nA: " + cjk + "\n\nQ: names of files of folder \"" +
                               root_.File("accent") + "\"\nA: " + accent + "\n\n" + others +
                               "\nQ: \"caf\xc3\xa9\" & \"!\"\nA: caf\xc3\xa9!\n";
  const std::string file = root_.File("questions.txt");
  WriteFile(file, opened + "\n");
  const std::string latin1File = root_.File("latin1.txt");
  WriteFile(latin1File, "Q: \"caf\xe9\"\n");

  UnderEveryLocale([&] {
    OpenNamed(file);
    ASSERT_EQ(TextIs(AsLocal(opened)), AsLocal(opened)) << ReadFile(root_.File("xvantel.log"));
    Key("ctrl+a");
    EXPECT_EQ(TextIs(AsLocal(answered)), AsLocal(answered));

    OpenNamed(latin1File);
    if (latin1_) {
      EXPECT_EQ(TextIs(AsLocal("Q: \"caf\xe9\"")), AsLocal("Q: \"caf\xe9\""));
      EXPECT_EQ(WindowCount(), 1u) << "a message box";
      return;
    }
    EXPECT_EQ(WindowCountIs(2), 2u) << "no message box";
    EXPECT_EQ(TextIs(answered), answered);
  });
}

// An answer whose bytes are no text ("character 233" is one byte) is told of in its place,
// and the questions around it are answered: the answer file stays text the window can show,
// under every locale, and no message box comes.
TEST_F(XvantelWindow, AnAnswerThatIsNoTextLeavesTheOtherAnswersUnderEveryLocale) {
  const std::string file = root_.File("questions.txt");
  WriteFile(file, "Q: 1+1\nQ: \"caf\" & character 233\nQ: 2+2\n");
  const std::string opened = "Q: 1+1\nQ: \"caf\" & character 233\nQ: 2+2";
  const std::string answered =
      "Q: 1+1\nA: 2\n\nQ: \"caf\" & character 233\nE: Transcoding Failure of result\n\n"
      "Q: 2+2\nA: 4\n";
  UnderEveryLocale([&] {
    OpenNamed(file);
    ASSERT_EQ(TextIs(opened), opened) << ReadFile(root_.File("xvantel.log"));
    Key("ctrl+a");
    EXPECT_EQ(TextIs(answered), answered) << ReadFile(root_.File("xvantel.log"));
    EXPECT_EQ(WindowCount(), 1u) << "a message box";
  });
}

TEST_F(XvantelWindow, OpenLeavesTheTextWithoutAReadableNamedFile) {
  std::string file = root_.File("questions.txt");
  WriteFile(file, "Q: 1\n");
  struct Case {
    bool editLabel;     // the label's blank is taken away first
    std::string name;   // typed after the label
    std::string field;  // the field afterwards
  };
  std::vector<Case> cases = {
      {false, "", "filename: "},                         // no name
      {true, file, "filename:" + file},                  // the label was edited
      {false, root_.File("missing.txt"), "filename: "},  // taken, but cannot be read
  };
  // A folder, on file systems that differ in what a folder opened as a file gives.
  FileSystemFolders places;
  for (const std::string& folder : places.Paths())
    cases.push_back({false, folder, "filename: "});
  TypeAtEndOfText("Q: ", "2");
  for (const Case& c : cases) {
    PointAtFileName();
    if (c.editLabel)
      Do("xdotool key BackSpace");
    if (!c.name.empty())
      Do("xdotool type --delay 5 " + ShellQuote(c.name));
    std::string typed = (c.editLabel ? "filename:" : "filename: ") + c.name;
    ASSERT_EQ(FileNameFieldIs(typed), typed) << c.name;
    ClickOpen();
    EXPECT_EQ(FileNameFieldIs(c.field), c.field) << c.name;
    EXPECT_EQ(TextIs("Q: 2"), "Q: 2") << c.name;
    if (c.editLabel) {  // the label back for the next case
      PointAtFileName();
      Do("xdotool key ctrl+a ctrl+k");
      Do("xdotool type --delay 5 " + ShellQuote("filename: "));
      ASSERT_EQ(FileNameFieldIs("filename: "), "filename: ");
    }
  }
  if (!places.TmpfsMissing().empty())
    GTEST_SKIP() << places.TmpfsMissing();
}

TEST_F(XvantelWindow, AnEmptyTextIsNotEvaluated) {
  PointAtText();
  Do("xdotool click 1 key BackSpace BackSpace BackSpace");
  EXPECT_EQ(TextIs(""), "");
  Key("ctrl+a");
  // The text widget keeps PRIMARY, so this reading comes after Ctrl+A was handled.
  EXPECT_EQ(TextIs(""), "");
  EXPECT_EQ(WindowCount(), 1u);  // no message box either
}

TEST_F(XvantelWindow, AFailedEvaluationShowsAMessageAndKeepsTheText) {
  // A site database that is no database: the evaluation cannot load the sites.
  StopXvantel();
  ASSERT_EQ(RunCommand("mkdir -p " + ShellQuote(root_.File("store/__ORVData/ASite/__Local"))), 0);
  WriteFile(root_.File("store/__ORVData/SiteData.db"), std::string(4096, 'x'));
  StartXvantel();
  ASSERT_FALSE(HasFatalFailure());
  TypeAtEndOfText("Q: ", "1+1");
  Key("ctrl+a");
  ASSERT_EQ(WindowCountIs(2), 2u);
  EXPECT_EQ(TextIs("Q: 1+1"), "Q: 1+1");
  Screenshot("evaluation_failed");
  // "Ok" (the lower of the dialog's two children, below its label) closes the message.
  std::string popup;
  std::string ids = X("xdotool search --classname '^xvantel$'");
  for (size_t at = 0; at < ids.size();) {
    size_t end = ids.find('\n', at);
    std::string id = ids.substr(at, end - at);
    if (id != window_)
      popup = id;
    at = end + 1;
  }
  std::string listing = X("xwininfo -children -id " + popup);
  std::smatch dialog;
  ASSERT_TRUE(std::regex_search(listing, dialog, std::regex(R"(\n\s+(0x[0-9a-f]+) )"))) << listing;
  std::vector<Box> parts = Children(dialog[1]);
  ASSERT_EQ(parts.size(), 2u);
  ClickAt(parts[0].y > parts[1].y ? parts[0] : parts[1]);
  EXPECT_EQ(WindowCountIs(1), 1u);
  EXPECT_EQ(TextIs("Q: 1+1"), "Q: 1+1");
}

TEST_F(XvantelWindow, TheWindowManagersCloseEndsTheProgramWithStatusZero) {
  unsigned long window = std::stoul(window_);
  // Another protocol of the window manager is no close.
  ASSERT_TRUE(SendWindowManagerProtocol(display_, window, "WM_TAKE_FOCUS"));
  TypeAtEndOfText("Q: ", "1");
  EXPECT_EQ(TextIs("Q: 1"), "Q: 1");
  ASSERT_TRUE(SendWindowManagerProtocol(display_, window, "WM_DELETE_WINDOW"));
  int status = WaitAtMost(xvantel_, std::chrono::seconds(60));
  xvantel_ = -1;
  EXPECT_EQ(status, 0) << ReadFile(root_.File("xvantel.log"));
}

TEST_F(XvantelWindow, QuitEndsTheProgramWithStatusZero) {
  ClickQuit();
  int status = WaitAtMost(xvantel_, std::chrono::seconds(60));
  xvantel_ = -1;
  EXPECT_EQ(status, 0) << ReadFile(root_.File("xvantel.log"));
}

}  // namespace

}  // namespace orv::xvantel

// The X headers' macros (None, Bool, Status, ...) stay out of everything above.
#include <X11/Xlib.h>

namespace orv::xvantel {

bool SendWindowManagerProtocol(const std::string& display, unsigned long window,
                               const char* protocol) {
  Display* connection = XOpenDisplay(display.c_str());
  if (connection == nullptr)
    return false;
  XEvent event;
  std::memset(&event, 0, sizeof event);
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(connection, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(connection, protocol, False));
  event.xclient.data.l[1] = CurrentTime;
  Status sent = XSendEvent(connection, window, False, NoEventMask, &event);
  XSync(connection, False);
  XCloseDisplay(connection);
  return sent != 0;
}

}  // namespace orv::xvantel
