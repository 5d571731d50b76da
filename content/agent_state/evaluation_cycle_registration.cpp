// The vocabulary of the evaluation cycle (evaluation_cycle.h), in registration order. The
// snapshot is taken afresh whenever an expression asks; what is read from a snapshot
// depends on the snapshot alone.
#include "content/agent_state/client.h"
#include "content/agent_state/evaluation_cycle.h"
#include "relevance/engine/dependency_functions.h"
#include "relevance/engine/registration_templates.h"
#include "relevance/types/reflection_support.h"

using namespace orv::file_inspectors;
using namespace orv::values;
using namespace orv::relevance_engine;
using namespace orv::types;

namespace orv::agent_state {

namespace {

using E = evaluationcycle;
using D = time_interval;
using F = floating_point;
constexpr FingerprintFunction depends = &DependsOnlyOnParameters;
constexpr FingerprintFunction unknown = nullptr;

// The main loop's phases by index; 0 is all of them together.
enum Phase : unsigned {
  kTotal = 0,
  kSleep,
  kRelaySelect,
  kGather,
  kQuietMode,
  kArchive,
  kApi,
  kAction,
  kRelevance,
  kProperty,
  kReport,
  kClientQuery,
  kOther,
};

template <unsigned P>
bool Duration(InspectorResult<D> result, const E& e) {
  return Duration_of(result, e, P);
}
template <unsigned P>
bool Percent(InspectorResult<F> result, const E& e) {
  return Percent_of(result, e, P);
}

Type<E, FingerprintingChoice::None> evaluationcycleType;
// The snapshot changes as the agent runs: never reused by fingerprint.
Property<client, E> makeEvaluationCycle("evaluationcycle", "evaluationcycles",
                                        &CurrentEvaluationCycle_of_client, unknown);
Property<E, integer> averageCycle("average", "averages", &AverageCycle_of, depends);
Property<E, D> averageCycleTime("average duration", "average durations", &AverageCycleTime_of,
                                depends);
Property<E, integer> maximumCycle("maximum", "maximums", &MaximumCycle_of, depends);
Property<E, D> maximumCycleTime("maximum duration", "maximum durations", &MaximumCycleTime_of,
                                depends);
Property<E, D> totalTime("total duration", "total durations", &Duration<kTotal>, depends);
Property<E, D> sleepTime("sleep duration", "sleep durations", &Duration<kSleep>, depends);
Property<E, D> relayTime("relay select duration", "relay select durations", &Duration<kRelaySelect>,
                         depends);
Property<E, D> gatherTime("gather duration", "gather durations", &Duration<kGather>, depends);
Property<E, D> quietTime("quiet mode duration", "quiet mode durations", &Duration<kQuietMode>,
                         depends);
Property<E, D> archiveTime("archive duration", "archive durations", &Duration<kArchive>, depends);
Property<E, D> apiTime("api duration", "api durations", &Duration<kApi>, depends);
Property<E, D> clientQueryTime("client query duration", "client query durations",
                               &Duration<kClientQuery>, depends);
Property<E, D> actionTime("action duration", "action durations", &Duration<kAction>, depends);
Property<E, D> relevanceTime("relevance duration", "relevance durations", &Duration<kRelevance>,
                             depends);
Property<E, D> propertyTime("property duration", "property durations", &Duration<kProperty>,
                            depends);
Property<E, D> reportTime("report duration", "report durations", &Duration<kReport>, depends);
Property<E, D> otherTime("other duration", "other durations", &Duration<kOther>, depends);
Property<E, F> sleepPercent("sleep percent", "sleep percents", &Percent<kSleep>, depends);
Property<E, F> relayPercent("relay select percent", "relay select percents", &Percent<kRelaySelect>,
                            depends);
Property<E, F> gatherPercent("gather percent", "gather percents", &Percent<kGather>, depends);
Property<E, F> quietPercent("quiet mode percent", "quiet mode percents", &Percent<kQuietMode>,
                            depends);
Property<E, F> archivePercent("archive percent", "archive percents", &Percent<kArchive>, depends);
Property<E, F> apiPercent("api percent", "api percents", &Percent<kApi>, depends);
Property<E, F> clientQueryPercent("client query percent", "client query percents",
                                  &Percent<kClientQuery>, depends);
Property<E, F> actionPercent("action percent", "action percents", &Percent<kAction>, depends);
Property<E, F> relevancePercent("relevance percent", "relevance percents", &Percent<kRelevance>,
                                depends);
Property<E, F> propertyPercent("property percent", "property percents", &Percent<kProperty>,
                               depends);
Property<E, F> reportPercent("report percent", "report percents", &Percent<kReport>, depends);
Property<E, F> otherPercent("other percent", "other percents", &Percent<kOther>, depends);
// The log changes as content is evaluated.
IteratedPropertyOf<tracking_iterator, E, inspector_string> tracking("track pragle", "track pragles",
                                                                    &tracking_iterator::Start,
                                                                    &tracking_iterator::Next,
                                                                    unknown);

}  // namespace

}  // namespace orv::agent_state
