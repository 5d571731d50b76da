#pragma once

// ClientContentEvaluationTimer: the scoped timer around one timed content evaluation. Built
// on the evaluating code's stack with a title and the message (or a text) it evaluates; its
// end books the sample in the agent's usage profile (agent/telemetry/usage_profile.h).
//
// The first timer of the process reads the profile's settings. While tracking is off a
// timer only keeps its title; while the evaluation log is on every timer start writes one
// "EvalLog" line naming the evaluation to the diagnostic log.
//
// ClientEvaluationTimers: the content layer's own timers (ContentEvaluationTimer of
// content/evaluation/background_evaluation_services.h) as ClientContentEvaluationTimers; the
// agent's evaluation services hand them over.
//
// Threads: the agent's main thread only. The text given to a timer must outlive it.
//
// Example:
//   {
//     ClientContentEvaluationTimer timer(U8("Compliance Designator"), designator);
//     EvaluateItem();
//   }   // booked here

#include <cstdint>
#include <deque>

#include "foundation/base/text/ustring.h"
#include "foundation/base/time/clock.h"
#include "content/agent_state/evaluation_cycle.h"

namespace orv::evaluation {
class MessageLocation;
}  // namespace orv::evaluation

namespace orv::telemetry {

class ClientContentEvaluationTimer {
 public:
  ClientContentEvaluationTimer(base::UStringRef<base::UTF8> title,
                               const evaluation::MessageLocation& message);
  ClientContentEvaluationTimer(base::UStringRef<base::UTF8> title,
                               base::UStringRef<base::UTF8> text);
  ClientContentEvaluationTimer(base::UStringRef<base::UTF8> title,
                               const evaluation::MessageLocation& message, std::uint64_t number);
  ~ClientContentEvaluationTimer();
  ClientContentEvaluationTimer(const ClientContentEvaluationTimer&) = delete;
  ClientContentEvaluationTimer& operator=(const ClientContentEvaluationTimer&) = delete;

  void EvalLog() const;
  // The profile's list of slowest evaluations (UsageProfile::GetLog).
  static const agent_state::TrackingLogEntry* GetLog(unsigned& count);

 private:
  void Begin();

  base::CopiedUString<base::UTF8> title_;
  base::Stopwatch stopwatch_;
  const evaluation::MessageLocation* message_ = nullptr;
  std::uint64_t number_ = 0;
  base::UStringRef<base::UTF8> text_;
};

// The timers kept while they run; nested evaluations end innermost first. The label must
// outlive its timer.
class ClientEvaluationTimers {
 public:
  void Begin(const char* label, const evaluation::MessageLocation& entry);
  void Begin(const char* label, const evaluation::MessageLocation& entry, std::uint64_t number);
  // Ends the innermost running timer (none: nothing).
  void End();

 private:
  std::deque<ClientContentEvaluationTimer> running_;
};

}  // namespace orv::telemetry
