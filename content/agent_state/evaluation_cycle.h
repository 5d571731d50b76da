#pragma once
// The statistics of the agent's evaluation cycle, for relevance: how long complete passes
// of background evaluation take, how the main loop's time divides among its phases, and
// the slowest single content evaluations. Read through the evaluation-manager area of the
// agent's context (inspectors/agent/agent_state_areas.h), which the query tools lack.
//
//   TrackingLogEntry        one entry of the tracking log: elapsed time, description
//   evaluationcycle         a snapshot: the phase totals (index 0 is all phases together),
//                           the average and the longest cycle; missing members read as 0
//   AverageCycle, MaximumCycle           whole milliseconds (truncated); no value at 0
//   AverageCycleTime, MaximumCycleTime   the same as time intervals
//   Duration_of             the phase total at an index below kEvaluationPhases
//   Percent_of              the phase's share of the total in percent, its significance
//                           threshold 0.01; not a number (invalid) while the total is 0
//   TrackingText            "{seconds}.{milliseconds, three digits}: {description}"
//   tracking_iterator       the log's texts as they were at the start of the walk; empty
//                           while tracking is off or when anything fails building them
//
// A context without the area raises NoInspectorContext for the snapshot.
//
// Threads: the evaluating thread, which in the agent is the one that books the times.
//
// Example:
//   evaluationcycle now = CurrentEvaluationCycle_of_client(ClientOfWorld());
//   Duration_of(slot, now, 1);   // the time slept

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/base/text/ustring.h"
#include "foundation/base/time/instant.h"
#include "inspectors/agent/agent_state_areas.h"
#include "content/agent_state/client.h"
#include "inspectors/values/time_interval.h"
#include "relevance/engine/inspector_string.h"
#include "relevance/engine/integer.h"
#include "relevance/engine/registration_templates.h"
#include "relevance/types/floating_point.h"

namespace orv::agent_state {

struct TrackingLogEntry {
  base::TimeInterval elapsed;
  base::CopiedUString<base::UTF8> description;
};

class evaluationcycle {
 public:
  static constexpr unsigned kPhases =
      agent_inspectors::InspectorEvaluationManagerContext::kEvaluationPhases;

  std::array<base::TimeInterval, kPhases> phaseTotals{};
  base::TimeInterval averageCycle;
  base::TimeInterval maximumCycle;

  static const char* TypeName() { return "evaluation cycle"; }
};

evaluationcycle CurrentEvaluationCycle_of_client(const client& c);
bool AverageCycle_of(relevance_engine::InspectorResult<relevance_engine::integer> result,
                     const evaluationcycle& e);
bool MaximumCycle_of(relevance_engine::InspectorResult<relevance_engine::integer> result,
                     const evaluationcycle& e);
bool AverageCycleTime_of(relevance_engine::InspectorResult<values::time_interval> result,
                         const evaluationcycle& e);
bool MaximumCycleTime_of(relevance_engine::InspectorResult<values::time_interval> result,
                         const evaluationcycle& e);
bool Duration_of(relevance_engine::InspectorResult<values::time_interval> result,
                 const evaluationcycle& e, unsigned phase);
bool Percent_of(relevance_engine::InspectorResult<types::floating_point> result,
                const evaluationcycle& e, unsigned phase);
std::string TrackingText(const TrackingLogEntry& entry);

class tracking_iterator {
 public:
  relevance_engine::inspector_string Start(const evaluationcycle& e);
  relevance_engine::inspector_string Next(const evaluationcycle& e);

 private:
  std::uint32_t position_ = 0;
  std::uint32_t count_ = 0;
  std::vector<std::string> texts_;
};

}  // namespace orv::agent_state
