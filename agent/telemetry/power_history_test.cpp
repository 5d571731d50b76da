#include "agent/telemetry/power_history.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace orv::telemetry {

using namespace orv::base;
using namespace orv::files;

namespace {

// A history over the inert store with a server clock the test moves; messages are stamped
// with the real elapsed-time clock, so their times are the server clock of the pass.
struct HistoryFixture {
  PowerHistoryLogger store;
  Instant now = Instant::Now() + TimeInterval::Hour();
  std::vector<std::string> log;
  std::vector<std::uint32_t> sessions;
  PowerHistory history{store, PowerHistory::Hooks{
                                  .serverTime = [this] { return now; },
                                  .clientLog = [this](const std::string& l) { log.push_back(l); },
                                  .loggedOnSessions = [this] { return sessions; },
                              }};

  void Start(bool enabled, std::uint32_t maximum = 20000) {
    history.Initialize(TimeInterval::Day() * 14, TimeInterval::Second() * 60,
                       TimeInterval::Minute() * 60, TimeInterval::Second() * 120,
                       TimeInterval::Second() * 600, maximum, enabled, FileLocation());
  }
  void Pass() { history.ProcessEventsAndMonitors(); }
  std::vector<std::uint32_t> SystemTypes() const {
    std::vector<std::uint32_t> out;
    for (const PowerEvent& e : history.GetSystemPowerEvents())
      out.push_back(e.type);
    return out;
  }
  std::vector<std::uint32_t> UserTypes(std::uint32_t session) const {
    std::vector<std::uint32_t> out;
    for (const PowerEvent& e : history.GetActivityEvents(session))
      out.push_back(e.type);
    return out;
  }
};

TEST(PowerHistory, DisabledDropsEventsButTakesSettingsUntilEnabled) {
  HistoryFixture f;
  f.Start(false);
  f.history.LogOnEventTriggered(TimeMark::Now(), 1);
  f.history.SetMaximumNumberOfEventsTriggered(50);
  f.history.DisablePowerHistoryTriggered();  // while disabled: nothing
  f.Pass();
  EXPECT_FALSE(f.history.Enabled());
  EXPECT_EQ(f.history.MaximumNumberOfEvents(), 50u);
  EXPECT_TRUE(f.SystemTypes().empty());
  f.sessions = {7};
  f.history.EnablePowerHistoryTriggered();
  f.history.EnablePowerHistoryTriggered();  // while enabled: nothing more
  f.Pass();
  EXPECT_TRUE(f.history.Enabled());
  EXPECT_EQ(f.SystemTypes(), (std::vector<std::uint32_t>{TrackingStart, UserLogOn}));
  EXPECT_EQ(f.UserTypes(7), (std::vector<std::uint32_t>{TrackingStart, UserLogOn}));
  f.history.DisablePowerHistoryTriggered();
  f.Pass();
  EXPECT_FALSE(f.history.Enabled());
  EXPECT_TRUE(f.SystemTypes().empty());
}

TEST(PowerHistory, SessionsMakeTheSystemEvents) {
  struct Step {
    std::uint32_t type;
    std::uint32_t session;
    std::vector<std::uint32_t> added;  // system events added by the step
  };
  const Step steps[] = {
      {UserLogOn, 1, {UserLogOn}},  // the first session
      {UserLogOn, 2, {}},           // a session is active
      {UserIdle, 1, {}},
      {UserIdle, 2, {UserIdle}},     // every session idle
      {UserLogOn, 3, {UserActive}},  // logged on while all idle
      {UserLogOff, 3, {UserIdle}},   // leaves logged-on idle sessions
      {UserLogOff, 2, {}},           // the last system event is already UserIdle
      {UserActive, 1, {UserActive}},
      {UserLogOff, 1, {UserLogOff}},  // the last session
  };
  HistoryFixture f;
  f.Start(true);
  std::size_t before = f.SystemTypes().size();
  for (const Step& step : steps) {
    switch (step.type) {
      case UserLogOn:
        f.history.LogOnEventTriggered(TimeMark::Now(), step.session);
        break;
      case UserLogOff:
        f.history.LogOffEventTriggered(TimeMark::Now(), step.session);
        break;
      case UserIdle:
        f.history.IdleEventTriggered(TimeMark::Now(), step.session);
        break;
      default:
        f.history.ActiveEventTriggered(TimeMark::Now(), step.session);
        break;
    }
    f.now = f.now + TimeInterval::Second();
    f.Pass();
    const std::vector<std::uint32_t> all = f.SystemTypes();
    EXPECT_EQ(std::vector<std::uint32_t>(all.begin() + static_cast<long>(before), all.end()),
              step.added)
        << "step " << (&step - steps);
    before = all.size();
  }
  EXPECT_TRUE(f.UserTypes(1).empty());  // a logged-off session's list is gone
}

TEST(PowerHistory, StopDropsWhatIsQueuedBehindIt) {
  HistoryFixture f;
  f.Start(true);
  f.history.StopTriggered();
  f.history.LogOnEventTriggered(TimeMark::Now(), 1);
  f.Pass();
  EXPECT_EQ(f.SystemTypes(), (std::vector<std::uint32_t>{TrackingStart, TurnedOff}));
  const std::vector<MonitorPowerEvent> monitors = f.history.GetMonitorPowerEvents();
  ASSERT_EQ(monitors.size(), 2u);
  EXPECT_EQ(monitors[1].type, static_cast<std::uint32_t>(TurnedOff));
  EXPECT_FALSE(monitors[1].count.has_value());
  f.Pass();  // the dropped log-on does not come back
  EXPECT_EQ(f.SystemTypes().size(), 2u);
}

TEST(PowerHistory, ActivityAfterAMissedResumeEndsTheSuspension) {
  HistoryFixture f;
  f.Start(true);
  f.history.LogOnEventTriggered(TimeMark::Now(), 1);
  f.Pass();
  f.history.SuspendTriggered();
  f.Pass();
  const Instant suspended = f.now;
  f.now = f.now + TimeInterval::Second() * 130;
  f.history.IdleEventTriggered(TimeMark::Now(), 1);  // held: presumed resume now
  f.Pass();
  EXPECT_EQ(f.SystemTypes().back(), static_cast<std::uint32_t>(Suspend));
  const Instant presumed = f.now;
  f.now = f.now + TimeInterval::Second() * 121;
  f.history.ActiveEventTriggered(TimeMark::Now(), 1);
  f.Pass();
  const std::vector<PowerEvent> system = f.history.GetSystemPowerEvents();
  ASSERT_GE(system.size(), 4u);
  const PowerEvent resume = system[system.size() - 3];
  EXPECT_EQ(resume.type, static_cast<std::uint32_t>(Resume));
  // The held time is the delayed event's, a message's age before the pass.
  EXPECT_LE(resume.time, presumed);
  EXPECT_GT(resume.time, presumed - TimeInterval::Second());
  EXPECT_GT(resume.time, suspended);
  EXPECT_EQ(system[system.size() - 2].type, static_cast<std::uint32_t>(UserIdle));
  EXPECT_EQ(system.back().type, static_cast<std::uint32_t>(UserActive));
  EXPECT_EQ(f.UserTypes(1), (std::vector<std::uint32_t>{TrackingStart, UserLogOn, Suspend, Resume,
                                                        UserIdle, UserActive}));
}

TEST(PowerHistory, GrowingWindowMarksTheStartOfBothLists) {
  HistoryFixture f;
  f.history.Initialize(TimeInterval::Day() * 2, TimeInterval::Second() * 60,
                       TimeInterval::Minute() * 60, TimeInterval::Second() * 120,
                       TimeInterval::Second() * 600, 20000, true, FileLocation());
  const Instant first = f.history.GetSystemPowerEvents().front().time;
  f.history.SetTrackingWindowTriggered(TimeInterval::Day() * 5);
  f.Pass();
  const std::vector<PowerEvent> system = f.history.GetSystemPowerEvents();
  ASSERT_EQ(system.size(), 2u);
  EXPECT_EQ(system[0], (PowerEvent{TrackingStart, first}));
  EXPECT_EQ(f.history.GetMonitorPowerEvents().size(), 2u);
  EXPECT_EQ(f.history.GetTrackingWindow(), TimeInterval::Day() * 5);
}

TEST(PowerHistory, TheExpiredEventIsReadOnceAtTheFrontOfAList) {
  HistoryFixture f;
  f.Start(true, 10);
  for (int i = 0; i < 25; ++i) {
    f.history.ActiveEventTriggered(TimeMark::Now(), 1);
    f.history.IdleEventTriggered(TimeMark::Now(), 1);
  }
  f.now = f.now + TimeInterval::Minute() * 61;  // the forced cleanup is due
  f.Pass();
  EXPECT_EQ(f.history.SystemEventCount(), 10u);
  const std::vector<PowerEvent> once = f.history.GetSystemPowerEvents();
  const std::vector<PowerEvent> twice = f.history.GetSystemPowerEvents();
  ASSERT_EQ(once.size(), 11u);
  EXPECT_EQ(once.front().type, static_cast<std::uint32_t>(TrackingStart));
  EXPECT_EQ(twice.size(), once.size());
  EXPECT_EQ(f.UserTypes(1).size(), 11u);
}

TEST(PowerHistory, ReportsFromManyThreadsAllArrive) {
  HistoryFixture f;
  f.Start(true);
  f.history.LogOnEventTriggered(TimeMark::Now(), 1);
  f.Pass();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&f] {
      for (int i = 0; i < 250; ++i)
        f.history.ActiveEventTriggered(TimeMark::Now(), 1);
    });
  for (std::thread& t : threads)
    t.join();
  f.Pass();
  EXPECT_EQ(f.UserTypes(1).size(), 2u + 1000u);
}

}  // namespace

}  // namespace orv::telemetry
