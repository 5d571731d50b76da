// The vocabulary of application usage summaries and their instances (usage_summaries.h),
// in registration order. Summaries are read afresh at every evaluation: no fingerprint.
#include "inspectors/processes/usage_summaries.h"
#include "relevance/engine/dependency_functions.h"
#include "relevance/engine/registration_templates.h"
#include "relevance/types/reflection_support.h"

using namespace orv::system;
using namespace orv::values;
using namespace orv::relevance_engine;
using namespace orv::types;

namespace orv::processes {

namespace {

using A = ApplicationUsageSummary;
using I = ApplicationUsageSummaryInstance;
using S = inspector_string;
constexpr FingerprintFunction NoFingerprint = nullptr;

Type<A, FingerprintingChoice::None> summaryType;
NamedGlobalProperty<A, S> namedSummary("application usage summary", "application usage summaries",
                                       &ApplicationUsageSummary_maker, NoFingerprint);
IteratedPropertyOfWorld<app_usage_summary_iterator, A> summaries("application usage summary",
                                                                 "application usage summaries",
                                                                 &app_usage_summary_iterator::Start,
                                                                 &app_usage_summary_iterator::Next,
                                                                 NoFingerprint);
Property<A, S> name("name", "names", &GetName, NoFingerprint);
Property<A, integer> totalRunCount("total run count", "total run counts", &GetTotalRunCount,
                                   NoFingerprint);
Property<A, moment> firstStartTime("first start time", "first start times", &GetFirstStartTime,
                                   NoFingerprint);
Property<A, moment> lastStartTime("last start time", "last start times", &GetLastStartTime,
                                  NoFingerprint);
Property<A, moment> lastTimeSeen("last time seen", "last times seen", &GetLastTimeSeen,
                                 NoFingerprint);
Property<A, time_interval> totalDuration("total duration", "total durations", &GetTotalDuration,
                                         NoFingerprint);
Property<A, boolean> running("running", "runnings", &GetRunning, NoFingerprint);

Type<I, FingerprintingChoice::None> instanceType;
IteratedPropertyOf<ausIntance_iterator, A, I> instances("instance", "instances",
                                                        &ausIntance_iterator::First,
                                                        &ausIntance_iterator::Next,
                                                        DependsOnlyOnParameters);
Property<I, S> instanceName("name", "names", &GetName, NoFingerprint);
Property<I, integer> instanceRunCount("total run count", "total run counts", &GetTotalRunCount,
                                      NoFingerprint);
Property<I, moment> instanceFirstStart("first start time", "first start times", &GetFirstStartTime,
                                       NoFingerprint);
Property<I, moment> instanceLastStart("last start time", "last start times", &GetLastStartTime,
                                      NoFingerprint);
Property<I, moment> instanceLastSeen("last time seen", "last times seen", &GetLastTimeSeen,
                                     NoFingerprint);
Property<I, time_interval> instanceDuration("total duration", "total durations", &GetTotalDuration,
                                            NoFingerprint);
Property<I, integer> size("size", "sizes", &GetSize, NoFingerprint);
Property<I, S> stringVersion("string version", "string versions", &GetStringVersion, NoFingerprint);
Property<I, types::UnixPlatform::inspector_version> version("version", "versions", &GetVersion,
                                                            NoFingerprint);
Property<I, S> imagePath("image path", "image paths", &GetImagePath, NoFingerprint);

}  // namespace

}  // namespace orv::processes
