#pragma once

// Time values shared by the whole system, and the calendar beneath them.
//
//   Instant          a moment: signed 64-bit microseconds since 1970-01-01 00:00:00 GMT
//   TimeInterval     a duration: signed 64-bit microseconds
//   Month, DayOfWeek enumerations with their English names
//   DateRecord       a date of the proleptic Gregorian calendar (day, month, full year)
//   TimeOfDay        hours, minutes, seconds (no leap second)
//   TimeZone         an offset east of GMT, held twice: in seconds and as a TimeInterval
//   ZonedTimeOfDay   a time of day with its zone
//   TimeObject       date, time of day and zone together: an Instant seen in a zone
//
// Contracts:
// - Every type is a small copyable value without resources; nothing here allocates.
// - Arithmetic on Instant and TimeInterval is two's-complement 64-bit arithmetic that wraps
//   on overflow (never undefined behaviour, never saturating).
// - Only the month functions check their input (InvalidMonth for a value outside 1-12, also
//   through DateRecord::DayOfYear and everything built on it) and the day-of-week name
//   functions (InvalidDay outside 0-6). Dates and times of day are otherwise checked only by
//   Valid(); arithmetic on invalid values gives whatever the formulas give.
// - Both fields of a TimeZone hold the same offset (microseconds = seconds x 1,000,000);
//   breaking an Instant down reads the seconds, building an Instant reads the microseconds.
// - There is no time before year 0: calendar arithmetic is unsigned 32-bit day numbers.
// - The text forms are fixed-width ASCII written without the C library, so they never
//   depend on the locale. Fields that do not fit (only years above 9999) are cut short.
// - Every function may be called on any thread. TimeZone::Local() asks the C library each
//   time (nothing is cached); RefreshTimeZoneInfo() makes it reread the zone setting (TZ or
//   /etc/localtime), which happens whenever the relevance engine clears its caches.
//
// Example:
//   TimeObject t(DateRecord{4, March, 2009}, TimeOfDay{7, 5, 9}, TimeZone(3600));
//   Instant moment(t);                       // 2009-03-04 06:05:09 GMT
//   TimeToText(t);                           // "Wed, 04 Mar 2009 07:05:09 +0100"
//   TimeToISO8601Text(t);                    // "2009-03-04T07:05:09+0100"
//   TimeObject gmt(moment, TimeZone());      // 2009-03-04 06:05:09 +0000
//   Instant later = moment + TimeInterval::Minute() * 5;

#include <compare>
#include <cstdint>

#include "foundation/base/bytes/data.h"
#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/numbers/numeral.h"
#include "foundation/base/text/ustring.h"

namespace orv::base {

// A month number outside 1-12 given to a month function.
class InvalidMonth : public DebuggableException {};
// A day of week outside 0-6 given to a day-of-week name function.
class InvalidDay : public DebuggableException {};

namespace time_internal {
// Two's-complement arithmetic without signed overflow.
constexpr int64_t WrapAdd(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
constexpr int64_t WrapSub(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}
constexpr int64_t WrapMul(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}
}  // namespace time_internal

// ---------------------------------------------------------------------------------------
// TimeInterval: a duration in microseconds.

class TimeInterval {
 public:
  constexpr TimeInterval() = default;
  constexpr explicit TimeInterval(int64_t microseconds) : microseconds_(microseconds) {}

  static constexpr TimeInterval Zero() { return TimeInterval(0); }
  static constexpr TimeInterval Millisecond() { return TimeInterval(1000); }
  static constexpr TimeInterval Second() { return TimeInterval(1000000); }
  static constexpr TimeInterval Minute() { return TimeInterval(60000000); }
  static constexpr TimeInterval Hour() { return TimeInterval(3600000000LL); }
  static constexpr TimeInterval Day() { return TimeInterval(86400000000LL); }
  // 365 days, never 366.
  static constexpr TimeInterval Year() { return TimeInterval(31536000000000LL); }
  static constexpr TimeInterval Greatest() { return TimeInterval(INT64_MAX); }

  constexpr int64_t Microseconds() const { return microseconds_; }

  constexpr TimeInterval& operator+=(TimeInterval o) {
    microseconds_ = time_internal::WrapAdd(microseconds_, o.microseconds_);
    return *this;
  }
  constexpr TimeInterval& operator-=(TimeInterval o) {
    microseconds_ = time_internal::WrapSub(microseconds_, o.microseconds_);
    return *this;
  }
  constexpr TimeInterval operator-() const {
    return TimeInterval(time_internal::WrapSub(0, microseconds_));
  }

  friend constexpr auto operator<=>(TimeInterval, TimeInterval) = default;

 private:
  int64_t microseconds_ = 0;
};

constexpr TimeInterval operator+(TimeInterval a, TimeInterval b) {
  return a += b;
}
constexpr TimeInterval operator-(TimeInterval a, TimeInterval b) {
  return a -= b;
}
constexpr TimeInterval operator*(TimeInterval a, int64_t count) {
  return TimeInterval(time_internal::WrapMul(a.Microseconds(), count));
}
constexpr TimeInterval operator*(int64_t count, TimeInterval a) {
  return a * count;
}
// Truncates toward zero; count must not be 0.
constexpr TimeInterval operator/(TimeInterval a, int64_t count) {
  return count == -1 ? -a : TimeInterval(a.Microseconds() / count);
}

// ---------------------------------------------------------------------------------------
// Month and DayOfWeek.

enum Month : uint32_t {
  January = 1,
  February,
  March,
  April,
  May,
  June,
  July,
  August,
  September,
  October,
  November,
  December
};

enum DayOfWeek : int32_t { Sunday = 0, Monday, Tuesday, Wednesday, Thursday, Friday, Saturday };

// Days of the month; 29 for February of a leap year.
uint32_t DaysIn(Month month, bool leapYear);
// Days of the year before the month's first day.
uint16_t DaysBefore(Month month, bool leapYear);
// The month holding the zero-based day of the year (29 February of a leap year is day 59).
Month MonthOf(uint16_t dayOfYear, bool leapYear);
// "Jan", "January", "01". The views are of static literals.
UStringRef<UTF8> MonthToText(Month month);
UStringRef<UTF8> FullNameOfMonth(Month month);
UStringRef<UTF8> MonthToTwoDigits(Month month);
// Writes the three-letter name, as much as fits.
Buffer& operator<<(Buffer& out, Month month);

// "Sun", "Sunday".
UStringRef<UTF8> DayOfWeekToText(DayOfWeek day);
UStringRef<UTF8> FullNameOfDayOfWeek(DayOfWeek day);
// The day whose three-letter name equals the text byte for byte (case and length must
// match); any other text gives Sunday.
DayOfWeek TextToDayOfWeek(const UStringRef<UTF8>& text);
Buffer& operator<<(Buffer& out, DayOfWeek day);

// ---------------------------------------------------------------------------------------
// DateRecord: a date. Absolute day numbers count from 0000-01-01 (day 0); 1970-01-01 is
// day 719,528. All calendar arithmetic is unsigned 32-bit.

struct DateRecord {
  uint8_t day = 0;  // 1-31
  Month month = Month(0);
  uint32_t year = 0;  // the full year: 2009, not 109

  // Divisible by 4 and not by 100, or by 400; year 0 is a leap year.
  static bool IsLeapYear(uint32_t year);
  static uint32_t DaysIn(uint32_t year);
  // Days from 0000-01-01 to 1 January of the year.
  static uint32_t DaysBefore(uint32_t year);
  // The year that holds the absolute day.
  static uint32_t YearOf(uint32_t absoluteDay);

  // The day is not 0, the month is 1-12 and the day fits the month in that year.
  bool Valid() const;
  // Zero-based: 1 January is 0.
  uint16_t DayOfYear() const;
  // Sets month and day from a zero-based day of the year; the year stays.
  void SetDayOfYear(uint16_t dayOfYear);
  uint32_t AbsoluteDay() const;
  void SetAbsoluteDay(uint32_t absoluteDay);
  orv::base::DayOfWeek DayOfWeek() const;

  DateRecord& operator+=(uint32_t days);
  DateRecord& operator-=(uint32_t days);
  // A negative count is applied as the opposite operation.
  DateRecord& operator+=(int32_t days);
  DateRecord& operator-=(int32_t days);
  // Days from other to this date.
  int32_t operator-(const DateRecord& other) const;

  friend bool operator==(const DateRecord& a, const DateRecord& b) {
    return a.day == b.day && a.month == b.month && a.year == b.year;
  }
  // By year, then month, then day.
  friend bool operator<(const DateRecord& a, const DateRecord& b);
};

DateRecord operator+(DateRecord date, uint32_t days);
DateRecord operator+(uint32_t days, DateRecord date);
DateRecord operator-(DateRecord date, uint32_t days);

// ---------------------------------------------------------------------------------------
// TimeOfDay. Arithmetic wraps past midnight.

struct TimeOfDay {
  uint8_t hour = 0;    // 0-23
  uint8_t minute = 0;  // 0-59
  uint8_t second = 0;  // 0-59; there is no leap second

  bool Valid() const { return hour <= 23 && minute <= 59 && second <= 59; }
  uint32_t SecondOfDay() const { return hour * 3600u + minute * 60u + second; }
  // Takes s modulo 86400.
  void SetSecondOfDay(uint32_t s);

  TimeOfDay& operator+=(uint32_t seconds);
  TimeOfDay& operator-=(uint32_t seconds);
  TimeOfDay& operator+=(int32_t seconds);
  TimeOfDay& operator-=(int32_t seconds);
  // Seconds of the day of this minus those of other.
  int32_t operator-(const TimeOfDay& other) const;

  friend bool operator==(const TimeOfDay& a, const TimeOfDay& b) {
    return a.hour == b.hour && a.minute == b.minute && a.second == b.second;
  }
  friend bool operator<(const TimeOfDay& a, const TimeOfDay& b) {
    return a.SecondOfDay() < b.SecondOfDay();
  }
};

// ---------------------------------------------------------------------------------------
// TimeZone: an offset from GMT, east positive (CET +3600, EST -18000). The default is GMT.

struct TimeZone {
  int32_t offsetSeconds = 0;
  TimeInterval offset;  // offsetSeconds x 1,000,000, always

  constexpr TimeZone() = default;
  constexpr explicit TimeZone(int32_t seconds)
      : offsetSeconds(seconds), offset(int64_t{seconds} * 1000000) {}

  // The offset of the local zone now in effect, recomputed on every call.
  static TimeZone Local();

  friend bool operator==(const TimeZone&, const TimeZone&) = default;
};

// Makes the C library reread the local time-zone setting (tzset). Called whenever the
// relevance engine clears its caches, so that a changed system zone reaches Local(). It
// rereads when the zone's files may have changed since (TimeZoneChangeCount,
// foundation/base/threads/system_notices.h), once a second, and at every call while TZ is
// set.
void RefreshTimeZoneInfo();

// ---------------------------------------------------------------------------------------
// ZonedTimeOfDay and TimeObject.

struct ZonedTimeOfDay {
  TimeOfDay time;
  TimeZone zone;

  // The same clock moment seen in zone z: moves the time by the offsets' difference.
  void SetTimeZone(const TimeZone& z);
  // Compares the times of day after converting a copy of a to b's zone.
  friend bool operator==(const ZonedTimeOfDay& a, const ZonedTimeOfDay& b);
};

class Instant;

struct TimeObject {
  DateRecord date{1, January, 1970};
  TimeOfDay time;
  TimeZone zone;

  // 1970-01-01 00:00:00 GMT.
  TimeObject() = default;
  TimeObject(const DateRecord& d, const TimeOfDay& t, const TimeZone& z)
      : date(d), time(t), zone(z) {}
  // The instant broken down in zone z; microseconds below a second are dropped
  // (truncated toward zero, so 0.5 s before the epoch is 1970-01-01 00:00:00).
  TimeObject(Instant instant, const TimeZone& z);

  bool Valid() const { return date.Valid() && time.Valid(); }
  // The same moment seen in zone z.
  void SetTimeZone(const TimeZone& z);
  // Moves the moment by that many seconds.
  TimeObject& operator+=(int64_t seconds);
  TimeObject operator+(int64_t seconds) const;
  TimeObject operator-(int64_t seconds) const;
  // Seconds from other to this; other is first converted to this value's zone.
  int64_t operator-(const TimeObject& other) const;
  // The same moment (compared in this value's zone).
  bool operator==(const TimeObject& other) const;
  bool operator<(const TimeObject& other) const;
};

TimeObject NowGMT();
TimeObject NowLocalTime();
// The date of now in the zone.
DateRecord Today(const TimeZone& zone = TimeZone::Local());

// ---------------------------------------------------------------------------------------
// Instant.

class Instant {
 public:
  constexpr Instant() = default;
  constexpr explicit Instant(int64_t microseconds) : microseconds_(microseconds) {}
  // The moment a broken-down value denotes. The date is not validated (an invalid month
  // throws InvalidMonth through the calendar functions).
  explicit Instant(const TimeObject& t);

  static constexpr Instant Jan_1_1970_GMT() { return Instant(0); }
  static constexpr Instant Jan_1_1904_GMT() { return Instant(-2082844800000000LL); }
  static constexpr Instant First() { return Instant(INT64_MIN); }
  // The current moment in whole seconds (the six digits below the second are 0).
  static Instant Now();

  constexpr int64_t Microseconds() const { return microseconds_; }

  constexpr Instant& operator+=(TimeInterval t) {
    microseconds_ = time_internal::WrapAdd(microseconds_, t.Microseconds());
    return *this;
  }
  constexpr Instant& operator-=(TimeInterval t) {
    microseconds_ = time_internal::WrapSub(microseconds_, t.Microseconds());
    return *this;
  }

  friend constexpr auto operator<=>(Instant, Instant) = default;

 private:
  int64_t microseconds_ = 0;
};

constexpr Instant operator+(Instant a, TimeInterval t) {
  return a += t;
}
constexpr Instant operator+(TimeInterval t, Instant a) {
  return a += t;
}
constexpr Instant operator-(Instant a, TimeInterval t) {
  return a -= t;
}
constexpr TimeInterval operator-(Instant a, Instant b) {
  return TimeInterval(time_internal::WrapSub(a.Microseconds(), b.Microseconds()));
}

// ---------------------------------------------------------------------------------------
// Text forms. Each operator<< writes as much of the text as fits into the cursor; each
// function returns the whole text in a fixed-capacity value.

Buffer& operator<<(Buffer& out, const DateRecord& date);      // Wed, 04 Mar 2009
Buffer& operator<<(Buffer& out, const TimeOfDay& time);       // 07:05:09
Buffer& operator<<(Buffer& out, const TimeZone& zone);        // +0100, -0530
Buffer& operator<<(Buffer& out, const ZonedTimeOfDay& time);  // 07:05:09 +0100
Buffer& operator<<(Buffer& out, const TimeObject& time);      // Wed, 04 Mar 2009 07:05:09 +0100

// "Wed, 04 Mar 2009": day name, day (2), month name, year (at least 4 digits).
USAsciiStringOfCapacity<16> DateToText(const DateRecord& date);
// "2009-03-04".
USAsciiStringOfCapacity<10> DateToISO8601Text(const DateRecord& date);
// "07:05:09".
USAsciiStringOfCapacity<8> TimeOfDayToText(const TimeOfDay& time);
// "+0100", "-0530": sign of the seconds, then the whole minutes of the magnitude as hhmm
// (leftover seconds are dropped; zero is "+0000").
USAsciiStringOfCapacity<5> TimeZoneToText(const TimeZone& zone);
// "07:05:09 +0100".
USAsciiStringOfCapacity<14> ZonedTimeOfDayToText(const ZonedTimeOfDay& time);
// "Wed, 04 Mar 2009 07:05:09 +0100".
USAsciiStringOfCapacity<31> TimeToText(const TimeObject& time);
USAsciiStringOfCapacity<31> TimeToText(Instant instant, const TimeZone& zone);
// "2009-03-04 07:05:09" (no zone).
USAsciiStringOfCapacity<19> TimeToExcelText(const TimeObject& time);
// "2009-03-04T07:05:09+0100".
USAsciiStringOfCapacity<25> TimeToISO8601Text(const TimeObject& time);

}  // namespace orv::base
