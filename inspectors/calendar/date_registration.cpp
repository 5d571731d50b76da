// The vocabulary of the date and of today's date (date.h): one line per registration, in
// registration order.
#include "foundation/base/time/instant.h"
#include "inspectors/calendar/date.h"
#include "inspectors/calendar/days.h"
#include "inspectors/calendar/month_and_year.h"
#include "inspectors/calendar/month_count.h"
#include "inspectors/calendar/zoned_time_of_day.h"
#include "inspectors/values/moment.h"
#include "inspectors/values/time_interval.h"
#include "inspectors/values/time_zone.h"
#include "relevance/engine/cache_registration.h"
#include "relevance/engine/dependency_functions.h"
#include "relevance/engine/global_dependencies.h"
#include "relevance/engine/inspector_string.h"
#include "relevance/engine/integer.h"
#include "relevance/engine/registration_templates.h"
#include "relevance/types/comparable_registration.h"

using namespace orv::values;
using namespace orv::relevance_engine;
using namespace orv::types;
using namespace orv::base;

namespace orv::calendar {

namespace {

using DT = inspector_date;
using DM = day_of_month;
using W = day_of_week;
using DY = day_of_year;
using M = month_of_year;
using Y = year;
using MY = month_and_year;
using N = month_count;
using T = time_interval;
using Z = zoned_time_of_day;
using TZ = time_zone;
using Tm = moment;
using I = integer;
using S = inspector_string;
// For results that follow from the operands alone. Registrations that read today's date must use
// dependsOnToday instead.
constexpr FingerprintFunction depends = &DependsOnlyOnParameters;

// The operators on dates are overloaded, so these small functions give each combination a name and
// one signature whose address can be registered. With a month count the day of the month is kept,
// and a target month without that day gives no value.
DT PlusMonths(const DT& d, const N& n) {
  return d + n;
}
DT MonthsPlus(const N& n, const DT& d) {
  return n + d;
}
DT MinusMonths(const DT& d, const N& n) {
  return d - n;
}
// With an interval the step is floored to whole days: 23 hours added change nothing, 24 hours move
// to the next day.
DT PlusInterval(const DT& d, const T& t) {
  return d + t;
}
DT IntervalPlus(const T& t, const DT& d) {
  return t + d;
}
// Flooring makes any part of a day count when going back: one hour less is already the previous
// day.
DT MinusInterval(const DT& d, const T& t) {
  return d - t;
}
T Difference(const DT& a, const DT& b) {
  return a - b;
}

// Today's date is kept per thread; clearing the caches forgets the clearing thread's.
class CurrentDateCache {
 public:
  // The block is registered by its address, and the destructor uses the same address to take it
  // out again. Clear needs no context, hence the null pointer.
  CurrentDateCache() { Register_Cache(&block_, sizeof block_, &Clear, nullptr); }
  ~CurrentDateCache() { Unregister_Cache(&block_); }
  // A copy would hold a block that was never registered and would still unregister it when
  // destroyed.
  CurrentDateCache(const CurrentDateCache&) = delete;
  CurrentDateCache& operator=(const CurrentDateCache&) = delete;

 private:
  // Static, so that it can be passed as a plain function pointer. It ignores both arguments
  // because the date it forgets is not kept in this object.
  static void Clear(Instant&, void*) { ForgetCurrentDate(); }
  CacheRegistrationBlock block_;
};

// The objects from here on register themselves as they are constructed, and within one source file
// that happens from top to bottom. Moving a line therefore changes the order of registration.
Type<DT, FingerprintingChoice::ByBytes> monthType;
ComparableInspectorRegistration<DT> comparable(depends);  // = < <= and the aggregates
DependencyNode currentDateDependency("CurrentDateDependency", &DependsOnCurrentDate);
// The node is a template argument, so it has to be declared above this line.
constexpr FingerprintFunction dependsOnToday = &DependsOn<currentDateDependency>;
Property<DT, DM> dayOfMonthOfDate("day_of_month", "days_of_month", &ObjectOf<&DayOfMonthOfDate, DT>,
                                  depends);
Property<DT, M> monthOfDate("month", "months", &ObjectOf<&MonthOfDate, DT>, depends);
Property<DT, Y> yearOfDate("year", "years", &ObjectOf<&YearOfDate, DT>, depends);
Property<DT, W> dayOfWeekOfDate("day_of_week", "days_of_week", &ObjectOf<&DayOfWeekOfDate, DT>,
                                depends);
Property<DT, DY> dayOfYearOfDate("day_of_year", "days_of_year", &ObjectOf<&DayOfYearOfDate, DT>,
                                 depends);
Property<DT, MY> monthAndYearOfDate("month_and_year", "months_and_years",
                                    &ObjectOf<&MonthAndYearOfDate, DT>, depends);
// In "january 29 of 2000" the number after the name is the index, the day, and the object is the
// year. NamedProperty lists object, result, index, while IndexedObjectOf lists index, then object.
// Both are integers for the twelve months, so the compiler would not notice a swap.
NamedProperty<I, DT, I> dateJanuaryIntegerOfInteger(
    "january", "januarys", &IndexedObjectOf<&JanuaryIntegerOfInteger, I, I>, depends);
NamedProperty<I, DT, I> dateFebruaryIntegerOfInteger(
    "february", "februarys", &IndexedObjectOf<&FebruaryIntegerOfInteger, I, I>, depends);
NamedProperty<I, DT, I> dateMarchIntegerOfInteger("march", "marchs",
                                                  &IndexedObjectOf<&MarchIntegerOfInteger, I, I>,
                                                  depends);
NamedProperty<I, DT, I> dateAprilIntegerOfInteger("april", "aprils",
                                                  &IndexedObjectOf<&AprilIntegerOfInteger, I, I>,
                                                  depends);
NamedProperty<I, DT, I> dateMayIntegerOfInteger("may", "mays",
                                                &IndexedObjectOf<&MayIntegerOfInteger, I, I>,
                                                depends);
NamedProperty<I, DT, I> dateJuneIntegerOfInteger("june", "junes",
                                                 &IndexedObjectOf<&JuneIntegerOfInteger, I, I>,
                                                 depends);
NamedProperty<I, DT, I> dateJulyIntegerOfInteger("july", "julys",
                                                 &IndexedObjectOf<&JulyIntegerOfInteger, I, I>,
                                                 depends);
NamedProperty<I, DT, I> dateAugustIntegerOfInteger("august", "augusts",
                                                   &IndexedObjectOf<&AugustIntegerOfInteger, I, I>,
                                                   depends);
NamedProperty<I, DT, I> dateSeptemberIntegerOfInteger(
    "september", "septembers", &IndexedObjectOf<&SeptemberIntegerOfInteger, I, I>, depends);
NamedProperty<I, DT, I> dateOctoberIntegerOfInteger(
    "october", "octobers", &IndexedObjectOf<&OctoberIntegerOfInteger, I, I>, depends);
NamedProperty<I, DT, I> dateNovemberIntegerOfInteger(
    "november", "novembers", &IndexedObjectOf<&NovemberIntegerOfInteger, I, I>, depends);
NamedProperty<I, DT, I> dateDecemberIntegerOfInteger(
    "december", "decembers", &IndexedObjectOf<&DecemberIntegerOfInteger, I, I>, depends);
// The weekday is the index, as in "first (saturday) of february of 2024", which is 3 February.
NamedProperty<MY, DT, W> firstDayOfWeek("first", "firsts", &IndexedObjectOf<&FirstDayOfWeek, W, MY>,
                                        depends);
// The two-word names need no index and so no parentheses: "first monday of june of 2020" is 1
// June.
Property<MY, DT> firstSunday("first sunday", "first sundays", &ObjectOf<&FirstSunday, MY>, depends);
Property<MY, DT> firstMonday("first monday", "first mondays", &ObjectOf<&FirstMonday, MY>, depends);
Property<MY, DT> firstTuesday("first tuesday", "first tuesdays", &ObjectOf<&FirstTuesday, MY>,
                              depends);
Property<MY, DT> firstWednesday("first wednesday", "first wednesdays",
                                &ObjectOf<&FirstWednesday, MY>, depends);
Property<MY, DT> firstThursday("first thursday", "first thursdays", &ObjectOf<&FirstThursday, MY>,
                               depends);
Property<MY, DT> firstFriday("first friday", "first fridays", &ObjectOf<&FirstFriday, MY>, depends);
Property<MY, DT> firstSaturday("first saturday", "first saturdays", &ObjectOf<&FirstSaturday, MY>,
                               depends);
// Each joining is registered in both orders, since the operand types select the function.
OperatorConcatenate<DM, MY, DT> dayAndMonthAndYear(&DayAndMonthAndYear, depends);
OperatorConcatenate<MY, DM, DT> monthAndYearAndDay(&MonthAndYearAndDay, depends);
OperatorConcatenate<DY, Y, DT> dayOfYearAndYear(&DayOfYearAndYear, depends);
OperatorConcatenate<Y, DY, DT> yearAndDayOfYear(&YearAndDayOfYear, depends);
// Both operands carry a month here and the two must agree: March 5 joined to April of 2024 has no
// value.
OperatorConcatenate<DY, MY, DT> dayOfYearAndMonthAndYear(&DayOfYearAndMonthAndYear, depends);
OperatorConcatenate<MY, DY, DT> monthAndYearAndDayOfYear(&MonthAndYearAndDayOfYear, depends);
OperatorPlus<DT, N, DT> datePlusMonthCount(&PlusMonths, depends);
OperatorPlus<N, DT, DT> monthCountPlusDate(&MonthsPlus, depends);
// Subtraction exists only with the date on the left, unlike addition, which is registered both
// ways round.
BinaryOperatorMinus<DT, N, DT> dateMinusMonthCount(&MinusMonths, depends);
OperatorPlus<DT, T, DT> datePlusTimeInterval(&PlusInterval, depends);
OperatorPlus<T, DT, DT> timeIntervalPlusDate(&IntervalPlus, depends);
BinaryOperatorMinus<DT, T, DT> dateMinusTimeInterval(&MinusInterval, depends);
BinaryOperatorMinus<DT, DT, T> dateMinusDate(&Difference, depends);
// Shares its function with the cast below, so both forms accept the same text.
NamedGlobalProperty<DT, S> stringToDate("date", "dates", &StringAsDate, depends);
Cast<S, DT> stringAsDate("date", &StringAsDate, depends);
Cast<DT, S> dateAsString("string", &DateAsString, depends);
OperatorConcatenate<DT, Z, Tm> dateAndTime(&DateAndTime, depends);
OperatorConcatenate<Z, DT, Tm> timeAndDate(&TimeAndDate, depends);
// The zone is the index because a moment has no date without one: 23:30 universal time on 1
// January is already 2 January at +0100.
NamedProperty<Tm, DT, TZ> dateOfMoment("date", "dates", &IndexedObjectOf<&DateOfMoment, TZ, Tm>,
                                       depends);
CurrentDateCache currentDateCache;
// These take no operands, so their fingerprint has to come from the dependency on the current
// date; with depends, nothing would tell yesterday's answer from today's.
GlobalProperty<DT> currentDate("current date", "current dates", &CurrentDate, dependsOnToday);
GlobalProperty<W> currentDayOfWeek("current day_of_week", "current days_of_week", &CurrentDayOfWeek,
                                   dependsOnToday);
GlobalProperty<DM> currentDayOfMonth("current day_of_month", "current days_of_month",
                                     &CurrentDayOfMonth, dependsOnToday);
GlobalProperty<M> currentMonth("current month", "current months", &CurrentMonth, dependsOnToday);
GlobalProperty<Y> currentYear("current year", "current years", &CurrentYear, dependsOnToday);
GlobalProperty<DY> currentDayOfYear("current day_of_year", "current days_of_year",
                                    &CurrentDayOfYear, dependsOnToday);
GlobalProperty<MY> currentMonthAndYear("current month_and_year", "current months_and_years",
                                       &CurrentMonthAndYear, dependsOnToday);

}  // namespace

}  // namespace orv::calendar
