#include "content/agent_state/analysis.h"

#include <cstdint>

#include "foundation/base/errors/no_such_object.h"
#include "inspectors/agent/agent_state_areas.h"
#include "relevance/engine/evaluation_fingerprint.h"
#include "relevance/engine/inspector_context.h"

using namespace orv::evaluation;
using namespace orv::agent_inspectors;
using namespace orv::values;
using namespace orv::relevance_engine;
using namespace orv::base;

namespace orv::agent_state {

namespace {

// The current record; false when nothing is under evaluation.
bool Read(InspectorAnalysisData& data) {
  const InspectorAnalysisContext& area = CurrentContextArea<InspectorAnalysisContext>();
  if (area.currentAnalysisData == nullptr)
    throw InspectorAnalysisContextError();
  return area.currentAnalysisData(&data);
}

}  // namespace

analysis CurrentAnalysisOfWorld() {
  InspectorAnalysisData data;
  if (!Read(data))
    throw NoSuchObject();
  return analysis(data);
}

bool LastTime(InspectorResult<moment> result, const analysis& a) {
  if (a.Data().lastAnalyzed.Microseconds() == 0)
    return false;
  result.Set(AsMoment(a.Data().lastAnalyzed));
  return true;
}

void FingerprintCurrentAnalysis(Fingerprinter& fingerprinter) {
  InspectorAnalysisData data;
  // Whether there is a current item, then its date: an item never analysed and no item at
  // all answer "exists analysis" differently though both dates are 0.
  unsigned char bytes[1 + 8] = {};
  if (Read(data)) {
    bytes[0] = 1;
    const std::int64_t date = data.lastAnalyzed.Microseconds();
    for (int i = 0; i < 8; ++i)
      bytes[1 + i] = static_cast<unsigned char>(static_cast<std::uint64_t>(date) >> (8 * i));
  }
  fingerprinter.Accumulate(ConstData(bytes, bytes + sizeof bytes));
}

}  // namespace orv::agent_state
