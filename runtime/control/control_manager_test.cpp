/*
 * Checks the stop request, sliced sleeping, UI acceleration, evaluation unwinding, reason texts
 * and version parsing of the control manager. Tests that need a manager build one over a local
 * stop event and kill flag instead of using The(), because a stop request is kept for good and
 * would reach whatever runs next. The fixture fills the hooks with recorders and swaps the slice
 * sleeper for one that returns at once, so its tests read back what was asked and in what order.
 * Tables that need a fresh state per row build another manager inside the loop. The last test
 * alone uses a second thread and the real wait on the stop event.
 */
#include "runtime/control/control_manager.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "foundation/base/threads/main_thread.h"
#include "foundation/settings/platform_defaults.h"
#include "foundation/settings/setting_value.h"
#include "testing/foundation/settings_test_support.h"

using namespace orv::http;
using namespace orv::relevance_engine;
using namespace orv::base;

namespace orv::control {

namespace {

// The opening of a section header, left unclosed: a caller appends the setting's name, then "]"
// and the value line.
constexpr char kClientSection[] = "[Software\\Velkor\\RazovazevuDedoro\\Settings\\Client\\";

// Copies the text, so a recorded line outlives the reference the hook was given. UTF-8 units are
// single bytes, so the unit count is the string's length.
std::string S(UStringRef<UTF8> text) {
  return std::string(reinterpret_cast<const char*>(text.begin()), text.SizeInUnits());
}

// A control manager over its own stop event, with hooks that record what they are asked.
class ControlManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RequireMainThread();
    auto& hooks = control.Hooks();
    hooks.saveEvaluationStates = [this] {
      ++saves;
      savedOnMainThread = savedOnMainThread && IsMainThread();
    };
    // Keeps the hook's contract of returning the phase that was running. Sleep passes that value
    // back when it ends, so a constant here would make the restored phase meaningless.
    hooks.startEvaluationTimeInterval = [this](std::uint32_t phase) {
      phases.push_back(phase);
      const std::uint32_t previous = currentPhase;
      currentPhase = phase;
      return previous;
    };
    // Counts the questions as well as answering them, so that a test can tell "not asked" from
    // "asked and answered no".
    hooks.hasChildUIActive = [this] {
      ++uiAsked;
      return uiActive;
    };
    hooks.isPendingCommand = [this] { return pendingCommand; };
    hooks.peekPendingUIMainCommand = [this] { return uiCommandWaiting; };
    hooks.peekPendingFastQMessage = [this] { return queryMessageWaiting; };
    hooks.clientUICheck = [this] { ++uiChecks; };
    hooks.resetChildUISkipCounters = [this] { ++skipResets; };
    hooks.debugMessage = [this](UStringRef<UTF8> line) { debugLines.push_back(S(line)); };
    // Replaces the wait on the stop event, so a sleep of any length takes no real time and leaves
    // only the list of slice lengths.
    control.SetSliceSleeper([this](std::uint32_t ms) {
      slices.push_back(ms);
      if (duringSlice)
        duringSlice(slices.size());
    });
  }

  // The manager holds references to the event and the flag, so both are declared before it:
  // members are built in this order and destroyed in reverse.
  EventMaster stopEvent;
  std::atomic<bool> killFlag{false};
  ControlManager control{stopEvent, killFlag};
  int saves = 0;
  // Starts true and is and-ed at each save, so one save off the main thread turns it false for
  // good. It also stays true when nothing was saved, so it means something only beside the count
  // in saves.
  bool savedOnMainThread = true;
  std::vector<std::uint32_t> phases;
  std::uint32_t currentPhase = 8;  // background evaluation before the sleep
  int uiAsked = 0;
  bool uiActive = false;
  bool pendingCommand = false;
  bool uiCommandWaiting = false;
  bool queryMessageWaiting = false;
  int uiChecks = 0;
  int skipResets = 0;
  std::vector<std::string> debugLines;
  std::vector<std::uint32_t> slices;
  std::function<void(std::size_t slice)> duringSlice;
};

// The values 18 and -1 lie just past the two ends of the enum's range of 0 to 17, where a lookup
// without a bounds check would read outside its table.
TEST(RegisterOrRelaySelectReason, TextsByValue) {
  struct Case {
    std::int32_t value;
    const char* text;
  } cases[] = {{0, "No reason specified"},
               {1, "UI command"},
               {6, "Synchronize to server time"},
               {12, "Current relay is no longer valid"},
               {16, "Need authentication certificate"},
               {17, "Epoch changed"},
               {18, "No reason specified"},
               {-1, "No reason specified"}};
  for (const auto& c : cases)
    EXPECT_STREQ(GetRegisterOrRelaySelectReasonDescription(
                     static_cast<RegisterOrRelaySelectReason>(c.value)),
                 c.text)
        << c.value;
}

// SynchronizeToServerTime is given first, so the later RegisterCommand changes nothing while the
// first is pending. Only after the clear does the same RegisterCommand get stored.
TEST(ControlManagerRegistration, TheFirstReasonStaysUntilCleared) {
  TemporarySettingsRoot root;  // the options manager reads the settings when first asked
  EventMaster event;
  std::atomic<bool> kill{false};
  ControlManager control(event, kill);
  EXPECT_FALSE(control.GetForceRegister());
  control.ForceRegister(RegisterOrRelaySelectReason::SynchronizeToServerTime);
  control.ForceRegister(RegisterOrRelaySelectReason::RegisterCommand);
  EXPECT_TRUE(control.GetForceRegister());
  EXPECT_EQ(control.GetRegistrationReason(), RegisterOrRelaySelectReason::SynchronizeToServerTime);
  control.ClearForceRegister();
  control.ForceRegister(RegisterOrRelaySelectReason::RegisterCommand);
  EXPECT_EQ(control.GetRegistrationReason(), RegisterOrRelaySelectReason::RegisterCommand);

  EXPECT_FALSE(control.IsUnregistered());
  // True means the attempt is not counted as failed; only the unregistered state is of interest
  // here, and Registered() has to undo it.
  control.RunUnregistered(true);
  EXPECT_TRUE(control.IsUnregistered());
  control.Registered();
  EXPECT_FALSE(control.IsUnregistered());
}

TEST(StopReasonText, EveryReasonHasItsOwnTextAndOthersHaveNone) {
  std::set<std::string> texts;
  // The set merges equal texts, so it reaches 36 entries only if no two reasons share one.
  for (std::int32_t reason = 1; reason <= kStopReasonCount; ++reason)
    texts.insert(StopReasonText(reason));
  EXPECT_EQ(texts.size(), static_cast<std::size_t>(kStopReasonCount));
  // The size alone would miss a single reason without a text: its fallback would count as one more
  // distinct entry and the total would still be 36.
  EXPECT_EQ(texts.count("No reason specified"), 0u);

  struct Case {
    std::int32_t reason;
    const char* text;
  } const cases[] = {
      {0, "No reason specified"},
      {-1, "No reason specified"},
      {37, "No reason specified"},
      {1, "No initial action site"},
      {7, "Unexpected error"},
      {15, "Service manager stop request"},
      {16, "Service manager shutdown request"},
      {26, "An instance of ORVClient.exe is already running"},
      {27, "Unexpected error at top level"},
      {36, "Failed to load the current client certificate because is expired"},
  };
  for (const Case& c : cases)
    EXPECT_STREQ(StopReasonText(c.reason), c.text) << c.reason;
}

// The requests come from the main thread, so the evaluation state is saved inside the call itself.
// The count is still 1 after ServiceMessageLoop(), which shows that no deferred save was left over
// to run a second time.
TEST_F(ControlManagerTest, TheFirstReasonIsKeptAndEveryRequestSavesAndSignals) {
  EXPECT_TRUE(control.ServiceMessageLoop());
  EXPECT_EQ(control.GetStopReason(), StopReason::None);

  control.SetStopRequest(StopReason::UnexpectedError);
  EXPECT_TRUE(control.GetStopRequest());
  EXPECT_FALSE(control.ServiceMessageLoop());
  EXPECT_EQ(saves, 1);
  EXPECT_TRUE(killFlag.load());
  // A zero time-out only polls the event, so a missing signal fails the test instead of hanging
  // it.
  EXPECT_TRUE(base::UnixPlatform::WaitForSingleEvent(stopEvent, TimeInterval::Zero()));

  // The second reason is dropped, but the request still saves again, hence 2 below. Had this
  // reason replaced the first, GetStopReason() would read it as None.
  control.SetStopRequest(StopReason::ServiceManagerStopRequest);
  EXPECT_EQ(control.GetStopReason(), StopReason::UnexpectedError);
  EXPECT_STREQ(control.GetStopReasonDescription(), "Unexpected error");
  EXPECT_EQ(saves, 2);
  EXPECT_TRUE(savedOnMainThread);
}

TEST_F(ControlManagerTest, ServiceManagerStopsReadAsNoReasonButKeepTheirText) {
  for (StopReason reason :
       {StopReason::ServiceManagerStopRequest, StopReason::ServiceManagerShutdownRequest}) {
    // Each reason needs its own manager: on a shared one the first reason would stay and the
    // second round would find it again. The hooks are left empty, which the stop request must
    // accept.
    EventMaster event;
    std::atomic<bool> kill{false};
    ControlManager fresh(event, kill);
    fresh.SetStopRequest(reason);
    EXPECT_EQ(fresh.GetStopReason(), StopReason::None);
    EXPECT_EQ(fresh.GetStoredStopReason(), reason);
    EXPECT_STREQ(fresh.GetStopReasonDescription(), StopReasonText(reason));
  }
}

// Sleep's slices and result, with a stop or a command arriving during a slice.
TEST_F(ControlManagerTest, SleepsInSlicesAndEndsBeforeTheNextSliceWhenAsked) {
  // The values index the waiting array in the loop below, so a new kind needs a larger array and a
  // hook that reads its entry.
  enum Waiting { kCommand, kUICommand, kQueryMessage, kRoom };
  struct Case {
    const char* name;
    std::uint32_t total, slice;
    bool interruptible;
    bool accelerateSetting;
    int stopInSlice;     // 0: none
    int commandInSlice;  // 0: none
    Waiting waiting;     // what arrives in commandInSlice
    // The expected slices and result fit together: the result is the total less the sum of the
    // slices. A query message arriving in slice 2 of a 600 ms sleep lets that slice finish, so 250
    // + 250 are slept and 100 is returned. With nothing arriving, the last slice shrinks to the
    // remaining 100 and the result is 0.
    std::vector<std::uint32_t> slices;
    std::uint32_t result;
  } const cases[] = {
      {"whole", 600, 250, false, false, 0, 0, kCommand, {250, 250, 100}, 0},
      {"stop in first slice", 600, 250, false, false, 1, 0, kCommand, {250}, 350},
      {"stop ends an interruptible sleep too",
       1000,
       250,
       true,
       false,
       2,
       0,
       kCommand,
       {250, 250},
       500},
      {"command, setting off", 600, 250, true, false, 0, 1, kCommand, {250, 250, 100}, 0},
      {"command, setting on", 600, 250, true, true, 0, 1, kCommand, {250}, 350},
      {"UI command, setting on", 600, 250, true, true, 0, 1, kUICommand, {250}, 350},
      {"query message, setting on", 600, 250, true, true, 0, 2, kQueryMessage, {250, 250}, 100},
      {"UI command, setting off", 600, 250, true, false, 0, 1, kUICommand, {250, 250, 100}, 0},
      {"command, setting on, not interruptible",
       600,
       250,
       false,
       true,
       0,
       1,
       kCommand,
       {250, 250, 100},
       0},
      {"zero slice counts as 250", 300, 0, false, false, 0, 0, kCommand, {250, 50}, 0},
      // A gather waits for room on a full disk: its return ends the sleep whatever the
      // setting, so that the idle pace's long sleeps do not hold the retry back.
      {"room for a gather, setting off", 600, 250, true, false, 0, 1, kRoom, {250}, 350},
      {"room for a gather, not interruptible",
       600,
       250,
       false,
       false,
       0,
       1,
       kRoom,
       {250, 250, 100},
       0},
  };
  for (const Case& c : cases) {
    TemporarySettingsRoot root;
    // With the setting off nothing is written, so those rows rest on the default of false.
    if (c.accelerateSetting)
      root.Write(kAgentConfig, std::string(kClientSection) +
                                   "_ORVClient_Resource_AccelerateForPendingMessage]\nvalue = 1\n");
    EventMaster event;
    std::atomic<bool> kill{false};
    ControlManager manager(event, kill);
    // Has to come after the write and before Sleep, which goes by the flag stored here.
    manager.UpdateAccelerateForPendingMessage();
    EXPECT_EQ(manager.GetAccelerateForPendingMessage(), c.accelerateSetting) << c.name;
    bool waiting[4] = {false, false, false, false};
    std::vector<std::uint32_t> slept;
    manager.Hooks().isPendingCommand = [&] { return waiting[kCommand]; };
    manager.Hooks().peekPendingUIMainCommand = [&] { return waiting[kUICommand]; };
    manager.Hooks().peekPendingFastQMessage = [&] { return waiting[kQueryMessage]; };
    manager.Hooks().gatherRoomReturned = [&] { return waiting[kRoom]; };
    // The length is recorded first, so the size of the list is the number of the current slice
    // counted from 1. A row's 0 therefore never matches and means that nothing arrives.
    manager.SetSliceSleeper([&](std::uint32_t ms) {
      slept.push_back(ms);
      if (static_cast<int>(slept.size()) == c.stopInSlice)
        manager.SetStopRequest(StopReason::UnexpectedError);
      if (static_cast<int>(slept.size()) == c.commandInSlice)
        waiting[c.waiting] = true;
    });
    EXPECT_EQ(manager.Sleep(c.total, c.slice, c.interruptible), c.result) << c.name;
    EXPECT_EQ(slept, c.slices) << c.name;
  }
}

// Even with no time to sleep, the UI is asked about and acceleration begins. Phase 1 is booked and
// then the fixture's starting phase 8 is given back, which makes the list {1, 8}.
TEST_F(ControlManagerTest, ZeroSleepStillFollowsTheUIAndBooksASleepPhase) {
  uiActive = true;
  EXPECT_EQ(control.Sleep(0, 250, true), 0u);
  EXPECT_TRUE(slices.empty());
  EXPECT_TRUE(control.GetAccelerateForUI());
  EXPECT_EQ(uiChecks, 1);
  EXPECT_EQ(phases, (std::vector<std::uint32_t>{1, 8}));
  EXPECT_EQ(currentPhase, 8u);
}

// The result of 1000 says that nothing was slept. The UI is set active so that a bypass which
// still looked at it would show up both in uiAsked and in the acceleration flag.
TEST_F(ControlManagerTest, BypassReturnsTheTotalAndTouchesNothing) {
  control.SetBypassSleep(true);
  uiActive = true;
  EXPECT_EQ(control.Sleep(1000, 250, true), 1000u);
  EXPECT_TRUE(slices.empty());
  EXPECT_EQ(uiAsked, 0);
  EXPECT_FALSE(control.GetAccelerateForUI());
  EXPECT_TRUE(phases.empty());
}

// Each call is made twice because only a change of state may act: the repeats must add no UI
// check, no counter reset and no log line.
TEST_F(ControlManagerTest, AccelerationForTheUIStartsAndEndsOnce) {
  control.SetAccelerateForUI(true);
  control.SetAccelerateForUI(true);
  EXPECT_EQ(uiChecks, 1);
  control.SetAccelerateForUI(false);
  control.SetAccelerateForUI(false);
  EXPECT_EQ(skipResets, 1);
  EXPECT_EQ(debugLines, (std::vector<std::string>{"Starting childUI acceleration.",
                                                  "Ending childUI acceleration."}));
  EXPECT_FALSE(control.GetAccelerateForUI());
}

// The flag is asked at every pass and looked up again only after a change of the settings:
// each change shows at the next update, however it came.
TEST(ControlManagerSettings, TheAccelerateForPendingMessageFlagFollowsEveryChangeOfItsSetting) {
  TemporarySettingsRoot root;
  const std::string name = "_ORVClient_Resource_AccelerateForPendingMessage";
  // The refresh belongs to the write: the manager looks the setting up again only once the
  // settings count as changed.
  auto file = [&](const char* value) {
    root.Write(kAgentConfig, std::string(kClientSection) + name + "]\nvalue = " + value + "\n");
    orv::settings::UnixPlatform::RefreshOptions();
  };
  EventMaster event;
  std::atomic<bool> kill{false};
  ControlManager manager(event, kill);
  // This is the first look, made with no setting present. It uses up the unconditional first read,
  // so every later step depends on the change being noticed.
  manager.UpdateAccelerateForPendingMessage();
  EXPECT_FALSE(manager.GetAccelerateForPendingMessage());
  struct Step {
    const char* how;
    std::function<void()> change;
    // The steps build on each other and their order matters. Apart from "nothing changed", each
    // expects the opposite of the value before it, so a missed look-up fails at once. The file
    // steps also show that a refreshed file replaces a value set in memory.
    bool expected;
  } const steps[] = {
      {"the file written with it on", [&] { file("1"); }, true},
      {"nothing changed", [] {}, true},
      {"set off in memory",
       [&] { orv::settings::SetSettingValueBoolean(TextRef<UTF8>(name), false); }, false},
      {"set on in memory",
       [&] { orv::settings::SetSettingValueBoolean(TextRef<UTF8>(name), true); }, true},
      {"the file written with it off", [&] { file("0"); }, false},
      {"the file written with it on again", [&] { file("1"); }, true},
      {"the file emptied",
       [&] {
         root.Write(kAgentConfig, "");
         orv::settings::UnixPlatform::RefreshOptions();
       },
       false},
  };
  for (const Step& step : steps) {
    step.change();
    manager.UpdateAccelerateForPendingMessage();
    EXPECT_EQ(manager.GetAccelerateForPendingMessage(), step.expected) << step.how;
  }
}

TEST_F(ControlManagerTest, ThrowIfMessageThrowsForAStopACommandOrTheUI) {
  struct Case {
    const char* name;
    bool stop, command, ui, throws;
  } const cases[] = {
      {"nothing", false, false, false, false},
      {"stop", true, false, false, true},
      {"command", false, true, false, true},
      {"ui accelerated, no command", false, false, true, true},
  };
  for (const Case& c : cases) {
    EventMaster event;
    std::atomic<bool> kill{false};
    ControlManager manager(event, kill);
    manager.Hooks().isPendingCommand = [&] { return c.command; };
    if (c.stop)
      manager.SetStopRequest(StopReason::UnexpectedError);
    // For the rows with ui false this changes nothing, as a new manager starts without
    // acceleration.
    manager.SetAccelerateForUI(c.ui);
    bool thrown = false;
    try {
      manager.ThrowIfMessage();
    } catch (const ControlAction& action) {
      thrown = true;
      EXPECT_EQ(action.Code(), 10u);
      EXPECT_STREQ(action.what(), "ControlAction");
    }
    EXPECT_EQ(thrown, c.throws) << c.name;
  }
  // The engine's filters must see it as an interruption, never as an answer.
  try {
    control.ThrowControlAction();
    ADD_FAILURE() << "no throw";
  } catch (...) {
    // Asked inside the handler, while the exception is still the current one; the call takes no
    // argument that could name it.
    EXPECT_TRUE(IsInspectorInterruption());
  }
}

TEST_F(ControlManagerTest, MinimumVersionsReadDottedTexts) {
  control.SetMinimumSupportedClient(U8("10.0.14.63"));
  EXPECT_EQ(control.GetMinimumSupportedClient(), (FourPartVersion{{10, 0, 14, 63}, 4}));
  control.SetMinimumSupportedClient(U8(""));
  EXPECT_EQ(control.GetMinimumSupportedClient(), (FourPartVersion{{10, 0, 14, 63}, 4}));
  control.SetMinimumSupportedRelay(U8("9.5"));
  EXPECT_EQ(control.GetMinimumSupportedRelay(), (FourPartVersion{{9, 5, 0, 0}, 4}));
  control.SetMinimumSupportedRelay(U8(""));
  EXPECT_EQ(control.GetMinimumSupportedRelay(), FourPartVersion{});

  // A fifth part is dropped. A part that is not a number becomes 0 but keeps its place, so the 3
  // of "x.3" lands second. 99999999999 does not fit 32 bits and is held at 4294967295, and the
  // part after it is still read.
  struct Case {
    const char* text;
    FourPartVersion version;
  } const cases[] = {
      {"1.2.3.4.5", {{1, 2, 3, 4}, 4}},
      {"x.3", {{0, 3, 0, 0}, 4}},
      {"99999999999.1", {{4294967295u, 1, 0, 0}, 4}},
      {"7", {{7, 0, 0, 0}, 4}},
  };
  for (const Case& c : cases) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(c.text);
    EXPECT_EQ(ParseFourPartVersion(UStringRef<UTF8>(p, p + std::strlen(c.text))), c.version)
        << c.text;
  }
}

// A stop from another thread wakes the main thread in the middle of a slice: the slice is
// longer than the test's time-out, so a sleep that did not wake would fail the test. The
// evaluation state is then saved by the main thread, not by the stopping one.
TEST(ControlManagerThreads, AStopFromAnotherThreadEndsTheSleepWithinASlice) {
  RequireMainThread();
  EventMaster stopEvent;
  std::atomic<bool> kill{false};
  ControlManager control(stopEvent, kill);
  // Set once Sleep books phase 1. The stopper waits for it, so the stop cannot arrive before the
  // sleep has begun.
  EventMaster sleeping;
  int saves = 0;
  bool savedOnMainThread = true;
  control.Hooks().saveEvaluationStates = [&] {
    ++saves;
    savedOnMainThread = savedOnMainThread && IsMainThread();
  };
  // Switching back at the end passes the 0 returned here, which does not match phase 1 and so does
  // not signal again.
  control.Hooks().startEvaluationTimeInterval = [&](std::uint32_t phase) {
    if (phase == 1)
      base::UnixPlatform::SetEvent(sleeping);
    return 0u;
  };
  std::thread stopper([&] {
    base::UnixPlatform::WaitForSingleEvent(sleeping, TimeInterval::Greatest());
    control.SetStopRequest(StopReason::ServiceManagerStopRequest);
  });
  const std::uint32_t slice = 600000;  // ten minutes
  // No slice sleeper is installed, so this is the real wait. Of 1200000 ms the interrupted slice
  // counts as slept in full, which leaves 600000. If the stop lands after the phase is booked but
  // before the first slice starts, all 1200000 are left, so the check below is "at least one
  // slice".
  const std::uint32_t left = control.Sleep(2 * slice, slice, false);
  // The thread uses the manager and the events by reference, so it must end before they go out of
  // scope.
  stopper.join();
  EXPECT_GE(left, slice);
  EXPECT_TRUE(control.GetStopRequest());
  EXPECT_EQ(control.GetStoredStopReason(), StopReason::ServiceManagerStopRequest);
  EXPECT_TRUE(kill.load());
  // ServiceMessageLoop() is not called in this test, so the one save was made by Sleep itself, on
  // behalf of the stopping thread.
  EXPECT_EQ(saves, 1);
  EXPECT_TRUE(savedOnMainThread);
}

}  // namespace

}  // namespace orv::control
