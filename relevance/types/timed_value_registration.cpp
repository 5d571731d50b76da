// The timed-value operators: the integer pair, then the boolean pair (timed_value.h).
#include "relevance/types/boolean.h"
#include "relevance/types/integer.h"
#include "relevance/types/timed_value.h"

// Pulled into every program that links the core types (see CMakeLists.txt).
extern "C" const int orv_timed_value_registration_anchor = 0;

namespace {

TimedValueRegistration<integer> timedInteger;
TimedValueRegistration<boolean> timedBoolean;

}  // namespace
