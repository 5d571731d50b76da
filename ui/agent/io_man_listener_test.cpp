// The notification listener's side of the UI I/O manager: which commands reach the control
// manager, the real-time query side or nobody, in normal and in deep power-save mode, and
// the control manager's listener configuration applied to the listener.
#include <atomic>
#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "testing/foundation/utf8_views.h"
#include "ui/agent/io_man.h"

using namespace orv::messages;
using namespace orv::control;
using namespace orv::system;

namespace orv::agent_ui {

namespace {

using testing_text::Str;
using testing_text::View;

// Tests `ready` before the first sleep, so a condition that already holds costs no wait; the 30 s
// bound is reached just when something fails. `ready` runs on the test's thread while the
// manager's thread works, so it must read shared state through locked or atomic access.
bool PollUntil(const std::function<bool()>& ready) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!ready()) {
    if (std::chrono::steady_clock::now() > until)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Empties the queue as it reads: a second call returns what arrived since the first, and records
// of other kinds are taken out and dropped. A test that needs those must read the queue itself.
std::vector<std::uint32_t> Commands(UIDataQueue& queue) {
  std::list<std::unique_ptr<UIData>> records;
  queue.ReadMessages(records);
  std::vector<std::uint32_t> codes;
  for (const auto& r : records)
    if (r->GetKind() == UIData::ControlCommandRecord)
      codes.push_back(
          static_cast<std::uint32_t>(static_cast<const UIControlCommandData&>(*r).command.command));
  return codes;
}

// A listener that notes what the manager's thread asks of it; the port 13 fails once.
class NotedListener : public UIListenerControl {
 public:
  void ListenTo(const UIListenerConfigurationData& c) override {
    // The port is compared first, so other ports leave `failed_` alone. The first 13 throws before
    // `Note` and leaves no entry; a later 13 finds the flag set and is noted like any port.
    if (c.listenPort == 13 && !failed_.exchange(true))
      throw std::runtime_error("port 13");
    Note("listen " + std::to_string(c.listenPort));
  }
  void Shutdown() override { Note("shutdown"); }
  // Returns a copy made under the lock, because the manager's thread may append while the test
  // compares.
  std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> held(lock_);
    return calls_;
  }

 private:
  void Note(const std::string& call) {
    std::lock_guard<std::mutex> held(lock_);
    calls_.push_back(call);
  }
  std::mutex lock_;
  std::vector<std::string> calls_;
  std::atomic<bool> failed_{false};
};

std::unique_ptr<UIListenerConfigurationData> Configuration(bool listen, std::uint16_t port) {
  auto record = std::make_unique<UIListenerConfigurationData>();
  record->listenEnabled = listen;
  record->listenPort = port;
  return record;
}

class ListenerBridge : public ::testing::Test {
 protected:
  void SetUp() override {
    IOManConfig config;
    config.uiProgram = "/nonexistent";
    config.logins = [] { return std::vector<SessionInfo>(); };
    // A plain pointer to the fixture's member: the listener must outlive the manager.
    config.listener = &listener_;
    manager_ = std::make_unique<IOMan>(toManager_, toMain_, toControl_, toFastQuery_, config);
  }
  // Ends the manager while the listener and the queues it was given still exist.
  void TearDown() override { manager_.reset(); }
  // The mode change travels through the queue to the manager's thread, so a command sent before
  // the state reads deep could still be routed by the normal rules. A failed ASSERT here leaves
  // this helper, not the calling test.
  void Deep() {
    toManager_.WriteMessage(std::make_unique<UIStartDeepPowerSaveModeData>());
    ASSERT_TRUE(PollUntil([&] { return manager_->GetPowerState() == kPowerStateDeep; }));
  }
  // Calls the manager directly on the test's thread instead of through `toManager_`, which is why
  // the tests read the outgoing queues straight afterwards without polling.
  void Send(std::uint32_t code, std::uint32_t argument = 0) {
    manager_->ITListenerCommand(ControlCommand(static_cast<ClientCommandID>(code), argument, 0));
  }

  NotedListener listener_;
  UIDataQueue toManager_, toMain_, toControl_, toFastQuery_;
  std::unique_ptr<IOMan> manager_;
};

// The control manager's listener configuration reaches the listener through the manager's
// queue, in order: shut down, listen again; a listener that fails loses that record only.
TEST_F(ListenerBridge, AConfigurationRecordReconfiguresTheListener) {
  using Calls = std::vector<std::string>;
  // The record names a port, yet with listening disabled a shutdown is expected and no listen.
  toManager_.WriteMessage(Configuration(false, 52311));
  EXPECT_TRUE(PollUntil([&] { return listener_.Calls() == Calls{"shutdown"}; }));
  toManager_.WriteMessage(Configuration(true, 52311));
  EXPECT_TRUE(PollUntil([&] { return listener_.Calls() == Calls{"shutdown", "listen 52311"}; }));
  toManager_.WriteMessage(Configuration(true, 13));
  toManager_.WriteMessage(Configuration(true, 6603));
  // The failed 13 adds nothing, so the list grows from two entries to three, and "listen 6603"
  // shows that the record queued behind the failure was still handled.
  EXPECT_TRUE(PollUntil([&] {
    return listener_.Calls() == Calls{"shutdown", "listen 52311", "listen 6603"};
  }));
  // The manager's thread goes on: the next configuration is applied too.
  toManager_.WriteMessage(Configuration(true, 13));
  EXPECT_TRUE(PollUntil([&] { return listener_.Calls().size() == 4u; }));
  EXPECT_EQ(listener_.Calls().back(), "listen 13");
  EXPECT_FALSE(manager_->ThreadFinished());
}

// Without a listener the records are dropped and the manager goes on.
TEST(ListenerBridgeWithoutListener, RecordsAreDropped) {
  UIDataQueue toManager, toMain, toControl, toFastQuery;
  IOManConfig config;
  config.uiProgram = "/nonexistent";
  config.logins = [] { return std::vector<SessionInfo>(); };
  IOMan manager(toManager, toMain, toControl, toFastQuery, config);
  toManager.WriteMessage(Configuration(true, 6603));
  // An empty queue proves just that the record was taken; the mode change that follows proves the
  // thread survived it.
  EXPECT_TRUE(PollUntil([&] { return toManager.Size() == 0; }));
  toManager.WriteMessage(std::make_unique<UIStartDeepPowerSaveModeData>());
  EXPECT_TRUE(PollUntil([&] { return manager.GetPowerState() == kPowerStateDeep; }));
}

// Codes 4, 25, 27 and 22 go to the control manager, 23 to the real-time query side, and 24 to
// neither. Reading both queues after each command leaves them empty for the next case.
TEST_F(ListenerBridge, CommandsOutsideDeepSleep) {
  struct Case {
    std::uint32_t code;
    std::vector<std::uint32_t> control, fastQuery;
  } cases[] = {
      {4, {4}, {}}, {25, {25}, {}}, {27, {27}, {}}, {23, {}, {23}}, {24, {}, {}}, {22, {22}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    Send(c.code);
    EXPECT_EQ(Commands(toControl_), c.control);
    EXPECT_EQ(Commands(toFastQuery_), c.fastQuery);
  }
  // Outside deep sleep a user's activity wakes nobody.
  toControl_.ClearWakeFromDeepSleepCommand();
  // The flag was cleared just before, so the check below sees the effect of this call alone.
  manager_->AlertClient();
  EXPECT_FALSE(toControl_.GetWakeFromDeepSleepCommand());
}

TEST_F(ListenerBridge, DeepSleepLetsOnlyTheWakeCommandThrough) {
  Deep();
  Send(4);
  Send(24);
  EXPECT_TRUE(Commands(toControl_).empty());
  EXPECT_FALSE(toControl_.GetWakeFromDeepSleepCommand());
  Send(22);
  EXPECT_TRUE(toControl_.GetWakeFromDeepSleepCommand());
  // A lone 22 also shows that the earlier 4 was discarded, not held back until the wake.
  EXPECT_EQ(Commands(toControl_), std::vector<std::uint32_t>{22});
  toControl_.ClearWakeFromDeepSleepCommand();
  // Still in deep sleep: with the flag cleared again, user activity by itself must raise it.
  manager_->AlertClient();
  EXPECT_TRUE(toControl_.GetWakeFromDeepSleepCommand());
}

// Both sends carry the same code and argument, and nothing reads the queue between them, so the
// first is still waiting when the second arrives.
TEST_F(ListenerBridge, AWaitingCommandIsNotQueuedTwice) {
  Send(4, 7);
  Send(4, 7);
  EXPECT_EQ(Commands(toControl_), std::vector<std::uint32_t>{4});
}

TEST_F(ListenerBridge, LogLinesKeepTheirDebugMark) {
  manager_->ITListenerLog(View("plain line"), false);
  manager_->ITListenerLog(View("debug line"), true);
  std::list<std::unique_ptr<UIData>> records;
  toControl_.ReadMessages(records);
  // Must stop the test on a mismatch: `front()` and `back()` on an empty list are undefined, and
  // with one record both names would refer to the same line.
  ASSERT_EQ(records.size(), 2u);
  const auto& plain = static_cast<const UILogData&>(*records.front());
  const auto& debug = static_cast<const UILogData&>(*records.back());
  EXPECT_EQ(Str(plain.message.Ref()), "plain line");
  EXPECT_FALSE(plain.debug);
  EXPECT_EQ(Str(debug.message.Ref()), "debug line");
  EXPECT_TRUE(debug.debug);
  EXPECT_EQ(plain.timeOfDay.size(), 8u);
}

}  // namespace

}  // namespace orv::agent_ui
