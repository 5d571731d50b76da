// The vocabulary of the current analysis (analysis.h), in registration order. "analysis"
// depends on the global dependency "CurrentAnalysis"; its "last time" only on the value.
#include "content/agent_state/analysis.h"
#include "content/agent_state/result_form.h"
#include "relevance/engine/dependency_functions.h"
#include "relevance/engine/global_dependencies.h"
#include "relevance/engine/registration_templates.h"

using namespace orv::values;
using namespace orv::relevance_engine;

namespace orv::agent_state {

namespace {

DependencyNode currentAnalysisDependency("CurrentAnalysis", &FingerprintCurrentAnalysis);
Type<analysis, FingerprintingChoice::None> analysisType;
GlobalProperty<analysis> currentAnalysis("analysis", "analysiss",
                                         &Tested<analysis, &CurrentAnalysisOfWorld>,
                                         &DependsOn<currentAnalysisDependency>);
Property<analysis, moment> lastTime("last time", "last times", &LastTime, &DependsOnlyOnParameters);

}  // namespace

}  // namespace orv::agent_state
