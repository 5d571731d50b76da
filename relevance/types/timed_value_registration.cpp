// The timed-value operators: the integer pair, then the boolean pair (timed_value.h).
#include "relevance/engine/boolean.h"
#include "relevance/engine/integer.h"
#include "relevance/types/timed_value.h"

namespace orv::types {

using namespace orv::relevance_engine;

namespace {

TimedValueRegistration<integer> timedInteger;
TimedValueRegistration<boolean> timedBoolean;

}  // namespace

}  // namespace orv::types
