#include "programs/query/vantel_eval_context.h"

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

CheckTimer::CheckTimer(Thread thread) {
  if (thread == Thread::kRunning)
    thread_ = std::thread([this] { Run(); });
}

CheckTimer::~CheckTimer() {
  flag_.store(kEnding);
  flag_.notify_all();
  if (thread_.joinable())
    thread_.join();
}

void CheckTimer::Take() {
  flag_.store(kDown, std::memory_order_relaxed);
  flag_.notify_all();
}

void CheckTimer::Raise() {
  int down = kDown;
  flag_.compare_exchange_strong(down, kUp, std::memory_order_relaxed);
}

void CheckTimer::Run() {
  const std::int64_t interval = VANTELEvalContext::kCheckInterval.Microseconds() * 1000;
  for (;;) {
    // Asleep while the flag is up: between questions nothing takes it down.
    flag_.wait(kUp);
    if (flag_.load() == kEnding)
      return;
    timespec wait{static_cast<time_t>(interval / 1000000000),
                  static_cast<long>(interval % 1000000000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &wait, &wait) == EINTR) {
    }
    Raise();
  }
}

VANTELEvalContext::VANTELEvalContext(const PacingTimeSource& time, CheckTimer* timer)
    : EvalContext(this),
      TimingInspectorInterrupterPort(true, 10, 480, 5000, &Helper::The(), TimeInterval::Zero(),
                                     time),
      ownTimer_(timer == nullptr ? std::make_unique<CheckTimer>() : nullptr),
      timer_(timer == nullptr ? *ownTimer_ : *timer) {
  InspectorPragleContext& items = *this;
  items.properties = &VantelGetPragleProperties;
  items.evaluatingRelevance = &VantelPragleList::ContextGetEvaluatingPragleRelevance;
  SetEvalContext(*this, true);
}

VANTELEvalContext::~VANTELEvalContext() = default;

bool VANTELEvalContext::TooSoon() const {
  if (!timer_.Due())
    return true;
  // Down before the check, which may end the evaluation by throwing.
  timer_.Take();
  return TimingInspectorInterrupterPort::TooSoon();
}

}  // namespace orv::vantel
