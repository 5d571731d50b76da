#include "programs/query/vantel_eval_context.h"

#include <poll.h>
#include <signal.h>
#include <time.h>

#include <algorithm>
#include <cerrno>

#include "foundation/base/time/clock.h"
#include "relevance/engine/control_action.h"
#include "relevance/engine/child_worker_pipe.h"
#include "relevance/engine/inspector_interruption.h"
#include "programs/query/pragle_list.h"

using namespace orv::evaluation;
using namespace orv::agent_inspectors;
using namespace orv::relevance_engine;
using namespace orv::base;

namespace orv::vantel {

namespace {

void RealSliceSleep(std::uint32_t milliseconds) {
  MilliSecondSleep(milliseconds);
}

constexpr std::uint32_t kLongestSlice = 250;

volatile std::sig_atomic_t alarmRung = 0;

void RingAlarm(int) {
  alarmRung = 1;
}

class TimerAlarm : public CheckAlarm {
 public:
  TimerAlarm() : CheckAlarm(alarmRung) {}
  void Arm() override {
    alarmRung = 0;
    if (!made_ && !tried_)
      Make();
    if (!made_)
      return;
    itimerspec when{};
    when.it_value.tv_nsec = kLongestWithoutCheck * 1000;
    ::timer_settime(timer_, 0, &when, nullptr);
  }
  void Disarm() override {
    if (!made_)
      return;
    const itimerspec never{};
    ::timer_settime(timer_, 0, &never, nullptr);
  }

 private:
  void Make() {
    tried_ = true;
    struct sigaction action {};
    action.sa_handler = &RingAlarm;
    sigemptyset(&action.sa_mask);
    // Reads and writes the ring interrupts go on; what reports EINTR is waited on again by
    // its caller, as for any signal.
    action.sa_flags = SA_RESTART;
    if (::sigaction(SIGRTMIN, &action, nullptr) != 0)
      return;
    sigevent event{};
    event.sigev_notify = SIGEV_SIGNAL;
    event.sigev_signo = SIGRTMIN;
    made_ = ::timer_create(CLOCK_MONOTONIC, &event, &timer_) == 0;
  }

  timer_t timer_{};
  bool tried_ = false;
  bool made_ = false;
};

}  // namespace

CheckAlarm::~CheckAlarm() = default;

CheckAlarm& RealCheckAlarm() {
  static TimerAlarm alarm;
  return alarm;
}

using Helper = VANTELEvalContext::VantelTimingInspectorInterrupterPortHelper;

Helper& Helper::The() {
  static Helper helper;
  return helper;
}

Helper::~VantelTimingInspectorInterrupterPortHelper() = default;

void Helper::DoSleep(std::uint32_t milliseconds) {
  SleepUnlessStopped(milliseconds);
}

std::uint32_t Helper::SleepUnlessStopped(std::uint32_t milliseconds) {
  SliceSleeper sleeper = sleepSlice != nullptr ? sleepSlice : &RealSliceSleep;
  while (milliseconds > 0) {
    if (GetStopRequest())
      break;
    const std::uint32_t slice = std::min(kLongestSlice, milliseconds);
    sleeper(slice);
    milliseconds -= slice;
  }
  return milliseconds;
}

bool Helper::GetStopRequest() const {
  if (answerDescriptor == -1) {
    if (stopDescriptor == -1)
      return false;
    // Polled only: the byte that asks for the stop stays for the channel to read.
    return ChildWorker::checkDescriptorReadyForRead(stopDescriptor, 0, nullptr) == 1;
  }
  // Both in one look. An answer pipe whose reader has gone reports POLLERR (a socket
  // POLLHUP) whatever is asked of it; an open one reports nothing here.
  pollfd looked[2] = {{stopDescriptor, POLLIN, 0}, {answerDescriptor, 0, 0}};
  const nfds_t first = stopDescriptor == -1 ? 1 : 0;
  int result;
  do {
    result = ::poll(looked + first, 2 - first, 0);
  } while (result < 0 && errno == EINTR);
  if (result <= 0)
    return false;
  return looked[0].revents != 0 || (looked[1].revents & (POLLERR | POLLHUP)) != 0;
}

void Helper::ThrowIfMessage() {
  if (GetStopRequest())
    ThrowControlAction();
}

void Helper::ThrowControlAction() {
  throw ControlAction();
}

void Helper::SetSliceSleeper(SliceSleeper sleeper) {
  sleepSlice = sleeper;
}

CheckTimer::CheckTimer(const PacingTimeSource& time, Pace pace, CheckAlarm& alarm)
    : time_(time),
      alarm_(alarm),
      alwaysDue_(pace == Pace::kAlwaysDue),
      real_(&time == &RealPacingTimeSource()) {}

bool CheckTimer::DueAtClockRead() {
  callsToClock_ = 1;
  if (alwaysDue_)
    return true;
  // Rung: the calls since the last full check took long, whatever their count.
  const bool rung = alarm_.Rung();
  std::int64_t now;
  if (real_) {
    timespec coarse;
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &coarse);
    now = std::int64_t{coarse.tv_sec} * 1000000 + coarse.tv_nsec / 1000;
  } else {
    now = time_.CoarseNow().Microseconds();
  }
  callsBetweenReads_ =
      now != lastRead_ ? 1 : std::min(2 * callsBetweenReads_, kMostCallsBetweenClockReads);
  callsToClock_ = callsBetweenReads_;
  lastRead_ = now;
  if (!rung && checked_ && now - lastCheck_ < VANTELEvalContext::kCheckInterval.Microseconds())
    return false;
  checked_ = true;
  lastCheck_ = now;
  return true;
}

VANTELEvalContext::VANTELEvalContext(const PacingTimeSource& time, CheckTimer::Pace pace,
                                     CheckAlarm& alarm)
    : EvalContext(this),
      TimingInspectorInterrupterPort(true, 10, 480, 5000, &Helper::The(), TimeInterval::Zero(),
                                     time),
      checks_(time, pace, alarm),
      alarm_(alarm) {
  InspectorPragleContext& items = *this;
  items.properties = &VantelGetPragleProperties;
  items.evaluatingRelevance = &VantelPragleList::ContextGetEvaluatingPragleRelevance;
  SetEvalContext(*this, true);
}

VANTELEvalContext::~VANTELEvalContext() = default;

bool VANTELEvalContext::TooSoon() const {
  if (!checks_.Due())
    return true;
  // The full check may sleep for pacing: no ring cuts it short. Armed again however it ends:
  // after one that ends the question by throwing, the next question's first slow call rings.
  alarm_.Disarm();
  struct Rearm {
    CheckAlarm& alarm;
    ~Rearm() { alarm.Arm(); }
  } rearm{alarm_};
  return TimingInspectorInterrupterPort::TooSoon();
}

}  // namespace orv::vantel
