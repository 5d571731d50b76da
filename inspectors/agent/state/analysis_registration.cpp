// The vocabulary of the current analysis (analysis.h), in registration order. "analysis"
// depends on the global dependency "CurrentAnalysis"; its "last time" only on the value.
#include "inspectors/agent/state/analysis.h"
#include "inspectors/agent/state/result_form.h"
#include "relevance/engine/dependency_functions.h"
#include "relevance/engine/global_dependencies.h"
#include "relevance/engine/registration_templates.h"

namespace {

DependencyNode currentAnalysisDependency("CurrentAnalysis", &FingerprintCurrentAnalysis);
Type<analysis, FingerprintingChoice::None> analysisType;
GlobalProperty<analysis> currentAnalysis("analysis", "analysiss",
                                         &Tested<analysis, &CurrentAnalysisOfWorld>,
                                         &DependsOn<currentAnalysisDependency>);
Property<analysis, moment> lastTime("last time", "last times", &LastTime, &DependsOnlyOnParameters);

}  // namespace
