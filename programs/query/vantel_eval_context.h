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
//                         the parent's next request stays in the pipe), or the answers'
//                         descriptor, when set, reports that its reader has gone (POLLERR
//                         or POLLHUP: nothing could be answered any more)
//     ThrowIfMessage()    raises ControlAction when GetStopRequest() is true
//     ThrowControlAction()  raises ControlAction (relevance/engine/control_action.h)
//
// Checks. The engine asks TooSoon() at every safe point, tens of millions of times a second
// in a loop over a range; a full check polls the stop descriptor and reads the processor
// time, and even a clock read at every call would cost more than the loop's own work, while
// counting calls between reads says nothing of how long they took (one call after a fast run
// may search megabytes). So a CheckTimer's thread raises a flag every kCheckInterval, and
// TooSoon() only loads that flag: while it is down the answer is "too soon"; the first call
// that finds it up takes it down and makes the full check (TimingInspectorInterrupterPort::
// TooSoon: pacing, the time-out, the stop). A stop, the time-out and a pacing sleep are so
// seen within kCheckInterval and the call under way when the flag rose, whatever the calls'
// pace before. Once the flag has stayed up a whole interval (no evaluation runs) the thread
// waits, without waking, for the next take: a co-process between questions costs nothing.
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
//   VANTELEvalContext::VantelTimingInspectorInterrupterPortHelper::The().SetAnswerDescriptor(1);
//   context.SetInterruptSleepTimes(10, 480, 5000, 0, true);
//   context.SetTimeout(TimeInterval::Second() * 30);

#include <atomic>
#include <cstdint>
#include <thread>

#include "content/evaluation/eval_context.h"
#include "inspectors/agent/pragle_context.h"
#include "relevance/engine/evaluation_pacing.h"

namespace orv::vantel {

// The flag that says a full check is due (see Checks above). Built with its thread, it raises
// the flag once every kCheckInterval while checks take it down, and waits without waking
// once the flag has stayed up for an interval, until the next Take(); built without, only
// Raise() raises it, and built always due, nothing takes it down (tests whose clock moves
// only as they say: every call makes a full check). Due() and Take() are the evaluating
// thread's; Raise() any thread's.
class CheckTimer {
 public:
  enum class Thread { kRunning, kNone, kAlwaysDue };
  explicit CheckTimer(Thread thread = Thread::kRunning);
  CheckTimer(const CheckTimer&) = delete;
  CheckTimer& operator=(const CheckTimer&) = delete;
  // Stops and joins the thread.
  ~CheckTimer();

  // Up at first, so that the first call of an evaluation makes a full check.
  bool Due() const { return flag_.load(std::memory_order_relaxed) == kUp; }
  // Takes the flag down, waking the thread when it waits.
  void Take() {
    if (alwaysDue_)
      return;
    // Both in one total order with the thread's store of waiting_ and its look at the flag:
    // one of the two sides sees the other's.
    flag_.store(kDown, std::memory_order_seq_cst);
    if (waiting_.load(std::memory_order_seq_cst))
      Wake();
  }
  void Raise();

 private:
  static constexpr int kDown = 0;
  static constexpr int kUp = 1;
  static constexpr int kEnding = 2;
  void Wake();
  void Run();
  std::atomic<int> flag_{kUp};
  bool alwaysDue_ = false;
  // The thread waits for the flag to leave kUp.
  std::atomic<bool> waiting_{false};
  std::thread thread_;
};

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
    // The descriptor the answers leave by; -1 (the default): none watched.
    void SetAnswerDescriptor(int descriptor) { answerDescriptor = descriptor; }

    // The sleep of one slice (tests count the slices); null restores the real sleep.
    using SliceSleeper = void (*)(std::uint32_t milliseconds);
    void SetSliceSleeper(SliceSleeper sleeper);

   private:
    VantelTimingInspectorInterrupterPortHelper() = default;
    int stopDescriptor = -1;
    int answerDescriptor = -1;
    SliceSleeper sleepSlice = nullptr;
  };

  // time: where the interrupter reads elapsed and processor time; timer: whether the timer
  // that says a full check is due has its thread (tests raise it through Timer()).
  explicit VANTELEvalContext(
      const relevance_engine::PacingTimeSource& time = relevance_engine::RealPacingTimeSource(),
      CheckTimer::Thread timer = CheckTimer::Thread::kRunning);
  VANTELEvalContext(const VANTELEvalContext&) = delete;
  VANTELEvalContext& operator=(const VANTELEvalContext&) = delete;
  ~VANTELEvalContext() override;

  // The time between two full checks while an evaluation runs: the time-out and a stop are
  // seen within it (and the call under way), a few milliseconds of processor time, and the
  // timer thread's wakeups stay rare enough not to slow the evaluation (a thousand a second
  // made it some 7% slower on the clock).
  static constexpr base::TimeInterval kCheckInterval = base::TimeInterval(5000);

  // A full check when one is due (see Checks); true otherwise.
  bool TooSoon() const override;

  CheckTimer& Timer() const { return timer_; }

 private:
  mutable CheckTimer timer_;
};

}  // namespace orv::vantel
