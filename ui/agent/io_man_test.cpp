#include "ui/agent/io_man.h"

#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmpx.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "inspectors/system/login_records.h"
#include "inspectors/system/sessions.h"
#include "foundation/settings/action_history.h"
#include "foundation/settings/pending_offer_hides.h"
#include "testing/foundation/file_system_faults.h"
#include "testing/foundation/held_database.h"
#include "testing/foundation/test_support.h"
#include "testing/foundation/utf8_views.h"
#include "testing/inspectors/login_fixtures.h"
#include "ui/agent/ui_interface.h"

using namespace orv::messages;
using namespace orv::control;
using namespace orv::system;
using namespace orv::http;
using namespace orv::base;
using namespace orv::settings;
using namespace orv::files;

extern char** environ;

namespace orv::agent_ui {

namespace {

using testing_text::Str;
using testing_text::View;

constexpr const char* kUser = "nobody";
constexpr auto kPatience = std::chrono::seconds(40);

bool PollUntil(const std::function<bool()>& ready, const std::function<void()>& between = nullptr) {
  auto until = std::chrono::steady_clock::now() + kPatience;
  while (!ready()) {
    if (std::chrono::steady_clock::now() > until)
      return false;
    if (between)
      between();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

std::unique_ptr<UIActionData> Action(std::uint64_t id) {
  auto a = std::make_unique<UIActionData>();
  a->actionId = id;
  a->title = UIText(View("Install the update"));
  a->shortDescription = UIText(View("It takes a minute"));
  a->cancellable = true;
  a->relativeDeadline = 86400;
  return a;
}

class UIManager : public ::testing::Test {
 protected:
  void SetUp() override {
    ORV_REQUIRE_PEER(geteuid() == 0, "root (the UI processes run as another user)");
    ORV_REQUIRE_TOOL("python3");
    // The UI's user writes its notes here.
    ASSERT_EQ(chmod(folder_.Path().c_str(), 0777), 0);
    program_ = folder_.File("ui_manager_peer.py");
    WriteFile(program_, Slurp(UI_MANAGER_PEER));
    ASSERT_EQ(chmod(program_.c_str(), 0755), 0);
    // The peer's frame functions.
    WriteFile(folder_.File("ui_stand_in.py"), Slurp(UI_STAND_IN));
  }
  void TearDown() override {
    manager_.reset();
    EXPECT_TRUE(PollUntil([] { return PendingUIProcessCount() == 0; }))
        << "a UI process was left unreaped";
  }

  IOManConfig Config() {
    IOManConfig config;
    config.uiProgram = program_;
    config.uiArgument = folder_.Path();
    config.uiLoginFolder = FileLocation(View(folder_.Path()));
    config.clock = [this] { return Instant::Now() + TimeInterval::Second() * offset_.load(); };
    config.logins = [this] {
      std::lock_guard<std::mutex> held(loginLock_);
      return logins_;
    };
    return config;
  }
  void Start() { Start(Config()); }
  void Start(const IOManConfig& config) {
    manager_ = std::make_unique<IOMan>(toManager_, toMain_, toControl_, toFastQuery_, config);
  }
  // Config() with an action history at path, made there for the manager to open.
  IOManConfig WithHistory(const std::string& path) {
    IOManConfig config = Config();
    config.withActionHistory = true;
    config.actionHistoryLocation = FileLocation(View(path));
    { ActionHistoryIO made(config.actionHistoryLocation, quietHistory_); }
    return config;
  }
  // The file marked immutable while mark lives; false, the skip said, where no mark holds.
  static bool MarkedImmutable(std::unique_ptr<ImmutableFile>& mark, const std::string& path) {
    mark = std::make_unique<ImmutableFile>(path);
    if (mark->Set())
      return true;
    std::cout << MissingPeerMessage("the immutable mark: " + mark->Why(), PeerDecision::kSkip)
              << "\n";
    return false;
  }

  void AddLogin(std::uint32_t id, const std::string& mode, const char* user = kUser) {
    WriteFile(folder_.File("mode-" + std::to_string(id)), mode);
    std::lock_guard<std::mutex> held(loginLock_);
    logins_.emplace_back(View(user), static_cast<std::int32_t>(id), true);
  }
  void DropLogins() {
    std::lock_guard<std::mutex> held(loginLock_);
    logins_.clear();
  }

  std::vector<std::string> Seen(std::uint32_t id) {
    std::vector<std::string> lines;
    std::istringstream in(Slurp(folder_.File("seen-" + std::to_string(id))));
    for (std::string line; std::getline(in, line);)
      lines.push_back(line);
    return lines;
  }
  bool HasSeen(std::uint32_t id, const std::string& record) {
    for (const std::string& line : Seen(id))
      if (line == record)
        return true;
    return false;
  }
  // The UI process's id as it wrote it; 0 when it has written none (never a process group).
  pid_t UIPid(std::uint32_t id) {
    return static_cast<pid_t>(std::atoi(Slurp(folder_.File("pid-" + std::to_string(id))).c_str()));
  }
  void KillUI(std::uint32_t id) {
    pid_t pid = UIPid(id);
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, SIGKILL), 0);
  }

  // The first record for the main thread of that class that passes the test, taken out of
  // those seen; the manager's clock moves on by `step` seconds between looks.
  template <class T>
  std::unique_ptr<T> Await(const std::function<bool(const T&)>& wanted = nullptr,
                           std::int64_t step = 0) {
    std::unique_ptr<T> found;
    PollUntil(
        [&] {
          std::list<std::unique_ptr<UIData>> more;
          toMain_.ReadMessages(more);
          got_.splice(got_.end(), more);
          for (auto it = got_.begin(); it != got_.end(); ++it) {
            if ((*it)->GetKind() != T::kTypeId)
              continue;
            auto* cast = dynamic_cast<T*>(it->get());
            if (cast == nullptr || (wanted && !wanted(*cast)))
              continue;
            it->release();
            found.reset(cast);
            got_.erase(it);
            return true;
          }
          return false;
        },
        [&] { offset_ += step; });
    return found;
  }

  std::unique_ptr<UIActionData> AwaitAnswer(std::uint64_t id) {
    return Await<UIActionData>([id](const UIActionData& a) { return a.actionId == id; });
  }

  TempFolder folder_;
  std::string program_;
  UIDataQueue toManager_, toMain_, toControl_, toFastQuery_;
  std::atomic<std::int64_t> offset_{0};
  std::mutex loginLock_;
  std::vector<SessionInfo> logins_;
  std::list<std::unique_ptr<UIData>> got_;
  std::unique_ptr<IOMan> manager_;
  struct QuietHistory : ActionHistoryLogger {
    void Log(const UStringRef<UTF8>&) override {}
  } quietHistory_;
};

TEST_F(UIManager, AnActionRequestReachesTheUIAndItsAnswerComesBack) {
  struct Case {
    const char* mode;
    bool accepted;
  };
  for (const Case& c : {Case{"accept", true}, Case{"cancel", false}}) {
    SCOPED_TRACE(c.mode);
    got_.clear();
    AddLogin(11, c.mode);
    Start();
    auto login = Await<UIUserLoginData>();
    ASSERT_TRUE(login);
    EXPECT_EQ(login->channelStatus.code, IOChannelStatus::Started) << login->channelStatus.ToText();
    ASSERT_TRUE(PollUntil([&] { return HasSeen(11, "InitializationInfo"); }));

    toManager_.WriteMessage(Action(501));
    auto answer = AwaitAnswer(501);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->accepted, c.accepted);
    EXPECT_EQ(answer->cancelled, !c.accepted);
    EXPECT_FALSE(answer->notShown);
    EXPECT_EQ(Str(answer->taker.Ref()), kUser);
    // The request was held with the user to ask, and its deadline told to the main thread.
    auto constraint = Await<UIChangeActionConstraintData>();
    ASSERT_TRUE(constraint);
    EXPECT_EQ(constraint->constraintCode, UIChangeActionConstraintData::kUserCanBeAsked);
    ASSERT_TRUE(Await<UISetRunAtTimeData>());
    // Every UI is told to take the dialog down.
    ASSERT_TRUE(PollUntil([&] { return HasSeen(11, "RemoveRequest"); }));
    std::vector<std::string> seen = Seen(11);
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen[0], "InitializationInfo");
    EXPECT_EQ(seen[1], "ActionRequest");

    manager_.reset();
    DropLogins();
    unlink(folder_.File("seen-11").c_str());
  }
}

// A UI's questions on an action's progress are answered from what the main thread last
// published: the busy state of the agent and the download manager's estimate.
TEST_F(UIManager, ProgressQuestionsAreAnsweredFromThePublishedState) {
  ClientStateSnapshot state;
  state.SetDownloadEstimator([](std::uint64_t id) {
    DownloadEstimate e;
    if (id == 42)
      e = DownloadEstimate{1500, 4096, true};
    return e;
  });
  IOManConfig config = Config();
  config.clientState = &state;
  AddLogin(12, "accept");
  Start(config);
  ASSERT_TRUE(PollUntil([&] { return HasSeen(12, "InitializationInfo"); }));
  struct Case {
    const char* name;
    EngineBusyState engine;
    bool mainLoopBusy;
    std::uint64_t asked;
    const char* state;
    const char* download;
  } cases[] = {
      {"idle", {}, false, 42, "Ready", "42 true 4096 1500"},
      {"gathering", {}, true, 42, "Busy", "42 true 4096 1500"},
      {"running it", {true, false, true, 42}, false, 42, "RunningThisAction", "42 true 4096 1500"},
      {"running another", {true, false, true, 42}, false, 7, "Busy", "7 false 0 0"},
      {"blocked", {false, true, false, 0}, false, 42, "Busy", "42 true 4096 1500"},
  };
  std::uint64_t messageId = 900;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    state.PublishEngineState(c.engine);
    state.PublishMainLoopBusy(c.mainLoopBusy);
    const std::string asked = std::to_string(c.asked);
    toManager_.WriteMessage(std::make_unique<UIMessageData>(
        ++messageId, View("ask " + asked), View(c.name), View(""), View(""), 0, false, true));
    const std::string progress = "ActionProgress " + asked + " " + c.state;
    const std::string download = std::string("DownloadProgress ") + c.download;
    EXPECT_TRUE(PollUntil([&] { return HasSeen(12, progress) && HasSeen(12, download); }))
        << progress << " / " << download;
    // Each case is asked once: the next one starts from a clean list.
    WriteFile(folder_.File("seen-12"), "");
  }
}

// The pauses of the loop and of the channel's write thread only pace a manager with nothing
// queued: with both set to an hour, a new UI is still initialised and each request still
// goes to it and its answer back to the main thread.
TEST_F(UIManager, QueuedRecordsAndAnswersEndThePauses) {
  AddLogin(12, "accept");
  IOManConfig config = Config();
  config.pauseForTest = std::chrono::hours(1);
  Start(config);
  ASSERT_TRUE(Await<UIUserLoginData>());
  ASSERT_TRUE(PollUntil([&] { return HasSeen(12, "InitializationInfo"); }));
  for (std::uint64_t id : {601, 602}) {
    SCOPED_TRACE(id);
    toManager_.WriteMessage(Action(id));
    auto answer = AwaitAnswer(id);
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->accepted);
  }
}

TEST_F(UIManager, AHeldRequestReachesAUIStartedLater) {
  Start();
  toManager_.WriteMessage(Action(502));
  auto held = Await<UIChangeActionConstraintData>();
  ASSERT_TRUE(held);
  EXPECT_EQ(held->constraintCode, UIChangeActionConstraintData::kNoUserToAsk);

  AddLogin(12, "accept");
  // The next refresh of the logins comes at most 30 s later on the manager's clock.
  auto answer = Await<UIActionData>(nullptr, 5);
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->accepted);
  EXPECT_EQ(answer->actionId, 502u);
  std::vector<std::string> seen = Seen(12);
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen[0], "InitializationInfo");
  EXPECT_EQ(seen[1], "ActionRequest");
}

// The main thread stores the console user after the manager's first look at the logins; a
// request that needs a user and comes at once is not run unasked: it waits for that user's UI
// (the manager's clock stands still, so no timed refresh comes).
TEST_F(UIManager, ARequestNeedingAUserWaitsForTheUIOfALoginJustStored) {
  Start();
  toManager_.WriteMessage(Action(505));
  ASSERT_TRUE(Await<UIChangeActionConstraintData>());  // the logins were read: none
  AddLogin(14, "accept");
  NoteConsoleUserChanged();
  auto a = Action(506);
  a->needsUser = true;
  toManager_.WriteMessage(std::move(a));
  auto answer = AwaitAnswer(506);
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->accepted);
  EXPECT_FALSE(answer->notShown);
  EXPECT_TRUE(HasSeen(14, "ActionRequest"));
}

TEST_F(UIManager, AUIStartedLaterReceivesTheKeptRecordsStillCurrent) {
  Start();
  auto offer = std::make_unique<UIOfferData>();
  offer->offerId = 601;
  offer->title = UIText(View("Fonts"));
  toManager_.WriteMessage(std::move(offer));
  toManager_.WriteMessage(std::make_unique<UIMessageData>(602, View("t"), View("lasting"), View(""),
                                                          View(""), 0, false, false));
  toManager_.WriteMessage(std::make_unique<UIMessageData>(603, View("t"), View("brief"), View(""),
                                                          View(""), 1, false, false));
  auto progress = std::make_unique<UIActionProgressData>();
  progress->actionId = 604;
  progress->statusText = "Running: one";
  toManager_.WriteMessage(std::move(progress));
  ASSERT_TRUE(PollUntil([&] { return toManager_.Size() == 0; }));

  AddLogin(13, "accept");
  // The logins are read again at most 30 s later on the manager's clock; by then the brief
  // message has expired.
  auto login = Await<UIUserLoginData>(nullptr, 5);
  ASSERT_TRUE(login);
  ASSERT_TRUE(PollUntil([&] { return HasSeen(13, "ProgressNotification"); }));
  // A record sent now comes after everything replayed.
  toManager_.WriteMessage(std::make_unique<UIActionRunningTray>(true));
  ASSERT_TRUE(PollUntil([&] { return HasSeen(13, "ActionRunningTray"); }));
  std::vector<std::string> seen = Seen(13);
  EXPECT_EQ(seen, (std::vector<std::string>{"InitializationInfo", "OfferAvailable",
                                            "ProgressNotification", "MessageRequest",
                                            "ActionRunningTray"}));
}

TEST_F(UIManager, AFaultyUIEndsAloneWhileAnotherGoesOn) {
  struct Case {
    const char* mode;
    std::int32_t code;  // the kill reason the manager reports
  };
  for (const Case& c :
       {Case{"badframe", IOChannelStatus::Oversized}, Case{"oversized", IOChannelStatus::Oversized},
        Case{"cut", IOChannelStatus::ShortBody}, Case{"badxml", IOChannelStatus::CloseRequested},
        Case{"stuck", -1}}) {
    SCOPED_TRACE(c.mode);
    got_.clear();
    AddLogin(21, c.mode);
    AddLogin(22, "accept");
    Start();
    ASSERT_TRUE(PollUntil(
        [&] { return HasSeen(21, "InitializationInfo") && HasSeen(22, "InitializationInfo"); }));
    if (c.code == -1) {
      KillUI(21);
      if (HasFatalFailure())
        return;
    }
    auto killed = Await<UISessionErrorData>(nullptr, 1);
    ASSERT_TRUE(killed);
    if (c.code != -1) {
      EXPECT_EQ(killed->channelStatus.code, c.code) << killed->channelStatus.ToText();
    }
    EXPECT_NE(killed->channelStatus.code, 0);

    toManager_.WriteMessage(Action(503));
    auto answer = AwaitAnswer(503);
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->accepted);
    EXPECT_FALSE(HasSeen(21, "ActionRequest"));

    manager_.reset();
    DropLogins();
    unlink(folder_.File("seen-21").c_str());
    unlink(folder_.File("seen-22").c_str());
  }
}

TEST_F(UIManager, AUIThatDiesIsStartedAgainAfterItsPause) {
  AddLogin(31, "stuck");
  Start();
  ASSERT_TRUE(PollUntil([&] { return HasSeen(31, "InitializationInfo"); }));
  pid_t first = UIPid(31);
  ASSERT_TRUE(Await<UIUserLoginData>());  // the first start
  WriteFile(folder_.File("mode-31"), "accept");
  KillUI(31);
  if (HasFatalFailure())
    return;
  ASSERT_TRUE(Await<UISessionErrorData>());
  // Restarted only once 300 s have passed on the manager's clock, with its try counted.
  auto again = Await<UIUserLoginData>(nullptr, 10);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->channelStatus.code, IOChannelStatus::Started);
  EXPECT_GE(offset_.load(), IOMan::kRetryAfterLaunchSeconds - 10);
  ASSERT_TRUE(PollUntil([&] { return UIPid(31) != first; }));
  toManager_.WriteMessage(Action(504));
  auto answer = AwaitAnswer(504);
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->accepted);
}

// A forced request's deadline is the UI's to keep while its UI lives; once the only UI that
// showed it has died, the manager itself lets the deadline pass.
TEST_F(UIManager, TheManagerKeepsTheDeadlineOfARequestWhoseUIDied) {
  for (bool uiDies : {true, false}) {
    SCOPED_TRACE(uiDies ? "the UI dies" : "the UI lives");
    got_.clear();
    offset_ = 0;
    AddLogin(51, "stuck");
    Start();
    ASSERT_TRUE(PollUntil([&] { return HasSeen(51, "InitializationInfo"); }));
    ASSERT_TRUE(Await<UIUserLoginData>());
    std::uint64_t id = uiDies ? 505 : 506;
    auto a = Action(id);
    a->userInterfaceWanted = true;
    a->forceValue = 1;
    a->deadline = TimeObject(Instant::Now() + TimeInterval::Second() * 100, TimeZone::Local());
    toManager_.WriteMessage(std::move(a));
    auto shown = Await<UIChangeActionConstraintData>();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->constraintCode, UIChangeActionConstraintData::kUserCanBeAsked);
    if (uiDies) {
      KillUI(51);
      if (HasFatalFailure())
        return;
      ASSERT_TRUE(Await<UISessionErrorData>(nullptr, 1));
      // Past the deadline, well before the 300 s after which the UI would be restarted.
      auto released = Await<UIActionData>(nullptr, 5);
      ASSERT_TRUE(released);
      EXPECT_EQ(released->actionId, id);
      EXPECT_TRUE(released->notShown);
      EXPECT_FALSE(released->accepted);
      EXPECT_GE(offset_.load(), 100 - 10);
    } else {
      offset_ = 150;
      // Two group-filter requests with no UI of their group answer in two later passes;
      // once the second has answered, a pass past the deadline has run.
      for (std::uint64_t barrier : {901, 902}) {
        auto b = Action(barrier);
        b->groupFilter = true;
        b->targetGroup = UIText(View("l:nobody-here"));
        toManager_.WriteMessage(std::move(b));
        ASSERT_TRUE(Await<UIChangeActionConstraintData>(
            [barrier](const UIChangeActionConstraintData& c) { return c.actionId == barrier; }));
      }
      for (const auto& r : got_)
        EXPECT_NE(r->GetKind(), UIActionData::kTypeId);
    }
    manager_.reset();
    DropLogins();
    unlink(folder_.File("seen-51").c_str());
  }
}

TEST_F(UIManager, RecordsForEveryUIAndForAGroupReachTheirUIs) {
  AddLogin(61, "accept");
  Start();
  ASSERT_TRUE(PollUntil([&] { return HasSeen(61, "InitializationInfo"); }));
  toManager_.WriteMessage(std::make_unique<UIMessageData>(
      71, View("Done"), View("Installed"), View("l:nobody-here"), View(""), 0, true, false));
  toManager_.WriteMessage(std::make_unique<UITrayModeMessage>(3));
  toManager_.WriteMessage(std::make_unique<UIMessageData>(72, View("Done"), View("Installed"),
                                                          View(""), View(""), 0, true, false));
  ASSERT_TRUE(PollUntil([&] { return HasSeen(61, "MessageRequest"); }));
  std::vector<std::string> seen = Seen(61);
  // In order, and the message for a group the user is not in never came.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[1], "TrayModeMessage");
  EXPECT_EQ(seen[2], "MessageRequest");
}

TEST_F(UIManager, NoUIRunsAsRoot) {
  AddLogin(41, "accept", "root");
  Start();
  auto login = Await<UIUserLoginData>();
  ASSERT_TRUE(login);
  EXPECT_EQ(login->channelStatus.code, IOChannelStatus::UnknownUIUser);
  EXPECT_TRUE(login->channelStatus.failedBeforeLaunch);
  EXPECT_EQ(Slurp(folder_.File("pid-41")), "");
}

// The console login through the platform layer: a login record of the test's own whose
// process the test starts and ends.
TEST_F(UIManager, LoginsAppearAndGo) {
  pid_t session = 0;
  char sleepName[] = "sleep";
  char forever[] = "1000";
  char* argv[] = {sleepName, forever, nullptr};
  ASSERT_EQ(posix_spawnp(&session, "sleep", nullptr, nullptr, argv, environ), 0);
  login_fixture::WriteLoginRecords(folder_.File("utmp"),
                                   {{USER_PROCESS, kUser, "console", "", session, ""}});
  SetLoginRecordFile(folder_.File("utmp"));
  ResetSessionsForTesting();
  UpdateLocalUserOnConsoleFromMainThread("any");  // no ";": no X server test
  WriteFile(folder_.File("mode-" + std::to_string(session)), "accept");

  IOManConfig config = Config();
  config.logins = nullptr;
  Start(config);
  auto on = Await<UIActivityTrackingLogOn>();
  ASSERT_TRUE(on);
  EXPECT_EQ(on->channelId, static_cast<std::uint32_t>(session));
  auto id = static_cast<std::uint32_t>(session);
  ASSERT_TRUE(PollUntil([&] { return HasSeen(id, "InitializationInfo"); }));
  EXPECT_EQ(manager_->GetLocalLoginCount(), 1u);
  pid_t ui = UIPid(id);
  ASSERT_GT(ui, 0);

  kill(session, SIGKILL);
  waitpid(session, nullptr, 0);
  UpdateLocalUserOnConsoleFromMainThread("any");
  auto gone = Await<UISessionErrorData>(nullptr, 5);
  ASSERT_TRUE(gone);
  EXPECT_EQ(gone->channelStatus.code, 0);
  auto off = Await<UIActivityTrackingLogOff>();
  ASSERT_TRUE(off);
  EXPECT_EQ(off->channelId, id);
  EXPECT_EQ(manager_->GetLocalLoginCount(), 0u);
  // The UI process of the login that went sees the end of its pipe and ends.
  EXPECT_TRUE(PollUntil([&] { return kill(ui, 0) != 0; }));
  SetLoginRecordFile("");
  ResetSessionsForTesting();
}

TEST(UIInterface, AnswersAsIfNoUIRanBeforeItStartsAndAfterItEnds) {
  EXPECT_EQ(GetIOManPtr(), nullptr);
  EXPECT_FALSE(ExistsUILocalLogin());
  EXPECT_FALSE(ExistsMDVisible());
  EXPECT_FALSE(GetUIUseLocale());
  TerminateUI();  // nothing to end
  WriteToIOMan(std::make_unique<UIRemoveActionData>(7));
  EXPECT_TRUE(GetUIMainToIOManQueue().PeekPendingMessage());

  IOManConfig config;
  config.uiProgram = "/nonexistent";
  config.logins = [] { return std::vector<SessionInfo>(); };
  UIMainInitialize(config);
  std::shared_ptr<IOMan> first = GetIOManPtr();
  ASSERT_NE(first, nullptr);
  UIMainInitialize(config);
  EXPECT_EQ(GetIOManPtr(), first);
  // The record written before the start is taken by the manager.
  EXPECT_TRUE(PollUntil([] { return !GetUIMainToIOManQueue().PeekPendingMessage(); }));
  SetUIUseLocale(true);
  EXPECT_TRUE(GetUIUseLocale());
  first.reset();
  TerminateUI();
  EXPECT_EQ(GetIOManPtr(), nullptr);
  EXPECT_FALSE(GetUIUseLocale());
}

TEST_F(UIManager, TheUsersOfferStatesOutliveARestartOfTheManager) {
  TempFolder stores;
  IOManConfig config = Config();
  config.withActionHistory = true;
  config.actionHistoryLocation = FileLocation(View(stores.File("ActionHistory.db")));
  config.userSettingsLocation = FileLocation(View(stores.File("UserSettings.db")));
  auto offer = [] {
    auto o = std::make_unique<UIOfferData>();
    o->offerId = 801;
    o->title = UIText(View("Fonts"));
    o->announce = true;
    return o;
  };
  auto offersSeen = [&](std::uint32_t id) {
    std::vector<std::string> lines;
    std::istringstream in(Slurp(folder_.File("offers-" + std::to_string(id))));
    for (std::string line; std::getline(in, line);)
      lines.push_back(line);
    return lines;
  };

  Start(config);
  ASSERT_TRUE(manager_->HasActionHistory());
  ASSERT_TRUE(manager_->HasUserSettings());
  AddLogin(71, "accept", "nobody");
  ASSERT_TRUE(PollUntil([&] { return HasSeen(71, "InitializationInfo"); }, [&] { offset_ += 5; }));
  toManager_.WriteMessage(offer());
  ASSERT_TRUE(PollUntil([&] { return offersSeen(71).size() == 1; }));
  EXPECT_EQ(offersSeen(71)[0], "801 true");

  manager_.reset();
  ASSERT_TRUE(PollUntil([] { return PendingUIProcessCount() == 0; }));
  Start(config);
  AddLogin(72, "accept", "daemon");
  auto starts = [&](std::uint32_t id) {
    std::vector<std::string> seen = Seen(id);
    return std::count(seen.begin(), seen.end(), "InitializationInfo");
  };
  ASSERT_TRUE(PollUntil([&] { return starts(71) == 2 && starts(72) == 1; }, [&] { offset_ += 5; }));
  toManager_.WriteMessage(offer());
  ASSERT_TRUE(PollUntil([&] { return offersSeen(71).size() == 2 && offersSeen(72).size() == 1; }));
  EXPECT_EQ(offersSeen(71)[1], "801 false") << "seen before the restart";
  EXPECT_EQ(offersSeen(72)[0], "801 true") << "new to this user";

  // Withdrawn while listed, the states stay; withdrawn again, they go.
  struct Quiet : ActionHistoryLogger {
    void Log(const UStringRef<UTF8>&) override {}
  } quiet;
  ActionHistoryIO history(config.actionHistoryLocation, quiet);
  toManager_.WriteMessage(std::make_unique<UIRemoveOfferData>(801, true));
  ASSERT_TRUE(PollUntil([&] { return HasSeen(72, "RemoveRequest"); }));
  EXPECT_FALSE(history.OfferIsHidden(801, View("nobody")).IsNull());
  EXPECT_FALSE(history.OfferIsHidden(801, View("daemon")).IsNull());
  toManager_.WriteMessage(std::make_unique<UIRemoveOfferData>(801, false));
  EXPECT_TRUE(PollUntil([&] {
    return history.OfferIsHidden(801, View("nobody")).IsNull() &&
           history.OfferIsHidden(801, View("daemon")).IsNull();
  }));
}

TEST_F(UIManager, StoresThatCannotBeOpenedAreLoggedAndTheManagerGoesOn) {
  IOManConfig config = Config();
  config.withActionHistory = true;
  config.actionHistoryLocation = FileLocation(View(folder_.File("no folder/ActionHistory.db")));
  config.userSettingsLocation = FileLocation(View(folder_.File("no folder/UserSettings.db")));
  Start(config);
  EXPECT_FALSE(manager_->HasActionHistory());
  EXPECT_FALSE(manager_->HasUserSettings());
  std::list<std::unique_ptr<UIData>> lines;
  toControl_.ReadMessages(lines);
  std::vector<std::string> texts;
  for (const auto& r : lines)
    if (r->GetKind() == UILogData::LogRecord) {
      std::string text = Str(static_cast<const UILogData&>(*r).message.Ref());
      texts.push_back(text.substr(0, text.find(':') + 1));
    }
  EXPECT_EQ(texts, (std::vector<std::string>{"ActionHistoryIO failed to initialize:",
                                             "UserSettings failed to initialize:"}));
  // Without a history every offer stays new; the manager still serves its UIs.
  AddLogin(73, "accept");
  ASSERT_TRUE(PollUntil([&] { return HasSeen(73, "InitializationInfo"); }, [&] { offset_ += 5; }));
}

// A history another process holds locked at the start neither holds up the start nor stays
// unopened: the manager's loop opens it again once the lock goes, and the log tells of the
// failure once and of the opening.
TEST_F(UIManager, AHistoryLockedAtTheStartIsOpenedOnceTheLockGoes) {
  TempFolder stores;
  IOManConfig config = Config();
  config.withActionHistory = true;
  config.actionHistoryLocation = FileLocation(View(stores.File("ActionHistory.db")));
  HeldDatabase holder(stores.File("ActionHistory.db"));
  ASSERT_TRUE(holder.Held());
  const auto before = std::chrono::steady_clock::now();
  Start(config);
  // Far below the SQLite layer's bound on a wait for a lock (60 s), whatever the load.
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(30));
  EXPECT_FALSE(manager_->HasActionHistory());
  std::vector<std::string> texts;
  auto logged = [&] {
    std::list<std::unique_ptr<UIData>> lines;
    toControl_.ReadMessages(lines);
    for (const auto& r : lines)
      if (r->GetKind() == UILogData::LogRecord)
        texts.push_back(Str(static_cast<const UILogData&>(*r).message.Ref()));
  };
  // Tries while the lock holds fail again without a word.
  offset_ += IOMan::kHistoryRetrySeconds * 3;
  ASSERT_TRUE(holder.Release());
  ASSERT_TRUE(PollUntil([&] { return manager_->HasActionHistory(); }, [&] { offset_ += 1; }));
  ASSERT_TRUE(PollUntil([&] {
    logged();
    return texts.size() >= 2;
  }));
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0].rfind("ActionHistoryIO failed to initialize: ", 0), 0u) << texts[0];
  EXPECT_NE(texts[0].find("locked"), std::string::npos) << texts[0];
  EXPECT_EQ(texts[1], "ActionHistoryIO initialized");
  // The opened store serves the users' offer states.
  AddLogin(74, "accept", "nobody");
  ASSERT_TRUE(PollUntil([&] { return HasSeen(74, "InitializationInfo"); }, [&] { offset_ += 5; }));
  auto offer = std::make_unique<UIOfferData>();
  offer->offerId = 802;
  offer->title = UIText(View("Fonts"));
  offer->announce = true;
  toManager_.WriteMessage(std::move(offer));
  struct Quiet : ActionHistoryLogger {
    void Log(const UStringRef<UTF8>&) override {}
  } quiet;
  ActionHistoryIO history(config.actionHistoryLocation, quiet);
  EXPECT_TRUE(PollUntil([&] { return !history.OfferIsHidden(802, View("nobody")).IsNull(); }));
}

// A history opened late serves the users as one opened at the start: it reaches the handler
// of their messages (an offer a user hides is kept hidden), and once open a request waits
// for another process's commits, longer than an opening waits for a lock. Its next opening
// counts on the monotonic clock: the wall clock set back an hour after the failed try
// holds it back no longer.
TEST_F(UIManager, AHistoryOpenedLateServesTheUsersRequests) {
  struct Case {
    const char* name;
    std::uint32_t login;
    std::uint64_t offerId;
    bool lockedMeanwhile;  // another process holds the history while the request comes
  };
  const Case cases[] = {
      {"the history free", 75, 811, false},
      {"another process holding the history for a while", 76, 812, true},
  };
  std::uint64_t messageId = 950;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder stores;
    const std::string path = stores.File("ActionHistory.db");
    IOManConfig config = Config();
    config.withActionHistory = true;
    config.actionHistoryLocation = FileLocation(View(path));
    auto holder = std::make_unique<HeldDatabase>(path);
    ASSERT_TRUE(holder->Held());
    Start(config);
    ASSERT_FALSE(manager_->HasActionHistory());
    offset_ -= 3600;
    ASSERT_TRUE(holder->Release());
    holder.reset();
    ASSERT_TRUE(PollUntil([&] { return manager_->HasActionHistory(); }));
    AddLogin(c.login, "accept", "nobody");
    ASSERT_TRUE(
        PollUntil([&] { return HasSeen(c.login, "InitializationInfo"); }, [&] { offset_ += 5; }));
    if (c.lockedMeanwhile) {
      holder = std::make_unique<HeldDatabase>(path);
      ASSERT_TRUE(holder->Held());
    }
    toManager_.WriteMessage(
        std::make_unique<UIMessageData>(++messageId, View("hide " + std::to_string(c.offerId)),
                                        View(c.name), View(""), View(""), 0, false, true));
    ASSERT_TRUE(PollUntil([&] { return HasSeen(c.login, "MessageRequest"); }));
    if (holder) {
      // The lock lasts four times as long as an opening waits for one.
      std::this_thread::sleep_for(
          std::chrono::milliseconds(IOMan::kHistoryOpenWaitMilliseconds * 4));
      ASSERT_TRUE(holder->Release());
      holder.reset();
    }
    struct Quiet : ActionHistoryLogger {
      void Log(const UStringRef<UTF8>&) override {}
    } quiet;
    ActionHistoryIO history(config.actionHistoryLocation, quiet);
    EXPECT_TRUE(PollUntil([&] {
      const NullOr<bool> hidden = history.OfferIsHidden(c.offerId, View("nobody"));
      return !hidden.IsNull() && *hidden;
    }));
    manager_.reset();
    ASSERT_TRUE(PollUntil([] { return PendingUIProcessCount() == 0; }));
    DropLogins();
  }
}

// The manager keeps the engine's rule for its history: a connection that cannot write is a
// history not opened. A file that opens for reading only (marked immutable, its folder
// mounted read-only) is not taken; one whose write is refused so (moved away while open) is
// closed at that write. Either is opened again once it can write, and an offer a user hides
// then is kept hidden.
TEST_F(UIManager, AHistoryThatCannotWriteIsOpenedAgainOnceItCan) {
  enum class Fault { immutable, readOnlyMount, movedAway };
  struct Case {
    const char* name;
    Fault fault;
    std::uint32_t login;
    std::uint64_t offerId;
  };
  const Case cases[] = {
      {"its file marked immutable", Fault::immutable, 81, 821},
      {"its folder mounted read-only", Fault::readOnlyMount, 82, 822},
      {"its file moved away while open", Fault::movedAway, 83, 823},
  };
  struct Quiet : ActionHistoryLogger {
    void Log(const UStringRef<UTF8>&) override {}
  } quiet;
  std::uint64_t messageId = 960;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder stores;
    const std::string folder = stores.File("global");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    const std::string path = folder + "/ActionHistory.db";
    const IOManConfig config = WithHistory(path);
    std::unique_ptr<ImmutableFile> mark;
    std::unique_ptr<PrivateReadOnlyBind> mount;
    if (c.fault == Fault::immutable) {
      if (!MarkedImmutable(mark, path))
        continue;
    } else if (c.fault == Fault::readOnlyMount) {
      mount = std::make_unique<PrivateReadOnlyBind>(folder);
      if (!mount->Mounted()) {
        std::cout << MissingPeerMessage("a read-only mount of the test's own: " + mount->Why(),
                                        PeerDecision::kSkip)
                  << "\n";
        continue;
      }
    }
    std::vector<std::string> logged;
    auto readLog = [&] {
      std::list<std::unique_ptr<UIData>> lines;
      toControl_.ReadMessages(lines);
      for (const auto& r : lines)
        if (r->GetKind() == UILogData::LogRecord)
          logged.push_back(Str(static_cast<const UILogData&>(*r).message.Ref()));
    };
    const auto hide = [&](std::uint64_t offerId) {
      toManager_.WriteMessage(
          std::make_unique<UIMessageData>(++messageId, View("hide " + std::to_string(offerId)),
                                          View(c.name), View(""), View(""), 0, false, true));
    };
    Start(config);
    AddLogin(c.login, "accept", "nobody");
    ASSERT_TRUE(
        PollUntil([&] { return HasSeen(c.login, "InitializationInfo"); }, [&] { offset_ += 5; }));
    if (c.fault == Fault::movedAway) {
      ASSERT_TRUE(manager_->HasActionHistory());
      ASSERT_EQ(::rename(path.c_str(), (path + ".away").c_str()), 0);
      hide(c.offerId);  // refused: the history is closed
      ASSERT_TRUE(PollUntil([&] { return !manager_->HasActionHistory(); }));
      ASSERT_EQ(::rename((path + ".away").c_str(), path.c_str()), 0);
    } else {
      EXPECT_FALSE(manager_->HasActionHistory());
      if (mark)
        mark->Clear();
      if (mount)
        mount->Clear();
    }
    ASSERT_TRUE(PollUntil([&] { return manager_->HasActionHistory(); }));
    hide(c.offerId);
    ActionHistoryIO history(config.actionHistoryLocation, quiet);
    EXPECT_TRUE(PollUntil([&] {
      const NullOr<bool> hidden = history.OfferIsHidden(c.offerId, View("nobody"));
      return !hidden.IsNull() && *hidden;
    }));
    ASSERT_TRUE(PollUntil([&] {
      readLog();
      return logged.size() >= 2;
    }));
    EXPECT_EQ(logged[0].rfind("ActionHistoryIO failed to initialize: ", 0), 0u) << logged[0];
    EXPECT_NE(logged[0].find("readonly"), std::string::npos) << logged[0];
    EXPECT_EQ(logged[1], "ActionHistoryIO initialized");
    manager_.reset();
    ASSERT_TRUE(PollUntil([] { return PendingUIProcessCount() == 0; }));
    DropLogins();
  }
}

// A hide a user makes while the manager holds no history that can write (its file marked
// immutable across the start, another process holding it across the start, its file moved
// away while open: the hide's own write refused) is kept, not dropped, and the history
// opened again takes it. Each hide is known handled before the history can take it: the
// user's next question is answered after it.
TEST_F(UIManager, AHideMadeWhileNoHistoryCanWriteIsKeptUntilOneCan) {
  enum class Fault { immutable, locked, movedAway };
  struct Case {
    const char* name;
    Fault fault;
    std::uint32_t login;
    std::uint64_t offerId;
  };
  const Case cases[] = {
      {"its file marked immutable across the start", Fault::immutable, 84, 831},
      {"another process holding it across the start", Fault::locked, 85, 832},
      {"its file moved away while open", Fault::movedAway, 86, 833},
  };
  std::uint64_t messageId = 970;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder stores;
    const std::string path = stores.File("ActionHistory.db");
    const IOManConfig config = WithHistory(path);
    std::unique_ptr<ImmutableFile> mark;
    std::unique_ptr<HeldDatabase> holder;
    if (c.fault == Fault::immutable) {
      if (!MarkedImmutable(mark, path))
        continue;
    } else if (c.fault == Fault::locked) {
      holder = std::make_unique<HeldDatabase>(path);
      ASSERT_TRUE(holder->Held());
    }
    const auto send = [&](const std::string& title) {
      toManager_.WriteMessage(std::make_unique<UIMessageData>(
          ++messageId, View(title), View(c.name), View(""), View(""), 0, false, true));
    };
    Start(config);
    AddLogin(c.login, "accept", "nobody");
    ASSERT_TRUE(
        PollUntil([&] { return HasSeen(c.login, "InitializationInfo"); }, [&] { offset_ += 5; }));
    if (c.fault == Fault::movedAway) {
      ASSERT_TRUE(manager_->HasActionHistory());
      ASSERT_EQ(::rename(path.c_str(), (path + ".away").c_str()), 0);
    } else {
      ASSERT_FALSE(manager_->HasActionHistory());
    }
    send("hide " + std::to_string(c.offerId));
    send("ask " + std::to_string(c.offerId));
    ASSERT_TRUE(PollUntil([&] {
      for (const std::string& line : Seen(c.login))
        if (line.rfind("ActionProgress " + std::to_string(c.offerId) + " ", 0) == 0)
          return true;
      return false;
    }));
    EXPECT_FALSE(manager_->HasActionHistory());
    if (mark)
      mark->Clear();
    if (holder) {
      ASSERT_TRUE(holder->Release());
      holder.reset();
    }
    if (c.fault == Fault::movedAway) {
      ASSERT_EQ(::rename((path + ".away").c_str(), path.c_str()), 0);
    }
    ActionHistoryIO history(config.actionHistoryLocation, quietHistory_);
    EXPECT_TRUE(PollUntil([&] {
      const NullOr<bool> hidden = history.OfferIsHidden(c.offerId, View("nobody"));
      return !hidden.IsNull() && *hidden.Get();
    })) << "the hide never reached the history";
    manager_.reset();
    ASSERT_TRUE(PollUntil([] { return PendingUIProcessCount() == 0; }));
    DropLogins();
  }
}

TEST_F(UIManager, ANewUIGetsTheCacheFilesMeantForItOneFolderDeep) {
  TempFolder cache;
  for (const char* name : {"logo.png", "_noselection.html", "_currentDashboard.html",
                           "_dashboard.html", "_offer12.html"})
    WriteFile(cache.File(name), "x");
  ASSERT_EQ(RunCommand("mkdir -p " + ShellQuote(cache.File("Tab/deeper"))), 0);
  WriteFile(cache.File("Tab/_currentDashboard.html"), "x");
  WriteFile(cache.File("Tab/page.html"), "x");
  WriteFile(cache.File("Tab/_technician.html"), "x");
  WriteFile(cache.File("Tab/deeper/far.html"), "x");
  IOManConfig config = Config();
  config.uiCacheFolder = FileLocation(View(cache.Path()));
  Start(config);
  AddLogin(74, "accept");
  ASSERT_TRUE(PollUntil([&] { return HasSeen(74, "InitializationInfo"); }, [&] { offset_ += 5; }));
  std::vector<std::string> files;
  std::istringstream in(Slurp(folder_.File("files-74")));
  for (std::string line; std::getline(in, line);)
    files.push_back(line);
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files,
            (std::vector<std::string>{"/_currentDashboard.html", "/_noselection.html", "/logo.png",
                                      "Tab/_currentDashboard.html", "Tab/page.html"}));
  // The user's own folder in the login folder, made for that user.
  struct stat st {};
  ASSERT_EQ(lstat(folder_.File(".74_nobody").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  struct passwd* user = getpwnam(kUser);
  ASSERT_NE(user, nullptr);
  EXPECT_EQ(st.st_uid, user->pw_uid);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
}

// A stop while a user's hide waits for a history another process holds locked ends as soon
// as the same stop with no hide waiting (measured in the same run), and the hide is not lost:
// it is kept in the pending hides record before its write is tried, so that the next start
// writes it (after a stop as after a kill, which leaves the record as it stands) and tells
// the user the offer hidden.
TEST_F(UIManager, AStopWhileAHideWaitsForALockedHistoryEndsAtOnceAndTheHideOutlivesIt) {
  struct Quiet : ActionHistoryLogger {
    void Log(const UStringRef<UTF8>&) override {}
  } quiet;
  constexpr std::uint64_t kOffer = 831;
  const OfferHide made{kOffer, kUser};
  TempFolder stores;
  const std::string path = stores.File("ActionHistory.db");
  const IOManConfig config = WithHistory(path);
  const FileLocation record = PendingOfferHidesLocation(config.actionHistoryLocation);
  std::uint64_t messageId = 980;
  auto offersTold = [&](std::uint32_t login) {
    std::vector<std::string> lines;
    std::istringstream in(Slurp(folder_.File("offer-states-" + std::to_string(login))));
    for (std::string line; std::getline(in, line);)
      lines.push_back(line);
    return lines;
  };
  auto offer = [&] {
    auto o = std::make_unique<UIOfferData>();
    o->offerId = kOffer;
    o->title = UIText(View("Fonts"));
    return o;
  };
  // The seconds the stop took; the record's text as the stop found it in `left`.
  auto stopWhileLocked = [&](bool hideWaiting, std::uint32_t login, std::string& left) {
    Start(config);
    AddLogin(login, "accept");
    EXPECT_TRUE(
        PollUntil([&] { return HasSeen(login, "InitializationInfo"); }, [&] { offset_ += 5; }));
    EXPECT_TRUE(manager_->HasActionHistory());
    toManager_.WriteMessage(offer());
    EXPECT_TRUE(PollUntil([&] { return HasSeen(login, "OfferAvailable"); }));
    HeldDatabase holder(path);
    EXPECT_TRUE(holder.Held());
    toManager_.WriteMessage(std::make_unique<UIMessageData>(
        ++messageId, View(hideWaiting ? "hide " + std::to_string(kOffer) : std::string("plain")),
        View("t"), View(""), View(""), 0, false, true));
    EXPECT_TRUE(PollUntil([&] { return HasSeen(login, "MessageRequest"); }));
    if (hideWaiting) {
      EXPECT_TRUE(PollUntil([&] {
        const std::vector<OfferHide> kept = LoadPendingOfferHides(record);
        return std::find(kept.begin(), kept.end(), made) != kept.end();
      })) << "the hide kept before its write";
    }
    left = Slurp(Str(record.PathRef()));
    std::atomic<bool> stopped{false};
    const auto from = std::chrono::steady_clock::now();
    std::thread stopper([&] {
      manager_.reset();
      stopped = true;
    });
    const bool inTime = PollUntil([&] { return stopped.load(); });
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
    holder.Release();  // a stop that waits for the lock ends now
    stopper.join();
    EXPECT_TRUE(inTime) << "the stop waited for the lock";
    DropLogins();
    EXPECT_TRUE(PollUntil([] { return PendingUIProcessCount() == 0; }));
    return seconds;
  };

  std::string left;
  const double control = stopWhileLocked(false, 91, left);
  EXPECT_TRUE(left.empty()) << left;
  const double waiting = stopWhileLocked(true, 92, left);
  EXPECT_LT(waiting, control + 5.0) << "the control's stop took " << control << " s";
  EXPECT_FALSE(left.empty());

  // A kill leaves the record as the stop found it: a start beside another history with that
  // record writes the hide as well.
  TempFolder killed;
  const IOManConfig afterKill = WithHistory(killed.File("ActionHistory.db"));
  WriteFile(Str(PendingOfferHidesLocation(afterKill.actionHistoryLocation).PathRef()), left);

  struct Start {
    const char* name;
    const IOManConfig* config;
    std::uint32_t login;
  };
  for (const Start& next :
       {Start{"after the stop", &config, 93}, Start{"after a kill", &afterKill, 94}}) {
    SCOPED_TRACE(next.name);
    this->Start(*next.config);
    AddLogin(next.login, "accept");
    ASSERT_TRUE(PollUntil([&] { return HasSeen(next.login, "InitializationInfo"); },
                          [&] { offset_ += 5; }));
    toManager_.WriteMessage(offer());
    ASSERT_TRUE(PollUntil([&] { return !offersTold(next.login).empty(); }));
    EXPECT_EQ(offersTold(next.login).back(), "831 Fonts false true");
    ActionHistoryIO history(next.config->actionHistoryLocation, quiet);
    EXPECT_TRUE(PollUntil([&] {
      const NullOr<bool> hidden = history.OfferIsHidden(kOffer, View(kUser));
      return !hidden.IsNull() && *hidden;
    }));
    const std::string written =
        Str(PendingOfferHidesLocation(next.config->actionHistoryLocation).PathRef());
    EXPECT_TRUE(PollUntil([&] { return access(written.c_str(), F_OK) != 0; }))
        << "the record stays once the history took its hides";
    manager_.reset();
    DropLogins();
    ASSERT_TRUE(PollUntil([] { return PendingUIProcessCount() == 0; }));
  }
}

// The action engine hands a waiting offer over at each of its passes: the same offer is told
// to a UI once, its page written once; what changed for the UI's user (hidden by them, a
// new title, a new description) is told once more; an offer withdrawn and offered again is
// told anew; a UI that starts later is told once.
TEST_F(UIManager, AnOfferHandedOverAgainIsToldOnlyWhenWhatItSaysChanged) {
  TempFolder cache;
  TempFolder stores;
  IOManConfig config = WithHistory(stores.File("ActionHistory.db"));
  config.uiCacheFolder = FileLocation(View(cache.Path()));
  constexpr std::uint64_t kOffer = 841;
  const std::string page = cache.File("_offer841.html");
  std::uint64_t messageId = 990;
  auto offer = [&](const char* title, const char* description) {
    auto o = std::make_unique<UIOfferData>();
    o->offerId = kOffer;
    o->title = UIText(View(title));
    o->description = UIText(View(description));
    o->announce = true;
    return o;
  };
  auto told = [&](std::uint32_t login) {
    std::vector<std::string> lines;
    std::istringstream in(Slurp(folder_.File("offer-states-" + std::to_string(login))));
    for (std::string line; std::getline(in, line);)
      lines.push_back(line);
    return lines;
  };
  // The records before it have been routed once the UI has seen this marker.
  std::map<std::uint32_t, std::size_t> marks;
  auto routed = [&](std::uint32_t login) {
    toManager_.WriteMessage(std::make_unique<UIActionRunningTray>(true));
    const std::size_t expected = ++marks[login];
    return PollUntil([&] {
      const std::vector<std::string> seen = Seen(login);
      return static_cast<std::size_t>(std::count(seen.begin(), seen.end(), "ActionRunningTray")) ==
             expected;
    });
  };
  struct Quiet : ActionHistoryLogger {
    void Log(const UStringRef<UTF8>&) override {}
  } quiet;
  ActionHistoryIO history(config.actionHistoryLocation, quiet);
  auto hiddenInTheHistory = [&] {
    const NullOr<bool> hidden = history.OfferIsHidden(kOffer, View(kUser));
    return !hidden.IsNull() && *hidden;
  };
  auto handOver = [&](int times, const char* title, const char* description) {
    for (int i = 0; i < times; ++i)
      toManager_.WriteMessage(offer(title, description));
  };

  Start(config);
  AddLogin(95, "accept");
  ASSERT_TRUE(PollUntil([&] { return HasSeen(95, "InitializationInfo"); }, [&] { offset_ += 5; }));
  handOver(1, "Fonts", "<p>one</p>");
  ASSERT_TRUE(routed(95));
  EXPECT_EQ(Slurp(page), "<p>one</p>");
  WriteFile(page, "left alone");  // a page written again would lose this
  handOver(30, "Fonts", "<p>one</p>");
  ASSERT_TRUE(routed(95));
  EXPECT_EQ(told(95), (std::vector<std::string>{"841 Fonts true false"}));
  EXPECT_EQ(Slurp(page), "left alone");

  struct Change {
    const char* name;
    bool hide;  // the user hides the offer first
    const char* title;
    const char* description;
    const char* toldAs;
  } changes[] = {
      {"hidden by the user", true, "Fonts", "<p>one</p>", "841 Fonts false true"},
      {"a new title", false, "More fonts", "<p>one</p>", "841 More fonts false true"},
      {"a new description", false, "More fonts", "<p>two</p>", "841 More fonts false true"},
  };
  std::size_t count = 1;
  for (const Change& c : changes) {
    SCOPED_TRACE(c.name);
    if (c.hide) {
      toManager_.WriteMessage(std::make_unique<UIMessageData>(
          ++messageId, View("hide 841"), View("t"), View(""), View(""), 0, false, true));
      ASSERT_TRUE(PollUntil(hiddenInTheHistory));
      // Withdrawn, so that the user who logs on later does not hide the offer too.
      toManager_.WriteMessage(std::make_unique<UIRemoveMessageData>(messageId));
    }
    handOver(20, c.title, c.description);
    ASSERT_TRUE(routed(95));
    ++count;
    ASSERT_EQ(told(95).size(), count);
    EXPECT_EQ(told(95).back(), c.toldAs);
  }
  EXPECT_EQ(Slurp(page), "<p>two</p>");

  toManager_.WriteMessage(std::make_unique<UIRemoveOfferData>(kOffer, true));
  handOver(20, "More fonts", "<p>two</p>");
  ASSERT_TRUE(routed(95));
  EXPECT_EQ(told(95).size(), count + 1) << "withdrawn and offered again";

  AddLogin(96, "accept", "daemon");
  ASSERT_TRUE(PollUntil([&] { return HasSeen(96, "InitializationInfo"); }, [&] { offset_ += 5; }));
  ASSERT_TRUE(routed(96));  // after the replay
  handOver(20, "More fonts", "<p>two</p>");
  ASSERT_TRUE(routed(96));
  EXPECT_EQ(told(96), (std::vector<std::string>{"841 More fonts true false"}));
}

}  // namespace

}  // namespace orv::agent_ui
