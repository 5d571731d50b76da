// Month, year, day-of-week and day-of-month texts of the calendar inspectors
// (inspectors/calendar/month_of_year.h, year.h, days.h): the "month", "year", "day_of_week"
// and "day_of_month" casts from string.
//
// The input is the text, read as a month and as a year. Checks:
// - a month is read exactly when the text, its ASCII capitals lowered, is one of the listed
//   spellings (found here by a plain walk over the list, not the table's bisection), and
//   then it is the listed month; its three-letter and full names read back to it;
// - a year is read exactly when the text is an optional sign and decimal digits whose
//   value lies from 0 to 999999 (computed here digit by digit), and then it is that value;
//   the year written reads back to itself;
// - a day of week likewise against its listed names, reading back from both its texts;
// - a day of month exactly when the text is an optional sign and digits whose value lies
//   from 1 to 31, and then it is that value, reading back from both its texts.
#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/base/errors/no_such_object.h"
#include "foundation/base/text/transcode.h"
#include "fuzz/fuzz_support.h"
#include "inspectors/calendar/days.h"
#include "inspectors/calendar/month_of_year.h"
#include "inspectors/calendar/year.h"
#include "relevance/engine/as_inspector_string.h"
#include "relevance/engine/inspector_string.h"

using namespace orv::calendar;
using namespace orv::relevance_engine;
using namespace orv::base;

namespace {

ConstData View(const std::string& s) {
  return ConstData(s.data(), s.size());
}

std::string Text(const inspector_string& s) {
  return std::string(reinterpret_cast<const char*>(s.Begin()),
                     static_cast<std::size_t>(s.End() - s.Begin()));
}

// The listed month of the text, or 0.
int ListedMonth(const std::string& input) {
  std::string lowered = input;
  for (char& c : lowered)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  for (const auto* row = kMonthSpellings; row->name != nullptr; ++row)
    if (lowered == row->name)
      return static_cast<int>(row->value);
  return 0;
}

// The listed day of the text, or -1.
int ListedDay(const std::string& input) {
  std::string lowered = input;
  for (char& c : lowered)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  for (const auto* row = kDayOfWeekNames; row->name != nullptr; ++row)
    if (lowered == row->name)
      return static_cast<int>(row->value);
  return -1;
}

// The year the text stands for, or -1.
long long ListedYear(const std::string& input) {
  std::size_t i = 0;
  bool negative = false;
  if (i < input.size() && (input[i] == '+' || input[i] == '-'))
    negative = input[i++] == '-';
  if (i == input.size())
    return -1;
  long long value = 0;
  for (; i < input.size(); ++i) {
    if (input[i] < '0' || input[i] > '9')
      return -1;
    value = value * 10 + (input[i] - '0');
    if (value >= 1000000)
      value = 1000000;  // out of range whatever follows; kept from overflowing
  }
  if (value >= 1000000 || (negative && value != 0))
    return -1;
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input = fuzz::Bytes(data, size);

  int month = 0;
  try {
    month = BytesAsMonth(View(input)).Number();
  } catch (const NoSuchObject&) {
  }
  fuzz::Check(month == ListedMonth(input), "month: read otherwise than the list says", input,
              std::to_string(month));
  if (month != 0) {
    const month_of_year m(month);
    fuzz::Check(static_cast<bool>(StringAsMonth(MonthAsThreeLetters(m)) == m),
                "month: three letters read back", input);
    fuzz::Check(static_cast<bool>(StringAsMonth(MonthAsString(m)) == m),
                "month: full name read back", input);
  }

  // A string of the engine is normalised UTF-8; the year reader sees what the cast sees.
  inspector_string text;
  try {
    text = AsInspectorString(View(input));
  } catch (const InvalidTextEncoding&) {
    return 0;
  }
  const std::string seen = Text(text);
  long long number = -1;
  try {
    number = StringAsYear(text).Value();
  } catch (const NoSuchObject&) {
  }
  fuzz::Check(number == ListedYear(seen), "year: read otherwise than its digits say", seen,
              std::to_string(number));
  if (number >= 0) {
    const year y{integer(number)};
    fuzz::Check(static_cast<bool>(StringAsYear(YearAsString(y)) == y),
                "year: written year reads back", seen, Text(YearAsString(y)));
  }

  int day = -1;
  try {
    day = BytesAsDayOfWeek(View(input)).Number();
  } catch (const NoSuchObject&) {
  }
  fuzz::Check(day == ListedDay(input), "day of week: read otherwise than the list says", input,
              std::to_string(day));
  if (day >= 0) {
    const day_of_week w(day);
    fuzz::Check(static_cast<bool>(StringAsDayOfWeek(DayOfWeekAsString(w)) == w),
                "day of week: full name read back", input);
    fuzz::Check(static_cast<bool>(StringAsDayOfWeek(DayOfWeekAsThreeLetters(w)) == w),
                "day of week: three letters read back", input);
  }

  // The digits read as for a year, within 1 to 31.
  long long dayNumber = -1;
  try {
    dayNumber = StringAsDayOfMonth(text).Value();
  } catch (const NoSuchObject&) {
  }
  const long long asYear = ListedYear(seen);
  const long long listedDay = asYear >= 1 && asYear <= 31 ? asYear : -1;
  fuzz::Check(dayNumber == listedDay, "day of month: read otherwise than its digits say", seen,
              std::to_string(dayNumber));
  if (dayNumber > 0) {
    const day_of_month d{integer(dayNumber)};
    fuzz::Check(static_cast<bool>(StringAsDayOfMonth(DayOfMonthAsString(d)) == d) &&
                    static_cast<bool>(StringAsDayOfMonth(DayOfMonthAsTwoDigits(d)) == d),
                "day of month: written day reads back", seen);
  }
  return 0;
}
