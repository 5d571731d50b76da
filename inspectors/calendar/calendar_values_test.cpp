// The calendar values on their own: fingerprints, which the expression tables cannot see.
// A value's fingerprint must not depend on how the value was computed, and a month and
// year feeds its month's one byte, then its year's eight; a date its day as an integer,
// then its month and year; the clock types their counts as integers, field by field.
#include <gtest/gtest.h>

#include <cstdint>

#include "inspectors/calendar/date.h"
#include "inspectors/calendar/days.h"
#include "inspectors/calendar/month_and_year.h"
#include "inspectors/calendar/month_count.h"
#include "inspectors/calendar/month_of_year.h"
#include "inspectors/calendar/time_of_day.h"
#include "inspectors/calendar/time_range.h"
#include "inspectors/calendar/year.h"
#include "inspectors/calendar/zoned_time_of_day.h"

using namespace orv::values;
using namespace orv::relevance_engine;
using namespace orv::base;

namespace orv::calendar {

namespace {

template <class T>
std::uint32_t SumOf(const T& value) {
  Fingerprinter f;
  f << value;
  return f.sum;
}

TEST(CalendarFingerprints, EqualValuesHowEverComputed) {
  const month_and_year stepped = DecemberOfInteger(Of(), integer(2020)) + OneMonth();
  const month_and_year made = JanuaryOfInteger(Of(), integer(2021));
  EXPECT_EQ(SumOf(stepped), SumOf(made));
  EXPECT_EQ(SumOf(month_of_year(December) + integer(13) * OneMonth()),
            SumOf(month_of_year(January)));
  EXPECT_EQ(SumOf(year(integer(2020)) + integer(-1) * OneMonth()), SumOf(year(integer(2019))));
  EXPECT_EQ(SumOf(integer(14) * OneMonth()), SumOf(OneYear() + integer(2) * OneMonth()));
}

TEST(CalendarFingerprints, FeedsTheFieldsInOrder) {
  const month_and_year m = MarchOfInteger(Of(), integer(2024));
  Fingerprinter parts;
  const std::uint8_t month = 3;
  Fingerprint_Byte_Range(&parts, &month, &month + 1);
  const std::int64_t number = 2024;
  Fingerprint_Byte_Range(&parts, &number, &number + 1);
  EXPECT_EQ(SumOf(m), parts.sum);
  // A year feeds what the integer of its number feeds; a count what its integer feeds.
  EXPECT_EQ(SumOf(year(integer(2024))), SumOf(integer(2024)));
  EXPECT_EQ(SumOf(OneYear()), SumOf(integer(12)));
}

TEST(CalendarFingerprints, DatesAndClockValuesHowEverComputed) {
  const inspector_date end = MarchIntegerOfInteger(integer(31), Of(), integer(2020));
  EXPECT_EQ(
      SumOf(JanuaryIntegerOfInteger(integer(31), Of(), integer(2020)) + integer(2) * OneMonth()),
      SumOf(end));
  EXPECT_EQ(
      SumOf(MarchIntegerOfInteger(integer(30), Of(), integer(2020)) + hour_of() * integer(24)),
      SumOf(end));
  EXPECT_NE(SumOf(end), SumOf(MarchIntegerOfInteger(integer(30), Of(), integer(2020))));
  EXPECT_EQ(SumOf(Midnight() - second_of()), SumOf(time_of_day(integer(86399) * second_of())));
  const time_range forward(january_1_1970(), january_1_1970() + day_of());
  const time_range backward(january_1_1970() + day_of(), january_1_1970());
  EXPECT_EQ(SumOf(forward), SumOf(backward));
}

TEST(CalendarFingerprints, DatesAndClockValuesFeedTheirFields) {
  const inspector_date d = MarchIntegerOfInteger(integer(5), Of(), integer(2024));
  Fingerprinter parts;
  parts << integer(5) << MarchOfInteger(Of(), integer(2024));
  EXPECT_EQ(SumOf(d), parts.sum);
  Fingerprinter friday;
  const std::uint8_t five = 5;
  Fingerprint_Byte_Range(&friday, &five, &five + 1);
  EXPECT_EQ(SumOf(day_of_week(Friday)), friday.sum);
  EXPECT_EQ(SumOf(Noon()), SumOf(integer(43200000000)));
  const zoned_time_of_day z(Noon(), time_zone(hour_of() * integer(-1)));
  Fingerprinter zoned;
  zoned << integer(43200000000) << integer(-3600000000);
  EXPECT_EQ(SumOf(z), zoned.sum);
  const time_range r(moment(integer(7)), moment(integer(3)));
  Fingerprinter range;
  range << integer(3) << integer(7);
  EXPECT_EQ(SumOf(r), range.sum);
}

TEST(CalendarFingerprints, DifferentValuesDiffer) {
  const std::uint32_t sums[] = {SumOf(MarchOfInteger(Of(), integer(2024))),
                                SumOf(MarchOfInteger(Of(), integer(2023))),
                                SumOf(AprilOfInteger(Of(), integer(2024))),
                                SumOf(month_of_year(March)), SumOf(month_of_year(April))};
  for (std::size_t i = 0; i < std::size(sums); ++i)
    for (std::size_t j = i + 1; j < std::size(sums); ++j)
      EXPECT_NE(sums[i], sums[j]) << i << " " << j;
}

}  // namespace

}  // namespace orv::calendar
