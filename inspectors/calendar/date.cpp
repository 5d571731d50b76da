/*
 * Builds, compares, shifts and prints calendar dates for relevance expressions. Two routes lead to
 * a date: from its parts, through the inspector_date constructor and its month-length check, or
 * from a day number, through FromAbsoluteDay and AsInspectorDate into that same constructor.
 * Interval arithmetic and the conversion of moments take the day-number route, while month
 * arithmetic and the month-named functions work on the parts. The current-date functions share one
 * cached date per thread, which CurrentDate fills on demand and ForgetCurrentDate empties.
 */
#include "inspectors/calendar/date.h"

#include <cstdint>
#include <optional>

#include "foundation/base/bytes/data.h"
#include "foundation/base/errors/no_such_object.h"
#include "foundation/base/time/time_text.h"
#include "inspectors/calendar/calendar_clock.h"
#include "relevance/engine/as_inspector_string.h"
#include "relevance/engine/inspector_string.h"

using namespace orv::values;
using namespace orv::relevance_engine;
using namespace orv::base;

namespace orv::calendar {

namespace {

// The largest 32-bit unsigned value. It lies far past the year 999999, so for large day numbers
// the year check in AsInspectorDate is the tighter limit.
constexpr std::int64_t kLastAbsoluteDay = 4294967295;
// 00:00:00 of January 1 of the year 0, in seconds from 1970 (719528 days before).
constexpr std::int64_t kFirstSecondOfYear0 = -719528LL * 86400;

std::int64_t AbsoluteDay(const inspector_date& d) {
  return AsDateRecord(d).AbsoluteDay();
}

inspector_date FromAbsoluteDay(const integer& day) {
  // Must come before the cast below, which would wrap -1 or 4294967296 into an acceptable day
  // number.
  if (day.Value() < 0 || day.Value() > kLastAbsoluteDay)
    throw NoSuchObject();
  DateRecord record;
  record.SetAbsoluteDay(static_cast<std::uint32_t>(day.Value()));
  return AsInspectorDate(record);
}

// The base library's zone of a relevance zone; NoSuchObject beyond 32 bits of seconds.
TimeZone BaseZone(const time_zone& zone) {
  // The two zone types have opposite signs: a relevance zone counts what is added to local time to
  // reach universal time, the base library what is added to universal time. Two hours east is -2
  // hours here and becomes +7200 seconds.
  const integer east = (-zone.Count()) / second_of();
  if (east.Value() < INT32_MIN || east.Value() > INT32_MAX)
    throw NoSuchObject();
  return TimeZone(static_cast<std::int32_t>(east.Value()));
}

const inspector_date& January1Of1970() {
  // Built on the first call and then shared; C++ makes this initialization happen once even when
  // threads race.
  static const inspector_date date(day_of_month(integer(1)),
                                   month_and_year(month_of_year(January), year(integer(1970))));
  return date;
}

}  // namespace

inspector_date::inspector_date(day_of_month day, month_and_year monthAndYear)
    : day_(day), monthAndYear_(monthAndYear) {
  CheckValidity();
}

void inspector_date::CheckValidity() const {
  // The leap flag matters for February: February 29, 2019 has leap false, and 29 > 28 throws. Only
  // the upper bound is tested here.
  const bool leap = static_cast<bool>(IsLeapYear(Of(), Year()));
  if (day_.Value() > DaysIn(Month().Value(), leap))
    throw NoSuchObject();
}

day_of_year inspector_date::DayOfYear() const {
  // Holds the month and the day, not an ordinal, so March 1 gives the same value in leap and
  // common years.
  return day_of_year(Month(), day_);
}

inspector_date AsInspectorDate(const DateRecord& record) {
  if (record.day < 1 || record.day > 31)
    throw NoSuchObject();
  const month_of_year month(static_cast<std::int64_t>(record.month));
  // The record's year is unsigned, so only the upper end needs a test. The month's length is
  // checked last, by the constructor.
  if (record.year >= year::kEnd)
    throw NoSuchObject();
  return inspector_date(day_of_month(integer(record.day)),
                        month_and_year(month, year(integer(record.year))));
}

DateRecord AsDateRecord(const inspector_date& d) {
  DateRecord record;
  record.day = static_cast<std::uint8_t>(d.Day().Value());
  record.month = d.Month().Value();
  record.year = static_cast<std::uint32_t>(d.Year().Value());
  return record;
}

boolean operator==(const inspector_date& a, const inspector_date& b) {
  return static_cast<bool>(a.MonthAndYear() == b.MonthAndYear()) &&
         static_cast<bool>(a.Day() == b.Day());
}
boolean operator<(const inspector_date& a, const inspector_date& b) {
  // The day decides only within the same month and year: January 31, 2020 is before February 1,
  // 2020 although 31 > 1.
  if (a.MonthAndYear() == b.MonthAndYear())
    return a.Day() < b.Day();
  return a.MonthAndYear() < b.MonthAndYear();
}
boolean operator<=(const inspector_date& a, const inspector_date& b) {
  if (a.MonthAndYear() == b.MonthAndYear())
    return a.Day() <= b.Day();
  // The months differ at this point, so <= gives the same answer as <.
  return a.MonthAndYear() <= b.MonthAndYear();
}

day_of_month DayOfMonthOfDate(Of, const inspector_date& d) {
  return d.Day();
}
month_of_year MonthOfDate(Of, const inspector_date& d) {
  return d.Month();
}
year YearOfDate(Of, const inspector_date& d) {
  return d.Year();
}
day_of_week DayOfWeekOfDate(Of, const inspector_date& d) {
  return day_of_week(AsDateRecord(d).DayOfWeek());
}
day_of_year DayOfYearOfDate(Of, const inspector_date& d) {
  return d.DayOfYear();
}
month_and_year MonthAndYearOfDate(Of, const inspector_date& d) {
  return d.MonthAndYear();
}

// The twelve month-named functions below end here and differ only in the month they pass. A day
// such as April 31 is rejected by the inspector_date constructor, since 31 > 30.
inspector_date DateOfDayMonthYear(const integer& day, orv::base::Month month, const integer& y) {
  const day_of_month d(day);
  return inspector_date(d, month_and_year(month_of_year(month), year(y)));
}
inspector_date JanuaryIntegerOfInteger(const integer& day, Of, const integer& y) {
  return DateOfDayMonthYear(day, January, y);
}
inspector_date FebruaryIntegerOfInteger(const integer& day, Of, const integer& y) {
  return DateOfDayMonthYear(day, February, y);
}
inspector_date MarchIntegerOfInteger(const integer& day, Of, const integer& y) {
  return DateOfDayMonthYear(day, March, y);
}
inspector_date AprilIntegerOfInteger(const integer& day, Of, const integer& y) {
  return DateOfDayMonthYear(day, April, y);
}
inspector_date MayIntegerOfInteger(const integer& day, Of, const integer& y) {
  return DateOfDayMonthYear(day, May, y);
}
inspector_date JuneIntegerOfInteger(const integer& day, Of, const integer& y) {
  return DateOfDayMonthYear(day, June, y);
}
inspector_date JulyIntegerOfInteger(const integer& day, Of, const integer& y) {
  return DateOfDayMonthYear(day, July, y);
}
inspector_date AugustIntegerOfInteger(const integer& day, Of, const integer& y) {
  return DateOfDayMonthYear(day, August, y);
}
inspector_date SeptemberIntegerOfInteger(const integer& day, Of, const integer& y) {
  return DateOfDayMonthYear(day, September, y);
}
inspector_date OctoberIntegerOfInteger(const integer& day, Of, const integer& y) {
  return DateOfDayMonthYear(day, October, y);
}
inspector_date NovemberIntegerOfInteger(const integer& day, Of, const integer& y) {
  return DateOfDayMonthYear(day, November, y);
}
inspector_date DecemberIntegerOfInteger(const integer& day, Of, const integer& y) {
  return DateOfDayMonthYear(day, December, y);
}

inspector_date FirstDayOfWeek(const day_of_week& wanted, Of, const month_and_year& m) {
  const inspector_date first(day_of_month(integer(1)), m);
  // Relies on the weekday difference running forward, 0 to 6 days; a negative one would land in
  // the previous month. January 1, 2020 is a Wednesday, so the first Monday is 5 days later,
  // January 6.
  return first + (wanted - DayOfWeekOfDate(Of(), first));
}
inspector_date FirstSunday(Of, const month_and_year& m) {
  return FirstDayOfWeek(day_of_week(Sunday), Of(), m);
}
inspector_date FirstMonday(Of, const month_and_year& m) {
  return FirstDayOfWeek(day_of_week(Monday), Of(), m);
}
inspector_date FirstTuesday(Of, const month_and_year& m) {
  return FirstDayOfWeek(day_of_week(Tuesday), Of(), m);
}
inspector_date FirstWednesday(Of, const month_and_year& m) {
  return FirstDayOfWeek(day_of_week(Wednesday), Of(), m);
}
inspector_date FirstThursday(Of, const month_and_year& m) {
  return FirstDayOfWeek(day_of_week(Thursday), Of(), m);
}
inspector_date FirstFriday(Of, const month_and_year& m) {
  return FirstDayOfWeek(day_of_week(Friday), Of(), m);
}
inspector_date FirstSaturday(Of, const month_and_year& m) {
  return FirstDayOfWeek(day_of_week(Saturday), Of(), m);
}

inspector_date DayAndMonthAndYear(const day_of_month& d, const month_and_year& m) {
  return inspector_date(d, m);
}
inspector_date MonthAndYearAndDay(const month_and_year& m, const day_of_month& d) {
  return inspector_date(d, m);
}
inspector_date DayOfYearAndYear(const day_of_year& d, const year& y) {
  // February 29 combined with a common year throws in the constructor.
  return inspector_date(d.Day(), month_and_year(d.Month(), y));
}
inspector_date YearAndDayOfYear(const year& y, const day_of_year& d) {
  return DayOfYearAndYear(d, y);
}
inspector_date DayOfYearAndMonthAndYear(const day_of_year& d, const month_and_year& m) {
  // Both arguments carry a month, and they must agree. February 29 with February 2019 passes this
  // test but still fails in the constructor.
  if (!static_cast<bool>(d.Month() == m.Month()))
    throw NoSuchObject();
  return inspector_date(d.Day(), m);
}
inspector_date MonthAndYearAndDayOfYear(const month_and_year& m, const day_of_year& d) {
  return DayOfYearAndMonthAndYear(d, m);
}

inspector_date operator+(const inspector_date& d, const month_count& n) {
  // Since the day is kept and checked again, steps can't be split freely: January 31 + 2 months is
  // March 31, but adding 1 month twice throws at February 31.
  return inspector_date(d.Day(), d.MonthAndYear() + n);
}
inspector_date operator+(const month_count& n, const inspector_date& d) {
  return d + n;
}
inspector_date operator-(const inspector_date& d, const month_count& n) {
  return d + (-n);
}
inspector_date operator+(const inspector_date& d, const time_interval& t) {
  // The division yields whole days, and FromAbsoluteDay checks the sum, so one day before January
  // 1 of the year 0 throws.
  return FromAbsoluteDay(integer(AbsoluteDay(d)) + t / day_of());
}
inspector_date operator+(const time_interval& t, const inspector_date& d) {
  return d + t;
}
inspector_date operator-(const inspector_date& d, const time_interval& t) {
  // The interval is negated before it is rounded to days, so subtracting 23 hours gives the day
  // before, while adding 23 hours leaves the date unchanged.
  return d + (-t);
}
time_interval operator-(const inspector_date& a, const inspector_date& b) {
  // Day numbers are subtracted as signed 64-bit values, so an earlier date minus a later one is
  // negative. March 1, 2020 - February 1, 2020 is 29 days.
  return integer(AbsoluteDay(a) - AbsoluteDay(b)) * day_of();
}

inspector_date StringAsDate(const inspector_string& text) {
  return AsInspectorDate(TextToDate(text.Ref()));
}

inspector_string DateAsString(const inspector_date& d) {
  // Room for a six-digit year: the fixed form holds four.
  BufferOfSize<24> text;
  // The usual form takes 16 characters and a six-digit year makes it 18, within the 24 reserved.
  static_cast<Buffer&>(text) << AsDateRecord(d);
  return AsInspectorString(text.Used());
}

moment DateAndTime(const inspector_date& d, const zoned_time_of_day& t) {
  // Adding the zone's count turns the local clock reading into universal time: 10:00 two hours
  // east has a count of -2 hours and gives 08:00 universal.
  return january_1_1970() + (d - January1Of1970()) + t.Time().SinceMidnight() + t.Zone().Count();
}
moment TimeAndDate(const zoned_time_of_day& t, const inspector_date& d) {
  return DateAndTime(d, t);
}

inspector_date CalendarDateOf(Instant instant, const TimeZone& zone) {
  // Whole seconds, floored: the base library's breakdown truncates toward zero.
  const std::int64_t micro = instant.Microseconds();
  // For -1 microsecond the quotient is 0 and the remainder negative, giving second -1; for exactly
  // -1000000 the remainder is 0 and the result stays -1.
  const std::int64_t seconds = micro / 1000000 - (micro % 1000000 < 0 ? 1 : 0);
  // The clock reading in the zone, counted in days from the year 0: the base library's
  // day numbers are unsigned, so a day before the year 0 (in the zone, or on the way there
  // through universal time) would wrap into a valid one.
  const std::int64_t local = seconds + zone.offsetSeconds;
  if (local < kFirstSecondOfYear0)
    throw NoSuchObject();
  // The check above keeps the dividend from being negative, so this division rounds down. Second
  // -1 in universal time gives day 719527, December 31, 1969.
  const std::int64_t day = (local - kFirstSecondOfYear0) / 86400;
  return FromAbsoluteDay(integer(day));
}

inspector_date DateOfMoment(const time_zone& zone, Of, const moment& m) {
  return CalendarDateOf(AsInstant(m), BaseZone(zone));
}

namespace {
// The calling thread's current date, until its caches are cleared.
thread_local std::optional<inspector_date> currentDate;
}  // namespace

inspector_date CurrentDate() {
  // Later calls on this thread return the stored date even after midnight, so the values derived
  // from it agree with one another until ForgetCurrentDate runs. If the computation throws,
  // nothing is stored and the next call tries again.
  if (!currentDate) {
    // Read once, so the zone's offset and the date belong to the same instant.
    const Instant now = CalendarNow();
    currentDate = CalendarDateOf(now, LocalTimeZoneAt(now));
  }
  return *currentDate;
}
day_of_week CurrentDayOfWeek() {
  return DayOfWeekOfDate(Of(), CurrentDate());
}
day_of_month CurrentDayOfMonth() {
  return CurrentDate().Day();
}
month_of_year CurrentMonth() {
  return CurrentDate().Month();
}
year CurrentYear() {
  return CurrentDate().Year();
}
day_of_year CurrentDayOfYear() {
  return CurrentDate().DayOfYear();
}
month_and_year CurrentMonthAndYear() {
  return CurrentDate().MonthAndYear();
}
void ForgetCurrentDate() {
  // Affects the calling thread alone; other threads keep their own cached dates.
  currentDate.reset();
}
void DependsOnCurrentDate(Fingerprinter& fingerprinter) {
  // Goes through the cache, and fills it if empty, so the fingerprint covers the same date that
  // evaluations on this thread see.
  fingerprinter << CurrentDate();
}

}  // namespace orv::calendar
