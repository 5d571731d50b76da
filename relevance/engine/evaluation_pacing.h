#pragma once
// Pacing and interruption of long evaluations: the interrupter the agent installs.
//
// Evaluations run between everything else the agent does, and some inspectors take long.
// Inspectors and expression nodes call Check_For_Inspector_Interruption() at safe points
// (evaluation_interface.h); the thread's current interrupter is asked TooSoon() and, when it
// is not too soon, ThrowInterruptingEvent(). The ports here answer those questions:
//
//   TimingInspectorInterrupterPortHelper  the agent's control object as the port sees it:
//                               sleeping, the stop request, pending messages and the
//                               time-out action. The agent's ControlManager implements it;
//                               tests give a fake.
//   PacingTimeSource            where a port reads elapsed and processor time;
//                               RealPacingTimeSource() reads the monotonic clock and
//                               getrusage, tests give a fake
//   InspectorInterrupterPort    the shared state: work, sleep and interrupt intervals, and
//                               the time slept since the interruption timer was reset
//   TimingInspectorInterrupterPort  sleeps inside TooSoon() so that an evaluation uses no
//                               more than its work-to-sleep share of the processor, lets a
//                               pending message or a stop end the evaluation, and enforces
//                               an optional time-out
//
// Pacing. With processor-time pacing the port compares the process's processor time
// since the end of the last sleep with the work interval (reading it only once the clock
// says the interval may be used up, see ProcessorsAtOnce); past it, it sleeps
//   used * sleepInterval / workInterval - (elapsed time off the processor since then)
// at most 20 s at a time. With elapsed-time pacing it holds the average work and sleep
// slices to the configured intervals by feedback (each slice between 1 ms and 1 s).
// When processor time cannot be read the port falls back to the elapsed time since the
// last sleep, for good.
//
// Every piece of pacing state lives in its port: two ports never share a start time,
// so contexts on different threads do not disturb each other's accounting. The processor
// time read is the whole process's, as getrusage reports it.
//
// Contracts:
// - A port is used by one thread at a time (the evaluating one); its timers take no lock.
//   ResetTooSoonTimer is called by the control object on that same thread.
// - The controller is borrowed, not null, and must outlive the port; so must the time
//   source.
// - The controller ends an evaluation by throwing (the agent's ControlAction): from
//   ThrowIfMessage when a message, command or stop is waiting, and always from
//   ThrowControlAction once a time-out has passed. The exception passes through TooSoon
//   or ThrowInterruptingEvent and unwinds the evaluation to whoever started it.
// - The tooSoon timer starts stopped: until ResetInterruptionTimer or StartTooSoonTimer
//   runs, TooSoon() stays true (pacing still sleeps).
//
// Example (the agent's evaluation context owns its port and is the InspectorContext, so
// InspectorContextMaintainer::CurrentInterrupter() finds the port by cross-casting):
//   class AgentContext : public InspectorContext, public TimingInspectorInterrupterPort {
//    public:
//     explicit AgentContext(TimingInspectorInterrupterPortHelper* control)
//         : TimingInspectorInterrupterPort(true, 480, 10, 5000, control) {}
//   };
//   AgentContext context(&controlManager);
//   context.SetInterruptSleepTimes(480, 10, 5000, 0, true);    // the idle mode
//   context.ResetInterruptionTimer();
//   ... evaluate with &context as the expression's context ...
//   TimeInterval slept = context.SleepTime();

#include <cstdint>

#include "foundation/base/time/clock.h"
#include "foundation/base/time/instant.h"
#include "relevance/engine/inspector_context.h"

namespace orv::relevance_engine {

// The agent's control object, as the pacing port uses it.
class TimingInspectorInterrupterPortHelper {
 public:
  virtual ~TimingInspectorInterrupterPortHelper();
  // Sleeps about ms milliseconds; may end early when the agent is stopping.
  virtual void DoSleep(std::uint32_t ms) = 0;
  // True once the agent is stopping.
  virtual bool GetStopRequest() const = 0;
  // Throws when a message or command is waiting that should end the current evaluation;
  // otherwise returns.
  virtual void ThrowIfMessage() = 0;
  // Throws to end an evaluation that ran past its time-out.
  virtual void ThrowControlAction() = 0;
};

// Elapsed and processor time for a port.
class PacingTimeSource {
 public:
  virtual ~PacingTimeSource();
  // Monotonic elapsed time.
  virtual base::TimeMark Now() const = 0;
  // The same clock, read cheaply and behind by up to a few milliseconds: never after Now.
  virtual base::TimeMark CoarseNow() const = 0;
  // User plus system processor time of the process; false when it cannot be read.
  virtual bool ProcessorTime(base::TimeInterval& used) const = 0;
  // The most processors the process's threads can run on at once: its processor time grows
  // at most that many times as fast as the monotonic clock, so a pacing check that cannot
  // have reached the work interval need not read it. 0 when no such bound holds: every check
  // reads it.
  virtual unsigned ProcessorsAtOnce() const = 0;
};

// TimeMark::Now(), TimeMark::CoarseNow(), getrusage(RUSAGE_SELF) and the processors of the
// process's affinity mask when first asked. Lives until the process ends; any thread.
const PacingTimeSource& RealPacingTimeSource();

// A Stopwatch (foundation/base/time/clock.h) that reads a PacingTimeSource, so fakes drive the
// port.
class PacingStopwatch {
 public:
  explicit PacingStopwatch(const PacingTimeSource& time) : time_(&time) {}
  // Starting a running watch begins a new run; the time since the previous Start is
  // dropped.
  void Start();
  void Stop();
  void Reset();
  base::TimeInterval ElapsedTime() const;
  // ElapsedTime, then Reset and Start, at one reading of the clock: no time falls between
  // the run measured and the next.
  base::TimeInterval Restart();
  // Restart, at the latest reading that another pacing stopwatch of this thread took since
  // this one's last restart, when the coarse clock shows that reading to be newer than its
  // lag; at a reading of its own otherwise. A reading in a cold loop costs more than the
  // checks around it, and the pacing checks read the clock between most steps: time since
  // that reading, at most the coarse clock's lag, counts to the next run.
  base::TimeInterval RestartAtLatest();
  bool IsRunning() const { return running_; }

 private:
  base::TimeMark Read() const;
  base::TimeInterval RestartAt(base::TimeMark now);

  const PacingTimeSource* time_;
  base::TimeInterval accumulated_;
  base::TimeMark startMark_;
  bool running_ = false;
  // The count of this thread's readings after this watch's last restart at the latest.
  std::uint64_t seen_ = 0;
};

class InspectorInterrupterPort : public InspectorInterrupter {
 public:
  ~InspectorInterrupterPort() override;
  bool TooSoon() const override = 0;
  void ThrowInterruptingEvent() const override = 0;
  // Sleeps ms milliseconds through the controller; the time counts in SleepTime().
  virtual void Sleep(std::uint32_t ms) const = 0;

  // Sets the intervals of an evaluation mode. entitlementPercent is the share of one
  // processor the agent may use (0 counts as 100): the period of work plus sleep
  // stretches by 100 / entitlement and the sleep takes up the difference:
  //   sleepInterval = (sleepMs + workMs) * 100000 / entitlement - workMs * 1000  [µs]
  // (the sum taken modulo 2^32). (0, 4294967295, 4294967295, 100, true) never sleeps.
  // A work time of 0 counts as 1 ms, the least the work settings allow.
  void SetInterruptSleepTimes(std::uint32_t sleepMs, std::uint32_t workMs,
                              std::uint32_t interruptMs, std::uint32_t entitlementPercent,
                              bool useCpuTime);
  // Before a background evaluation slice: forgets the sleep time, restarts the tooSoon
  // timer.
  void ResetInterruptionTimer();
  // When a relevance clause starts to be evaluated: restarts the tooSoon timer.
  void StartTooSoonTimer();
  // Time slept since ResetInterruptionTimer.
  base::TimeInterval SleepTime() const { return totalSleep_; }

  bool UseCpuTime() const { return useCpuTime_; }
  base::TimeInterval SleepInterval() const { return sleepInterval_; }
  base::TimeInterval WorkInterval() const { return workInterval_; }
  base::TimeInterval InterruptInterval() const { return interruptInterval_; }

 protected:
  // Starts the port's clock; every interval 0 until set.
  explicit InspectorInterrupterPort(const PacingTimeSource& time);
  InspectorInterrupterPort(const InspectorInterrupterPort&) = delete;
  InspectorInterrupterPort& operator=(const InspectorInterrupterPort&) = delete;

  const PacingTimeSource& time_;
  bool useCpuTime_ = false;
  base::TimeInterval sleepInterval_;      // sleep owed per work interval
  base::TimeInterval workInterval_;       // work allowed between sleeps
  base::TimeInterval interruptInterval_;  // least time between two interrupting events
  mutable PacingStopwatch tooSoonTimer_;  // since the last interrupting event
  mutable PacingStopwatch sleepTimer_;    // the last Sleep
  PacingStopwatch clock_;                 // the port's time base, running from construction
  mutable base::TimeInterval totalSleep_;
};

class TimingInspectorInterrupterPort : public InspectorInterrupterPort {
 public:
  // Longest single sleep of processor-time pacing.
  static constexpr base::TimeInterval LongestCpuTimeSleep() {
    return base::TimeInterval::Second() * 20;
  }
  // Bounds of the adaptive slices of elapsed-time pacing.
  static constexpr base::TimeInterval ShortestSlice() { return base::TimeInterval::Millisecond(); }
  static constexpr base::TimeInterval LongestSlice() { return base::TimeInterval::Second(); }

  // The intervals as SetInterruptSleepTimes with entitlement 100; controller not null.
  // timeout 0 means none.
  TimingInspectorInterrupterPort(bool useCpuTime, std::uint32_t sleepMs, std::uint32_t workMs,
                                 std::uint32_t interruptMs,
                                 TimingInspectorInterrupterPortHelper* controller,
                                 base::TimeInterval timeout = base::TimeInterval::Zero(),
                                 const PacingTimeSource& time = RealPacingTimeSource());
  ~TimingInspectorInterrupterPort() override;

  // False at once when the agent is stopping. Otherwise sleeps as pacing requires, then
  // calls the controller's ThrowControlAction when the time-out has passed (also when it
  // is too soon to interrupt), and answers whether the last interrupting event is less
  // than the interrupt interval ago.
  bool TooSoon() const override;
  // Restarts the tooSoon timer, then lets the controller throw for a waiting message;
  // returns when there is none.
  void ThrowInterruptingEvent() const override;
  void Sleep(std::uint32_t ms) const override;

  // Sleeps when the work since the last sleep exceeds its share; also called by the main
  // loop's processor budget. With processor-time pacing a check that comes at the pace of
  // the checks before it, far from the work interval's end, need not read the clock: at most
  // kMostChecksWithoutClock in a row pass without it.
  void SleepIfNeeded() const;
  static constexpr std::uint32_t kMostChecksWithoutClock = 8;
  // Restarts the tooSoon timer if it is running (a message arrived, power-save began).
  void ResetTooSoonTimer();
  // 0 clears the time-out; otherwise the time-out counts from now.
  void SetTimeout(base::TimeInterval timeout);
  // User plus system processor time of the process; 0, remembering that it is
  // unavailable, when it cannot be read.
  base::TimeInterval GetCpuTime() const;
  // Whether a reading of the processor time failed: the pacing goes by elapsed time since.
  bool CpuTimeUnavailable() const { return cpuTimeUnavailable_; }

 private:
  void SleepIfNeededCpuTime() const;
  void SleepIfNeededElapsedTime() const;

  mutable base::TimeInterval lastSleepEnd_;  // clock_ at the end of the last sleep
  mutable base::TimeInterval workSlice_;     // elapsed-time pacing: adaptive work slice
  mutable base::TimeInterval sleepSlice_;    // elapsed-time pacing: adaptive sleep slice
  mutable bool cpuTimeUnavailable_ = false;
  TimingInspectorInterrupterPortHelper* controller_;
  PacingStopwatch timeoutTimer_;  // running while a time-out is set
  base::TimeInterval timeout_;
  // Processor time at the end of the last sleep, read on the port's first pacing check.
  mutable base::TimeInterval cpuWorkStartTime_;
  mutable bool cpuWorkStartKnown_ = false;
  // The last reading of the processor time and clock_ then: until the clock has moved on by
  // the work left over the processors at once, no check can find the work interval used up.
  mutable base::TimeInterval lastCpuReading_;
  mutable base::TimeInterval lastCpuReadingAt_;
  // The last reading of clock_ by a check, the checks since, and how many checks may still
  // pass without reading it: at the checks' own pace since that reading, they use at most a
  // half of the time before the work interval could be used up.
  mutable base::TimeInterval lastClockRead_;
  mutable std::uint32_t checksSinceClockRead_ = 0;
  mutable std::uint32_t checksWithoutClock_ = 0;
};

}  // namespace orv::relevance_engine
