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
// time, and even a precise clock read at every call would cost more than the loop's own
// work. So the calls read only the coarse monotonic clock (no system call; it moves in steps
// of the kernel's tick), at every call while each call takes a step of it or more and up to
// CheckTimer::kMostCallsBetweenClockReads calls apart while they are fast; the first read
// that finds it kCheckInterval past the last full check makes the next one
// (TimingInspectorInterrupterPort::TooSoon: pacing, the time-out, the stop, the answers'
// reader). A stop, the time-out and a pacing sleep are so seen within kCheckInterval and a
// step of the coarse clock, and the call under way then, while the calls keep their pace;
// calls that turn slow after fast ones would wait kMostCallsBetweenClockReads of them, so the
// CheckAlarm rings kLongestWithoutCheck after the last full check and the next call makes
// one: within one slow call of the moment, whatever ran before.
// All of it on the evaluating thread: the co-process has no other, and between two
// questions nothing runs (the alarm's signal, once after a question's last full check at
// most, only sets its flag).
//
// The content-item area holds only the properties of the next item
// (VantelGetPragleProperties) and the test whether content relevance is being evaluated
// (always false); its other members stay empty.
//
// Failures: the constructor passes on the errors of reading the site list. ControlAction is
// an InspectorInterruption, which every filter of the engine lets through to the
// evaluation's caller.
//
// Threads: the tools' one thread; the checks, the helper's sleeps and polls are made by the
// evaluating thread.
//
// Example:
//   VANTELEvalContext context;
//   VANTELEvalContext::VantelTimingInspectorInterrupterPortHelper::The().SetDescriptor(0);
//   VANTELEvalContext::VantelTimingInspectorInterrupterPortHelper::The().SetAnswerDescriptor(1);
//   context.SetInterruptSleepTimes(10, 480, 5000, 0, true);
//   context.SetTimeout(TimeInterval::Second() * 30);

#include <csignal>
#include <cstdint>

#include "content/evaluation/eval_context.h"
#include "inspectors/agent/pragle_context.h"
#include "relevance/engine/evaluation_pacing.h"

namespace orv::vantel {

// Rings once the calls have made no full check for kLongestWithoutCheck: the calls have
// turned slow (a read that blocks, a long computation), and a count of calls between two
// reads of the clock would let a stop, the time-out or a gone reader wait that many slow
// calls. A call only loads Rung(); Arm() clears it and sets it again kLongestWithoutCheck on,
// made at the end of each full check, a few milliseconds apart (Disarm() at its start: a
// pacing sleep in it is not cut short). The real alarm is a timer of the
// monotonic clock whose signal (restarting what it interrupts) sets the flag: no thread.
// The evaluating thread's.
class CheckAlarm {
 public:
  static constexpr std::int64_t kLongestWithoutCheck = 10000;  // microseconds

  virtual ~CheckAlarm();
  bool Rung() const { return *rung_ != 0; }
  virtual void Arm() = 0;
  // No ring until the next Arm(); the flag stays as it is.
  virtual void Disarm() = 0;

 protected:
  explicit CheckAlarm(const volatile std::sig_atomic_t& rung) : rung_(&rung) {}

 private:
  const volatile std::sig_atomic_t* rung_;
};

// The process's one timer, made at the first Arm(); when none can be made it never rings,
// and the calls between two clock reads are counted as before.
CheckAlarm& RealCheckAlarm();

// Which calls make a full check (see Checks above): the first, then the first whose coarse
// clock reading is kCheckInterval past that of the last full check, or the first once the
// alarm has rung. The clock is read at every call while the calls move it on (each takes a
// step of it or more); while it stands still between two reads, twice as many calls apart
// as before, up to kMostCallsBetweenClockReads. Always due: every call (tests whose clock
// moves only as they say). The evaluating thread's.
class CheckTimer {
 public:
  enum class Pace { kCheckInterval, kAlwaysDue };
  // Even one coarse read at each of the fastest calls made an evaluation a sixth slower.
  static constexpr int kMostCallsBetweenClockReads = 16;

  explicit CheckTimer(const relevance_engine::PacingTimeSource& time,
                      Pace pace = Pace::kCheckInterval, CheckAlarm& alarm = RealCheckAlarm());

  // Whether this call makes a full check; one that does counts as the last.
  bool Due() {
    if (--callsToClock_ > 0 && !alarm_.Rung())
      return false;
    return DueAtClockRead();
  }

 private:
  bool DueAtClockRead();

  const relevance_engine::PacingTimeSource& time_;
  CheckAlarm& alarm_;
  bool alwaysDue_;
  // Whether time_ is the real one: then its coarse clock is read in place, without the
  // source's virtual call and common origin.
  bool real_;
  int callsToClock_ = 1;
  int callsBetweenReads_ = 1;
  // Coarse readings in microseconds.
  std::int64_t lastRead_ = 0;
  std::int64_t lastCheck_ = 0;
  bool checked_ = false;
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

  // time: where the interrupter reads elapsed and processor time, and the checks their
  // coarse clock; pace: which calls make a full check.
  explicit VANTELEvalContext(
      const relevance_engine::PacingTimeSource& time = relevance_engine::RealPacingTimeSource(),
      CheckTimer::Pace pace = CheckTimer::Pace::kCheckInterval,
      CheckAlarm& alarm = RealCheckAlarm());
  VANTELEvalContext(const VANTELEvalContext&) = delete;
  VANTELEvalContext& operator=(const VANTELEvalContext&) = delete;
  ~VANTELEvalContext() override;

  // The time between two full checks while an evaluation runs: the time-out and a stop are
  // seen within it (and what Checks above adds), a few milliseconds of
  // processor time, and the full checks' system calls stay rare enough not to slow the
  // evaluation.
  static constexpr base::TimeInterval kCheckInterval = base::TimeInterval(5000);

  // A full check when one is due (see Checks); true otherwise.
  bool TooSoon() const override;

 private:
  mutable CheckTimer checks_;
  CheckAlarm& alarm_;
};

}  // namespace orv::vantel
