#pragma once
// The relevance type "analysis": the content item under evaluation taken as an analysis,
// read through the analysis area (inspectors/agent/agent_state_areas.h); a copy of its
// record made when the value was made.
//
//   CurrentAnalysisOfWorld  "analysis"; NoSuchObject when nothing is under evaluation
//   LastTime             "last time of <analysis>": when the agent last ran it; NoSuchObject
//                        when it never ran
//   FingerprintCurrentAnalysis  whether there is a current item and its analysed date: the
//                        state "CurrentAnalysis" stands for
//
// Failures: no analysis area (the query tools) NoInspectorContext; an area without its
// member InspectorAnalysisContextError.
//
// Threads: the evaluating thread (the agent's main thread), no lock.
//
// Example:
//   moment last = LastTime(CurrentAnalysisOfWorld());

#include "content/evaluation/analysis_manager.h"
#include "inspectors/values/moment.h"
#include "relevance/engine/registration_templates.h"

namespace orv::relevance_engine {
class Fingerprinter;
}  // namespace orv::relevance_engine

namespace orv::agent_state {

class analysis {
 public:
  explicit analysis(const evaluation::InspectorAnalysisData& data) : data_(data) {}
  const evaluation::InspectorAnalysisData& Data() const { return data_; }
  static const char* TypeName() { return "analysis"; }

 private:
  evaluation::InspectorAnalysisData data_;
};

analysis CurrentAnalysisOfWorld();
bool LastTime(relevance_engine::InspectorResult<values::moment> result, const analysis& a);
void FingerprintCurrentAnalysis(relevance_engine::Fingerprinter& fingerprinter);

}  // namespace orv::agent_state
