#include "relevance/engine/evaluation_pacing.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>

namespace orv::relevance_engine {

using namespace orv::base;

namespace {

class RealTime : public PacingTimeSource {
 public:
  TimeMark Now() const override { return TimeMark::Now(); }
  TimeMark CoarseNow() const override { return TimeMark::CoarseNow(); }
  bool ProcessorTime(TimeInterval& used) const override {
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) != 0)
      return false;
    int64_t us = (int64_t{usage.ru_utime.tv_sec} + usage.ru_stime.tv_sec) * 1000000 +
                 usage.ru_utime.tv_usec + usage.ru_stime.tv_usec;
    used = TimeInterval(us);
    return true;
  }
  unsigned ProcessorsAtOnce() const override {
    // Read once: a mask widened later only makes some checks come late, and the sleep then
    // follows the processor time really used.
    static const unsigned processors = [] {
      cpu_set_t set;
      CPU_ZERO(&set);
      if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
      long online = sysconf(_SC_NPROCESSORS_ONLN);
      return online > 0 ? static_cast<unsigned>(online) : 0u;
    }();
    return processors;
  }
};

TimeInterval Clamp(TimeInterval t, TimeInterval least, TimeInterval most) {
  return std::min(std::max(t, least), most);
}

// Whole milliseconds of a non-negative interval that fits in 32 bits.
std::uint32_t Milliseconds(TimeInterval t) {
  int64_t ms = t.Microseconds() / 1000;
  if (ms <= 0)
    return 0;
  return ms > int64_t{UINT32_MAX} ? UINT32_MAX : static_cast<std::uint32_t>(ms);
}

// The latest reading a pacing stopwatch of this thread took, and how many it took.
struct LatestReading {
  const PacingTimeSource* time = nullptr;
  TimeMark mark;
  std::uint64_t count = 0;
};
thread_local LatestReading latest;

}  // namespace

TimingInspectorInterrupterPortHelper::~TimingInspectorInterrupterPortHelper() = default;
PacingTimeSource::~PacingTimeSource() = default;

const PacingTimeSource& RealPacingTimeSource() {
  static const RealTime real;
  return real;
}

TimeMark PacingStopwatch::Read() const {
  const TimeMark now = time_->Now();
  latest.time = time_;
  latest.mark = now;
  ++latest.count;
  return now;
}

void PacingStopwatch::Start() {
  startMark_ = Read();
  running_ = true;
}

void PacingStopwatch::Stop() {
  if (running_)
    accumulated_ += Read() - startMark_;
  running_ = false;
}

void PacingStopwatch::Reset() {
  accumulated_ = TimeInterval::Zero();
  running_ = false;
}

TimeInterval PacingStopwatch::ElapsedTime() const {
  return running_ ? accumulated_ + (Read() - startMark_) : accumulated_;
}

TimeInterval PacingStopwatch::Restart() {
  return RestartAt(Read());
}

TimeInterval PacingStopwatch::RestartAt(TimeMark now) {
  const TimeInterval elapsed = running_ ? accumulated_ + (now - startMark_) : accumulated_;
  accumulated_ = TimeInterval::Zero();
  startMark_ = now;
  running_ = true;
  return elapsed;
}

TimeInterval PacingStopwatch::RestartAtLatest() {
  const bool handed = latest.time == time_ && latest.count != seen_ &&
                      (!running_ || latest.mark >= startMark_) && time_->CoarseNow() <= latest.mark;
  const TimeInterval elapsed = RestartAt(handed ? latest.mark : Read());
  seen_ = latest.count;
  return elapsed;
}

// ---- InspectorInterrupterPort ------------------------------------------------------------

InspectorInterrupterPort::InspectorInterrupterPort(const PacingTimeSource& time)
    : time_(time), tooSoonTimer_(time), sleepTimer_(time), clock_(time) {
  clock_.Start();
}

InspectorInterrupterPort::~InspectorInterrupterPort() = default;

void InspectorInterrupterPort::SetInterruptSleepTimes(std::uint32_t sleepMs, std::uint32_t workMs,
                                                      std::uint32_t interruptMs,
                                                      std::uint32_t entitlementPercent,
                                                      bool useCpuTime) {
  // Processor-time pacing divides by the work interval.
  if (workMs == 0)
    workMs = 1;
  if (entitlementPercent == 0)
    entitlementPercent = 100;
  std::uint32_t period = sleepMs + workMs;  // modulo 2^32, as the settings always were
  sleepInterval_ =
      TimeInterval(int64_t{period} * 100000 / entitlementPercent - int64_t{workMs} * 1000);
  workInterval_ = TimeInterval(int64_t{workMs} * 1000);
  interruptInterval_ = TimeInterval(int64_t{interruptMs} * 1000);
  useCpuTime_ = useCpuTime;
}

void InspectorInterrupterPort::ResetInterruptionTimer() {
  sleepTimer_.Reset();
  tooSoonTimer_.Start();
  totalSleep_ = TimeInterval::Zero();
}

void InspectorInterrupterPort::StartTooSoonTimer() {
  tooSoonTimer_.Start();
}

// ---- TimingInspectorInterrupterPort ------------------------------------------------------

TimingInspectorInterrupterPort::TimingInspectorInterrupterPort(
    bool useCpuTime, std::uint32_t sleepMs, std::uint32_t workMs, std::uint32_t interruptMs,
    TimingInspectorInterrupterPortHelper* controller, TimeInterval timeout,
    const PacingTimeSource& time)
    : InspectorInterrupterPort(time), controller_(controller), timeoutTimer_(time) {
  assert(controller != nullptr);
  SetInterruptSleepTimes(sleepMs, workMs, interruptMs, 100, useCpuTime);
  lastSleepEnd_ = clock_.ElapsedTime();
  workSlice_ = workInterval_;
  sleepSlice_ = sleepInterval_;
  SetTimeout(timeout);
}

TimingInspectorInterrupterPort::~TimingInspectorInterrupterPort() = default;

bool TimingInspectorInterrupterPort::TooSoon() const {
  if (controller_->GetStopRequest())
    return false;
  SleepIfNeeded();
  bool result = tooSoonTimer_.ElapsedTime() < interruptInterval_;
  // After the sleep, so that a time-out is noticed even when it is too soon to interrupt.
  if (timeout_ != TimeInterval::Zero() && timeoutTimer_.ElapsedTime() >= timeout_)
    controller_->ThrowControlAction();
  return result;
}

void TimingInspectorInterrupterPort::ThrowInterruptingEvent() const {
  tooSoonTimer_.Start();
  controller_->ThrowIfMessage();
}

void TimingInspectorInterrupterPort::Sleep(std::uint32_t ms) const {
  sleepTimer_.Reset();
  sleepTimer_.Start();
  controller_->DoSleep(ms);
  sleepTimer_.Stop();
  totalSleep_ += sleepTimer_.ElapsedTime();
}

void TimingInspectorInterrupterPort::SleepIfNeeded() const {
  if (useCpuTime_)
    SleepIfNeededCpuTime();
  else
    SleepIfNeededElapsedTime();
}

void TimingInspectorInterrupterPort::ResetTooSoonTimer() {
  if (tooSoonTimer_.IsRunning())
    tooSoonTimer_.Start();
}

void TimingInspectorInterrupterPort::SetTimeout(TimeInterval timeout) {
  timeoutTimer_.Reset();
  timeout_ = timeout;
  if (timeout != TimeInterval::Zero())
    timeoutTimer_.Start();
}

TimeInterval TimingInspectorInterrupterPort::GetCpuTime() const {
  TimeInterval used;
  if (!time_.ProcessorTime(used)) {
    cpuTimeUnavailable_ = true;
    return TimeInterval::Zero();
  }
  return used;
}

void TimingInspectorInterrupterPort::SleepIfNeededCpuTime() const {
  // Most checks of the main loop and of an evaluation come microseconds apart, and a reading
  // of the clock costs more than the step between two of them.
  if (checksWithoutClock_ > 0) {
    --checksWithoutClock_;
    ++checksSinceClockRead_;
    return;
  }
  if (!cpuWorkStartKnown_) {
    cpuWorkStartTime_ = GetCpuTime();
    cpuWorkStartKnown_ = true;
    lastCpuReading_ = cpuWorkStartTime_;
    lastCpuReadingAt_ = clock_.ElapsedTime();
  }
  TimeInterval now = clock_.ElapsedTime();
  // Reading the processor time is a system call that sums every thread; the main loop and
  // the evaluation check thousands of times a second, and most checks come long before
  // the work interval can be used up.
  if (!cpuTimeUnavailable_) {
    const int64_t processors = time_.ProcessorsAtOnce();
    const int64_t since = (now - lastCpuReadingAt_).Microseconds();
    const int64_t left = (workInterval_ - (lastCpuReading_ - cpuWorkStartTime_)).Microseconds();
    if (processors > 0 && since >= 0 && left > 0 && since < left / processors) {
      const int64_t pace = std::max<int64_t>(
          1, (now - lastClockRead_).Microseconds() / (int64_t{checksSinceClockRead_} + 1));
      const int64_t margin = left / processors - since;
      checksWithoutClock_ = static_cast<std::uint32_t>(
          std::clamp<int64_t>(margin / (2 * pace), 0, kMostChecksWithoutClock));
      lastClockRead_ = now;
      checksSinceClockRead_ = 0;
      return;
    }
  }
  lastClockRead_ = now;
  checksSinceClockRead_ = 0;
  TimeInterval cpu;
  TimeInterval used;
  if (cpuTimeUnavailable_) {
    used = now - lastSleepEnd_;
  } else {
    cpu = GetCpuTime();
    used = cpu - cpuWorkStartTime_;
    lastCpuReading_ = cpu;
    lastCpuReadingAt_ = now;
  }
  if (used >= TimeInterval::Zero() && used <= workInterval_)
    return;
  TimeInterval offCpu = std::max(TimeInterval::Zero(), now - lastSleepEnd_ - used);
  // 128 bits: hours of processor time times a long sleep interval overflow 64 bits, and
  // the result is cut to 20 s anyway.
  __int128 owed = static_cast<__int128>(used.Microseconds()) * sleepInterval_.Microseconds() /
                      workInterval_.Microseconds() -
                  offCpu.Microseconds();
  if (owed > 0) {
    int64_t longest = LongestCpuTimeSleep().Microseconds();
    controller_->DoSleep(
        Milliseconds(TimeInterval(owed < longest ? static_cast<int64_t>(owed) : longest)));
    // The process's other threads run on while this one sleeps. Their time counts as work
    // of the next period, so that the whole process keeps to its share, but at most half
    // the work interval of it: counted whole, threads that use a few percent of a processor
    // kept every next sleep at the longest, and the main loop stood still for minutes.
    if (!cpuTimeUnavailable_) {
      const TimeInterval asleep = GetCpuTime();
      const TimeInterval carried =
          Clamp(asleep - cpu, TimeInterval::Zero(), TimeInterval(workInterval_.Microseconds() / 2));
      cpu = asleep - carried;
      lastCpuReading_ = asleep;
    }
  }
  lastSleepEnd_ = clock_.ElapsedTime();
  totalSleep_ += lastSleepEnd_ - now;
  cpuWorkStartTime_ = cpu;
  lastCpuReadingAt_ = lastSleepEnd_;
  lastClockRead_ = lastSleepEnd_;
}

void TimingInspectorInterrupterPort::SleepIfNeededElapsedTime() const {
  TimeInterval now = clock_.ElapsedTime();
  TimeInterval used = now - lastSleepEnd_;
  if (used >= TimeInterval::Zero() && used <= workSlice_)
    return;
  // Overrunning the slice shortens the next one.
  workSlice_ = Clamp(workSlice_ + workInterval_ - used, ShortestSlice(), LongestSlice());
  controller_->DoSleep(Milliseconds(sleepSlice_));
  TimeInterval after = clock_.ElapsedTime();
  lastSleepEnd_ = after;
  TimeInterval slept = after - now;
  // Oversleeping shortens the next sleep.
  sleepSlice_ = Clamp(sleepSlice_ + sleepInterval_ - slept, ShortestSlice(), LongestSlice());
  totalSleep_ += slept;
}

}  // namespace orv::relevance_engine
