// XORVClientUI as the agent meets it: a real process on two pipes, its frames read back, and
// its action request dialog driven with xdotool on a display of the test's own (Xvfb).
// Screenshots stay in the build folder.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "testing/foundation/test_support.h"
#include "testing/foundation/x_windows.h"
#include "testing/foundation/utf8_views.h"
#include "foundation/xml/xml_element.h"
#include "ui/messages/initialization_info.h"
#include "ui/messages/ui_frame.h"
#include "ui/messages/ui_messages.h"

using namespace orv::messages;
using namespace orv::base;
using namespace orv::files;
using namespace orv::xml;

extern char** environ;

namespace orv::xorvclientui {

using testing_text::Str;
using testing_text::View;

// Sends the window a client message whose data begins "open", as any X client may; waits
// until the server has it. Defined at the end, with the X headers.
bool SendOpenMessage(const std::string& display, unsigned long window);

// A client that hears what others ask the window manager on the root window, as a window
// manager would, with the atoms of the state request made known first.
struct StateRequest {
  unsigned long window = 0;
  long action = -1;  // 1 add, 0 remove
  bool above = false;
};
class RootWatch {
 public:
  explicit RootWatch(const std::string& display);
  ~RootWatch();
  bool Open() const { return display_ != nullptr; }
  // The next state request within the seconds; false when none came.
  bool Next(StateRequest& request, int seconds);

 private:
  void* display_ = nullptr;
};

namespace {

constexpr std::chrono::seconds kBound{120};

// The program on two pipes, with its environment changed as given.
class UIProcess {
 public:
  UIProcess(const std::vector<std::pair<std::string, std::string>>& set,
            const std::vector<std::string>& unset, const std::string& log) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
      throw std::runtime_error("pipe2");
    std::vector<std::string> entries;
    for (char** e = environ; *e != nullptr; ++e) {
      std::string entry(*e), name = entry.substr(0, entry.find('='));
      bool drop = false;
      for (const auto& s : set)
        drop = drop || s.first == name;
      for (const auto& u : unset)
        drop = drop || u == name;
      if (!drop)
        entries.push_back(entry);
    }
    for (const auto& s : set)
      entries.push_back(s.first + "=" + s.second);
    std::vector<char*> envp;
    for (auto& e : entries)
      envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = ORV_XORVCLIENTUI_PATH;
    char* argv[] = {program.data(), nullptr};
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (fd >= 0)
        dup2(fd, 2);
      execve(argv[0], argv, envp.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    toUI_ = in[1];
    fromUI_ = out[0];
  }
  ~UIProcess() {
    CloseInput();
    close(fromUI_);
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  void Send(const std::string& document) { WriteUIFrame(toUI_, document); }
  void CloseInput() {
    if (toUI_ >= 0)
      close(toUI_);
    toUI_ = -1;
  }

  // Whether a frame has begun to arrive within the time.
  bool Readable(std::chrono::milliseconds limit) {
    pollfd p{fromUI_, POLLIN, 0};
    return poll(&p, 1, static_cast<int>(limit.count())) == 1;
  }

  // The next frame's document; "" when none came within the bound or the pipe ended.
  std::string NextFrame() {
    pollfd p{fromUI_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(kBound.count() * 1000)) != 1)
      return "";
    std::string text;
    return ReadUIFrame(fromUI_, text) ? text : "";
  }

  // The exit status, or -2 when it still runs when the bound passes.
  int ExitStatus() {
    auto deadline = std::chrono::steady_clock::now() + kBound;
    for (;;) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      if (std::chrono::steady_clock::now() > deadline)
        return -2;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

 private:
  pid_t pid_ = -1;
  int toUI_ = -1;
  int fromUI_ = -1;
};

// The single record element of a document.
XMLElement RecordOf(const std::string& document, std::string& root) {
  std::unique_ptr<XMLElement> tree = SimpleXML::ParseXMLToTree(View(document));
  if (tree == nullptr || tree->Children().size() != 1)
    throw std::runtime_error("not one record: " + document);
  root = Str(tree->Name());
  return tree->Children().front();
}

std::string Text(const AutoUString<UTF8>& t) {
  return Str(t.Ref());
}

InitializationInfo Init(const TempFolder& folder) {
  InitializationInfo info;
  info.baseDirectory = FileLocation(View(folder.File("ui")));
  info.supportFiles.emplace_back(U8("Take All Actions\tTake Every Action\n"),
                                 FileName(U8("_brand.xlat")), FileName());
  info.settings.remindInterval = TimeInterval::Minute() * 60;
  return info;
}

ActionRequest Request(uint64_t id, const char* title) {
  ActionRequest r;
  r.id = id;
  r.title = UIText(View(title));
  r.shortDescription = UIText(U8("Brings the agent's tools up to date."));
  r.cancellable = true;
  return r;
}

std::vector<std::pair<std::string, std::string>> Sanitizers(const TempFolder& folder) {
  // Xlib keeps its locale and font caches for the life of the process.
  WriteFile(folder.File("lsan.supp"), "leak:libX11.so\nleak:libXt.so\nleak:libXaw.so\n");
  return {{"LSAN_OPTIONS", "suppressions=" + folder.File("lsan.supp")}};
}

// Before any display: the greeting comes first, end of file ends the program with 0, and a
// display that cannot be opened ends it with 255 once the initialization info is applied.
TEST(XORVClientUIStartup, GreetingAndTheWaysOutBeforeTheDisplay) {
  TempFolder folder;
  {
    UIProcess ui(Sanitizers(folder), {"DISPLAY"}, folder.File("a.log"));
    std::string root;
    XMLElement greeting = RecordOf(ui.NextFrame(), root);
    EXPECT_EQ(root, "ClientToUI");
    ASSERT_EQ(Str(greeting.Name()), "ReadyForData");
    ReadyForData ready;
    ready.protocolVersionMin = ready.protocolVersionMax = 7;
    ready.newProtocolVersionMin = ready.newProtocolVersionMax = 7;
    ready.clientUIPid = 99;
    ReadUIRecord(greeting, ready);
    EXPECT_EQ(ready.protocolVersionMin, 1u);
    EXPECT_EQ(ready.protocolVersionMax, 1u);
    EXPECT_EQ(ready.newProtocolVersionMin, 1u);
    EXPECT_EQ(ready.newProtocolVersionMax, 1u);
    EXPECT_EQ(ready.clientUIPid, 0);
    // A bad document and an empty one are dropped; the program goes on waiting.
    ui.Send("<ClientToUI><ActionRequest><ID>x</ID></ActionRequest></ClientToUI>");
    ui.Send("");
    ui.CloseInput();
    EXPECT_EQ(ui.ExitStatus(), 0) << ReadFile(folder.File("a.log"));
  }
  {
    UIProcess ui(Sanitizers(folder), {"DISPLAY"}, folder.File("b.log"));
    ASSERT_NE(ui.NextFrame(), "");
    ui.Send(Text(ConvertToXML(Init(folder))));
    EXPECT_EQ(ui.ExitStatus(), 255) << ReadFile(folder.File("b.log"));
    // The support files were written before the display was asked for.
    EXPECT_EQ(ReadFile(folder.File("ui/_brand.xlat")), "Take All Actions\tTake Every Action\n");
  }
}

class XORVClientUIWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ORV_REQUIRE_TOOL("Xvfb", "xdotool", "xwininfo", "xwd", "xwdtopnm", "pnmtopng", "xmllint",
                     "python3");
    ASSERT_TRUE(xvfb_.Start(folder_.File("xvfb.log"), "800x600x24"))
        << ReadFile(folder_.File("xvfb.log"));
    display_ = xvfb_.Name();
    auto env = Sanitizers(folder_);
    env.emplace_back("DISPLAY", display_);
    env.emplace_back("TZ", "UTC");
    env.emplace_back("LC_ALL", "C");
    ui_ = std::make_unique<UIProcess>(env, std::vector<std::string>{}, folder_.File("ui.log"));
    ASSERT_NE(ui_->NextFrame(), "");
    InitializationInfo info = Init(folder_);
    Adjust(info);
    ui_->Send(Text(ConvertToXML(info)));
  }
  virtual void Adjust(InitializationInfo&) {}

  void TearDown() override {
    ui_.reset();
    xvfb_.Stop();
  }

  std::string X(const std::string& command) {
    return CommandOutput("DISPLAY=" + display_ + " " + command);
  }
  void Do(const std::string& command) {
    ASSERT_EQ(RunCommand("DISPLAY=" + display_ + " " + command), 0) << command;
  }

  using Box = WindowBox;

  // The dialog's window and the form's children in the order they were made: title,
  // description, list header, list viewport, Take All, Take, Cancel, Details, snooze
  // caption, snooze viewport, snooze button.
  void FindDialog() {
    std::string ids =
        X("timeout 100 xdotool search --sync --onlyvisible --name "
          "'^Velkor Action Requests$'");
    window_ = ids.substr(0, ids.find('\n'));
    ASSERT_FALSE(window_.empty()) << ReadFile(folder_.File("ui.log"));
    std::string form = FirstChildWindow(display_, window_);
    ASSERT_FALSE(form.empty()) << X("xwininfo -tree -id " + window_);
    boxes_ = ChildWindows(display_, form);
    ASSERT_EQ(boxes_.size(), 11u) << X("xwininfo -tree -id " + window_);
    EXPECT_EQ(boxes_[1].height, 70);  // the description
  }
  const Box& Viewport() { return boxes_[3]; }
  const Box& TakeAll() { return boxes_[4]; }
  const Box& Take() { return boxes_[5]; }
  const Box& Cancel() { return boxes_[6]; }
  const Box& SnoozeButton() { return boxes_[10]; }

  void Click(int x, int y) {
    Do("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1");
  }
  void Click(const Box& b) { Do("xdotool mousemove " + b.Centre() + " click 1"); }
  // The first row of the postpone list, near the viewport's top left.
  void ClickFirstRow() { Click(Viewport().x + 40, Viewport().y + 8); }

  // The share of dark pixels in the screen's rectangle, 0 to 1 (-1 when unreadable).
  double DarkShare(int x, int y, int width, int height) {
    std::string plain =
        X("xwd -silent -root | xwdtopnm 2>/dev/null | pnmcut -left " + std::to_string(x) +
          " -top " + std::to_string(y) + " -width " + std::to_string(width) + " -height " +
          std::to_string(height) + " | ppmtopgm | pnmtoplainpnm");
    std::istringstream in(plain);
    std::string magic;
    int w = 0, h = 0, max = 0;
    if (!(in >> magic >> w >> h >> max) || magic != "P2" || w * h == 0)
      return -1;
    int dark = 0, count = 0, value = 0;
    while (in >> value) {
      ++count;
      dark += value < max / 2 ? 1 : 0;
    }
    return count == w * h ? static_cast<double>(dark) / count : -1;
  }
  // The list draws its highlighted row inverted, and only while the dialog is enabled.
  bool FirstRowSelected() { return DarkShare(Viewport().x + 12, Viewport().y + 4, 40, 8) > 0.5; }
  // Clicks the first row until it shows selected in an enabled dialog, within the bound: a
  // click on the row while the dialog is disabled is dropped, and clicking it again can
  // only select the same row.
  bool SelectFirstRow() {
    auto deadline = std::chrono::steady_clock::now() + kBound;
    while (std::chrono::steady_clock::now() < deadline) {
      if (FirstRowSelected())
        return true;
      ClickFirstRow();
      for (int i = 0; i < 20 && !FirstRowSelected(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  void Screenshot(const std::string& name) {
    std::string folder = ORV_XORVCLIENTUI_ARTIFACTS;
    ASSERT_EQ(RunCommand("mkdir -p " + ShellQuote(folder)), 0);
    Do("xwd -silent -root | xwdtopnm 2>/dev/null | pnmtopng > " +
       ShellQuote(folder + "/" + name + ".png"));
  }

  // Clicks the button until the program answers (a loaded server may drop a click that
  // meets the window mid-refresh), within the bound; a button that sends once and then goes
  // away or turns insensitive is safe to click again.
  void ClickUntilAnswered(const Box& button) {
    auto deadline = std::chrono::steady_clock::now() + kBound;
    do
      Click(button);
    while (!ui_->Readable(std::chrono::seconds(10)) && std::chrono::steady_clock::now() < deadline);
  }

  // The next record the program sends, with its root's name; standard XML tools read the
  // document too.
  XMLElement Next(std::string& root) {
    std::string document = ui_->NextFrame();
    std::string file = folder_.File("frame.xml");
    WriteFile(file, document);
    EXPECT_EQ(RunCommand("xmllint --noout " + ShellQuote(file)), 0) << document;
    EXPECT_EQ(RunCommand("python3 -c 'import sys, xml.etree.ElementTree as E; "
                         "E.parse(sys.argv[1])' " +
                         ShellQuote(file)),
              0)
        << document;
    return RecordOf(document, root);
  }

  // The first visible top-level window with the title, waited for within the bound.
  std::string WaitForWindow(const std::string& title) {
    std::string ids = X("timeout 100 xdotool search --sync --onlyvisible --name " +
                        ShellQuote("^" + title + "$"));
    return ids.substr(0, ids.find('\n'));
  }
  // Whether no visible window has the title within the bound.
  bool WaitUntilGone(const std::string& title) {
    auto deadline = std::chrono::steady_clock::now() + kBound;
    while (std::chrono::steady_clock::now() < deadline) {
      if (X("xdotool search --onlyvisible --name " + ShellQuote("^" + title + "$")).empty())
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  // Whether the window is still on the screen (mapped, its parents too; false once gone).
  bool Shown(const std::string& window) {
    return X("xwininfo -id " + window + " 2>/dev/null").find("IsViewable") != std::string::npos;
  }
  // Clicks the window's control (its index among Controls) until the window has left the
  // screen, within the bound, following the window's state: a loaded server may drop a
  // click that meets it mid-refresh, so a click the window has not answered within a while
  // is made again, its place read again, and only while the window is still shown (a click
  // that lands late finds it gone, never what lay under it). For controls that close their
  // window.
  bool ClickUntilGone(const std::string& window, std::size_t control) {
    const auto deadline = std::chrono::steady_clock::now() + kBound;
    while (std::chrono::steady_clock::now() < deadline) {
      const std::vector<Box> controls = Controls(window);
      if (!Shown(window))
        return true;
      if (controls.size() <= control)
        return false;
      Click(controls[control]);
      const auto answer = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (std::chrono::steady_clock::now() < answer) {
        if (!Shown(window))
          return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    }
    return !Shown(window);
  }
  // The ids of the window's children in creation order.
  std::vector<std::string> ChildIds(const std::string& window) {
    std::string listing = X("xwininfo -children -id " + window);
    std::vector<std::string> ids;
    std::regex line(R"(\n\s+(0x[0-9a-f]+) )");
    for (std::sregex_iterator it(listing.begin(), listing.end(), line), end; it != end; ++it)
      ids.push_back((*it)[1]);
    return ids;
  }
  bool Mapped(const std::string& window) {
    return X("xwininfo -id " + window).find("IsUnMapped") == std::string::npos;
  }
  // The form's children of a dialog window, in creation order.
  std::vector<Box> Controls(const std::string& window) {
    std::string form = FirstChildWindow(display_, window);
    return form.empty() ? std::vector<Box>{} : ChildWindows(display_, form);
  }
  // The text of a read-only text box: a triple click selects its line, which the program
  // then offers as the primary selection; repeated within the bound (a loaded server may
  // see the clicks too far apart to make one).
  std::string SelectedLine(const Box& text, const std::string& expected) {
    std::string got;
    auto deadline = std::chrono::steady_clock::now() + kBound;
    while (got != expected && std::chrono::steady_clock::now() < deadline) {
      Do("xdotool mousemove " + std::to_string(text.x + 20) + " " + std::to_string(text.y + 8) +
         " click --repeat 3 --delay 40 1");
      got = X("timeout 10 xsel -o -p");
    }
    return got;
  }
  // The program's next answer is the ActionTaken of the ID.
  void ExpectTaken(unsigned long long id, bool cancel) {
    std::string root;
    XMLElement record = Next(root);
    EXPECT_EQ(root, "UIToClient");
    ASSERT_EQ(Str(record.Name()), "ActionTaken");
    ActionTaken taken;
    ReadUIRecord(record, taken);
    EXPECT_EQ(taken.id, id);
    EXPECT_EQ(taken.isCancel, cancel);
  }

  TempFolder folder_;
  std::string display_;
  XvfbDisplay xvfb_;
  std::unique_ptr<UIProcess> ui_;
  std::string window_;
  std::vector<Box> boxes_;
};

// A click on a row, then on Take or Cancel, reports that request; the dialog stays for the
// others. The selection is a row: after the first is taken, the row holds the next request.
TEST_F(XORVClientUIWindow, TakeAndCancelReportTheSelectedRequest) {
  ui_->Send(Text(ConvertToXML(Request(7, "Install the update"))));
  ui_->Send(Text(ConvertToXML(Request(9, "Restart the service"))));
  FindDialog();
  if (HasFatalFailure())
    return;
  Screenshot("action_requests");
  EXPECT_FALSE(FirstRowSelected());  // a new dialog selects nothing
  struct Step {
    const char* name;
    bool cancel;
    unsigned long long id;
  } steps[] = {{"take the first row", false, 7}, {"cancel the row now first", true, 9}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    // Take or Cancel only once the first row shows selected in the enabled dialog: a
    // choice is never clicked twice, so a slow answer cannot take the next row.
    ASSERT_TRUE(SelectFirstRow()) << ReadFile(folder_.File("ui.log"));
    Click(step.cancel ? Cancel() : Take());
    std::string root;
    XMLElement record = Next(root);
    EXPECT_EQ(root, "UIToClient");
    ASSERT_EQ(Str(record.Name()), "ActionTaken");
    ActionTaken taken;
    ReadUIRecord(record, taken);
    EXPECT_EQ(taken.id, step.id);
    EXPECT_EQ(taken.isCancel, step.cancel);
    EXPECT_FALSE(taken.isOffer);
    ASSERT_FALSE(taken.originator.IsNull());
    EXPECT_EQ(Str((*taken.originator).Ref()), "ClientUI");
  }
  Screenshot("no_pending_actions");
  ui_->CloseInput();
  EXPECT_EQ(ui_->ExitStatus(), 0);
}

// A title the locale's encoding cannot hold (the C locale and a non-ASCII letter) is shown
// as "<Invalid String>"; the list still fills and the request can be taken.
TEST_F(XORVClientUIWindow, ATitleTheLocaleCannotShowStillListsTheRequest) {
  ui_->Send(Text(ConvertToXML(Request(5, "Mise \xC3\xA0 jour"))));
  FindDialog();
  if (HasFatalFailure())
    return;
  ClickFirstRow();
  Click(Take());
  std::string root;
  XMLElement record = Next(root);
  Screenshot("invalid_string");
  ASSERT_EQ(Str(record.Name()), "ActionTaken");
  ActionTaken taken;
  ReadUIRecord(record, taken);
  EXPECT_EQ(taken.id, 5u);
  // With nothing pending the snooze button closes the window.
  Click(SnoozeButton());
  std::string left = "x";
  auto deadline = std::chrono::steady_clock::now() + kBound;
  while (!left.empty() && std::chrono::steady_clock::now() < deadline) {
    left = X("xdotool search --onlyvisible --name '^Velkor Action Requests$'");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(left, "");
  ui_->CloseInput();
  EXPECT_EQ(ui_->ExitStatus(), 0);
}

// When the X server goes away the program ends with 0.
TEST_F(XORVClientUIWindow, TheServerGoingAwayEndsTheProgramWithZero) {
  ui_->Send(Text(ConvertToXML(Request(5, "Install the update"))));
  FindDialog();
  if (HasFatalFailure())
    return;
  xvfb_.Kill();
  EXPECT_EQ(ui_->ExitStatus(), 0) << ReadFile(folder_.File("ui.log"));
}

// Snooze with the choice nearest the remind interval (one hour): RemindTime an hour ahead,
// RemindInterval one hour; Take All then reports every request.
TEST_F(XORVClientUIWindow, SnoozeAndTakeAll) {
  ui_->Send(Text(ConvertToXML(Request(3, "Clean the cache"))));
  ui_->Send(Text(ConvertToXML(Request(4, "Renew the certificate"))));
  FindDialog();
  if (HasFatalFailure())
    return;
  Instant before = Instant::Now();
  ClickUntilAnswered(SnoozeButton());
  std::string root;
  XMLElement first = Next(root);
  EXPECT_EQ(root, "UIToClient");
  ASSERT_EQ(Str(first.Name()), "RemindTime");
  RemindTime time;
  ReadUIRecord(first, time);
  Instant after = Instant::Now();
  Instant remindAt(time.timeObject);
  EXPECT_GE(remindAt, before + TimeInterval::Hour());
  EXPECT_LE(remindAt, after + TimeInterval::Hour());
  EXPECT_EQ(time.timeObject.zone.offsetSeconds, 0);
  XMLElement second = Next(root);
  ASSERT_EQ(Str(second.Name()), "RemindInterval");
  RemindInterval interval;
  ReadUIRecord(second, interval);
  EXPECT_EQ(interval.timeInterval, TimeInterval::Hour());

  // The "open" message to the hidden window brings the dialog back; Take All then reports
  // both requests in their order.
  std::string hidden = X("timeout 100 xdotool search --sync --name '^ORVClientUIHiddenWindow$'");
  ASSERT_FALSE(hidden.empty()) << X("xwininfo -root -tree");
  ASSERT_TRUE(SendOpenMessage(display_, std::stoul(hidden.substr(0, hidden.find('\n')))));
  FindDialog();
  if (HasFatalFailure())
    return;
  Screenshot("reopened");
  ClickUntilAnswered(TakeAll());
  for (unsigned long long id : {3ull, 4ull}) {
    XMLElement record = Next(root);
    ASSERT_EQ(Str(record.Name()), "ActionTaken");
    ActionTaken taken;
    ReadUIRecord(record, taken);
    EXPECT_EQ(taken.id, id);
    EXPECT_FALSE(taken.isCancel);
  }
  ui_->CloseInput();
  EXPECT_EQ(ui_->ExitStatus(), 0);
}

ActionRequest WithTexts(uint64_t id, const char* title, const char* preview,
                        const char* confirmation) {
  ActionRequest r = Request(id, title);
  if (preview != nullptr)
    r.preview = NullOr<UIText>(UIText(View(preview)));
  if (confirmation != nullptr)
    r.preActionMessage = NullOr<UIText>(UIText(View(confirmation)));
  return r;
}

// Details on the selected request opens its script preview; OK closes it, sends nothing
// and gives the action request dialog back.
TEST_F(XORVClientUIWindow, DetailsShowTheScriptPreview) {
  ui_->Send(Text(ConvertToXML(WithTexts(7, "Install the update", "refresh-tools --all", nullptr))));
  FindDialog();
  if (HasFatalFailure())
    return;
  Box details = boxes_[7];
  std::string window = "";
  auto deadline = std::chrono::steady_clock::now() + kBound;
  while (window.empty() && std::chrono::steady_clock::now() < deadline) {
    ClickFirstRow();
    Click(details);
    std::string ids =
        X("timeout 5 xdotool search --sync --onlyvisible --name "
          "'^Action Script Preview$'");
    window = ids.substr(0, ids.find('\n'));
  }
  ASSERT_FALSE(window.empty()) << ReadFile(folder_.File("ui.log"));
  std::vector<Box> controls = Controls(window);
  ASSERT_EQ(controls.size(), 2u) << X("xwininfo -tree -id " + window);
  EXPECT_EQ(controls[0].width, 500);
  EXPECT_EQ(controls[0].height, 100);
  EXPECT_EQ(SelectedLine(controls[0], "refresh-tools --all"), "refresh-tools --all");
  Screenshot("action_details");
  ASSERT_TRUE(ClickUntilGone(window, 1));
  ASSERT_TRUE(WaitUntilGone("Action Script Preview"));
  // The first answer after OK is the take: OK sent nothing. One request only, so the
  // clicks are safe to repeat.
  deadline = std::chrono::steady_clock::now() + kBound;
  do {
    ClickFirstRow();
    Click(Take());
  } while (!ui_->Readable(std::chrono::seconds(10)) && std::chrono::steady_clock::now() < deadline);
  ExpectTaken(7, false);
  ui_->CloseInput();
  EXPECT_EQ(ui_->ExitStatus(), 0) << ReadFile(folder_.File("ui.log"));
}

// Take on a request with a pre-action message asks first: Cancel sends nothing and gives
// the dialog back; OK then takes it.
TEST_F(XORVClientUIWindow, TakeAsksForTheConfirmationFirst) {
  ui_->Send(Text(ConvertToXML(
      WithTexts(7, "Install the update", nullptr, "Save your work before the restart."))));
  FindDialog();
  if (HasFatalFailure())
    return;
  for (bool ok : {false, true}) {
    SCOPED_TRACE(ok ? "OK" : "Cancel");
    std::string window = "";
    auto deadline = std::chrono::steady_clock::now() + kBound;
    while (window.empty() && std::chrono::steady_clock::now() < deadline) {
      ClickFirstRow();
      Click(Take());
      std::string ids =
          X("timeout 5 xdotool search --sync --onlyvisible --name "
            "'^Confirmation Required$'");
      window = ids.substr(0, ids.find('\n'));
    }
    ASSERT_FALSE(window.empty()) << ReadFile(folder_.File("ui.log"));
    // Title, caption, message, Cancel, OK.
    std::vector<Box> controls = Controls(window);
    ASSERT_EQ(controls.size(), 5u) << X("xwininfo -tree -id " + window);
    EXPECT_GE(controls[2].width, 500);
    EXPECT_LT(controls[4].x, controls[3].x);  // OK left of Cancel
    EXPECT_EQ(SelectedLine(controls[2], "Save your work before the restart."),
              "Save your work before the restart.");
    Screenshot(ok ? "confirmation_ok" : "confirmation_cancel");
    ASSERT_TRUE(ClickUntilGone(window, ok ? 4 : 3));
    ASSERT_TRUE(WaitUntilGone("Confirmation Required"));
  }
  // The first answer of all: Cancel sent nothing.
  ExpectTaken(7, false);
  ui_->CloseInput();
  EXPECT_EQ(ui_->ExitStatus(), 0) << ReadFile(folder_.File("ui.log"));
}

// Take All over three requests, the first and third with pre-action messages: each asks in
// turn; Cancel at either takes none; OK at both takes all three in their order.
TEST_F(XORVClientUIWindow, TakeAllAsksForEachConfirmationInTurn) {
  ui_->Send(Text(ConvertToXML(WithTexts(3, "Clean the cache", nullptr, "First question."))));
  ui_->Send(Text(ConvertToXML(Request(4, "Renew the certificate"))));
  ui_->Send(Text(ConvertToXML(WithTexts(5, "Restart the service", nullptr, "Second question."))));
  FindDialog();
  if (HasFatalFailure())
    return;
  auto deadline = std::chrono::steady_clock::now() + kBound;
  struct Round {
    const char* name;
    std::vector<bool> answers;  // OK (true) or Cancel at each confirmation shown
  } rounds[] = {{"cancel at the first", {false}},
                {"cancel at the second", {true, false}},
                {"OK at both", {true, true}}};
  for (const Round& round : rounds) {
    SCOPED_TRACE(round.name);
    std::string previous;
    const char* texts[] = {"First question.", "Second question."};
    for (size_t i = 0; i < round.answers.size(); ++i) {
      std::string window;
      deadline = std::chrono::steady_clock::now() + kBound;
      while (std::chrono::steady_clock::now() < deadline) {
        if (i == 0)
          Click(TakeAll());
        std::string ids =
            X("timeout 5 xdotool search --sync --onlyvisible --name "
              "'^Confirmation Required$'");
        window = ids.substr(0, ids.find('\n'));
        if (!window.empty() && window != previous)
          break;
        window.clear();
      }
      ASSERT_FALSE(window.empty()) << ReadFile(folder_.File("ui.log"));
      previous = window;
      std::vector<Box> controls = Controls(window);
      ASSERT_EQ(controls.size(), 5u);
      EXPECT_EQ(SelectedLine(controls[2], texts[i]), texts[i]);
      ASSERT_TRUE(ClickUntilGone(window, round.answers[i] ? 4 : 3));
    }
    ASSERT_TRUE(WaitUntilGone("Confirmation Required"));
  }
  for (unsigned long long id : {3ull, 4ull, 5ull})
    ExpectTaken(id, false);
  ui_->CloseInput();
  EXPECT_EQ(ui_->ExitStatus(), 0) << ReadFile(folder_.File("ui.log"));
}

// The notice that the feature is not available for now: shown over the action request
// dialog, closed by OK (which gives the dialog back) or by the end of quiet mode.
TEST_F(XORVClientUIWindow, QuietModeNotice) {
  ui_->Send(Text(ConvertToXML(Request(7, "Install the update"))));
  FindDialog();
  if (HasFatalFailure())
    return;
  QuietModeStart quiet;
  quiet.startTime = TimeObject(Instant::Now(), TimeZone(0));
  quiet.endTime = TimeObject(Instant::Now() + TimeInterval::Hour(), TimeZone(0));
  for (bool byOK : {true, false}) {
    SCOPED_TRACE(byOK ? "OK" : "quiet mode ends");
    ui_->Send(Text(ConvertToXML(quiet)));
    std::string window = WaitForWindow("Not Currently Available");
    ASSERT_FALSE(window.empty()) << ReadFile(folder_.File("ui.log"));
    // A second start leaves the one notice.
    ui_->Send(Text(ConvertToXML(quiet)));
    std::vector<Box> controls = Controls(window);
    ASSERT_EQ(controls.size(), 2u);
    Screenshot("quiet_mode");
    if (byOK)
      ASSERT_TRUE(ClickUntilGone(window, 1));
    else
      ui_->Send(Text(ConvertToXML(QuietModeEnd())));
    ASSERT_TRUE(WaitUntilGone("Not Currently Available"));
  }
  auto deadline = std::chrono::steady_clock::now() + kBound;
  do {
    ClickFirstRow();
    Click(Take());
  } while (!ui_->Readable(std::chrono::seconds(10)) && std::chrono::steady_clock::now() < deadline);
  ExpectTaken(7, false);
  ui_->CloseInput();
  EXPECT_EQ(ui_->ExitStatus(), 0) << ReadFile(folder_.File("ui.log"));
}

// The quiet-mode notice holds the action request dialog disabled whatever the order in which
// the user's commands and the agent's messages meet in one tick: a details window closed
// under the notice, and a quiet-mode OK overtaken by the next QuietModeStart, leave it
// disabled (a click on its list selects nothing); the notice's own OK gives it back.
TEST_F(XORVClientUIWindow, TheQuietModeNoticeHoldsTheDialogDisabled) {
  ui_->Send(Text(ConvertToXML(WithTexts(7, "Install the update", "refresh-tools --all", nullptr))));
  FindDialog();
  if (HasFatalFailure())
    return;
  // Two ticks of the program's timer have passed when this returns: a message shown, then
  // another sent only after it, each in its window; both are removed again, so that they
  // cover nothing.
  uint64_t nextId = 100;
  auto passTwoTicks = [&] {
    std::vector<uint64_t> ids;
    for (int i = 0; i < 2; ++i) {
      MessageRequest m;
      m.id = ++nextId;
      std::string title = "Tick " + std::to_string(m.id);
      m.title = UIText(View(title));
      m.message = UIText(U8("A tick of the timer."));
      ui_->Send(Text(ConvertToXML(m)));
      ASSERT_FALSE(WaitForWindow(title).empty()) << title;
      ids.push_back(m.id);
    }
    for (uint64_t id : ids) {
      ui_->Send(Text(ConvertToXML(RemoveRequest(RemoveRequest::Message, id, false))));
      ASSERT_TRUE(WaitUntilGone("Tick " + std::to_string(id)));
    }
  };
  // A click on the first row must select nothing while the dialog is disabled.
  auto expectDisabled = [&](const char* screenshot) {
    passTwoTicks();
    ClickFirstRow();
    passTwoTicks();
    Screenshot(screenshot);
    EXPECT_FALSE(FirstRowSelected()) << screenshot << ": the dialog was enabled under the notice";
  };
  QuietModeStart quiet;
  quiet.startTime = TimeObject(Instant::Now(), TimeZone(0));
  quiet.endTime = TimeObject(Instant::Now() + TimeInterval::Hour(), TimeZone(0));

  // The details window is open when quiet mode starts, and closed under the notice.
  std::string details;
  auto deadline = std::chrono::steady_clock::now() + kBound;
  while (details.empty() && std::chrono::steady_clock::now() < deadline) {
    ClickFirstRow();
    Click(boxes_[7]);
    std::string ids =
        X("timeout 5 xdotool search --sync --onlyvisible --name "
          "'^Action Script Preview$'");
    details = ids.substr(0, ids.find('\n'));
  }
  ASSERT_FALSE(details.empty()) << ReadFile(folder_.File("ui.log"));
  ui_->Send(Text(ConvertToXML(quiet)));
  std::string notice = WaitForWindow("Not Currently Available");
  ASSERT_FALSE(notice.empty()) << ReadFile(folder_.File("ui.log"));
  std::vector<Box> detailsControls = Controls(details);
  ASSERT_EQ(detailsControls.size(), 2u);
  ASSERT_TRUE(ClickUntilGone(details, 1));
  ASSERT_TRUE(WaitUntilGone("Action Script Preview"));
  expectDisabled("quiet_mode_details_closed");

  // OK on the notice, and at once the next start of quiet mode.
  std::vector<Box> noticeControls = Controls(notice);
  ASSERT_EQ(noticeControls.size(), 2u);
  ASSERT_TRUE(ClickUntilGone(notice, 1));
  ASSERT_TRUE(WaitUntilGone("Not Currently Available"));
  ui_->Send(Text(ConvertToXML(quiet)));
  notice = WaitForWindow("Not Currently Available");
  ASSERT_FALSE(notice.empty()) << ReadFile(folder_.File("ui.log"));
  expectDisabled("quiet_mode_started_again");

  // The notice's OK gives the dialog back.
  noticeControls = Controls(notice);
  ASSERT_EQ(noticeControls.size(), 2u);
  ASSERT_TRUE(ClickUntilGone(notice, 1));
  ASSERT_TRUE(WaitUntilGone("Not Currently Available"));
  ASSERT_TRUE(SelectFirstRow());
  ClickUntilAnswered(Take());
  ExpectTaken(7, false);
  ui_->CloseInput();
  EXPECT_EQ(ui_->ExitStatus(), 0) << ReadFile(folder_.File("ui.log"));
}

// With persistent and topmost messages set: a message shows without OK and asks to stay
// above; the same ID again updates its window in place and restarts its time-out, which
// then closes it. A completion notice has OK, never asks to stay above, and OK sends
// nothing.
class XORVClientUIMessages : public XORVClientUIWindow {
 protected:
  void Adjust(InitializationInfo& info) override {
    info.settings.persistRunningMessage = true;
    info.settings.topmostRunningMessage = true;
  }
};

MessageRequest Message(uint64_t id, const char* title, const char* text, bool completion,
                       NullOr<TimeInterval> timeout) {
  MessageRequest m;
  m.id = id;
  m.title = UIText(View(title));
  m.message = UIText(View(text));
  m.isCompletionMessage = completion;
  m.timeout = timeout;
  return m;
}

TEST_F(XORVClientUIMessages, MessagesUpdateTimeOutAndStayAbove) {
  RootWatch watch(display_);
  ASSERT_TRUE(watch.Open());
  ui_->Send(Text(
      ConvertToXML(Message(21, "Maintenance", "The agent is installing updates.", false, {}))));
  std::string window = WaitForWindow("Maintenance");
  ASSERT_FALSE(window.empty()) << ReadFile(folder_.File("ui.log"));
  std::vector<std::string> ids = ChildIds(FirstChildWindow(display_, window));
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_FALSE(Mapped(ids[1]));  // no OK
  std::vector<Box> controls = Controls(window);
  EXPECT_EQ(SelectedLine(controls[0], "The agent is installing updates."),
            "The agent is installing updates.");
  StateRequest request;
  ASSERT_TRUE(watch.Next(request, 100));
  EXPECT_EQ(request.window, std::stoul(window));
  EXPECT_EQ(request.action, 1);
  EXPECT_TRUE(request.above);
  Screenshot("persistent_message");

  ui_->Send(Text(ConvertToXML(Message(22, "Patch", "unused", true, {}))));
  std::string notice = WaitForWindow("Velkor notification:");
  ASSERT_FALSE(notice.empty());
  ids = ChildIds(FirstChildWindow(display_, notice));
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_TRUE(Mapped(ids[1]));
  controls = Controls(notice);
  EXPECT_EQ(SelectedLine(controls[0], "Action \"Patch\" has completed."),
            "Action \"Patch\" has completed.");
  ASSERT_TRUE(watch.Next(request, 100));
  EXPECT_EQ(request.window, std::stoul(notice));
  EXPECT_EQ(request.action, 0);
  Screenshot("completion_notice");

  // The same ID: the same window, retitled, now closing itself two seconds on.
  auto sent = std::chrono::steady_clock::now();
  ui_->Send(Text(ConvertToXML(Message(21, "Maintenance done", "Updates installed.", false,
                                      NullOr<TimeInterval>(TimeInterval::Second() * 2)))));
  EXPECT_EQ(WaitForWindow("Maintenance done"), window);
  ASSERT_TRUE(WaitUntilGone("Maintenance done"));
  EXPECT_GE(std::chrono::steady_clock::now() - sent, std::chrono::seconds(2));
  // The notice has no time-out and stays until OK.
  EXPECT_EQ(WaitForWindow("Velkor notification:"), notice);
  ASSERT_TRUE(ClickUntilGone(notice, 1));
  ASSERT_TRUE(WaitUntilGone("Velkor notification:"));
  // The first answer after OK is the take: OK sent nothing.
  ui_->Send(Text(ConvertToXML(Request(8, "Install the update"))));
  FindDialog();
  if (HasFatalFailure())
    return;
  auto deadline = std::chrono::steady_clock::now() + kBound;
  do {
    ClickFirstRow();
    Click(Take());
  } while (!ui_->Readable(std::chrono::seconds(10)) && std::chrono::steady_clock::now() < deadline);
  ExpectTaken(8, false);
  ui_->CloseInput();
  EXPECT_EQ(ui_->ExitStatus(), 0) << ReadFile(folder_.File("ui.log"));
}

}  // namespace

}  // namespace orv::xorvclientui

#include <X11/Xlib.h>

namespace orv::xorvclientui {

bool SendOpenMessage(const std::string& displayName, unsigned long window) {
  Display* d = XOpenDisplay(displayName.c_str());
  if (d == nullptr)
    return false;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(d, "ORV_OPEN", False);
  event.xclient.format = 8;
  memcpy(event.xclient.data.b, "open", 4);
  Status sent = XSendEvent(d, window, False, NoEventMask, &event);
  XSync(d, False);
  XCloseDisplay(d);
  return sent != 0;
}

RootWatch::RootWatch(const std::string& displayName) {
  Display* d = XOpenDisplay(displayName.c_str());
  if (d == nullptr)
    return;
  XInternAtom(d, "_NET_WM_STATE", False);
  XInternAtom(d, "_NET_WM_STATE_ABOVE", False);
  XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
  XSync(d, False);
  display_ = d;
}

RootWatch::~RootWatch() {
  if (display_ != nullptr)
    XCloseDisplay(static_cast<Display*>(display_));
}

bool RootWatch::Next(StateRequest& request, int seconds) {
  auto* d = static_cast<Display*>(display_);
  Atom state = XInternAtom(d, "_NET_WM_STATE", False);
  Atom above = XInternAtom(d, "_NET_WM_STATE_ABOVE", False);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    while (XPending(d) > 0) {
      XEvent event;
      XNextEvent(d, &event);
      if (event.type == ClientMessage && event.xclient.message_type == state) {
        request.window = event.xclient.window;
        request.action = event.xclient.data.l[0];
        request.above = static_cast<Atom>(event.xclient.data.l[1]) == above;
        return true;
      }
    }
    pollfd p{ConnectionNumber(d), POLLIN, 0};
    poll(&p, 1, 100);
  }
  return false;
}

}  // namespace orv::xorvclientui
