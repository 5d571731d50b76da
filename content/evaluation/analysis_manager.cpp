/*
 * Answers for the message being evaluated by taking its index from the shared list, opening that
 * entry's notation and copying out its analysis date.
 */
#include "content/evaluation/analysis_manager.h"

#include "content/evaluation/advice_list.h"
#include "content/evaluation/notation_cache.h"

namespace orv::evaluation {

using namespace orv::base;

void CopyInspectorAnalysisData(InspectorAnalysisData* data, const Instant& lastAnalyzed) {
  data->lastAnalyzed = lastAnalyzed;
}

bool AnalysisManager::GetCurrentAnalysisData(InspectorAnalysisData* data) {
  if (data == nullptr)
    return false;
  try {
    AdviceList& index = AdviceList::TheAdviceList();
    std::uint32_t i = index.CurrentEvaluationIndex();
    if (i == AdviceList::kNone || i >= index.Count())
      return false;
    NotationReference notation(index.At(i));
    // DateAnalyzed is called before anything is copied, so if it throws, the data keeps its old
    // content.
    CopyInspectorAnalysisData(data, notation->DateAnalyzed());
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace orv::evaluation
