#include "agent/telemetry/power_history.h"

#include <exception>
#include <typeinfo>

#include "foundation/files/file_operations.h"

namespace orv::telemetry {

using namespace orv::base;
using namespace orv::files;

namespace {

bool ImportantTypeForActivityTracking(std::uint32_t type) {
  return type != Suspend && type != Resume;
}

// The exception's class by its source-level name (no library namespace), as the other logs
// name exceptions.
std::string Diagnostic(const std::exception& e) {
  return ClassNameOf(typeid(e)) + std::string(": ") + e.what();
}

// Drops the events before the cut-off and those beyond the maximum from the front; returns
// the held last expired event's time, or the cut-off when none is held.
template <class Event>
Instant ClearExpired(std::vector<Event>& events, std::optional<Event>& lastExpired,
                     std::uint32_t maximum, Instant cutoff) {
  std::size_t drop = 0;
  while (drop < events.size() && events[drop].time < cutoff) {
    if (ImportantTypeForActivityTracking(events[drop].type))
      lastExpired = events[drop];
    ++drop;
  }
  if (events.size() - drop > maximum) {
    const std::size_t extra = events.size() - drop - maximum;
    drop += extra;
    Event start = events[drop - 1];
    start.type = TrackingStart;
    lastExpired = start;
  }
  events.erase(events.begin(), events.begin() + static_cast<std::ptrdiff_t>(drop));
  return lastExpired ? lastExpired->time : cutoff;
}

template <class Event>
std::vector<Event> WithExpired(const std::vector<Event>& events,
                               const std::optional<Event>& lastExpired) {
  std::vector<Event> out;
  out.reserve(events.size() + 1);
  if (lastExpired)
    out.push_back(*lastExpired);
  out.insert(out.end(), events.begin(), events.end());
  return out;
}

}  // namespace

bool MonitorPowerEvent::SameTypeAndCountAs(const MonitorPowerEvent& other) const {
  if (count != other.count)
    return false;
  return type == other.type || (type != TurnedOff && other.type != TurnedOff);
}

PowerHistoryLogger::~PowerHistoryLogger() = default;
// This platform reports no power or monitor events to the agent, so the store keeps
// none: nothing to open, insert, clean or back up; a read gives the tracking start alone.
void PowerHistoryLogger::Initialize(const FileLocation&) {}
void PowerHistoryLogger::ReadSystemEvents(Instant now, TimeInterval, std::vector<PowerEvent>& out) {
  out.push_back(PowerEvent{TrackingStart, now});
}
void PowerHistoryLogger::ReadMonitorEvents(Instant now, TimeInterval, std::optional<unsigned> count,
                                           std::vector<MonitorPowerEvent>& out) {
  out.push_back(MonitorPowerEvent{TrackingStart, now, count});
}
void PowerHistoryLogger::InsertSystemEvent(Instant, std::uint32_t) {}  // nothing kept (above)
void PowerHistoryLogger::InsertMonitorEvent(Instant, std::uint32_t, std::optional<unsigned>) {
  // Nothing kept (see Initialize).
}
void PowerHistoryLogger::CleanSystemEvents(Instant, bool) {}   // nothing kept
void PowerHistoryLogger::CleanMonitorEvents(Instant, bool) {}  // nothing kept
void PowerHistoryLogger::DisableLogging() {}                   // nothing logged

std::string PowerHistoryLogger::BackupLog(Instant) {
  return "NOT IMPLEMENTED";
}

PowerHistory::PowerHistory(PowerHistoryLogger& store) : PowerHistory(store, Hooks()) {}

PowerHistory::PowerHistory(PowerHistoryLogger& store, Hooks hooks)
    : store_(store), hooks_(std::move(hooks)) {
  lastSystemEvent_ = PowerEvent{0, Instant::Now()};
}

void PowerHistory::Initialize(TimeInterval trackingWindow, TimeInterval monitorPollPeriod,
                              TimeInterval forcedCleanupPeriod, TimeInterval delayedEventThreshold,
                              TimeInterval idleThreshold, std::uint32_t maximumNumberOfEvents,
                              bool enabled, const FileLocation& location) {
  SetTrackingWindow(trackingWindow);
  SetMonitorPollPeriod(monitorPollPeriod);
  SetForcedCleanupPeriod(forcedCleanupPeriod);
  SetMaximumNumberOfEvents(maximumNumberOfEvents);
  SetDelayedEventThreshold(delayedEventThreshold);
  SetIdleThreshold(idleThreshold);
  location_ = location;
  if (!enabled)
    return;
  SetUpTwice(
      "Power History: Failed to Initialize once, backing up log and trying to initialize "
      "with clean logs:",
      "Power History: Failed to Initialize twice, disabling power tracking:");
}

void PowerHistory::SetUp() {
  const Instant now = hooks_.serverTime();
  store_.Initialize(location_);
  store_.ReadSystemEvents(now, trackingWindow_, systemEvents_);
  if (!systemEvents_.empty())
    lastSystemEvent_ = systemEvents_.back();
  store_.ReadMonitorEvents(now, trackingWindow_, std::nullopt, monitorEvents_);
  CheckCleanup(now);
}

bool PowerHistory::SetUpTwice(const char* once, const char* twice) {
  auto log = [&](const std::string& line) {
    if (hooks_.clientLog)
      hooks_.clientLog(line);
  };
  try {
    SetUp();
    enabled_ = true;
    return true;
  } catch (const std::exception& e) {
    log(std::string(once) + Diagnostic(e) + ". " + store_.BackupLog(hooks_.serverTime()));
  }
  try {
    SetUp();
    enabled_ = true;
    return true;
  } catch (const std::exception& e) {
    log(std::string(twice) + Diagnostic(e));
  }
  return false;
}

void PowerHistory::TryEnable() {
  SetUpTwice(
      "Power History: Failed to enable power tracking once, backing up log and trying to "
      "enable with clean logs:",
      "Power History: Failed to enable power tracking twice, disabling power tracking:");
  if (hooks_.loggedOnSessions)
    for (std::uint32_t session : hooks_.loggedOnSessions())
      AddActivityEvent(ActivityEvent{UserLogOn, hooks_.serverTime(), session});
  // This platform reports no user activity of its own: the sessions' logons are all there is.
}

void PowerHistory::Disable() {
  enabled_ = false;
  activeSessions_.clear();
  loggedOnSessions_.clear();
  monitorEvents_.clear();
  systemEvents_.clear();
  userEvents_.clear();
  lastUserEventTime_.clear();
  lastExpiredSystem_.reset();
  lastExpiredMonitor_.reset();
  try {
    store_.DisableLogging();
  } catch (const std::exception& e) {
    if (hooks_.clientLog)
      hooks_.clientLog(
          "Power History: Failed to clear database while disabling, will remove "
          "PowerHistory.db entirely: " +
          Diagnostic(e));
    try {
      ForceNonexistence(location_);
    } catch (...) {
      // Nothing more to do: the store is the platform's.
    }
  }
}

void PowerHistory::SetTrackingWindow(TimeInterval window) {
  if (trackingWindow_ < window && !systemEvents_.empty() && !monitorEvents_.empty()) {
    systemEvents_.insert(systemEvents_.begin(),
                         PowerEvent{TrackingStart, systemEvents_.front().time});
    MonitorPowerEvent start = monitorEvents_.front();
    start.type = TrackingStart;
    monitorEvents_.insert(monitorEvents_.begin(), start);
  }
  trackingWindow_ = window;
}

PowerHistory::Message PowerHistory::Make(std::uint32_t type, TimeMark mark, std::uint32_t session,
                                         TimeInterval interval, std::uint32_t value) {
  Message m;
  m.type = type;
  m.mark = mark;
  m.session = session;
  m.interval = interval;
  m.value = value;
  return m;
}

void PowerHistory::Push(Message message) {
  auto owned = std::make_unique<Message>(message);
  base::CheckedHold hold(queueLock_);
  queue_.push_back(std::move(owned));
}

void PowerHistory::EnablePowerHistoryTriggered() {
  Push(Make(EnableRequest));
}
void PowerHistory::DisablePowerHistoryTriggered() {
  Push(Make(DisableRequest));
}
void PowerHistory::SetTrackingWindowTriggered(TimeInterval t) {
  Push(Make(TrackingWindowSetting, TimeMark(), 0, t));
}
void PowerHistory::SetMonitorPollPeriodTriggered(TimeInterval t) {
  Push(Make(MonitorPollPeriodSetting, TimeMark(), 0, t));
}
void PowerHistory::SetForcedCleanupPeriodTriggered(TimeInterval t) {
  Push(Make(ForcedCleanupPeriodSetting, TimeMark(), 0, t));
}
void PowerHistory::SetMaximumNumberOfEventsTriggered(std::uint32_t n) {
  Push(Make(MaximumNumberOfEventsSetting, TimeMark(), 0, TimeInterval(), n));
}
void PowerHistory::SetIdleThresholdTriggered(TimeInterval t) {
  Push(Make(IdleThresholdSetting, TimeMark(), 0, t));
}
void PowerHistory::ActiveEventTriggered(TimeMark mark, std::uint32_t session) {
  Push(Make(UserActive, mark, session));
}
void PowerHistory::IdleEventTriggered(TimeMark mark, std::uint32_t session) {
  Push(Make(UserIdle, mark, session));
}
void PowerHistory::LogOnEventTriggered(TimeMark mark, std::uint32_t session) {
  Push(Make(UserLogOn, mark, session));
}
void PowerHistory::LogOffEventTriggered(TimeMark mark, std::uint32_t session) {
  Push(Make(UserLogOff, mark, session));
}
void PowerHistory::GlobalActiveEventTriggered(TimeMark mark) {
  Push(Make(GlobalActive, mark));
}
void PowerHistory::GlobalIdleEventTriggered(TimeMark mark) {
  Push(Make(GlobalIdle, mark));
}
void PowerHistory::ShutdownTriggered() {
  Push(Make(TurnedOff, TimeMark::Now()));
}
void PowerHistory::StopTriggered() {
  Push(Make(TurnedOff, TimeMark::Now()));
}
void PowerHistory::SuspendTriggered() {
  Push(Make(Suspend, TimeMark::Now()));
}
void PowerHistory::ResumeTriggered() {
  Push(Make(Resume, TimeMark::Now()));
}

void PowerHistory::ProcessEventsAndMonitors() {
  std::deque<std::unique_ptr<Message>> messages;
  {
    base::CheckedHold hold(queueLock_);
    messages.swap(queue_);
  }
  const Instant now = hooks_.serverTime();
  const TimeMark mark = TimeMark::Now();
  auto timeOf = [&](const Message& m) {
    Instant t = now - (mark - m.mark);
    return t < lastSystemEvent_.time ? lastSystemEvent_.time : t;
  };
  try {
    for (const auto& owned : messages) {
      const Message& m = *owned;
      switch (m.type) {
        case TrackingWindowSetting:
          SetTrackingWindow(m.interval);
          continue;
        case MonitorPollPeriodSetting:
          SetMonitorPollPeriod(m.interval);
          continue;
        case ForcedCleanupPeriodSetting:
          SetForcedCleanupPeriod(m.interval);
          continue;
        case MaximumNumberOfEventsSetting:
          SetMaximumNumberOfEvents(m.value);
          continue;
        case IdleThresholdSetting:
          SetIdleThreshold(m.interval);
          continue;
        default:
          break;
      }
      if (!enabled_) {
        if (m.type == EnableRequest)
          TryEnable();
        continue;
      }
      switch (m.type) {
        case TurnedOff: {
          const Instant t = timeOf(m);
          if (lastSystemEvent_.type == Suspend)
            AddSuspendEvent(Resume, t);
          AddGlobalEvent(TurnedOff, t);
          TryAddMonitorEvent(MonitorPowerEvent{TurnedOff, t, std::nullopt});
          return;  // the agent stops: what is queued behind is dropped
        }
        case Suspend: {
          const Instant t = timeOf(m);
          if (lastSystemEvent_.type == Suspend) {
            if (!presumedResume_)
              presumedResume_ = delayed_.empty() ? t : delayed_.back().time;
            ProcessDelayedEvents();
          }
          AddSuspendEvent(Suspend, t);
          TryAddMonitorEvent(MonitorPowerEvent{TurnedOff, t, std::nullopt});
          break;
        }
        case Resume:
          AddSuspendEvent(Resume, timeOf(m));
          DequeueActivityEvents();
          break;
        case GlobalActive:
        case GlobalIdle:
          if (!loggedOnSessions_.empty())
            AddGlobalEvent(m.type == GlobalActive ? UserActive : UserIdle, timeOf(m));
          break;
        case UserActive:
        case UserIdle:
        case UserLogOn:
        case UserLogOff: {
          const ActivityEvent event{m.type, timeOf(m), m.session};
          if (lastSystemEvent_.type == Suspend)
            EnqueueActivityEvent(event);
          else
            AddActivityEvent(event);
          break;
        }
        case DisableRequest:
          Disable();
          break;
        default:
          break;
      }
    }
    if (enabled_) {
      CheckMonitors(now);
      CheckCleanup(now);
    }
  } catch (const std::exception& e) {
    if (hooks_.clientLog)
      hooks_.clientLog("Power History: Failed to process system and monitor events - " +
                       Diagnostic(e));
  }
}

void PowerHistory::AddGlobalEvent(std::uint32_t type, Instant time) {
  if (time < lastSystemEvent_.time)
    time = lastSystemEvent_.time;
  lastSystemEvent_ = PowerEvent{type, time};
  systemEvents_.push_back(lastSystemEvent_);
  store_.InsertSystemEvent(time, type);
}

void PowerHistory::AddSuspendEvent(std::uint32_t type, Instant time) {
  AddGlobalEvent(type, time);
  for (auto& [session, events] : userEvents_) {
    if (events.empty())
      continue;
    if (type == Suspend && events.back().type != UserLogOff)
      events.push_back(PowerEvent{Suspend, time});
    else if (type == Resume && events.back().type == Suspend)
      events.push_back(PowerEvent{Resume, time});
  }
}

void PowerHistory::AddActivityEvent(const ActivityEvent& event) {
  const std::uint32_t s = event.session;
  if (event.type != UserLogOff) {
    std::vector<PowerEvent>& list = userEvents_[s];
    if (list.empty() && !lastExpiredUser_[s])
      list.push_back(PowerEvent{TrackingStart, event.time});
  }
  std::optional<Instant>& last = lastUserEventTime_[s];
  const Instant time = last && event.time < *last ? *last : event.time;
  last = time;
  if (event.type != UserLogOff)
    userEvents_[s].push_back(PowerEvent{event.type, time});
  switch (event.type) {
    case UserActive:
      if (activeSessions_.empty())
        AddGlobalEvent(UserActive, time);
      activeSessions_.insert(s);
      break;
    case UserIdle:
      activeSessions_.erase(s);
      if (activeSessions_.empty())
        AddGlobalEvent(UserIdle, time);
      break;
    case UserLogOn:
      if (loggedOnSessions_.empty())
        AddGlobalEvent(UserLogOn, time);
      else if (activeSessions_.empty())
        AddGlobalEvent(UserActive, time);
      loggedOnSessions_.insert(s);
      activeSessions_.insert(s);
      break;
    case UserLogOff:
      userEvents_.erase(s);
      lastExpiredUser_[s].reset();
      loggedOnSessions_.erase(s);
      activeSessions_.erase(s);
      if (loggedOnSessions_.empty())
        AddGlobalEvent(UserLogOff, time);
      else if (activeSessions_.empty() && lastSystemEvent_.type != UserIdle)
        AddGlobalEvent(UserIdle, time);
      break;
    default:
      break;
  }
}

void PowerHistory::EnqueueActivityEvent(const ActivityEvent& event) {
  delayed_.push_back(event);
  if (presumedResume_) {
    if (*presumedResume_ + delayedThreshold_ < event.time)
      ProcessDelayedEvents();  // the resume went missing
  } else if (lastSystemEvent_.time + delayedThreshold_ < event.time) {
    presumedResume_ = event.time;
  }
}

void PowerHistory::ProcessDelayedEvents() {
  AddSuspendEvent(Resume, presumedResume_ ? *presumedResume_ : lastSystemEvent_.time);
  DequeueActivityEvents();
}

void PowerHistory::DequeueActivityEvents() {
  std::vector<ActivityEvent> events;
  events.swap(delayed_);
  for (const ActivityEvent& e : events)
    AddActivityEvent(e);
  presumedResume_.reset();
}

void PowerHistory::CheckMonitors(Instant now) {
  if (lastMonitorCheck_ && now - *lastMonitorCheck_ < monitorPollPeriod_)
    return;
  lastMonitorCheck_ = now;
  // No monitor event and no monitor count on this platform: nothing to add.
}

void PowerHistory::TryAddMonitorEvent(const MonitorPowerEvent& event) {
  const MonitorPowerEvent* last = !monitorEvents_.empty() ? &monitorEvents_.back()
                                  : lastExpiredMonitor_   ? &*lastExpiredMonitor_
                                                          : nullptr;
  if (last != nullptr && event.SameTypeAndCountAs(*last))
    return;
  monitorEvents_.push_back(event);
  store_.InsertMonitorEvent(event.time, event.type, event.count);
}

void PowerHistory::CheckCleanup(Instant now) {
  if (lastCleanup_ && now - *lastCleanup_ < forcedCleanupPeriod_)
    return;
  lastCleanup_ = now;
  const Instant cutoff = now - trackingWindow_;
  const Instant monitorCut =
      ClearExpired(monitorEvents_, lastExpiredMonitor_, maximumEvents_, cutoff);
  const Instant systemCut = ClearExpired(systemEvents_, lastExpiredSystem_, maximumEvents_, cutoff);
  for (auto& [session, events] : userEvents_)
    ClearExpired(events, lastExpiredUser_[session], maximumEvents_, cutoff);
  store_.CleanMonitorEvents(monitorCut, systemEvents_.size() >= maximumEvents_);
  store_.CleanSystemEvents(systemCut, monitorEvents_.size() >= maximumEvents_);
}

std::vector<PowerEvent> PowerHistory::GetActivityEvents(std::uint32_t session) const {
  const auto events = userEvents_.find(session);
  const auto expired = lastExpiredUser_.find(session);
  static const std::vector<PowerEvent> none;
  static const std::optional<PowerEvent> noEvent;
  return WithExpired(events != userEvents_.end() ? events->second : none,
                     expired != lastExpiredUser_.end() ? expired->second : noEvent);
}

std::vector<PowerEvent> PowerHistory::GetSystemPowerEvents() const {
  return WithExpired(systemEvents_, lastExpiredSystem_);
}

std::vector<MonitorPowerEvent> PowerHistory::GetMonitorPowerEvents() const {
  return WithExpired(monitorEvents_, lastExpiredMonitor_);
}

}  // namespace orv::telemetry
