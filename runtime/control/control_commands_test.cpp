#include "runtime/control/control_commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "runtime/control/control_manager.h"
#include "runtime/control/options_manager.h"
#include "foundation/base/threads/main_thread.h"
#include "relevance/engine/inspector_context.h"
#include "testing/agent/client_log_fixture.h"
#include "testing/agent/pacing_fakes.h"

using namespace orv::evaluation;
using namespace orv::http;
using namespace orv::relevance_engine;
using namespace orv::base;

namespace orv::control {

namespace {

ControlCommand Command(ClientCommandID id, std::uint32_t a1 = 0, std::uint32_t a2 = 0,
                       std::uint32_t sequence = 0) {
  return ControlCommand(id, a1, a2, sequence);
}

// A control manager over its own stop event and its own queue, with the client log of the
// fixture.
class ControlCommandsTest : public ClientLogFixture {
 protected:
  void SetUp() override {
    ClientLogFixture::SetUp();
    RequireMainThread();
    control.SetCommandQueue(queue);
    control.CommandHooks().commandNotified = [this](const ControlCommand& c) {
      notified.push_back(c);
    };
    // No user-interface channel or query worker here: nothing of theirs is waiting.
    control.Hooks().peekPendingUIMainCommand = [] { return false; };
    control.Hooks().peekPendingFastQMessage = [] { return false; };
  }
  void Push(const ControlCommand& c) {
    ASSERT_TRUE(queue.WriteMessage(std::make_unique<UIControlCommandData>(c)));
  }

  EventMaster stopEvent;
  std::atomic<bool> killFlag{false};
  UIDataQueue queue{8};
  ControlManager control{stopEvent, killFlag};
  std::vector<ControlCommand> notified;
};

TEST_F(ControlCommandsTest, OneCommandTakenAtATimeInArrivalOrder) {
  Push(Command(ClientCommandID::ForceRefresh, 1, 0, 11));
  Push(Command(ClientCommandID::Register, 2, 0, 12));
  EXPECT_TRUE(control.IsPendingCommand());
  EXPECT_TRUE(control.IsPendingCommand());
  EXPECT_EQ(queue.Size(), 1u);  // the second waits in the queue
  ASSERT_EQ(notified.size(), 1u);
  EXPECT_EQ(notified[0].sequence, 11u);

  ControlCommand first = control.GetPendingCommand();
  EXPECT_EQ(first.command, ClientCommandID::ForceRefresh);
  EXPECT_EQ(first.sequence, 11u);
  ControlCommand second = control.GetPendingCommand();
  EXPECT_EQ(second.command, ClientCommandID::Register);
  EXPECT_EQ(second.argument1, 2u);
  ControlCommand none = control.GetPendingCommand();
  EXPECT_EQ(none.command, ClientCommandID::None);
  EXPECT_EQ(none.argument1, 0u);
  EXPECT_EQ(none.sequence, 0u);
  EXPECT_EQ(none.source.Ref().SizeInUnits(), 0u);
  EXPECT_FALSE(control.IsPendingCommand());
}

TEST_F(ControlCommandsTest, FilteredCommandsNeverReachTheLoop) {
  control.CommandHooks().commandWaits = [](const ControlCommand& c) {
    return c.command != ClientCommandID::DownloadCRC;
  };
  Push(Command(ClientCommandID::DownloadCRC, 5));
  Push(Command(ClientCommandID::None));
  Push(Command(ClientCommandID::GatherAction, 3));
  EXPECT_FALSE(control.IsPendingCommand());  // the CRC ping is served and dropped
  EXPECT_FALSE(control.IsPendingCommand());  // command 0 is dropped
  EXPECT_TRUE(control.IsPendingCommand());
  EXPECT_EQ(control.GetPendingCommand().command, ClientCommandID::GatherAction);
  ASSERT_EQ(notified.size(), 1u);
  EXPECT_EQ(notified[0].command, ClientCommandID::GatherAction);
}

// The relay announces version 12 while the announcement of 11, the site's own version,
// still waits: the loop must still be asked to gather 12, not told that 11 is up to date.
TEST_F(ControlCommandsTest, ANewerGatherArrivingWhileOneWaitsIsNotLost) {
  const std::uint32_t siteVersion = 11;
  control.CommandHooks().commandWaits = [&](const ControlCommand& c) {
    return c.argument1 != siteVersion;
  };
  Push(Command(ClientCommandID::GatherAction, 11, 0, 501));
  EXPECT_FALSE(queue.WriteMessage(
      std::make_unique<UIControlCommandData>(Command(ClientCommandID::GatherAction, 12, 0, 502))));
  ASSERT_TRUE(control.IsPendingCommand());
  const ControlCommand taken = control.GetPendingCommand();
  EXPECT_EQ(taken.command, ClientCommandID::GatherAction);
  EXPECT_EQ(taken.argument1, 12u);
  EXPECT_EQ(taken.sequence, 502u);
  EXPECT_FALSE(control.IsPendingCommand());
}

// A command already taken from the queue must survive a new listener configuration: the
// queue no longer holds it.
TEST_F(ControlCommandsTest, ListenForCommandsKeepsATakenCommand) {
  Push(Command(ClientCommandID::ResendReport, 4, 5, 9));
  ASSERT_TRUE(control.IsPendingCommand());
  control.ListenForCommands();
  ControlCommand kept = control.GetPendingCommand();
  EXPECT_EQ(kept.command, ClientCommandID::ResendReport);
  EXPECT_EQ(kept.argument2, 5u);
}

TEST_F(ControlCommandsTest, UnregisteredAgentForcesOneRegistration) {
  struct Case {
    const char* name;
    bool alreadyForced;
    RegisterOrRelaySelectReason expected;
  } cases[] = {
      {"first command", false, RegisterOrRelaySelectReason::ServerIsNowUp},
      {"a registration already asked for keeps its reason", true,
       RegisterOrRelaySelectReason::UICommand},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    control.ClearForceRegister();
    control.RunUnregistered(false);
    if (c.alreadyForced)
      control.ForceRegister(RegisterOrRelaySelectReason::UICommand);
    // Two notifications apart (a repeat of a waiting one would be refused).
    Push(Command(ClientCommandID::PushNotification, 1));
    Push(Command(ClientCommandID::PushNotification, 2));
    control.GetPendingCommand();
    control.GetPendingCommand();
    EXPECT_TRUE(control.GetForceRegister());
    EXPECT_EQ(control.GetRegistrationReason(), c.expected);
  }
  control.Registered();
  control.ClearForceRegister();
  Push(Command(ClientCommandID::PushNotification));
  control.GetPendingCommand();
  EXPECT_FALSE(control.GetForceRegister());
}

TEST_F(ControlCommandsTest, WorkerLogRecordsReachTheirLogs) {
  ASSERT_TRUE(queue.WriteMessage(std::make_unique<UILogData>(U8("uploaded one file"), false)));
  ASSERT_TRUE(queue.WriteMessage(std::make_unique<UILogData>(U8("UploadManager: x"), true)));
  EXPECT_FALSE(control.IsPendingCommand());
  EXPECT_EQ(queue.Size(), 0u);
  std::vector<std::string> entries = EntryTexts();
  ASSERT_EQ(entries.size(), 1u);  // the debug record goes to the diagnostic log only
  EXPECT_TRUE(std::regex_match(entries[0],
                               std::regex(R"(\[ThreadTime:\d\d:\d\d:\d\d\] uploaded one file)")))
      << entries[0];
}

TEST_F(ControlCommandsTest, OverflowIsCountedAndLoggedOnce) {
  for (int i = 0; i < 8; ++i)
    Push(Command(ClientCommandID::PushNotification, static_cast<std::uint32_t>(i)));
  for (int i = 0; i < 5; ++i)
    EXPECT_FALSE(queue.WriteMessage(std::make_unique<UILogData>(U8("lost"), false)));
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(control.GetPendingCommand().argument1, static_cast<std::uint32_t>(i));
  EXPECT_EQ(control.GetPendingCommand().command, ClientCommandID::None);
  EXPECT_EQ(
      EntryTexts(),
      (std::vector<std::string>{"5 queued records were dropped while the main thread was busy."}));
}

// Another thread fills the queue while the main thread takes: what the bound accepted
// arrives whole and in order.
TEST_F(ControlCommandsTest, ProducerThreadAndMainThread) {
  constexpr std::uint32_t kCount = 2000;
  std::atomic<std::uint32_t> accepted{0};
  std::atomic<bool> done{false};
  std::thread producer([&] {
    for (std::uint32_t i = 1; i <= kCount; ++i) {
      if (queue.WriteMessage(std::make_unique<UIControlCommandData>(
              Command(ClientCommandID::PushNotification, i))))
        ++accepted;
      if (i % 16 == 0)
        std::this_thread::yield();
    }
    done = true;
  });
  std::vector<std::uint32_t> seen;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    const bool finished = done.load();
    ControlCommand c = control.GetPendingCommand();
    if (c.command != ClientCommandID::None)
      seen.push_back(c.argument1);
    else if (finished)
      break;
    else
      std::this_thread::yield();
  }
  producer.join();
  EXPECT_EQ(seen.size(), accepted.load());
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_GT(seen.size(), 0u);
}

TEST_F(ControlCommandsTest, ListenerConfigurationFromTheSettings) {
  struct Case {
    const char* name;
    const char* listen;
    const char* forwarding;
    std::string netInfo;
    std::string line;
    bool forwarder;
    std::size_t adapters;
  } cases[] = {
      {"listening off", "0", "1", "", "Configuring listener disabled", false, 0},
      {"no forwarding", "1", "0", "", "Configuring listener without wake-on-lan", false, 0},
      {"forwarder", "1", "1", "00-11-22-33-44-55_10.1.0.0/16_10.1.2.3_1",
       "Configuring listener as wake-on-lan forwarder(AdapterInfo="
       "00-11-22-33-44-55_10.1.0.0/16_10.1.2.3_1).",
       true, 1},
      {"unreadable adapter information", "1", "1", "not an adapter",
       "Configuring listener failed to initialize as wake-on-lan "
       "forwarder(AdapterInfo=not an adapter).",
       false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    client_log_internal::ResetForTesting();
    std::filesystem::remove(DayFile("20261215"));
    SetTextSetting("_ORVClient_Comm_ListenEnable", c.listen);
    SetTextSetting("_ORVClient_Comm_WakeOnLanForwardingEnable", c.forwarding);
    OptionsManager::The().SetListenPort(52311, TextRef(c.netInfo));
    std::unique_ptr<UIListenerConfigurationData> record;
    std::vector<bool> mayAnswer;
    control.CommandHooks().configureListener = [&](std::unique_ptr<UIListenerConfigurationData> r) {
      record = std::move(r);
    };
    control.CommandHooks().setMayAnswerPeers = [&](bool may) { mayAnswer.push_back(may); };
    control.ListenForCommands();
    EXPECT_EQ(EntryTexts(), std::vector<std::string>{c.line});
    ASSERT_TRUE(record);
    EXPECT_EQ(record->listenEnabled, std::string(c.listen) == "1");
    EXPECT_EQ(record->listenPort, 52311);
    EXPECT_EQ(record->wolForwardingEnabled, c.forwarder);
    EXPECT_EQ(record->adapters.size(), c.adapters);
    EXPECT_EQ(mayAnswer, std::vector<bool>{std::string(c.listen) == "1"});
  }
}

// Sleeps and long evaluations ask the slot through the isPendingCommand hook: a queued
// command cuts an interruptible sleep short and unwinds an evaluation.
TEST_F(ControlCommandsTest, SleepsAndEvaluationsSeeAQueuedCommand) {
  SetTextSetting("_ORVClient_Resource_AccelerateForPendingMessage", "1");
  control.UpdateAccelerateForPendingMessage();
  std::vector<std::uint32_t> slices;
  control.SetSliceSleeper([&](std::uint32_t ms) { slices.push_back(ms); });
  EXPECT_EQ(control.Sleep(1000, 250, true), 0u);
  EXPECT_EQ(slices.size(), 4u);
  EXPECT_NO_THROW(control.ThrowIfMessage());

  Push(Command(ClientCommandID::ForceRefresh));
  slices.clear();
  EXPECT_EQ(control.Sleep(1000, 250, true), 1000u);
  EXPECT_EQ(slices.size(), 0u);
  EXPECT_THROW(control.ThrowIfMessage(), ControlAction);
  EXPECT_EQ(control.GetPendingCommand().command, ClientCommandID::ForceRefresh);
  EXPECT_NO_THROW(control.ThrowIfMessage());
}

// A command that arrives while an evaluation runs restarts the evaluation's too-soon window,
// so the evaluation is not cut short at once.
TEST_F(ControlCommandsTest, ANewCommandRestartsTheTooSoonWindow) {
  struct Context : InspectorContext, TimingInspectorInterrupterPort {
    Context(TimingInspectorInterrupterPortHelper* c, const PacingTimeSource& t)
        : TimingInspectorInterrupterPort(false, 0, 4294967295u, 5000, c, TimeInterval(), t) {}
  };
  FakePacingTime time;
  FakeSleeper sleeper(time);
  Context context(&sleeper, time);
  context.ResetInterruptionTimer();
  time.Work(6000);
  EXPECT_FALSE(context.TooSoon());  // the window has passed
  InspectorContextMaintainer current(&context);
  Push(Command(ClientCommandID::ForceRefresh));
  ASSERT_TRUE(control.IsPendingCommand());
  EXPECT_TRUE(context.TooSoon());
  time.Work(6000);
  EXPECT_FALSE(context.TooSoon());
}

TEST(ControlCommandTest, PayloadIsCutAt384Bytes) {
  std::vector<std::uint8_t> bytes(500, 0xAB);
  ControlCommand c;
  c.SetPayload(bytes.data(), bytes.size());
  EXPECT_EQ(c.payloadSize, 384u);
  c.SetPayload(bytes.data(), 10);
  EXPECT_EQ(c.payloadSize, 10u);
}

// The reader is woken for every record that enters the queue, and only for those: a refused
// repeat or a record dropped on a full queue leaves nothing new to read.
TEST(UIDataQueueTest, TheArrivalWakeFollowsEachQueuedRecord) {
  UIDataQueue queue(2);
  int wakes = 0;
  queue.SetArrivalWake([&] { ++wakes; });
  auto command = [](std::uint32_t a1) {
    return std::make_unique<UIControlCommandData>(Command(ClientCommandID::ForceRefresh, a1));
  };
  EXPECT_TRUE(queue.WriteMessage(command(1)));
  EXPECT_FALSE(queue.WriteMessage(command(1)));  // a repeat of the waiting one
  EXPECT_EQ(wakes, 1);
  EXPECT_TRUE(queue.WriteMessage(std::make_unique<UILogData>(U8("line"), false)));
  EXPECT_FALSE(queue.WriteMessage(command(2)));  // full
  EXPECT_EQ(wakes, 2);
  queue.SetArrivalWake({});
  std::list<std::unique_ptr<UIData>> taken;
  queue.ReadMessages(taken);
  EXPECT_TRUE(queue.WriteMessage(command(3)));
  EXPECT_EQ(wakes, 2);
  EXPECT_EQ(taken.size(), 2u);
}

}  // namespace

}  // namespace orv::control
