#include "ui/agent/io_channel.h"

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <cstdlib>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "testing/foundation/test_support.h"
#include "testing/foundation/utf8_views.h"
#include "ui/messages/ui_frame.h"

using namespace orv::messages;
using namespace orv::system;

namespace orv::agent_ui {

namespace {

using testing_text::View;

constexpr const char* kUser = "nobody";
constexpr auto kPatience = std::chrono::seconds(30);

struct QuietHost : IOChannelHost {
  std::uint32_t GetPowerState() const override { return 0; }
};

// Waits for a state by polling, bounded.
bool PollUntil(const std::function<bool()>& ready) {
  auto until = std::chrono::steady_clock::now() + kPatience;
  while (!ready()) {
    if (std::chrono::steady_clock::now() > until)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Collects what the read threads put into the shared inbound queue.
struct Inbox {
  UIMessageQueue queue;
  std::list<UIMessage> seen;

  // The next message of the given channel, waiting for it.
  bool Next(std::uint32_t channelId, UIMessage& out) {
    bool got = PollUntil([&] {
      std::list<UIMessage> more;
      queue.ReadMessages(more);
      seen.splice(seen.end(), more);
      for (auto it = seen.begin(); it != seen.end(); ++it) {
        if (it->channelId == channelId) {
          out = *it;
          seen.erase(it);
          return true;
        }
      }
      return false;
    });
    return got;
  }
};

std::map<std::string, std::string> Fields(const std::string& report,
                                          std::vector<std::string>* env) {
  std::map<std::string, std::string> fields;
  std::istringstream lines(report);
  std::string line;
  while (std::getline(lines, line)) {
    size_t eq = line.find('=');
    if (eq == std::string::npos)
      continue;
    std::string key = line.substr(0, eq);
    if (key == "env" && env)
      env->push_back(line.substr(eq + 1));
    else
      fields[key] = line.substr(eq + 1);
  }
  return fields;
}

class UIChannel : public ::testing::Test {
 protected:
  void SetUp() override {
    ORV_REQUIRE_PEER(geteuid() == 0, "root (the UI process runs as another user)");
    ORV_REQUIRE_TOOL("python3");
    ASSERT_NE(getpwnam(kUser), nullptr);
    // A copy that the UI's user may read and run whatever the checkout's modes.
    ASSERT_EQ(chmod(folder_.Path().c_str(), 0755), 0);
    program_ = folder_.File("ui_stand_in.py");
    WriteFile(program_, ReadFile(UI_STAND_IN));
    ASSERT_EQ(chmod(program_.c_str(), 0755), 0);
  }
  void TearDown() override {
    channels_.clear();
    EXPECT_TRUE(PollUntil([] { return PendingUIProcessCount() == 0; }))
        << "a UI process was left unreaped";
  }

  IOChannel& Open(std::uint32_t loginId, const std::string& mode, const char* user = kUser) {
    channels_.push_back(
        std::make_unique<IOChannel>(loginId, inbox_.queue, host_, View(user), false));
    IOChannel& channel = *channels_.back();
    IOChannelStatus status = channel.Start(SessionInfo(View(user), 1, true), program_, mode, 0);
    EXPECT_EQ(status.code, IOChannelStatus::Started) << status.ToText();
    return channel;
  }

  // The stand-in's first frame: how it was started.
  std::string Report(IOChannel& channel) {
    UIMessage report;
    EXPECT_TRUE(inbox_.Next(channel.GetLoginId(), report));
    EXPECT_EQ(report.text.rfind("report", 0), 0u);
    return report.text;
  }

  void ExpectEcho(IOChannel& channel, const std::string& text) {
    channel.Outbound().WriteMessage(UIMessage{channel.GetLoginId(), text});
    UIMessage back;
    ASSERT_TRUE(inbox_.Next(channel.GetLoginId(), back));
    EXPECT_EQ(back.text.size(), text.size());
    EXPECT_TRUE(back.text == text);
  }

  TempFolder folder_;
  std::string program_;
  QuietHost host_;
  Inbox inbox_;
  std::vector<std::unique_ptr<IOChannel>> channels_;
};

TEST_F(UIChannel, RunsTheUIAsTheSessionUserWithOnlyItsEnvironment) {
  struct Saved {
    const char* name;
    const char* value;
  };
  const Saved set[] = {{"LANG", "C.UTF-8"},
                       {"LANGUAGE", "en"},
                       {"LC_ALL", "C"},
                       {"PATH", "/usr/bin"},
                       {"HOME", "/root"}};
  std::map<std::string, std::string> before;
  for (const Saved& s : set) {
    if (const char* v = getenv(s.name))
      before[s.name] = v;
    setenv(s.name, s.value, 1);
  }
  std::vector<std::string> agentLocale;  // the agent's LANG and LC_ entries, in its order
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    if (entry.rfind("LANG", 0) == 0 || entry.rfind("LC_", 0) == 0)
      agentLocale.push_back(entry);
  }
  IOChannel& channel = Open(5, "echo");
  std::string report = Report(channel);
  for (const Saved& s : set) {
    if (before.count(s.name))
      setenv(s.name, before[s.name].c_str(), 1);
    else
      unsetenv(s.name);
  }

  std::vector<std::string> env;
  auto fields = Fields(report, &env);
  passwd* user = getpwnam(kUser);
  EXPECT_EQ(fields["uid"], std::to_string(user->pw_uid));
  EXPECT_EQ(fields["euid"], std::to_string(user->pw_uid));
  EXPECT_EQ(fields["gid"], std::to_string(user->pw_gid));
  EXPECT_EQ(fields["egid"], std::to_string(user->pw_gid));
  int count = 64;
  std::vector<gid_t> groups(64);
  ASSERT_GE(getgrouplist(kUser, user->pw_gid, groups.data(), &count), 0);
  groups.resize(static_cast<size_t>(count));
  std::sort(groups.begin(), groups.end());
  groups.erase(std::unique(groups.begin(), groups.end()), groups.end());
  std::string expectedGroups;
  for (gid_t g : groups)
    expectedGroups += (expectedGroups.empty() ? "" : ",") + std::to_string(g);
  EXPECT_EQ(fields["groups"], expectedGroups);
  EXPECT_EQ(fields["argv"], "echo");
  EXPECT_EQ(fields["argc"], "2");
  // 0, 1, 2 and the listing's own descriptor: nothing of the agent leaks into the UI.
  std::vector<std::string> fds;
  std::istringstream list(fields["fds"]);
  for (std::string fd; std::getline(list, fd, ',');)
    fds.push_back(fd);
  ASSERT_EQ(fds.size(), 4u) << fields["fds"];
  EXPECT_EQ(fds[0], "0");
  EXPECT_EQ(fds[1], "1");
  EXPECT_EQ(fds[2], "2");

  // The user's session is unknown here, so its X values are the defaults.
  const std::string home = user->pw_dir;
  // The agent's LANG and LC_ entries first, in its order, then the session's X values, and
  // nothing else (not PATH, not HOME).
  for (const char* mine : {"LANG=C.UTF-8", "LANGUAGE=en", "LC_ALL=C"})
    EXPECT_NE(std::find(agentLocale.begin(), agentLocale.end(), mine), agentLocale.end());
  std::vector<std::string> expected = agentLocale;
  expected.push_back("DISPLAY=:0.0");
  expected.push_back("XAUTHORITY=" + home + "/.Xauthority");
  expected.push_back("XAUTHLOCALHOSTNAME=localhost");
  EXPECT_EQ(env, expected);
}

TEST_F(UIChannel, RoundTripsFramesInOrderUpToTheLimit) {
  IOChannel& channel = Open(6, "max");
  Report(channel);
  UIMessage big;
  ASSERT_TRUE(inbox_.Next(6, big));
  EXPECT_EQ(big.text.size(), kMaxUIFrameLength);
  for (const std::string& text : {std::string("<a/>"), std::string(70000, 'x'),
                                  std::string(kMaxUIFrameLength, 'y'), std::string("<b/>")})
    channel.Outbound().WriteMessage(UIMessage{6, text});
  for (size_t expected : {size_t{4}, size_t{70000}, size_t{kMaxUIFrameLength}, size_t{4}}) {
    UIMessage back;
    ASSERT_TRUE(inbox_.Next(6, back));
    EXPECT_EQ(back.text.size(), expected);
    EXPECT_EQ(back.channelId, 6u);
  }
  EXPECT_FALSE(channel.Killed());
}

// A UI that breaks the framing, or dies, ends its own channel with the reason; the channel
// beside it goes on.
TEST_F(UIChannel, MisbehavingUIEndsOnlyItsOwnChannel) {
  struct Case {
    const char* mode;
    std::int32_t code;
    bool killIt;  // the test kills the UI process with SIGKILL after its report
  };
  const Case cases[] = {
      {"badframe", IOChannelStatus::Oversized, false},
      {"oversized", IOChannelStatus::Oversized, false},
      {"cut", IOChannelStatus::ShortBody, false},
      {"silent", IOChannelStatus::ShortLength, false},
      {"echo", IOChannelStatus::ShortLength, true},
  };
  IOChannel& good = Open(100, "echo");
  Report(good);
  std::uint32_t id = 200;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    IOChannel& bad = Open(++id, c.mode);
    if (std::string(c.mode) != "silent")
      Report(bad);
    if (c.killIt) {
      ASSERT_EQ(kill(bad.GetChildPid(), SIGKILL), 0);
    }
    ASSERT_TRUE(PollUntil([&] { return bad.Killed(); }));
    IOChannelStatus reason = bad.GetKillReason();
    EXPECT_EQ(reason.code, c.code) << reason.ToText();
    EXPECT_FALSE(bad.GetKillEventLogged());  // it had started: its end is still to report
    if (c.code == IOChannelStatus::Oversized) {
      EXPECT_EQ(reason.errorNumber, 0u);
    }
    ExpectEcho(good, std::string("still here after ") + c.mode);
  }
  EXPECT_FALSE(good.Killed());
}

// A UI that neither reads nor writes: the write thread is blocked on a full pipe, the read
// thread on an empty one; a kill still ends both, and the channel can be freed.
TEST_F(UIChannel, KillReleasesThreadsOfAStuckUI) {
  IOChannel& channel = Open(7, "stuck");
  Report(channel);
  for (int i = 0; i < 4; ++i)
    channel.Outbound().WriteMessage(UIMessage{7, std::string(kMaxUIFrameLength, 'z')});
  pid_t pid = channel.GetChildPid();
  IOChannelStatus reason;
  reason.code = 99;
  channel.Kill(reason);
  channels_.pop_back();              // joins both threads
  ASSERT_EQ(kill(pid, SIGKILL), 0);  // the test's own cleanup: the agent never signals
}

// The write thread's pause only paces a channel with nothing to write: a message queued
// while it pauses (here for an hour) is written at once, and a kill still ends the pause.
TEST_F(UIChannel, AQueuedMessageEndsTheWritePause) {
  channels_.push_back(std::make_unique<IOChannel>(10, inbox_.queue, host_, View(kUser), false));
  IOChannel& channel = *channels_.back();
  channel.SetWritePauseForTest(3600 * 1000);
  IOChannelStatus status = channel.Start(SessionInfo(View(kUser), 1, true), program_, "echo", 0);
  ASSERT_EQ(status.code, IOChannelStatus::Started) << status.ToText();
  Report(channel);
  // Each echo comes back after the pass that wrote the message before it.
  for (const char* text : {"<a/>", "<b/>", "<c/>"})
    ExpectEcho(channel, text);
  EXPECT_FALSE(channel.Killed());
  channels_.pop_back();  // kills the channel and joins its threads
}

TEST_F(UIChannel, EmptyOutboundTextClosesTheChannel) {
  IOChannel& channel = Open(8, "echo");
  Report(channel);
  channel.Outbound().WriteMessage(UIMessage{8, ""});
  ASSERT_TRUE(PollUntil([&] { return channel.Killed(); }));
  EXPECT_EQ(channel.GetKillReason().code, IOChannelStatus::CloseRequested);
  EXPECT_TRUE(channel.GetKillEventLogged() == false);
  // A second kill keeps the first reason.
  IOChannelStatus other;
  other.code = 77;
  channel.Kill(other);
  EXPECT_EQ(channel.GetKillReason().code, IOChannelStatus::CloseRequested);
}

// One malformed state report is dropped; the good one after it is taken; two malformed
// messages in a row end the channel.
TEST_F(UIChannel, ChildApplicationReportsAndRepeatedBadMessages) {
  IOChannel& channel = Open(9, "childstate");
  Report(channel);
  ASSERT_TRUE(PollUntil([&] { return channel.GetChildAppState() == UIChildAppState::Running; }));
  EXPECT_TRUE(channel.ChildAppStateChanged());
  EXPECT_FALSE(channel.ChildAppStateChanged());
  ExpectEcho(channel, "<UIToClient><ReadyForData/></UIToClient>");
  EXPECT_FALSE(channel.Killed());
  channel.Outbound().WriteMessage(UIMessage{9, "ChildUIAppState, no element"});
  channel.Outbound().WriteMessage(UIMessage{9, "ChildUIAppState, again none"});
  ASSERT_TRUE(PollUntil([&] { return channel.Killed(); }));
  EXPECT_EQ(channel.GetKillReason().code, IOChannelStatus::ReadException);
}

// A child that cannot run the program writes its failure into the pipe the agent reads as
// frames: the text's first four bytes read as an oversized length and end the channel.
TEST_F(UIChannel, AProgramThatCannotRunEndsTheChannel) {
  channels_.push_back(std::make_unique<IOChannel>(10, inbox_.queue, host_, View(kUser), false));
  IOChannel& channel = *channels_.back();
  channel.tryCount = 1;
  IOChannelStatus status =
      channel.Start(SessionInfo(View(kUser), 1, true), folder_.File("no-such-program"), "", 0);
  ASSERT_EQ(status.code, IOChannelStatus::Started);
  EXPECT_FALSE(status.failedBeforeLaunch);
  ASSERT_TRUE(PollUntil([&] { return channel.Killed(); }));
  EXPECT_EQ(channel.GetKillReason().code, IOChannelStatus::Oversized);
  EXPECT_EQ(channel.GetKillReason().tryCount, 1u);
  // The child pauses after its report; the test ends it rather than wait.
  kill(channel.GetChildPid(), SIGKILL);
}

// Reset prepares a new start and keeps what the manager counts.
TEST_F(UIChannel, ResetAfterAnnouncedUIKeepsTryCountAndReason) {
  IOChannel& channel = Open(11, "echo");
  Report(channel);
  channel.SetAnnounced(4321);
  channel.visible = true;
  channel.tryCount = 2;
  IOChannelStatus reason;
  reason.code = 42;
  channel.Kill(reason);
  channel.Reset();
  EXPECT_EQ(channel.GetInitState(), 0);
  EXPECT_EQ(channel.GetUIProcessId(), 0);
  EXPECT_FALSE(channel.visible);
  EXPECT_EQ(channel.tryCount.load(), 2u);
  EXPECT_EQ(channel.GetKillReason().code, 42);
  // And it starts again: a new UI process answers on the same channel.
  ASSERT_EQ(channel.Start(SessionInfo(View(kUser), 1, true), program_, "echo", 0).code,
            IOChannelStatus::Started);
  Report(channel);
  ExpectEcho(channel, "<again/>");
}

// A second start without a kill ends the first run instead of waiting on its threads.
TEST_F(UIChannel, StartingARunningChannelAgainReplacesItsRun) {
  IOChannel& channel = Open(12, "echo");
  Report(channel);
  ASSERT_EQ(channel.Start(SessionInfo(View(kUser), 1, true), program_, "echo", 0).code,
            IOChannelStatus::Started);
  Report(channel);
  ExpectEcho(channel, "<second/>");
}

// Starts that end before a UI process exists.
TEST(UIChannelStart, RefusalsBeforeLaunch) {
  struct Case {
    const char* user;
    std::int32_t mode;
    std::int32_t code;
  };
  const Case cases[] = {
      {"nobody", kUIEnableModeDisabled, IOChannelStatus::UIDisabled},
      {"", 0, IOChannelStatus::NoUIUserName},
      {"no-such-user-here", 0, IOChannelStatus::UnknownUIUser},
      {"root", 0, IOChannelStatus::UnknownUIUser},  // never a UI as root
  };
  QuietHost host;
  UIMessageQueue inbound;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user);
    IOChannel channel(1, inbound, host, View(c.user), false);
    channel.tryCount = 1;
    IOChannelStatus status =
        channel.Start(SessionInfo(View(c.user), 1, true), "/bin/true", "", c.mode);
    EXPECT_EQ(status.code, c.code);
    EXPECT_TRUE(status.failedBeforeLaunch);
    EXPECT_EQ(status.tryCount, 1u);
    EXPECT_EQ(channel.GetChildPid(), -1);
  }
}

TEST(UIChannelStart, EachChannelHasAProcessOrdinalOfItsOwn) {
  QuietHost host;
  UIMessageQueue inbound;
  IOChannel a(1, inbound, host, View("a"), false);
  IOChannel b(1, inbound, host, View("a"), true);
  EXPECT_EQ(b.GetProcessOrdinal(), a.GetProcessOrdinal() + 1);
  EXPECT_EQ(a.GetChildAppState(), UIChildAppState::NothingReported);
  EXPECT_EQ(b.GetChildAppState(), UIChildAppState::ChildAppExpected);
}

// The channel's own reading of child-application state reports, in sequence on one channel.
TEST(UIChannelChildState, ReportsAreReadAndOthersPassedOn) {
  struct Step {
    const char* text;
    bool consumed;
    UIChildAppState state;  // after the step
    bool changed;           // ChildAppStateChanged right after the step
  };
  using S = UIChildAppState;
  const Step steps[] = {
      {"<UIToClient><ActionTaken/></UIToClient>", false, S::ChildAppExpected, false},
      {"<UIToClient><ActionTaken><x>ChildUIAppState</x></ActionTaken></UIToClient>", false,
       S::ChildAppExpected, false},
      {"<UIToClient><ChildUIAppState><failed>1</failed></ChildUIAppState></UIToClient>", true,
       S::Failed, true},
      {"<UIToClient><ChildUIAppState><failed>yes</failed></ChildUIAppState></UIToClient>", true,
       S::Failed, false},
      {"<UIToClient><ChildUIAppState><failed>false</failed></ChildUIAppState></UIToClient>", true,
       S::Running, true},
      {"<UIToClient><ChildUIAppState><failed>0</failed></ChildUIAppState></UIToClient>", true,
       S::Running, false},
      // the reader makes no element of an empty-element tag: not a report, passed on
      {"<UIToClient><ChildUIAppState/></UIToClient>", false, S::Running, false},
      {"<UIToClient><ChildUIAppState></ChildUIAppState></UIToClient>", true, S::Running, false},
      {"<UIToClient><ChildUIAppState><failed></failed></ChildUIAppState></UIToClient>", true,
       S::Failed, true},
  };
  QuietHost host;
  UIMessageQueue inbound;
  IOChannel channel(3, inbound, host, View("u"), true);
  for (const Step& step : steps) {
    SCOPED_TRACE(step.text);
    EXPECT_EQ(channel.UpdateChildAppState(UIMessage{3, step.text}), step.consumed);
    EXPECT_EQ(channel.GetChildAppState(), step.state);
    EXPECT_EQ(channel.ChildAppStateChanged(), step.changed);
  }
}

// A channel that keeps failing before launch reports the first failure, then not again
// within the hour.
TEST(UIChannelStart, LaunchFailuresAreLoggedOnceAnHour) {
  QuietHost host;
  UIMessageQueue inbound;
  IOChannel channel(4, inbound, host, View("u"), false);
  EXPECT_TRUE(channel.ShouldLogUIUserLogin());  // not killed
  IOChannelStatus status =
      channel.Start(SessionInfo(View("u"), 1, true), "/bin/true", "", kUIEnableModeDisabled);
  channel.Kill(status);
  EXPECT_TRUE(channel.ShouldLogUIUserLogin());
  EXPECT_FALSE(channel.ShouldLogUIUserLogin());
  EXPECT_TRUE(channel.GetKillEventLogged());  // it never started: no kill report owed
}

TEST(UIChannelStatus, FinalTryAndLogText) {
  IOChannelStatus s;
  s.code = 31;
  s.errorNumber = 4;
  EXPECT_EQ(s.ToText(), "31.4");
  s.tryCount = 1;
  EXPECT_FALSE(s.GetFinalTry());
  s.tryCount = 2;
  EXPECT_TRUE(s.GetFinalTry());
  // The exception carries the whole status out of a channel's thread.
  s.failedBeforeLaunch = true;
  const IOChannelError error(s);
  EXPECT_EQ(error.Status().ToText(), "31.4");
  EXPECT_EQ(error.Status().tryCount, 2u);
  EXPECT_TRUE(error.Status().failedBeforeLaunch);
}

TEST(UIMessageQueue, ReadTakesEverythingInOrder) {
  UIMessageQueue q;
  EXPECT_TRUE(q.IsEmpty());
  for (std::uint32_t i = 0; i < 3; ++i)
    q.WriteMessage(UIMessage{i, std::to_string(i)});
  std::list<UIMessage> got;
  q.ReadMessages(got);
  EXPECT_TRUE(q.IsEmpty());
  ASSERT_EQ(got.size(), 3u);
  std::uint32_t i = 0;
  for (const UIMessage& m : got)
    EXPECT_EQ(m.text, std::to_string(i++));
}

TEST(UIMessageQueue, TheArrivalWakeFollowsEachWriteUntilReplaced) {
  UIMessageQueue q;
  int wakes = 0;
  q.SetArrivalWake([&] { ++wakes; });
  q.WriteMessage(UIMessage{1, "a"});
  q.WriteMessage(UIMessage{1, "b"});
  EXPECT_EQ(wakes, 2);
  q.SetArrivalWake({});
  q.WriteMessage(UIMessage{1, "c"});
  EXPECT_EQ(wakes, 2);
  std::list<UIMessage> got;
  q.ReadMessages(got);
  EXPECT_EQ(got.size(), 3u);
}

}  // namespace

}  // namespace orv::agent_ui
