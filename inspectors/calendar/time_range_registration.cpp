// The vocabulary of the time range (time_range.h): one line per registration, in
// registration order.
#include "inspectors/calendar/time_range.h"
#include "inspectors/values/local_time_zone_dependency.h"
#include "inspectors/values/moment.h"
#include "inspectors/values/time_interval.h"
#include "relevance/engine/dependency_functions.h"
#include "relevance/engine/inspector_string.h"
#include "relevance/engine/registration_templates.h"
#include "relevance/types/comparable_registration.h"

using namespace orv::values;
using namespace orv::relevance_engine;
using namespace orv::types;

namespace orv::calendar {

namespace {

using R = time_range;
using Tm = moment;
using T = time_interval;
using S = inspector_string;
using B = boolean;
// Fits results that follow from the operands alone. The cast to string at the end takes another
// function, because the same range reads differently when the local zone changes.
constexpr FingerprintFunction depends = &DependsOnlyOnParameters;

B Equal(const R& a, const R& b) {
  return a == b;
}
// Gives the operator a plain name and one signature, so its address can be handed to a
// registration.
R Union(const R& a, const R& b) {
  return a + b;
}
R Intersection(const R& a, const R& b) {
  return a * b;
}
S AsString(const R& r) {
  return asString(r);
}

// The objects from here on do their work by being constructed; within one source file that happens
// from top to bottom, so moving a line changes the registration order.
Type<R, FingerprintingChoice::ByBytes> time_range_type;
UniqueValuesInspectorRegistration<R> uniqueValues(depends);
RelationEqual<R, R, B> timeRangeEqualsTimeRange(&Equal, depends);
// Operand types choose the builder: 10:00 & 1 hour runs from 10:00 to 11:00, while 1 hour & 10:00
// runs from 9:00 to 10:00.
OperatorConcatenate<Tm, Tm, R> concatenate_mm(&RangeBetweenMoments, depends);
OperatorConcatenate<Tm, T, R> concatenate_mi(&RangeAfterMoment, depends);
OperatorConcatenate<T, Tm, R> concatenate_im(&RangeBeforeMoment, depends);
OperatorConcatenate<R, Tm, R> concatenate_rm(&RangeFromRangeToMoment, depends);
OperatorConcatenate<Tm, R, R> concatenate_mr(&RangeFromMomentToRange, depends);
OperatorConcatenate<R, R, R> concatenate_rr(&RangeAroundRanges, depends);
// The getter takes a leading Of, so ObjectOf adapts it to the one-argument form registered here.
Property<R, Tm> time_range_start("start", "starts", &ObjectOf<&StartOfTimeRange, R>, depends);
Property<R, Tm> time_range_end("end", "ends", &ObjectOf<&EndOfTimeRange, R>, depends);
Property<R, T> time_range_length("length", "lengths", &ObjectOf<&LengthOfTimeRange, R>, depends);
// 1 to 2 + 5 to 6 is 1 to 6, which therefore contains 3 although neither operand does.
OperatorPlus<R, R, R> time_range_union(&Union, depends);
OperatorTimes<R, R, R> time_range_intersection(&Intersection, depends);
RelationContains<R, Tm, B> time_range_contains_moment(&RangeContainsMoment, depends);
RelationContains<R, R, B> time_range_contains_range(&RangeContainsRange, depends);
// The index type stands last in NamedProperty but first in IndexedObjectOf, which follows the
// parameter order of TimeRangeBefore.
NamedProperty<R, R, Tm> time_range_before("range before", "ranges before",
                                          &IndexedObjectOf<&TimeRangeBefore, Tm, R>, depends);
NamedProperty<R, R, Tm> time_range_after("range after", "ranges after",
                                         &IndexedObjectOf<&TimeRangeAfter, Tm, R>, depends);
NamedProperty<R, R, T> initial_time_range("initial part", "initial parts",
                                          &IndexedObjectOf<&InitialTimeRange, T, R>, depends);
NamedProperty<R, R, T> final_time_range("final part", "final parts",
                                        &IndexedObjectOf<&FinalTimeRange, T, R>, depends);
// Both ends are written in the local zone.
Cast<R, S> range_as_string("string", &AsString, &DependsOnLocalTimeZone);

}  // namespace

}  // namespace orv::calendar
