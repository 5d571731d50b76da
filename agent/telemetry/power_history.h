#pragma once

// PowerHistory: the power and activity history over a sliding tracking window (14 days by
// default): the system's power events, the monitor's on and off events and each user
// session's activity, each a time-ordered list of at most the maximum number of events.
//
// Events are reported from any thread (the ...Triggered operations only push one message
// under the queue's lock); the main loop applies them once per pass with
// ProcessEventsAndMonitors, which also polls the monitors and drops expired events. A
// message's time is rebuilt from its time mark: now - (mark now - its mark), never earlier
// than the last system event. While the last system event is Suspend, activity waits in a
// delayed list until a Resume, a second Suspend, or activity more than 120 s after a
// presumed resume time.
//
// On this platform the store (PowerHistoryLogger) keeps nothing and the platform hooks
// report nothing: no power notifications, no monitor count; what arrives is session log-on
// and log-off, per-session activity from user-interface programs, and the agent's stop.
//
// Reading (GetActivityEvents, GetSystemPowerEvents, GetMonitorPowerEvents) gives a copy of
// the list with the last expired event, when one is held, at its front once, however often
// it is called.
//
// Failures: set-up is retried once after backing up the store and otherwise leaves the
// history disabled; a failure while processing drops that pass's messages; each is one
// "Power History: ..." client-log line through the installed log hook.
//
// Threads: the ...Triggered operations on any thread; everything else on the main thread.
//
// Example:
//   PowerHistoryLogger store;
//   PowerHistory history(store);
//   history.Initialize(14 * TimeInterval::Day(), ..., /*enabled=*/true, location);
//   history.LogOnEventTriggered(TimeMark::Now(), 1);
//   history.ProcessEventsAndMonitors();      // system list: TrackingStart, UserLogOn

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/text/ustring.h"
#include "foundation/base/time/clock.h"
#include "foundation/base/time/instant.h"
#include "foundation/files/file_location.h"
#include "foundation/base/threads/checked_locks.h"

namespace orv::telemetry {

enum PowerEventType : std::uint32_t {
  TrackingStart = 1,
  TurnedOn = 2,
  TurnedOff = 3,
  Suspend = 5,
  Resume = 7,
  UserActive = 101,
  UserIdle = 102,
  UserLogOn = 103,
  UserLogOff = 104,
  GlobalActive = 105,
  GlobalIdle = 106,
  EnableRequest = 401,
  DisableRequest = 402,
  TrackingWindowSetting = 403,
  MonitorPollPeriodSetting = 404,
  ForcedCleanupPeriodSetting = 405,
  MaximumNumberOfEventsSetting = 406,
  IdleThresholdSetting = 407,
};

struct PowerEvent {
  std::uint32_t type = 0;
  base::Instant time;
  bool operator==(const PowerEvent&) const = default;
};

struct MonitorPowerEvent {
  std::uint32_t type = 0;
  base::Instant time;
  std::optional<unsigned> count;
  // Both counts null or equal, and the types equal or neither TurnedOff.
  bool SameTypeAndCountAs(const MonitorPowerEvent& other) const;
};

class InvalidPowerHistory : public base::DebuggableException {};

// The store: inert on this platform (keeps nothing, reads one TrackingStart).
class PowerHistoryLogger {
 public:
  virtual ~PowerHistoryLogger();
  virtual void Initialize(const files::FileLocation& location);
  virtual void ReadSystemEvents(base::Instant now, base::TimeInterval window,
                                std::vector<PowerEvent>& out);
  virtual void ReadMonitorEvents(base::Instant now, base::TimeInterval window,
                                 std::optional<unsigned> count,
                                 std::vector<MonitorPowerEvent>& out);
  virtual void InsertSystemEvent(base::Instant time, std::uint32_t type);
  virtual void InsertMonitorEvent(base::Instant time, std::uint32_t type,
                                  std::optional<unsigned> count);
  virtual void CleanSystemEvents(base::Instant cutoff, bool full);
  virtual void CleanMonitorEvents(base::Instant cutoff, bool full);
  virtual void DisableLogging();
  virtual std::string BackupLog(base::Instant time);
};

class PowerHistory {
 public:
  struct Hooks {
    // The agent's server-adjusted time.
    std::function<base::Instant()> serverTime = [] { return base::Instant::Now(); };
    // One client-log line.
    std::function<void(const std::string& line)> clientLog;
    // The session numbers of the platform's logged-on sessions.
    std::function<std::vector<std::uint32_t>()> loggedOnSessions;
  };

  explicit PowerHistory(PowerHistoryLogger& store);
  PowerHistory(PowerHistoryLogger& store, Hooks hooks);
  PowerHistory(const PowerHistory&) = delete;
  PowerHistory& operator=(const PowerHistory&) = delete;

  void Initialize(base::TimeInterval trackingWindow, base::TimeInterval monitorPollPeriod,
                  base::TimeInterval forcedCleanupPeriod, base::TimeInterval delayedEventThreshold,
                  base::TimeInterval idleThreshold, std::uint32_t maximumNumberOfEvents,
                  bool enabled, const files::FileLocation& location);

  void SetTrackingWindow(base::TimeInterval window);
  void SetMonitorPollPeriod(base::TimeInterval t) { monitorPollPeriod_ = t; }
  void SetForcedCleanupPeriod(base::TimeInterval t) { forcedCleanupPeriod_ = t; }
  void SetMaximumNumberOfEvents(std::uint32_t n) { maximumEvents_ = n; }
  void SetDelayedEventThreshold(base::TimeInterval t) { delayedThreshold_ = t; }
  void SetIdleThreshold(base::TimeInterval t) { idleThreshold_ = t; }
  base::TimeInterval GetTrackingWindow() const { return trackingWindow_; }
  base::Instant GetCurrentInstant() const { return hooks_.serverTime(); }
  bool Enabled() const { return enabled_; }
  std::uint32_t MaximumNumberOfEvents() const { return maximumEvents_; }
  base::TimeInterval IdleThreshold() const { return idleThreshold_; }

  // Any thread.
  void EnablePowerHistoryTriggered();
  void DisablePowerHistoryTriggered();
  void SetTrackingWindowTriggered(base::TimeInterval t);
  void SetMonitorPollPeriodTriggered(base::TimeInterval t);
  void SetForcedCleanupPeriodTriggered(base::TimeInterval t);
  void SetMaximumNumberOfEventsTriggered(std::uint32_t n);
  void SetIdleThresholdTriggered(base::TimeInterval t);
  void ActiveEventTriggered(base::TimeMark mark, std::uint32_t session);
  void IdleEventTriggered(base::TimeMark mark, std::uint32_t session);
  void LogOnEventTriggered(base::TimeMark mark, std::uint32_t session);
  void LogOffEventTriggered(base::TimeMark mark, std::uint32_t session);
  void GlobalActiveEventTriggered(base::TimeMark mark);
  void GlobalIdleEventTriggered(base::TimeMark mark);
  void ShutdownTriggered();
  void StopTriggered();
  void SuspendTriggered();
  void ResumeTriggered();

  // Main thread.
  void ProcessEventsAndMonitors();
  std::vector<PowerEvent> GetActivityEvents(std::uint32_t session) const;
  std::vector<PowerEvent> GetSystemPowerEvents() const;
  std::vector<MonitorPowerEvent> GetMonitorPowerEvents() const;
  // The count of stored events of each list, without the held expired event.
  std::size_t SystemEventCount() const { return systemEvents_.size(); }

 private:
  struct Message {
    std::uint32_t type = 0;
    base::TimeMark mark;
    std::uint32_t session = 0;
    base::TimeInterval interval;
    std::uint32_t value = 0;
  };
  struct ActivityEvent {
    std::uint32_t type;
    base::Instant time;
    std::uint32_t session;
  };

  static Message Make(std::uint32_t type, base::TimeMark mark = base::TimeMark(),
                      std::uint32_t session = 0, base::TimeInterval interval = base::TimeInterval(),
                      std::uint32_t value = 0);
  void Push(Message message);
  void SetUp();
  bool SetUpTwice(const char* once, const char* twice);
  void TryEnable();
  void Disable();
  void AddGlobalEvent(std::uint32_t type, base::Instant time);
  void AddSuspendEvent(std::uint32_t type, base::Instant time);
  void AddActivityEvent(const ActivityEvent& event);
  void EnqueueActivityEvent(const ActivityEvent& event);
  void ProcessDelayedEvents();
  void DequeueActivityEvents();
  void CheckMonitors(base::Instant now);
  void TryAddMonitorEvent(const MonitorPowerEvent& event);
  void CheckCleanup(base::Instant now);

  PowerHistoryLogger& store_;
  Hooks hooks_;
  bool enabled_ = false;
  base::TimeInterval trackingWindow_;
  base::TimeInterval monitorPollPeriod_;
  base::TimeInterval forcedCleanupPeriod_;
  base::TimeInterval idleThreshold_;
  base::TimeInterval delayedThreshold_;
  std::uint32_t maximumEvents_ = 0;
  files::FileLocation location_;
  std::optional<base::Instant> presumedResume_;
  std::optional<base::Instant> lastMonitorCheck_;
  std::optional<base::Instant> lastCleanup_;
  PowerEvent lastSystemEvent_;
  base::CheckedMutex queueLock_;
  std::deque<std::unique_ptr<Message>> queue_ ORV_GUARDED_BY(queueLock_);
  std::vector<ActivityEvent> delayed_;
  std::vector<PowerEvent> systemEvents_;
  std::optional<PowerEvent> lastExpiredSystem_;
  std::set<std::uint32_t> activeSessions_;
  std::set<std::uint32_t> loggedOnSessions_;
  std::map<std::uint32_t, std::vector<PowerEvent>> userEvents_;
  std::map<std::uint32_t, std::optional<PowerEvent>> lastExpiredUser_;
  std::map<std::uint32_t, std::optional<base::Instant>> lastUserEventTime_;
  std::vector<MonitorPowerEvent> monitorEvents_;
  std::optional<MonitorPowerEvent> lastExpiredMonitor_;
};

}  // namespace orv::telemetry
