// The vocabulary of concatenations and trimming (string_concatenation.h): one line per
// registration, in registration order.
#include "inspectors/values/string_concatenation.h"
#include "relevance/engine/dependency_functions.h"
#include "relevance/engine/inspector_string.h"
#include "relevance/engine/registration_templates.h"

namespace orv::values {

using namespace orv::relevance_engine;

namespace {

using S = inspector_string;
using Plain = string_concatenation<ConcatenationTarget::Override>;
using Local = string_concatenation<ConcatenationTarget::Local>;
using ZQF = string_concatenation<ConcatenationTarget::ZQF>;
// Shared by the nine registrations below, so a change here alters the fingerprints of the
// concatenations and the trims alike.
constexpr FingerprintFunction depends = &DependsOnlyOnParameters;

// Feeds the one-argument Aggregate; the ByIndex form under the same name takes the delimiter as
// its index and feeds the two-argument one.
SimpleAggregator<Plain> concatenation("concatenation", "concatenations", depends);
SimpleAggregatorByIndex<Plain, S> delimited("concatenation", "concatenations", depends);
// The target is a template argument, so the phrase picks the rule: over "a" and "é" with US-ASCII
// as the local encoding this gives "a", the plain phrase outside a file-writing action "aé".
SimpleAggregator<Local> local("local encoding concatenation", "local encoding concatenations",
                              depends);
SimpleAggregatorByIndex<Local, S> localDelimited("local encoding concatenation",
                                                 "local encoding concatenations", depends);
SimpleAggregator<ZQF> zqf("zqf encoding concatenation", "zqf encoding concatenations", depends);
SimpleAggregatorByIndex<ZQF, S> zqfDelimited("zqf encoding concatenation",
                                             "zqf encoding concatenations", depends);
// Casts are reached through "as"; from S to S, they turn a trimmed substring into a plain string.
Cast<S, S> leftTrimmed("left trimmed string", &LeftTrimmedString, depends);
Cast<S, S> rightTrimmed("right trimmed string", &RightTrimmedString, depends);
Cast<S, S> trimmed("trimmed string", &TrimmedString, depends);

}  // namespace

}  // namespace orv::values
