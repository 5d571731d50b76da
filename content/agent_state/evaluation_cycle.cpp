#include "content/agent_state/evaluation_cycle.h"

#include <cinttypes>
#include <cstdio>

#include "foundation/base/errors/no_such_object.h"
#include "relevance/engine/as_inspector_string.h"
#include "relevance/engine/inspector_context.h"

using namespace orv::evaluation;
using namespace orv::agent_inspectors;
using namespace orv::file_inspectors;
using namespace orv::values;
using namespace orv::relevance_engine;
using namespace orv::types;
using namespace orv::base;

namespace orv::agent_state {

namespace {

UStringRef<UTF8> Ref(const std::string& text) {
  const auto* begin = reinterpret_cast<const unsigned char*>(text.data());
  return UStringRef<UTF8>(begin, begin + text.size());
}

bool Milliseconds(InspectorResult<integer> result, TimeInterval t) {
  if (t.Microseconds() <= 0)
    return false;
  result.Set(t.Microseconds() / 1000);
  return true;
}

bool Interval(InspectorResult<time_interval> result, TimeInterval t) {
  if (t.Microseconds() <= 0)
    return false;
  result.Set(t);
  return true;
}

}  // namespace

evaluationcycle CurrentEvaluationCycle_of_client(const client&) {
  const auto& area = CurrentContextArea<InspectorEvaluationManagerContext>();
  evaluationcycle snapshot;
  if (area.evaluationTimeIntervals != nullptr) {
    if (const TimeInterval* totals = area.evaluationTimeIntervals())
      for (unsigned i = 0; i < evaluationcycle::kPhases; ++i)
        snapshot.phaseTotals[i] = totals[i];
  }
  if (area.avgCycleTime != nullptr)
    snapshot.averageCycle = area.avgCycleTime();
  if (area.maxCycleTime != nullptr)
    snapshot.maximumCycle = area.maxCycleTime();
  return snapshot;
}

bool AverageCycle_of(InspectorResult<integer> result, const evaluationcycle& e) {
  return Milliseconds(result, e.averageCycle);
}
bool MaximumCycle_of(InspectorResult<integer> result, const evaluationcycle& e) {
  return Milliseconds(result, e.maximumCycle);
}
bool AverageCycleTime_of(InspectorResult<time_interval> result, const evaluationcycle& e) {
  return Interval(result, e.averageCycle);
}
bool MaximumCycleTime_of(InspectorResult<time_interval> result, const evaluationcycle& e) {
  return Interval(result, e.maximumCycle);
}

bool Duration_of(InspectorResult<time_interval> result, const evaluationcycle& e, unsigned phase) {
  if (phase >= evaluationcycle::kPhases)
    return false;
  result.Set(e.phaseTotals[phase]);
  return true;
}

bool Percent_of(InspectorResult<floating_point> result, const evaluationcycle& e, unsigned phase) {
  if (phase >= evaluationcycle::kPhases)
    return false;
  const floating_point part =
      MakeFloatingPoint(static_cast<double>(e.phaseTotals[phase].Microseconds()));
  const floating_point total =
      MakeFloatingPoint(static_cast<double>(e.phaseTotals[0].Microseconds()));
  const floating_point share = (part / total) * MakeFloatingPoint(100.0);
  // Shown to two decimals whatever the operations made of the threshold.
  result.Set(share.Number(), 1.0 / 100.0, share.Exceptions());
  return true;
}

std::string TrackingText(const TrackingLogEntry& entry) {
  const std::int64_t t = entry.elapsed.Microseconds();
  char number[48];
  std::snprintf(number, sizeof number, "%" PRId64 ".%03" PRId64 ": ", t / 1000000,
                (t % 1000000) / 1000);
  const UStringRef<UTF8> description = entry.description.Ref();
  return number +
         std::string(reinterpret_cast<const char*>(description.begin()), description.SizeInUnits());
}

inspector_string tracking_iterator::Start(const evaluationcycle& e) {
  position_ = 0;
  count_ = 0;
  try {
    const auto& area = CurrentContextArea<InspectorEvaluationManagerContext>();
    unsigned count = 0;
    const TrackingLogEntry* log = area.trackingLog != nullptr ? area.trackingLog(count) : nullptr;
    if (log != nullptr)
      for (unsigned i = 0; i < count; ++i)
        texts_.push_back(TrackingText(log[i]));
    count_ = static_cast<std::uint32_t>(texts_.size());
  } catch (...) {
    // Statistics are best effort: a failure reads as an empty log.
    texts_.clear();
    count_ = 0;
  }
  return Next(e);
}

inspector_string tracking_iterator::Next(const evaluationcycle&) {
  if (position_ >= count_)
    throw NoSuchObject();
  return AsInspectorString(Ref(texts_[position_++]));
}

}  // namespace orv::agent_state
