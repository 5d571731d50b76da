// The I/O manager against the UI program itself: XORVClientUI started by the manager as the
// session's user on a display of the test's own (Xvfb), its session environment read from
// the console session's process (a login record of the test's own). An action request
// record reaches the dialog, xdotool takes it, and the answered record reaches the main
// thread's queue. Screenshots stay in the build folder.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmpx.h>

#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "testing/foundation/test_support.h"
#include "testing/foundation/utf8_views.h"
#include "testing/foundation/x_windows.h"
#include "testing/inspectors/login_fixtures.h"
#include "inspectors/system/login_records.h"
#include "inspectors/system/sessions.h"
#include "ui/agent/io_man.h"

using namespace orv::messages;
using namespace orv::control;
using namespace orv::system;
using namespace orv::base;
using namespace orv::files;

namespace orv::agent_ui {

namespace {

using testing_text::Str;
using testing_text::View;

bool PollFor(std::chrono::seconds patience, const std::function<bool()>& ready) {
  auto until = std::chrono::steady_clock::now() + patience;
  while (!ready()) {
    if (std::chrono::steady_clock::now() > until)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

class UIManagerWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ORV_REQUIRE_PEER(geteuid() == 0, "root (the UI process runs as another user)");
    ORV_REQUIRE_TOOL("Xvfb", "xdotool", "xwininfo", "xwd", "xwdtopnm", "pnmtopng");
    const passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    ASSERT_EQ(chmod(folder_.Path().c_str(), 0777), 0);
    StartDisplay();
    if (HasFatalFailure())
      return;
    // The session: a process of the user that holds the display in its environment.
    uid_t uid = nobody->pw_uid;
    gid_t gid = nobody->pw_gid;
    std::string display = "DISPLAY=" + display_;
    std::string authority = "XAUTHORITY=" + folder_.File("no-such-authority");
    session_ = fork();
    if (session_ == 0) {
      if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)
        _exit(127);
      char* env[] = {display.data(), authority.data(), nullptr};
      execle("/bin/sleep", "sleep", "1000", static_cast<char*>(nullptr), env);
      _exit(127);
    }
    ASSERT_GT(session_, 0);
    // The manager reads the display from the session's environment: wait for the exec.
    std::string environ = "/proc/" + std::to_string(session_) + "/environ";
    ASSERT_TRUE(PollFor(std::chrono::seconds(30),
                        [&] { return ReadFile(environ).find(display) != std::string::npos; }));
    // The session is the console's login, through the platform's login records.
    login_fixture::WriteLoginRecords(folder_.File("utmp"),
                                     {{USER_PROCESS, "nobody", "console", "", session_, ""}});
    SetLoginRecordFile(folder_.File("utmp"));
    ResetSessionsForTesting();
    UpdateLocalUserOnConsoleFromMainThread("any");  // no ";": no X server test
  }

  void TearDown() override {
    manager_.reset();
    SetLoginRecordFile("");
    ResetSessionsForTesting();
    if (session_ > 0) {
      kill(session_, SIGKILL);
      waitpid(session_, nullptr, 0);
    }
    xvfb_.Stop();
  }

  void StartDisplay() {
    ASSERT_TRUE(xvfb_.Start(folder_.File("xvfb.log"), "800x600x24"))
        << ReadFile(folder_.File("xvfb.log"));
    display_ = xvfb_.Name();
  }

  std::string X(const std::string& command) {
    return CommandOutput("DISPLAY=" + display_ + " " + command);
  }
  void Click(int x, int y) {
    RunCommand("DISPLAY=" + display_ + " xdotool mousemove " + std::to_string(x) + " " +
               std::to_string(y) + " click 1");
  }
  void Screenshot(const std::string& name) {
    std::string folder = ORV_MANAGER_SCREENSHOTS;
    ASSERT_EQ(RunCommand("mkdir -p " + ShellQuote(folder)), 0);
    RunCommand("DISPLAY=" + display_ + " xwd -silent -root | xwdtopnm 2>/dev/null | pnmtopng > " +
               ShellQuote(folder + "/" + name + ".png"));
  }

  std::unique_ptr<UIActionData> Answer(std::uint64_t id, std::chrono::seconds patience) {
    std::unique_ptr<UIActionData> found;
    PollFor(patience, [&] {
      std::list<std::unique_ptr<UIData>> more;
      toMain_.ReadMessages(more);
      for (auto& r : more) {
        if (r->GetKind() == UIUserLoginData::kTypeId)
          loginCode_ = static_cast<UIUserLoginData&>(*r).channelStatus.code;
        if (r->GetKind() == UIActionData::kTypeId && static_cast<UIActionData&>(*r).actionId == id)
          found.reset(static_cast<UIActionData*>(r.release()));
      }
      return found != nullptr;
    });
    return found;
  }

  // What the manager told the main thread, for a failure's message.
  std::string Records() {
    std::list<std::unique_ptr<UIData>> more;
    toMain_.ReadMessages(more);
    std::string text;
    for (auto& r : more) {
      text += " " + std::to_string(r->GetKind());
      if (r->GetKind() == UISessionErrorData::kTypeId)
        text += "(" + static_cast<UISessionErrorData&>(*r).channelStatus.ToText() + ")";
    }
    return text;
  }

  TempFolder folder_;
  std::string display_;
  XvfbDisplay xvfb_;
  pid_t session_ = -1;
  int loginCode_ = -1;
  UIDataQueue toManager_, toMain_, toControl_, toFastQuery_;
  std::unique_ptr<IOMan> manager_;
};

TEST_F(UIManagerWindow, AnActionRequestIsTakenInTheDialog) {
  if (HasFatalFailure())
    return;
  IOManConfig config;
  // The UI runs as the session's user, from where that user may read it.
  config.uiProgram = CopyForAnotherUser(folder_, ORV_XORVCLIENTUI_PATH);
  config.uiLoginFolder = FileLocation(View(folder_.Path()));
  config.settings.remindInterval = TimeInterval::Minute() * 60;
  manager_ = std::make_unique<IOMan>(toManager_, toMain_, toControl_, toFastQuery_, config);

  auto a = std::make_unique<UIActionData>();
  a->actionId = 701;
  a->title = UIText(View("Install the update"));
  a->shortDescription = UIText(View("Brings the agent's tools up to date."));
  a->cancellable = true;
  a->relativeDeadline = 86400;
  toManager_.WriteMessage(std::move(a));

  ASSERT_TRUE(PollFor(std::chrono::seconds(60), [&] {
    std::list<std::unique_ptr<UIData>> more;
    toMain_.ReadMessages(more);
    for (auto& r : more)
      if (r->GetKind() == UIUserLoginData::kTypeId)
        loginCode_ = static_cast<UIUserLoginData&>(*r).channelStatus.code;
    return loginCode_ != -1;
  }));
  ASSERT_EQ(loginCode_, 0);
  std::string ids =
      X("timeout 60 xdotool search --sync --onlyvisible --name "
        "'^Velkor Action Requests$'");
  std::string window = ids.substr(0, ids.find('\n'));
  if (window.empty())
    Screenshot("manager_no_dialog");
  ASSERT_FALSE(window.empty()) << Records() << "\n" << X("xwininfo -root -tree");
  std::string form = FirstChildWindow(display_, window);
  ASSERT_FALSE(form.empty());
  std::vector<WindowBox> boxes = ChildWindows(display_, form);
  ASSERT_EQ(boxes.size(), 11u) << X("xwininfo -tree -id " + window);
  Screenshot("manager_action_request");
  // The list is refreshed every second; a click between refreshes may meet the dialog
  // disabled, so the row and Take are clicked until the answer arrives.
  const WindowBox& viewport = boxes[3];
  const WindowBox& take = boxes[5];
  std::unique_ptr<UIActionData> answer;
  for (int attempt = 0; attempt < 20 && !answer; ++attempt) {
    Click(viewport.x + 40, viewport.y + 8);
    Click(take.x + take.width / 2, take.y + take.height / 2);
    answer = Answer(701, std::chrono::seconds(3));
  }
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->accepted);
  EXPECT_FALSE(answer->cancelled);
  EXPECT_EQ(Str(answer->taker.Ref()), "nobody");
  Screenshot("manager_action_taken");
}

}  // namespace

}  // namespace orv::agent_ui
