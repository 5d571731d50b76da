#include "programs/query/vantel_eval_context.h"

#include <algorithm>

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

}  // namespace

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
  if (stopDescriptor == -1)
    return false;
  // Polled only: the byte that asks for the stop stays for the channel to read.
  return ChildWorker::checkDescriptorReadyForRead(stopDescriptor, 0, nullptr) == 1;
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

VANTELEvalContext::VANTELEvalContext(const PacingTimeSource& time)
    : EvalContext(this),
      TimingInspectorInterrupterPort(true, 10, 480, 5000, &Helper::The(), TimeInterval::Zero(),
                                     time),
      clock_(time),
      lastCheck_(time.Now()),
      lastClockRead_(lastCheck_) {
  InspectorPragleContext& items = *this;
  items.properties = &VantelGetPragleProperties;
  items.evaluatingRelevance = &VantelPragleList::ContextGetEvaluatingPragleRelevance;
  SetEvalContext(*this, true);
}

VANTELEvalContext::~VANTELEvalContext() = default;

bool VANTELEvalContext::TooSoon() const {
  if (--callsUntilClockRead_ != 0)
    return true;
  const std::uint32_t calls = callsPerClockRead_;  // since the last read
  const TimeMark now = clock_.Now();
  const TimeInterval gap = now - lastClockRead_;
  if (gap > kCheckInterval) {
    // Slower calls: as many as fit in the check interval at the pace just seen, so that one
    // late read (the process was not running) does not bring back a read at every call.
    const std::int64_t fit =
        std::int64_t{calls} * kCheckInterval.Microseconds() / gap.Microseconds();
    callsPerClockRead_ = static_cast<std::uint32_t>(std::max<std::int64_t>(fit, 1));
  } else if (callsPerClockRead_ < kMostCallsPerClockRead) {
    callsPerClockRead_ *= 2;
  }
  callsUntilClockRead_ = callsPerClockRead_;
  // A clock that does not move (a coarse one, or a test's) must not hold the checks off. The
  // clock counts whole microseconds, so while calls are fast two reads in a row may find it
  // where it was: only kMostCallsPerClockRead calls without a move are a stalled clock.
  callsSinceMove_ = now == lastClockRead_ ? callsSinceMove_ + calls : 0;
  const bool stalled = callsSinceMove_ >= kMostCallsPerClockRead;
  if (stalled)
    callsSinceMove_ = 0;
  lastClockRead_ = now;
  if (now - lastCheck_ < kCheckInterval && !stalled)
    return true;
  lastCheck_ = now;
  return TimingInspectorInterrupterPort::TooSoon();
}

}  // namespace orv::vantel
