#pragma once

// InspectorAnalysisData: what the analysis area of the evaluation context
// (agent_state_areas.h) tells the inspectors about the content item under evaluation, taken
// as an analysis: when the agent last ran it (its notation's analysed date; the epoch (0):
// never).
//
// Plain value; any thread.
//
// Example:
//   InspectorAnalysisData data;
//   if (area.currentAnalysisData(&data) && data.dateAnalyzed.Microseconds() != 0) ...

#include "base/time/instant.h"

struct InspectorAnalysisData {
  Instant dateAnalyzed;
};
