/*
 * Calendar arithmetic, time zones and text output all rest on one numbering of days, in which
 * 0000-01-01 is day 0 in the Gregorian rules. A DateRecord is turned into its day number, moved,
 * and split back into year, month and day; TimeObject adds a time of day and a zone and carries
 * between them, and Instant holds microseconds counted from 1970 in GMT. Comparisons across zones
 * first convert a copy of one operand to the other's zone. The text functions stream fields into a
 * fixed-size area, so their capacities bound the output. Process-wide state is limited to the
 * optional wall clock offset source and the record of the last zone refresh.
 */
#include "foundation/base/time/instant.h"

#include <time.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "foundation/base/threads/system_notices.h"
#include "foundation/base/time/clock.h"
#include "foundation/base/time/clock_offset_file.h"

namespace orv::base {

namespace {

// Indexed by month number from 1, so entry 0 is only a filler. February stands at 28 here, and
// DaysIn adds the leap day.
constexpr uint32_t kDaysInMonth[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
// Days of a common year that come before the month's first day; DaysBefore and MonthOf each
// correct for the leap day themselves.
constexpr uint16_t kDaysBeforeMonth[13] = {0,   0,   31,  59,  90,  120, 151,
                                           181, 212, 243, 273, 304, 334};

// Entry 0 of the month name tables is null and must not reach View, whose strlen would read
// through it; the lookups go through CheckedMonth first.
const char* const kMonthShort[13] = {nullptr, "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul",   "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kMonthLong[13] = {nullptr,   "January",  "February", "March",  "April",
                                    "May",     "June",     "July",     "August", "September",
                                    "October", "November", "December"};
const char* const kMonthDigits[13] = {nullptr, "01", "02", "03", "04", "05", "06",
                                      "07",    "08", "09", "10", "11", "12"};
const char* const kDayShort[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kDayLong[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                 "Thursday", "Friday", "Saturday"};

constexpr uint32_t kSecondsPerDay = 86400;
// The day number of 1970-01-01, the same value DateRecord::DaysBefore(1970) gives: 719050 + 492 -
// 19 + 4 + 1.
constexpr uint32_t kAbsoluteDayOf1970 = 719528;

// The literals have static storage, so a view of one can be returned from the name functions
// without an owner.
UStringRef<UTF8> View(const char* literal) {
  const auto* p = reinterpret_cast<const uint8_t*>(literal);
  return UStringRef<UTF8>(p, p + std::strlen(literal));
}

ConstData Bytes(const UStringRef<UTF8>& text) {
  return ConstData(text.begin(), text.end());
}

// Guards the table lookups: a month outside January to December throws InvalidMonth instead of
// indexing past a table.
unsigned CheckedMonth(Month month) {
  if (month < January || month > December)
    throw InvalidMonth();
  return month;
}

unsigned CheckedDay(DayOfWeek day) {
  if (day < Sunday || day > Saturday)
    throw InvalidDay();
  return static_cast<unsigned>(day);
}

// A decimal field of at least `width` digits, cut short when the cursor is full.
void PutNumber(Buffer& out, uint64_t value, unsigned width) {
  Numeral n(static_cast<unsigned long long>(value), 10);
  n.PadTo(width);
  out << static_cast<ConstData>(n);
}

// Drops the character when the cursor is full, so a text that is too long ends early instead of
// failing.
void PutByte(Buffer& out, char c) {
  if (!out.IsFull())
    out.Put(static_cast<unsigned char>(c));
}

// The ISO date is a field of its own 10 bytes, also inside longer texts: a year above 9999
// cuts the date short, and what follows it is still written.
void PutISODate(Buffer& out, const DateRecord& date) {
  // A separate area keeps the limit of 10 local to the date: year 12345, month 1, day 23 gives
  // "12345-01-2", and the caller's buffer still has its room for the time.
  BufferOfSize<10> field;
  PutNumber(field, date.year, 4);
  PutByte(field, '-');
  PutNumber(field, static_cast<uint32_t>(date.month), 2);
  PutByte(field, '-');
  PutNumber(field, date.day, 2);
  out << field.Used();
}

// Writes through a cursor over a stack area of exactly the capacity, then copies.
template <std::size_t N, class Writer>
USAsciiStringOfCapacity<N> WriteText(Writer&& write) {
  BufferOfSize<N> area;
  write(static_cast<Buffer&>(area));
  return USAsciiStringOfCapacity<N>(area.Used());
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Months and days of the week.

uint32_t DaysIn(Month month, bool leapYear) {
  unsigned m = CheckedMonth(month);
  return kDaysInMonth[m] + (leapYear && m == February ? 1 : 0);
}

// The leap day counts only for months after February: March has 59 days before it in a common year
// and 60 in a leap year.
uint16_t DaysBefore(Month month, bool leapYear) {
  unsigned m = CheckedMonth(month);
  return static_cast<uint16_t>(kDaysBeforeMonth[m] + (leapYear && m > February ? 1 : 0));
}

// Takes a day of the year counted from 0. The result is the month before the first one that starts
// later than that day; a day past the last start gives December.
Month MonthOf(uint16_t dayOfYear, bool leapYear) {
  unsigned d = dayOfYear;
  // Folds a leap year onto the common table. February 29 is day 59 and becomes 58, still February;
  // March 1 is day 60 and becomes 59, the table's start of March.
  if (leapYear && d >= 59)
    --d;
  for (unsigned m = 2; m <= 12; ++m) {
    if (kDaysBeforeMonth[m] > d)
      return Month(m - 1);
  }
  return December;
}

UStringRef<UTF8> MonthToText(Month month) {
  return View(kMonthShort[CheckedMonth(month)]);
}
UStringRef<UTF8> FullNameOfMonth(Month month) {
  return View(kMonthLong[CheckedMonth(month)]);
}
UStringRef<UTF8> MonthToTwoDigits(Month month) {
  return View(kMonthDigits[CheckedMonth(month)]);
}

Buffer& operator<<(Buffer& out, Month month) {
  return out << Bytes(MonthToText(month));
}

UStringRef<UTF8> DayOfWeekToText(DayOfWeek day) {
  return View(kDayShort[CheckedDay(day)]);
}
UStringRef<UTF8> FullNameOfDayOfWeek(DayOfWeek day) {
  return View(kDayLong[CheckedDay(day)]);
}

// Compares with the short names only. Text that matches none gives Sunday, so a caller cannot tell
// unknown text from "Sun".
DayOfWeek TextToDayOfWeek(const UStringRef<UTF8>& text) {
  ConstData t = Bytes(text);
  for (int d = Sunday; d <= Saturday; ++d) {
    if (t == ConstData(kDayShort[d], std::strlen(kDayShort[d])))
      return DayOfWeek(d);
  }
  return Sunday;
}

Buffer& operator<<(Buffer& out, DayOfWeek day) {
  return out << Bytes(DayOfWeekToText(day));
}

// ---------------------------------------------------------------------------------------
// DateRecord.

bool DateRecord::IsLeapYear(uint32_t year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

uint32_t DateRecord::DaysIn(uint32_t year) {
  return IsLeapYear(year) ? 366 : 365;
}

// Counts the days from 0000-01-01 to January 1 of the year. Year 0 is itself a leap year, so year
// 1 starts at day 366.
uint32_t DateRecord::DaysBefore(uint32_t year) {
  // Year 0 needs its own answer because year - 1 would wrap around in unsigned arithmetic.
  if (year == 0)
    return 0;
  // Leap days are counted over the years 1 to year - 1; the final + 1 is the leap day of year 0.
  uint32_t y = year - 1;
  return 365 * year + y / 4 - y / 100 + y / 400 + 1;
}

// Inverts DaysBefore by squeezing out leap days until each year is 365 long. For day 719528, m
// starts at 719527 and becomes 719523, 719542 and 719050, and 719050 / 365 is 1970.
uint32_t DateRecord::YearOf(uint32_t absoluteDay) {
  // Takes off the leap day of year 0; day 0 stays at 0 instead of wrapping. Day 365, the last of
  // year 0, gives 364 and so year 0, while day 366 gives year 1.
  uint32_t m = absoluteDay > 0 ? absoluteDay - 1 : 0;
  m -= m / 146097;
  // Puts back one day per century, so that the next line can treat each group of four years alike,
  // leap or not.
  m += m / 36524;
  m -= m / 1461;
  return m / 365;
}

bool DateRecord::Valid() const {
  // The month is tested before DaysIn is called, since DaysIn throws on a bad month and this check
  // has to answer false.
  if (day == 0 || month < January || month > December)
    return false;
  return day <= orv::base::DaysIn(month, IsLeapYear(year));
}

// Counted from 0, as MonthOf and SetDayOfYear expect: January 1 is 0 and March 1 of a leap year is
// 60.
uint16_t DateRecord::DayOfYear() const {
  return static_cast<uint16_t>(orv::base::DaysBefore(month, IsLeapYear(year)) + day - 1);
}

// Keeps the year and replaces month and day, so the year must already be right: it decides whether
// day 59 is February 29 or March 1.
void DateRecord::SetDayOfYear(uint16_t dayOfYear) {
  bool leap = IsLeapYear(year);
  month = MonthOf(dayOfYear, leap);
  day = static_cast<uint8_t>(dayOfYear - orv::base::DaysBefore(month, leap) + 1);
}

uint32_t DateRecord::AbsoluteDay() const {
  return DaysBefore(year) + DayOfYear();
}

void DateRecord::SetAbsoluteDay(uint32_t absoluteDay) {
  // The year is stored first because both the remainder and SetDayOfYear on the next line read it.
  year = YearOf(absoluteDay);
  SetDayOfYear(static_cast<uint16_t>(absoluteDay - DaysBefore(year)));
}

DayOfWeek DateRecord::DayOfWeek() const {
  // Day 0 is a Saturday, hence the shift by 6. For 1970-01-01, (719528 + 6) % 7 is 4, a Thursday.
  return orv::base::DayOfWeek((AbsoluteDay() + 6) % 7);
}

DateRecord& DateRecord::operator+=(uint32_t days) {
  SetAbsoluteDay(AbsoluteDay() + days);
  return *this;
}

DateRecord& DateRecord::operator-=(uint32_t days) {
  SetAbsoluteDay(AbsoluteDay() - days);
  return *this;
}

DateRecord& DateRecord::operator+=(int32_t days) {
  // Negating in unsigned arithmetic also works for the smallest int32_t, whose magnitude does not
  // fit the signed type.
  uint32_t magnitude = days < 0 ? 0u - static_cast<uint32_t>(days) : static_cast<uint32_t>(days);
  return days < 0 ? *this -= magnitude : *this += magnitude;
}

DateRecord& DateRecord::operator-=(int32_t days) {
  uint32_t magnitude = days < 0 ? 0u - static_cast<uint32_t>(days) : static_cast<uint32_t>(days);
  return days < 0 ? *this += magnitude : *this -= magnitude;
}

int32_t DateRecord::operator-(const DateRecord& other) const {
  // The unsigned difference is read as signed, so an earlier date minus a later one comes out
  // negative.
  return static_cast<int32_t>(AbsoluteDay() - other.AbsoluteDay());
}

bool operator<(const DateRecord& a, const DateRecord& b) {
  if (a.year != b.year)
    return a.year < b.year;
  if (a.month != b.month)
    return a.month < b.month;
  return a.day < b.day;
}

DateRecord operator+(DateRecord date, uint32_t days) {
  return date += days;
}
DateRecord operator+(uint32_t days, DateRecord date) {
  return date += days;
}
DateRecord operator-(DateRecord date, uint32_t days) {
  return date -= days;
}

// ---------------------------------------------------------------------------------------
// TimeOfDay.

void TimeOfDay::SetSecondOfDay(uint32_t s) {
  s %= kSecondsPerDay;
  hour = static_cast<uint8_t>(s / 3600);
  minute = static_cast<uint8_t>((s / 60) % 60);
  second = static_cast<uint8_t>(s % 60);
}

TimeOfDay& TimeOfDay::operator+=(uint32_t seconds) {
  // Reducing the argument first keeps the sum from overflowing; SetSecondOfDay then wraps it past
  // midnight, and no day is carried.
  SetSecondOfDay(SecondOfDay() + seconds % kSecondsPerDay);
  return *this;
}

TimeOfDay& TimeOfDay::operator-=(uint32_t seconds) {
  // Adding a whole day keeps the result from going below zero: 00:00:10 less 20 seconds is 10 - 20
  // + 86400 = 86390, or 23:59:50.
  SetSecondOfDay(SecondOfDay() - seconds % kSecondsPerDay + kSecondsPerDay);
  return *this;
}

TimeOfDay& TimeOfDay::operator+=(int32_t seconds) {
  uint32_t magnitude =
      seconds < 0 ? 0u - static_cast<uint32_t>(seconds) : static_cast<uint32_t>(seconds);
  return seconds < 0 ? *this -= magnitude : *this += magnitude;
}

TimeOfDay& TimeOfDay::operator-=(int32_t seconds) {
  uint32_t magnitude =
      seconds < 0 ? 0u - static_cast<uint32_t>(seconds) : static_cast<uint32_t>(seconds);
  return seconds < 0 ? *this += magnitude : *this -= magnitude;
}

int32_t TimeOfDay::operator-(const TimeOfDay& other) const {
  return static_cast<int32_t>(SecondOfDay()) - static_cast<int32_t>(other.SecondOfDay());
}

// ---------------------------------------------------------------------------------------
// Zones.

TimeZone TimeZone::Local() {
  // Both breakdowns below come from this one reading, so their difference is the zone's offset
  // alone.
  time_t now = time(nullptr);
  tm gmt{};
  tm local{};
  gmtime_r(&now, &gmt);
  localtime_r(&now, &local);
  // Calendar difference of the two breakdowns, in the C library's own fields.
  int64_t ly = local.tm_year + 1899;
  // tm_year counts from 1900, so adding 1899 gives the year before, and the divisions count the
  // leap days completed by then. With 2024-01-01 01:00 local and 2023-12-31 23:00 GMT, days is
  // -364 + 365 = 1 and the offset is (24 + 1 - 23) hours, 7200 seconds.
  int64_t gy = gmt.tm_year + 1899;
  int64_t days = (local.tm_yday - gmt.tm_yday) + (ly / 4 - gy / 4) - (ly / 100 - gy / 100) +
                 (ly / 100 / 4 - gy / 100 / 4) + int64_t{local.tm_year - gmt.tm_year} * 365;
  int64_t offset =
      ((days * 24 + (local.tm_hour - gmt.tm_hour)) * 60 + (local.tm_min - gmt.tm_min)) * 60 +
      (local.tm_sec - gmt.tm_sec);
  return TimeZone(static_cast<int32_t>(offset));
}

void RefreshTimeZoneInfo() {
  // Asked at every clearing of the engine's caches, hundreds of times a second at idle, and
  // tzset looks the zone's file up each time: it runs when the kernel told of a change of the
  // zone's files, at least once a second, and always while TZ names the zone.
  static std::atomic<uint64_t> refreshedAtCount{0};
  // INT64_MIN marks that no refresh counts yet, which makes the next call refresh.
  static std::atomic<int64_t> refreshedAtUs{INT64_MIN};
  uint64_t count = 0;
  const int64_t now = TimeMark::CoarseNow().Microseconds();
  // Loaded before the count, which is stored first below: a thread that sees a new time here also
  // sees a count at least as new.
  const int64_t last = refreshedAtUs.load(std::memory_order_acquire);
  const bool notices = TimeZoneChangeCount(count);
  const bool named = std::getenv("TZ") != nullptr;
  if (!named && notices && last != INT64_MIN &&
      count == refreshedAtCount.load(std::memory_order_acquire) && now >= last &&
      now - last < 1000000)
    return;
  // Taken before the refresh: a change meanwhile refreshes again. A refresh under TZ counts
  // for none, so that the first after TZ went reads the zone's files again.
  refreshedAtCount.store(count, std::memory_order_release);
  refreshedAtUs.store(named ? INT64_MIN : now, std::memory_order_release);
  // localtime_r does not look at TZ or /etc/localtime again by itself; tzset does.
  tzset();
  time_t zero = 0;
  tm discarded{};
  localtime_r(&zero, &discarded);
}

void ZonedTimeOfDay::SetTimeZone(const TimeZone& z) {
  // Only the time of day moves and it wraps at midnight, so 23:30 +0000 and 00:30 +0100 compare
  // equal below.
  time += static_cast<int32_t>(z.offsetSeconds - zone.offsetSeconds);
  zone = z;
}

bool operator==(const ZonedTimeOfDay& a, const ZonedTimeOfDay& b) {
  ZonedTimeOfDay converted = a;
  converted.SetTimeZone(b.zone);
  return converted.time == b.time;
}

// ---------------------------------------------------------------------------------------
// TimeObject and Instant.

TimeObject::TimeObject(Instant instant, const TimeZone& z) {
  *this += instant.Microseconds() / 1000000;
  // Comes after the seconds are added: SetTimeZone shifts the reading by the change of offset, so
  // the same moment is shown in the new zone.
  SetTimeZone(z);
}

void TimeObject::SetTimeZone(const TimeZone& z) {
  *this += int64_t{z.offsetSeconds} - int64_t{zone.offsetSeconds};
  zone = z;
}

// Splits the seconds into whole days and a remainder from 0 to 86399, rounding the days down.
// Adding -1 gives -1 day and 86399 seconds.
TimeObject& TimeObject::operator+=(int64_t seconds) {
  int64_t quotient = seconds / kSecondsPerDay;
  int64_t remainder = seconds - quotient * kSecondsPerDay;
  int64_t days = quotient;
  if (remainder != 0 && seconds < 0) {
    --days;
    remainder += kSecondsPerDay;
  }
  uint32_t r = static_cast<uint32_t>(remainder);
  if (time.SecondOfDay() + r < kSecondsPerDay) {
    time += r;
  } else {
    ++days;
    // The sum would pass midnight, so the day is carried and the time steps back by the rest:
    // 12:00:00 with a remainder of 86399 goes back 1 second to 11:59:59.
    time -= kSecondsPerDay - r;
  }
  // One move of the date: a step to the day before 0000-01-01 and back would not return,
  // since day numbers are unsigned and a wrapped one names a year millions away.
  date += static_cast<int32_t>(days);
  return *this;
}

TimeObject TimeObject::operator+(int64_t seconds) const {
  TimeObject t = *this;
  return t += seconds;
}

TimeObject TimeObject::operator-(int64_t seconds) const {
  TimeObject t = *this;
  // Negates through WrapSub because a plain minus overflows for the smallest int64_t.
  return t += time_internal::WrapSub(0, seconds);
}

int64_t TimeObject::operator-(const TimeObject& other) const {
  TimeObject o = other;
  o.SetTimeZone(zone);
  return int64_t{date - o.date} * kSecondsPerDay + (time - o.time);
}

bool TimeObject::operator==(const TimeObject& other) const {
  TimeObject o = other;
  o.SetTimeZone(zone);
  return date == o.date && time == o.time;
}

bool TimeObject::operator<(const TimeObject& other) const {
  TimeObject o = other;
  o.SetTimeZone(zone);
  return date == o.date ? time < o.time : date < o.date;
}

// Days before 1970 give a negative count, since the day number is widened to a signed type before
// the subtraction. The zone's offset comes off last: 1970-01-02 01:00:00 +0100 is 86400000000
// microseconds.
Instant::Instant(const TimeObject& t) {
  int64_t value =
      time_internal::WrapMul(int64_t{t.date.AbsoluteDay()} - kAbsoluteDayOf1970, 86400000000LL);
  value += int64_t{(t.time.hour * 60 + t.time.minute) * 60 + t.time.second} * 1000000;
  microseconds_ = time_internal::WrapSub(value, t.zone.offset.Microseconds());
}

namespace {
// Null means no offset. The pointer may be replaced while other threads call Now, which loads it
// once per call and so tests and calls the same source.
std::atomic<WallClockOffsetSource> g_wall_clock_offset{nullptr};
}  // namespace

void SetWallClockOffsetSource(WallClockOffsetSource source) {
  g_wall_clock_offset.store(source, std::memory_order_release);
}

Instant Instant::Now() {
  // The current second; the local breakdown and the local zone would cancel each other
  // out, and reading the clock once cannot straddle a change of the zone's offset.
  int64_t seconds = time(nullptr);
  if (WallClockOffsetSource source = g_wall_clock_offset.load(std::memory_order_acquire))
    seconds = time_internal::WrapAdd(seconds, source());
  return Instant(time_internal::WrapMul(seconds, 1000000));
}

TimeObject NowGMT() {
  return TimeObject(Instant::Now(), TimeZone());
}
TimeObject NowLocalTime() {
  return TimeObject(Instant::Now(), TimeZone::Local());
}
DateRecord Today(const TimeZone& zone) {
  return TimeObject(Instant::Now(), zone).date;
}

// ---------------------------------------------------------------------------------------
// Text forms.

Buffer& operator<<(Buffer& out, const DateRecord& date) {
  out << date.DayOfWeek();
  PutByte(out, ',');
  PutByte(out, ' ');
  PutNumber(out, date.day, 2);
  PutByte(out, ' ');
  out << date.month;
  PutByte(out, ' ');
  PutNumber(out, date.year, 4);
  return out;
}

Buffer& operator<<(Buffer& out, const TimeOfDay& time) {
  PutNumber(out, time.hour, 2);
  PutByte(out, ':');
  PutNumber(out, time.minute, 2);
  PutByte(out, ':');
  PutNumber(out, time.second, 2);
  return out;
}

Buffer& operator<<(Buffer& out, const TimeZone& zone) {
  // Widened to 64 bits so that the smallest offset can be negated. Seconds below a full minute are
  // dropped: -19800 is 330 minutes and prints as "-0530".
  int64_t seconds = zone.offsetSeconds;
  PutByte(out, seconds < 0 ? '-' : '+');
  uint64_t minutes = static_cast<uint64_t>(seconds < 0 ? -seconds : seconds) / 60;
  PutNumber(out, minutes / 60, 2);
  PutNumber(out, minutes % 60, 2);
  return out;
}

Buffer& operator<<(Buffer& out, const ZonedTimeOfDay& time) {
  out << time.time;
  PutByte(out, ' ');
  return out << time.zone;
}

Buffer& operator<<(Buffer& out, const TimeObject& time) {
  out << time.date;
  PutByte(out, ' ');
  out << time.time;
  PutByte(out, ' ');
  return out << time.zone;
}

// The capacity fits a four-digit year exactly, as in "Thu, 01 Jan 1970"; a longer year loses its
// last digits.
USAsciiStringOfCapacity<16> DateToText(const DateRecord& date) {
  return WriteText<16>([&](Buffer& out) { out << date; });
}

USAsciiStringOfCapacity<10> DateToISO8601Text(const DateRecord& date) {
  return WriteText<10>([&](Buffer& out) { PutISODate(out, date); });
}

USAsciiStringOfCapacity<8> TimeOfDayToText(const TimeOfDay& time) {
  return WriteText<8>([&](Buffer& out) { out << time; });
}

USAsciiStringOfCapacity<5> TimeZoneToText(const TimeZone& zone) {
  return WriteText<5>([&](Buffer& out) { out << zone; });
}

USAsciiStringOfCapacity<14> ZonedTimeOfDayToText(const ZonedTimeOfDay& time) {
  return WriteText<14>([&](Buffer& out) { out << time; });
}

// 31 is the date's 16, the time's 8 and the zone's 5 characters with two spaces between them.
USAsciiStringOfCapacity<31> TimeToText(const TimeObject& time) {
  return WriteText<31>([&](Buffer& out) { out << time; });
}

USAsciiStringOfCapacity<31> TimeToText(Instant instant, const TimeZone& zone) {
  return TimeToText(TimeObject(instant, zone));
}

USAsciiStringOfCapacity<19> TimeToExcelText(const TimeObject& time) {
  return WriteText<19>([&](Buffer& out) {
    // The date can take no more than 10 of the 19 characters, so the space and the time of day
    // still fit whatever the year.
    PutISODate(out, time.date);
    PutByte(out, ' ');
    out << time.time;
  });
}

USAsciiStringOfCapacity<25> TimeToISO8601Text(const TimeObject& time) {
  return WriteText<25>([&](Buffer& out) {
    PutISODate(out, time.date);
    PutByte(out, 'T');
    out << time.time << time.zone;
  });
}

}  // namespace orv::base
