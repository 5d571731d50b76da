#include "programs/query/vantel_eval_context.h"

#include <poll.h>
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

CheckTimer::CheckTimer(Thread thread) : alwaysDue_(thread == Thread::kAlwaysDue) {
  if (thread == Thread::kRunning)
    thread_ = std::thread([this] { Run(); });
}

CheckTimer::~CheckTimer() {
  flag_.store(kEnding);
  flag_.notify_all();
  if (thread_.joinable())
    thread_.join();
}

void CheckTimer::Wake() {
  flag_.notify_all();
}

void CheckTimer::Raise() {
  int down = kDown;
  flag_.compare_exchange_strong(down, kUp, std::memory_order_relaxed);
}

void CheckTimer::Run() {
  const std::int64_t interval = VANTELEvalContext::kCheckInterval.Microseconds() * 1000;
  for (;;) {
    const timespec tick{static_cast<time_t>(interval / 1000000000),
                        static_cast<long>(interval % 1000000000)};
    timespec left = tick;
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &left, &left) == EINTR) {
    }
    int down = kDown;
    if (flag_.compare_exchange_strong(down, kUp, std::memory_order_relaxed))
      continue;
    if (down == kEnding)
      return;
    // Up for a whole interval: no evaluation runs (a co-process between questions). Wait,
    // without waking, for the next take; Take() sees waiting_ before or after its store, and
    // after it, the wait finds the flag down and returns at once.
    waiting_.store(true, std::memory_order_seq_cst);
    flag_.wait(kUp, std::memory_order_seq_cst);
    waiting_.store(false, std::memory_order_relaxed);
    if (flag_.load() == kEnding)
      return;
  }
}

VANTELEvalContext::VANTELEvalContext(const PacingTimeSource& time, CheckTimer::Thread timer)
    : EvalContext(this),
      TimingInspectorInterrupterPort(true, 10, 480, 5000, &Helper::The(), TimeInterval::Zero(),
                                     time),
      timer_(timer) {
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
