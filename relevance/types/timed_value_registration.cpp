// The timed-value operators: the integer pair, then the boolean pair (timed_value.h).
#include "relevance/types/boolean.h"
#include "relevance/types/integer.h"
#include "relevance/types/timed_value.h"

namespace {

TimedValueRegistration<integer> timedInteger;
TimedValueRegistration<boolean> timedBoolean;

}  // namespace
