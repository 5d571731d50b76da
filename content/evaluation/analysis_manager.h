#pragma once

// What the inspectors learn of the analysis whose relevance is being evaluated.
//
//   InspectorAnalysisData                 the analysis' data the inspectors read
//   AnalysisManager::GetCurrentAnalysisData
//                                         fills it from the entry of the message index that
//                                         is being evaluated: false (data untouched) when
//                                         none is, or when anything fails
//
// Threads: the main thread only (the message index is the main thread's).

#include "foundation/base/time/instant.h"

namespace orv::evaluation {

struct InspectorAnalysisData {
  base::Instant lastAnalyzed;
};

void CopyInspectorAnalysisData(InspectorAnalysisData* data, const base::Instant& lastAnalyzed);

class AnalysisManager {
 public:
  static bool GetCurrentAnalysisData(InspectorAnalysisData* data);
};

}  // namespace orv::evaluation
