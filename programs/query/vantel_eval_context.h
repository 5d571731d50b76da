#pragma once

// VANTELEvalContext: the evaluation context of the query co-process. It is the tools'
// EvalContext (content/evaluation/eval_context.h) with a time-limited, interruptible
// evaluation (it is its own TimingInspectorInterrupterPort) and a content-item area that
// answers from the site database (programs/query/pragle_list.h).
//
//   VANTELEvalContext()   builds the context and makes it the thread's evaluation context
//                         (SetEvalContext with the site list read from disk); the
//                         interrupter starts with processor-time pacing, 480 ms of work per
//                         10 ms of sleep, 5000 ms between interrupting events and no
//                         time-out, and asks VantelTimingInspectorInterrupterPortHelper
//                         whether to stop
//   VantelTimingInspectorInterrupterPortHelper
//                         singleton (built on first use, destroyed at exit) holding the
//                         descriptor whose readability means "stop" (-1, none, until the
//                         program sets it; the co-process sets 0, its request pipe):
//     DoSleep(ms)         sleeps in slices of at most 250 ms, returning early when a stop
//                         is requested; returns the milliseconds not slept
//     GetStopRequest()    the descriptor is set and readable now (polled, never read, so
//                         the parent's next request stays in the pipe)
//     ThrowIfMessage()    raises ControlAction when GetStopRequest() is true
//     ThrowControlAction()  raises ControlAction (relevance/engine/control_action.h)
//
// Checks. The engine asks TooSoon() at every safe point, tens of millions of times a second
// in a loop over a range; a full check polls the stop descriptor and reads the processor
// time, and even a clock read at every call would cost more than the loop's own work. So a
// full check (TimingInspectorInterrupterPort::TooSoon: pacing, the time-out, the stop) runs
// once at least kCheckInterval has passed since the last one, and the answer in between is
// "too soon". The clock is read at every second, fourth, ... up to every
// kMostCallsPerClockRead-th call while calls are fast; a read that finds more than
// kCheckInterval since the one before sets the calls to the next read to as many as took
// kCheckInterval at that pace (one, for calls slower than the interval). So a stop, the
// time-out and a pacing sleep are seen within kCheckInterval and kMostCallsPerClockRead
// calls (calls that turn slow after a fast run are the worst case); a clock that does not
// move gets a full check once kMostCallsPerClockRead calls found it where it was (a clock
// of whole microseconds reads the same twice in a row while calls are fast, without being
// stalled).
//
// The content-item area holds only the properties of the next item
// (VantelGetPragleProperties) and the test whether content relevance is being evaluated
// (always false); its other members stay empty.
//
// Failures: the constructor passes on the errors of reading the site list. ControlAction is
// an InspectorInterruption, which every filter of the engine lets through to the
// evaluation's caller.
//
// Threads: the tools' one thread; the helper's sleep and poll calls are made by the
// evaluating thread.
//
// Example:
//   VANTELEvalContext context;
//   VANTELEvalContext::VantelTimingInspectorInterrupterPortHelper::The().SetDescriptor(0);
//   context.SetInterruptSleepTimes(10, 480, 5000, 0, true);
//   context.SetTimeout(TimeInterval::Second() * 30);

#include <cstdint>

#include "content/evaluation/eval_context.h"
#include "inspectors/agent/pragle_context.h"
#include "relevance/engine/evaluation_pacing.h"

namespace orv::vantel {

class VANTELEvalContext : public evaluation::EvalContext,
                          public relevance_engine::TimingInspectorInterrupterPort,
                          public agent_inspectors::InspectorPragleContext {
 public:
  class VantelTimingInspectorInterrupterPortHelper
      : public relevance_engine::TimingInspectorInterrupterPortHelper {
   public:
    static VantelTimingInspectorInterrupterPortHelper& The();

    VantelTimingInspectorInterrupterPortHelper(const VantelTimingInspectorInterrupterPortHelper&) =
        delete;
    VantelTimingInspectorInterrupterPortHelper& operator=(
        const VantelTimingInspectorInterrupterPortHelper&) = delete;
    ~VantelTimingInspectorInterrupterPortHelper() override;

    void DoSleep(std::uint32_t milliseconds) override;
    // The same, answering the milliseconds not slept.
    std::uint32_t SleepUnlessStopped(std::uint32_t milliseconds);
    bool GetStopRequest() const override;
    void ThrowIfMessage() override;
    void ThrowControlAction() override;

    // -1: no stop descriptor.
    void SetDescriptor(int descriptor) { stopDescriptor = descriptor; }
    int Descriptor() const { return stopDescriptor; }

    // The sleep of one slice (tests count the slices); null restores the real sleep.
    using SliceSleeper = void (*)(std::uint32_t milliseconds);
    void SetSliceSleeper(SliceSleeper sleeper);

   private:
    VantelTimingInspectorInterrupterPortHelper() = default;
    int stopDescriptor = -1;
    SliceSleeper sleepSlice = nullptr;
  };

  // time: where the interrupter reads elapsed and processor time (tests give their own).
  explicit VANTELEvalContext(
      const relevance_engine::PacingTimeSource& time = relevance_engine::RealPacingTimeSource());
  VANTELEvalContext(const VANTELEvalContext&) = delete;
  VANTELEvalContext& operator=(const VANTELEvalContext&) = delete;
  ~VANTELEvalContext() override;

  // The least time between two full checks, and the most calls between two clock reads.
  static constexpr base::TimeInterval kCheckInterval = base::TimeInterval(1000);
  // Few enough that safe points far apart (an operator chain checks every 16th node, each of
  // which may search megabytes) still see the time-out soon after it passes, and enough that
  // a loop of a few nanoseconds a call reads the clock about once a microsecond.
  static constexpr std::uint32_t kMostCallsPerClockRead = 256;

  // A full check when one is due (see Checks); true otherwise.
  bool TooSoon() const override;

 private:
  const relevance_engine::PacingTimeSource& clock_;
  mutable base::TimeMark lastCheck_;
  mutable base::TimeMark lastClockRead_;
  mutable std::uint32_t callsPerClockRead_ = 1;
  mutable std::uint32_t callsUntilClockRead_ = 1;
  // Calls since a clock read last found the clock moved.
  mutable std::uint32_t callsSinceMove_ = 0;
};

}  // namespace orv::vantel
